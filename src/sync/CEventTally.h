// How many events a task applied, written to the log as one line a minute
// while events come in, not as one line per event: a Space taking in tens
// of thousands of files wrote megabytes of log otherwise. An event that
// fails is still logged whole where it fails (CFSDBOperations::exitProcessing).
#pragma once

#include "kernel/CGlobal.h"

class CEventTally
{
public:
    static constexpr qint64 kIntervalMs = 60000;

    explicit CEventTally(const char* what)
        : m_What(what)
    {
    }

    // Counts the events of a run at the time nowMs (the database clock) and
    // logs the count once a minute has passed since the count began.
    void add(quint32 spaceID, int events, qint64 nowMs)
    {
        if (events <= 0)
            return;
        if (m_Count == 0)
            m_Since = nowMs;
        m_Count += events;
        if (nowMs - m_Since < kIntervalMs)
            return;
        KL_LOG << "Space" << spaceID << m_What << m_Count << "events in" << (nowMs - m_Since) / 1000 << "s";
        m_Count = 0;
    }

private:
    const char* m_What;
    qint64 m_Count = 0;
    qint64 m_Since = 0;
};
