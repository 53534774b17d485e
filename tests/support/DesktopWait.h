// Waiting for something outside the program (an X server's answer, a tool's
// record, a window of another process) with the event loop running, so that
// this process still answers the X server and its own timers meanwhile. The
// condition is looked at every pollMs; the deadline makes a missing event a
// failure rather than a hang.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

template <typename Condition>
bool desktopWaitUntil(Condition condition, int timeoutMs = 10000, int pollMs = 20)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
