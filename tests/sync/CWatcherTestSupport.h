// Helpers of the watcher tests.
#pragma once

#include "misc/CPath.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QStringList>
#include <QThread>

#include <functional>

// A deadline loop for tests that wait on other threads: polls the condition,
// letting the test thread's events run.
inline bool waitFor(const std::function<bool()>& condition, int ms = 20000)
{
    return serveEventsUntil(condition, ms, 10);
}

// The paths as sorted texts, for comparing reports.
inline QStringList texts(const QList<CPath>& paths)
{
    QStringList list;
    for (const CPath& path : paths)
        list << path.absolutePathAndName(false, false);
    list.sort();
    return list;
}
