#include "data/Database.h"
#include "data/FailureText.h"
#include "data/PathCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tnv::data {

namespace {

// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the program at once, with every edit on screen. Ignored, the write fails
// with EFBIG instead, and the save is refused like one on a full disk. A handler of the
// program's own is left as it is.
void makeFileSizeLimitAnError()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current
        {
        };
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            return;
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    });
}

// Runs the cheapest statement that reads the schema: it takes the file's first lock,
// which is when the engine finds and rolls back a save that was never finished.
int probeSchema(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

// What every connection of ours holds to, decided once here. A deleted comment may be a
// private note, and the file and its backups are read by the people it is given to:
// every page a write frees is overwritten with zeros, whatever SQLite was built with.
// Erasing costs a save of a long comment whose length changes a copy of its old pages in
// the journal and their zeros in the file; a cache that holds both keeps the engine from
// spilling them early and syncing the journal again.
void applyPolicy(sqlite3* db)
{
    sqlite3_exec(db, "PRAGMA secure_delete = ON; PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
}

Database::BusyWatcher& busyWatcher()
{
    static Database::BusyWatcher watcher;
    return watcher;
}

void tell(Database::BusyEvent event)
{
    if (const Database::BusyWatcher& watcher = busyWatcher()) {
        try {
            watcher(event);
        } catch (...) {
            // Called from inside the engine, which no exception may cross.
        }
    }
}

} // namespace

// Waits for another program's lock in short sleeps, as sqlite3_busy_timeout does, counts
// each wait, and tells the busy watcher of it.
struct Database::BusyWait
{
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::time_point started;
    int waits = 0;
    bool waiting = false;  // between the first attempt and the end of the statement
    bool watching = false; // while the watcher is told Waiting

    static int handler(void* self, int attempt)
    {
        auto* b = static_cast<BusyWait*>(self);
        if (attempt == 0) {
            ++b->waits;
            b->started = std::chrono::steady_clock::now();
            if (!b->waiting) {
                b->waiting = true;
                tell(BusyEvent::Started);
            }
        }
        const auto left = [b] {
            return b->timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - b->started);
        };
        if (left().count() <= 0)
            return 0;
        b->watching = true;
        tell(BusyEvent::Waiting);
        b->watching = false;
        const auto rest = left();
        if (rest.count() <= 0)
            return 0;
        const auto step =
            std::min<std::chrono::milliseconds>(rest, std::chrono::milliseconds(attempt < 4 ? 2 : 20));
        ::usleep(useconds_t(std::chrono::duration_cast<std::chrono::microseconds>(step).count()));
        return 1;
    }
};

namespace {

// Tells the watcher that a wait the engine call made, if any, is over, once the call returns.
class WaitEnd
{
public:
    explicit WaitEnd(Database::BusyWait* busy) : m_busy(busy) {}
    ~WaitEnd()
    {
        if (m_busy && m_busy->waiting) {
            m_busy->waiting = false;
            tell(Database::BusyEvent::Ended);
        }
    }
    WaitEnd(const WaitEnd&) = delete;
    WaitEnd& operator=(const WaitEnd&) = delete;

private:
    Database::BusyWait* m_busy;
};

} // namespace

void Database::setBusyWatcher(BusyWatcher watcher)
{
    busyWatcher() = std::move(watcher);
}

bool Database::waiting() const
{
    return m_busy && m_busy->watching;
}

void Database::requireNotWaiting() const
{
    if (waiting())
        throw DataError(
            DataErr::FileBusy,
            QStringLiteral("The team database file %1 is busy: this program is waiting for another "
                           "program to finish with it.")
                .arg(QDir::toNativeSeparators(m_shownPath.isEmpty() ? m_path : m_shownPath)));
}

QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

Database::Database(sqlite3* db, QString path) : m_db(db), m_path(std::move(path))
{
    static std::atomic<quint64> opened{0};
    m_connectionId = ++opened;
    // A name in double quotes is a field's, never a text: without this, a field that
    // another program renamed would read as its own name in every row.
    if (m_db) {
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path)),
      m_shownPath(std::move(other.m_shownPath)), m_busy(std::move(other.m_busy)),
      m_connectionId(std::exchange(other.m_connectionId, 0))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_shownPath = std::move(other.m_shownPath);
        m_busy = std::move(other.m_busy);
        m_connectionId = std::exchange(other.m_connectionId, 0);
    }
    return *this;
}

Database::~Database()
{
    // close_v2 defers the close until every statement is finalised.
    sqlite3_close_v2(m_db);
}

void Database::waitWhenBusy(std::chrono::milliseconds timeout)
{
    sqlite3_extended_result_codes(m_db, 1);
    m_busy = std::make_unique<BusyWait>();
    m_busy->timeout = timeout;
    sqlite3_busy_handler(m_db, &BusyWait::handler, m_busy.get());
}

int Database::busyWaits() const
{
    return m_busy ? m_busy->waits : 0;
}

Database Database::open(const QString& path, Mode mode, std::chrono::milliseconds busyTimeout)
{
    makeFileSizeLimitAnError();
    // A FIFO or a device would block the header check below for good.
    if (auto problem = pathProblem(path))
        throw *problem;
    checkHeader(path);

    // One connection is only ever used by one thread, so SQLite's own locking is not needed.
    const auto connect = [&](Mode as) {
        sqlite3* raw = nullptr;
        const int flags =
            (as == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
        Database db(raw, path);
        if (rc != SQLITE_OK)
            db.fail(rc, QStringLiteral("opening"));
        applyPolicy(raw);
        db.waitWhenBusy(busyTimeout);
        return db;
    };
    Database db = connect(mode);
    // Reading the schema proves the file is whole enough to use.
    int rc = [&] {
        const WaitEnd end(db.m_busy.get());
        return probeSchema(db.m_db);
    }();
    if (rc == SQLITE_READONLY_ROLLBACK && mode == Mode::ReadOnly) {
        // A save that was never finished, which a read-only connection may not undo. As the
        // engine does for any reader that may write, undo it on a connection that may, then
        // read on as asked.
        Database writer = connect(Mode::ReadWrite);
        {
            const WaitEnd end(writer.m_busy.get());
            rc = probeSchema(writer.m_db);
        }
        if (rc == SQLITE_OK) {
            writer = Database(nullptr, path);
            db = connect(mode);
            const WaitEnd end(db.m_busy.get());
            rc = probeSchema(db.m_db);
        } else {
            db = std::move(writer);
        }
    }
    if (rc != SQLITE_OK) {
        if (leftUnfinished(rc, path))
            throw unfinishedSave(path, native(path), rc);
        db.fail(rc, QStringLiteral("reading"));
    }
    return db;
}

Database Database::create(const QString& path, const QString& shownPath,
                          const std::function<void(int fd)>& made)
{
    makeFileSizeLimitAnError();
    const QString shown = shownPath.isEmpty() ? native(path) : QDir::toNativeSeparators(shownPath);
    const auto exists = [&] {
        return DataError(DataErr::EngineFailure, QStringLiteral("%1 already exists; it was left untouched.")
                                                     .arg(shownPath.isEmpty() ? native(path) : shown));
    };
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw exists();
    // Made here rather than by the engine, which would let every user of the machine read it:
    // it holds a person's phone list, so its owner alone may read or write it (and so may
    // its journal, which takes the file's permissions). O_EXCL: a file, or a link, that
    // appeared meanwhile is left alone.
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    int error = 0;
    bool linked = false; // made unnamed, marked, then named, where the system can
    if (made) {
        // The file has no name until made has marked it: no one ever sees it unmarked.
        const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
        const int unnamed = ::open(folderName.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (unnamed >= 0) {
            made(unnamed);
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(unnamed);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                fd = unnamed;
            } else {
                error = errno;
                ::close(unnamed);
            }
            linked = fd >= 0 || error != ENOENT; // ENOENT: no /proc to name it through
        }
    }
    if (!linked) {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        error = errno;
        if (fd >= 0 && made)
            made(fd);
    }
    if (fd < 0) {
        if (error == EEXIST)
            throw exists();
        const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
        switch (error) {
        case ENOSPC:
        case EDQUOT:
            throw DataError(DataErr::DiskError,
                            QStringLiteral("The disk holding %1 is full. Nothing was saved.").arg(shown));
        case EACCES:
        case EPERM:
            throw DataError(DataErr::ReadOnly,
                            QStringLiteral("%1 could not be made: permission to write in its folder %2 is "
                                           "denied.")
                                .arg(shown, folder));
        case EROFS:
            throw DataError(
                DataErr::ReadOnly,
                QStringLiteral("%1 could not be made: the disk that holds it is read-only.").arg(shown));
        case ENAMETOOLONG: {
            // Told of the name the user gave when that is too long, else of the one made.
            QString why =
                shownPath.isEmpty() ? QString() : pathTooLong(shownPath, shown, QStringLiteral("made"));
            if (why.isEmpty())
                why = pathTooLong(path, shown, QStringLiteral("made"));
            if (!why.isEmpty())
                throw DataError(DataErr::FileNotFound, why);
            [[fallthrough]];
        }
        default:
            throw DataError(DataErr::DiskError,
                            QStringLiteral("%1 could not be made: %2.").arg(shown, systemError(error)));
        }
    }
    ::close(fd);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database db(raw, path);
    db.m_shownPath = shownPath;
    if (rc != SQLITE_OK) {
        ::unlink(name.constData());
        db.fail(rc, QStringLiteral("creating"));
    }
    applyPolicy(raw);
    db.waitWhenBusy(DefaultBusyTimeout);
    return db;
}

void Database::exec(const char* sql)
{
    char* message = nullptr;
    requireNotWaiting();
    int rc;
    {
        const WaitEnd end(m_busy.get());
        rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    }
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("writing"));
}

Statement Database::prepare(const QString& sql) const
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    requireNotWaiting();
    int rc;
    {
        const WaitEnd end(m_busy.get());
        rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    }
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("reading"));
    return Statement(*this, stmt);
}

std::optional<QString> Database::findTable(const QString& name) const
{
    Statement st = prepare(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"));
    st.bind(1, FieldValue(name));
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

QStringList Database::fields(const QString& table) const
{
    // An INTEGER PRIMARY KEY column is the row id itself, not a field of the program's.
    Statement st = prepare(QStringLiteral(
        "SELECT name FROM pragma_table_info(?1) WHERE NOT (pk = 1 AND upper(type) = 'INTEGER' AND "
        "(SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0) = 1) ORDER BY cid"));
    st.bind(1, FieldValue(table));
    QStringList names;
    while (st.step())
        names << st.text(0).value_or(QString());
    return names;
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const FieldValue& value)
{
    int rc;
    if (!value) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        const QByteArray utf8 = value->toUtf8();
        rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

void Statement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

bool Statement::step()
{
    m_db->requireNotWaiting();
    int rc;
    {
        const WaitEnd end(m_db->m_busy.get());
        rc = sqlite3_step(m_stmt);
    }
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    m_db->fail(rc, sqlite3_stmt_readonly(m_stmt) ? QStringLiteral("reading") : QStringLiteral("writing"));
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

FieldValue Statement::text(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const QByteArrayView bytes(p, sqlite3_column_bytes(m_stmt, column));
    // Most values are ASCII, which is its own UTF-16: widened with no decoder to set up.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    // A value may begin with U+FEFF: it is data, not a byte-order mark to skip.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

void Statement::bindBlob(int index, QByteArrayView bytes)
{
    // A zero-length blob needs a non-null pointer, or SQLite binds Null.
    static const char empty = 0;
    const int rc = sqlite3_bind_blob(m_stmt, index, bytes.isEmpty() ? &empty : bytes.data(),
                                     int(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

void Statement::bindUtf8(int index, QByteArrayView utf8)
{
    // The empty text needs a non-null pointer, or SQLite binds Null.
    const int rc =
        sqlite3_bind_text(m_stmt, index, utf8.isEmpty() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

void Statement::bindUtf8(int index, const QByteArray& utf8)
{
    // Told no length, SQLite counts up to the NUL and knows the text ends in one; a value
    // with a NUL inside it is bound by its length (and copied when read as text).
    const bool inner = std::memchr(utf8.constData(), 0, size_t(utf8.size())) != nullptr;
    const int rc =
        sqlite3_bind_text(m_stmt, index, utf8.constData(), inner ? int(utf8.size()) : -1, SQLITE_STATIC);
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

Statement::Type Statement::type(int column) const
{
    static_assert(int(Type::Integer) == SQLITE_INTEGER && int(Type::Float) == SQLITE_FLOAT &&
                  int(Type::Text) == SQLITE_TEXT && int(Type::Blob) == SQLITE_BLOB &&
                  int(Type::Null) == SQLITE_NULL);
    return Type(sqlite3_column_type(m_stmt, column));
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

std::optional<QByteArrayView> Statement::bytes(int column) const
{
    // Text first, then its length: the length of a value not yet turned into text is
    // the wrong one. Null is the one value whose text is a null pointer.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return std::nullopt;
    return QByteArrayView(p, sqlite3_column_bytes(m_stmt, column));
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

qint64 Database::dataVersion() const
{
    Statement st = prepare(QStringLiteral("PRAGMA data_version"));
    st.step();
    return st.integer(0);
}

Database::BackupResult Database::backupInto(Database& copy, std::chrono::milliseconds busyWait,
                                            std::chrono::milliseconds retryStep) const
{
    sqlite3_backup* backup = sqlite3_backup_init(copy.m_db, "main", m_db, "main");
    if (!backup)
        return {BackupEnd::WriteFailed, sqlite3_errcode(copy.m_db), 0};
    int rc = SQLITE_OK;
    for (std::chrono::milliseconds waited{0};;) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_DONE || ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) ||
            waited >= busyWait)
            break;
        sqlite3_sleep(int(retryStep.count()));
        waited += retryStep;
    }
    const int pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    const int primary = rc & 0xff;
    if (rc == SQLITE_DONE) {
        // The pages come over as they are, free ones too: a file written by a program that
        // leaves what it frees would pass deleted text on. The copy is rebuilt without them.
        qint64 freePages = 0;
        if (Statement count = copy.prepare(QStringLiteral("PRAGMA freelist_count")); count.step())
            freePages = count.integer(0);
        if (freePages > 0) {
            const int vacuum = sqlite3_exec(copy.m_db, "VACUUM", nullptr, nullptr, nullptr);
            if (vacuum != SQLITE_OK)
                return {BackupEnd::WriteFailed, vacuum, pages};
        }
        return {BackupEnd::Done, rc, pages};
    }
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return {BackupEnd::Busy, rc, pages};
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
        primary == SQLITE_CANTOPEN)
        return {BackupEnd::WriteFailed, rc, pages};
    return {BackupEnd::ReadFailed, rc, pages};
}

Transaction::Transaction(Database& db) : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done)
        sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace tnv::data
