// Turns a Space's local changes into database changes and outgoing events.
// The scanner stores what it found in the Space folder as local file-system
// events in tbl_eventfs; each run reads at most 1000 of them in the order
// they were written and hands them one by one to a CArchiver, whose status
// decides whether the event is done, kept for the next run, or whether all
// pending events are dropped for a fresh scan. Files whose new version had
// to be delayed (another process held them open or was still writing) are
// looked at again at most every 30 s, and this device's automatic soft locks
// are checked after successful runs.
//
// The run holds the Space's task coordinator throughout, so it never runs
// together with the synchroniser, the delayed synchroniser, the scanner or
// the offline-available task of the same Space.
#pragma once

#include "core/CSpaceTask.h"
#include "sync/CEventTally.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class CArchiver;
class CEvent;

class CArchiverTask : public CSpaceTask
{
public:
    explicit CArchiverTask(quint32 spaceID);
    ~CArchiverTask() override;

    void performTask() override;
    // The base task's gates and the Space's archiver gate.
    bool isRunnable(bool checkExpiry, bool inPerform) override;

    // Drops the Space's pending file-system events, so that events left
    // from an earlier run of the program are never applied.
    bool initialize();
    int getInitializeCount() const { return m_Initialized.load(); }

    // Whether the archiver handles the event: the four local file-system types.
    bool checkEvent(const CEvent& ev) const;
    // Deletes the handled events from tbl_eventfs and clears the rescan
    // errors they raised.
    bool deleteEventFS(const QList<CEvent>& events);

    // Whether this task's events left paths waiting for a rescan (as of the
    // end of its last run).
    bool hasRescanError() const { return m_RescanError.load(); }
    void setRescanError(bool on) { m_RescanError.store(on); }

    // How many runs in a row may end with Error on the same event before the
    // event counts as no longer matching disk and database.
    static constexpr int kMaxFailedRuns = 10;

protected:
    // The processor of one run, for the Space and this task, with the
    // Space's memory of the entries named to the person.
    virtual std::unique_ptr<CArchiver> makeArchiver();

private:
    // Whether a created or modified event is taken without waiting for the
    // file to be closed.
    static bool isForced(const CEvent& event, bool spaceForced, qint64 delayMs, qint64 now);
    static void applyForce(CEvent& event, bool spaceForced, qint64 delayMs, qint64 now);
    // Notes that the run ended with Error on the row (its ID and event
    // digest); true once the same row failed kMaxFailedRuns runs in a row.
    bool failedTooOften(unsigned int rowID, const QByteArray& md5);
    void forgetFailures();

    qint64 m_LastDelayedCheck = 0;
    qint64 m_LastSoftLockCheck = 0;
    bool m_HasDelayedVersions = true;
    // The row the last run stopped at with Error, and in how many runs in a
    // row it did.
    unsigned int m_FailedRowID = 0;
    QByteArray m_FailedRowMD5;
    int m_FailedRuns = 0;
    CEventTally m_Archived{"archived"};

    std::atomic<int> m_Initialized{0};
    std::atomic<bool> m_RescanError{false};
};
