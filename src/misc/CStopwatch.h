// Measures how long operations take, for back-off delays and statistics.
// Its user sets the start right before the measured operation; stop()
// returns the milliseconds since then and adds them to the count, total and
// maximum. The clock is replaceable, so that tests can let a call "take" as
// long as the case needs without waiting for it.
#pragma once

#include <QtGlobal>

#include <functional>

class CStopwatch
{
public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    // Installs a clock (empty: the system clock) and returns the one it
    // replaces.
    static Clock setClock(Clock clock);
    static qint64 now();

    void start() { m_Start = now(); }
    void setStartTime(qint64 ms) { m_Start = ms; }
    qint64 getStartTime() const { return m_Start; }
    // The milliseconds since the start (never negative).
    qint64 stop();

    int count() const { return m_Count; }
    qint64 total() const { return m_Total; }
    qint64 maximum() const { return m_Maximum; }

private:
    qint64 m_Start = 0;
    int m_Count = 0;
    qint64 m_Total = 0;
    qint64 m_Maximum = 0;
};
