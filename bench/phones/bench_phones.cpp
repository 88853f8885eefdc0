// Opening the phone list on a large PHONES table until its first screen of rows is
// painted, scrolling it to the end, Ctrl+End, a move down and a save by click, each
// beside a bare editable table view over the same table measured in the same run, at
// 100,000 and 1,000,000 rows: a move or a save touches a handful of rows, so neither
// may cost more on the larger table. Peak memory is measured in fresh processes.
#include "../BenchMain.h"
#include "TeamFiles.h"

#include "bound/DataControl.h"
#include "bound/DataGrid.h"
#include "forms/ErrorBoundary.h"
#include "phones/frmNumbers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

// The reference: a minimal editable model that keeps the row ids and reads one row at a
// time through a bare sqlite3 statement, with no layer of ours in between.
class BareModel : public QAbstractTableModel
{
public:
    explicit BareModel(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* keys = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT rowid FROM PHONES ORDER BY rowid", -1, &keys, nullptr);
        while (sqlite3_step(keys) == SQLITE_ROW)
            m_keys.push_back(sqlite3_column_int64(keys, 0));
        sqlite3_finalize(keys);
        sqlite3_prepare_v2(m_db, "SELECT NAME, NUMBER, CONTACT FROM PHONES WHERE rowid = ?1", -1, &m_row,
                           nullptr);
    }
    ~BareModel() override
    {
        sqlite3_finalize(m_row);
        sqlite3_close(m_db);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_keys.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char* names[] = {"NAME", "NUMBER", "CONTACT"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
            return QString::fromLatin1(names[section]);
        return QAbstractTableModel::headerData(section, o, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        if (index.row() != m_cachedRow) {
            sqlite3_bind_int64(m_row, 1, m_keys[size_t(index.row())]);
            m_cached.clear();
            if (sqlite3_step(m_row) == SQLITE_ROW)
                for (int c = 0; c < 3; ++c)
                    m_cached << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(m_row, c)),
                        sqlite3_column_bytes(m_row, c));
            sqlite3_reset(m_row);
            m_cachedRow = index.row();
        }
        return m_cached.value(index.column());
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        static const char* sql[] = {"UPDATE PHONES SET NAME = ?1 WHERE rowid = ?2",
                                    "UPDATE PHONES SET NUMBER = ?1 WHERE rowid = ?2",
                                    "UPDATE PHONES SET CONTACT = ?1 WHERE rowid = ?2"};
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, sql[index.column()], -1, &st, nullptr);
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, m_keys[size_t(index.row())]);
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        m_cachedRow = -1;
        emit dataChanged(index, index);
        return ok;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_row = nullptr;
    std::vector<qint64> m_keys;
    mutable int m_cachedRow = -1;
    mutable QStringList m_cached;
};

struct BareWindow
{
    explicit BareWindow(const QString& path) : model(path)
    {
        view = new QTableView(&window);
        view->setModel(&model);
        view->setGeometry(0, 0, 368, 238);
        window.resize(368, 283);
        window.show();
    }
    BareModel model;
    QWidget window;
    QTableView* view;
};

struct OurWindow
{
    explicit OurWindow(const QString& path) : form(new tnv::phones::frmNumbers(path)) { form->Show(); }
    ~OurWindow()
    {
        form->Unload();
        delete form.data();
    }
    QPointer<tnv::phones::frmNumbers> form;
};

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString phonesFile(int rows)
{
    static std::map<int, QString> files;
    auto it = files.find(rows);
    if (it == files.end()) {
        const QString path = QDir(folder().path()).filePath(QStringLiteral("TEAM_DB_%1.mdb").arg(rows));
        if (!QFile::exists(path))
            tnv::test::makeLargePhonesFile(path, rows);
        it = files.emplace(rows, path).first;
    }
    return it->second;
}

void BM_OpenPhoneList_Ours(benchmark::State& state)
{
    const QString path = phonesFile(int(state.range(0)));
    int rowsRead = 0;
    for (auto _ : state) {
        auto w = std::make_unique<OurWindow>(path);
        benchmark::DoNotOptimize(w->form->grab()); // paints the first screen of rows
        state.PauseTiming();
        rowsRead = w->form->grdDataGrid->gridModel()->rowsRead();
        w.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rows_read"] = rowsRead;
}

void BM_OpenPhoneList_BareView(benchmark::State& state)
{
    const QString path = phonesFile(int(state.range(0)));
    for (auto _ : state) {
        auto w = std::make_unique<BareWindow>(path);
        benchmark::DoNotOptimize(w->window.grab());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

void BM_ScrollToEnd_Ours(benchmark::State& state)
{
    OurWindow w(phonesFile(int(state.range(0))));
    tnv::bound::DataGrid* grid = w.form->grdDataGrid;
    for (auto _ : state) {
        grid->scrollToBottom();
        benchmark::DoNotOptimize(grid->grab());
        state.PauseTiming();
        grid->scrollToTop();
        grid->grab();
        state.ResumeTiming();
    }
    state.counters["rows_read"] = grid->gridModel()->rowsRead();
}

void BM_ScrollToEnd_BareView(benchmark::State& state)
{
    BareWindow w(phonesFile(int(state.range(0))));
    for (auto _ : state) {
        w.view->scrollToBottom();
        benchmark::DoNotOptimize(w.view->grab());
        state.PauseTiming();
        w.view->scrollToTop();
        w.view->grab();
        state.ResumeTiming();
    }
}

// A key press as the user gives it, to whichever view has the focus.
void press(QWidget* view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(view, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(view, &up);
}

// With --repaint the figures include the repaint of what changed, as the event loop
// does after an input; without, they are the handling of the input itself.
bool withRepaint = false;

void shown(QWidget* view)
{
    if (withRepaint)
        QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view);
}

// Ctrl+End from the first row, until the window has repainted what changed.
void ctrlEnd(benchmark::State& state, QTableView* view)
{
    view->setFocus();
    shown(view);
    for (auto _ : state) {
        press(view, Qt::Key_End, Qt::ControlModifier);
        shown(view);
        state.PauseTiming();
        press(view, Qt::Key_Home, Qt::ControlModifier);
        shown(view);
        state.ResumeTiming();
    }
}

// One row down from the middle of the list, repainted; the step back is not timed.
void moveDown(benchmark::State& state, QTableView* view)
{
    view->setFocus();
    const int middle = int(state.range(0)) / 2;
    view->setCurrentIndex(view->model()->index(middle, 0));
    shown(view);
    for (auto _ : state) {
        press(view, Qt::Key_Down);
        shown(view);
        state.PauseTiming();
        press(view, Qt::Key_Up);
        shown(view);
        state.ResumeTiming();
    }
}

void BM_CtrlEnd_Ours(benchmark::State& state)
{
    OurWindow w(phonesFile(int(state.range(0))));
    ctrlEnd(state, w.form->grdDataGrid);
}

void BM_CtrlEnd_BareView(benchmark::State& state)
{
    BareWindow w(phonesFile(int(state.range(0))));
    ctrlEnd(state, w.view);
}

void BM_MoveDown_Ours(benchmark::State& state)
{
    OurWindow w(phonesFile(int(state.range(0))));
    moveDown(state, w.form->grdDataGrid);
}

void BM_MoveDown_BareView(benchmark::State& state)
{
    BareWindow w(phonesFile(int(state.range(0))));
    moveDown(state, w.view);
}

// A name changed in the middle of the list (not timed), then Update clicked: the save,
// the jump back to the saved row and the repaint.
void BM_SaveByClick_Ours(benchmark::State& state)
{
    OurWindow w(phonesFile(int(state.range(0))));
    tnv::bound::DataGrid* grid = w.form->grdDataGrid;
    const int middle = int(state.range(0)) / 2;
    grid->setCurrentIndex(grid->model()->index(middle, 0));
    shown(grid);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid->model()->setData(grid->model()->index(middle, 0), QStringLiteral("Name %1").arg(++n));
        shown(grid);
        state.ResumeTiming();
        w.form->cmdUpdate->click();
        shown(grid);
    }
}

// The bare view saves as its editor commits: one UPDATE by row id, then the repaint.
void BM_SaveByClick_BareView(benchmark::State& state)
{
    BareWindow w(phonesFile(int(state.range(0))));
    const int middle = int(state.range(0)) / 2;
    w.view->setCurrentIndex(w.model.index(middle, 0));
    shown(w.view);
    int n = 0;
    for (auto _ : state) {
        w.model.setData(w.model.index(middle, 0), QStringLiteral("Name %1").arg(++n), Qt::EditRole);
        shown(w.view);
    }
}

BENCHMARK(BM_OpenPhoneList_Ours)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPhoneList_BareView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollToEnd_Ours)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollToEnd_BareView)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtrlEnd_Ours)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtrlEnd_BareView)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveDown_Ours)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveDown_BareView)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveByClick_Ours)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveByClick_BareView)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Peak resident memory of one window opened on the file, in a process of its own so
// that neither side pays for the other.
int measureRssChild(const char* which, const char* path)
{
    int argc = 1;
    char name[] = "bench_phones";
    char* argv[] = {name, nullptr};
    const QString file = QString::fromLocal8Bit(path);
    if (std::strcmp(which, "ours") == 0) {
        tnv::Application app(argc, argv); // the program's, as it starts
        OurWindow w(file);
        w.form->grab();
    } else {
        QApplication app(argc, argv);
        BareWindow w(file);
        w.window.grab();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

long peakRssKb(const char* self, const char* which, const QString& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const QByteArray file = QFile::encodeName(path);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        execl(self, self, "--peak-rss", which, file.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[64] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 ? std::atol(buffer) : -1;
}

// The offscreen platform warns about every raise(); the figures are what matter here.
void quietPlatformWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietPlatformWarnings);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (argc == 4 && std::strcmp(argv[1], "--peak-rss") == 0)
        return measureRssChild(argv[2], argv[3]);

    for (int rows : {10000, 100000}) {
        const QString path = phonesFile(rows);
        const long ours = peakRssKb("/proc/self/exe", "ours", path);
        const long bare = peakRssKb("/proc/self/exe", "bare", path);
        std::printf("Peak RSS, %d rows: phone list %.1f MB, bare table view %.1f MB, difference %+.1f MB "
                    "(target: at most +15 MB)\n",
                    rows, ours / 1024.0, bare / 1024.0, (ours - bare) / 1024.0);
    }
    std::fflush(stdout);

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repaint") == 0) {
            withRepaint = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    tnv::Application app(argc, argv);
    tnv::bench::RatioReporter reporter({{"BM_OpenPhoneList_Ours", "BM_OpenPhoneList_BareView", 0},
                                        {"BM_ScrollToEnd_Ours", "BM_ScrollToEnd_BareView", 0},
                                        {"BM_CtrlEnd_Ours", "BM_CtrlEnd_BareView", 0},
                                        {"BM_MoveDown_Ours", "BM_MoveDown_BareView", 0},
                                        {"BM_SaveByClick_Ours", "BM_SaveByClick_BareView", 0}});
    return tnv::bench::runBenchmarks(argc, argv, reporter);
}
