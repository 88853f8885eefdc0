#include "data/TeamDatabase.h"
#include "data/PathCheck.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <utility>

namespace tnv::data {

TableLayout::TableLayout(QString name, QString rowNoun, std::vector<FieldLayout> columns)
    : name(std::move(name)), rowNoun(std::move(rowNoun)), columns(std::move(columns))
{
    // The plain name columns means the parameter here, which the initializer has already moved
    // from, so the loop must go through this->columns. Filling fields in the same order lets one
    // index serve both lists.
    for (const FieldLayout& f : this->columns)
        fields << f.name;
}

// Compares without regard to case and returns the first match, or -1 when there is none; callers
// must test for that before they index with it.
qsizetype fieldIndex(const QStringList& fields, QAnyStringView name)
{
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (QAnyStringView::compare(fields[i], name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The result has the length and order of wanted, so the caller can pair the two by index. With
// have {Date, Team} and wanted {TEAM, SCORER} it gives {Team, SCORER} and appends SCORER to
// missing, which is not cleared first and may be null.
QStringList spelledAsIn(const QStringList& have, const QStringList& wanted, QStringList* missing)
{
    QStringList names;
    for (const QString& field : wanted) {
        const qsizetype at = fieldIndex(have, field);
        if (at < 0 && missing)
            *missing << field;
        names << (at < 0 ? field : have[at]);
    }
    return names;
}

// The alias goes in front of the quoted name, not inside the quotes, where SQLite would read
// alias, dot and field as one identifier. An empty list of fields gives an empty string.
QString columnList(const QStringList& fields, QStringView alias)
{
    QString list;
    for (const QString& field : fields) {
        if (!list.isEmpty())
            list += u',';
        if (!alias.isEmpty())
            list.append(alias).append(u'.');
        list += quoteIdentifier(field);
    }
    return list;
}

// With SelectRowId::First the row id is result column 0 and the fields start at column 1;
// otherwise they start at 0. Without the row id, at least one field is needed to make a valid
// SELECT. The tail is added as it stands, so it must be finished SQL such as a WHERE or ORDER BY
// clause.
QString selectSql(const QString& table, const QStringList& fields, QStringView tail, SelectRowId rowId,
                  QStringView alias)
{
    QString sql = QStringLiteral("SELECT ");
    if (rowId == SelectRowId::First) {
        if (!alias.isEmpty())
            sql.append(alias).append(u'.');
        // The comma is left out when no field follows, so a query for row ids alone stays valid.
        sql += QLatin1String(fields.isEmpty() ? "rowid" : "rowid, ");
    }
    sql += columnList(fields, alias) + QLatin1String(" FROM ") + quoteIdentifier(table);
    // The columns above already carry the alias as a prefix, so the table must be given the same
    // alias here or SQLite could not resolve them.
    if (!alias.isEmpty())
        sql.append(u' ').append(alias);
    if (!tail.isEmpty())
        sql.append(u' ').append(tail);
    return sql;
}

// The pointer leads into columns, so it lasts only as long as the layout and its vector stay as
// they are. An unknown name gives nullptr.
const FieldLayout* TableLayout::field(const QString& fieldName) const
{
    const qsizetype at = indexOf(fieldName);
    return at < 0 ? nullptr : &columns[size_t(at)];
}

// Starts with a Null for each field, so whatever the caller does not name is Null in the row. A
// field named twice keeps the later value.
TableRow TableLayout::row(std::initializer_list<std::pair<QAnyStringView, FieldValue>> named) const
{
    TableRow values(fields.size(), std::nullopt);
    for (const auto& [field, value] : named) {
        const qsizetype at = indexOf(field);
        // Q_ASSERT is compiled out of release builds, so the test after it is what keeps an
        // unknown name from writing at index -1 there.
        Q_ASSERT(at >= 0);
        if (at >= 0)
            values[at] = value;
    }
    return values;
}

bool TableLayout::isLongText(const QString& fieldName) const
{
    const FieldLayout* f = field(fieldName);
    return f && f->kind == FieldKind::LongText;
}

// Built on the first call and kept for the life of the program, always at the same address.
// addIdentityTables relies on that when it tells this layout from others by comparing pointers.
const TableLayout& fixturesLayout()
{
    static const TableLayout layout = [] {
        namespace f = fixtureField;
        // Each slot is filled through its fixtureField index, so the order of the columns follows
        // those constants and not the order of the lines below. A new constant below Count without
        // a line here would leave a column with no name.
        std::vector<FieldLayout> columns(f::Count);
        columns[f::Date] = {QStringLiteral("DATE"), FieldKind::Text};
        columns[f::Team] = {QStringLiteral("TEAM"), FieldKind::Text};
        columns[f::Venue] = {QStringLiteral("VENUE"), FieldKind::Text};
        columns[f::For] = {QStringLiteral("FOR"), FieldKind::Goals};
        columns[f::Against] = {QStringLiteral("AGAINST"), FieldKind::Goals};
        columns[f::Scorer] = {QStringLiteral("SCORER"), FieldKind::LongText};
        columns[f::Comments] = {QStringLiteral("COMMENTS"), FieldKind::LongText};
        return TableLayout(QStringLiteral("FIXTURES"), QStringLiteral("fixture"), std::move(columns));
    }();
    return layout;
}

const TableLayout& phonesLayout()
{
    // Here the order of the list itself is the order of the fields, both in a row and in the table
    // that createSql makes.
    static const TableLayout layout{QStringLiteral("PHONES"),
                                    QStringLiteral("entry"),
                                    {{QStringLiteral("NAME"), FieldKind::Text},
                                     {QStringLiteral("NUMBER"), FieldKind::Text},
                                     {QStringLiteral("CONTACT"), FieldKind::Text}}};
    return layout;
}

// Creation, the triggers and the file check all walk this list, so a layout added here becomes
// part of new files and is demanded of existing ones.
const std::vector<const TableLayout*>& teamTables()
{
    static const std::vector<const TableLayout*> tables{&fixturesLayout(), &phonesLayout()};
    return tables;
}

const TableLayout* layoutOf(const QString& table)
{
    for (const TableLayout* t : teamTables())
        if (t->name.compare(table, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

// Goes by the field name alone: a name that is long text in one team table counts as long text
// whichever table the caller has in mind.
bool isLongTextField(const QString& field)
{
    for (const TableLayout* t : teamTables())
        if (t->isLongText(field))
            return true;
    return false;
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
    for (const FieldLayout& f : t.columns) {
        const QString id = quoteIdentifier(f.name);
        // Only LongText goes without a length check; goals are declared TEXT with one, like the
        // other short fields. A Null passes the check, because length of Null is Null and SQLite
        // refuses a row only when a CHECK is false. The arg call binds to the last literal alone,
        // so it cannot touch the field name.
        if (f.kind == FieldKind::LongText)
            columns << id + QStringLiteral(" TEXT");
        else
            columns << id + QStringLiteral(" TEXT CONSTRAINT ") + id + QStringLiteral(" CHECK (length(") +
                           id + QStringLiteral(") <= %1)").arg(ShortTextLimit);
    }
    // An INTEGER PRIMARY KEY is SQLite's row id itself under another name, which is why
    // checkTableLayout accepts this column although it is called ROWID.
    columns << QStringLiteral("\"ROWID\" INTEGER PRIMARY KEY AUTOINCREMENT");
    return QStringLiteral("CREATE TABLE ") + quoteIdentifier(t.name) + QStringLiteral(" (") +
           columns.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// The tables of version 2 (see the header), and the triggers that keep them. The triggers
// go only on team tables that are ordinary tables with every field: on anything else the
// program saves nothing anyway (check says why), and a trigger could not be made.
void addIdentityTables(Database& db)
{
    db.exec("CREATE TABLE TNV_FEEDS (FEED INTEGER PRIMARY KEY, SOURCE TEXT NOT NULL UNIQUE, KIND TEXT NOT "
            "NULL, TEAM TEXT, ETAG TEXT, LAST_MODIFIED TEXT, LAST_READ TEXT)");
    // ROW_ID points at a row of whichever team table TABLE_NAME says, so it can be no foreign key;
    // the delete trigger below keeps DELETED in step instead. UNIQUE (FEED, KEY) lets a feed hold
    // a key once, while two feeds may use the same key.
    db.exec("CREATE TABLE TNV_ORIGINS (ORIGIN INTEGER PRIMARY KEY, FEED INTEGER NOT NULL REFERENCES "
            "TNV_FEEDS (FEED), TABLE_NAME TEXT NOT NULL, ROW_ID INTEGER NOT NULL, KEY TEXT NOT NULL, "
            "SEQUENCE INTEGER, WRITTEN TEXT, DELETED INTEGER NOT NULL DEFAULT 0, UNIQUE (FEED, KEY))");
    // The delete trigger looks origins up by this pair, and without the index each deleted row
    // would cost a scan of the whole table.
    db.exec("CREATE INDEX TNV_ORIGINS_BY_ROW ON TNV_ORIGINS (TABLE_NAME, ROW_ID)");
    // The primary key is the pair that the revision trigger names in ON CONFLICT; SQLite needs a
    // matching unique key there, so the two must change together.
    db.exec("CREATE TABLE TNV_REVISIONS (TABLE_NAME TEXT NOT NULL, ROW_ID INTEGER NOT NULL, REVISION "
            "INTEGER NOT NULL, CHANGED TEXT NOT NULL, PRIMARY KEY (TABLE_NAME, ROW_ID)) WITHOUT ROWID");
    db.exec("CREATE TABLE TNV_SETTINGS (KEY TEXT PRIMARY KEY, VALUE TEXT)");
    // Eight random bytes become 16 hex digits, drawn once when the table is made, so each file
    // gets its own value and keeps it.
    db.exec("INSERT INTO TNV_SETTINGS (KEY, VALUE) VALUES ('uid-random', lower(hex(randomblob(8))))");
    for (const TableLayout* t : teamTables()) {
        Statement kind = db.prepare(QStringLiteral(
            "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1 COLLATE NOCASE"));
        kind.bind(1, FieldValue(t->name));
        // The step must come first, since the columns can be read only once there is a row. The wr
        // column is nonzero for a WITHOUT ROWID table, which has no OLD.rowid for the triggers to
        // use.
        if (!kind.step() || kind.text(0).value_or(QString()) != QLatin1String("table") ||
            kind.integer(1) != 0)
            continue;
        const QStringList have = db.fields(t->name);
        bool whole = true;
        for (const QString& f : t->fields)
            whole = whole && fieldIndex(have, f) >= 0;
        if (!whole)
            continue;
        const QString table = quoteIdentifier(t->name);
        // The origin is kept and only marked, so its feed and key are still on record after the
        // row has gone, while the revision count is dropped. TABLE_NAME is compared by exact case,
        // so entries must be stored under the layout's spelling even if the file spells the table
        // otherwise.
        db.exec(
            QStringLiteral("CREATE TRIGGER TNV_%1_DELETED AFTER DELETE ON %2 BEGIN UPDATE TNV_ORIGINS SET "
                           "DELETED = 1 WHERE TABLE_NAME = '%1' AND ROW_ID = OLD.rowid; DELETE FROM "
                           "TNV_REVISIONS WHERE TABLE_NAME = '%1' AND ROW_ID = OLD.rowid; END")
                .arg(t->name, table)
                .toUtf8()
                .constData());
        if (t != &fixturesLayout())
            continue;
        // IS NOT treats Null as an ordinary value, so a change from Null to text counts; with <>
        // the comparison would give Null and the trigger would miss it. The first real change
        // inserts revision 1, the next meets the conflict and makes it 2, and a fixture never
        // changed has no entry.
        QStringList changed;
        for (const QString& f : t->fields)
            changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(quoteIdentifier(f));
        // An UPDATE that changes nothing (a save of what is there) is no revision.
        db.exec(
            QStringLiteral("CREATE TRIGGER TNV_%1_REVISED AFTER UPDATE ON %2 WHEN %3 BEGIN INSERT INTO "
                           "TNV_REVISIONS (TABLE_NAME, ROW_ID, REVISION, CHANGED) VALUES ('%1', NEW.rowid, "
                           "1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')) ON CONFLICT (TABLE_NAME, ROW_ID) DO "
                           "UPDATE SET REVISION = REVISION + 1, CHANGED = excluded.CHANGED; END")
                .arg(t->name, table, changed.join(QStringLiteral(" OR ")))
                .toUtf8()
                .constData());
    }
}

} // namespace

// Matches the four fixed names in full but the sync tables by their prefix, so whatever name
// begins with that prefix counts as the program's own.
bool isOwnTable(const QString& name)
{
    for (const char* own : {FeedsTable, OriginsTable, RevisionsTable, SettingsTable})
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return true;
    return name.startsWith(QLatin1String(SyncTablesPrefix), Qt::CaseInsensitive);
}

std::optional<QString> setting(const Database& db, const QString& key)
{
    // A version 1 file stays usable without this table, and SQLite refuses to prepare a query on a
    // table that is absent, so the table is looked for first. The caller gets the same nullopt as
    // for an unknown key.
    if (!db.findTable(QLatin1String(SettingsTable)))
        return std::nullopt;
    Statement st = db.prepare(QStringLiteral("SELECT VALUE FROM TNV_SETTINGS WHERE KEY = ?1"));
    st.bind(1, FieldValue(key));
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

Database createTeamDatabase(const QString& path, const QString& shownPath,
                            const std::function<void(int fd)>& made)
{
    Database db = Database::create(path, shownPath, made);
    // The tables, triggers and version stamp are committed together, so no other program sees a
    // file with only some of them.
    Transaction tx(db);
    for (const TableLayout* t : teamTables())
        db.exec(createSql(*t).toUtf8().constData());
    // Must follow the loop above: it puts triggers only on team tables it finds, and would pass
    // over them silently if they were not there yet.
    addIdentityTables(db);
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(knownSchemaVersion()).toUtf8().constData());
    tx.commit();
    return db;
}

// The order of the tests is SQLite's own and decides types that match several: FLOATING POINT
// holds INT inside POINT and so is Integer, not Real. A type that matches nothing, such as STRING,
// ends as Numeric and turns 0044 into 44.
Affinity affinityOf(const QString& declaredType, bool strictTable)
{
    const QString type = declaredType.toUpper();
    // Only a STRICT table gives ANY this meaning of keeping values as they come; in an ordinary
    // table the same word falls through to Numeric.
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
    // A table or field without a layout gives a null pointer, and so false: fields the program
    // does not know are never held to this rule.
    const TableLayout* t = layoutOf(table);
    const FieldLayout* f = t ? t->field(field) : nullptr;
    return f && f->kind != FieldKind::Goals;
}

struct Column
{
    QString name;
    QString type;
    int pk = 0;
    int hidden = 0; // 2 and 3: a generated column
};

} // namespace

namespace {
TableCheck checkTableLayout(const Database& db, const QString& table, const QStringList& fields);
}

// A version problem is returned alone, without looking at the table. checkTeamDatabase calls
// checkTableLayout directly instead, having tested the version against its own steps.
TableCheck checkTable(const Database& db, const QString& table, const QStringList& fields)
{
    if (const QString version = schemaVersionProblem(db); !version.isEmpty())
        return TableCheck{{version}, {}};
    return checkTableLayout(db, table, fields);
}

namespace {

// What rules out the whole table (a view, another kind, no row id) ends the check at once;
// problems of single columns are gathered so that the user hears of them together. An empty list
// of fields means that every column is checked.
TableCheck checkTableLayout(const Database& db, const QString& table, const QStringList& fields)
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
        // When no such table exists there is no row and kind stays empty, so a missing table is
        // reported below as not an ordinary one, together with virtual tables.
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
            // Counts the columns in the primary key, because pk of 1 is also what the first column
            // of a longer key has.
            keys += c.pk > 0 ? 1 : 0;
            columns.push_back(std::move(c));
        }
    }
    // A field called rowid hides the row id unless it is the row id itself (the only
    // key, declared INTEGER, as tnvdb create makes it).
    for (const Column& c : columns) {
        // The type must be INTEGER in full: INT PRIMARY KEY is an ordinary column beside the row
        // id. With PRIMARY KEY (rowid, TEAM), rowid has pk 1 but keys is 2, so it is not the row
        // id either.
        const bool isRowId =
            c.pk == 1 && keys == 1 && c.type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        // Tested for all columns, whatever fields asks for, since one such column spoils the
        // lookup of rows even if the caller does not use it.
        if (c.name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 && !isRowId)
            result.problems << QStringLiteral(
                                   "The %1 table has a field of its own called %2, which hides the "
                                   "row id the program finds every row by. Rename that field, or "
                                   "move the rows into a table made by tnvdb create.")
                                   .arg(upper, c.name);
    }
    for (const Column& c : columns) {
        if (!fields.isEmpty() && fieldIndex(fields, c.name) < 0)
            continue;
        // A generated column gets this one message and skips the affinity test, as its declared
        // type no longer matters when nothing can be saved into it.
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
        // Not a problem but a note for the caller, in the file's own spelling: the table stays
        // usable, and these are the fields whose saved values need to be read back.
        if (!mustKeepText(table, c.name)) {
            result.numberFields << c.name;
            continue;
        }
        // The values go in through one arg call, which replaces the markers in a single pass, so a
        // %1 inside a path or a declared type is left as it is.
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

} // namespace

// Returns every problem found as a sentence, and an empty list when there is none. The file is
// opened read-only, and a DataError on the way becomes the last entry, so problems found before it
// are kept.
QStringList checkTeamDatabase(const QString& path, const UpgradeSteps& steps)
{
    QStringList problems;
    try {
        Database db = Database::open(path, Database::Mode::ReadOnly);
        if (const QString version = schemaVersionProblem(db, steps); !version.isEmpty())
            return {version};
        // A file that reads but whose journal would not fit beside it can never be saved.
        if (const QString why = pathTooLong(path, native(path), QStringLiteral("changed")); !why.isEmpty())
            problems << why;
        // SQLite answers with the single row ok for a sound file, and otherwise with a row for
        // each fault, each of which becomes its own line.
        Statement integrity = db.prepare(QStringLiteral("PRAGMA integrity_check"));
        while (integrity.step()) {
            const QString line = integrity.text(0).value_or(QString());
            if (line != QLatin1String("ok"))
                problems << QStringLiteral("The file is damaged: %1").arg(line);
        }
        for (const TableLayout* t : teamTables()) {
            const auto table = db.findTable(t->name);
            if (!table) {
                problems << QStringLiteral("It has no %1 table.").arg(t->name);
                continue;
            }
            // Every column, generated ones too: a generated field is there, and is told as
            // what it is by the layout's check.
            QStringList have;
            Statement columns = db.prepare(QStringLiteral("SELECT name FROM pragma_table_xinfo(?1)"));
            columns.bind(1, FieldValue(*table));
            while (columns.step())
                have << columns.text(0).value_or(QString());
            for (const QString& f : t->fields)
                if (fieldIndex(have, f) < 0)
                    problems << QStringLiteral("The %1 table has no %2 field.").arg(t->name, f);
            // Only the problems are taken over: fields that merely hold numbers do not make a file
            // unfit, so they are left out of the answer.
            problems << checkTableLayout(db, *table, t->fields).problems;
        }
    } catch (const DataError& e) {
        problems << e.text();
    }
    return problems;
}

// The true at the end of the step is its olderStaysUsable, which lets schemaVersionProblem accept
// a version 1 file that has not been upgraded.
const UpgradeSteps& upgradeSteps()
{
    // The program's upgrade steps, oldest first: the file it makes is version 1 + their
    // number. A step that adds a field adds it here and to the table above, so that
    // tnvdb create makes at once what an upgrade makes of an older file.
    static const UpgradeSteps steps{
        {2,
         QStringLiteral("Each fixture and phone entry now remembers the calendar, league list or vCard it "
                        "came from, so that a later copy updates it in place, and each fixture counts its "
                        "changes for the calendars it is exported to."),
         addIdentityTables, true}};
    return steps;
}

// Takes the target of the last step, so the steps must be in rising order: the one step to 2 gives
// 2, and no steps at all give 1.
int knownSchemaVersion(const UpgradeSteps& steps)
{
    return steps.empty() ? 1 : steps.back().to;
}

int schemaVersion(const Database& db)
{
    Statement st = db.prepare(QStringLiteral("PRAGMA user_version"));
    st.step();
    const qint64 stamp = st.integer(0);
    // SQLite reports 0 for a file that was never stamped, which counts as version 1. Negative
    // stamps are passed on, for schemaVersionProblem to refuse.
    return stamp == 0 ? 1 : int(std::clamp<qint64>(stamp, INT_MIN, INT_MAX));
}

QString schemaVersionProblem(const Database& db, const UpgradeSteps& steps)
{
    const int version = schemaVersion(db);
    const int known = knownSchemaVersion(steps);
    const QString file = QDir::toNativeSeparators(db.path());
    // As schemaVersion turns 0 into 1, only a negative stamp gets here.
    if (version < 1)
        return QStringLiteral("The file %1 carries the layout version %2, which no tnvClock ever writes "
                              "(another program has changed it), so this program cannot use it. Use a "
                              "copy of it made before that change.")
            .arg(file)
            .arg(version);
    if (version > known)
        return QStringLiteral("The file %1 was made by a newer tnvClock (its layout is version %2; this "
                              "program knows up to version %3), so this program cannot use it. Open it "
                              "with the newer tnvClock.")
            .arg(file)
            .arg(version)
            .arg(known);
    // Only the steps the file still lacks count, and one of them that does not leave older files
    // usable is enough to demand an upgrade. For a version 1 file the single step to 2 has the
    // flag set, so usable stays true and no problem is reported.
    bool usable = true;
    for (const UpgradeStep& step : steps)
        if (step.to > version)
            usable = usable && step.olderStaysUsable;
    if (version < known && !usable)
        return QStringLiteral("The file %1 was made by an older tnvdb; run tnvdb upgrade %1 to bring it up "
                              "to date (its layout is version %2, this program's is version %3).")
            .arg(file)
            .arg(version)
            .arg(known);
    return {};
}

// Begins no transaction and refuses no version itself, so both are up to the caller; without a
// transaction, a step that throws could leave earlier steps in the file under the old stamp.
QStringList bringUpToDate(Database& db, const UpgradeSteps& steps)
{
    const int from = schemaVersion(db);
    QStringList done;
    for (const UpgradeStep& step : steps) {
        if (step.to <= from)
            continue;
        step.apply(db);
        done << step.what;
    }
    // Stamps only when a step has run. A file of a newer version skips every step, and stamping it
    // regardless would lower its version.
    if (!done.isEmpty())
        db.exec(
            QStringLiteral("PRAGMA user_version = %1").arg(knownSchemaVersion(steps)).toUtf8().constData());
    return done;
}

UpgradeResult upgradeTeamDatabase(const QString& path, const std::function<void(int)>& backup,
                                  const UpgradeSteps& steps)
{
    // Step 0 must lead to version 2, step 1 to version 3 and so on without gaps, since the steps
    // are applied in list order and the last one gives the final stamp.
    for (size_t i = 0; i < steps.size(); ++i)
        Q_ASSERT(steps[i].to == int(i) + 2);
    const int known = knownSchemaVersion(steps);
    UpgradeResult result;
    {
        // A file that is current is only read: no lock, no write.
        const Database reading = Database::open(path, Database::Mode::ReadOnly);
        result.from = result.to = schemaVersion(reading);
        // These are the two cases in which schemaVersionProblem always has a sentence to give, so
        // the error never carries an empty text.
        if (result.from > known || result.from < 1)
            throw DataError(DataErr::NotADatabase, schemaVersionProblem(reading, steps));
        if (result.from == known)
            return result;
    }
    Database db = Database::open(path, Database::Mode::ReadWrite);
    // The lock first: from here on no other program writes until the upgrade ends, and
    // the version is read again under it.
    Transaction tx(db);
    // Another program may have upgraded the file between the first reading and the lock. The
    // version is then already the known one, and the function returns below with no backup made
    // and done empty.
    result.from = schemaVersion(db);
    result.to = result.from;
    if (result.from > known || result.from < 1)
        throw DataError(DataErr::NotADatabase, schemaVersionProblem(db, steps));
    if (result.from == known)
        return result;
    // Called under the lock and before the first step, so the copy shows the file as it was and no
    // other writer can slip in between. If it throws, no step has run and the commit is never
    // reached. An empty function means no backup.
    if (backup)
        backup(result.from);
    for (const UpgradeStep& step : steps) {
        if (step.to <= result.from)
            continue;
        step.apply(db);
        result.done << step.what;
    }
    // The stamp is part of the same transaction as the steps, so the file cannot end up with new
    // tables under the old version, which would make the next upgrade create them again and fail.
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(known).toUtf8().constData());
    tx.commit();
    // Set only after the commit; until then to equals from, as nothing has been saved.
    result.to = known;
    return result;
}

} // namespace tnv::data
