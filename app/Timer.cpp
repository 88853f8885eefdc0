#include "app/Timer.h"

#include "forms/ErrorBoundary.h"
#include "forms/Program.h"

namespace tnv::app {

Timer::Timer(QObject* parent, int interval) : QObject(parent), m_interval(interval)
{
    // One shot at a time, each set afresh, and kept to the millisecond: a coarse timer
    // may fire up to 5 % early or late.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::tick);
}

void Timer::start()
{
    m_running = true;
    m_timer.start(m_interval);
}

void Timer::stop()
{
    m_running = false;
    m_timer.stop();
}

void Timer::tick()
{
    runHandler([this] { emit timeout(); });
    // The handler may also have closed the window, and stopped this timer with it.
    if (m_running && !m_timer.isActive())
        nextTickAfter(Program::Now().time());
}

void Timer::nextTickAfter(const QTime& reading)
{
    if (m_running)
        m_timer.start(msecsToNextTick(reading));
}

int Timer::msecsToNextTick(const QTime& now)
{
    return 1000 - now.msec() + TickAfterSecondMs;
}

} // namespace tnv::app
