// A task bound to one Space by the Space's local ID, owned by that Space.
// It holds its Space only while it performs: prepareTask() fetches it from
// the Space manager without a lock into m_TaskSpace, and the worker lets go
// of it after the run, once the task lock is released, because letting go
// may destroy the Space and with it this task.
//
// Whether a Space task may run is decided by its Space; the Space task
// classes add those conditions to isRunnable(). Their performTask() tests
// m_TaskSpace first and does nothing when the Space is gone.
#pragma once

#include "core/CTask.h"

#include <QSharedPointer>

#include <memory>

class CSpace;
class CTaskCoordinatorGuard;

class CSpaceTask : public CTask
{
public:
    quint32 getSpaceID() const { return m_SpaceID; }
    // Empty until the task has performed once with its Space present.
    QString getSpaceName() const;

    using CTask::schedule;

    void prepareTask() override;
    bool isRunnable(bool checkExpiry, bool inPerform) override;
    // The task's own fields, then the Space name for TDF_SpaceName.
    QStringList getTaskDescriptionList(TaskDescriptionFields fields) const override;
    CTaskReference* enterPerform() override;
    void exitPerform() override;
    // Hands the Space over to the worker, which drops it outside the lock.
    CPerformHold takePerformHold() override;

protected:
    // Named "<name>-<Space ID>".
    CSpaceTask(Task type, quint32 spaceId, const QString& name, const QString& description, qint64 expiry);

    // The start of a run of a task that the Space's sync coordinator puts
    // in order: without its Space the run ends; a task that may not run
    // leaves the coordinator; one that may goes on only once `guard` holds
    // the coordinator, for as long as the guard lives. The Space when the
    // run goes on, else null.
    CSpace* enterSyncCoordinator(std::unique_ptr<CTaskCoordinatorGuard>& guard);

    // The Space while the task performs; null otherwise, or when the Space
    // no longer exists. Touched only by the performing worker.
    QSharedPointer<CSpace> m_TaskSpace;

private:
    const quint32 m_SpaceID;
    mutable CMutex m_SpaceNameMutex;
    QString m_SpaceName;
};
