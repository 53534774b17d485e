// The first-in first-out queues: ASAP for most work, SCANA for folder scans
// and OFAVA for offline-available files. A task asking for the front goes to
// the head when it is added.
#pragma once

#include "core/CTaskQueue.h"

class CAsapTaskQueue : public CTaskQueue
{
public:
    // The ASAP queue: four workers.
    CAsapTaskQueue();
    CAsapTaskQueue(int threadCount, Type type, const QString& info);

    int taskCount() const override;

protected:
    QList<CTask*> waitingTasksLocked() const override;
    bool containsLocked(const CTaskReference* reference) const override;
    CTaskReference* peekLocked(quint64 now) const override;
    void dequeueLocked(CTaskReference* reference) override;
    void insertLocked(CTaskReference* reference, bool front, const CScheduleID& key) override;

private:
    QList<CTaskReference*> m_Queue;
};

// Folder scans: two workers.
class CScanAsapTaskQueue : public CAsapTaskQueue
{
public:
    CScanAsapTaskQueue();
};

// Offline-available files: two workers.
class COfflineAvailableAsapTaskQueue : public CAsapTaskQueue
{
public:
    COfflineAvailableAsapTaskQueue();
};
