#pragma once

#include "core/FieldValue.h"
#include "data/DataError.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace tnv::data {

using tnv::FieldValue;

class Statement;

// An identifier made safe for SQL text: "name" with inner quotes doubled.
QString quoteIdentifier(const QString& name);

// A thin owner of one sqlite3 connection. Never creates a file: a missing file is
// an error naming its full path. Binds parameters only; never pastes values into SQL.
class Database
{
public:
    // How long a statement waits for another program's lock on the file before it
    // gives up with FileBusy.
    static constexpr std::chrono::milliseconds DefaultBusyTimeout{5000};

    // Opens an existing team database, shared and writable (read-only files open for
    // reading; writes to them then fail with ReadOnly). Refuses anything that is not a
    // regular file before opening it. A save that a stopped program left unfinished is
    // undone first, in either mode, as long as the file and its folder may be written to;
    // otherwise the open fails with ReadOnly, naming what may not be written.
    // Opening or creating a database makes a write beyond the process's file-size limit
    // an error (EFBIG) rather than the signal that would end the program.
    enum class Mode
    {
        ReadWrite,
        ReadOnly
    };
    static Database open(const QString& path, Mode mode = Mode::ReadWrite,
                         std::chrono::milliseconds busyTimeout = DefaultBusyTimeout);
    // Creates a new, empty SQLite file (tools and tests only) that its owner alone may read
    // and write (mode 0600). Refuses an existing file. Messages name it shownPath when one
    // is given. made, when given, is called with the new file's descriptor before anything
    // is written to it (to mark it, say).
    static Database create(const QString& path, const QString& shownPath = {},
                           const std::function<void(int fd)>& made = {});

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    const QString& path() const { return m_path; }
    // Messages name the file by this path instead (a file built under a temporary
    // name is named by the name it will have).
    void setShownPath(const QString& path) { m_shownPath = path; }
    // How many times a statement has had to wait for another program's lock.
    int busyWaits() const;

    // What a wait for another program's lock tells the busy watcher: Started once, Waiting
    // between its short sleeps (at least every 20 ms), Ended when the statement goes on
    // or gives up.
    enum class BusyEvent
    {
        Started,
        Waiting,
        Ended
    };
    // Called on the waiting thread, for every connection of the program; it must not throw.
    // While it is called with Waiting, the waiting connection runs no other statement: one
    // asked of it then (by a window that paints) is refused at once with FileBusy. The
    // windows install one that keeps them painting under the wait pointer; tnvdb has none.
    using BusyWatcher = std::function<void(BusyEvent)>;
    static void setBusyWatcher(BusyWatcher watcher);
    struct BusyWait; // the busy handler's own state
    // Whether this connection is waiting for a lock now, so that a statement asked of it
    // would be refused so.
    bool waiting() const;

    void exec(const char* sql);
    Statement prepare(const QString& sql) const;
    // The row id of the last INSERT on this connection, and the rows the last
    // INSERT, UPDATE or DELETE touched (0 tells a write that found no row).
    qint64 lastInsertRowId() const;
    int changes() const;

    // Which connection this is: never the same for two opens in one process.
    quint64 connectionId() const { return m_connectionId; }
    // SQLite's data_version: the same for as long as no other connection (another
    // program, or another open in this one) has committed a change to the file; this
    // connection's own commits leave it as it is. Reads the file's header.
    qint64 dataVersion() const;

    // Copies the whole file into copy in one step, so the copy is of one moment of the
    // file, trying again while another program holds a lock, for up to busyWait.
    enum class BackupEnd
    {
        Done,
        Busy,        // still locked when busyWait ran out
        WriteFailed, // the copy could not be written: fail() it with rc
        ReadFailed   // this file could not be read: fail() it with rc
    };
    struct BackupResult
    {
        BackupEnd end;
        int rc;
        int pages;
    };
    BackupResult backupInto(Database& copy, std::chrono::milliseconds busyWait,
                            std::chrono::milliseconds retryStep) const;

    // The table's real name, matched without regard to case, or nullopt.
    std::optional<QString> findTable(const QString& name) const;
    // Its fields in table order (an INTEGER PRIMARY KEY, being the row id, is none).
    QStringList fields(const QString& table) const;

    // Turns the connection's last failure into a DataError naming this file.
    [[noreturn]] void fail(int rc, const QString& doing) const;

private:
    friend class Transaction;
    friend class Statement;
    // Refuses a statement asked of this connection while its busy watcher runs.
    void requireNotWaiting() const;
    Database(sqlite3* db, QString path);
    void waitWhenBusy(std::chrono::milliseconds timeout);
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_shownPath;
    std::unique_ptr<BusyWait> m_busy; // where the busy handler keeps count; stays put on a move
    quint64 m_connectionId = 0;
};

// RAII for sqlite3_stmt. SQLite binds are 1-based, column reads 0-based.
class Statement
{
public:
    Statement(const Database& db, sqlite3_stmt* stmt) : m_db(&db), m_stmt(stmt) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    void bind(int index, const FieldValue& value);
    void bind(int index, qint64 value);
    // Binds the bytes as a BLOB, exactly as they are (no UTF-8 check or conversion).
    void bindBlob(int index, QByteArrayView bytes);
    // Binds bytes that the caller has checked to be UTF-8 as text, exactly as they are,
    // without a copy: they must stay in place until the statement is stepped and reset.
    void bindUtf8(int index, QByteArrayView utf8);
    // The same for bytes a QByteArray holds, whose closing NUL lets SQLite read them as
    // text (a CHECK of their length) without copying them to add one. The array must stay
    // as it is until the statement is stepped and reset.
    void bindUtf8(int index, const QByteArray& utf8);
    // True while a row is there; throws a DataError on failure.
    bool step();
    void reset();
    FieldValue text(int column) const;
    qint64 integer(int column) const;
    // The storage class of the column's value in the current row, numbered as SQLite
    // numbers them. Ask before reading the value: a read may convert it.
    enum class Type
    {
        Integer = 1,
        Float = 2,
        Text = 3,
        Blob = 4,
        Null = 5
    };
    Type type(int column) const;
    int columnCount() const;
    QString columnName(int column) const;
    // The column's bytes as the file holds them, without decoding, or nullopt for Null;
    // valid until the next step() or reset().
    std::optional<QByteArrayView> bytes(int column) const;

private:
    const Database* m_db;
    sqlite3_stmt* m_stmt;
};

// A write transaction (BEGIN IMMEDIATE ... COMMIT); rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};

} // namespace tnv::data
