#pragma once

#include "forms/Form.h"

#include <QObject>
#include <QTime>
#include <QTimer>

namespace tnv::app {

// The clock's timer control: it runs from the moment its window is loaded until the
// window unloads. Its first tick comes one interval after the load; from then on each
// tick falls just after the clock's second changes, so that a hand driven by it moves
// once every second. A fixed interval would drift against the clock's seconds and now
// and then show one second for two ticks, or leave one out.
class Timer : public QObject, public FormListener
{
    Q_OBJECT
public:
    // How long after the change of second a tick falls: enough that a timer that wakes
    // a little early by the clock of the day still reads the new second.
    static constexpr int TickAfterSecondMs = 5;

    Timer(QObject* parent, int interval);

    // The control's interval: the time from the load to the first tick.
    int Interval() const { return m_interval; }
    bool isActive() const { return m_running; }
    // How long the timer is set for now, in milliseconds.
    int armedFor() const { return m_timer.interval(); }

    void start();
    void stop();

    // One tick: timeout() for the handler, inside the program's error boundary. The
    // handler sets the next tick from its reading of the clock (nextTickAfter); should it
    // not, the timer sets it from a reading of its own, so that it keeps running.
    void tick();
    // Sets the next tick for just after the change of second that follows a reading of
    // the clock. Taken from the reading the tick showed, a tick on the turn of a second
    // can neither show that second twice nor leave the next one out.
    void nextTickAfter(const QTime& reading);

    // From a reading of the clock to just past the next change of its second.
    static int msecsToNextTick(const QTime& now);

    void formLoaded() override { start(); }
    bool formUnloading() override
    {
        stop();
        return true;
    }

signals:
    void timeout();

private:
    int m_interval;
    bool m_running = false;
    QTimer m_timer;
};

} // namespace tnv::app
