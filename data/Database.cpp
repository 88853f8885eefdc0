#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace tnv::data {

namespace {

constexpr int BusyTimeoutMs = 5000;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Reads the start of the file to tell an SQLite file from an Access one or from
// something else entirely, so the user hears what the file really is.
void checkHeader(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(DataErr::FileNotFound,
                        QStringLiteral("The team database file %1 could not be opened for reading.").arg(native(path)));
    const QByteArray head = f.read(32);
    if (head.isEmpty())
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("The file %1 is not a team database: it is empty.").arg(native(path)));
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return;
    const QByteArray jetName = head.mid(4, 15);
    if (jetName == "Standard Jet DB" || jetName == "Standard ACE DB")
        throw DataError(DataErr::AccessFile,
                        QStringLiteral("The file %1 is an old Access database, not a team database of this program. "
                                       "Convert it with: tnvdb import OLD.mdb NEW.mdb")
                            .arg(native(path)));
    throw DataError(DataErr::NotADatabase,
                    QStringLiteral("The file %1 is not a team database: it is not a database file at all.")
                        .arg(native(path)));
}

} // namespace

QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

Database::Database(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Database::~Database()
{
    // close_v2 defers the close until every statement is finalised.
    sqlite3_close_v2(m_db);
}

Database Database::open(const QString& path, Mode mode)
{
    if (path.isEmpty())
        throw DataError(DataErr::FileNotFound, QStringLiteral("No team database file has been named."));
    const QFileInfo info(path);
    if (!info.exists())
        throw DataError(DataErr::FileNotFound,
                        QStringLiteral("The team database file %1 could not be found. To make one there, "
                                       "with a season of sample fixtures, run: tnvdb create --sample \"%1\"")
                            .arg(native(path)));
    if (info.isDir())
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("%1 is a folder, not a team database file.").arg(native(path)));
    checkHeader(path);

    sqlite3* raw = nullptr;
    // One connection is only ever used by one thread, so SQLite's own locking is not needed.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    Database db(raw, path);
    if (rc != SQLITE_OK)
        db.fail(rc, QStringLiteral("opening"));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    // Reading the schema proves the file is whole enough to use.
    Statement probe = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    probe.step();
    return db;
}

Database Database::create(const QString& path)
{
    if (QFileInfo::exists(path))
        throw DataError(DataErr::EngineFailure,
                        QStringLiteral("%1 already exists; it was left untouched.").arg(native(path)));
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr);
    Database db(raw, path);
    if (rc != SQLITE_OK)
        db.fail(rc, QStringLiteral("creating"));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    return db;
}

void Database::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("writing"));
}

Statement Database::prepare(const QString& sql) const
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("reading"));
    return Statement(*this, stmt);
}

std::optional<QString> Database::findTable(const QString& name) const
{
    Statement st = prepare(
        QStringLiteral("SELECT name FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"));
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

void Database::fail(int rc, const QString& doing) const
{
    const QString file = native(m_path);
    const QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw DataError(DataErr::FileBusy,
                        QStringLiteral("The team database file %1 is busy: another program is using it. "
                                       "Nothing was changed; try again in a moment.")
                            .arg(file));
    case SQLITE_READONLY:
        throw DataError(DataErr::ReadOnly, QStringLiteral("The team database file %1 cannot be changed: the file or "
                                                          "its folder is read-only. Nothing was saved.")
                                               .arg(file));
    case SQLITE_CANTOPEN:
        throw DataError(DataErr::ReadOnly,
                        QStringLiteral("The team database file %1 could not be opened for %2 (%3). Check that the file "
                                       "and its folder may be written to.")
                            .arg(file, doing, detail));
    case SQLITE_NOTADB:
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("The file %1 is not a team database: it is not a database file.").arg(file));
    case SQLITE_CORRUPT:
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("The team database file %1 is damaged (%2).").arg(file, detail));
    case SQLITE_FULL:
        throw DataError(DataErr::EngineFailure,
                        QStringLiteral("The disk holding %1 is full. Nothing was saved.").arg(file));
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_CHECK) {
            // Our schema names each length check after its field.
            static const QString prefix = QStringLiteral("CHECK constraint failed: ");
            QString field = detail.startsWith(prefix) ? detail.mid(prefix.size()).trimmed() : QString();
            throw DataError(DataErr::ValueTooLong,
                            field.isEmpty()
                                ? QStringLiteral("A value is too long for its field in %1. Nothing was saved.").arg(file)
                                : QStringLiteral("The value for %1 is too long: that field holds at most 255 "
                                                 "characters. Nothing was saved; shorten it and save again.")
                                      .arg(field),
                            field);
        }
        break;
    default:
        break;
    }
    throw DataError(DataErr::EngineFailure,
                    QStringLiteral("The team database file %1 reported a problem while %2: %3").arg(file, doing, detail));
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
    const int rc = sqlite3_step(m_stmt);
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
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

Transaction::Transaction(Database& db) : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace tnv::data
