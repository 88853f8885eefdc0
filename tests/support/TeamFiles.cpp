#include "DataFixture.h"

#include "data/TeamDatabase.h"

#include <QFile>
#include <QDir>

#include <sqlite3.h>

namespace tnv::test {

using namespace tnv::data;

QString makeTeamDb(const QString& folder, const QList<Row>& fixtures, const QList<Row>& phones, const QString& name)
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

} // namespace tnv::test
