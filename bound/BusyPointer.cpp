#include "bound/BusyPointer.h"

#include "data/Database.h"
#include "forms/Screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace tnv::bound {

namespace {

struct Waits
{
    int under = 0; // waits begun and not ended (one connection's may nest in another's)
    bool painting = false;
    bool hourglassBefore = false;
    QElapsedTimer lastPaint;
};

constexpr qint64 RepaintEvery = 50; // milliseconds

Waits& waits()
{
    static Waits w;
    return w;
}

void watch(data::Database::BusyEvent event)
{
    Waits& w = waits();
    switch (event) {
    case data::Database::BusyEvent::Started:
        if (w.under++ == 0) {
            w.hourglassBefore = Screen::MousePointer() == Screen::Hourglass;
            Screen::setMousePointer(Screen::Hourglass);
            w.lastPaint.invalidate();
        }
        break;
    case data::Database::BusyEvent::Waiting:
        // The windows are painted afresh, a few times a second, and nothing else runs: no
        // event is delivered (no input, no timer, no queued call) inside the wait. Not
        // again from inside a wait that painting itself met.
        if (!w.painting && w.under > 0 && (!w.lastPaint.isValid() || w.lastPaint.elapsed() >= RepaintEvery)) {
            w.painting = true;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible())
                    window->repaint();
            w.lastPaint.start();
            w.painting = false;
        }
        break;
    case data::Database::BusyEvent::Ended:
        if (w.under == 0 || --w.under > 0)
            break;
        if (!w.hourglassBefore)
            Screen::setMousePointer(Screen::Default);
        // What could not be read while the wait went on.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->update();
        break;
    }
}

} // namespace

void showWaitsForLocks()
{
    static const bool installed = [] {
        data::Database::setBusyWatcher(watch);
        return true;
    }();
    (void)installed;
}

bool waitingForLock()
{
    return waits().under > 0;
}

} // namespace tnv::bound
