/*
 * Builds TEAM_DB.mdb files for the tests and reads or changes them through SQLite's C interface.
 * The schema comes from data::createTeamDatabase, after which insertRows opens the file a second
 * time and fills PHONES in one transaction. Each helper opens its own connection and closes it
 * before returning, so no lock is left on the file while the window under test uses it. A failed
 * open, insert, read or statement stops the test program through qFatal.
 */
#include "PhonesFile.h"

#include "data/TeamDatabase.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <functional>

namespace tnv::test {

namespace {

sqlite3* openRaw(const QString& path)
{
    sqlite3* db = nullptr;
    // Without the create flag, a wrong path fails here and doesn't leave a new empty database
    // behind.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    return db;
}

void insertRows(const QString& path, int count, const std::function<Phone(int)>& row)
{
    sqlite3* db = openRaw(path);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO PHONES (NAME, NUMBER, CONTACT) VALUES (?1, ?2, ?3)", -1, &st,
                       nullptr);
    for (int i = 0; i < count; ++i) {
        const Phone p = row(i);
        for (int f = 0; f < 3; ++f) {
            const QByteArray utf8 = p.value(f).toUtf8();
            // SQLite numbers parameters from 1, hence f + 1. SQLITE_TRANSIENT makes it copy the
            // bytes, which it needs because utf8 is gone before the step runs.
            sqlite3_bind_text(st, f + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("cannot insert into %s: %s", qPrintable(path), sqlite3_errmsg(db));
        // A statement that has been stepped must be reset before new values can be bound for the
        // next row.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

QString makePhonesFile(const QString& folder, const QList<Phone>& rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
    data::createTeamDatabase(path);
    insertRows(path, int(rows.size()), [&](int i) { return rows[i]; });
    return path;
}

QString makeLargePhonesFile(const QString& path, int count)
{
    data::createTeamDatabase(path);
    insertRows(path, count, [](int i) {
        return Phone{QStringLiteral("Name %1").arg(i + 1),
                     QStringLiteral("01234 %1").arg(i + 1, 6, 10, QLatin1Char('0')),
                     QStringLiteral("Contact %1").arg(i + 1)};
    });
    return path;
}

QList<Phone> readPhones(const QString& path)
{
    sqlite3* db = openRaw(path);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT NAME, NUMBER, CONTACT FROM PHONES ORDER BY rowid", -1, &st, nullptr) !=
        SQLITE_OK)
        qFatal("cannot read %s: %s", qPrintable(path), sqlite3_errmsg(db));
    QList<Phone> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Phone p;
        for (int f = 0; f < 3; ++f)
            p << (sqlite3_column_type(st, f) == SQLITE_NULL
                      ? QStringLiteral("<null>")
                      : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, f))));
        rows << p;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

void execOnFile(const QString& path, const QString& sql)
{
    sqlite3* db = openRaw(path);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
        qFatal("cannot run %s: %s", qPrintable(sql), message);
    sqlite3_close(db);
}

} // namespace tnv::test
