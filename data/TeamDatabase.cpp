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

Affinity affinityOf(const QString& declaredType, bool strictTable)
{
    const QString type = declaredType.toUpper();
    if (strictTable && type == QLatin1String("ANY"))
        return Affinity::Blob;
    if (type.contains(QLatin1String("INT")))
        return Affinity::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    if (type.isEmpty() || type.contains(QLatin1String("BLOB")))
        return Affinity::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    return Affinity::Numeric;
}

namespace {

// The program's own text fields: what is typed into them must be saved as typed, so a
// file that declares one of them as a number cannot be used. The goals of a fixture are
// numbers and may be declared so; so may any field the program does not know. Those stay
// usable, and every save into them is read back.
bool mustKeepText(const QString& table, const QString& field)
{
    for (const TableLayout* t : {&fixturesLayout(), &phonesLayout()})
        if (table.compare(t->name, Qt::CaseInsensitive) == 0)
            return t->fields.contains(field, Qt::CaseInsensitive) &&
                   field.compare(QLatin1String("FOR"), Qt::CaseInsensitive) != 0 &&
                   field.compare(QLatin1String("AGAINST"), Qt::CaseInsensitive) != 0;
    return false;
}

struct Column
{
    QString name;
    QString type;
    int pk = 0;
    int hidden = 0; // 2 and 3: a generated column
};

} // namespace

TableCheck checkTable(const Database& db, const QString& table, const QStringList& fields)
{
    TableCheck result;
    const QString upper = table.toUpper();
    QString kind;
    bool withoutRowid = false;
    bool strict = false;
    {
        Statement st = db.prepare(QStringLiteral("SELECT type, wr, strict FROM pragma_table_list WHERE "
                                                 "schema = 'main' AND name = ?1 COLLATE NOCASE"));
        st.bind(1, FieldValue(table));
        if (st.step()) {
            kind = st.text(0).value_or(QString());
            withoutRowid = st.integer(1) != 0;
            strict = st.integer(2) != 0;
        }
    }
    if (kind == QLatin1String("view")) {
        result.problems << QStringLiteral(
                               "%1 is a view, not a table: the program shows and saves the rows of "
                               "a table only. Keep the rows in a table called %1 (tnvdb create "
                               "makes a file with one).")
                               .arg(upper);
        return result;
    }
    if (kind != QLatin1String("table")) {
        result.problems << QStringLiteral("%1 is not an ordinary table, so the program cannot save into it. "
                                          "Keep the rows in a table called %1 (tnvdb create makes a file "
                                          "with one).")
                               .arg(upper);
        return result;
    }
    if (withoutRowid) {
        result.problems << QStringLiteral(
                               "The %1 table is made WITHOUT ROWID: the program finds every row it "
                               "shows and saves by its row id, which such a table does not have. "
                               "Move the rows into a table made by tnvdb create.")
                               .arg(upper);
        return result;
    }

    std::vector<Column> columns;
    int keys = 0;
    {
        Statement st = db.prepare(
            QStringLiteral("SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid"));
        st.bind(1, FieldValue(table));
        while (st.step()) {
            Column c{st.text(0).value_or(QString()), st.text(1).value_or(QString()), int(st.integer(2)),
                     int(st.integer(3))};
            keys += c.pk > 0 ? 1 : 0;
            columns.push_back(std::move(c));
        }
    }
    // A field called rowid hides the row id unless it is the row id itself (the only
    // key, declared INTEGER, as tnvdb create makes it).
    for (const Column& c : columns) {
        const bool isRowId =
            c.pk == 1 && keys == 1 && c.type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        if (c.name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 && !isRowId)
            result.problems << QStringLiteral(
                                   "The %1 table has a field of its own called %2, which hides the "
                                   "row id the program finds every row by. Rename that field, or "
                                   "move the rows into a table made by tnvdb create.")
                                   .arg(upper, c.name);
    }
    for (const Column& c : columns) {
        if (!fields.isEmpty() && !fields.contains(c.name, Qt::CaseInsensitive))
            continue;
        if (c.hidden == 2 || c.hidden == 3) {
            result.problems << QStringLiteral(
                                   "The %1 field of the %2 table is worked out by the file itself, so "
                                   "nothing typed into it can be saved. Move the rows into a table "
                                   "made by tnvdb create.")
                                   .arg(c.name.toUpper(), upper);
            continue;
        }
        const Affinity affinity = affinityOf(c.type, strict);
        if (affinity == Affinity::Text || affinity == Affinity::Blob)
            continue;
        if (!mustKeepText(table, c.name)) {
            result.numberFields << c.name;
            continue;
        }
        result.problems << QStringLiteral(
                               "The %1 field of the %2 table is declared %3, which stores what is "
                               "typed as a number where it can (0044 would be saved as 44). Make a "
                               "new file whose fields keep text as typed: tnvdb export %5 %2 > "
                               "%4.csv, then tnvdb create NEW.mdb and tnvdb import %4.csv --into "
                               "NEW.mdb.")
                               .arg(c.name.toUpper(), upper, c.type, table.toLower(),
                                    QDir::toNativeSeparators(db.path()));
    }
    return result;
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
            problems << checkTable(db, *table, t->fields).problems;
        }
    } catch (const DataError& e) {
        problems << e.text();
    }
    return problems;
}

} // namespace tnv::data
