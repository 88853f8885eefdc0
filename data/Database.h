#pragma once

#include "core/FieldValue.h"
#include "data/DataError.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace tnv::data {

using tnv::FieldValue;

class Statement;

// An identifier made safe for SQL text: "name" with inner quotes doubled.
QString quoteIdentifier(const QString& name);

// Why path cannot be opened as a database file, judged from what it names without
// opening it (an open of a FIFO or a device can block for good): it does not exist,
// its links go round in a loop, it is a folder, a named pipe, a device or a socket.
// Nullopt for a regular file, after following links. shown is how the message names
// the file; by default its full path.
std::optional<DataError> pathProblem(const QString& path, const QString& shown = {});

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
    // regular file before opening it.
    enum class Mode
    {
        ReadWrite,
        ReadOnly
    };
    static Database open(const QString& path, Mode mode = Mode::ReadWrite,
                         std::chrono::milliseconds busyTimeout = DefaultBusyTimeout);
    // Creates a new, empty SQLite file (tools and tests only). Refuses an existing file.
    // Messages name it shownPath when one is given.
    static Database create(const QString& path, const QString& shownPath = {});

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    const QString& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }
    // Messages name the file by this path instead (a file built under a temporary
    // name is named by the name it will have).
    void setShownPath(const QString& path) { m_shownPath = path; }
    // How many times a statement has had to wait for another program's lock.
    int busyWaits() const;

    void exec(const char* sql);
    Statement prepare(const QString& sql) const;

    // The table's real name, matched without regard to case, or nullopt.
    std::optional<QString> findTable(const QString& name) const;
    // Its fields in table order (an INTEGER PRIMARY KEY, being the row id, is none).
    QStringList fields(const QString& table) const;

    // Turns the connection's last failure into a DataError naming this file.
    [[noreturn]] void fail(int rc, const QString& doing) const;

private:
    struct BusyWait;
    Database(sqlite3* db, QString path);
    void waitWhenBusy(std::chrono::milliseconds timeout);
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_shownPath;
    std::unique_ptr<BusyWait> m_busy; // where the busy handler keeps count; stays put on a move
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
    // True while a row is there; throws a DataError on failure.
    bool step();
    void reset();
    FieldValue text(int column) const;
    qint64 integer(int column) const;
    sqlite3_stmt* handle() const { return m_stmt; }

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
