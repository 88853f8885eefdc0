#include "season/HeadToHead.h"

#include "formats/Csv.h"
#include "formats/TeamName.h"

#include <QHash>

#include <algorithm>

namespace tnv::season {

namespace {

QString signedNumber(int n)
{
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

QString recordLine(const QString& label, const Record& r, int width)
{
    return QStringLiteral("  %1%2%3%4%5%6%7%8")
        .arg(label, -width)
        .arg(r.played, 4)
        .arg(r.won, 4)
        .arg(r.drawn, 4)
        .arg(r.lost, 4)
        .arg(r.goalsFor, 5)
        .arg(r.goalsAgainst, 5)
        .arg(signedNumber(r.difference()), 6);
}

QString header(int width)
{
    return QStringLiteral("  %1   P   W   D   L    F    A    GD").arg(QString(), -width);
}

void add(HeadToHead& h, const Match& m)
{
    h.matches << m;
    h.total.add(m);
    (m.venue == Venue::Home ? h.home : m.venue == Venue::Away ? h.away : h.other).add(m);
}

void sortByDate(HeadToHead& h)
{
    std::stable_sort(h.matches.begin(), h.matches.end(), [](const Match& a, const Match& b) {
        return a.date != b.date ? a.date < b.date : a.row < b.row;
    });
}

} // namespace

HeadToHead headToHead(const Summary& summary, const QString& opponent)
{
    HeadToHead h;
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
    for (const Uncounted& u : summary.uncounted)
        if (formats::sameTeam(u.opponent, opponent))
            ++h.notCounted;
    sortByDate(h);
    return h;
}

QList<HeadToHead> headToHeads(const Summary& summary)
{
    QList<HeadToHead> all;
    QHash<QString, qsizetype> index;
    for (const SeasonSummary& s : summary.seasons)
        for (const Match& m : s.matches) {
            const QString key = formats::teamKey(m.opponent);
            auto found = index.constFind(key);
            if (found == index.constEnd()) {
                found = index.insert(key, all.size());
                all << HeadToHead{m.opponent, {}, {}, {}, {}, {}, 0};
            }
            add(all[*found], m);
        }
    for (const Uncounted& u : summary.uncounted)
        if (const auto found = index.constFind(formats::teamKey(u.opponent)); found != index.constEnd())
            ++all[*found].notCounted;
    for (HeadToHead& h : all)
        sortByDate(h);
    std::stable_sort(all.begin(), all.end(), [](const HeadToHead& a, const HeadToHead& b) {
        if (a.total.played != b.total.played)
            return a.total.played > b.total.played;
        return a.opponent.compare(b.opponent, Qt::CaseInsensitive) < 0;
    });
    return all;
}

QString headToHeadText(const HeadToHead& h)
{
    QStringList out;
    if (h.matches.isEmpty()) {
        out << QStringLiteral("No match against %1 with a date and a score to count.").arg(h.opponent);
    } else {
        out << QStringLiteral("Head to head with %1: %2 %3, %4 to %5")
                   .arg(h.opponent)
                   .arg(h.matches.size())
                   .arg(h.matches.size() == 1 ? QStringLiteral("match") : QStringLiteral("matches"))
                   .arg(seasonName(seasonOf(h.matches.first().date)),
                        seasonName(seasonOf(h.matches.last().date)));
        for (const Match& m : h.matches)
            out << QStringLiteral("  %1  %2  %3-%4  %5")
                       .arg(m.date.toString(QStringLiteral("dd/MM/yyyy")))
                       .arg(m.venue == Venue::Home   ? QStringLiteral("H")
                            : m.venue == Venue::Away ? QStringLiteral("A")
                                                     : QStringLiteral("-"))
                       .arg(m.goalsFor)
                       .arg(m.goalsAgainst)
                       .arg(resultWord(m.result()));
        out << QString() << header(5);
        out << recordLine(QStringLiteral("Home"), h.home, 5);
        out << recordLine(QStringLiteral("Away"), h.away, 5);
        if (h.other.played > 0)
            out << recordLine(QStringLiteral("Other"), h.other, 5);
        out << recordLine(QStringLiteral("Total"), h.total, 5);
    }
    if (h.notCounted > 0)
        out << QString()
            << QStringLiteral("%1 more %2 against %3 not counted (no score or no date yet); tnvdb summary "
                              "--explain lists them.")
                   .arg(h.notCounted)
                   .arg(h.notCounted == 1 ? QStringLiteral("fixture") : QStringLiteral("fixtures"))
                   .arg(h.opponent);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString opponentsText(const QList<HeadToHead>& all)
{
    if (all.isEmpty())
        return QStringLiteral("No fixture with a date and a score to count.\n");
    int width = 8;
    for (const HeadToHead& h : all)
        width = std::max(width, int(h.opponent.size()));
    QStringList out;
    out << header(width);
    for (const HeadToHead& h : all)
        out << recordLine(h.opponent, h.total, width);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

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
