#include "misc/CStopwatch.h"

#include <QDateTime>

#include <mutex>

namespace {

std::mutex s_ClockMutex;
CStopwatch::Clock s_StopwatchClock;

} // namespace

CStopwatch::Clock CStopwatch::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(s_ClockMutex);
    Clock previous = std::move(s_StopwatchClock);
    s_StopwatchClock = std::move(clock);
    return previous;
}

qint64 CStopwatch::now()
{
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(s_ClockMutex);
        clock = s_StopwatchClock;
    }
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

qint64 CStopwatch::stop()
{
    const qint64 elapsed = qMax<qint64>(0, now() - m_Start);
    ++m_Count;
    m_Total += elapsed;
    m_Maximum = qMax(m_Maximum, elapsed);
    return elapsed;
}
