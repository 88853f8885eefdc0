// The record source against bare SQLite loops over the same rows, in the same run,
// closing with the table of ratios (RatioReporter).
#include "TeamFiles.h"

#include "bound/DataControl.h"
#include "data/TeamDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../BenchMain.h"
#include "../LeanLine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace tnv::data;
using namespace tnv::bound;

namespace {

constexpr int Rows = 100000;

QString makeFixtures(const QString& folder, int rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
    Database db = createTeamDatabase(path);
    Transaction tx(db);
    Statement st = db.prepare(tnv::test::insertSql(fixturesLayout()));
    for (int i = 0; i < rows; ++i) {
        st.bind(1, FieldValue(QStringLiteral("%1/%2/%3")
                                  .arg(i % 28 + 1, 2, 10, QChar(u'0'))
                                  .arg(i % 12 + 1, 2, 10, QChar(u'0'))
                                  .arg(1990 + i % 30)));
        st.bind(2, FieldValue(QStringLiteral("OPPONENT NUMBER %1").arg(i)));
        st.bind(3, FieldValue(QStringLiteral("H")));
        st.bind(4, FieldValue(QString::number(i % 5)));
        st.bind(5, FieldValue(QString::number(i % 3)));
        st.bind(6, FieldValue(QStringLiteral("Smith 23, Jones 67\r\nBrown 88")));
        st.bind(7, FieldValue(
                       QStringLiteral("A long comment about the match, the weather and the long trip home. ")
                           .repeated(3)));
        st.step();
        st.reset();
    }
    tx.commit();
    return path;
}

// A file of that many fixtures (Rows unless said), made once.
QString fixturesFile(int rows = Rows)
{
    static std::map<int, std::pair<std::unique_ptr<QTemporaryDir>, QString>> files;
    auto& [dir, path] = files[rows];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        path = makeFixtures(dir->path(), rows);
    }
    return path;
}

// The line of the fixture list from the five values as the record source gives them:
// one QString, each value copied into its column and cut to it.
QString lineOf(const QString& d, const QString& t, const QString& v, const QString& f, const QString& a)
{
    QString line(36, u' ');
    QChar* out = line.data();
    out[34] = u'-';
    const auto put = [out](const QString& value, int at, int end) {
        std::copy_n(value.constData(), std::min<qsizetype>(value.size(), end - at), out + at);
    };
    put(d, 0, 10);
    put(t, 10, 30);
    put(v, 30, 33);
    put(f, 33, 34);
    put(a, 35, 36);
    return line;
}

// A record source over the fixtures, open, as the windows have it.
void openFixtures(DataControl& data, int rows = Rows)
{
    data.setDatabaseName(fixturesFile(rows));
    data.setRecordSource(QStringLiteral("fixtures"));
    data.Refresh();
}

// The floor of a walk: one statement over the five columns, a lean line per row.
void BM_BareSqliteWalk(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const QByteArray path = QFile::encodeName(fixturesFile(rows));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, tnv::bench::LeanOpenFlags, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT DATE, TEAM, VENUE, FOR, AGAINST FROM FIXTURES", -1, &st, nullptr);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (sqlite3_column_type(st, 0) == SQLITE_NULL || sqlite3_column_type(st, 1) == SQLITE_NULL)
                continue;
            QString line = tnv::bench::leanLine(st);
            benchmark::DoNotOptimize(line);
            ++n;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (n != rows)
            state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_RecordSourceWalk(benchmark::State& state)
{
    const int rows = int(state.range(0));
    DataControl data(nullptr);
    for (auto _ : state) {
        openFixtures(data, rows);
        Recordset* rs = data.recordset();
        int n = 0;
        while (!rs->Eof()) {
            const FieldValue d = rs->Fields(QStringLiteral("Date"));
            const FieldValue t = rs->Fields(QStringLiteral("TEAM"));
            if (d && t) {
                QString line = lineOf(*d, *t, rs->Fields(QStringLiteral("VENUE")).value_or(QString()),
                                      rs->Fields(QStringLiteral("FOR")).value_or(QString()),
                                      rs->Fields(QStringLiteral("AGAINST")).value_or(QString()));
                benchmark::DoNotOptimize(line);
                ++n;
            }
            rs->MoveNext();
        }
        if (n != rows)
            state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// The reference for a save: one UPDATE by row id, committed by itself.
void BM_BareSqliteUpdate(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(fixturesFile());
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, tnv::bench::LeanOpenFlags, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE FIXTURES SET TEAM = ?1, COMMENTS = ?2 WHERE rowid = ?3", -1, &st, nullptr);
    int i = 0;
    for (auto _ : state) {
        const QByteArray team = "TEAM " + QByteArray::number(++i);
        sqlite3_bind_text(st, 1, team.constData(), int(team.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, "bare", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, Rows / 2);
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError("update failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The same UPDATE in a write transaction of its own, as the record source wraps every
// save: what our save costs beyond this is the check.
void BM_BareSqliteUpdateInTransaction(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(fixturesFile());
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, tnv::bench::LeanOpenFlags, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE FIXTURES SET TEAM = ?1, COMMENTS = ?2 WHERE rowid = ?3", -1, &st, nullptr);
    int i = 0;
    for (auto _ : state) {
        const QByteArray team = "TEAM " + QByteArray::number(++i);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(st, 1, team.constData(), int(team.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, "bare", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, Rows / 2);
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError("update failed");
        sqlite3_reset(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Our save checks, inside its write transaction, that the row still holds what this
// copy read of it before it writes the changed fields. state.range(0): 0 when only the
// written fields were read (as a program that sets values blind), 1 when the whole row
// was shown first (as in the fixtures window), so that all seven fields are compared.
void BM_UpdateRecord(benchmark::State& state)
{
    DataControl data(nullptr);
    openFixtures(data);
    Recordset* rs = data.recordset();
    rs->setAbsolutePosition(Rows / 2 - 1);
    if (state.range(0) == 1)
        for (const QString& field : rs->fieldNames())
            benchmark::DoNotOptimize(rs->Fields(field));
    int i = 0;
    for (auto _ : state) {
        rs->setValue(QStringLiteral("TEAM"), QStringLiteral("TEAM %1").arg(++i));
        rs->setValue(QStringLiteral("COMMENTS"), QStringLiteral("ours"));
        rs->Update();
    }
}

// The last row found by a bare SQLite LIKE (which folds only ASCII letters).
void BM_BareSqliteFindLast(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const QByteArray path = QFile::encodeName(fixturesFile(rows));
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, tnv::bench::LeanOpenFlags, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM FIXTURES WHERE TEAM LIKE ?1 ORDER BY rowid LIMIT 1", -1, &st,
                       nullptr);
    const QByteArray pattern = "%NUMBER " + QByteArray::number(rows - 1) + "%";
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, pattern.constData(), -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != rows)
            state.SkipWithError("not found");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_FindFirstLast(benchmark::State& state)
{
    const int rows = int(state.range(0));
    DataControl data(nullptr);
    openFixtures(data, rows);
    Recordset* rs = data.recordset();
    const QString criteria = QStringLiteral("team like '*NUMBER %1*'").arg(rows - 1);
    for (auto _ : state) {
        rs->FindFirst(criteria);
        if (rs->NoMatch() || rs->AbsolutePosition() != rows - 1)
            state.SkipWithError("not found");
    }
}

} // namespace

BENCHMARK(BM_BareSqliteWalk)->Arg(10000)->Arg(Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSourceWalk)->Arg(10000)->Arg(Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteUpdateInTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteFindLast)->Arg(10000)->Arg(Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFirstLast)->Arg(10000)->Arg(Rows)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tnv::bench::RatioReporter reporter({{"BM_RecordSourceWalk", "BM_BareSqliteWalk", 1.2},
                                        {"BM_FindFirstLast", "BM_BareSqliteFindLast", 1.3}});
    return tnv::bench::runBenchmarks(argc, argv, reporter, [](const auto&) {
        fixturesFile();
        fixturesFile(10000);
    });
}
