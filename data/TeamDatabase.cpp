#include "data/TeamDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace tnv::data {

const TableLayout& fixturesLayout()
{
    static const TableLayout layout{QStringLiteral("FIXTURES"),
                                    {QStringLiteral("DATE"), QStringLiteral("TEAM"), QStringLiteral("VENUE"),
                                     QStringLiteral("FOR"), QStringLiteral("AGAINST"),
                                     QStringLiteral("SCORER"), QStringLiteral("COMMENTS")}};
    return layout;
}

const TableLayout& phonesLayout()
{
    static const TableLayout layout{
        QStringLiteral("PHONES"),
        {QStringLiteral("NAME"), QStringLiteral("NUMBER"), QStringLiteral("CONTACT")}};
    return layout;
}

bool isLongTextField(const QString& field)
{
    return field.compare(QLatin1String("SCORER"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("COMMENTS"), Qt::CaseInsensitive) == 0;
}

namespace {

// Every field is text and may be Null. Short fields carry a length check named after
// the field, so that a refusal can tell the user which field was too long. The row id
// is declared AUTOINCREMENT so that the id of a deleted row is never given to another:
// a record source that still holds it then finds the row gone rather than a stranger.
// It comes last and is no field of the program's (Database::fields leaves it out).
QString createSql(const TableLayout& t)
{
    QStringList columns;
    for (const QString& f : t.fields) {
        const QString id = quoteIdentifier(f);
        if (isLongTextField(f))
            columns << id + QStringLiteral(" TEXT");
        else
            columns << id + QStringLiteral(" TEXT CONSTRAINT ") + id + QStringLiteral(" CHECK (length(") +
                           id + QStringLiteral(") <= %1)").arg(ShortTextLimit);
    }
    columns << QStringLiteral("\"ROWID\" INTEGER PRIMARY KEY AUTOINCREMENT");
    return QStringLiteral("CREATE TABLE ") + quoteIdentifier(t.name) + QStringLiteral(" (") +
           columns.join(QStringLiteral(", ")) + QStringLiteral(")");
}

} // namespace

Database createTeamDatabase(const QString& path, const QString& shownPath)
{
    Database db = Database::create(path, shownPath);
    Transaction tx(db);
    for (const TableLayout* t : {&fixturesLayout(), &phonesLayout()})
        db.exec(createSql(*t).toUtf8().constData());
    tx.commit();
    return db;
}

QStringList checkTeamDatabase(const QString& path)
{
    QStringList problems;
    try {
        Database db = Database::open(path, Database::Mode::ReadOnly);
        Statement integrity = db.prepare(QStringLiteral("PRAGMA integrity_check"));
        while (integrity.step()) {
            const QString line = integrity.text(0).value_or(QString());
            if (line != QLatin1String("ok"))
                problems << QStringLiteral("The file is damaged: %1").arg(line);
        }
        for (const TableLayout* t : {&fixturesLayout(), &phonesLayout()}) {
            const auto table = db.findTable(t->name);
            if (!table) {
                problems << QStringLiteral("It has no %1 table.").arg(t->name);
                continue;
            }
            const QStringList have = db.fields(*table);
            for (const QString& f : t->fields)
                if (!have.contains(f, Qt::CaseInsensitive))
                    problems << QStringLiteral("The %1 table has no %2 field.").arg(t->name, f);
        }
    } catch (const DataError& e) {
        problems << e.text();
    }
    return problems;
}

} // namespace tnv::data
