/*
 * Turns the fixture rows of a diary into season totals and presents them as text or CSV. summarise
 * puts a row with a readable date and score into its season as a Match and lists a row it cannot
 * count, with the reason, as uncounted. finish then sorts a season by date and works out its
 * records, best and worst results, unbeaten run and scorers in one pass over the matches. The text
 * and CSV writers read the finished Summary and do not go back to the rows.
 */
#include "tools/Summary.h"

#include "tools/Csv.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace tnv::tools {

const char ScorerRule[] =
    "One scorer a line of SCORER. Goals are the count in brackets when there is one\n"
    "(\"Smith (2)\"), else the number of minutes given (\"Priestley 45, 71\", \"Duffy 90+3\"),\n"
    "else one. Notes such as \"(pen)\" are skipped. \"Own goal\", \"OG\", \"o.g.\" or \"(og)\"\n"
    "make the line an own goal: counted apart, credited to no player. Names match\n"
    "regardless of case and of blanks around them.\n";

namespace {

// Positions in a row of FIXTURES; rows arrive in that table's field order, so a change there has
// to be repeated here.
constexpr int FieldDate = 0, FieldTeam = 1, FieldVenue = 2, FieldFor = 3, FieldAgainst = 4, FieldScorer = 5;

// Null, and a field beyond the end of a short row, both read as empty text.
QString valueAt(const Row& row, int field)
{
    return field < row.size() && row[field] ? *row[field] : QString();
}

// Blanks inside the text are folded too, so " Old   Town " becomes "Old Town".
QString squeezed(const QString& text)
{
    return text.simplified();
}

// "og", "o.g.", "Own goal", "own-goals": the words a diary uses for an own goal.
bool isOwnGoalWords(const QString& text)
{
    // Dropping blanks, dots and hyphens leaves few forms to compare. The whole text has to match,
    // so a name that merely begins with Og is not taken for an own goal.
    QString key = text.toCaseFolded();
    key.remove(QRegularExpression(QStringLiteral("[\\s.\\-]")));
    return key == QLatin1String("og") || key == QLatin1String("owngoal") || key == QLatin1String("owngoals");
}

bool isNoteWord(const QString& token)
{
    static const QRegularExpression note(QStringLiteral("^(pen|pen\\.|pens|penalty|header|fk|free-kick)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return note.match(token).hasMatch();
}

QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString quotedList(const QStringList& values)
{
    QStringList shown;
    for (qsizetype i = 0; i < values.size() && i < 5; ++i)
        shown << QLatin1Char('\'') + values[i] + QLatin1Char('\'');
    if (values.size() > 5)
        shown << QStringLiteral("and %1 more").arg(values.size() - 5);
    return shown.join(QStringLiteral(", "));
}

QString signedNumber(int n)
{
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

QString venuePhrase(const Match& m)
{
    switch (m.venue) {
    case Venue::Home:
        return QStringLiteral("at home to %1").arg(m.opponent);
    case Venue::Away:
        return QStringLiteral("away to %1").arg(m.opponent);
    case Venue::Other:
        break;
    }
    return QStringLiteral("against %1").arg(m.opponent);
}

QString resultPhrase(const std::optional<Match>& m)
{
    if (!m)
        return QStringLiteral("none");
    // Opponent and date go in with one call of arg, so a %4 in an opponent's name is not taken for
    // the date's place.
    return QStringLiteral("%1-%2 %3 on %4")
        .arg(m->goalsFor)
        .arg(m->goalsAgainst)
        .arg(venuePhrase(*m), dateText(m->date));
}

// Needs the same list of fixtures that summarise read, since m.row indexes it. The sort is stable,
// so matches on one date keep their table order; the unbeaten run and the ties below depend on the
// date order.
void finish(SeasonSummary& s, const QList<Row>& fixtures)
{
    std::stable_sort(s.matches.begin(), s.matches.end(),
                     [](const Match& a, const Match& b) { return a.date < b.date; });
    UnbeatenRun run;
    QHash<QString, qsizetype> scorerIndex;
    for (const Match& m : s.matches) {
        s.total.add(m);
        (m.venue == Venue::Home ? s.home : m.venue == Venue::Away ? s.away : s.other).add(m);

        const int margin = m.goalsFor - m.goalsAgainst;
        if (m.result() == Result::Won) {
            // With no win so far, m is compared with itself and the first test decides. A larger
            // margin wins, then more goals scored: 4-1 replaces 3-0, and a later 4-1 does not
            // replace the first.
            const Match& best = s.biggestWin.value_or(m);
            const int bestMargin = best.goalsFor - best.goalsAgainst;
            if (!s.biggestWin || margin > bestMargin || (margin == bestMargin && m.goalsFor > best.goalsFor))
                s.biggestWin = m;
        } else if (m.result() == Result::Lost) {
            // Margins are negative here, so the smaller is the heavier defeat. On equal margins
            // more goals conceded decide: 1-4 replaces 0-3.
            const Match& worst = s.heaviestDefeat.value_or(m);
            const int worstMargin = worst.goalsFor - worst.goalsAgainst;
            if (!s.heaviestDefeat || margin < worstMargin ||
                (margin == worstMargin && m.goalsAgainst > worst.goalsAgainst))
                s.heaviestDefeat = m;
        }

        // A draw extends the run and a defeat ends it. The best is copied as the run grows, and a
        // later run of equal length does not replace it: won, drawn, lost, won, won leaves the
        // first two matches.
        if (m.result() == Result::Lost) {
            run = {};
        } else {
            if (run.length == 0)
                run.from = m.date;
            run.to = m.date;
            ++run.length;
            ++(m.result() == Result::Won ? run.won : run.drawn);
            if (run.length > s.unbeaten.length)
                s.unbeaten = run;
        }

        for (const ScorerLine& line : parseScorers(valueAt(fixtures[m.row], FieldScorer))) {
            if (line.ownGoal) {
                s.ownGoals += line.goals;
                continue;
            }
            // The folded name finds the player's place in s.scorers, where the first spelling met
            // is the one kept. The places hold because the list only grows in this loop; the sort
            // below makes them stale.
            const QString key = line.name.toCaseFolded();
            const auto found = scorerIndex.constFind(key);
            if (found == scorerIndex.constEnd()) {
                scorerIndex.insert(key, s.scorers.size());
                s.scorers << Scorer{line.name, line.goals};
            } else {
                s.scorers[*found].goals += line.goals;
            }
        }
    }
    std::stable_sort(s.scorers.begin(), s.scorers.end(), [](const Scorer& a, const Scorer& b) {
        if (a.goals != b.goals)
            return a.goals > b.goals;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
}

// The widths match the heading in summaryText: two blanks and a label padded to 7, then 4 for each
// count of matches, 5 for goals, 6 for the difference and 5 for points.
QString tableLine(const QString& label, const Record& r)
{
    return QStringLiteral("  %1%2%3%4%5%6%7%8%9")
        .arg(label, -7)
        .arg(r.played, 4)
        .arg(r.won, 4)
        .arg(r.drawn, 4)
        .arg(r.lost, 4)
        .arg(r.goalsFor, 5)
        .arg(r.goalsAgainst, 5)
        .arg(signedNumber(r.difference()), 6)
        .arg(r.points(), 5);
}

// Relies on the order finish leaves, most goals first.
QString topScorers(const SeasonSummary& s)
{
    if (s.scorers.isEmpty())
        return QStringLiteral("none written down");
    // The first ten, and whoever shares the tenth place.
    QStringList shown;
    for (qsizetype i = 0; i < s.scorers.size(); ++i) {
        // With 3 goals in tenth and eleventh place and 2 in twelfth, eleven names are shown and
        // the rest counted.
        if (i >= 10 && s.scorers[i].goals < s.scorers[9].goals)
            break;
        shown << QStringLiteral("%1 %2").arg(s.scorers[i].name).arg(s.scorers[i].goals);
    }
    if (shown.size() < s.scorers.size())
        shown << QStringLiteral("and %1 more").arg(s.scorers.size() - shown.size());
    return shown.join(QStringLiteral(", "));
}

} // namespace

// Day comes before month. A time after the date is accepted and dropped.
std::optional<QDate> diaryDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})(?:\\s+\\d{1,2}:\\d\\d(?::\\d\\d)?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int year = m.captured(3).toInt();
    // 29 becomes 2029 and 30 becomes 1930.
    if (m.capturedLength(3) == 2)
        year += year < 30 ? 2000 : 1900;
    const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
    // The pattern lets 31/02/2024 through; the calendar refuses it.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<int> diaryGoals(const QString& text)
{
    // At most four digits, so toInt cannot overflow; a sign or a note beside the number gives no
    // value.
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d{1,4})\\s*$"));
    const QRegularExpressionMatch m = digits.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

// A season runs from July to June: 30/06/2024 belongs to 2023 and 01/07/2024 to 2024.
int seasonOf(const QDate& date)
{
    return date.month() >= 7 ? date.year() : date.year() - 1;
}

QString seasonName(int startYear)
{
    // The end year is cut to two digits and padded, so 1999 gives 1999/00.
    return QStringLiteral("%1/%2").arg(startYear).arg((startYear + 1) % 100, 2, 10, QLatin1Char('0'));
}

// Takes what seasonName writes, and also a hyphen or a four-digit end. The end has to be the next
// year: 1999/00 and 1999-2000 give 1999, while 2023/25 gives no season.
std::optional<int> parseSeason(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{4})[/-](\\d{2}|\\d{4})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int start = m.captured(1).toInt();
    const int end = m.captured(2).toInt();
    const bool follows = m.capturedLength(2) == 2 ? end == (start + 1) % 100 : end == start + 1;
    if (!follows)
        return std::nullopt;
    return start;
}

// Works on one line at a time: brackets are read and cut out, then minutes, counts and notes are
// taken off the end until a token remains that belongs to the name. "Priestley 45, 71 (pen)" loses
// the bracket, then 71 and 45, and leaves Priestley with 2 goals. Empty text gives an empty list.
QList<ScorerLine> parseScorers(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    static const QRegularExpression bracket(QStringLiteral("\\(([^()]*)\\)"));
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    static const QRegularExpression minute(QStringLiteral("^\\d{1,3}(?:\\+\\d{1,2})?['\u2019]?$"));
    static const QRegularExpression count(QStringLiteral("^\\d{1,3}$"));
    static const QRegularExpression times(QStringLiteral("^[x\u00d7](\\d{1,3})$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QList<ScorerLine> lines;
    for (const QString& raw : text.split(lineBreak)) {
        QString line = raw;
        int bracketCount = -1;
        bool ownGoal = false;
        // If several brackets hold a count, the last one stands. Other contents, such as pen, are
        // ignored.
        for (auto it = bracket.globalMatch(line); it.hasNext();) {
            const QString inside = it.next().captured(1).trimmed();
            if (count.match(inside).hasMatch())
                bracketCount = inside.toInt();
            else if (isOwnGoalWords(inside))
                ownGoal = true;
        }
        line.replace(bracket, QStringLiteral(" "));
        QStringList tokens = line.split(separators, Qt::SkipEmptyParts);
        int minutes = 0;
        while (!tokens.isEmpty()) {
            const QString& last = tokens.last();
            // Minutes are tested first, so a bare number is a minute: "Smith 2" is one goal,
            // "Smith x2" is two.
            if (minute.match(last).hasMatch())
                ++minutes;
            else if (const QRegularExpressionMatch x = times.match(last); x.hasMatch())
                bracketCount = x.captured(1).toInt();
            else if (isOwnGoalWords(last))
                ownGoal = true;
            else if (!isNoteWord(last))
                break;
            // last refers into tokens, so the removal has to stay after its final use.
            tokens.removeLast();
        }
        ScorerLine out;
        out.name = tokens.join(QLatin1Char(' '));
        // The loop looks at single tokens and stops at the second word of "Own goal"; the joined
        // name catches it.
        if (isOwnGoalWords(out.name))
            ownGoal = true;
        if (out.name.isEmpty() && !ownGoal)
            continue; // no one named: nothing to credit
        out.ownGoal = ownGoal;
        if (ownGoal)
            out.name.clear();
        // A count beats the minutes, so "Smith 12, 60 (3)" gives 3. Having -1 for no count lets a
        // written (0) stand as no goals.
        out.goals = bracketCount >= 0 ? bracketCount : minutes > 0 ? minutes : 1;
        lines << out;
    }
    return lines;
}

Result Match::result() const
{
    return goalsFor > goalsAgainst ? Result::Won : goalsFor == goalsAgainst ? Result::Drawn : Result::Lost;
}

void Record::add(const Match& m)
{
    ++played;
    switch (m.result()) {
    case Result::Won:
        ++won;
        break;
    case Result::Drawn:
        ++drawn;
        break;
    case Result::Lost:
        ++lost;
        break;
    }
    goalsFor += m.goalsFor;
    goalsAgainst += m.goalsAgainst;
}

QString resultWord(Result result)
{
    switch (result) {
    case Result::Won:
        return QStringLiteral("won");
    case Result::Drawn:
        return QStringLiteral("drawn");
    case Result::Lost:
        break;
    }
    return QStringLiteral("lost");
}

QString Uncounted::why() const
{
    switch (reason) {
    case Reason::NoDate:
        return QStringLiteral("without a date");
    case Reason::BadDate:
        return QStringLiteral("with the date '%1'").arg(dateText);
    case Reason::NoScore:
        return QStringLiteral("without a score");
    case Reason::BadScore:
        break;
    }
    return QStringLiteral("with the score '%1'").arg(scoreText);
}

// A row ends up as a match, as uncounted, or, if season is given and its date lies in another one,
// nowhere. An Uncounted is begun for each row and discarded when the row proves to be a match.
Summary summarise(const QList<Row>& fixtures, std::optional<int> season)
{
    Summary summary;
    // Ordered by start year, so the seasons come out oldest first.
    std::map<int, SeasonSummary> seasons;
    for (qsizetype r = 0; r < fixtures.size(); ++r) {
        const Row& row = fixtures[r];
        Uncounted out;
        out.row = r;
        out.dateText = valueAt(row, FieldDate);
        out.opponent = squeezed(valueAt(row, FieldTeam));
        const std::optional<QDate> date = diaryDate(out.dateText);
        if (date)
            out.startYear = seasonOf(*date);
        // A row without a readable date cannot be placed in a season, so it stays and is reported
        // whichever season was asked for.
        if (season && out.startYear && *out.startYear != *season)
            continue;

        const QString forText = valueAt(row, FieldFor);
        const QString againstText = valueAt(row, FieldAgainst);
        const std::optional<int> goalsFor = diaryGoals(forText);
        const std::optional<int> goalsAgainst = diaryGoals(againstText);
        // The date is judged before the score, so a row lacking both counts as undated. One half
        // of the score missing is a bad score, not an absent one: 2 for and nothing against gives
        // the text "2-".
        if (out.dateText.trimmed().isEmpty()) {
            out.reason = Uncounted::Reason::NoDate;
        } else if (!date) {
            out.reason = Uncounted::Reason::BadDate;
        } else if (forText.trimmed().isEmpty() && againstText.trimmed().isEmpty()) {
            out.reason = Uncounted::Reason::NoScore;
        } else if (!goalsFor || !goalsAgainst) {
            out.reason = Uncounted::Reason::BadScore;
            out.scoreText = forText + QLatin1Char('-') + againstText;
        } else {
            Match m;
            m.row = r;
            m.date = *date;
            m.opponent = out.opponent.isEmpty() ? QStringLiteral("(opponent not given)") : out.opponent;
            m.venueText = valueAt(row, FieldVenue).trimmed();
            const QString v = m.venueText.toUpper();
            // A blank or unknown venue falls under Other, and its matches still count in the
            // total.
            m.venue = v == QLatin1String("H") || v == QLatin1String("HOME")   ? Venue::Home
                      : v == QLatin1String("A") || v == QLatin1String("AWAY") ? Venue::Away
                                                                              : Venue::Other;
            m.goalsFor = *goalsFor;
            m.goalsAgainst = *goalsAgainst;
            // The entry is made by a season's first counted match, so a season with nothing but
            // uncounted rows does not appear.
            SeasonSummary& s = seasons[*out.startYear];
            s.startYear = *out.startYear;
            s.matches << m;
            continue;
        }
        summary.uncounted << out;
    }
    for (auto& [year, s] : seasons) {
        finish(s, fixtures);
        summary.seasons << std::move(s);
    }
    return summary;
}

// Gives one sentence, for example "3 fixtures not counted: 2 without a score, 1 with the date
// '31/02/2024'.", or empty text when nothing was left out.
QString uncountedFoot(const QList<Uncounted>& uncounted)
{
    if (uncounted.isEmpty())
        return {};
    int noScore = 0, noDate = 0;
    QStringList badDates, badScores;
    for (const Uncounted& u : uncounted) {
        switch (u.reason) {
        case Uncounted::Reason::NoScore:
            ++noScore;
            break;
        case Uncounted::Reason::NoDate:
            ++noDate;
            break;
        case Uncounted::Reason::BadDate:
            badDates << u.dateText;
            break;
        case Uncounted::Reason::BadScore:
            badScores << u.scoreText;
            break;
        }
    }
    QStringList parts;
    if (noScore)
        parts << QStringLiteral("%1 without a score").arg(noScore);
    if (noDate)
        parts << QStringLiteral("%1 without a date").arg(noDate);
    if (badDates.size() == 1)
        parts << QStringLiteral("1 with the date '%1'").arg(badDates.first());
    else if (!badDates.isEmpty())
        parts << QStringLiteral("%1 with dates that are not dates (%2)")
                     .arg(badDates.size())
                     .arg(quotedList(badDates));
    if (badScores.size() == 1)
        parts << QStringLiteral("1 with the score '%1'").arg(badScores.first());
    else if (!badScores.isEmpty())
        parts << QStringLiteral("%1 with scores that are not numbers (%2)")
                     .arg(badScores.size())
                     .arg(quotedList(badScores));
    return QStringLiteral("%1 %2 not counted: %3.")
        .arg(uncounted.size())
        .arg(uncounted.size() == 1 ? QStringLiteral("fixture") : QStringLiteral("fixtures"))
        .arg(parts.join(QStringLiteral(", ")));
}

QStringList uncountedLines(const QList<Uncounted>& uncounted)
{
    // By date where there is one, the rest after them in table order.
    QList<Uncounted> sorted = uncounted;
    // Two undated rows compare as equal, which together with the stable sort keeps them in table
    // order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Uncounted& a, const Uncounted& b) {
        const std::optional<QDate> da = diaryDate(a.dateText), db = diaryDate(b.dateText);
        if (da && db)
            return *da < *db;
        return da.has_value() && !db.has_value();
    });
    QStringList lines;
    for (const Uncounted& u : sorted)
        lines << QStringLiteral("%1  %2  %3")
                     .arg(u.dateText.isEmpty() ? QStringLiteral("(no date)") : u.dateText, -10)
                     .arg(u.opponent.isEmpty() ? QStringLiteral("(no opponent)") : u.opponent, -20)
                     .arg(u.why());
    return lines;
}

// Home and Away are printed even with no matches, Other only when a match falls there. The foot
// comes once, after the seasons, and explain chooses between listing the fixtures and naming the
// option that does.
QString summaryText(const Summary& summary, bool explain)
{
    QStringList out;
    for (const SeasonSummary& s : summary.seasons) {
        if (!out.isEmpty())
            out << QString();
        out << QStringLiteral("Season %1").arg(s.name());
        out << QStringLiteral("            P   W   D   L    F    A    GD  Pts");
        out << tableLine(QStringLiteral("Home"), s.home);
        out << tableLine(QStringLiteral("Away"), s.away);
        if (s.other.played > 0)
            out << tableLine(QStringLiteral("Other"), s.other);
        out << tableLine(QStringLiteral("Total"), s.total);
        out << QStringLiteral("  Biggest win:          %1").arg(resultPhrase(s.biggestWin));
        out << QStringLiteral("  Heaviest defeat:      %1").arg(resultPhrase(s.heaviestDefeat));
        if (s.unbeaten.length == 0)
            out << QStringLiteral("  Longest unbeaten run: none");
        else
            out << QStringLiteral("  Longest unbeaten run: %1 %2 (%3 won, %4 drawn), %5 to %6")
                       .arg(s.unbeaten.length)
                       .arg(s.unbeaten.length == 1 ? QStringLiteral("match") : QStringLiteral("matches"))
                       .arg(s.unbeaten.won)
                       .arg(s.unbeaten.drawn)
                       .arg(dateText(s.unbeaten.from), dateText(s.unbeaten.to));
        out << QStringLiteral("  Top scorers:          %1").arg(topScorers(s));
        if (s.ownGoals > 0)
            out << QStringLiteral("  Own goals for us:     %1").arg(s.ownGoals);
    }
    if (summary.seasons.isEmpty())
        out << QStringLiteral("No fixture with a date and a score to count.");
    const QString foot = uncountedFoot(summary.uncounted);
    if (!foot.isEmpty()) {
        out << QString() << foot;
        if (explain) {
            for (const QString& line : uncountedLines(summary.uncounted))
                out << QStringLiteral("  ") + line;
        } else {
            out << QStringLiteral("Run with --explain to list them.");
        }
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A season's Total row repeats the figures of the rows above it, so adding up a whole column
// counts matches twice. Uncounted fixtures do not appear.
QByteArray summaryCsv(const Summary& summary)
{
    QByteArray csv = csvRecord(QStringList{"SEASON", "VENUE", "PLAYED", "WON", "DRAWN", "LOST", "FOR",
                                           "AGAINST", "DIFFERENCE", "POINTS"});
    for (const SeasonSummary& s : summary.seasons) {
        const auto line = [&](const char* venue, const Record& r) {
            csv += csvRecord(QStringList{s.name(), QLatin1String(venue), QString::number(r.played),
                                         QString::number(r.won), QString::number(r.drawn),
                                         QString::number(r.lost), QString::number(r.goalsFor),
                                         QString::number(r.goalsAgainst), QString::number(r.difference()),
                                         QString::number(r.points())});
        };
        line("Home", s.home);
        line("Away", s.away);
        if (s.other.played > 0)
            line("Other", s.other);
        line("Total", s.total);
    }
    return csv;
}

} // namespace tnv::tools
