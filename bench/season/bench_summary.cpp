// tnvdb summary over 10,000 and 100,000 fixtures beside a plain C++ scan printing the
// same text, one GROUP BY query and a bare sqlite3 scan of the same rows, in the same run,
// closing with the ratios to the plain scan (the floor) and to the query. The diary names
// thousands of scorers (a squad of sixty a season, most of it new each season, some names
// written in capitals or with their blanks astray), with minutes, counts in brackets,
// penalties and own goals, so that nearly every SCORER text differs.
// Each case:
//  - Summary: what tnvdb summary FILE does: the FIXTURES table read, every date, score and
//    scorer line read, the seasons worked out and the text made;
//  - PlainScan: the floor, a plain C++ scan printing the same text (checked in the set-up);
//  - BareScan: one sqlite3 statement stepping over the same six columns (the summary
//    leaves COMMENTS unread), touching every value's bytes, with nothing worked out.
// The set-up also runs tnvdb summary over the 100,000 fixtures and prints its peak memory.
// --fixtures=N adds every case at N fixtures (1000000, say), run by hand.
#include "../BenchMain.h"
#include "data/TeamDatabase.h"
#include "season/Summary.h"
#include "season/SummarySvg.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// POSIX leaves this declaration to the program; peakMegabytes passes it to posix_spawn so that the
// child gets the same environment.
extern char** environ;

using namespace tnv;
using data::FieldValue;

namespace {

// The size at which the peak memory is measured, and the one fixturesFile takes when given none.
constexpr int Fixtures = 100000;

// Scrambles a number with shifts and odd multipliers, so neighbouring inputs give unrelated
// outputs. There is no seed: the same fixture gets the same names and goals in every run, which
// keeps timings comparable.
quint32 mixed(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// 64 first names and 80 surnames: 5,120 players.
QString playerName(quint32 n)
{
    // playerName's 64 and 80 are the lengths of these two arrays. Change an array and the matching
    // modulus must change with it, or the index runs past the end.
    static const char* const first[] = {
        "Aidan",  "Barry",   "Ciaran", "Declan", "Eoin",  "Fergal",  "Gavin",   "Hugh",   "Ivan", "Jamie",
        "Kevin",  "Liam",    "Martin", "Niall",  "Oisin", "Padraig", "Quinn",   "Ronan",  "Sean", "Tomas",
        "Ultan",  "Vincent", "Warren", "Xavier", "Yusuf", "Zach",    "Alan",    "Brian",  "Colm", "Dara",
        "Emmet",  "Finn",    "Gerry",  "Harry",  "Iarla", "John",    "Kieran",  "Lorcan", "Mark", "Noel",
        "Owen",   "Peter",   "Rory",   "Shane",  "Tadhg", "Victor",  "William", "Adam",   "Ben",  "Cathal",
        "David",  "Eamon",   "Frank",  "Gary",   "Henry", "Ian",     "Joe",     "Keith",  "Luke", "Michael",
        "Nathan", "Oscar",   "Paul",   "Robbie"};
    static const char* const last[] = {
        "Murphy",      "Kelly",     "O'Sullivan", "Walsh",      "Smith",       "O'Brien",  "Byrne",
        "Ryan",        "O'Connor",  "O'Neill",    "O'Reilly",   "Doyle",       "McCarthy", "Gallagher",
        "O'Doherty",   "Kennedy",   "Lynch",      "Murray",     "Quinn",       "Moore",    "McLoughlin",
        "O'Carroll",   "Connolly",  "Daly",       "O'Connell",  "Wilson",      "Dunne",    "Brennan",
        "Burke",       "Collins",   "Campbell",   "Clarke",     "Johnston",    "Hughes",   "O'Farrell",
        "Fitzgerald",  "Brown",     "Martin",     "Maguire",    "Nolan",       "Flynn",    "Thompson",
        "O'Callaghan", "O'Donnell", "Duffy",      "Mahony",     "Boyle",       "Healy",    "O'Shea",
        "White",       "Sweeney",   "Hayes",      "Kavanagh",   "Power",       "McGrath",  "Moran",
        "Brady",       "Stewart",   "Casey",      "Foley",      "Fitzpatrick", "O'Leary",  "McDonnell",
        "MacMahon",    "Donnelly",  "Regan",      "Donovan",    "Burns",       "Flanagan", "Mullan",
        "Barry",       "Kane",      "Robinson",   "Cunningham", "Griffin",     "Kenny",    "Sheehan",
        "Ward",        "Whelan",    "Lyons"};
    // Any n is in range. For n = 65, 65 % 64 = 1 gives Barry and 65 / 64 % 80 = 1 gives Kelly.
    return QStringLiteral("%1 %2").arg(QLatin1String(first[n % 64]), QLatin1String(last[n / 64 % 80]));
}

// Goal line number g of fixture i, crediting `goals` (1 or 2) goals: the squad of its
// season is sixty players, forty of them new each season, and a few score most.
QString scorerLine(int i, int g, int goals)
{
    // A fixture's ordinary goals number 0 to 3, so multiplying by seven gives each of them an
    // input of its own.
    const quint32 h = mixed(quint32(i) * 7 + quint32(g));
    // The product of two draws from 0 to 59, divided by 60, leans towards small numbers: draws of
    // 10 and 30 give k = 5. The largest is 59 * 59 / 60 = 58. A season here is a block of 365
    // fixtures.
    const quint32 season = quint32(i) / 365, k = (h % 60) * (h / 60 % 60) / 60;
    // A k below 20 depends on season / 3, so those players stay for three seasons; the others
    // change with every season. Adding 1000000 keeps the two groups' inputs apart before they are
    // mixed.
    const quint32 player = mixed(k < 20 ? k + 60 * (season / 3) : k + 60 * season + 1000000) % 5120;
    QString name = playerName(player);
    // One name in about thirteen goes into capitals. Scorers are matched by folded name, so these
    // goals must still join the same player's tally.
    if (h / 3600 % 13 == 0)
        name = name.toUpper();
    const int minute = int(h / 50000 % 90) + 1;
    // Both forms must read back as two goals: two minutes, or a bracketed 2. A minute of 41 gives
    // 21 and 65, so the first falls in 1 to 46 and the second in 45 to 90.
    if (goals == 2)
        return h / 7 % 2 ? QStringLiteral("%1 %2, %3").arg(name).arg(minute / 2 + 1).arg(minute / 2 + 45)
                         : QStringLiteral("%1 (2)").arg(name);
    // Each form here must read back as exactly one goal, or the fixture's credits would no longer
    // add up to its score. Values 6 and 7 fall through to the plain name and minute at the end.
    switch (h / 11 % 8) {
    case 0:
        return QStringLiteral("%1 %2 (pen)").arg(name).arg(minute);
    case 1:
        // The added time runs from 1 to 5. "90+3" holds no blank, so it is read as one minute and
        // not two.
        return QStringLiteral("%1 90+%2").arg(name).arg(minute % 5 + 1);
    case 2:
        return QStringLiteral("Own goal %1").arg(minute);
    case 3:
        // With no minute and no bracket a line counts as one goal.
        return name;
    case 4:
        // Doubles the blank inside the name and adds blanks around it; the reader must join the
        // words again with single blanks to find the same scorer.
        return QStringLiteral("  %1   pen %2")
            .arg(name.replace(QLatin1Char(' '), QStringLiteral("  ")))
            .arg(minute);
    case 5:
        return QStringLiteral("%1 %2'").arg(name).arg(minute);
    }
    return QStringLiteral("%1 %2").arg(name).arg(minute);
}

// One fixture a day from 1 July 1800: some 274 seasons at 100,000, with one in fifty not
// yet played, one in a thousand or so with no date or one that is none, one in three
// hundred crediting more goals than it scored, and one in a hundred from 1930 to 2029
// written with a two-digit year.
const QString& fixturesFile(int fixtures = Fixtures)
{
    // The files live as long as the program and go with the directory. Each size is made once, on
    // first request, and later calls return the same path.
    static std::unique_ptr<QTemporaryDir> dir;
    // Adding a size to a std::map leaves references to its other entries valid, so a path returned
    // earlier can still be used.
    static std::map<int, QString> paths;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    QString& path = paths[fixtures];
    if (path.isEmpty()) {
        path = dir->filePath(QStringLiteral("TEAM_DB-%1.mdb").arg(fixtures));
        data::Database db = data::createTeamDatabase(path);
        // One transaction covers all the inserts; SQLite would otherwise commit each row by
        // itself, which is very slow at this size.
        data::Transaction tx(db);
        data::Statement st = db.prepare(
            QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        const QDate first(1800, 7, 1);
        for (int i = 0; i < fixtures; ++i) {
            const QDate date = first.addDays(i);
            // The goals for run 0 to 4 and the goals against 0 to 3, so the twenty scores come
            // round every twenty fixtures. Fixture 7 is 2-1.
            const int goalsFor = i % 5;
            const int against = (i / 5) % 4;
            QStringList lines;
            // Draws a line of one or two goals until the score is used up. Two are drawn only
            // while at least two are left, so the lines add up to goalsFor exactly.
            for (int g = 0, left = goalsFor; left > 0; ++g) {
                const int goals = left >= 2 && mixed(quint32(i + g)) % 4 == 0 ? 2 : 1;
                lines << scorerLine(i, g, goals);
                left -= goals;
            }
            // These fixtures have i % 5 = 1, so they score once; the extra line credits a second
            // goal and puts them among those with more goals than the score has.
            if (i % 300 == 11)
                lines << scorerLine(i, 9, 1);
            // A two-digit year is read as 1930 to 2029, so only dates in that span may be
            // shortened. Outside it the year would come back in another century.
            const bool twoDigits = i % 100 == 7 && date.year() >= 1930 && date.year() <= 2029;
            const QString dateText =
                i % 1009 == 5 ? QStringLiteral("TBC")
                : i % 1013 == 6
                    ? QString()
                    : date.toString(twoDigits ? QStringLiteral("dd/MM/yy") : QStringLiteral("dd/MM/yyyy"));
            st.bind(1, dateText.isEmpty() ? FieldValue() : FieldValue(dateText));
            // There are forty opponents. The astray blanks must be closed up when such a match is
            // printed as a biggest win or heaviest defeat.
            st.bind(2, FieldValue(i % 97 == 1 ? QStringLiteral("  Opponent   number %1 ").arg(i % 40)
                                              : QStringLiteral("OPPONENT NUMBER %1").arg(i % 40)));
            // "Neutral" is neither home nor away and lands in the third venue; the small "a"
            // checks that the venue is read without regard to case.
            st.bind(3, FieldValue(i % 29 == 0 ? QStringLiteral("Neutral")
                                  : i % 2     ? QStringLiteral("H")
                                              : QStringLiteral("a")));
            // Both scores are left out together, which counts as no score; one alone would count
            // as a score that is not a number. The scorer lines stay in the row.
            st.bind(4, i % 50 == 3 ? FieldValue() : FieldValue(QString::number(goalsFor)));
            st.bind(5, i % 50 == 3 ? FieldValue() : FieldValue(QString::number(against)));
            st.bind(6, lines.isEmpty() ? FieldValue() : FieldValue(lines.join(QLatin1Char('\n'))));
            st.bind(7, FieldValue(QStringLiteral("A comment about the match, as a supporter writes it.")));
            st.step();
            // SQLite accepts new bindings for a statement that has been stepped only after a
            // reset.
            st.reset();
        }
        tx.commit();
    }
    return path;
}

// What tnvdb summary FILE prints.
QByteArray ourText(const QString& path)
{
    // Both the timed case and main's check go through this function, so the text compared is the
    // text timed, conversion to UTF-8 included.
    return season::summaryText(
               season::summariseFile(path, std::nullopt, season::SummaryBuilder::Keep::Printed), false)
        .toUtf8();
}

void BM_Summary(benchmark::State& state)
{
    const int fixtures = int(state.range(0));
    // Fetched before the loop, so that making the file on first use is not timed.
    const QString& path = fixturesFile(fixtures);
    for (auto _ : state)
        benchmark::DoNotOptimize(ourText(path).size());
    state.counters["fixtures"] = fixtures;
}

// The floor: what a C++ programmer writes for the same text with none of our code. One
// statement over the six columns; each row's date, score, venue and SCORER lines read from
// their bytes as the summary's rules read them (for the ASCII this diary holds: names
// folded by ASCII case); each season's records, results, played dates and scorers kept in
// plain structs and a hash map by folded name, all seasons at once; then ranked, the run
// found and the same text printed. Less than this cannot print the same text.
namespace plain {

// The matches of one season at one venue, or their sum over the venues.
struct Record
{
    long long played = 0, won = 0, drawn = 0, lost = 0, goalsFor = 0, goalsAgainst = 0;
    void add(int f, int a)
    {
        ++played;
        // The conditional picks the counter itself and the increment then applies to it: add(2, 2)
        // raises drawn.
        ++(f > a ? won : f == a ? drawn : lost);
        goalsFor += f;
        goalsAgainst += a;
    }
};

// The most extreme win or defeat kept so far. Until set is true the other members mean nothing,
// and phrase prints "none".
struct Result
{
    bool set = false;
    // In this form plain integer comparison follows the calendar: 19300630 < 19300701.
    int date = 0; // yyyymmdd
    // The venue is an index from 0 to 2, shared by Season::venues and the wording in phrase.
    int f = 0, a = 0, venue = 0;
    std::string opponent;
};

struct Tally
{
    // Taken from the scorer's earliest dated match. Empty means that the entry has just been made.
    std::string spelling;
    long long goals = 0;
    // The date the spelling came from; an earlier match read later replaces both.
    int first = 0;
};

struct Season
{
    Record venues[3]; // home, away, other
    Result win, defeat;
    // Filled in row order, which need not be date order, so it must be sorted before runs are
    // counted.
    std::vector<std::pair<int, int>> played; // date, 0 won 1 drawn 2 lost
    // Keyed by the name in small letters, so "SEAN KELLY" and "Sean Kelly" share one tally.
    std::unordered_map<std::string, Tally> scorers;
    long long ownGoals = 0;
};

// The six ASCII blanks, written out so that the result does not hang on the locale and bytes above
// 127 are harmless.
bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view of the caller's bytes and lasts no longer than they do. A text of blanks
// alone becomes empty.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads unsigned digits only: an empty text, a sign or more than `most` characters fails. Callers
// ask for at most four digits, so value cannot overflow. After a failure value may hold a partial
// number and must not be used.
bool number(std::string_view s, size_t most, int& value)
{
    if (s.empty() || s.size() > most)
        return false;
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// d/m/yyyy or d/m/yy as yyyymmdd, or 0.
int dateOf(std::string_view s)
{
    // With fewer than two slashes b is npos and the text is refused. A third slash stays in the
    // year part and fails there as a character that is not a digit.
    const size_t a = s.find('/'), b = a == s.npos ? a : s.find('/', a + 1);
    int day = 0, month = 0, year = 0;
    if (b == s.npos || !number(s.substr(0, a), 2, day) || !number(s.substr(a + 1, b - a - 1), 2, month))
        return 0;
    const std::string_view y = s.substr(b + 1);
    // Three-digit years are refused here, since number alone would let them pass.
    if ((y.size() != 2 && y.size() != 4) || !number(y, 4, year))
        return 0;
    // "29" becomes 2029 and "30" becomes 1930. A four-digit year is taken as it stands.
    if (y.size() == 2)
        year += year < 30 ? 2000 : 1900;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked before it indexes days. 29/02/2000 passes, while 29/02/1900 fails
    // because 1900 is divisible by 100 and not by 400. Day and month are at least 1, so a real
    // date cannot come out as 0.
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap))
        return 0;
    return year * 10000 + month * 100 + day;
}

// Changes only A to Z; the bytes of other UTF-8 letters pass through unaltered.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

bool ownGoalWords(std::string_view s)
{
    // The length and the first letter turn away most words before a string is built, which matters
    // because this is asked for many tokens.
    if (s.empty() || s.size() > 12 || (s.front() != 'o' && s.front() != 'O'))
        return false;
    std::string key;
    // Blanks, dots and hyphens are dropped, so "O.G.", "own-goal" and "Own goal" all match.
    for (const char c : s)
        if (!space(c) && c != '.' && c != '-')
            key += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return key == "og" || key == "owngoal" || key == "owngoals";
}

// Accepts "45", "90+3" and "67'". Both sides of a plus must have digits, so "90+" fails. The value
// is thrown away: what counts is how many minutes a line has.
bool minute(std::string_view t)
{
    if (!t.empty() && t.back() == '\'')
        t.remove_suffix(1);
    const size_t plus = t.find('+');
    int n = 0;
    return number(t.substr(0, plus), 3, n) && (plus == t.npos || number(t.substr(plus + 1), 2, n));
}

// Words that may follow a scorer without being part of the name or adding a goal.
bool note(std::string_view t)
{
    const std::string l = lower(t);
    return l == "pen" || l == "pen." || l == "pens" || l == "penalty" || l == "header" || l == "fk" ||
           l == "free-kick";
}

long long count(std::string_view s) // digits, at most a billion and one; -1 when not digits
{
    if (s.empty())
        return -1;
    long long n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return -1;
        // The cap keeps a long row of digits from overflowing; a count that large exceeds any
        // four-digit score anyway.
        n = std::min(n * 10 + (c - '0'), 1000000001LL);
    }
    return n;
}

// What one line of SCORER credits. goals can be 0, from "(0)", and such a line adds to no tally.
struct Line
{
    std::string name; // empty for an own goal
    long long goals;
};

// Each line's scorer, by the rule the summary's help gives.
void readScorers(std::string_view text, std::vector<Line>& out)
{
    // Each line is cut into words, with brackets handled apart; words that are not part of the
    // name are then taken off the end, and what remains is the scorer. "Sean Kelly 21, 65" leaves
    // "Sean Kelly" with two minutes, so two goals. The vector is the caller's and is reused from
    // row to row.
    out.clear();
    while (!text.empty()) {
        size_t end = 0;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const std::string_view line = text.substr(0, end);
        // Takes off the line and its ending, with "\r\n" as one ending. The last line may have
        // none, and min then keeps the prefix within the text.
        text.remove_prefix(std::min(text.size(), end + (text.substr(end, 2) == "\r\n" ? 2 : 1)));
        // -1 means that no count was given, which keeps an explicit "(0)" distinct.
        long long bracket = -1;
        bool own = false;
        std::vector<std::string_view> tokens;
        size_t from = line.npos;
        // Ends the word that began at `from`, if there is one; npos means that no word is open.
        const auto close = [&](size_t at) {
            if (from != line.npos)
                tokens.push_back(line.substr(from, at - from));
            from = line.npos;
        };
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '(') {
                // A bracket also ends a word, so "Kelly(2)" is read like "Kelly (2)".
                close(i);
                const size_t shut = line.find(')', i + 1);
                // Without a closing bracket only the "(" is skipped and the rest is read as
                // ordinary words: "Kelly (2" gives the word 2, a minute.
                if (shut == line.npos)
                    continue;
                const std::string_view inside = trimmed(line.substr(i + 1, shut - i - 1));
                // Digits set the count and own goal words mark an own goal. Anything else in
                // brackets, such as "(pen)", is ignored.
                if (const long long n = count(inside); n >= 0)
                    bracket = n;
                else if (ownGoalWords(inside))
                    own = true;
                i = shut;
            } else if (space(c) || c == ',' || c == ';' || c == ')') {
                close(i);
            } else if (from == line.npos) {
                from = i;
            }
        }
        // A word that runs to the end of the line has no separator after it, so it is closed here.
        close(line.size());
        int minutes = 0;
        // Works backwards and stops at the first word it does not know, so a number in the middle
        // of a name stays in it. An "x2" found here replaces a count from brackets.
        while (!tokens.empty()) {
            const std::string_view last = tokens.back();
            if (minute(last))
                ++minutes;
            else if ((last.front() == 'x' || last.front() == 'X') && count(last.substr(1)) >= 0)
                bracket = count(last.substr(1));
            else if (ownGoalWords(last))
                own = true;
            else if (!note(last))
                break;
            tokens.pop_back();
        }
        std::string name;
        // Joining with single blanks makes names with astray blanks equal.
        for (const std::string_view t : tokens) {
            if (!name.empty())
                name += ' ';
            name += t;
        }
        // In "Own goal 12" the loop takes off 12 but stops at "goal", which alone is no match;
        // only the joined words are recognised.
        if (ownGoalWords(name))
            own = true;
        // A line with no name, such as "45" by itself, credits nobody unless it is an own goal.
        if (name.empty() && !own)
            continue;
        // A written count beats the minutes, and a line with neither is one goal: "Kelly 10, 20
        // (3)" credits three.
        out.push_back({own ? std::string() : name, bracket >= 0 ? bracket : minutes > 0 ? minutes : 1});
    }
}

std::string dateText(int d)
{
    char s[16];
    // Undoes dateOf's packing: 19300701 gives 01, 07 and 1930, printed as 01/07/1930.
    std::snprintf(s, sizeof s, "%02d/%02d/%04d", d % 100, d / 100 % 100, d / 10000);
    return s;
}

// Zero has no sign, and a negative number brings its own minus.
std::string signedNumber(long long n)
{
    return (n > 0 ? "+" : "") + std::to_string(n);
}

// Widths are counted in bytes, which equals columns for the ASCII labels and numbers passed here.
// Longer text is returned whole, not cut.
std::string padded(const std::string& s, int width) // right-aligned; negative: left-aligned
{
    const size_t w = size_t(std::abs(width));
    if (s.size() >= w)
        return s;
    return width < 0 ? s + std::string(w - s.size(), ' ') : std::string(w - s.size(), ' ') + s;
}

// Our goals come first wherever the match was played: an away defeat reads "1-3 away to ...".
std::string phrase(const Result& r)
{
    if (!r.set)
        return "none";
    static const char* const venues[] = {"at home to ", "away to ", "against "};
    return std::to_string(r.f) + "-" + std::to_string(r.a) + " " + venues[r.venue] + r.opponent + " on " +
           dateText(r.date);
}

// Shows at most five values; of seven, five are quoted and ", and 2 more" follows.
std::string quoted(const std::vector<std::string>& values)
{
    std::string out;
    for (size_t i = 0; i < values.size() && i < 5; ++i)
        out += (i ? ", '" : "'") + values[i] + "'";
    if (values.size() > 5)
        out += ", and " + std::to_string(values.size() - 5) + " more";
    return out;
}

// One pass over the rows fills the seasons and the reasons for leaving rows out; the text is then
// made season by season, in the map's order of years. Any change in wording, rounding or
// tie-breaking must match season::summaryText, because main compares the two byte for byte.
std::string summaryText(const char* path)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // SQLite may hand back a handle even when opening fails, so it is closed on either failure.
    // ORDER BY rowid settles which of two equal matches on one date is met first, and the order in
    // which bad values are quoted.
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER FROM FIXTURES ORDER BY rowid",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    std::map<int, Season> seasons;
    long long noScore = 0, noDate = 0, tooMany = 0;
    std::vector<std::string> badDates, badScores;
    std::vector<Line> lines;
    // The view points into SQLite's memory, which lasts until the next step, so whatever outlives
    // the row is copied into a std::string. NULL becomes an empty text.
    const auto text = [st](int c) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return t ? std::string_view(t, size_t(sqlite3_column_bytes(st, c))) : std::string_view();
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string_view dateField = trimmed(text(0));
        const int date = dateOf(dateField);
        int f = 0, a = 0;
        // A row is counted under the first reason that fits: date missing, date unreadable, score
        // missing, score unreadable, too many goals. Changing the order would move rows between
        // the counts.
        if (dateField.empty()) {
            ++noDate;
            continue;
        }
        if (!date) {
            badDates.emplace_back(text(0));
            continue;
        }
        const std::string_view forText = trimmed(text(3)), againstText = trimmed(text(4));
        // Both must be empty to count as no score. With one missing, the row goes on to the bad
        // scores, quoted as "3-" for instance.
        if (forText.empty() && againstText.empty()) {
            ++noScore;
            continue;
        }
        if (!number(forText, 4, f) || !number(againstText, 4, a)) {
            badScores.push_back(std::string(text(3)) + "-" + std::string(text(4)));
            continue;
        }
        readScorers(text(5), lines);
        // Own goals are included in this sum. Crediting fewer goals than were scored is accepted;
        // crediting more drops the row before it touches any season.
        long long credited = 0;
        for (const Line& l : lines)
            credited += l.goals;
        if (credited > f) {
            ++tooMany;
            continue;
        }
        const int month = date / 100 % 100;
        // A season is named by the year it starts in, and January to June belong to the year
        // before: 30/06/1930 falls in 1929 and 01/07/1930 in 1930.
        Season& s = seasons[date / 10000 - (month < 7)];
        const std::string_view v = trimmed(text(2));
        const std::string venueWord = lower(v);
        // An empty or unknown venue counts as other.
        const int venue = venueWord == "h" || venueWord == "home"   ? 0
                          : venueWord == "a" || venueWord == "away" ? 1
                                                                    : 2;
        s.venues[venue].add(f, a);
        const auto take = [&](Result& kept, bool more, bool less) {
            // A result already kept gives way to a more extreme one, or to an equal one with an
            // earlier date. On the same date the one read first stays.
            if (kept.set && !more && (less || date >= kept.date))
                return;
            // The name is tidied only for a result that is kept, so most rows skip this work. "
            // Opponent   number 5 " becomes "Opponent number 5".
            std::string opponent;
            for (const char c : text(1)) {
                if (!space(c))
                    opponent += c;
                else if (!opponent.empty() && opponent.back() != ' ')
                    opponent += ' ';
            }
            if (!opponent.empty() && opponent.back() == ' ')
                opponent.pop_back();
            kept = {true, date, f, a, venue, opponent.empty() ? "(opponent not given)" : opponent};
        };
        const Result& w = s.win;
        const Result& d = s.defeat;
        // The wider margin wins, then the more goals: 4-1 replaces 3-0, as both are won by three
        // and 4 > 3.
        if (f > a)
            take(s.win, f - a > w.f - w.a || (f - a == w.f - w.a && f > w.f),
                 f - a < w.f - w.a || (f - a == w.f - w.a && f < w.f));
        else if (f < a)
            take(s.defeat, f - a < d.f - d.a || (f - a == d.f - d.a && a > d.a),
                 f - a > d.f - d.a || (f - a == d.f - d.a && a < d.a));
        s.played.emplace_back(date, f > a ? 0 : f == a ? 1 : 2);
        for (const Line& l : lines) {
            // Without this, the lookup below would create a scorer with no goals and list him.
            if (l.goals == 0)
                continue;
            if (l.name.empty()) {
                s.ownGoals += l.goals;
                continue;
            }
            Tally& t = s.scorers[lower(l.name)];
            // The spelling follows the earliest date, not the first row, so rows entered out of
            // order do not change it.
            if (t.spelling.empty() || date < t.first) {
                t.spelling = l.name;
                t.first = date;
            }
            t.goals += l.goals;
        }
    }
    // The statement goes first, since sqlite3_close refuses to close a connection with statements
    // left open.
    sqlite3_finalize(st);
    sqlite3_close(db);

    std::string out;
    for (auto& [year, s] : seasons) {
        if (!out.empty())
            out += '\n';
        char name[32];
        // The remainder keeps two digits over the turn of a century: 1999 prints as 1999/00.
        std::snprintf(name, sizeof name, "Season %d/%02d\n", year, (year + 1) % 100);
        out += name;
        Record total;
        for (const Record& r : s.venues) {
            total.played += r.played;
            total.won += r.won;
            total.drawn += r.drawn;
            total.lost += r.lost;
            total.goalsFor += r.goalsFor;
            total.goalsAgainst += r.goalsAgainst;
        }
        // The order must match labels below. Points are three for a win and one for a draw: 10 won
        // and 4 drawn give 34.
        const auto cells = [](const Record& r) {
            return std::array<std::string, 8>{std::to_string(r.played),
                                              std::to_string(r.won),
                                              std::to_string(r.drawn),
                                              std::to_string(r.lost),
                                              std::to_string(r.goalsFor),
                                              std::to_string(r.goalsAgainst),
                                              signedNumber(r.goalsFor - r.goalsAgainst),
                                              std::to_string(3 * r.won + r.drawn)};
        };
        // These are the least widths. Each column grows to its longest cell plus one blank, so
        // four-digit goals cannot run into the next column.
        int widths[8] = {4, 4, 4, 4, 5, 5, 6, 5};
        for (const Record* r : {&s.venues[0], &s.venues[1], &s.venues[2], &total}) {
            const auto c = cells(*r);
            for (int i = 0; i < 8; ++i)
                widths[i] = std::max(widths[i], int(c[size_t(i)].size()) + 1);
        }
        static const char* const labels[] = {"P", "W", "D", "L", "F", "A", "GD", "Pts"};
        // Nine blanks: the two of the indent and the seven of the label column in the rows below.
        out += "         ";
        for (int i = 0; i < 8; ++i)
            out += padded(labels[i], widths[i]);
        out += '\n';
        const auto line = [&](const char* label, const Record& r) {
            out += "  " + padded(label, -7);
            const auto c = cells(r);
            for (int i = 0; i < 8; ++i)
                out += padded(c[size_t(i)], widths[i]);
            out += '\n';
        };
        line("Home", s.venues[0]);
        line("Away", s.venues[1]);
        // The total includes these matches either way; only an empty row is left out.
        if (s.venues[2].played > 0)
            line("Other", s.venues[2]);
        line("Total", total);
        out += "  Biggest win:          " + phrase(s.win) + "\n";
        out += "  Heaviest defeat:      " + phrase(s.defeat) + "\n";
        // Runs depend on date order. A stable sort keeps matches of the same date as they were
        // read, which can decide where a run ends.
        std::stable_sort(s.played.begin(), s.played.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        int best = 0, bestWon = 0, bestFrom = 0, bestTo = 0, length = 0, won = 0, from = 0;
        // A defeat ends the run. Only a longer run replaces the best, so the earliest of equals
        // stays: in win, draw, defeat, win, win both runs are two long and the first is printed,
        // with one won.
        for (const auto& [date, result] : s.played) {
            if (result == 2) {
                length = won = 0;
                continue;
            }
            if (length++ == 0)
                from = date;
            won += result == 0;
            if (length > best)
                best = length, bestWon = won, bestFrom = from, bestTo = date;
        }
        if (best == 0)
            out += "  Longest unbeaten run: none\n";
        else
            out += "  Longest unbeaten run: " + std::to_string(best) +
                   (best == 1 ? " match (" : " matches (") + std::to_string(bestWon) + " won, " +
                   std::to_string(best - bestWon) + " drawn), " + dateText(bestFrom) + " to " +
                   dateText(bestTo) + "\n";
        // Pointers into the map avoid copying the names; they hold because the map is not changed
        // from here on.
        std::vector<std::pair<const std::string*, const Tally*>> ranked;
        for (const auto& [folded, t] : s.scorers)
            ranked.emplace_back(&folded, &t);
        // The hash map's order is arbitrary, so equal goals are settled by the folded name. The
        // keys are unique, which leaves no ties and makes the order the same each time.
        std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
            return x.second->goals != y.second->goals ? x.second->goals > y.second->goals
                                                      : *x.first < *y.first;
        });
        out += "  Top scorers:          ";
        if (ranked.empty())
            out += "none written down";
        size_t shown = 0;
        for (; shown < ranked.size(); ++shown) {
            // Ten are shown, and also those level with the tenth: if the tenth has 5 goals, an
            // eleventh with 5 is listed and one with 4 ends the list.
            if (shown >= 10 && ranked[shown].second->goals < ranked[9].second->goals)
                break;
            out += (shown ? ", " : "") + ranked[shown].second->spelling + " " +
                   std::to_string(ranked[shown].second->goals);
        }
        if (shown < ranked.size())
            out += ", and " + std::to_string(ranked.size() - shown) + " more";
        out += '\n';
        if (s.ownGoals > 0)
            out += "  Own goals for us:     " + std::to_string(s.ownGoals) + "\n";
    }
    if (seasons.empty())
        out += "No fixture with a date and a score to count.\n";
    // Each row left out is in exactly one of these five, so the sum counts no fixture twice.
    const long long uncounted = noScore + noDate + tooMany + (long long)(badDates.size() + badScores.size());
    if (uncounted > 0) {
        std::string parts;
        const auto part = [&](const std::string& p) { parts += (parts.empty() ? "" : ", ") + p; };
        if (noScore)
            part(std::to_string(noScore) + " without a score");
        if (noDate)
            part(std::to_string(noDate) + " without a date");
        // A single bad value is quoted in the sentence itself; several get their number and a
        // shortened list.
        if (badDates.size() == 1)
            part("1 with the date '" + badDates[0] + "'");
        else if (!badDates.empty())
            part(std::to_string(badDates.size()) + " with dates that are not dates (" + quoted(badDates) +
                 ")");
        if (badScores.size() == 1)
            part("1 with the score '" + badScores[0] + "'");
        else if (!badScores.empty())
            part(std::to_string(badScores.size()) + " with scores that are not numbers (" +
                 quoted(badScores) + ")");
        if (tooMany)
            part(std::to_string(tooMany) + " with more goals to the scorers than the score has");
        out += "\n" + std::to_string(uncounted) + (uncounted == 1 ? " fixture" : " fixtures") +
               " not counted: " + parts + ".\nRun with --explain to list them.\n";
    }
    return out;
}

} // namespace plain

void BM_PlainScan(benchmark::State& state)
{
    const int fixtures = int(state.range(0));
    // Kept in a variable because summaryText takes a bare pointer that must stay valid through the
    // loop.
    const QByteArray path = fixturesFile(fixtures).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(plain::summaryText(path.constData()).size());
    state.counters["fixtures"] = fixtures;
}

void BM_SeasonPicture(benchmark::State& state)
{
    // The file is read before the loop, so only the drawing of the last season is timed.
    const season::Summary summary = season::summariseFile(fixturesFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(season::seasonSvg(summary.seasons.last()).size());
    state.counters["matches"] = double(summary.seasons.last().matches.size());
}

void BM_BareScan(benchmark::State& state)
{
    const int fixtures = int(state.range(0));
    const QByteArray path = fixturesFile(fixtures).toUtf8();
    for (auto _ : state) {
        // Opening and preparing are inside the loop, as in the plain scan and the query, so that
        // all three bear that cost.
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER FROM FIXTURES", -1, &st,
                           nullptr);
        qint64 bytes = 0;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 6; ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                // The length and first byte go into a sum handed to DoNotOptimize, so the reads
                // cannot be dropped. NULL adds nothing.
                bytes += sqlite3_column_bytes(st, c) + (text ? text[0] : 0);
            }
            ++rows;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
        // Also catches a failed open or prepare, which would otherwise look like a very fast scan.
        if (rows != fixtures)
            state.SkipWithError("wrong row count");
    }
    state.counters["fixtures"] = fixtures;
}

// The table a user would get with one query: per season and venue the played, won,
// drawn, lost, goals and points, from the dd/mm/yyyy dates and the numeric scores.
void BM_GroupBy(benchmark::State& state)
{
    const int fixtures = int(state.range(0));
    const QByteArray path = fixturesFile(fixtures).toUtf8();
    // In SQLite a comparison is 0 or 1, so sum(f > a) counts wins and the month test takes one
    // year off January to June. Asking for ten characters leaves out missing dates, "TBC" and
    // two-digit years.
    const char* sql =
        "SELECT season, venue, count(*), sum(f > a), sum(f = a), sum(f < a), sum(f), sum(a), "
        "3 * sum(f > a) + sum(f = a) FROM ("
        "  SELECT CAST(substr(DATE, 7, 4) AS INTEGER) - (CAST(substr(DATE, 4, 2) AS INTEGER) < 7) AS season,"
        "         upper(trim(VENUE)) AS venue, CAST(\"FOR\" AS INTEGER) AS f, CAST(AGAINST AS INTEGER) AS a"
        "  FROM FIXTURES WHERE length(DATE) = 10 AND trim(\"FOR\") <> '' AND trim(AGAINST) <> '')"
        " GROUP BY season, venue ORDER BY season, venue";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            state.SkipWithError("the query does not prepare");
        qint64 played = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            played += sqlite3_column_int64(st, 2);
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(played);
        // The rows the query skips come to well under a tenth, so 10,000 fixtures must give at
        // least 9,000 matches; fewer means the query went wrong.
        if (played < fixtures * 9 / 10)
            state.SkipWithError("too few matches counted");
    }
    state.counters["fixtures"] = fixtures;
}

// Runs tnvdb summary FILE, its output thrown away, and returns its peak resident size in
// kilobytes, or -1. Called in a small process of its own (--peak-of): a child's peak
// starts from its parent's, and this program's is that of the files it made.
long peakOfSummary(const char* file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The output inherited here is the pipe that peakMegabytes reads. Unless it is replaced,
        // the summary's text would arrive there ahead of the number.
        const int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        execl(TNVDB_PATH, TNVDB_PATH, "summary", file, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the parent's copied output buffers
        // unwritten, and 127 makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // pid is tested first, because wait4 with -1 would wait for any child. wait4 reports the usage
    // of this one process, and Linux gives ru_maxrss in kilobytes.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// The peak memory of tnvdb summary over the file, in megabytes, or throws.
double peakMegabytes(const QString& path)
{
    const std::string file = path.toStdString();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe to measure tnvdb summary by");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, which is where --peak-of prints its number.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    // Linux's link to the running program, so the child is this same binary however it was
    // started.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--peak-of"),
                            const_cast<char*>(file.c_str()), nullptr};
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its writing end, or the read below would wait forever when the child
    // ends without printing.
    close(pipeEnds[1]);
    char text[64] = {};
    // One byte less than the buffer leaves a closing zero for atol. The number is one short line,
    // so a single read is enough.
    const ssize_t got = spawned == 0 ? read(pipeEnds[0], text, sizeof text - 1) : -1;
    close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    const long kilobytes = got > 0 ? std::atol(text) : -1;
    // Covers a failed spawn, no output and the -1 that peakOfSummary returns.
    if (kilobytes <= 0)
        throw std::runtime_error("tnvdb summary did not run over " + file);
    return double(kilobytes) / 1024;
}

void addCases(int fixtures)
{
    // The names must stay the same as those given to RatioReporter in main, which pairs the cases
    // by them.
    for (const auto& [name, run] : {std::pair{"BM_GroupBy", &BM_GroupBy},
                                    {"BM_Summary", &BM_Summary},
                                    {"BM_BareScan", &BM_BareScan},
                                    {"BM_PlainScan", &BM_PlainScan}})
        benchmark::RegisterBenchmark(name, run)->Arg(fixtures)->Unit(benchmark::kMillisecond);
}

} // namespace

// Registered before main runs and without a size, so it uses the default fixtures.
BENCHMARK(BM_SeasonPicture)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Handled before Qt and the benchmarks are set up, so this process stays small and does not
    // raise the peak it measures.
    if (argc == 3 && std::strcmp(argv[1], "--peak-of") == 0) {
        std::printf("%ld\n", peakOfSummary(argv[2]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    tnv::bench::RatioReporter reporter(
        {{"BM_Summary", "BM_PlainScan", 1.2}, {"BM_Summary", "BM_GroupBy", 1.0}});
    addCases(10000);
    addCases(Fixtures);
    return tnv::bench::runBenchmarks(argc, argv, reporter, [](const std::vector<std::string>& args) {
        std::vector<int> sizes{10000, Fixtures};
        for (const std::string& a : args)
            if (a.rfind("--fixtures=", 0) == 0) {
                // "--fixtures=" is eleven characters long. std::stoi throws when no number
                // follows.
                sizes.push_back(std::stoi(a.substr(11)));
                addCases(sizes.back());
            } else {
                throw std::runtime_error("unknown option " + a);
            }
        // Checks every size that will be timed, added ones included; it also makes each file that
        // does not exist yet.
        for (const int n : sizes) {
            // The floor prints what we print, or it is not one.
            const QString& path = fixturesFile(n);
            const std::string ours = ourText(path).toStdString(),
                              floor = plain::summaryText(path.toUtf8().constData());
            if (ours != floor) {
                // Finds the first byte that differs and goes back to the start of its line in our
                // text, so the message shows both versions from there to 120 bytes past the
                // difference.
                size_t at = 0;
                while (at < ours.size() && at < floor.size() && ours[at] == floor[at])
                    ++at;
                const size_t from = ours.rfind('\n', at) == ours.npos ? 0 : ours.rfind('\n', at) + 1;
                throw std::runtime_error("at " + std::to_string(n) + " fixtures the plain scan prints\n" +
                                         floor.substr(from, at - from + 120) +
                                         "\nwhere the summary prints\n" + ours.substr(from, at - from + 120));
            }
        }
        std::printf("tnvdb summary over %d fixtures: peak memory %.1f MB\n", Fixtures,
                    peakMegabytes(fixturesFile(Fixtures)));
        // The default size has just been reported, so this adds only larger ones; a smaller
        // --fixtures=N is timed but gets no memory line.
        for (const int n : sizes)
            if (n > Fixtures)
                std::printf("tnvdb summary over %d fixtures: peak memory %.1f MB\n", n,
                            peakMegabytes(fixturesFile(n)));
    });
}
