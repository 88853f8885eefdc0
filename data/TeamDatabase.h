#pragma once

#include "data/Database.h"

#include <QAnyStringView>
#include <QList>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tnv::data {

// The team database's tables and fields, as the program's file holds them: the one
// place that names them. Everything else (the file tnvdb creates, its checks, the sample
// season, CSV, the tests' files) is built from these tables.

// What a field holds, which decides how the file declares it and what may be typed.
enum class FieldKind
{
    Text,     // short text, at most ShortTextLimit characters, saved as typed
    Goals,    // short text that is a number of goals: a file may declare it as a number
    LongText, // text of any length, over several lines
};

// The one lookup of a field by its name: its place in fields, the name matched in any case
// (as the file's engine matches names); -1 when fields has no such name.
qsizetype fieldIndex(const QStringList& fields, QAnyStringView name);

// The file's own spelling of each of the wanted fields (matched in any case among have), in
// wanted's order. A field have lacks keeps wanted's spelling and is named in missing.
QStringList spelledAsIn(const QStringList& have, const QStringList& wanted, QStringList* missing = nullptr);

// One row of a table: a value for each field, in the order of the fields it goes with.
using TableRow = QList<FieldValue>;

struct FieldLayout
{
    QString name;
    FieldKind kind;
};

struct TableLayout
{
    TableLayout(QString name, QString rowNoun, std::vector<FieldLayout> columns);

    QString name;
    // What one row is called in a sentence: "this fixture is no longer there".
    QString rowNoun;
    std::vector<FieldLayout> columns;
    // The columns' names, in order.
    QStringList fields;

    // A field by its name in any case; null when the table has no such field.
    const FieldLayout* field(const QString& name) const;
    // Its place in fields; -1 when none.
    qsizetype indexOf(QAnyStringView name) const { return fieldIndex(fields, name); }
    bool isLongText(const QString& field) const;
    // A row in this table's field order from values named by their fields (in any case), so
    // that a field added to the table never moves a value into its neighbour's place; a
    // field not named is Null. Naming a field the table lacks is a mistake of the caller's.
    TableRow row(std::initializer_list<std::pair<QAnyStringView, FieldValue>> named) const;
};
const TableLayout& fixturesLayout(); // FIXTURES: DATE TEAM VENUE FOR AGAINST SCORER COMMENTS
// Where each field stands in a row of fixturesLayout(), for code that reads such a row by
// place; the layout is built from these, so the two cannot part.
namespace fixtureField {
inline constexpr int Date = 0, Team = 1, Venue = 2, For = 3, Against = 4, Scorer = 5, Comments = 6, Count = 7;
}
const TableLayout& phonesLayout(); // PHONES: NAME NUMBER CONTACT
// The one SELECT of named fields of one table: SELECT "A","B" FROM "T" and then tail. With
// RowIdFirst the row id is column 0 and the fields follow it. alias, when given, names the
// table in the statement ("T" f) and each field after it (f."A"), for a tail that joins.
enum class SelectRowId
{
    No,
    First
};
QString selectSql(const QString& table, const QStringList& fields, QStringView tail = u"ORDER BY rowid",
                  SelectRowId rowId = SelectRowId::No, QStringView alias = {});
// The fields quoted for SQL and joined by commas, each after alias and a dot when given.
QString columnList(const QStringList& fields, QStringView alias = {});

// Both tables, FIXTURES first.
const std::vector<const TableLayout*>& teamTables();
// The team table with this name in any case; null for any other table.
const TableLayout* layoutOf(const QString& table);

using tnv::ShortTextLimit;
// Whether a team table holds this field as long text (for callers that have only the
// field's name; the table's own isLongText says it for one table).
bool isLongTextField(const QString& field);

// The layout of the file changes by numbered versions, stamped into the file (SQLite's
// user_version). A file made before the stamp reads 0 and is version 1. Each upgrade
// step takes a file from the version before it to its own; the version this program
// makes and knows is the last step's, 1 while there is none.
struct UpgradeStep
{
    int to;       // the version the step makes, one more than the last
    QString what; // what it changes, in a sentence for the user
    std::function<void(Database&)> apply;
    // The step adds only tables of the program's own that the windows never read, so a
    // file of the version before it stays usable as it is (import --into brings it up
    // to date inside its own transaction).
    bool olderStaysUsable = false;
};
using UpgradeSteps = std::vector<UpgradeStep>;
const UpgradeSteps& upgradeSteps(); // the program's own, oldest first
int knownSchemaVersion(const UpgradeSteps& steps = upgradeSteps());
// The file's version: its stamp, with 0 read as 1.
int schemaVersion(const Database& db);
// Why a file of another version cannot be used as it is (older: run tnvdb upgrade;
// newer: made by a newer tnvClock); empty for a file of the version the program knows.
QString schemaVersionProblem(const Database& db, const UpgradeSteps& steps = upgradeSteps());
// Runs on db, inside the caller's transaction, the steps the file lacks, and stamps it;
// the steps' sentences, empty when it was current. Only for a file that is usable as
// it is (schemaVersionProblem empty).
QStringList bringUpToDate(Database& db, const UpgradeSteps& steps = upgradeSteps());

struct UpgradeResult
{
    int from = 0;     // the file's version before
    int to = 0;       // and after (the same when it was current already)
    QStringList done; // the steps' sentences, in the order they ran
};
// Brings the team database at path up to the version the steps know, in one transaction:
// every step and the new stamp, or nothing. backup(from) runs first, inside that
// transaction's lock, so it copies exactly the file the steps change, and no other
// program can write between the copy and the upgrade; if it throws, nothing is changed.
// A file already current is left untouched (backup is not called); a newer one is refused.
// Throws DataError.
UpgradeResult upgradeTeamDatabase(const QString& path, const std::function<void(int from)>& backup,
                                  const UpgradeSteps& steps = upgradeSteps());

// Beside the team tables, version 2 of the file keeps tables of the program's own, which
// neither the windows nor tnvdb check look at:
//
//   TNV_FEEDS: every calendar, league list or vCard file the diary or the phone list was
//   filled from, one row each.
//     FEED          INTEGER PRIMARY KEY
//     SOURCE        TEXT NOT NULL UNIQUE  the file's absolute path, or the address as given
//     KIND          TEXT NOT NULL         'ics', 'football.json' or 'vcf'
//     TEAM          TEXT                  the club (--team) its fixtures were taken for
//     ETAG          TEXT                  the ETag of the last answer over HTTP (Null: none)
//     LAST_MODIFIED TEXT                  that answer's Last-Modified, as the server sent it
//     LAST_READ     TEXT                  when a copy of it was first read or last changed a
//                                         row, UTC yyyy-mm-ddThh:mm:ssZ
//
//   TNV_ORIGINS: which entry of which feed each FIXTURES or PHONES row was made from.
//     ORIGIN     INTEGER PRIMARY KEY
//     FEED       INTEGER NOT NULL        its TNV_FEEDS row
//     TABLE_NAME TEXT NOT NULL           'FIXTURES' or 'PHONES'
//     ROW_ID     INTEGER NOT NULL        the row's ROWID (AUTOINCREMENT: never given again)
//     KEY        TEXT NOT NULL           the event's UID (with " RECURRENCE-ID" and its value
//                                        for one instance of a series), the card's UID, or a
//                                        league list's "competition|opponent|venue[|round|n]"
//     SEQUENCE   INTEGER                 the event's SEQUENCE when it was last taken
//     WRITTEN    TEXT                    JSON object: each field as the import last wrote it
//                                        (null for Null), to tell the supporter's typing apart
//     DELETED    INTEGER NOT NULL        1 once the row was deleted (a trigger sets it)
//     UNIQUE (FEED, KEY)
//
//   TNV_REVISIONS: how often a FIXTURES row really changed (kept by a trigger on every
//   UPDATE that changes a value, whichever program runs it): the export's SEQUENCE and
//   LAST-MODIFIED. A row never changed has none.
//     TABLE_NAME TEXT, ROW_ID INTEGER (the key), REVISION INTEGER, CHANGED TEXT (UTC)
//
//   TNV_SETTINGS (KEY TEXT PRIMARY KEY, VALUE TEXT): the file's own settings. 'uid-random'
//   is a random text made with the file, so that its exported UIDs are no other file's.
//
//   TNV_SYNC_COLLECTIONS, TNV_SYNC_ITEMS, TNV_SYNC_DELETED: made by the first tnvdb sync
//   (see sync/Sync.cpp): the server's collections, each item as last sent or received,
//   and the UIDs deleted on either side.
inline constexpr char FeedsTable[] = "TNV_FEEDS";
inline constexpr char OriginsTable[] = "TNV_ORIGINS";
inline constexpr char RevisionsTable[] = "TNV_REVISIONS";
inline constexpr char SettingsTable[] = "TNV_SETTINGS";
inline constexpr char SyncTablesPrefix[] = "TNV_SYNC_";
inline constexpr char UidRandomSetting[] = "uid-random";
// Whether name is one of the tables above.
bool isOwnTable(const QString& name);
// A setting of the file; nullopt when it has none.
std::optional<QString> setting(const Database& db, const QString& key);

// Makes a new team database with both tables, empty. Refuses an existing file.
// Messages name it shownPath when one is given.
Database createTeamDatabase(const QString& path, const QString& shownPath = {},
                            const std::function<void(int fd)>& made = {});

// What is wrong with a file as a team database; empty when it is usable. It asks
// checkTable of each table, as the record source's open does. A file of another version
// than steps know is named as that alone (its tables are judged once it is current).
QStringList checkTeamDatabase(const QString& path, const UpgradeSteps& steps = upgradeSteps());

// How the file turns a value written into a field of this declared type (SQLite's
// column affinity). Text and Blob keep typed text as it is; Integer, Real and Numeric
// store text that reads as a number as that number ("0044" becomes 44).
enum class Affinity
{
    Text,
    Blob,
    Integer,
    Real,
    Numeric
};
Affinity affinityOf(const QString& declaredType, bool strictTable = false);

// Whether the program can read and save these fields of this table safely (none: every
// field). The one judge of that: the record source's open and tnvdb check both ask it.
// A file of another version than this program knows cannot be used at all.
struct TableCheck
{
    // One sentence per reason the table cannot be used, each saying what to do; empty
    // when it can be.
    QStringList problems;
    // Fields declared as numbers that may be (the goals, FOR and AGAINST, and fields the
    // program does not know): usable, but each save into them must be read back, and
    // refused unless it reads as typed.
    QStringList numberFields;
};
TableCheck checkTable(const Database& db, const QString& table, const QStringList& fields = {});

} // namespace tnv::data
