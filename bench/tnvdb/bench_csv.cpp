// tnvdb import and export of a fixtures CSV file, as a user runs them, beside the sqlite3
// shell doing the same into and out of the same schema, in the same run:
//  - Import: tnvdb import x.csv --into EMPTY.mdb (checked, all or none) beside a C
//    program with one prepared INSERT in one transaction (csvfloor.c), and beside the
//    sqlite3 shell's .import;
//  - Export: tnvdb export FULL.mdb FIXTURES beside sqlite3 -csv -header -newline CRLF
//    FULL.mdb "SELECT ...".
// Each case reports the child's peak memory (maxrss_MB) beside its time; the table of
// ratios closes the run (RatioReporter).
#include "../BenchMain.h"
#include "../ChildRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

std::string pathOf(const char* name)
{
    return folder().filePath(QLatin1String(name)).toStdString();
}

// Runs the program with stdin from in (or /dev/null) and stdout to /dev/null; returns the
// exit status and the program's own peak resident size in kilobytes.
std::pair<int, long> run(const std::vector<std::string>& args, const std::string& in = "/dev/null")
{
    tnv::bench::ChildFiles files;
    files.in = in;
    files.peakFile = pathOf("peak.txt");
    const tnv::bench::ChildRun child = tnv::bench::runChild(args, files);
    return {child.status, child.peakKb};
}

std::string csvOf(int rows)
{
    return pathOf(("x-" + std::to_string(rows) + ".csv").c_str());
}
std::string fullOf(int rows)
{
    return pathOf(("full-" + std::to_string(rows) + ".mdb").c_str());
}

// A fixtures CSV of n rows, as tnvdb export writes one; an empty team database; a full
// one. Made once per size: the rounds of the sizes are interleaved.
void prepare(int rows)
{
    static std::set<int> made;
    if (!made.insert(rows).second)
        return;
    QFile csv(QString::fromStdString(csvOf(rows)));
    csv.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray out("DATE,TEAM,VENUE,FOR,AGAINST,SCORER,COMMENTS\r\n");
    for (int i = 0; i < rows; ++i) {
        out +=
            QByteArray::number(1 + i % 28).rightJustified(2, '0') + '/' +
            QByteArray::number(1 + i / 28 % 12).rightJustified(2, '0') + '/' +
            QByteArray::number(1900 + i / 336) + ",OPPONENT NUMBER " + QByteArray::number(i % 40) +
            (i % 2 ? ",H," : ",A,") + QByteArray::number(i % 5) + ',' + QByteArray::number(i / 5 % 4) +
            ",\"Okafor 17\r\nBrennan 67 (pen)\",\"A comment about the match, as a supporter writes it.\"\r\n";
        if (out.size() > 1 << 20) {
            csv.write(out);
            out.clear();
        }
    }
    csv.write(out);
    csv.close();
    if (!QFile::exists(QString::fromStdString(pathOf("empty.mdb"))) &&
        run({TNVDB_PATH, "create", pathOf("empty.mdb")}).first != 0)
        qFatal("tnvdb create failed");
    if (run({TNVDB_PATH, "import", csvOf(rows), fullOf(rows)}).first != 0)
        qFatal("tnvdb import of %s failed", csvOf(rows).c_str());
}

void freshCopy()
{
    QFile::remove(QString::fromStdString(pathOf("into.mdb")));
    QFile::copy(QString::fromStdString(pathOf("empty.mdb")), QString::fromStdString(pathOf("into.mdb")));
}

void measure(benchmark::State& state, const std::vector<std::string>& args, bool intoFresh,
             const std::string& in = "/dev/null")
{
    prepare(int(state.range(0)));
    long most = 0;
    for (auto _ : state) {
        if (intoFresh) {
            state.PauseTiming();
            freshCopy();
            state.ResumeTiming();
        }
        const auto [status, rss] = run(args, in);
        if (status != 0)
            state.SkipWithError("the command failed");
        most = std::max(most, rss);
    }
    state.counters["maxrss_MB"] = double(most) / 1024;
    state.counters["rows"] = double(state.range(0));
}

void BM_TnvdbImport(benchmark::State& state)
{
    const int rows = int(state.range(0));
    measure(state, {TNVDB_PATH, "import", csvOf(rows), "--into", pathOf("into.mdb")}, true);
}

// The floor: the CSV parsed and inserted by one prepared statement in one transaction.
void BM_FloorImport(benchmark::State& state)
{
    const int rows = int(state.range(0));
    measure(state, {CSV_FLOOR_PATH, csvOf(rows), pathOf("into.mdb")}, true);
}

void BM_SqliteImport(benchmark::State& state)
{
    // The same rows into the same table in one transaction: the shell reads the file into a
    // table of the CSV's own seven columns in memory (into FIXTURES itself it would warn
    // on every row about the row id column), then copies them across.
    QFile commands(QString::fromStdString(pathOf("import.sql")));
    commands.open(QIODevice::WriteOnly | QIODevice::Truncate);
    commands.write(QByteArray::fromStdString(
        "PRAGMA temp_store = MEMORY;\nBEGIN;\n.import --csv --schema temp " + csvOf(int(state.range(0))) +
        " rows\nINSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
        "SELECT * FROM temp.rows;\nCOMMIT;\n"));
    commands.close();
    measure(state, {"sqlite3", pathOf("into.mdb")}, true, pathOf("import.sql"));
}

void BM_TnvdbExport(benchmark::State& state)
{
    measure(state, {TNVDB_PATH, "export", fullOf(int(state.range(0))), "FIXTURES"}, false);
}

// The floor: the shell's own CSV of the same columns in the same order, with the same CR LF
// line ends; it differs only in quoting the values that hold a blank.
void BM_SqliteExport(benchmark::State& state)
{
    measure(state,
            {"sqlite3", "-csv", "-header", "-newline", "\r\n", fullOf(int(state.range(0))),
             "SELECT DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS FROM FIXTURES ORDER BY rowid"},
            false);
}

} // namespace

BENCHMARK(BM_TnvdbImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TnvdbExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tnv::bench::RatioReporter reporter({{"BM_TnvdbImport", "BM_FloorImport", 1.1},
                                        {"BM_TnvdbImport", "BM_SqliteImport", 1.1},
                                        {"BM_TnvdbExport", "BM_SqliteExport", 1.1}});
    return tnv::bench::runBenchmarks(argc, argv, reporter);
}
