// A scripted processor for the synchroniser tasks: it applies nothing and
// leaves, per event, the status the test chooses, records what it was given
// and raises the schedule flags the test asks for. The tasks under test make
// it instead of the real processor, record their schedule requests instead
// of queueing themselves, and answer isRunnable() from the script.
#pragma once

#include "sync/CDelayedSynchronizerTask.h"
#include "sync/CSynchronizer.h"
#include "sync/CSynchronizerTask.h"

#include <QList>

#include <functional>
#include <memory>

struct CSyncScript
{
    // The status left for an event; Success when not set.
    std::function<CFSDBOperations::Status(const CEvent&)> status;
    QList<CEvent> handled;
    bool scheduleDownloader = false;
    bool scheduleOfflineAvailable = false;

    int inboxChecks = 0;
    bool inboxCheckResult = true;
    int trashings = 0;
    int cleanups = 0;
    bool cleanupMore = false;
    int synchronizationEvents = 0;

    // isRunnable(): false when runnable is; with checkExpiry also false once
    // it was asked sliceChecks times (the time slice ran out).
    bool runnable = true;
    int sliceChecks = -1;
    int sliceChecksMade = 0;

    QList<quint64> schedules;
    // Changes what the trash task reads of the Space.
    std::function<void(CSynchronizerTask::CTrashTaskState&)> trashState;
};

class CScriptedSynchronizer : public CSynchronizer
{
public:
    CScriptedSynchronizer(CSpace* space, CTask* task, CSyncScript* script)
        : CSynchronizer(space, task), m_Script(script)
    {
    }
    bool process(CEvent& event) override
    {
        m_Status = Success;
        m_CurrentEvent = event;
        m_Script->handled.append(event);
        m_Status = m_Script->status ? m_Script->status(event) : Success;
        if (m_Script->scheduleDownloader)
            m_ScheduleDownloader = true;
        if (m_Script->scheduleOfflineAvailable)
            m_ScheduleOfflineAvailableTask = true;
        return m_Status == Success || m_Status == Skip;
    }
    bool processInboxCheck() override
    {
        ++m_Script->inboxChecks;
        return m_Script->inboxCheckResult;
    }
    bool processAutomaticFileTrashing(bool& more) override
    {
        ++m_Script->trashings;
        more = false;
        return true;
    }
    bool processAutomaticTrashCleanup(bool& changed) override
    {
        ++m_Script->cleanups;
        changed = m_Script->cleanupMore;
        return true;
    }
    bool createTaskSynchronizationEvent(const QString&, const CSoftLock&) override
    {
        ++m_Script->synchronizationEvents;
        return true;
    }

private:
    CSyncScript* m_Script;
};

template <class Task>
class CScriptedTask : public Task
{
public:
    CScriptedTask(quint32 spaceID, CSyncScript* script) : Task(spaceID), m_Script(script) {}

    void schedule(quint64 ms) override { m_Script->schedules.append(ms); }
    bool isRunnable(bool checkExpiry, bool inPerform) override
    {
        Q_UNUSED(inPerform)
        if (!m_Script->runnable)
            return false;
        if (checkExpiry && m_Script->sliceChecks >= 0 && m_Script->sliceChecksMade++ >= m_Script->sliceChecks)
            return false;
        return true;
    }
    // One run as a worker makes it: the Space fetched, the work done, the
    // Space let go.
    void run()
    {
        this->prepareTask();
        this->performTask();
        this->m_TaskSpace.clear();
    }

protected:
    CSynchronizerTask::CTrashTaskState readTrashTaskState() const override
    {
        CSynchronizerTask::CTrashTaskState state = Task::readTrashTaskState();
        if (m_Script->trashState)
            m_Script->trashState(state);
        return state;
    }
    std::unique_ptr<CSynchronizer> makeSynchronizer() override
    {
        return std::unique_ptr<CSynchronizer>(new CScriptedSynchronizer(this->m_TaskSpace.data(), this, m_Script));
    }

private:
    CSyncScript* m_Script;
};

using CTestSynchronizerTask = CScriptedTask<CSynchronizerTask>;
using CTestDelayedSynchronizerTask = CScriptedTask<CDelayedSynchronizerTask>;
