#include "teamfile/FormatImport.h"

#include "core/AppError.h"
#include "data/TeamDatabase.h"
#include "formats/TeamName.h"
#include "teamfile/TeamFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <functional>

namespace tnv::teamfile {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

data::FieldValue orNull(const QString& text)
{
    return text.isEmpty() ? data::FieldValue() : data::FieldValue(text);
}

data::FieldValue goals(const std::optional<int>& n)
{
    return n ? data::FieldValue(QString::number(*n)) : data::FieldValue();
}

// The real names of the table and of the fields asked for, matched regardless of case.
struct TableColumns
{
    QString table;
    QStringList columns; // quoted, ready for SQL
};
TableColumns columnsOf(const data::Database& db, const data::TableLayout& layout, const QStringList& wanted,
                       const QString& path)
{
    const QString table = tableIn(db, layout.name);
    const QStringList have = db.fields(table);
    TableColumns out{table, {}};
    for (const QString& field : wanted) {
        qsizetype at = -1;
        for (qsizetype c = 0; c < have.size() && at < 0; ++c)
            if (have[c].compare(field, Qt::CaseInsensitive) == 0)
                at = c;
        if (at < 0)
            throw AppError(
                err::CommandFailed,
                QStringLiteral("The %1 table of %2 has no %3 field.").arg(table, native(path), field));
        out.columns << data::quoteIdentifier(have[at]);
    }
    return out;
}

QString fixtureKey(const QDate& date, const QString& opponent)
{
    return date.toString(Qt::ISODate) + QLatin1Char('|') + formats::teamKey(opponent);
}

QString phoneKey(const QString& name, const QString& number)
{
    return name.simplified().toCaseFolded() + QLatin1Char('|') + number.simplified();
}

// Adds the rows whose key is not yet among the table's, all in one transaction, and
// then does more inside it.
template <typename Item, typename KeyOfItem, typename KeyOfRow, typename RowOf>
AddResult addRows(const QList<Item>& items, const QString& path, const data::TableLayout& layout,
                  const QStringList& keyFields, KeyOfItem keyOfItem, KeyOfRow keyOfRow, RowOf rowOf,
                  const std::function<void(data::Database&, AddResult&)>& more = {})
{
    data::Database db = openForAdding(path);
    const TableColumns keys = columnsOf(db, layout, keyFields, path);
    data::Transaction transaction(db);
    QSet<QString> there;
    data::Statement select =
        db.prepare(QStringLiteral("SELECT %1 FROM %2")
                       .arg(keys.columns.join(QLatin1Char(',')), data::quoteIdentifier(keys.table)));
    while (select.step()) {
        QStringList values;
        for (int c = 0; c < int(keys.columns.size()); ++c)
            values << select.text(c).value_or(QString());
        if (const std::optional<QString> key = keyOfRow(values))
            there.insert(*key);
    }
    AddResult result;
    QList<Row> rows;
    for (const Item& item : items) {
        if (there.contains(keyOfItem(item))) {
            ++result.already;
            continue;
        }
        rows << rowOf(item);
    }
    insertRows(db, keys.table, layout.fields, rows);
    result.added = rows.size();
    result.total = countRows(db, keys.table);
    if (more)
        more(db, result);
    transaction.commit();
    return result;
}

} // namespace

Row fixtureRow(const formats::Fixture& f)
{
    return Row{formats::diaryDateText(f.date), f.opponent,       f.venue,           goals(f.goalsFor),
               goals(f.goalsAgainst),          orNull(f.scorer), orNull(f.comments)};
}

Row phoneRow(const formats::Contact& c)
{
    return Row{c.name, c.number, c.note};
}

void writeNewFixtures(const QList<formats::Fixture>& fixtures, const QString& path,
                      std::optional<formats::SeasonStart> seasonStart)
{
    QList<Row> rows;
    for (const formats::Fixture& f : fixtures)
        rows << fixtureRow(f);
    writeNewTeamDatabase(path, [&](data::Database& db) {
        insertRows(db, data::fixturesLayout().name, data::fixturesLayout().fields, rows);
        if (seasonStart)
            keepSeasonStart(db, *seasonStart);
    });
}

void writeNewPhones(const QList<formats::Contact>& contacts, const QString& path)
{
    QList<Row> rows;
    for (const formats::Contact& c : contacts)
        rows << phoneRow(c);
    writeNewTeamDatabase(path, [&](data::Database& db) {
        insertRows(db, data::phonesLayout().name, data::phonesLayout().fields, rows);
    });
}

AddResult addFixtures(const QList<formats::Fixture>& fixtures, const QString& path,
                      std::optional<formats::SeasonStart> seasonStart)
{
    return addRows(
        fixtures, path, data::fixturesLayout(), {QStringLiteral("DATE"), QStringLiteral("TEAM")},
        [](const formats::Fixture& f) { return fixtureKey(f.date, f.opponent); },
        [](const QStringList& values) -> std::optional<QString> {
            const std::optional<QDate> date = formats::diaryDate(values[0]);
            if (!date || formats::teamKey(values[1]).isEmpty())
                return std::nullopt;
            return fixtureKey(*date, values[1]);
        },
        fixtureRow,
        [&](data::Database& db, AddResult& result) {
            if (seasonStart && !readSeasonStart(db)) {
                keepSeasonStart(db, *seasonStart);
                result.seasonStartKept = true;
            }
        });
}

AddResult addPhones(const QList<formats::Contact>& contacts, const QString& path)
{
    return addRows(
        contacts, path, data::phonesLayout(), {QStringLiteral("NAME"), QStringLiteral("NUMBER")},
        [](const formats::Contact& c) {
            return phoneKey(c.name.value_or(QString()), c.number.value_or(QString()));
        },
        [](const QStringList& values) -> std::optional<QString> { return phoneKey(values[0], values[1]); },
        phoneRow);
}

QList<formats::Fixture> readDiaryFixtures(const QString& path, qsizetype* leftOut)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    const TableColumns t = columnsOf(db, data::fixturesLayout(), data::fixturesLayout().fields, path);
    // The row id is the table's key: AUTOINCREMENT never gives a deleted row's id again.
    data::Statement select =
        db.prepare(QStringLiteral("SELECT rowid,%1 FROM %2 ORDER BY rowid")
                       .arg(t.columns.join(QLatin1Char(',')), data::quoteIdentifier(t.table)));
    QList<formats::Fixture> out;
    qsizetype left = 0;
    while (select.step()) {
        const auto value = [&](int c) { return select.text(c + 1).value_or(QString()); };
        formats::Fixture f;
        f.id = select.integer(0);
        const std::optional<QDate> date = formats::diaryDate(value(0));
        f.opponent = value(1).simplified();
        if (!date || f.opponent.isEmpty()) {
            ++left;
            continue;
        }
        f.date = *date;
        f.venue = value(2).trimmed();
        const std::optional<int> goalsFor = formats::diaryGoals(value(3)),
                                 goalsAgainst = formats::diaryGoals(value(4));
        if (goalsFor && goalsAgainst) {
            f.goalsFor = goalsFor;
            f.goalsAgainst = goalsAgainst;
        }
        f.scorer = value(5);
        f.comments = value(6);
        out << std::move(f);
    }
    if (leftOut)
        *leftOut = left;
    return out;
}

QList<formats::Contact> readPhoneEntries(const QString& path)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    const TableColumns t = columnsOf(db, data::phonesLayout(), data::phonesLayout().fields, path);
    data::Statement select =
        db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                       .arg(t.columns.join(QLatin1Char(',')), data::quoteIdentifier(t.table)));
    QList<formats::Contact> out;
    while (select.step())
        out << formats::Contact{select.text(0), select.text(1), select.text(2)};
    return out;
}

} // namespace tnv::teamfile

namespace tnv::teamfile {

namespace {

const QString SettingsTable = QStringLiteral("TNV_SETTINGS");
const QString SeasonStartKey = QStringLiteral("SEASON_START");

} // namespace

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
    db.exec("CREATE TABLE IF NOT EXISTS TNV_SETTINGS(KEY TEXT PRIMARY KEY, VALUE TEXT)");
    const QString table = db.findTable(SettingsTable).value_or(SettingsTable);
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
    keepSeasonStart(db, start);
    transaction.commit();
}

} // namespace tnv::teamfile
