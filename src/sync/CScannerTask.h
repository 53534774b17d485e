// The per-Space task that runs the scanner when the Space has a scan job:
// the folders the watcher reported, or the whole Space. It waits until the
// reports have settled (2 s without a new one, or 10 s after the first
// report not yet scanned, so that the program's own stream of downloads into
// the folder cannot hold a local change back), lets GUI actions go first,
// scans under the Space's task coordinator, retries after a failed scan,
// records full scans, plans the next scan and starts the archiver when the
// scan wrote file-system events.
#pragma once

#include "core/CSpaceScanTask.h"
#include "fs/CFSNotificationBuffer.h"

#include <QDateTime>

// The delay in milliseconds before the next interval scan: what is left of
// `interval` since the last full scan, at least 10000 ms after a full scan
// and 2000 ms after another one; the whole interval when the last full scan
// is unknown, in the future or longer ago than the interval.
quint64 nextScanInterval(const QDateTime& lastFullScan, unsigned long long interval, bool afterFullScan);

class CScannerTask : public CSpaceScanTask
{
public:
    explicit CScannerTask(quint32 spaceID);

    bool isRunnable(bool checkExpiry, bool inPerform) override;
    void performTask() override;

    // The folders of the job in progress (a copy).
    QList<CPath> getBufferedPaths() const;
    // Milliseconds since the epoch (the stopwatch clock).
    qint64 getLastNotificationTime() const { return m_LastNotificationTime; }

    static constexpr quint64 kSettleTime = 2000;
    static constexpr quint64 kSettleCheck = 1000;
    // The longest a report waits for the others to settle.
    static constexpr quint64 kSettleLimit = 10000;
    static constexpr quint64 kErrorRetry = 30000;
    static constexpr quint64 kRescanRetry = 2000;

private:
    // Guards m_Buffer for readers on other threads; the run itself is the
    // only writer.
    mutable CMutex m_BufferMutex;
    CFSNotificationBuffer m_Buffer;
    qint64 m_LastNotificationTime;
    // When the first report not yet scanned came in; 0 while none waits.
    qint64 m_UnscannedSince = 0;
};
