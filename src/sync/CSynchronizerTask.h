// Applies a Space's pending changes to its folder and its database: the
// events the log poller stored in tbl_eventin (in log order, at most 1000 per
// run) and the events the user's actions queued in the Space's GUI event
// manager (always first). Each event goes to a CSynchronizer; the status it
// leaves decides whether the event is done, parked with the delayed-event
// manager, or kept for a later run. Before the events the run may do the
// Space's inbox check and its automatic trash task; after them it schedules
// the tasks the handled events need and reschedules itself.
//
// The run holds the Space's task coordinator throughout, so it never runs
// together with the delayed synchroniser, the scanner, the archiver or the
// offline-available task of the same Space. Once it has held it for two
// seconds and another of those tasks waits for it, the run ends and comes
// back behind that task, so that the files it applied reach the folder (and
// local changes the database) while a long stream of events goes on.
#pragma once

#include "core/CRightMap.h"
#include "core/CSoftLocks.h"
#include "core/CSpaceTask.h"
#include "sync/CEventTally.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>

class CEvent;
class CSynchronizer;

class CSynchronizerTask : public CSpaceTask
{
public:
    explicit CSynchronizerTask(quint32 spaceID);
    ~CSynchronizerTask() override;

    void performTask() override;
    // The base task's gates and the Space's synchroniser gate.
    bool isRunnable(bool checkExpiry, bool inPerform) override;
    // Whether the synchroniser may apply this event.
    virtual bool checkEvent(const CEvent& ev) const;

    // Removes a handled incoming event; an own event read back from the log
    // first confirms its activity entry.
    bool deleteEventIn(CEvent& event, QSet<qint64>& changedDays) const;
    // Whether this device has caught up with the log position of the last
    // trash task and has no incoming event left.
    bool isTrashTaskLogPosOk();
    // The automatic trash task: true means go on with the events, false end
    // the run now (the task has rescheduled itself where wanted).
    bool processAutoTrashTask();

    // The trash interval for a soft-lock maximum age: at least 2 h, at most 6 h.
    static qint64 trashInterval(qint64 softLockMaxAge);
    // Whether the inbox check is due at now for a check last made at lastCheck.
    static bool isInboxCheckDue(qint64 now, qint64 lastCheck);

    // What the automatic trash task reads of its Space, once per run.
    struct CTrashTaskState
    {
        bool retention = false;      // data retention enabled
        bool autoTrashFlag = false;  // Space flag 0x400: retention trashes files
        quint32 expiry = 0;          // trash expiry in days
        bool negative = false;       // the stored expiry was negative
        CRightMap::ERightFlags rights;
        bool server375 = false;      // host server 3.7.5 or later
        qint64 softLockMaxAge = 0;
        qint64 lastTrashTaskTime = 0;
        // The task lock "SpaceTrashTask" (only read from 3.7.5 servers).
        CSoftLock lock;
        bool lockExists = false;
        bool lockOwn = false;
        bool lockSynced = false;
        bool lockDeleted = false;
    };

protected:
    virtual CTrashTaskState readTrashTaskState() const;

    // For the delayed synchroniser, which shares gate and scheduling.
    CSynchronizerTask(CTask::Task type, quint32 spaceID, const QString& name, const QString& description);

    // The processor of one run, for the Space and this task.
    virtual std::unique_ptr<CSynchronizer> makeSynchronizer();
    // Hands the days whose activities changed to the activity feed.
    void reportChangedDays(const QSet<qint64>& changedDays) const;

private:
    // Whether the oldest of the incoming rows read (IDs ascending) has
    // waited longer than the patience of CSynchronizerShare since a run
    // first read it; notes when the rows were first read.
    bool isIncomingOverdue(unsigned int oldestID, unsigned int newestID, qint64 now);

    CEventTally m_Applied{"applied"};
    // When runs first read incoming rows: (the highest row ID read, when),
    // both ascending; an entry goes once every row up to its ID is applied.
    QList<QPair<unsigned int, qint64>> m_IncomingSeen;
    // The incoming row whose handling failed last: it does not go first
    // again, so that a row that keeps failing does not hold up the user's
    // own events.
    unsigned int m_FailedIncomingID = 0;
};
