/*
 * Collects the counted matches against one opponent, or against every opponent met, from a season
 * summary and turns them into text or CSV. Both collectors pass each match through the same add,
 * which files it under its venue and in the total, then count the uncounted fixtures and sort the
 * matches by date. The text functions take the finished records and lay them out with RecordTable,
 * which can fix its column widths only once it holds all its rows. The CSV function writes the
 * same records without any layout.
 */
#include "season/HeadToHead.h"

#include "core/TextCells.h"
#include "formats/Csv.h"
#include "formats/TeamName.h"

#include <QHash>

#include <algorithm>

namespace tnv::season {

namespace {

// A plus sign goes only on numbers above zero: 3 gives "+3", 0 gives "0", and -2 brings its own
// minus.
QString signedNumber(qint64 n)
{
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

// A record's table: the leading columns of text flush left, the numbers flush right.
// Each column is as wide as its widest cell and at least its usual width, with a blank
// before it, so that columns stay apart whatever the names and the numbers.
class RecordTable
{
public:
    // labels is the number of text columns before the seven numbers: 1 for a single opponent, 2
    // when the opponent's name has a column of its own.
    explicit RecordTable(qsizetype labels) : labels_(labels) {}

    // leading must hold exactly as many cells as the table has label columns. lines() sizes its
    // width list for those plus seven numbers, so a longer row would index past its end and a
    // shorter one would shift the numbers under the wrong headings.
    void add(const QStringList& leading, const Record& r)
    {
        rows_ << leading + QStringList{QString::number(r.played),   QString::number(r.won),
                                       QString::number(r.drawn),    QString::number(r.lost),
                                       QString::number(r.goalsFor), QString::number(r.goalsAgainst),
                                       signedNumber(r.difference())};
    }

    // Works in two passes, because the first line cannot be padded until the widest cell of the
    // last row is known.
    QStringList lines() const
    {
        // The usual widths: "Total" and the opponents' labels, then P W D L F A GD.
        QList<qsizetype> width(labels_, 5);
        // These are minimums. A played count of 12 needs 2 cells and a blank, so its column stays
        // at 4; 1234 needs 5 and widens it.
        width << 4 << 4 << 4 << 4 << 5 << 5 << 6;
        QStringList header(labels_, QString());
        header << QStringLiteral("P") << QStringLiteral("W") << QStringLiteral("D") << QStringLiteral("L")
               << QStringLiteral("F") << QStringLiteral("A") << QStringLiteral("GD");
        // The header is measured and padded as an ordinary row, so it stays in line with the
        // numbers.
        const QList<QStringList> all = QList<QStringList>{header} + rows_;
        // A label column followed by another label gets three blanks after its widest cell, so a
        // name of 12 cells makes it 15 wide. The last label column gets none, since each number
        // column already counts one blank before its own cell.
        for (const QStringList& row : all)
            for (qsizetype c = 0; c < row.size(); ++c)
                width[c] =
                    std::max(width[c], textCells(row[c]) + (c < labels_ ? (c + 1 < labels_ ? 3 : 0) : 1));
        QStringList out;
        for (const QStringList& row : all) {
            QString line = QStringLiteral("  ");
            for (qsizetype c = 0; c < row.size(); ++c) {
                // The width is at least the cells of every row in the column, so the padding
                // cannot be negative.
                const QString pad(width[c] - textCells(row[c]), QLatin1Char(' '));
                line += c < labels_ ? row[c] + pad : pad + row[c];
            }
            out << line;
        }
        return out;
    }

private:
    qsizetype labels_;
    QList<QStringList> rows_;
};

// Each match is counted in the total and in exactly one of home, away and other, so those three
// sum to the total.
void add(HeadToHead& h, const Match& m)
{
    h.matches << m;
    h.total.add(m);
    (m.venue == Venue::Home ? h.home : m.venue == Venue::Away ? h.away : h.other).add(m);
}

void sortByDate(HeadToHead& h)
{
    // Matches on the same day are ordered by their row, which gives the same order on every run.
    std::stable_sort(h.matches.begin(), h.matches.end(), [](const Match& a, const Match& b) {
        return a.date != b.date ? a.date < b.date : a.row < b.row;
    });
}

} // namespace

// The opponent's name ends up in one of two forms. If a match is found, it is the spelling in the
// first one met in the summary's order, before the sort by date. If none is, it is the caller's
// text with blanks tidied and in capitals, so " ashby  rovers " becomes "ASHBY ROVERS".
HeadToHead headToHead(const Summary& summary, const QString& opponent)
{
    HeadToHead h;
    h.start = summary.seasonStart;
    h.opponent = opponent.simplified().toUpper();
    bool named = false;
    for (const SeasonSummary& s : summary.seasons)
        for (const Match& m : s.matches)
            if (formats::sameTeam(m.opponent, opponent)) {
                if (!named)
                    h.opponent = m.opponent;
                named = true;
                add(h, m);
            }
    // This runs even when no match was counted, so a result may have an empty match list and still
    // a number of uncounted fixtures.
    for (const Uncounted& u : summary.uncounted)
        if (formats::sameTeam(u.opponent, opponent))
            ++h.notCounted;
    sortByDate(h);
    return h;
}

QList<HeadToHead> headToHeads(const Summary& summary)
{
    QList<HeadToHead> all;
    // Maps a team's key to its position in all. A position stays valid when the list grows, where
    // a pointer to an element might not.
    QHash<QString, qsizetype> index;
    for (const SeasonSummary& s : summary.seasons)
        for (const Match& m : s.matches) {
            const QString key = formats::teamKey(m.opponent);
            auto found = index.constFind(key);
            if (found == index.constEnd()) {
                // The position is taken before the append, so it is that of the record about to be
                // added: 0 for the first opponent.
                found = index.insert(key, all.size());
                // The values follow the order of HeadToHead's fields; a change to that order must
                // be made here too.
                all << HeadToHead{m.opponent, {}, {}, {}, {}, {}, 0, summary.seasonStart};
            }
            add(all[*found], m);
        }
    // An opponent with only uncounted fixtures has no entry in the index and gets no record here,
    // unlike in headToHead.
    for (const Uncounted& u : summary.uncounted)
        if (const auto found = index.constFind(formats::teamKey(u.opponent)); found != index.constEnd())
            ++all[*found].notCounted;
    for (HeadToHead& h : all)
        sortByDate(h);
    // Must come after the uncounted fixtures are added up, because sorting moves the records and
    // the positions in index no longer fit.
    std::stable_sort(all.begin(), all.end(), [](const HeadToHead& a, const HeadToHead& b) {
        if (a.total.played != b.total.played)
            return a.total.played > b.total.played;
        return a.opponent.compare(b.opponent, Qt::CaseInsensitive) < 0;
    });
    return all;
}

// Expects the matches in date order, as both collectors leave them: the seasons in the heading
// come from the first and the last match.
QString headToHeadText(const HeadToHead& h)
{
    QStringList out;
    if (h.matches.isEmpty()) {
        out << QStringLiteral("No match against %1 with a date and a score to count.")
                   .arg(formats::printable(h.opponent));
    } else {
        out << QStringLiteral("Head to head with %1: %2 %3, %4 to %5")
                   .arg(formats::printable(h.opponent))
                   .arg(h.matches.size())
                   .arg(h.matches.size() == 1 ? QStringLiteral("match") : QStringLiteral("matches"))
                   .arg(seasonName(seasonOf(h.matches.first().date, h.start), h.start),
                        seasonName(seasonOf(h.matches.last().date, h.start), h.start));
        for (const Match& m : h.matches)
            out << QStringLiteral("  %1  %2  %3-%4  %5")
                       .arg(m.date.toString(QStringLiteral("dd/MM/yyyy")))
                       .arg(m.venue == Venue::Home   ? QStringLiteral("H")
                            : m.venue == Venue::Away ? QStringLiteral("A")
                                                     : QStringLiteral("-"))
                       .arg(m.goalsFor)
                       .arg(m.goalsAgainst)
                       .arg(resultWord(m.result()));
        // Home and Away are shown even when nothing was played there; Other appears only when it
        // has a match.
        RecordTable table(1);
        table.add({QStringLiteral("Home")}, h.home);
        table.add({QStringLiteral("Away")}, h.away);
        if (h.other.played > 0)
            table.add({QStringLiteral("Other")}, h.other);
        table.add({QStringLiteral("Total")}, h.total);
        out << QString() << table.lines();
    }
    // Stands outside the branch above, so it also follows the message that no match could be
    // counted.
    if (h.notCounted > 0)
        out << QString()
            << QStringLiteral("%1 more %2 against %3 not counted (no score or no date yet); tnvdb summary "
                              "--explain lists them.")
                   .arg(h.notCounted)
                   .arg(h.notCounted == 1 ? QStringLiteral("fixture") : QStringLiteral("fixtures"))
                   .arg(formats::printable(h.opponent));
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString opponentsText(const QList<HeadToHead>& all)
{
    if (all.isEmpty())
        return QStringLiteral("No fixture with a date and a score to count.\n");
    // Each opponent's record at home, away (and elsewhere, when any) and in all, the
    // opponent named on the first of its lines.
    RecordTable table(2);
    for (const HeadToHead& h : all) {
        // A name is shown, never sent raw: an escape sequence in it would drive the terminal.
        table.add({formats::printable(h.opponent), QStringLiteral("Home")}, h.home);
        // The empty first cell is padded to the width of the name column, which keeps the venues
        // in line below the first row.
        table.add({QString(), QStringLiteral("Away")}, h.away);
        if (h.other.played > 0)
            table.add({QString(), QStringLiteral("Other")}, h.other);
        table.add({QString(), QStringLiteral("Total")}, h.total);
    }
    return table.lines().join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Unlike the text table, this repeats the opponent on every line, so that each stands alone when
// sorted or filtered. The name is passed on as stored, not through printable, and a positive
// difference has no plus sign.
QByteArray opponentsCsv(const QList<HeadToHead>& all)
{
    QByteArray csv = formats::csvRecord(
        QStringList{"OPPONENT", "VENUE", "PLAYED", "WON", "DRAWN", "LOST", "FOR", "AGAINST", "DIFFERENCE"});
    for (const HeadToHead& h : all) {
        const auto line = [&](const char* venue, const Record& r) {
            csv += formats::csvRecord(QStringList{
                h.opponent, QLatin1String(venue), QString::number(r.played), QString::number(r.won),
                QString::number(r.drawn), QString::number(r.lost), QString::number(r.goalsFor),
                QString::number(r.goalsAgainst), QString::number(r.difference())});
        };
        line("Home", h.home);
        line("Away", h.away);
        if (h.other.played > 0)
            line("Other", h.other);
        line("Total", h.total);
    }
    return csv;
}

} // namespace tnv::season
