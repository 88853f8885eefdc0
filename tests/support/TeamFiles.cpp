#include "TeamFiles.h"

#include "data/TeamDatabase.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <sqlite3.h>

namespace tnv::test {

using namespace tnv::data;

QString makeTeamDb(const QString& folder, const QList<Row>& fixtures, const QList<Row>& phones,
                   const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    Database db = createTeamDatabase(path);
    auto insert = [&](const TableLayout& t, const QList<Row>& rows) {
        QStringList params;
        for (int i = 1; i <= t.fields.size(); ++i)
            params << QStringLiteral("?%1").arg(i);
        for (const Row& r : rows) {
            QStringList names;
            for (const QString& f : t.fields)
                names << quoteIdentifier(f);
            Statement st = db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                          .arg(t.name, names.join(u','), params.join(u',')));
            for (int i = 0; i < t.fields.size(); ++i)
                st.bind(i + 1, i < r.size() ? r[i] : FieldValue());
            st.step();
        }
    };
    insert(fixturesLayout(), fixtures);
    insert(phonesLayout(), phones);
    return path;
}

QList<Row> readTable(const QString& path, const QString& table)
{
    sqlite3* db = nullptr;
    QList<Row> rows;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    sqlite3_stmt* st = nullptr;
    // Every column but the row id's.
    QByteArray columns;
    {
        sqlite3_stmt* info = nullptr;
        const QByteArray q =
            "SELECT name FROM pragma_table_info('" + table.toUtf8() + "') WHERE pk = 0 ORDER BY cid";
        sqlite3_prepare_v2(db, q.constData(), -1, &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW)
            columns += (columns.isEmpty() ? "\"" : ", \"") +
                       QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(info, 0))) + '"';
        sqlite3_finalize(info);
    }
    const QByteArray sql = "SELECT " + columns + " FROM " + table.toUtf8() + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        qFatal("cannot read %s", sql.constData());
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row r;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_NULL)
                r << FieldValue();
            else
                r << FieldValue(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
        }
        rows << r;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

namespace {

struct File
{
    sqlite3* db = nullptr;
    explicit File(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~File() { sqlite3_close(db); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

} // namespace

QString makeFixturesFile(const QString& folder, const QList<Fixture>& rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
    data::createTeamDatabase(path);
    File f(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(f.db,
                       "INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       -1, &st, nullptr);
    sqlite3_exec(f.db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Fixture& row : rows) {
        Q_ASSERT(row.size() == 7);
        for (int i = 0; i < 7; ++i) {
            if (row[i]) {
                const QByteArray text = row[i]->toUtf8();
                sqlite3_bind_text(st, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(st, i + 1);
            }
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("cannot insert: %s", sqlite3_errmsg(f.db));
        sqlite3_reset(st);
    }
    sqlite3_exec(f.db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    return path;
}

QList<Fixture> readFixtures(const QString& path)
{
    File f(path);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(
            f.db, "SELECT DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS FROM FIXTURES ORDER BY rowid",
            -1, &st, nullptr) != SQLITE_OK)
        qFatal("cannot read %s: %s", qPrintable(path), sqlite3_errmsg(f.db));
    QList<Fixture> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Fixture row;
        for (int i = 0; i < 7; ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_NULL)
                row << std::nullopt;
            else
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                         sqlite3_column_bytes(st, i));
        }
        rows << row;
    }
    sqlite3_finalize(st);
    return rows;
}

void execOnFile(const QString& path, const QString& sql)
{
    File f(path);
    char* error = nullptr;
    if (sqlite3_exec(f.db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("cannot run %s: %s", qPrintable(sql), error);
}

namespace {

sqlite3* openRaw(const QString& path)
{
    sqlite3* db = nullptr;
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
            sqlite3_bind_text(st, f + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("cannot insert into %s: %s", qPrintable(path), sqlite3_errmsg(db));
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

} // namespace tnv::test
