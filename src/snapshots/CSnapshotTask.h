// Makes, announces, retires and loads a Space's snapshots.
//
// On an active Space the task decides when a new snapshot is due, waits
// until the Space is quiet, writes the snapshot file, checks it, packs it
// into the version cache and announces it through the Space's snapshot log;
// the device whose snapshot is the newest retires the older ones. It reads
// the snapshot log of every member and applies its create and delete events
// to tbl_snapshot. While a Space is joined or restored from a snapshot it
// loads the most recent usable one and ends that phase.
//
// Everything in the snapshot log and every downloaded snapshot comes from
// another member: an event or a record that cannot be used is passed over
// with a warning and never stops the task.
#pragma once

#include "core/CSpaceTask.h"
#include "db/CDBSnapshot.h"

#include <QByteArray>
#include <QMap>

class CEvent;

class CSnapshotTask : public CSpaceTask
{
public:
    // Schema version of the snapshots this program makes.
    static constexpr unsigned int s_DatabaseVersion = 51;

    explicit CSnapshotTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool inPerform) override;

    // ---- Exposed for the tests of each step
    bool hasToCreateSnapshot(const CDBSnapshot& mostRecent);
    bool readyToCreateSnapshot();
    bool hasUnfinishedEventsOrTransfers();
    bool createSnapshot(const CDBSnapshot& mostRecent);
    bool readSnapshotLog();
    bool processEvents();
    bool readAndProcessSnapshotLog();
    bool processSnapshotEvent(CEvent& event);
    bool checkEvent(const CEvent& event);
    bool processCreateSnapshot(CEvent& event);
    bool processDeleteSnapshot(CEvent& event);
    bool checkDeleteOldSnapshots(const CDBSnapshot& mostRecent);
    bool deleteSnapshot(const CDBSnapshot& snapshot);
    bool createDeleteSnapshotEvent(const CDBSnapshot& snapshot);
    bool prepareTransferOut();
    void resetRequestOrProgress(bool toggleTasks);

    bool handleSnapshotPhase();
    bool loadSnapshot(CDBSnapshot& snapshot);
    bool loadFailed(const CDBSnapshot& snapshot);
    bool endLoad(const CDBSnapshot& snapshot, bool success, bool failedCompletely);
    bool handleInvalidSnapshot(CDBSnapshot& snapshot, bool deleteIt);

    // The bytes a new snapshot is given room for: half the database file
    // without a previous snapshot, else 110 % of the previous one's size,
    // never more than twice the database file (the size is another member's
    // claim). Below 1 when no estimate can be made.
    static qint64 estimateSize(qint64 previousSize, qint64 databaseFileSize);

    // The last delay asked for (-1: none); the tests read it too.
    qint64 m_LastScheduleMs = -1;
    // When the snapshot log was last read (ms, database clock); set by tests.
    qint64 m_LastSnapshotLogRead = 0;
    // A snapshot that could not be made is not tried again until the wait
    // its failure asked for is over (5 minutes where it asked for none),
    // counted from the failure (ms, database clock; 0: none). Each try holds
    // the Space and reads its whole database, and the task is woken far
    // more often than that.
    qint64 m_CreateFailedAt = 0;
    qint64 m_CreateWaitMs = 0;
    static constexpr qint64 kFailedCreateWaitMs = 300000;

    void schedule(quint64 ms) override;

    // A due snapshot's quiet moment: true when the Space is ready and its
    // snapshot in progress, so that it may be written now. A ready Space not
    // yet in progress is set so and the task runs again; a Space in progress
    // that is no longer ready lets its tasks go again when rows wait (only
    // they could handle them), or is looked at again shortly when only runs
    // still finishing stand in the way.
    bool holdSpaceForSnapshot();
    // That short look, in ms.
    static constexpr quint64 kWindDownLookMs = 1000;

private:
    void activeRun();
    CDBSnapshot mostRecent(const QSet<CSnapshot::Phase>& phases, unsigned int maxDatabaseVersion = 0);
    // Whether the event's sender may have written it: the header's creator
    // is the creator or deleter it names, and not a device the member table
    // shows kicked or gone.
    bool isSenderAllowed(const CEvent& event, const QByteArray& namedDevice);

    QMap<QByteArray, int> m_FailedLoads;
};
