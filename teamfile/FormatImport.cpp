/*
 * Turns parsed fixtures and contacts into table rows, and turns rows back into the same structures
 * for export. A new file is filled through writeNewTeamDatabase and an existing one through
 * openForAdding and a transaction; in both cases updateFixtures or updatePhones decides what
 * happens to each entry. Reading opens the file read-only, looks up the real table and field
 * names, then walks the rows in rowid order and gives each a UID. The season start is a single
 * TNV_SETTINGS row beside this data, which can be written in the same transaction as the fixtures.
 * Bringing the layout up to date has to come before anything is kept in an older file.
 */
#include "teamfile/FormatImport.h"

#include "core/AppError.h"
#include "core/NativePath.h"
#include "data/TeamDatabase.h"
#include "teamfile/TeamFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace tnv::teamfile {

namespace {

data::FieldValue orNull(const QString& text)
{
    // Spaces alone are not empty, so they are stored as they stand.
    return text.isEmpty() ? data::FieldValue() : data::FieldValue(text);
}

// The test is on whether a score is present, not on its value: a 0-0 draw gives "0" and "0", a
// match without scores gives Null twice.
data::FieldValue goals(const std::optional<int>& n)
{
    return n ? data::FieldValue(QString::number(*n)) : data::FieldValue();
}

// The real names of the table and of the fields asked for, matched regardless of case.
struct TableColumns
{
    QString table;
    QStringList fields; // as the file spells them
};
// Throws at the first absent field, before any SELECT is built. The readers below find values by
// the layout's own field index, so they rely on the fields coming back in the order of wanted.
TableColumns columnsOf(const data::Database& db, const data::TableLayout& layout, const QStringList& wanted,
                       const QString& path)
{
    const QString table = tableIn(db, layout.name);
    QStringList missing;
    TableColumns out{table, data::spelledAsIn(db.fields(table), wanted, &missing)};
    if (!missing.isEmpty())
        throw AppError(
            err::CommandFailed,
            QStringLiteral("The %1 table of %2 has no %3 field.").arg(table, native(path), missing.first()));
    return out;
}

} // namespace

Row fixtureRow(const formats::Fixture& f)
{
    QString comments = f.comments;
    // The mark goes on a line of its own after existing comments and stands alone when there are
    // none. The endsWith test keeps a second conversion of the same text from adding it twice.
    if (f.postponed && !comments.endsWith(formats::PostponedMark))
        comments += (comments.isEmpty() ? QString() : QStringLiteral("\n")) + formats::PostponedMark;
    return data::fixturesLayout().row({{"DATE", formats::fixtureDateText(f)},
                                       {"TEAM", f.opponent},
                                       {"VENUE", f.venue},
                                       {"FOR", goals(f.goalsFor)},
                                       {"AGAINST", goals(f.goalsAgainst)},
                                       {"SCORER", orNull(f.scorer)},
                                       {"COMMENTS", orNull(comments)}});
}

Row phoneRow(const formats::Contact& c)
{
    // A card named by its number only (as our export names an entry without a name) has
    // no name of its own.
    const bool nameless = c.name && c.number && c.name->trimmed() == c.number->trimmed();
    // NAME is Null in two cases: the card has no name, or its name is its number apart from outer
    // spaces, as with " 01234 " and "01234".
    return data::phonesLayout().row(
        {{"NAME", nameless ? std::nullopt : c.name}, {"NUMBER", c.number}, {"CONTACT", c.note}});
}

// A new file takes the same route as a later update, so its rows are remembered for the next
// import. The season start is kept inside the fill callback: if that throws, the part file is
// dropped and nothing appears at path.
UpdateReport writeNewFixtures(const QList<formats::Fixture>& fixtures, const QString& path, const Feed& feed,
                              std::optional<formats::SeasonStart> seasonStart)
{
    UpdateReport report;
    writeNewTeamDatabase(path, [&](data::Database& db) {
        report = updateFixtures(db, fixtures, feed, false);
        if (seasonStart)
            keepSeasonStart(db, *seasonStart);
    });
    return report;
}

UpdateReport writeNewPhones(const QList<formats::Contact>& contacts, const QString& path, const Feed& feed)
{
    UpdateReport report;
    writeNewTeamDatabase(path, [&](data::Database& db) { report = updatePhones(db, contacts, feed, false); });
    return report;
}

namespace {

// The fixture a diary row holds; nullopt without a date that is one, or an opponent.
// valueAt(i): the row's value of the layout's field i.
std::optional<formats::Fixture> diaryFixture(const std::function<QString(int)>& valueAt)
{
    // Fields are asked for by name and turned into the layout's index, so the caller decides which
    // result column that index means.
    const auto value = [&](const char* field) { return valueAt(int(data::fixturesLayout().indexOf(field))); };
    formats::Fixture f;
    const QString dateText = value("DATE").trimmed();
    const std::optional<QDate> date = formats::diaryDate(dateText);
    // simplified() also collapses inner runs of spaces, and an opponent of spaces alone becomes
    // empty and leaves the row out.
    f.opponent = value("TEAM").simplified();
    if (!date || f.opponent.isEmpty())
        return std::nullopt;
    f.date = *date;
    // A kick-off time after the date: "14/09/2025 12:00".
    static const QRegularExpression time(QStringLiteral("\\s(\\d{1,2}):(\\d\\d)(?::\\d\\d)?$"));
    // The colon test spares rows without a time the expression. Seconds are accepted but dropped:
    // "14/09/2025 12:30:45" gives 12 and 30.
    if (const QRegularExpressionMatch m =
            dateText.contains(u':') ? time.match(dateText) : QRegularExpressionMatch();
        m.hasMatch())
        f.kickOff = formats::kickOffTime(QTime(m.captured(1).toInt(), m.captured(2).toInt()));
    f.venue = value("VENUE").trimmed();
    const std::optional<int> goalsFor = formats::diaryGoals(value("FOR")),
                             goalsAgainst = formats::diaryGoals(value("AGAINST"));
    // Scores are taken as a pair: FOR "2" beside an AGAINST that is no number leaves both unset.
    if (goalsFor && goalsAgainst) {
        f.goalsFor = goalsFor;
        f.goalsAgainst = goalsAgainst;
    }
    f.scorer = value("SCORER");
    f.comments = value("COMMENTS");
    return f;
}

} // namespace

QList<formats::Fixture> readDiaryFixtures(const QString& path, qsizetype* leftOut)
{
    QList<formats::Fixture> out;
    // The stamp is ignored here, so a caller needing UIDs or revisions uses forEachDiaryFixture
    // itself.
    const qsizetype left =
        forEachDiaryFixture(path, [&](const formats::Fixture& f, const formats::EventStamp&) { out << f; });
    if (leftOut)
        *leftOut = left;
    return out;
}

qsizetype
forEachDiaryFixture(const QString& path,
                    const std::function<void(const formats::Fixture&, const formats::EventStamp&)>& each)
{
    data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    // One pass reads each page once: a cache beyond SQLite's own default would only hold
    // pages never read again, and grow the memory with the diary.
    db.exec("PRAGMA cache_size = -2000");
    const TableColumns t = columnsOf(db, data::fixturesLayout(), data::fixturesLayout().fields, path);
    const QString columns = data::columnList(t.fields, u"f");
    // A file of version 1 has no revisions, no origins and no random part of its own.
    const bool own =
        db.findTable(QLatin1String(data::RevisionsTable)) && db.findTable(QLatin1String(data::OriginsTable));
    // In the query below, the % before @ is LIKE's wildcard; arg() leaves it alone because no
    // digit follows. Both markers are filled by one arg() call, so a field name containing "%2" is
    // not replaced in turn. The LEFT JOIN keeps rows that have no revision entry.
    const QString random = data::setting(db, QLatin1String(data::UidRandomSetting)).value_or(QString());
    // The row id is the table's key: AUTOINCREMENT never gives a deleted row's id again.
    data::Statement select = db.prepare(
        own ? QStringLiteral(
                  "SELECT f.rowid, %1, r.REVISION, r.CHANGED, (SELECT o.KEY FROM TNV_ORIGINS o WHERE "
                  "o.TABLE_NAME = 'FIXTURES' AND o.ROW_ID = f.rowid AND o.DELETED = 0 AND o.KEY LIKE "
                  "'fixture-%@tnvclock' ORDER BY o.ORIGIN LIMIT 1) FROM %2 f LEFT JOIN TNV_REVISIONS r ON "
                  "r.TABLE_NAME = 'FIXTURES' AND r.ROW_ID = f.rowid ORDER BY f.rowid")
                  .arg(columns, data::quoteIdentifier(t.table))
            : QStringLiteral("SELECT f.rowid, %1 FROM %2 f ORDER BY f.rowid")
                  .arg(columns, data::quoteIdentifier(t.table)));
    qsizetype left = 0;
    // Column 0 is the rowid and the fields follow from 1, so with seven fields REVISION is column
    // 8, CHANGED 9 and the kept key 10. Changing the SELECT means changing these offsets too.
    const int fields = int(t.fields.size());
    while (select.step()) {
        std::optional<formats::Fixture> f =
            diaryFixture([&](int c) { return select.text(c + 1).value_or(QString()); });
        if (!f) {
            ++left;
            continue;
        }
        f->id = select.integer(0);
        formats::EventStamp stamp;
        // The shorter query has no such column, so own must be tested before reading it.
        const QString kept = own ? select.text(fields + 3).value_or(QString()) : QString();
        // A key kept from an earlier export wins over a newly built one, so the event keeps its
        // identity when exported again from this file.
        stamp.uid = !kept.isEmpty() ? kept : exportUid(QStringLiteral("fixture"), f->id, random);
        if (own) {
            stamp.sequence = int(select.integer(fields + 1));
            if (const QString changed = select.text(fields + 2).value_or(QString()); !changed.isEmpty())
                stamp.modified = QDateTime::fromString(changed, Qt::ISODate);
        }
        // The fixture and stamp last for this one pass of the loop; the callback must copy what it
        // wants to keep.
        each(*f, stamp);
    }
    return left;
}

QList<formats::Contact> readPhoneEntries(const QString& path)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    const TableColumns t = columnsOf(db, data::phonesLayout(), data::phonesLayout().fields, path);
    const QString columns = data::columnList(t.fields, u"p");
    // Contacts carry no revision, so the origins table alone decides which query is used, unlike
    // for fixtures.
    const bool own = db.findTable(QLatin1String(data::OriginsTable)).has_value();
    const QString random = data::setting(db, QLatin1String(data::UidRandomSetting)).value_or(QString());
    data::Statement select = db.prepare(
        own ? QStringLiteral(
                  "SELECT p.rowid, %1, (SELECT o.KEY FROM TNV_ORIGINS o WHERE o.TABLE_NAME = 'PHONES' AND "
                  "o.ROW_ID = p.rowid AND o.DELETED = 0 AND o.KEY LIKE 'phone-%@tnvclock' ORDER BY "
                  "o.ORIGIN LIMIT 1) FROM %2 p ORDER BY p.rowid")
                  .arg(columns, data::quoteIdentifier(t.table))
            : QStringLiteral("SELECT p.rowid, %1 FROM %2 p ORDER BY p.rowid")
                  .arg(columns, data::quoteIdentifier(t.table)));
    QList<formats::Contact> out;
    while (select.step()) {
        const auto value = [&](const char* field) {
            return select.text(int(data::phonesLayout().indexOf(field)) + 1);
        };
        // The values stay optional, so a Null name or number is still told apart from an empty
        // one.
        formats::Contact c{value("NAME"), value("NUMBER"), value("CONTACT"), {}};
        // The kept key comes right after the fields: column 4 when there are three.
        const QString kept = own ? select.text(int(t.fields.size()) + 1).value_or(QString()) : QString();
        c.uid = !kept.isEmpty() ? kept : exportUid(QStringLiteral("phone"), select.integer(0), random);
        out << c;
    }
    return out;
}

} // namespace tnv::teamfile

namespace tnv::teamfile {

namespace {

const QString SettingsTable = QStringLiteral("TNV_SETTINGS");
const QString SeasonStartKey = QStringLiteral("SEASON_START");

} // namespace

// Works on the caller's connection, so inside a transaction it also sees what that transaction has
// already written.
std::optional<formats::SeasonStart> readSeasonStart(const data::Database& db)
{
    const std::optional<QString> table = db.findTable(SettingsTable);
    if (!table)
        return std::nullopt;
    data::Statement select =
        db.prepare(QStringLiteral("SELECT VALUE FROM %1 WHERE KEY = ?1").arg(data::quoteIdentifier(*table)));
    select.bind(1, data::FieldValue(SeasonStartKey));
    if (!select.step())
        return std::nullopt;
    const data::FieldValue value = select.text(0);
    return value ? formats::parseSeasonStart(*value) : std::nullopt;
}

std::optional<formats::SeasonStart> readSeasonStart(const QString& path)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    return readSeasonStart(db);
}

void keepSeasonStart(data::Database& db, const formats::SeasonStart& start)
{
    // TNV_SETTINGS is the layout's own (version 2): a file of an older layout is brought up
    // to date before anything is kept in it.
    const std::optional<QString> found = db.findTable(SettingsTable);
    if (!found)
        throw AppError(err::CommandFailed,
                       QStringLiteral("The settings table %1 is missing from \"%2\"; open the file in the "
                                      "program once to bring it up to date.")
                           .arg(SettingsTable, db.path()));
    const QString table = *found;
    // Replacing an earlier value relies on KEY being unique in the table; otherwise a second row
    // would be added. Nothing is committed here: that is left to the caller.
    data::Statement upsert =
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1(KEY, VALUE) VALUES (?1, ?2)")
                       .arg(data::quoteIdentifier(table)));
    upsert.bind(1, data::FieldValue(SeasonStartKey));
    upsert.bind(2, data::FieldValue(start.text()));
    upsert.step();
}

void writeSeasonStart(const QString& path, const formats::SeasonStart& start)
{
    data::Database db = openForAdding(path);
    data::Transaction transaction(db);
    // Must come before keepSeasonStart, which throws when the settings table is not there. Unlike
    // updateFixturesIn, this replaces a season start already kept.
    data::bringUpToDate(db);
    keepSeasonStart(db, start);
    transaction.commit();
}

UpdateReport updateFixturesIn(const QString& path, const QList<formats::Fixture>& fixtures, const Feed& feed,
                              bool bringBack, std::optional<formats::SeasonStart> seasonStart,
                              bool* seasonStartKept)
{
    data::Database db = openForAdding(path);
    data::Transaction transaction(db);
    const QStringList upgraded = data::bringUpToDate(db);
    UpdateReport report = updateFixtures(db, fixtures, feed, bringBack);
    // Set after the update, because updateFixtures returns a whole new report that knows nothing
    // of the layout steps.
    report.upgraded = upgraded;
    // A stored value that cannot be read as a day counts as none, so the given season start
    // replaces it.
    const bool keep = seasonStart && !readSeasonStart(db);
    if (keep)
        keepSeasonStart(db, *seasonStart);
    // Set before the commit, so the flag means something only if this function returns normally.
    if (seasonStartKept)
        *seasonStartKept = keep;
    transaction.commit();
    return report;
}

} // namespace tnv::teamfile
