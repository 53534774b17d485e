// Applies incoming events and the events of the user interface and the local
// API to a Space's folder and database, on behalf of one run of the
// synchroniser task or the delayed synchroniser task.
//
// The frame is here: per event the status goes back to Success, the event
// becomes the current event and the event group starts anew, and the
// file-system-changed flag is cleared before and after. The operations by
// event type, the inbox check and automatic file trashing are filled in with
// the rest of the synchroniser; until then they are overridable steps that
// change nothing and do not claim success for an event they did not apply.
#pragma once

#include "sync/CFSDBOperations.h"

class CSoftLock;

class CSynchronizer : public CFSDBOperations
{
    Q_OBJECT

public:
    CSynchronizer(CSpace* space, CTask* task);
    ~CSynchronizer() override;

    // True while the folder was already changed for the current event (it
    // must be finished), else the task's isRunnable(false, true), else the
    // Space's synchroniser gate.
    bool isRunnable() override;

    // Applies one event; true for Success or Skip. The final status stays in
    // m_Status; the (possibly changed) event is copied back to the caller.
    virtual bool process(CEvent& event);
    // The periodic inbox check of an inbox user; true on success.
    virtual bool processInboxCheck();
    // Moves files whose retention period expired into the trash; more tells
    // whether at least one was moved.
    virtual bool processAutomaticFileTrashing(bool& more);
    // Deletes for good what has been in the trash longer than the Space's
    // trash expiry; changed tells whether something was deleted.
    virtual bool processAutomaticTrashCleanup(bool& changed);
    // Queues the task-synchronisation event of a finished Space-wide task.
    virtual bool createTaskSynchronizationEvent(const QString& taskName, const CSoftLock& lock);

protected:
    // Handles the current event by its type, leaving the status. Until the
    // handlers exist nothing is applied and the status is Error, so that the
    // event stays queued.
    virtual bool processCurrentEvent();
};
