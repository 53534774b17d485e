// The SCHED queue: tasks ordered by their exec time, then by the order in
// which they were added; a task is handed out once its time has come.
#pragma once

#include "core/CTaskQueue.h"

#include <QMap>

class CScheduleTaskQueue : public CTaskQueue
{
public:
    // Two workers.
    CScheduleTaskQueue();

    int taskCount() const override;

protected:
    QList<CTask*> waitingTasksLocked() const override;
    bool containsLocked(const CTaskReference* reference) const override;
    CTaskReference* peekLocked(quint64 now) const override;
    void dequeueLocked(CTaskReference* reference) override;
    // `front` has no effect here: the key sorts.
    void insertLocked(CTaskReference* reference, bool front, const CScheduleID& key) override;
    // Up to the first exec time, at most a second.
    int idleWaitMs() const override;

private:
    QMap<CScheduleID, CTaskReference*> m_Queue;
};
