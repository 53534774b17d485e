// Waiting for a started HTTP request in the transfer tests.
#pragma once

#include <QSignalSpy>
#include <QVariant>

// Runs the request whose finished(bool error) signal the spy records to its
// end, waiting up to timeoutMs; false when it never finished. error
// (optional) receives the signal's argument.
inline bool requestFinished(QSignalSpy& spy, int timeoutMs, bool* error = nullptr)
{
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return false;
    if (error)
        *error = spy.first().first().toBool();
    return true;
}
