#include "teamfile/FormatImport.h"

#include "core/AppError.h"
#include "data/TeamDatabase.h"
#include "teamfile/TeamFile.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace

Row fixtureRow(const formats::Fixture& f)
{
    QString comments = f.comments;
    if (f.postponed && !comments.endsWith(formats::PostponedMark))
        comments += (comments.isEmpty() ? QString() : QStringLiteral("\n")) + formats::PostponedMark;
    return Row{formats::fixtureDateText(f), f.opponent,       f.venue,         goals(f.goalsFor),
               goals(f.goalsAgainst),       orNull(f.scorer), orNull(comments)};
}

Row phoneRow(const formats::Contact& c)
{
    return Row{c.name, c.number, c.note};
}

UpdateReport writeNewFixtures(const QList<formats::Fixture>& fixtures, const QString& path, const Feed& feed)
{
    UpdateReport report;
    writeNewTeamDatabase(path,
                         [&](data::Database& db) { report = updateFixtures(db, fixtures, feed, false); });
    return report;
}

UpdateReport writeNewPhones(const QList<formats::Contact>& contacts, const QString& path, const Feed& feed)
{
    UpdateReport report;
    writeNewTeamDatabase(path, [&](data::Database& db) { report = updatePhones(db, contacts, feed, false); });
    return report;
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
