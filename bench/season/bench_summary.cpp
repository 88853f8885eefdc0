// tnvdb summary over 10,000 and 100,000 fixtures beside a plain C++ scan giving the same
// tables, one GROUP BY query and a bare sqlite3 scan of the same rows, in the same run
// (each scorer line credits one goal, so that every played match counts), closing with
// the ratios to the plain scan (the floor) and to the query. Two diaries:
//  - repeated: six scorer lines, so that most SCORER texts are ones seen before;
//  - varied: "PlayerN minute" for 300 names, so that nearly every SCORER text differs
//    and every row's scorers are read afresh.
// Each case:
//  - Summary: the FIXTURES table read as the command reads it, every date, score and
//    scorer line read, the seasons worked out and the text made;
//  - PlainScan: the floor, a plain C++ scan giving the same tables (summaryCsv's bytes);
//  - BareScan: one sqlite3 statement stepping over the same six columns (the summary
//    leaves COMMENTS unread), touching every value's bytes, with nothing worked out.
#include "../BenchMain.h"
#include "data/TeamDatabase.h"
#include "season/Summary.h"
#include "season/SummarySvg.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>

using namespace tnv;
using data::FieldValue;

namespace {

constexpr int Fixtures = 100000;

enum class Scorers
{
    Repeated,
    Varied
};

// The scorer line of goal g of fixture i.
QString scorerLine(Scorers kind, int i, int g)
{
    static const QStringList repeated = {QStringLiteral("Okafor 17"),   QStringLiteral("Brennan 67 (pen)"),
                                         QStringLiteral("Duffy 90+3"),  QStringLiteral("Priestley 45'"),
                                         QStringLiteral("Own goal 62"), QStringLiteral("Smith (1)")};
    if (kind == Scorers::Repeated)
        return repeated[(i + g) % repeated.size()];
    const quint32 mixed = (quint32(i) * 3 + quint32(g)) * 2654435761u;
    return QStringLiteral("Player%1 %2").arg(mixed % 300).arg(mixed / 300 % 90 + 1);
}

// One fixture a day from 1 July 1800: some 274 seasons of a full diary at 100,000, with
// one in fifty not yet played and one in a hundred with a two-digit year.
const QString& fixturesFile(int fixtures = Fixtures, Scorers kind = Scorers::Repeated)
{
    static std::unique_ptr<QTemporaryDir> dir;
    static std::map<std::pair<int, Scorers>, QString> paths;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    QString& path = paths[{fixtures, kind}];
    if (path.isEmpty()) {
        path = dir->filePath(QStringLiteral("TEAM_DB-%1-%2.mdb").arg(fixtures).arg(int(kind)));
        data::Database db = data::createTeamDatabase(path);
        data::Transaction tx(db);
        data::Statement st = db.prepare(
            QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        const QDate first(1800, 7, 1);
        for (int i = 0; i < fixtures; ++i) {
            const QDate date = first.addDays(i);
            const int goalsFor = i % 5;
            const int against = (i / 5) % 4;
            QStringList lines;
            for (int g = 0; g < goalsFor && g < 3; ++g)
                lines << scorerLine(kind, i, g);
            st.bind(1, FieldValue(date.toString(i % 100 == 7 ? QStringLiteral("dd/MM/yy")
                                                             : QStringLiteral("dd/MM/yyyy"))));
            st.bind(2, FieldValue(QStringLiteral("OPPONENT NUMBER %1").arg(i % 40)));
            st.bind(3, FieldValue(i % 2 ? QStringLiteral("H") : QStringLiteral("A")));
            st.bind(4, i % 50 == 3 ? FieldValue() : FieldValue(QString::number(goalsFor)));
            st.bind(5, i % 50 == 3 ? FieldValue() : FieldValue(QString::number(against)));
            st.bind(6, lines.isEmpty() ? FieldValue() : FieldValue(lines.join(QLatin1Char('\n'))));
            st.bind(7, FieldValue(QStringLiteral("A comment about the match, as a supporter writes it.")));
            st.step();
            st.reset();
        }
        tx.commit();
    }
    return path;
}

void BM_Summary(benchmark::State& state, Scorers kind)
{
    const int fixtures = int(state.range(0));
    const QString& path = fixturesFile(fixtures, kind);
    for (auto _ : state) {
        // As tnvdb summary reads it: no picture, so no matches kept.
        const season::Summary summary = season::summariseFile(path, std::nullopt, false);
        const QString text = season::summaryText(summary, false);
        benchmark::DoNotOptimize(text.size());
        if (summary.seasons.size() < fixtures / 366)
            state.SkipWithError("not every season was counted");
    }
    state.counters["fixtures"] = fixtures;
}

// The floor: what a C++ programmer writes for the same tables with none of our code. One
// statement over the five columns the tables need; each date and score read from its
// ASCII bytes (d/m/yyyy or d/m/yy, digits); each SCORER line's goals counted only to
// leave out a match crediting more goals than it scored, as the summary does; records
// summed in a map by season and venue; the same CSV. It reads no opponent, ranks no
// scorer and finds no result or run, which the summary's text has besides.
struct PlainRecord
{
    long long played = 0, won = 0, drawn = 0, lost = 0, goalsFor = 0, goalsAgainst = 0;
};

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool digits(std::string_view s, int most, int& value)
{
    if (s.empty() || int(s.size()) > most)
        return false;
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The season a d/m/yyyy or d/m/yy date falls in (starting 1 July), or false.
bool seasonOfDate(std::string_view s, int& season)
{
    const size_t a = s.find('/'), b = a == s.npos ? a : s.find('/', a + 1);
    int day = 0, month = 0, year = 0;
    if (b == s.npos || !digits(s.substr(0, a), 2, day) || !digits(s.substr(a + 1, b - a - 1), 2, month))
        return false;
    const std::string_view y = s.substr(b + 1);
    if ((y.size() != 2 && y.size() != 4) || !digits(y, 4, year))
        return false;
    if (y.size() == 2)
        year += year < 30 ? 2000 : 1900;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap))
        return false;
    season = month >= 7 ? year : year - 1;
    return true;
}

// The goals a SCORER text credits: per line the count in brackets, else its minutes, else one.
long long creditedGoals(std::string_view text)
{
    long long goals = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (trimmed(line).empty())
            continue;
        int count = 0, minutes = 0;
        const size_t open = line.find('('), close = open == line.npos ? open : line.find(')', open);
        if (close != line.npos && digits(trimmed(line.substr(open + 1, close - open - 1)), 9, count)) {
            goals += count;
            continue;
        }
        for (size_t i = 0; i < line.size();) {
            const size_t stop = std::min(line.find_first_of(" ,", i), line.size());
            std::string_view token = line.substr(i, stop - i);
            if (!token.empty() && token.back() == '\'')
                token.remove_suffix(1);
            const size_t plus = token.find('+');
            int part = 0;
            if (!token.empty() && digits(token.substr(0, plus), 3, part) &&
                (plus == token.npos || digits(token.substr(plus + 1), 2, part)))
                ++minutes;
            i = stop + 1;
        }
        goals += minutes > 0 ? minutes : 1;
    }
    return goals;
}

QByteArray plainTables(const char* path)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT DATE, VENUE, \"FOR\", AGAINST, SCORER FROM FIXTURES ORDER BY rowid",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    std::map<int, std::array<PlainRecord, 3>> seasons; // home, away, other
    const auto text = [st](int c) {
        return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                size_t(sqlite3_column_bytes(st, c)));
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        int season = 0, goalsFor = 0, against = 0;
        if (!seasonOfDate(trimmed(text(0)), season) || !digits(trimmed(text(2)), 4, goalsFor) ||
            !digits(trimmed(text(3)), 4, against) || creditedGoals(text(4)) > goalsFor)
            continue;
        const std::string_view v = trimmed(text(1));
        const auto is = [v](const char* word) {
            return strncasecmp(v.data(), word, v.size()) == 0 && std::strlen(word) == v.size();
        };
        PlainRecord& r = seasons[season][is("H") || is("HOME") ? 0 : is("A") || is("AWAY") ? 1 : 2];
        ++r.played;
        ++(goalsFor > against ? r.won : goalsFor == against ? r.drawn : r.lost);
        r.goalsFor += goalsFor;
        r.goalsAgainst += against;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::string csv = "SEASON,VENUE,PLAYED,WON,DRAWN,LOST,FOR,AGAINST,DIFFERENCE,POINTS\r\n";
    char line[256];
    for (const auto& [season, venues] : seasons) {
        PlainRecord total;
        const auto put = [&](const char* venue, const PlainRecord& r) {
            std::snprintf(line, sizeof line, "%d/%02d,%s,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld\r\n", season,
                          (season + 1) % 100, venue, r.played, r.won, r.drawn, r.lost, r.goalsFor,
                          r.goalsAgainst, r.goalsFor - r.goalsAgainst, 3 * r.won + r.drawn);
            csv += line;
        };
        for (const PlainRecord& r : venues) {
            total.played += r.played;
            total.won += r.won;
            total.drawn += r.drawn;
            total.lost += r.lost;
            total.goalsFor += r.goalsFor;
            total.goalsAgainst += r.goalsAgainst;
        }
        put("Home", venues[0]);
        put("Away", venues[1]);
        if (venues[2].played > 0)
            put("Other", venues[2]);
        put("Total", total);
    }
    return QByteArray::fromStdString(csv);
}

void BM_PlainScan(benchmark::State& state, Scorers kind)
{
    const int fixtures = int(state.range(0));
    const QByteArray path = fixturesFile(fixtures, kind).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainTables(path.constData()).size());
    // The same tables as ours, or the floor is not one.
    if (plainTables(path.constData()) !=
        season::summaryCsv(season::summariseFile(fixturesFile(fixtures, kind))))
        state.SkipWithError("the plain scan's tables differ from the summary's");
    state.counters["fixtures"] = fixtures;
}

void BM_SeasonPicture(benchmark::State& state)
{
    const season::Summary summary = season::summariseFile(fixturesFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(season::seasonSvg(summary.seasons.last()).size());
    state.counters["matches"] = double(summary.seasons.last().matches.size());
}

void BM_BareScan(benchmark::State& state, Scorers kind)
{
    const int fixtures = int(state.range(0));
    const QByteArray path = fixturesFile(fixtures, kind).toUtf8();
    for (auto _ : state) {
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
                bytes += sqlite3_column_bytes(st, c) + (text ? text[0] : 0);
            }
            ++rows;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
        if (rows != fixtures)
            state.SkipWithError("wrong row count");
    }
    state.counters["fixtures"] = fixtures;
}

// The table a user would get with one query: per season and venue the played, won,
// drawn, lost, goals and points, from the dd/mm/yyyy dates and the numeric scores.
void BM_GroupBy(benchmark::State& state, Scorers kind)
{
    const int fixtures = int(state.range(0));
    const QByteArray path = fixturesFile(fixtures, kind).toUtf8();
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
        if (played < fixtures * 9 / 10)
            state.SkipWithError("too few matches counted");
    }
    state.counters["fixtures"] = fixtures;
}

} // namespace

BENCHMARK_CAPTURE(BM_GroupBy, repeated, Scorers::Repeated)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Summary, repeated, Scorers::Repeated)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareScan, repeated, Scorers::Repeated)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GroupBy, varied, Scorers::Varied)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Summary, varied, Scorers::Varied)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareScan, varied, Scorers::Varied)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainScan, repeated, Scorers::Repeated)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainScan, varied, Scorers::Varied)
    ->Arg(10000)
    ->Arg(Fixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeasonPicture)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tnv::bench::RatioReporter reporter(
        {{"BM_Summary", "BM_PlainScan", 1.2}, {"BM_Summary", "BM_GroupBy", 1.0}});
    return tnv::bench::runBenchmarks(argc, argv, reporter, [](const auto&) {
        for (const Scorers kind : {Scorers::Repeated, Scorers::Varied}) {
            fixturesFile(10000, kind);
            fixturesFile(Fixtures, kind);
        }
    });
}
