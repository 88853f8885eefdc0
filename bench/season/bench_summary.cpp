// tnvdb summary over 10,000 and 100,000 fixtures beside one GROUP BY query and a bare
// sqlite3 scan of the same rows, in the same run (each scorer line credits one goal, so
// that every played match counts), closing with the ratio to the query. Two diaries:
//  - repeated: six scorer lines, so that most SCORER texts are ones seen before;
//  - varied: "PlayerN minute" for 300 names, so that nearly every SCORER text differs
//    and every row's scorers are read afresh.
// Each case:
//  - Summary: the FIXTURES table read as the command reads it, every date, score and
//    scorer line read, the seasons worked out and the text made;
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

#include <map>
#include <memory>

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
        const season::Summary summary = season::summariseFile(path);
        const QString text = season::summaryText(summary, false);
        benchmark::DoNotOptimize(text.size());
        if (summary.seasons.size() < fixtures / 366)
            state.SkipWithError("not every season was counted");
    }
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
BENCHMARK(BM_SeasonPicture)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tnv::bench::RatioReporter reporter({{"BM_Summary", "BM_GroupBy", 1.0}});
    return tnv::bench::runBenchmarks(argc, argv, reporter, [](const auto&) {
        for (const Scorers kind : {Scorers::Repeated, Scorers::Varied}) {
            fixturesFile(10000, kind);
            fixturesFile(Fixtures, kind);
        }
    });
}
