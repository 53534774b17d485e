// The scanner compares a Space's local folder with the database and writes
// one local file-system event per change it finds. For now it is only the
// face the scanner task talks to: a scan finds nothing and succeeds, so the
// task's planning (settling, retries, full-scan bookkeeping, next job) runs
// on it unchanged. The comparison itself is still to be written behind
// these operations.
#pragma once

#include "misc/CPath.h"

#include <QList>
#include <QObject>

class CSpace;
class CTask;

class CScanner
{
    Q_GADGET

public:
    enum Status { Success = 0, Abort = 1, Error = 2, Rescan = 3 };
    Q_ENUM(Status)

    CScanner(CSpace* space, CTask* task);
    virtual ~CScanner();
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    Status getStatus() const { return m_Status; }
    // With a task, the task's own run check; else whether the Space scans.
    virtual bool isRunnable();
    // The watcher has reported folders the Space has not handed over yet.
    bool hasNewNotifications();
    // The Space's next job is a full scan.
    bool isFullScanScheduled();

    // Full scan of the Space folder; true when it ended with Success.
    bool process(bool* changesFound);
    // Scan of the changed folders (Space-relative); true on Success.
    bool process(const QList<CPath>& changedPaths, bool* changesFound);

private:
    Status m_Status = Success;
    CTask* m_Task;
    CSpace* m_Space;
    bool m_CompareContent = true;
};
