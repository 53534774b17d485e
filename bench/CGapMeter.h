// A 1-ms timer that records the longest gap between its ticks: how long the
// thread it lives on went without a pass of its event loop.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest gap between the ticks of a 1-ms timer while it runs.
class CGapMeter : public QObject
{
public:
    CGapMeter()
    {
        m_Timer.setTimerType(Qt::PreciseTimer);
        m_Timer.setInterval(1);
        QObject::connect(&m_Timer, &QTimer::timeout, this, [this]() {
            const qint64 now = m_Clock.nsecsElapsed();
            m_Longest = qMax(m_Longest, now - m_Last);
            m_Last = now;
        });
        m_Clock.start();
        m_Last = m_Clock.nsecsElapsed();
        m_Timer.start();
    }
    // The gap still open counts too.
    qint64 longestMs() const { return qMax(m_Longest, m_Clock.nsecsElapsed() - m_Last) / 1000000; }
    // Told apart where a step ends inside a gap (a result applied in one go):
    // the longest gap already closed, and the one still open.
    qint64 longestClosedMs() const { return m_Longest / 1000000; }
    qint64 openGapMs() const { return (m_Clock.nsecsElapsed() - m_Last) / 1000000; }

private:
    QTimer m_Timer;
    QElapsedTimer m_Clock;
    qint64 m_Last = 0;
    qint64 m_Longest = 0;
};
