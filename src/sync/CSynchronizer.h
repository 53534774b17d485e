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
// limits, blob and publication clean-up, offline downloads),
// CSynchronizerComments.cpp (comments and publications),
// CSynchronizerInbox.cpp (inbox events and the inbox check),
// CSynchronizerSettings.cpp (Space-wide settings and file life-cycle data),
// CSynchronizerMoves.cpp (moves, renames, trashing and untrashing),
// CSynchronizerDeletions.cpp (final deletions of versions and folders),
// CSynchronizerFolders.cpp (new folders, file data, current versions,
// exports and the inbox user's invitation).
#pragma once

#include "core/CRightMap.h"
#include "db/CDBUnconfirmedMoves.h"
#include "sync/CFSDBOperations.h"

#include <QByteArray>
#include <QSet>

class CDBSpaceMeta;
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
    // Invites the configured inbox user into the Space as a Read/Write
    // member: Skip when it already is an active or invited member, or when
    // the local member may not invite.
    bool inviteInboxUser();
    // Moves files whose retention period expired into the trash, at most
    // 1000 per pass; more tells whether at least one was moved.
    virtual bool processAutomaticFileTrashing(bool& more);
    // Deletes for good what has been in the trash longer than the Space's
    // trash expiry; changed tells whether something was deleted.
    virtual bool processAutomaticTrashCleanup(bool& changed);
    // Queues the task-synchronisation event of a finished Space-wide task.
    virtual bool createTaskSynchronizationEvent(const QString& taskName, const CSoftLock& lock);
    // Sends again, as new events and oldest first, this device's own new
    // versions, folder creations, moves and deletions, comments, choices of
    // the current version, file attributes, document dates, delete
    // blockers, publications, unpublishes and inbox changes that the log
    // refused for want of rights, each once the local member holds the
    // right every member asks of its kind (to change files; to publish;
    // for an unpublish or an inbox deletion also to delete for good);
    // nothing while it does not. A version's blob is uploaded
    // again with it: nobody took the version in, so anyone's clean-up may
    // have removed it from the server.
    // sent counts the events queued. False when the rows cannot be read or
    // an event cannot be queued (what was queued before stays queued).
    bool resendRefusedOwnVersions(int& sent);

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
    // on an active device, and hold every right of `needed` and, when
    // `anyOf` is not empty, at least one right of `anyOf`. False, with a
    // warning, when the event is refused: the handler ends with Skip, not to
    // be retried, since every run (and every member's client) decides alike.
    // Events of this device's own interface pass.
    bool checkSender(CRightMap::ERightFlags needed, CRightMap::ERightFlags anyOf = CRightMap::ERightFlags());
    // The same for Space-wide settings: the sender must be an administrator
    // of the Space (the owner counts as one).
    bool checkSenderIsAdministrator();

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

    // ---- Helpers of the move, deletion, folder, file-data, current-version and export handlers ----

    // The common sender check behind checkSender and checkSenderIsAdministrator.
    bool checkSenderRights(CRightMap::ERightFlags needed, CRightMap::ERightFlags anyOf, bool administrator);
    // A refusal decided by the current event's own content: a log event ends
    // with Skip and a warning (every run would refuse it alike, and an Error
    // would hold up every later event), an event of the local interface with
    // the assertion and Error, so that its caller hears it.
    bool refuseEventContent(const char* assertion, const char* file, int line);
    // The entry or version (with its file) an event names by global ID, of
    // this Space. False when the handler ends here, with `result` as its
    // result: Skip for an ID this device does not know, the content refusal
    // for a row of another Space, Error when the database fails.
    bool loadNamedFile(const QByteArray& globalID, CDBFile& file, bool& result);
    bool loadNamedVersion(const QByteArray& globalID, CDBVersion& version, CDBFile& file, bool& result);
    // A path of the current event as sent when that text cannot exist on
    // disk (so the row is marked so), else the view's normalised form.
    QString sentPath(CEvent::Key key, const QString& normalised, const QString& name) const;
    // Whether a row can hold the name at all (one component, not empty).
    static bool isStorableName(const QString& name);
    // The current event is this device's own, read back from the log, and
    // this database applied it when it was made: the own activity entry its
    // header names is here (naming the file, for a file ID other than 0).
    // A database rebuilt from the log has no such entry.
    bool isOwnEventAppliedHere(unsigned int fileID) const;
    // For such an own move: whether this device moved the entry again
    // since, a move, rename, trashing or untrashing made here after it that
    // the log has not brought back yet: of the file (fileID), or else of the
    // folder that stood at path and name. That change follows this one in
    // the log and decides for every member. A change that came from the log
    // meanwhile, another member's ordered before this one, does not count.
    // False when the activity log cannot be read.
    bool isMovedHereSince(unsigned int fileID, const QString& path, const QString& name, bool& since);
    // The second stage of a version deletion read from the log: its
    // publication, its blob on the server (only when this device asked for
    // the deletion) and, with the last version, the file itself.
    bool deleteVersionFinally(CDBFile& file, CDBVersion& target, bool isOwnReadBack);
    // While a restore reads the log into a folder kept from before: the
    // file standing at the place of one whose last version the log deletes
    // goes the way another member's deletion takes a local copy, when its
    // content is one of the versions' (else it is kept, and the scan takes
    // it in as this member's).
    void takeOffCopyDeletedMeanwhile(const CDBFile& file);
    // Completes the entry with the sender's member, time stamp, type and the
    // file's path and name and inserts it; an entry of the local interface
    // gives its ID to the event.
    bool insertFileEntry(CDBLog& entry, CDBLogType::LogType type, const CDBFile& file);

    // ---- Helpers of the comment, publishing, inbox and Space-wide setting handlers ----------------

    // Fills an entry of the current event with the member of the device and
    // the file's path and name; false (refused) when the device is no member.
    bool fillMemberEntry(CDBLog& entry, const QByteArray& deviceGlobalID, CDBLogType::LogType type,
                         const CDBFile& file);
    // Inserts it; an entry of the local interface gives its ID to the event.
    bool insertMemberEntry(CDBLog& entry);
    // Whether the entry named by the header of a publication of the local
    // interface is its own first pass, which waited for the blob.
    bool publishEntryStands() const;
    // The opening steps of a setting-change record; false when the handler
    // is done (the status says how), true when the entry is to be written.
    bool isSettingRecordDue(bool viewValid);
    // Completes and inserts the entry of a setting change by the sender.
    bool insertSettingEntry(CDBLog& entry);
    // The folder row of an inbox, its Path and Name split from the inbox's
    // text as sent (a text that cannot exist on disk marks the row so).
    CDBFile makeInboxFolder(const QString& inboxPath, const QDateTime& createTime, quint32 creatorID);
    // The live folder row at an inbox's path, when there is one.
    bool findInboxFolder(const QString& inboxPath, CDBFile& folder, bool& found);
    // Stores a missing inbox folder with the folders above it (rows only);
    // folder becomes the stored row.
    bool storeInboxFolder(CDBFile& folder);

    // Keeps this device's own new version, refused as the current event was
    // read back for want of rights, as its unsent local change; nothing for
    // any other event. False when it cannot be kept.
    bool keepRefusedOwnVersion(const QByteArray& versionGlobalID);
    // The same for this device's own folder creation, move or deletion,
    // comment, choice of the current version, attribute change, document
    // date or delete blocker, kept whole: only one whose activity entry
    // this device wrote and whose result is what this device holds now, so
    // that sending it again sends nothing but what stands here. False when
    // it cannot be kept.
    bool keepRefusedOwnEvent();
    // Whether the entries the event names stand here as the event left them.
    bool refusedOwnEventStandsHere(CEvent& event, bool& stands);
    // Sends the kept event of the row again, as a new event, when it still
    // stands here, and drops the row; sent counts it. A kept event the
    // local member's rights do not let go out yet stays kept, and so do the
    // publication changes of a version held back before them (heldVersions).
    bool resendRefusedOwnEvent(CDBSpaceMeta& row, CRightMap::ERightFlags rights, QSet<QByteArray>& heldVersions,
                               int& sent);
    // The same keeping for this device's own publication, change of publish
    // data or unpublish. A kept unpublish shows the publication again, as
    // every other member still holds it (its public copy is still on the
    // server), until the unpublish goes out again and is taken in.
    bool keepRefusedOwnPublication();
    // A kept publication waits (hold) until its blob is at hand, asked for
    // meanwhile: the message builder copies it out for the public copy.
    bool refusedOwnPublicationWaits(CEvent& event, bool& hold);
    // A kept unpublish about to go out again ends the publication here
    // again, as the person did, so that its taken-in read-back removes the
    // public copy; version becomes the unpublished version.
    bool endRefusedOwnPublicationAgain(CEvent& event, CDBVersion& version);
    // Tells the views and the transfers that the version's publication
    // ended here.
    void signalPublicationEnded(const CDBVersion& version);
    // The same keeping for this device's own inbox creation, change or
    // deletion. A kept deletion shows the inbox live again, as every other
    // member and the inbox user still hold it, until it goes out again.
    bool keepRefusedOwnInboxChange();
    // A kept inbox deletion about to go out again (with the header it goes
    // out with) ends the inbox here again, as the person did.
    bool endRefusedOwnInboxAgain(CEvent& event);
    // Whether a kept own version's blob is at hand for the version to go out
    // again: in the version cache, or, where the cache has it no longer, on
    // the server as the storage answers; one gone from there is taken again
    // from the Space folder's file while that still holds the version (the
    // version then names its new blob). KB_Wait: no answer yet, asked again
    // on a later run; KB_Lost: the content is nowhere, nothing may go out.
    // False only when the database fails.
    enum KeptBlob { KB_Ready, KB_Wait, KB_Lost };
    bool checkKeptVersionBlob(const CDBFile& file, CDBVersion& version, KeptBlob& outcome);
    // The entry a kept change shows on gained or lost its "not sent" words:
    // the window and the API's listeners hear that it changed.
    void announceKeptChangeEntry(const CDBFile& entry);

    // What isMovedHereSince() has read of the activity log in this run.
    CDBUnconfirmedMoves m_UnconfirmedMoves;
    // The last sender check refused an active member on an active device
    // for want of rights alone.
    bool m_SenderLackedRights = false;
};
