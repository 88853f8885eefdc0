// tnvdb import and export of a fixtures CSV file, as a user runs them, beside the sqlite3
// shell doing the same into and out of the same schema, in the same run:
//  - Import: tnvdb import x.csv --into EMPTY.mdb (checked, all or none) beside
//    sqlite3 EMPTY.mdb ".import --csv --skip 1 x.csv FIXTURES";
//  - Export: tnvdb export FULL.mdb FIXTURES beside sqlite3 -csv -header FULL.mdb "SELECT ...".
// Each case reports the child's peak memory (maxrss_MB) beside its time.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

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
// exit status and the peak resident size in kilobytes.
std::pair<int, long> run(const std::vector<std::string>& args, const std::string& in = "/dev/null")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return {-1, 0};
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// A fixtures CSV of n rows, as tnvdb export writes one; an empty team database; a full one.
void prepare(int rows)
{
    static int made = 0;
    if (made == rows)
        return;
    made = rows;
    QFile csv(QString::fromStdString(pathOf("x.csv")));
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
    QFile::remove(QString::fromStdString(pathOf("empty.mdb")));
    QFile::remove(QString::fromStdString(pathOf("full.mdb")));
    run({TNVDB_PATH, "create", pathOf("empty.mdb")});
    run({TNVDB_PATH, "import", pathOf("x.csv"), pathOf("full.mdb")});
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
    measure(state, {TNVDB_PATH, "import", pathOf("x.csv"), "--into", pathOf("into.mdb")}, true);
}

void BM_SqliteImport(benchmark::State& state)
{
    // The same rows into the same table; the shell fills the row id it is not given.
    QFile commands(QString::fromStdString(pathOf("import.sql")));
    commands.open(QIODevice::WriteOnly | QIODevice::Truncate);
    commands.write(QByteArray::fromStdString(".import --csv --skip 1 " + pathOf("x.csv") + " FIXTURES\n"));
    commands.close();
    measure(state, {"sqlite3", pathOf("into.mdb")}, true, pathOf("import.sql"));
}

void BM_TnvdbExport(benchmark::State& state)
{
    measure(state, {TNVDB_PATH, "export", pathOf("full.mdb"), "FIXTURES"}, false);
}

void BM_SqliteExport(benchmark::State& state)
{
    measure(state,
            {"sqlite3", "-csv", "-header", pathOf("full.mdb"),
             "SELECT DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS FROM FIXTURES ORDER BY rowid"},
            false);
}

} // namespace

BENCHMARK(BM_TnvdbImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TnvdbExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
