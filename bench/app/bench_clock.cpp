// The cost of one tick of the clock (one reading of the time, the hands' maths, the
// timer set for the next second and the repaint of only what the hands cover) beside
// repainting the whole window.
// Runs on the offscreen platform unless another is chosen.
#include "app/Timer.h"
#include "app/frmZUVIDU.h"
#include "forms/ErrorBoundary.h"
#include "forms/Program.h"

#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

tnv::frmZUVIDU* g_clock = nullptr;
QDateTime g_now;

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
BENCHMARK(BM_Tick);

// The part of a tick before painting: the reading, the maths, the invalidation.
void BM_TickWithoutPainting(benchmark::State& state)
{
    for (auto _ : state) {
        g_now = g_now.addSecs(1);
        g_clock->Timer1_Timer();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_TickWithoutPainting);

// The reference: every pixel of the window drawn again, menu bar included.
void BM_WholeWindowRepaint(benchmark::State& state)
{
    for (auto _ : state) {
        g_clock->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WholeWindowRepaint);

// The reference as a clock without cached layers would draw it: pictures rendered
// afresh (SVG letters, stretched crest and banner) into an image of the client area.
void BM_WholeClientWithPicturesAfresh(benchmark::State& state)
{
    QImage target(g_clock->clientArea()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(target.rect(), Qt::white);
        for (const tnv::ImageControl* image :
             {&g_clock->Image2, &g_clock->Image3, &g_clock->Image1, &g_clock->Image5})
            image->picture().paint(p, image->box());
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_WholeClientWithPicturesAfresh);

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
    g_clock = new tnv::frmZUVIDU;
    g_clock->Show();
    g_clock->Timer1->stop(); // the benchmark drives the ticks itself
    QCoreApplication::processEvents();

    for (const QString& arg : QCoreApplication::arguments()) {
        for (const bool ticks : {true, false}) {
            const QString option =
                ticks ? QStringLiteral("--profile-ticks=") : QStringLiteral("--profile-repaints=");
            if (arg.startsWith(option)) {
                profileRun(ticks, arg.mid(option.size()).toInt());
                delete g_clock;
                return 0;
            }
        }
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_clock;
    return 0;
}
