// Applies incoming events and the events of the user interface and the local
// API to a Space's folder and database, on behalf of one run of the
// synchroniser task or the delayed synchroniser task.
//
// process() takes one event: the status goes back to Success, the event
// becomes the current event, the event group starts anew and the
// file-system-changed flag is cleared before and after; the event goes to
// the one handler of its type, and the (possibly changed) event, above all
// its log ID, goes back to the caller.
//
// Every handler follows one skeleton: Abort when not runnable, Error without
// Space, Skip for an event its view calls invalid, a refusal (Skip, with a
// warning) of a log event whose sending device may not make it, then one
// transaction for the rows, the activity entry and, for events of the user's
// own interface, the outgoing event; notifications after the commit.
//
// The source files: CSynchronizer.cpp (frame, dispatch, sender check,
// handlers still to come), CSynchronizerVersions.cpp (new file versions and imports),
// CSynchronizerCleanup.cpp (trash clean-up, retention trashing, version
// limits, blob and publication clean-up, offline downloads).
#pragma once

#include "core/CRightMap.h"
#include "sync/CFSDBOperations.h"

#include <QByteArray>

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
    // Moves files whose retention period expired into the trash, at most
    // 1000 per pass; more tells whether at least one was moved.
    virtual bool processAutomaticFileTrashing(bool& more);
    // Deletes for good what has been in the trash longer than the Space's
    // trash expiry; changed tells whether something was deleted.
    virtual bool processAutomaticTrashCleanup(bool& changed);
    // Queues the task-synchronisation event of a finished Space-wide task.
    virtual bool createTaskSynchronizationEvent(const QString& taskName, const CSoftLock& lock);

    // ---- Rules the file and version handlers apply after a change --------------------------------

    // Deletes the versions of the file beyond the Space's server version
    // count (never the current one), each with its event for the others.
    bool checkAndHandleDeleteVersionsByVersionLimit(CDBFile& file);
    // The same for every file of the Space over the count.
    bool checkAndHandleDeleteVersionsByVersionLimit();
    // Queues the deletion of a deleted version's blob on the storage server
    // once no live version uses it.
    bool checkAndHandleDeleteBlobOnServer(CDBVersion& version);
    // Marks the publication of the version being deleted deleted; with
    // sendUnpublish also queues the removal of the published copy.
    bool deletePublishedVersion(bool sendUnpublish, const CDBVersion& version);
    // Schedules the download of the version's blob when the offline cache
    // or the local folder needs it.
    bool checkAndHandleDownloadOfflineAvailableVersion(CDBFile& file, CDBVersion& version);

    // Bytes encrypted with the local crypter, brought to its current key;
    // the input unchanged when that cannot be done.
    static QByteArray recrypt(const QByteArray& data);

protected:
    // Handles the current event by its type, leaving the status.
    virtual bool processCurrentEvent();

    // The sender check of the skeleton for a log event (own events read back
    // included): the member of the event's creating device must be active,
    // on an active device, and hold the rights. False, with a warning, when
    // the event is refused: the handler ends with Skip, not to be retried,
    // since every run (and every member's client) decides alike. Events of
    // this device's own interface pass.
    bool checkSender(CRightMap::ERightFlags needed);

private:
    // ---- Handlers: each reads m_CurrentEvent and leaves m_Status --------------------------------
    bool processCreateFileVersion();
    bool processImportFileVersion();
    bool processMoveFile();
    bool processMoveDirectory();
    bool processDeleteDirectory();
    bool processDeleteFileVersion();
    bool processSetCommentData();
    bool processSetPublishData();
    bool processSetInboxData();
    bool processSetCurrentFileVersion();
    bool processSetFileData();
    bool processCreateDirectory();
    bool processExportFileVersion();
    bool processSetServerVersionCount();
    bool processSetSpaceMetaData();
    bool processSetWebAccess();
    bool processSetReadConfirmation();
    bool processSetDataRetention();
    bool processSetAutomaticTrashCleanup();
    bool processSetFileLifeCycle();
    bool processSetDefaultJoinMode();
    // A handler that is not there yet: assertion "false", Error, so that the
    // event stays queued.
    bool notYetHandled();

    // Moves one expired file into the trash for the retention run.
    bool trashExpiredFile(CDBFile& source, const QDateTime& now);
};
