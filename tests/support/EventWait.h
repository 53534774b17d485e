// Waiting with the event loop running, without keeping a core busy.
// QCoreApplication::processEvents(flags, maxtime) drops WaitForMoreEvents and
// returns at once when nothing is pending, so a wait loop built on it spins:
// on a small machine it took a core from the threads and programs it waited
// for.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Serves this thread's events until something was processed or maxMs passed.
inline void serveEventsFor(int maxMs)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Serves this thread's events until the condition holds, looking at it at
// least every pollMs; false when timeoutMs passed first.
template <typename Condition>
bool serveEventsUntil(Condition condition, int timeoutMs, int pollMs = 20)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        serveEventsFor(pollMs);
    }
    return true;
}

// The same, and objects let go with deleteLater() go as they would in the
// program's event loop (serving events outside of one leaves them).
template <typename Condition>
bool serveEventsAndDeletesUntil(Condition condition, int timeoutMs, int pollMs = 20)
{
    return serveEventsUntil(
        [&condition] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        },
        timeoutMs, pollMs);
}
