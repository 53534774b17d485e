// The exclusive, re-entrant lock that the tasks changing one Space's files
// (synchroniser, delayed synchroniser, scanner, archiver, offline-available
// task) take before they work, so that they never work at the same time.
//
// It never blocks: a task that cannot take it gets false, returns from its
// run without work and stands in a first-in first-out waiting list. When the
// holder lets go, the task at the head of the list is scheduled to the head
// of its queue, and stays at the head of the list until it takes the
// coordinator or is unscheduled; no other task can take a free coordinator
// while a task waits at the head.
//
// Locking: the coordinator mutex guards the list and the holder. The
// coordinator never awaits a task lock while holding its mutex (a task's
// unschedule holds the task lock and then asks for the mutex): it schedules
// the head waiter after releasing the mutex, through the waiter's reference,
// which tells whether the task still exists.
#pragma once

#include "core/CLocking.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class CTask;
class CTaskReference;

class CTaskCoordinator
{
public:
    CTaskCoordinator();
    virtual ~CTaskCoordinator();
    CTaskCoordinator(const CTaskCoordinator&) = delete;
    CTaskCoordinator& operator=(const CTaskCoordinator&) = delete;

    // True when `task` holds the coordinator now (again, if it held it).
    bool lockCoordinator(CTask* task);
    // Lets go once; the last release wakes the head waiter.
    void unlockCoordinator(CTask* task);
    // Takes `task` out of the waiting list and, if the coordinator is free,
    // schedules the next waiter. The holder is not released by this.
    void removeFromCoordinator(CTask* task);

    bool holdsLock(const CTask* task) const;
    bool isLocked() const;
    // Whether any task waits for the coordinator.
    bool hasWaitingTasks() const;
    // The waiting tasks, head first; and the holder (or null) with its count.
    QList<CTask*> waitingTasks() const;
    CTask* holder() const;
    int lockCount() const;
    // Diagnosis: empty when the count is 0 exactly without a holder, the
    // holder does not wait, no task waits twice, and each of `tasks` waits
    // exactly when it names this coordinator; otherwise what is wrong.
    QString checkInvariants(const QList<CTask*>& tasks) const;

private:
    void addToQueue(CTask* task);
    void removeFromQueue(int index);
    // Under the mutex: the reference of the head waiter to schedule once the
    // mutex is released, or null.
    QSharedPointer<CTaskReference> nextWaiterToWake() const;

    // For CTask::unschedule and the task's destruction, which hold the task
    // lock: the removal, and separately the wake-up once no task lock is held.
    QSharedPointer<CTaskReference> detachWaiter(CTask* task);
    void wakeWaiter(const QSharedPointer<CTaskReference>& reference);

    mutable CRecursiveMutex m_Mutex;
    QList<CTask*> m_TaskQueue;
    CTask* m_Holder = nullptr;
    int m_LockCount = 0;

    friend class CTask;
};

// Takes a coordinator for a task inside the task's run and lets go when it
// goes out of scope:
//
//   CTaskCoordinatorGuard guard(space->getSyncCoordinator(), this);
//   if (!guard.lockCoordinator())
//       return;  // scheduled again when the coordinator is free
class CTaskCoordinatorGuard
{
public:
    CTaskCoordinatorGuard(CTaskCoordinator* coordinator, CTask* task);
    virtual ~CTaskCoordinatorGuard();
    CTaskCoordinatorGuard(const CTaskCoordinatorGuard&) = delete;
    CTaskCoordinatorGuard& operator=(const CTaskCoordinatorGuard&) = delete;

    bool lockCoordinator();

private:
    CTaskCoordinator* m_Coordinator;
    CTask* m_Task;
    bool m_Locked = false;
};
