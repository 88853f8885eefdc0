// Leaving and saving a fixture whose comment is a megabyte, in the real fixtures window,
// beside a bare QPlainTextEdit wrapping anywhere that does the least a program can do
// for the same result, in the same run:
//  - leave: another line chosen, until the window is drawn with that fixture's comment;
//    the reference replaces the megabyte by the short comment, until drawn;
//  - save: "UPDATE FIXTURES" as it is, or after one letter typed at the end, until drawn
//    with no fixture on screen; the reference reads the text out of its box, writes it
//    with one sqlite3 UPDATE when it was edited, and empties the box, until drawn. Each
//    typed save writes a megabyte that differs from the one in the file (one letter
//    longer than the last save), in ours and in the reference alike: a value written
//    over with the very same bytes the engine skips, which would flatter the reference.
//    The reference saves into a copy of the same file, over the same megabyte in the same
//    row, and opens it with the file's policy as ours does: the pages a write frees are
//    erased (secure_delete ON), so that an old comment does not stay in the file.
// The comment is one run of 1,000,000 characters without a blank (words=0), or the same
// length in words (words=1). The summary at the end puts each of our figures beside its
// reference, with the ratio.
#include "PaintWatch.h"
#include "data/TeamDatabase.h"
#include "diary/FixtureListModel.h"
#include "diary/frmFixtures.h"
#include "forms/ErrorBoundary.h"
#include "forms/Forms.h"
#include "forms/MsgBox.h"
#include "forms/Program.h"
#include "forms/TextBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

using namespace tnv;
using data::FieldValue;

namespace {

const QString FormName = QStringLiteral("frmFixtures");
constexpr int CommentLength = 1000000;
const QString ShortComment = QStringLiteral("A fine away win in the rain.");

QString longComment(int words)
{
    if (!words)
        return QString(CommentLength, u'x');
    return QStringLiteral("abcdefg ").repeated(CommentLength / 8);
}

// The mean wall and processor milliseconds of each measurement, by its name, for the
// summary. A save waits for the disk, which on a busy machine varies far more than the
// work done; the processor time is the steadier figure of the two.
struct Mean
{
    double wall = 0;
    double cpu = 0;
};

std::map<std::string, Mean>& means()
{
    static std::map<std::string, Mean> m;
    return m;
}

std::string key(const char* what, int words, const char* who)
{
    return std::string(what) + (words ? ", in words" : ", one run") + '|' + who;
}

qint64 cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Times the part of each iteration between start() and stop(), beside the library's own
// figure, so that our figure and the reference's can be printed side by side.
class Stopwatch
{
public:
    void start()
    {
        m_cpuStart = cpuNow();
        m_timer.start();
    }
    void stop()
    {
        m_wall += m_timer.nsecsElapsed();
        m_cpu += cpuNow() - m_cpuStart;
        ++m_count;
    }
    void report(benchmark::State& state, const std::string& name)
    {
        if (!m_count)
            return;
        const Mean mean{double(m_wall) / double(m_count) / 1e6, double(m_cpu) / double(m_count) / 1e6};
        means()[name] = mean;
        state.counters["wall_ms"] = mean.wall;
        state.counters["cpu_ms"] = mean.cpu;
    }

private:
    QElapsedTimer m_timer;
    qint64 m_cpuStart = 0;
    qint64 m_wall = 0;
    qint64 m_cpu = 0;
    int m_count = 0;
};

// TEAM_DB.mdb with two fixtures: a short comment first, the megabyte second.
QString folderWith(int words)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[words];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        {
            data::Database db = data::createTeamDatabase(dir->filePath(QStringLiteral("TEAM_DB.mdb")));
            data::Statement first = db.prepare(
                QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                               "VALUES ('06/12/1998', 'TOWN', 'H', '1', '0', 'JONES', ?1)"));
            first.bind(1, FieldValue(ShortComment));
            first.step();
            data::Statement second = db.prepare(
                QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                               "VALUES ('13/12/1998', 'ROVERS', 'A', '2', '1', 'SMITH', ?1)"));
            second.bind(1, FieldValue(longComment(words)));
            second.step();
        }
        // The file as made, before any save: the reference saves into a copy of it.
        QFile::copy(dir->filePath(QStringLiteral("TEAM_DB.mdb")), dir->filePath(QStringLiteral("made.mdb")));
    }
    return dir->path();
}

// The second fixture's comment as the file holds it, read after the measurement.
QByteArray commentInFile(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    sqlite3* db = nullptr;
    QByteArray comment;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* read = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COMMENTS FROM FIXTURES WHERE rowid = 2", -1, &read, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(read) == SQLITE_ROW)
            comment = QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 0)),
                                 sqlite3_column_bytes(read, 0));
        sqlite3_finalize(read);
    }
    sqlite3_close(db);
    return comment;
}

frmFixtures* showFixtures(int words)
{
    Program::setPathForTesting(folderWith(words));
    tnv::runHandler([] { Forms::show(FormName); });
    return qobject_cast<frmFixtures*>(Forms::find(FormName));
}

void closeFixtures()
{
    if (Form* w = Forms::find(FormName))
        w->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget* commentViewport(frmFixtures* w)
{
    return qobject_cast<QPlainTextEdit*>(w->tComments->editor())->viewport();
}

// The line chosen as a click chooses it, until the comment box is drawn.
void chooseLine(frmFixtures* w, int line)
{
    PaintWatch watch(commentViewport(w));
    w->List1->selectionModel()->select(w->listLines()->index(line), QItemSelectionModel::ClearAndSelect);
    waitUntilPainted(watch);
}

void typeAtEnd(QPlainTextEdit* edit)
{
    edit->moveCursor(QTextCursor::End);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(edit, &key);
}

void BM_LeaveLongComment(benchmark::State& state)
{
    const int words = int(state.range(0));
    frmFixtures* w = showFixtures(words);
    if (!w) {
        state.SkipWithError("the fixtures window did not open");
        return;
    }
    Stopwatch stopwatch;
    bool shownRight = true;
    for (auto _ : state) {
        state.PauseTiming();
        chooseLine(w, 1);
        shownRight = shownRight && w->tComments->Text().size() == CommentLength;
        state.ResumeTiming();
        stopwatch.start();
        chooseLine(w, 0);
        stopwatch.stop();
    }
    shownRight = shownRight && w->tComments->Text() == ShortComment;
    closeFixtures();
    if (!shownRight)
        state.SkipWithError("the window did not show the fixture chosen");
    stopwatch.report(state, key("leave", words, "ours"));
}

void BM_SaveLongComment(benchmark::State& state)
{
    const int words = int(state.range(0));
    const bool edited = state.range(1) != 0;
    frmFixtures* w = showFixtures(words);
    if (!w) {
        state.SkipWithError("the fixtures window did not open");
        return;
    }
    auto* edit = qobject_cast<QPlainTextEdit*>(w->tComments->editor());
    Stopwatch stopwatch;
    QString typed; // what the last round saved
    for (auto _ : state) {
        state.PauseTiming();
        chooseLine(w, 1);
        if (edited)
            typeAtEnd(edit);
        typed = edit->toPlainText();
        PaintWatch watch(edit->viewport());
        state.ResumeTiming();
        stopwatch.start();
        w->cUpdate->click();
        waitUntilPainted(watch);
        stopwatch.stop();
    }
    const bool left = w->tComments->Text().isEmpty();
    closeFixtures();
    if (!left)
        state.SkipWithError("the save left the fixture on screen");
    else if (commentInFile(QDir(folderWith(words)).filePath(QStringLiteral("TEAM_DB.mdb"))) != typed.toUtf8())
        state.SkipWithError("the file does not hold the comment saved");
    stopwatch.report(state, key(edited ? "save after typing" : "save", words, "ours"));
}

// The reference: a bare QPlainTextEdit of the comment box's size, wrapping anywhere,
// showing the same megabyte.
struct BareBox
{
    explicit BareBox(const QString& text)
    {
        box.resize(229, 95);
        box.setWordWrapMode(QTextOption::WrapAnywhere);
        box.show();
        show(text);
    }
    void show(const QString& text)
    {
        PaintWatch watch(box.viewport());
        box.setPlainText(text);
        waitUntilPainted(watch);
    }
    QPlainTextEdit box;
};

void BM_BareLeave(benchmark::State& state)
{
    const int words = int(state.range(0));
    const QString text = longComment(words);
    BareBox bare(text);
    Stopwatch stopwatch;
    for (auto _ : state) {
        state.PauseTiming();
        bare.show(text);
        state.ResumeTiming();
        stopwatch.start();
        bare.show(ShortComment);
        stopwatch.stop();
    }
    stopwatch.report(state, key("leave", words, "reference"));
}

void BM_BareSave(benchmark::State& state)
{
    const int words = int(state.range(0));
    const bool edited = state.range(1) != 0;
    const QString text = longComment(words);
    // A copy of the team database as ours starts from: the same megabyte in the same row,
    // whose pages each save frees. Opened as our connections are (the file's policy:
    // freed pages erased, the same cache), and nothing else.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    if (!QFile::copy(QDir(folderWith(words)).filePath(QStringLiteral("made.mdb")), copy)) {
        state.SkipWithError("the team database could not be copied");
        return;
    }
    const QByteArray path = QFile::encodeName(copy);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA secure_delete = ON; PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE FIXTURES SET COMMENTS = ?1 WHERE rowid = 2", -1, &update, nullptr);
    BareBox bare(text);
    Stopwatch stopwatch;
    bool written = true;
    QString inFile = text; // what the box shows when the row is chosen again
    for (auto _ : state) {
        state.PauseTiming();
        bare.show(inFile);
        if (edited)
            typeAtEnd(&bare.box);
        state.ResumeTiming();
        stopwatch.start();
        const QByteArray saved = bare.box.toPlainText().toUtf8();
        if (edited) {
            sqlite3_bind_text(update, 1, saved.constData(), int(saved.size()), SQLITE_STATIC);
            written = written && sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(db) == 1;
            sqlite3_reset(update);
        }
        benchmark::DoNotOptimize(saved.constData());
        bare.show(QString());
        stopwatch.stop();
        state.PauseTiming();
        if (edited)
            inFile = QString::fromUtf8(saved);
        state.ResumeTiming();
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    if (!written)
        state.SkipWithError("the bare save did not write the comment");
    else if (commentInFile(copy) != inFile.toUtf8())
        state.SkipWithError("the bare file does not hold the comment saved");
    stopwatch.report(state, key(edited ? "save after typing" : "save", words, "reference"));
}

BENCHMARK(BM_LeaveLongComment)
    ->ArgName("words")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLeave)->ArgName("words")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLongComment)
    ->ArgNames({"words", "typed"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSave)
    ->ArgNames({"words", "typed"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void printSummary()
{
    std::map<std::string, std::pair<Mean, Mean>> pairs; // ours, reference
    for (const auto& [name, mean] : means()) {
        const auto bar = name.find('|');
        auto& pair = pairs[name.substr(0, bar)];
        (name.substr(bar + 1) == "ours" ? pair.first : pair.second) = mean;
    }
    std::printf("\n%-24s %-28s %-28s\n", "1,000,000 characters", "  wall ms: ours  ref  ratio",
                "   cpu ms: ours  ref  ratio");
    for (const auto& [what, pair] : pairs) {
        const auto& [ours, reference] = pair;
        if (ours.wall > 0 && reference.wall > 0)
            std::printf("%-24s %14.1f %5.1f %6.2f %14.1f %5.1f %6.2f\n", what.c_str(), ours.wall,
                        reference.wall, ours.wall / reference.wall, ours.cpu, reference.cpu,
                        ours.cpu / reference.cpu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tnv::Application app(argc, argv);
    // A message would wait for a click; in a measurement it is a failure to see.
    setMsgBoxHook([](const QString& prompt) { qFatal("unexpected message: %s", qPrintable(prompt)); });
    Forms::registerForm<frmFixtures>(
        [] { return new frmFixtures(frmFixtures::databaseNameIn(tnv::Program::Path())); });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
