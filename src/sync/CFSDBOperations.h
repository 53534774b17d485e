// The toolbox with which the tasks of a Space change its local folder and its
// database rows in step, and the frame around each such change.
//
// An object lives for one run of one task, on that task's thread, bound to
// one Space. It records the outcome of the current unit of work (Status),
// holds the event being handled and the group ID shared by every event sent
// out while handling it, tells the owning task which follow-up tasks to
// schedule (the m_Schedule... flags, read when the run ends), and announces
// changed files, versions and inbox folders through its signals, which the
// switchboard relays (queued) to the user interface, the local API and the
// caches.
//
// Every step ends with exitProcessing(status, context): the status only
// moves on within one unit of work, and the result is true exactly for
// Success and Skip. KL_EXIT_PROCESSING(status) passes the caller's place.
//
// Local paths of entries are built only by localPathOf(): names come from
// other members, so a path that would leave the Space folder, or pass
// through a symbolic link inside it, is never touched on disk.
#pragma once

#include "core/CRescanErrorInfo.h"
#include "db/CDBFile.h"
#include "db/CDBInbox.h"
#include "db/CDBLogType.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "fs/CFSInfo.h"
#include "kernel/CContext.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "sync/CDelayedEventManager.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class CDBLog;
class CFile;
class CFileRecord;
class CSpace;
class CTask;

class CFSDBOperations : public QObject, public CKernel
{
    Q_OBJECT

public:
    // The outcome of a step. Only Success and Skip count as success.
    enum Status {
        Success = 0,
        Skip = 1,
        Abort = 2,
        Error = 3,
        Rescan = 4,
        Delay = 5,
        WaitForDownload = 6
    };
    Q_ENUM(Status)

    // What a signal helper does to the GUI item cache before it emits.
    enum ChangeInItemCache {
        MaybeStore = 0,
        Invalidate = 1
    };
    Q_ENUM(ChangeInItemCache)

    // Whether the last component of a local path may be a symbolic link:
    // only a removal, which removes the link itself, allows it.
    enum LastComponent {
        LC_NoLink = 0,
        LC_LinkAllowed = 1
    };

    CFSDBOperations(CSpace* space, CTask* task);
    ~CFSDBOperations() override;

    // ---- Frame -----------------------------------------------------------------------------------

    // Whether the owning task may go on; derived processors add their gate.
    virtual bool isRunnable();
    // The continuation test handed to long operations: asks the virtual
    // isRunnable() of this object before each further piece of work.
    std::function<bool()> isRunnableCallback();

    // Records the outcome of a step; true for Success and Skip. The caller
    // keeps context pushed for the call, so the log line names the caller.
    bool exitProcessing(Status status, const CContext& context);
    Status getStatus() const { return m_Status; }
    static QString statusToString(Status status);

    // The group ID of the events sent while handling the current event;
    // made on first demand.
    QByteArray getEventGroupGlobalID();

    CSpace* getSpace() const { return m_Space; }
    CTask* getTask() const { return m_Task; }

    // ---- Local paths -----------------------------------------------------------------------------

    // The local path of the entry (dbPath + name in database form) below the
    // Space root. False, and nothing to be touched on disk, when the raw
    // texts hold an empty, "." or ".." component, when the result does not
    // lie below the root, or when a component below the root is a symbolic
    // link (lstat), except a last one when lastComponent allows it.
    bool localPathOf(const QString& dbPath, const QString& name, CPath& localPath,
                     LastComponent lastComponent = LC_NoLink) const;
    bool localPathOf(const CDBFile& entry, CPath& localPath, LastComponent lastComponent = LC_NoLink) const;
    // The same check for an already built local path.
    bool isSafeLocalPath(const CPath& localPath, LastComponent lastComponent = LC_NoLink) const;

    // ---- Signal helpers --------------------------------------------------------------------------

    void signalPathChanged(const CDBFile& file, ChangeInItemCache change);
    void signalFilesChanged(const CDBFileList& files, ChangeInItemCache change);
    void signalVersionChanged(const CDBVersion& version, ChangeInItemCache change);
    void signalVersionsChanged(const QList<CDBVersion>& versions, ChangeInItemCache change);
    void signalVersionArchivedChanged(CDBVersion version);
    void signalNewFileVersionReceived(const CDBFile& file, const CDBVersion& version);
    void signalInboxChanged(const CDBInbox& inbox, const CDBFile& inboxDir, ChangeInItemCache change);
    void signalTrashContentChanged(const CDBFile& source, const CDBFile& target);
    void signalFileUnpurged(const CDBFile& file);
    // An entry whose copy now stands on disk at `local`: its version in the
    // file system and FSID stored, the change announced.
    bool recordBackOnDisk(CDBFile& entry, unsigned int versionIDInFS, const CPath& local);
    void signalFilePurged(const CDBFile& file);
    void signalFileDelayed(quint32 spaceID, const QString& path, const QString& name, bool isDir, bool trashed,
                           CDelayedEventManager::FileDelayType delayType);
    void signalFileUndelayed(quint32 spaceID, const QString& path, const QString& name, bool isDir, bool trashed,
                             CDelayedEventManager::FileDelayType delayType);
    void signalFileAllUndelayed(quint32 spaceID, CDelayedEventManager::FileDelayType delayType);

    // ---- Downloads, delete jobs, records from the file system ------------------------------------

    // Whether the version's blob is in the version cache; sets its Archived
    // flag in memory.
    bool checkVersionArchived(CDBVersion& version);
    // Makes sure the version's blob will be fetched.
    bool scheduleDownloadBlob(const CDBVersion& version, bool userRequested, bool scheduleNow);
    // Queues a delete job (blob or published copy) in the upload queue.
    bool insertTransferDelete(CTransferTypes::Type type, QByteArray resourceGlobalID, QByteArray eventData);
    // The folder form: nothing on disk changes.
    bool correctTimeStampsInFS(CDBFile& folder);
    // Replaces a permission set the platform cannot represent (record only).
    void checkAndCorrectPermissions(CDBFile& file);
    // p & 0x7077 with the owner bits mirrored into the user bits.
    static QFileDevice::Permissions mirrorOwnerPermissions(QFileDevice::Permissions permissions);

    static bool entryFromFS(const CFileRecord& record, CDBFile& file, CDBVersion& version, CSpace* space);
    bool dirFromFS(const CFileRecord& record, CDBFile& file) const;
    bool fileFromFS(const CFileRecord& record, CDBFile& file, CDBVersion& version) const;

    CDBLogType::LogType logTypeForMove(const QString& sourcePath, const QString& sourceName, bool sourceIsDirectory,
                                       bool sourceIsTrashed, const QString& targetPath, const QString& targetName,
                                       bool targetIsDirectory, bool targetIsTrashed) const;
    CDBLogType::LogType logTypeForMove(const CDBFile& source, const CDBFile& target) const;

    // Writes the content of a version to the local path: from the offline
    // archive when the version is kept there, else from the version cache.
    // With scheduleDownload false no download is queued for a missing blob.
    bool getBlob(CDBVersion version, CDBFile file, CPath localPath, bool scheduleDownload);

    // ---- Events written for the other members ----------------------------------------------------

    static CEvent makeCreateDirectoryEvent(const CDBFile& file, CSpace* space, const QByteArray& eventGroupGlobalID);
    static CEvent makeCreateFileVersionEvent(bool isNewFile, const CDBFile& file, const CDBVersion& version,
                                             const CDBVersion& parentVersion, CSpace* space,
                                             const QByteArray& eventGroupGlobalID);
    static CEvent makeSetCurrentFileVersionEvent(const CDBVersion& version, const QByteArray& eventGroupGlobalID,
                                                 const QList<CDBVersion>& conflictedVersions);
    static CEvent makeMoveFileOrDirEvent(const CDBFile& source, const CDBFile& target, const CPath& deletePath,
                                         unsigned int deletePathCount, CSpace* space,
                                         const QByteArray& eventGroupGlobalID);
    static CEvent makeDeleteFileVersionEvent(const CDBVersion& version, const QByteArray& eventGroupGlobalID,
                                             const QDateTime& deleteTime);
    static CEvent makeDeleteDirectoryEvent(const CDBFile& file, const QByteArray& eventGroupGlobalID);
    static CEvent makeCreateCommentEvent(const CDBVersion& version, const QByteArray& eventGroupGlobalID,
                                         const QDateTime& createTime, const QString& comment,
                                         const QStringList& emailUsers);

    bool insertEventOut(CEvent& event);
    bool sendCreateFileVersionEvent(bool isNewFile, CDBFile& file, CDBVersion& version,
                                    const CDBVersion& parentVersion, const CDBLog& parentLog, const QString& comment,
                                    const QStringList& emailUsers);
    bool createAndSendComment(const CDBFile& file, const CDBVersion& version, const CDBLog& parentLog,
                              const QDateTime& createTime, const QString& comment, const QStringList& emailUsers);
    bool sendCommentAsEmail(const CDBFile& file, const CDBVersion& targetVersion, quint32 commentID,
                            const QString& comment, const QStringList& users);

    // ---- Folders, name conflicts, path checks ----------------------------------------------------

    bool createOrUpdateOrReuseDirectory(CDBFile& target, bool updateFileSystemState, CDBFile* existing);
    bool setNameConflict(CDBFile& path, bool virtualize);
    bool clearNameConflict(CDBFile& path, bool devirtualize, const CDBLog& log);
    bool checkAndHandleNameConflict(CDBFile& file, const CDBLog& log);
    // Renames the entry at fullPath (database folder `path`, its `name`) on
    // this disk to "name (n).suffix" (a folder's "name (n)"), free on disk
    // and among the live rows in any letter case, because `twinName` beside
    // it has its name but for letter case; tells the person so in the
    // activities. On CT_Renamed, name and fullPath are the new ones.
    enum CaseTwinRename { CT_Renamed, CT_NoFreeName, CT_CannotRename, CT_Failed };
    CaseTwinRename renameCaseTwinOnDisk(const QString& path, QString& name, bool isDirectory, CPath& fullPath,
                                        const QString& twinName);
    // The two ways of checkAndHandleNameConflict with two or more entries.
    bool handleIncomingTwinOfAFileOnDisk(CDBFile& file, CDBFileList& entries, const CDBLog& log);
    bool handleNameConflictGroup(CDBFile& file, CDBFileList& entries, const CDBLog& log);
    // Marks every entry of the group (one transaction, with the activity
    // entries of a conflict from the log); with virtualizeOthers all but
    // file leave the disk, without it file alone does.
    bool markNameConflicts(CDBFile& file, CDBFileList& entries, const CDBLog& log, bool virtualizeOthers);
    bool isPathTooLong(const QString& path, const QString& name, bool isDirectory) const;
    void checkAndCorrectPathInvalid(CDBFile& file) const;
    bool checkPathInvalidAndUpdateDB(CDBFile& file);
    CDBFile mkDefaultDirToForce(const CDBFile& file, const QString& path, const QString& name) const;
    bool setRescanErrorAndTriggerScan(const CPath& path, CRescanErrorInfo::Error error);
    // Checks the raw texts: the Path (database form) has no empty, "." or
    // ".." component, every component and the Name are valid names, and the
    // Name is one component. The Space root (empty path, name "/") is valid.
    static bool isPathOrFileNameInvalid(const QString& path, const QString& name);
    // The file's place in the backup folder of a Space being restored, with
    // the checks localPathOf makes below the Space root.
    static bool backupPlaceOf(const CPath& backupRoot, const CDBFile& file, CPath& place);

    // ---- Virtual entries -------------------------------------------------------------------------

    bool isPathVirtual(CDBFile& entry);
    bool virtualizeOrDevirtualize(CDBFile& target, bool virtualize);
    static CDBFile getDevirtualizeCandidate(const CDBFileList& paths);

    // ---- Deleting paths --------------------------------------------------------------------------

    // Hides the folder rows of up to `levels` levels from `path` up that have
    // no visible entries left. The folder goes from disk with its row unless
    // the disk already shows the change (a move or deletion the user made
    // there): whatever stands at that place then is the user's, made since.
    enum DiskCleanUp { DC_RemoveFromDisk, DC_RowsOnly };
    bool deletePath(const CPath& path, unsigned int levels, bool trashed, DiskCleanUp disk = DC_RemoveFromDisk);
    bool deleteDirInFS(CDBFile& dir, bool withFilteredContent);
    bool deleteFilteredDirContentInFS(CDBFile& dir);
    bool deleteFSDir(const CPath& localPath, bool recursive);
    bool deleteFSFile(const CPath& localPath);
    static bool calculateDeletePath(const CDBFile& target, const CDBFile& trashRoot, CPath& deletePath,
                                    unsigned int& levels);
    bool deleteDelayedFileVersion(CDBFile& file, CDBVersion& delayedVersion, bool deleteFile, bool goneFromFS);
    bool cleanupFSEvents(unsigned int spaceID);
    // Where content that exists only on this device goes when the folder
    // holding it is removed: "recovered/<Space ID>" in the data folder, the
    // entries at their places in the Space.
    CPath recoveryFolder() const;

    // ---- Trash clean-up --------------------------------------------------------------------------

    bool deleteFromTrash(const QDateTime& olderThan, const QString& path, bool& changed);
    bool deleteVersionsOfTrashedFiles(const QDateTime& olderThan, const QString& path,
                                      QSet<QString>& pathsContainingNonDeletable, bool& changed);
    bool deleteTrashedDirs(const QDateTime& olderThan, const QString& path, const QSet<QString>& dirPathsNonDeletable,
                           bool& changed);

    // ---- Folders, versions and moves in database and disk ----------------------------------------

    // Stores one folder row (new, or the one already at its place updated)
    // with its activity entry; log may be empty or already inserted.
    bool createDirectory(CDBFile& target, CDBLog& log, bool inFS);
    // Makes every folder on the entry's path a visible row, deepest existing
    // one downwards, and gives the entry its parent's Virtual,
    // OfflineAvailable and InvalidPathName state.
    bool forcePath(CDBFile& file, bool inFS, bool includeSelf);
    // Turns the content of one local file (or an imported one) into the
    // right file, version and log rows and outgoing events.
    bool createFileVersion(CDBFile& targetFile, CDBVersion& version, CDBInbox& inbox, bool& delayCreateBlob,
                           const QString& importPathAndName, const QString& comment);
    // Records one move, rename, trashing or untrashing of an entry.
    // Whether the activity entry carries the file ID among its file metas.
    static bool logNamesFile(const CDBLog& entry, unsigned int fileID);
    bool moveFileOrDir(CDBFile& source, CDBFile& target, const QString& deletePath, unsigned int deletePathCount,
                       bool inTrash, bool generateEvent);

    // ---- Local copies: blobs, purging, restoring, moves on disk ----------------------------------

    // Whether the local file still holds the version the row says is on
    // disk: size and modify second both equal the version's, or else its
    // content hash equals the version's fingerprint; with the setting
    // "hash-compare-files" on, the hash decides whenever the sizes agree. A
    // check that cannot be made counts as modified (ok false).
    bool isLocalCopyUnmodified(const CFileRecord& disk, const CDBFile& file, const CDBVersion& version,
                               bool* ok = nullptr) const;
    // The same for the file at its local place; a missing file is unmodified.
    bool isLocalCopyUnmodified(const CPath& localPath, const CDBFile& file, const CDBVersion& version,
                               bool* ok = nullptr) const;
    // Whether a local file holds the content of a version that the row does
    // not record on disk there: only the content hash proves that. Size and
    // modify second prove no more than that a recorded copy was left alone;
    // two versions of one size made within a second share them.
    bool holdsVersionContent(const CFileRecord& disk, const CDBFile& file, const CDBVersion& version,
                             bool* ok = nullptr) const;
    // Ends a step that found a local edit not yet taken in: Delay, and the
    // file's folder goes to the Space's notifications so the edit is scanned
    // and becomes a version of its own.
    bool delayForLocalEdit(const CPath& localPath);

    // Copies the content of a version, when identical, from the Space's
    // backup folder (moves it with move).
    bool copyBlobFromBackup(const CDBFile& file, const CDBVersion& version, const CPath& target, bool move);
    // Stores the local file as the blob of a new version in the version
    // cache and fills in the version's blob fields; the caller commits.
    bool importBlob(const CDBFile& file, CDBVersion& version, const CPath& source);

    bool purgeFile(CDBFile& dbFile);
    bool purgeDirectory(CDBFile& dbDir);
    // Removes (or caches) the local file of the version on disk; no row changes.
    bool deleteFileVersionInFS(CDBFile& dbFile, CDBVersion& version);

    // Writes the version into its place. With clearPlace, the file at the
    // place is replaced: clearPlace takes it away once the version is whole
    // on the disk beside it, and says whether the place is free; when it is
    // not, the version is not placed and the status stays clearPlace's.
    // The version's bytes reach the disk before the name that shows them,
    // and the name before the return, so that the caller's row recording the
    // version on disk is never ahead of the disk after a power cut; in a
    // placement batch (below) a version whose place is free waits for the
    // batch instead, and the caller records nothing.
    bool restoreFileVersionInFS(CDBFile& file, CDBVersion& version,
                                const std::function<bool()>& clearPlace = std::function<bool()>());

    // From here on, a version un-purged into a free place waits, whole in
    // its temporary, for flushPlacements: their bytes are forced onto the
    // disk together, then each goes under its name, the folders are forced,
    // and only then do the rows record them as on the disk, all in one
    // transaction. One forcing for many files instead of two waits each.
    void beginPlacementBatch() { m_BatchPlacements = true; }
    // Places and records what waits. A version that cannot be put under its
    // name (its place taken meanwhile, the disk failing) is given back as a
    // failed placement is, its row unchanged: a later run tries it again.
    // False with the status set when any did not reach its place and row.
    bool flushPlacements();
    int pendingPlacements() const { return m_Placements.size(); }
    // A move on disk forces the folders whose names it changed before the
    // caller's rows record it. With true, the folders are only noted, each
    // once, for the caller's batch; with false, what was noted is forced
    // now (before the batch's commit). A folder that cannot be forced is
    // logged and noted: the move stands on disk, but its rows wait
    // (takeNameForcingFailure), as after any other forcing that failed.
    void batchNameForcing(bool batched);
    // Whether a forcing of names failed since the last call; clears it.
    bool takeNameForcingFailure() { return std::exchange(m_NameForcingFailed, false); }
    // A folder noted for forcing that is gone from the disk: the nearest
    // one still there within the Space folder, forced instead.
    bool forceFolderThatHoldsItsGoing(const CPath& folder);
    // Gives the temporaries of the folder that hold the version's file moved
    // out of the backup folder (left by a program stopped half-way) back to
    // the file's place there; none is removed unless it is an empty or a
    // mere copy of what that place holds.
    static void giveBackLeftoversFromBackup(const CPath& folder, const QByteArray& versionGlobalID,
                                            const CPath& backupPlace);
    // The same for one such temporary, with a log line of the outcome.
    static void giveBackToBackup(const CPath& leftover, const CPath& backupPlace);

    // Test-only: called with the name of each point of a restore or a purge
    // where a killed program must lose nothing, and before a local file's
    // content is copied into the version cache. Null (the default) does
    // nothing.
    using CrashPoint = void (*)(const char* name);
    static void setCrashPointHook(CrashPoint hook);
    bool restoreDirInFS(CDBFile& dir);
    bool unPurgeDirectory(CDBFile& dbDir);
    bool forcePathInFS(const CDBFile& file);
    bool setPermissionsAndAttributes(CFile& diskFile, CDBFile& dbFile, CDBVersion& version);
    bool setPermissionsAndAttributes(CFile& diskFile, CDBFile& dbFile);
    bool correctTimeStampsInFS(CDBFile& file, CDBVersion& version);

    bool moveFileInFS(CDBFile& source, CDBFile& target);
    bool unPurgeFileVersion(CDBFile& dbFile, CDBVersion& dbVersion);
    bool handlePermissionAndAttributeChange(CDBFile& file, QFileDevice::Permissions previousPermissions,
                                            CFSInfo::Attributes previousAttributes);
    // Whether an old-format Excel file is held open by another program and
    // changed since its last save.
    bool isModifiedOpenedLegacyMSOfficeExcelFile(const CPath& filePathAndName);

    // Writes the content of a version as a new plain file at an absolute
    // local path the user chose: WaitForDownload (download queued) when the
    // blob is not at hand; Error for an invalid or too long target, one that
    // already exists, or a failed copy. Nothing at the target is replaced.
    bool exportFileVersionInFS(CDBFile& file, CDBVersion& version, const QString& exportPathAndName);

signals:
    void fileEntryChanged(const CDBFile& entry);
    void versionEntryChanged(const CDBVersion& entry);
    void versionArchivedChanged(const CDBVersion& entry);
    void newFileVersionReceived(const CDBFile& file, const CDBVersion& version);
    void fileVersionImported(quint32 fileID, const QString& fileName, const QString& importPathAndName);
    void trashContentChanged(quint32 spaceID);
    void fileUnpurged(const CDBFile& entry, const CPath& fileSystemPathAndName);
    void filePurged(const CDBFile& entry, const CPath& fileSystemPathAndName);
    void inboxEntryChanged(const CDBInbox& inbox, const CDBFile& inboxDir);
    void fileDelayed(quint32 spaceID, const QString& path, const QString& name, bool isDir, bool trashed,
                     CDelayedEventManager::FileDelayType delayType);
    void fileUndelayed(quint32 spaceID, const QString& path, const QString& name, bool isDir, bool trashed,
                       CDelayedEventManager::FileDelayType delayType);
    void fileAllUndelayed(quint32 spaceID, CDelayedEventManager::FileDelayType delayType);
    void fileVersionCommented(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void fileVersionUncommented(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void fileCommentsDeleted(quint32 spaceID, quint32 fileID);
    void fileVersionPublished(const CDBPublishedVersion& publishedVersion);
    void fileVersionPublishMetaChanged(const CDBPublishedVersion& publishedVersion);
    void fileVersionUnpublished(quint32 spaceID, quint32 fileID, quint32 versionID);
    void spaceCommented(quint32 spaceID, quint32 commentID);
    void spaceUncommented(quint32 spaceID, quint32 commentID);
    void spaceCommentsDeleted(quint32 spaceID);

public:
    // The state of the current unit of work and the follow-up requests. The
    // owning task reads them when its run ends; derived processors reset
    // status, current event and group ID per event.
    CEvent m_CurrentEvent;
    QByteArray m_EventGroupGlobalID;
    Status m_Status = Success;
    bool m_FileSystemChanged = false;
    bool m_ScheduleOfflineAvailableTask = false;
    bool m_ScheduleMessageBuilder = false;
    bool m_ScheduleTransferOut = false;
    bool m_ScheduleDownloader = false;
    bool m_ScheduleReadConfirmation = false;

protected:
    CSpace* m_Space = nullptr; // not owned
    CTask* m_Task = nullptr;   // not owned, may be null

private:
    // A version whole in its temporary beside its free place, waiting for
    // the batch's forcing; where its content came from decides how a
    // failed placement gives it back. Without a temporary, the version's
    // copy found in place, waiting to be forced and recorded.
    struct CPendingPlacement
    {
        CDBFile m_File;
        unsigned int m_VersionID = 0;
        CPath m_Temporary;
        CPath m_Target;
        QByteArray m_VersionGlobalID;
        bool m_FromCache = false;
        bool m_HoldsBackup = false;
        CPath m_BackupPlace;
    };
    void giveBackPlacement(const CPendingPlacement& placement);
    QList<CPendingPlacement> m_Placements;
    bool m_BatchPlacements = false;
    void forceNamesIn(const QList<CPath>& folders);
    // The folder is gone from the disk (removed once emptied): a forcing
    // noted for it, or for a folder below it, is for its parent instead,
    // which holds its going.
    void forceParentOfGone(const CPath& folder);
    QList<CPath> m_NamesToForce;
    QSet<QString> m_NamesToForceKeys;
    bool m_BatchNameForcing = false;
    bool m_NameForcingFailed = false;
    // Set by restoreFileVersionInFS when the version waits for the batch.
    bool m_PlacementDeferred = false;

    static void crashPoint(const char* name);
    bool isActivePhase() const;
    bool isActiveOrUnpurgingPhase() const;
    // Whether changes are announced now: a Space in an active phase (or
    // bringing its folder back, when asked); no Space is a caller's fault.
    bool mayAnnounce(bool alsoWhileUnpurging) const;
};

// Ends a step with the caller's source position on the context stack.
#define KL_EXIT_PROCESSING(status) exitProcessing((status), CContext(__FILE__, __func__, __LINE__))
