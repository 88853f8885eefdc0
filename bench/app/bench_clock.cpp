// The cost of one tick of the clock (one reading of the time, the hands' maths, the
// timer set for the next second and the repaint of only what the hands cover) beside the
// same tick of the bare Qt clock (bareclock.h: the same menu bar and face, drawn straight
// from its pictures), and repainting the whole window beside the bare clock's. Both
// windows are shown in the same run; it closes with the table of ratios (RatioReporter).
// Runs on the offscreen platform unless another is chosen.
#include "app/Timer.h"
#include "app/frmZUVIDU.h"
#include "forms/ErrorBoundary.h"
#include "forms/Program.h"

#include <QPainter>
#include <QPixmap>

#include "../BenchMain.h"
#include "bareclock.h"

#include <benchmark/benchmark.h>

namespace {

tnv::app::frmZUVIDU* g_clock = nullptr;
QDateTime g_now;
QWidget* g_bareWindow = nullptr;
bare::Face* g_bare = nullptr;
QTime g_bareNow(10, 10, 0);

// Steps the clock's time one second a tick, so each tick moves the second hand and,
// once a minute, the other two.
void tickOnce()
{
    g_now = g_now.addSecs(1);
    g_clock->Timer1_Timer();
    // Delivers the repaint the tick asked for, into the window's backing store.
    QCoreApplication::processEvents();
}

void BM_Tick(benchmark::State& state)
{
    for (auto _ : state)
        tickOnce();
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// The reference: the bare clock's tick, the same second hand's step.
void BM_BareTick(benchmark::State& state)
{
    for (auto _ : state) {
        g_bareNow = g_bareNow.addSecs(1);
        g_bare->tick(g_bareNow);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_BareTick)->Unit(benchmark::kMicrosecond);

// The part of a tick before painting: the reading, the maths, the invalidation.
void BM_TickWithoutPainting(benchmark::State& state)
{
    for (auto _ : state) {
        g_now = g_now.addSecs(1);
        g_clock->Timer1_Timer();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_TickWithoutPainting)->Unit(benchmark::kMicrosecond);

// The reference: every pixel of the window drawn again, menu bar included.
void BM_WholeWindowRepaint(benchmark::State& state)
{
    for (auto _ : state) {
        g_clock->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WholeWindowRepaint)->Unit(benchmark::kMicrosecond);

void BM_BareWholeWindowRepaint(benchmark::State& state)
{
    for (auto _ : state) {
        g_bareWindow->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_BareWholeWindowRepaint)->Unit(benchmark::kMicrosecond);

// The reference as a clock without cached layers would draw it: pictures rendered
// afresh (SVG letters, stretched crest and banner) into an image of the client area.
void BM_WholeClientWithPicturesAfresh(benchmark::State& state)
{
    QImage target(g_clock->clientArea()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(target.rect(), Qt::white);
        for (const tnv::app::ImageControl* image :
             {&g_clock->Image2, &g_clock->Image3, &g_clock->Image1, &g_clock->Image5})
            image->picture().paint(p, image->box());
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_WholeClientWithPicturesAfresh)->Unit(benchmark::kMicrosecond);

// For callgrind: a fixed number of ticks or whole-window repaints, with nothing else,
// e.g. valgrind --tool=callgrind --toggle-collect='*profileRun*' bench_clock --profile-ticks=100
__attribute__((noinline)) void profileRun(bool ticks, int count)
{
    for (int i = 0; i < count; ++i) {
        if (ticks) {
            tickOnce();
        } else {
            g_clock->repaint();
            QCoreApplication::processEvents();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tnv::Application app(argc, argv);
    g_now = QDateTime(QDate(2024, 3, 9), QTime(10, 10, 0));
    tnv::Program::setNowSource([] { return g_now; });
    g_clock = new tnv::app::frmZUVIDU;
    g_clock->Show();
    g_clock->Timer1->stop(); // the benchmark drives the ticks itself
    g_bareWindow = bare::makeWindow(&g_bare);
    g_bare->stop();
    g_bareWindow->show();
    QCoreApplication::processEvents();

    for (const QString& arg : QCoreApplication::arguments()) {
        for (const bool ticks : {true, false}) {
            const QString option =
                ticks ? QStringLiteral("--profile-ticks=") : QStringLiteral("--profile-repaints=");
            if (arg.startsWith(option)) {
                profileRun(ticks, arg.mid(option.size()).toInt());
                delete g_bareWindow;
                delete g_clock;
                return 0;
            }
        }
    }

    tnv::bench::RatioReporter reporter(
        {{"BM_Tick", "BM_BareTick", 1.0}, {"BM_WholeWindowRepaint", "BM_BareWholeWindowRepaint", 1.0}});
    const int status = tnv::bench::runBenchmarks(argc, argv, reporter);
    delete g_bareWindow;
    delete g_clock;
    return status;
}
