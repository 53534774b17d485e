// A Space: a shared folder with its members, files and log on a storage
// server. The in-memory form of one row of tbl_space together with what only
// lives in memory (errors, status, counters, flags of running work) and the
// objects that work on the Space: its background tasks, its task
// coordinator, its event managers, its version cache and its file cache.
//
// Every other part of the program gets a Space from the Space manager as a
// shared pointer, locked in the way it asks for (LockType), and unlocks it
// once when done. The accessors lock the Space themselves (for reading or
// writing), so a caller that holds no lock still sees each value whole;
// holding the Space around several calls makes them one consistent picture.
// Setters of stored values write their column first and change memory only
// after the write succeeded. Signals go out through the switchboard, after
// the Space's lock is released.
#pragma once

#include "core/CKLPv3SpaceMeta.h"
#include "core/CLocking.h"
#include "core/CNamedEntries.h"
#include "core/CNetworkState.h"
#include "core/CRescanErrorInfo.h"
#include "core/CRightMap.h"
#include "core/CScanJob.h"
#include "core/CSpaceStatistics.h"
#include "core/CSpaceUser.h"
#include "core/CUserDevice.h"
#include "fs/CFSVolumeInfo.h"
#include "db/CDBFlags.h"
#include "db/CDBLogType.h"
#include "db/CDBSpaceMeta.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CTransferUrl.h"

#include <QBitArray>
#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

class CArchiverTask;
class CDBFile;
class CDBSnapshot;
class CDBQuery;
class CDelayedEventManager;
class CFSFilter;
class CFSNotificationBuffer;
class CDelayedSynchronizerTask;
class CDownloaderTask;
class CEvent;
class CGuiEventManager;
class CKeyAES;
class CDBHost;
class KLID;
class CXmlStreamWriter;
class CLogPollerTask;
class CMember;
class CMessageBuilderTask;
class COfflineAvailableSpaceTask;
class CReadConfirmationTask;
class CScannerTask;
class CSnapshotTask;
class CSoftLocks;
class CSoftLockingTask;
class CSpaceFileCache;
class CSpacePrivate;
class CSpaceUser;
class CSynchronizerTask;
class CTask;
class CTaskCoordinator;
class CTransferOutTask;
class CVersionCache;
class CVersionNumber;
class CWipeOutSpaceTask;
class QuaZip;

class CSpace : public QObject
{
    Q_OBJECT

public:
    // ---- Types -----------------------------------------------------------------------

    // The life phase of a Space. tbl_space.Phase stores the phase in its low
    // 16 bits and the phase options above them.
    enum Phase : unsigned int {
        P_INIT_JOIN = 0,
        P_INIT_RECOVER = 1,
        P_JOINING = 2,
        P_RECOVERING = 3,
        P_UNPURGE_SPACE_IN_FS = 4,
        P_ACTIVE = 5,
        P_RECOVER_DELINFS = 6,
        P_RECOVER_BACKUPFS = 7,
        P_USER_LEAVING_ARC = 8,
        P_USER_LEAVING_ARC_DELINFS = 9,
        P_USER_LEFT_ARCHIVE = 10,
        P_USER_LEFT_ARCHIVE_DELINFS = 11,
        P_USER_LEAVING_DEL = 12,
        P_USER_LEAVING_DEL_DELINFS = 13,
        P_USER_LEFT_DELETE = 14,
        P_USER_LEFT_DELETE_DELINFS = 15,
        P_ARCHIVED = 16,
        P_KICKED_DELETE_DELINFS = 17,
        P_DELETE_SERVER = 18,
        P_DELETE_SERVER_DELINFS = 19,
        P_SERVER_DELETED = 20,
        P_SERVER_DELETED_DELINFS = 21,
        P_SERVER_GONE = 22,
        P_ACTIVE_IMPORT_SPACE_FROM_FS = 23,
        P_UNPURGING_SPACE_IN_FS = 24,
        P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS = 25,
        P_UNPURGING_SPACE_FROM_BACKUP = 26,
        P_CANCEL_JOINING = 27,
        P_JOINING_FROM_SNAPSHOT = 28,
        P_RECOVERING_FROM_SNAPSHOT = 29,
        P_DELETED = 100,  // left or refused; the row only remembers the global ID
        P_WIPEING_OUT = 200,
        P_WIPED_OUT = 201,
        P_PIT_RECOVERED = 300,
        P_CLEANUP_BLOBS = 310
    };
    Q_ENUM(Phase)

    enum PhaseOption : unsigned int {
        PF_None = 0,
        PF_MoveFilesFromBackupInFS = 1,
        PF_SkipLoadSnapshot = 2,
        PF_ForceCreateSnapshot = 4,
        PF_ForceCreatePitSnapshot = 8,
        PF_Export = 16,
        // The person named the folder of a restore or a join again: the
        // Space comes back in that folder as it stands, never under a free
        // name beside it. Only while the folder is still to be set up.
        PF_NamedFolder = 32
    };
    Q_DECLARE_FLAGS(PhaseOptions, PhaseOption)
    Q_FLAG(PhaseOptions)

    enum Mode { M_Normal = 0, M_Archived = 4, M_PointInTimeRecovery = 5 };
    Q_ENUM(Mode)

    // Stored whole in tbl_space.Flags.
    enum SpaceFlag : unsigned int {
        SF_None = 0,
        SF_OfflineAvailable = 0x1,
        SF_Unread = 0x2,
        SF_WebAccessEnabled = 0x4,
        SF_WebAccessDisabled = 0x8,
        SF_DownloadsPaused = 0x10,
        SF_UploadsPaused = 0x20,
        SF_ReadConfirmation = 0x40,
        SF_FsLocking = 0x80,
        SF_Virtual = 0x100,
        SF_Favorite = 0x200,
        SF_RetentionAutoTrash = 0x400,
        SF_RetentionDeleteGuard = 0x800
    };
    Q_DECLARE_FLAGS(SpaceFlags, SpaceFlag)
    Q_FLAG(SpaceFlags)

    // How a Space is handed out and locked: 0 not at all, 1 for reading, 2
    // for writing, 3 the process-wide database lock and then the Space for
    // writing (the order in which both are always taken).
    enum LockType { LK_None = 0, LK_Read = 1, LK_Write = 2, LK_DatabaseWrite = 3 };

    enum WebAccess { WA_Default = 0, WA_Disabled = 1, WA_Enabled = 2 };
    Q_ENUM(WebAccess)

    enum DataRetentionType { DR_None = 0, DR_Legal = 1 };
    enum DefaultJoinMode {
        JM_None = -1,
        JM_Default = 0,
        JM_OfflineAvailable = 1,
        JM_NonOfflineAvailable = 2,
        JM_Virtual = 3
    };
    // The setting "auto-accept-invitation-mode" read as its index.
    enum AutoAcceptInvitationMode {
        AAIM_Archived = 0,
        AAIM_Default = AAIM_Archived,
        AAIM_OfflineAvailable = 1,
        AAIM_NonOfflineAvailable = 2,
        AAIM_Virtual = 3
    };
    enum ReadConfirmationMode { RM_Automatic = 0, RM_Manual = 1 };
    enum ScanMode { SM_Automatic = 0, SM_Periodic = 1 };

    // Trouble of a Space, kept in memory only.
    enum Error : unsigned int {
        E_NONE = 0,
        E_ROOT_MISSING = 0x1,
        E_UPGRADE_REQUIRED = 0x2,
        E_LOGIN_INCORRECT = 0x4,
        E_KEY_UNREADABLE = 0x8,
        E_ERROR_MESSAGE = 0x10,
        E_OFFLINE_LOG = 0x20,
        E_DATA_DECRYPT = 0x40,
        E_NO_DISK_SPACE = 0x80,
        E_DATA_VOLUME_FULL = 0x100,
        E_FS_MONITOR = 0x200,
        E_OFFLINE_TRANSFER_OUT = 0x400,
        E_OFFLINE_STATISTICS = 0x800,
        E_RECOVERY_REQUIRED = 0x1000,
        E_EXPORT_FAILED = 0x4000
    };
    Q_DECLARE_FLAGS(Errors, Error)
    Q_FLAG(Errors)
    static constexpr unsigned int s_OfflineErrors = E_OFFLINE_LOG | E_OFFLINE_TRANSFER_OUT | E_OFFLINE_STATISTICS;

    // The storage server's status as last reported to uploads, to log and
    // statistics polling, or (read only) both together.
    enum SpaceStatusType { SST_TransferOut = 0, SST_Log = 1, SST_All = 2 };

    // ---- Construction ------------------------------------------------------------------

    // A Space with the defaults of a fresh record, its coordinator and its
    // thirteen tasks; not enabled. The Space manager fills it from its row.
    explicit CSpace(quint32 spaceID);
    ~CSpace() override;

    // The stored form of a phase and its options.
    static void encodePhase(Phase phase, PhaseOptions options, unsigned int& stored)
    {
        stored = static_cast<unsigned int>(phase) | (static_cast<unsigned int>(options) << 16);
    }
    static void decodePhase(unsigned int stored, Phase& phase, PhaseOptions& options)
    {
        phase = static_cast<Phase>(stored & 0xFFFFu);
        options = PhaseOptions(static_cast<int>(stored >> 16));
    }
    // The name of a phase as the meta enum gives it, else its number.
    static QString phaseName(Phase phase);

    // ---- Locks -----------------------------------------------------------------------

    // Takes the lock of the given type; the outermost write hold keeps the
    // caller's file and line for diagnosis. Type 0 takes nothing.
    void debug_lockSpace(LockType type, const char* file, unsigned int line) const;
    // Releases one hold of type 1, 2 or 3 taken by this thread.
    void unlockSpace() const;
    // "file:line" of the outermost write hold, empty while none is held.
    QString getLockHolder() const;
    // The holds of this thread's type-3 nest; 0 outside one.
    int getDatabaseLockDepth() const;

    // ---- Identity, placement and state ------------------------------------------------

    quint32 getSpaceID() const { return m_SpaceID; }
    quint32 getHostID() const;
    Phase getPhase() const;
    PhaseOptions getPhaseOptions() const;
    Mode getMode() const;
    SpaceFlags getSpaceFlags() const;
    bool hasSpaceFlag(SpaceFlag flag) const { return getSpaceFlags().testFlag(flag); }
    WebAccess getWebAccess() const;
    quint32 getLocalUser() const;
    quint32 getLocalDeviceID() const;
    quint32 getSpaceCreator() const;
    quint32 getSpaceOwner() const;
    bool iAmOwner() const;
    quint64 getRestoreID() const;
    quint32 getServerVersionCount() const;
    quint32 getLogPageSize() const;
    quint32 getLocalSpaceRootFileID() const { return m_LocalSpaceRootFileID.load(); }
    bool getTransferEnabled(bool withSyncState) const;
    bool isEnabled() const { return m_Enabled.load(); }
    void setEnabled(bool enabled);
    bool isReadOnlySpace() const { return m_ReadOnly.load(); }
    bool isDecorated() const { return m_Decorated.load(); }
    bool isVirtualSpace() const { return hasSpaceFlag(SF_Virtual); }
    DefaultJoinMode getDefaultJoinMode() const;
    DataRetentionType getDataRetentionType() const;
    quint32 getDataRetentionPeriod() const;
    bool isDataRetentionEnabled() const { return getDataRetentionPeriod() != 0; }
    bool isDataRetentionDeleteGuardEnabled() const { return hasSpaceFlag(SF_RetentionDeleteGuard); }
    qint64 getReadConfirmationMaxAge() const;
    quint64 getLastReadConfirmationRemoteID() const;
    ReadConfirmationMode getReadConfirmationMode() const;
    bool isReadConfirmationEnabled() const { return hasSpaceFlag(SF_ReadConfirmation); }
    QDateTime getReadConfirmationStartTime() const;
    quint64 getLastServerChangeRemoteID() const;
    ScanMode getScanMode() const;
    quint64 getScanInterval() const;
    quint32 getScanOptions() const;
    // The stored choice; NC_Default resolved to the setting
    // "download-network-connection" when asked.
    CNetworkState::NetworkConnection getDownloadNetworkConnection(bool resolve) const;
    quint32 getNewCommentsCount() const;
    quint32 getNewActivitiesCount() const;
    quint32 getDelayedVersionsCount() const { return m_DelayedVersionsCount.load(); }
    QDateTime getLastViewTime() const;
    QDateTime getRecentActivityTime() const;
    QDateTime getCreationTime() const;
    qint64 getLastInboxCheckTime() const;
    QString getOrignalName() const;
    // The last component of the Space folder (the root text for a bare
    // root); getSpaceName() falls back to the original name without folder.
    QString getLocalName() const;
    QString getSpaceName() const;
    QByteArray getGlobalSpaceID() const;
    QByteArray getGlobalServerID() const;
    CPath getSpaceRoot() const;
    CPath getVirtualSpaceRoot() const { return getSpaceRoot(); }
    CPath getPreviousSpaceRoot() const;
    CPath getBackupSpaceRoot() const;
    CFSVolumeInfo getVolumeInfo() const;
    void refreshVolumeInfo();
    CFSVolumeInfo getPreviousVolumeInfo() const;
    CFSVolumeInfo getBackupVolumeInfo() const;
    // The key text (Latin-1 of the key's Base64 form) and the key.
    QString getSpaceKeyAscii() const;
    CKeyAES getSpaceKeyBytes() const;
    // The Space URL with the restore ID as its query item.
    CTransferUrl getSpaceURL() const;
    QString getCompleteLogicalURL() const;
    // Scheme (logical protocol), host and port: the key of the host
    // information of the Space's server.
    QString getEncodedServerString() const;
    QString getURL() const;
    // The Space's ID on its server (the URL's user name).
    quint64 getRemoteSpaceID() const;
    bool isArchived() const;
    bool isReadable() const;
    // The process-wide file filter, reached through the Space so that the
    // Space's own code need not know the registry.
    CFSFilter* getFSFilter() const;
    // The transfer-out task reported a problem (no point in waking it early).
    bool isTransferOutHavingProblems() const;
    bool statsOlderThan(quint32 seconds) const;
    quint64 getModNo() const { return m_ModNo.load(); }
    void setModNo(quint64 modNo) { m_ModNo.store(modNo); }
    bool setSpaceRootID(quint32 fileID);
    CPath getTransferOutPath(const QString& name) const;
    CPath getTransferInPath(const QString& name) const;
    // The counters of the phase task's deletion steps, which only it uses,
    // holding the Space.
    std::array<quint32, 5>& getDeleteState();

    // ---- Memory-only setters -------------------------------------------------------------

    void setNewCommentsCount(quint32 count, bool force);
    void setNewActivitiesCount(quint32 count, bool force);
    void setLastInboxCheckTime(qint64 ms);
    void setDelayedVersionsCount(quint32 count);
    void setIsReadOnlySpace(bool readOnly, bool decorate);
    // The read-only state made to follow the local user's rights as they are
    // now (after the owner or the creator changed them); a change switches
    // the file-system tasks once the caller has let the Space go.
    void followLocalUserRights();
    void signalSpaceModified();

    // ---- Stored values (write the column, then memory) -----------------------------------

    bool setHostID(quint32 hostID);
    bool setMode(Mode mode);
    bool setSpaceFlags(SpaceFlags flags);
    bool setServerGlobalId(const QByteArray& globalID);
    bool setSpaceURLInDB(const CTransferUrl& url, bool notify, bool flag);
    bool setSpaceRootInDB(const CPath& path, bool keepPrevious);
    bool setPreviousSpaceRootInDB(const CPath& path);
    bool setBackupSpaceRootInDB(const CPath& path);
    bool setSpaceCreatorInDB(quint32 userID);
    bool setSpaceOwnerInDB(quint32 userID, bool setRights);
    bool setSpaceCreationTimeInDB(const QDateTime& time);
    bool setTransferStateInDB(bool enabled);
    bool setLastReadConfirmationRemoteID(quint64 id);
    bool setReadConfirmationMode(ReadConfirmationMode mode);
    bool setLastServerChangeRemoteID(quint64 id);
    bool setDownloadNetworkConnection(CNetworkState::NetworkConnection connection);
    bool setLastViewTime(const QDateTime& time, bool notify);
    bool setRecentActivityTime(const QDateTime& time, bool notify);

    // ---- Loading and the encrypted columns -----------------------------------------------

    // Fills the Space from its row (the manager, on a fresh Space).
    bool setSpaceDetails(CDBQuery& row);
    // Decrypts URL and key of the row.
    void setEncryptedSpaceDetails(CDBQuery& row, bool notify);
    // Reloads the Space from its row, keeping the server's point-in-time
    // snapshots, the ZODa3 flag and the statistics. False, with nothing
    // changed, when the row is gone.
    bool reinitFromDB();
    // The same from a row the caller read.
    bool reinitFromRow(CDBQuery& row);

    // "-" is a marker stored as it is; empty stays empty.
    static bool encryptDatabaseField(const QByteArray& plain, QByteArray& encrypted);
    static bool decryptDatabaseField(const QByteArray& encrypted, QByteArray& plain);
    // Decrypts and sets or clears E_KEY_UNREADABLE with it.
    bool decryptSpaceField(const QByteArray& encrypted, QByteArray& plain);

    // ---- Phases ----------------------------------------------------------------------------

    bool setPhaseAndOptions(Phase phase, PhaseOptions options, bool& phaseChanged);
    bool setPhase(Phase phase, bool& phaseChanged);
    bool initActivePhase(bool clearBackupRoot);
    bool checkAndHandlePhaseForWebAccess(WebAccess access, bool& phaseChanged);
    bool initializeSpace();
    bool checkSpaceRoot(bool unused, bool decorate);
    // The watcher saw the root folder go: deleted, moved away, or its disk
    // unmounted. The Space then has its root error at once; what the path
    // shows afterwards counts as the root only when it is the Space's own
    // folder (checkSpaceRoot), so the bare mount point of an unmounted disk
    // does not. True when the root is (again) there, as after a rename back
    // that came before this word.
    bool spaceRootWentAway(bool unmounted);
    // The folder at `root` becomes the Space's own folder, whatever it
    // holds: the person chose it (a relink) or the program made it. Its
    // identity is stored; false when it is no folder.
    bool adoptSpaceFolder(const CPath& root);
    // The folder was taken as a copy of the Space's folder (a backup
    // restored, its disk mounted anew under another device number): until
    // a full scan has brought it in line with the log, what it lacks or
    // holds in an older version is fetched again instead of being sent as
    // the person's change. Kept across a restart.
    bool isRestoredCopyPending() const;
    bool setRestoredCopyPending(bool pending);
    // No full scan has compared the folder with the log since the program
    // started or since the folder came back after a refusal: the next one
    // asks whether the folder stands older than the log (an image of its
    // disk restored keeps its identity), and then marks it checked.
    bool isRootTimesUnchecked() const;
    void setRootTimesChecked();
    void decorateSpaceFolder();
    bool wipeOutSpace();

    // ---- Errors and status -----------------------------------------------------------------

    Errors getSpaceErrors() const;
    // All given bits set; for no bits: no error at all.
    bool hasSpaceError(Errors errors) const;
    // One of the offline errors other than those excepted is set.
    bool isOffline(Errors except = E_NONE) const;
    QString getSpaceErrorMessage() const;
    // True when a bit changed.
    bool setSpaceError(Errors errors, bool notify);
    bool unsetSpaceError(Errors errors, bool notify);
    void setUpgradeRequired() { setSpaceError(E_UPGRADE_REQUIRED, true); }
    quint32 getSpaceStatus(SpaceStatusType type) const;

    // ---- Members -----------------------------------------------------------------------------

    // The member objects stay the Space's.
    QMap<quint32, CSpaceUser*> getUsers() const;
    CSpaceUser* getUser(quint32 userID) const;
    CUserDevice* getLocalDevice() const;
    QString getLocalDeviceGlobalID() const;
    bool getMemberByGlobalDeviceID(const QString& deviceGlobalID, CMember& member) const;
    bool getMemberByDeviceID(quint32 deviceID, CMember& member) const;
    bool getLocalMember(CMember& member) const;
    // Tells the person of a fault on this device that passes once its cause
    // is gone: an activity of the Space by the local member, kept to this
    // device, with what went wrong (cause) and what ends it (remedy). False
    // when the Space has no local member or the entry was not stored.
    bool addLocalTemporaryError(const QString& cause, const QString& remedy);
    // What the Space has named to the person already, for as long as the
    // Space object lives.
    CNamedEntries& namedEntries() { return m_NamedEntries; }
    QString getDeviceGlobalIDByDeviceID(quint32 deviceID) const;
    // The local member's stored rights, or with true its effective rights
    // (Administrator for the owner); Read/Write for the inbox user; 0 when
    // the local user is no member.
    CRightMap::ERightFlags getLocalUserRights(bool ownerAsAdministrator = true) const;
    // The sixteen children of a backup's "Space" element, written into the
    // element the caller has opened, under the Space's read lock.
    void exportSpaceToXml(CXmlStreamWriter& writer) const;

    // ---- Log positions -----------------------------------------------------------------------

    // The position object of a text for the Space's URL and page size; the
    // caller holds the Space. Null when the URL names no storage protocol
    // with positions.
    QSharedPointer<ATransferProtocol::CLogPos> getLogPositionNoLock(const QString& text) const;
    QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(QString text) const;
    QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(CTransferTypes::Type type) const;
    QString getLogPositionText(CTransferTypes::Type type) const;
    QSharedPointer<ATransferProtocol::CLogPos> getBlobCleanupLogPosition(CTransferTypes::Type type) const;
    // The stored point-in-time recovery position of the message log
    // (DB_TRANSFERIN_MESSAGE) or of the snapshot log (any other type).
    QSharedPointer<ATransferProtocol::CLogPos> getPointInTimeRecoveryLogPosition(CTransferTypes::Type type) const;
    // Stores a new position of the message or snapshot log; changed reports
    // whether page or offset moved. Without a position object for the URL
    // the texts are compared.
    bool setLogPosition(CTransferTypes::Type type, const QString& position, bool storeInDB, bool* changed = nullptr);
    // The log reached the point-in-time recovery target (true) or the blob
    // clean-up target (false). False without position objects.
    bool hasReachedMaxLogPos(CTransferTypes::Type type, bool pointInTime) const;

    // ---- What later parts set and the task predicates read ---------------------------------

    bool isSnapshotRequested() const;
    void setSnapshotRequested(bool requested);
    bool isSnapshotInProgress() const;
    void setSnapshotInProgress(bool inProgress);
    bool isLogPollerReadyForSnapshot() const;
    void setLogPollerReadyForSnapshot(bool ready);
    // A requested snapshot waits for a quiet moment while the log is still
    // polled and files keep landing; only once it has waited this long does it
    // hold the poll at the end of the log (when nothing of ours is still to be
    // sent), so that a member who keeps uploading cannot put it off for ever.
    // Five minutes: several poll rounds and downloads, long enough for the
    // pauses of an ordinary working Space, short next to the hours a snapshot
    // threshold stands for.
    static constexpr qint64 kSnapshotHoldsPollAfterMs = 5 * 60 * 1000;
    // Whether a requested snapshot has waited past that bound (by the
    // database clock, from the moment it was requested).
    bool hasSnapshotWaitedForQuietTooLong() const;
    bool isRecoverPointInTimeSnapshotRequested() const;
    void setRecoverPointInTimeSnapshotRequested(bool requested);
    bool isLogPollerReadyForRecoverPointInTimeSnapshot() const;
    void setLogPollerReadyForRecoverPointInTimeSnapshot(bool ready);
    bool isCleanupBlobsRequested() const;
    void setCleanupBlobsRequested(bool requested);
    bool isLogPollerReadyForCleanupBlobs() const;
    void setLogPollerReadyForCleanupBlobs(bool ready);
    // When the statistics were last set (ms since the epoch); 0 for never.
    qint64 getStatsSetTime() const;
    void setStatsSetTime(qint64 ms);
    // Server statistics are there, or the Space needs none (WebDAV, or no
    // ID on the server).
    bool hasStatisticsRetrievedFromServer() const;
    bool isZODa3Compatible() const;
    void setZODa3SpaceIsCompatible(bool compatible);
    // The Space's log is polled with the host-server protocol v3.
    bool useZODa3() const;
    quint64 getZODa3NextPollTime() const;
    void setZODa3NextPollTime(quint64 ms);
    // A stored Space setting of that name (kept until taken).
    bool hasZODa3SpaceSetting(const QString& name) const;
    bool hasAnyRescanError() const;

    // ---- Tasks, their runnability and scheduling --------------------------------------------

    CTaskCoordinator* getSyncCoordinator() const { return m_Coordinator; }
    CTransferOutTask* getTransferOutTask() const { return m_TransferOutTask; }
    // The Space's task of that type; null for types the Space has none of.
    CTask* getTask(int taskType) const;
    CGuiEventManager* getGuiEventManager() const;
    CDelayedEventManager* getDelayedEventManager() const;
    CVersionCache* getArchiveCache() const;
    bool initVersionCache();
    void closeVersionCache();
    // Null where Spaces are not synchronised into the local file system.
    CSpaceFileCache* getSpaceFileCache() const;

    bool isMessageBuilderRunnable() const;
    bool isSynchronizerRunnable() const;
    bool isLogPollerRunnable() const;
    bool isMultiGetLogPollerRunnable() const;
    bool isTransferOutRunnable() const;
    bool isDownloaderRunnable() const;
    bool isOfflineAvailableSpaceTaskRunnable() const;
    bool isArchiverRunnable() const;
    bool isScannerRunnable() const;
    bool isWatcherRunnable() const;
    // Its root is missing where it would otherwise be synchronised: the
    // watcher looks out for the folder to come back.
    bool isSpaceRootAwaited() const;
    bool isSoftLockingRunnable() const;
    bool isReadConfirmationRunnable() const;
    bool isWipeOutSpaceRunnable() const;
    bool isSnapshotRunnable() const;
    bool shouldCreateTransferOut() const;
    // Whether outgoing events may become queued uploads now: whenever
    // uploads may be created, and also while only the server's silence
    // holds the transfer-out back (the Space is offline). Such uploads wait
    // in the queue, shown among the transfers, until the server answers.
    bool mayQueueTransferOut() const;

    void scheduleArchiverAsap(bool front);
    void scheduleArchiver(quint64 delay);
    void scheduleDelayedSynchronizerAsap();
    void scheduleDelayedSynchronizer(quint64 delay);
    void scheduleDownloaderAsap();
    void scheduleDownloader(quint64 delay);
    void scheduleLogPollerAsap();
    void scheduleLogPoller(quint64 delay);
    void scheduleMessageBuilderAsap();
    void scheduleMessageBuilder(quint64 delay);
    // The events queued now are whole (own changes the log refused, sent
    // again in one go once the right is back): the next message takes them
    // without waiting for the newest to age. Taken once by the builder.
    void setQueuedEventsDueNow() { m_QueuedEventsDueNow = true; }
    bool takeQueuedEventsDueNow() { return m_QueuedEventsDueNow.exchange(false); }
    void scheduleScannerAsap();
    void scheduleScanner(quint64 delay);
    void scheduleSynchronizerAsap();
    void scheduleSynchronizer(quint64 delay);
    void scheduleTransferOutAsap();
    void scheduleTransferOut(quint64 delay);
    void scheduleWipeOutAsap();
    void scheduleWipeOut(quint64 delay);
    void scheduleSnapshotAsap();
    void scheduleSnapshot(quint64 delay);
    void scheduleOfflineAvailableSpaceTaskAsap();
    void scheduleOfflineAvailableSpaceTask(quint64 delay);
    void scheduleSoftLockingTaskAsap();
    void scheduleReadConfirmationTaskAsap();
    void scheduleReadConfirmationTask(quint64 delay);

    // true: scheduleAsap(false); false: unschedule().
    static void toggleTask(CTask* task, bool on);
    void toggleTransferTasks();
    void toggleDownloaderAndOfflineAvailableTask();
    void toggleFileSystemTasks(bool skipScanner);
    void toggleScannerTask();
    // A whole scan that begins after this moment: one under way is not
    // taken to cover it, since it may have read the folder before now.
    void scanWholeAfterNow();
    void toggleTasks(bool skipScanner, bool skipSnapshot);
    void unscheduleTransferTasks();

    // 32 bits, set for the downloader, log poller, message builder,
    // transfer-out and snapshot tasks.
    static QBitArray transferRunnabilityMask();
    // The predicates of the task types selected by the argument.
    QBitArray getTaskRunnability(const QBitArray& toCheck) const;
    // Schedules or unschedules the tasks whose bit differs.
    void toggleTasksByRunnability(const QBitArray& oldRunnability, const QBitArray& newRunnability,
                                  bool multiGetLogPoller);

    // ---- Metadata and host-server Space settings ---------------------------------------------

    // Name/value pairs of the Space in tbl_spacemeta; a Global pair goes to
    // the other members as an event when sendEvent is true. event is the
    // incoming event that carries the change, if any.
    bool setSpaceMetaData(const QString& metaName, const QString& metaValue, CDBSpaceMetaType::Type type,
                          bool sendEvent, CEvent* event);
    bool deleteSpaceMetaData(const QString& metaName, bool sendEvent, CEvent* event);
    // Writes or deletes a meta item on the v3 host server, encrypted with the
    // Space key; no Space lock may be held.
    bool setZODa3MetaData(const QString& id, const QByteArray& data, CKLPv3SpaceMeta::ZODa3MetaType type,
                          QList<ATransfer::CSpaceMetaData>& result, CKLPv3SpaceMeta::CreationMode mode,
                          std::function<bool()> goOn);
    bool deleteZODa3MetaData(const QString& id, CKLPv3SpaceMeta::ZODa3MetaType type);
    // Applies one Space setting: made here (publish: server first, then
    // columns, event and activity entry) or received from the server. Only
    // an administrator's setting counts: another's is refused with false,
    // and refusal (when given) then says why in words for the user; any
    // other failure leaves refusal empty.
    bool setSpaceSetting(const CKLPv3SpaceSetting& setting, bool publish, const COptional<quint64>& lastRemoteID,
                         QString* refusal = nullptr);
    // Reads the settings from the host server and applies them.
    bool checkAndUpdateSettings();
    // The settings a host server keeps for a Space that count before and at
    // the join: web access, data retention and default join mode, as stored
    // for whom id names (a local Space, or a pending invitation to one) and
    // opened with the Space key, in the server's order. Entries that do not
    // open and other settings are left out; found (when given) is the number
    // of entries the server returned. False when the request failed; result
    // then says why.
    static bool readServerSettings(const KLID& id, const CTransferUrl& url, CDBHostFlag::Flags hostFlags,
                                   quint64 restoreID, const CKeyAES& key, QList<CKLPv3SpaceSetting>& settings,
                                   ATransfer& result, int* found = nullptr);
    // Whether the host keeps such settings at all: a ZODa3 host of version
    // 3.6.2 or later.
    static bool hostKeepsSettings(const CDBHost& host);
    COptional<CKLPv3SpaceSetting> getZODa3SpaceSetting(QString id, bool take);
    void setZODa3SpaceSetting(const CKLPv3SpaceSetting& setting, bool overwrite, bool schedule);
    void setZODA3SpaceSettings(const QMap<QString, CKLPv3SpaceSetting>& settings);
    bool setZODA3TaskSynchronization(const CKLPv3TaskSynchronization& entry, bool publish);
    bool settingsRetrievedFromServer() const { return m_SettingsRetrievedFromServer.load(); }
    void setSettingsRetrievedFromServer(bool retrieved) { m_SettingsRetrievedFromServer.store(retrieved); }
    bool isZODa3ReadConfirmationEnabled() const;
    qint64 getZODa3ReadConfirmationMaxAge() const;
    qint64 getZODa3SoftLockMaxAge() const;
    // The host's server version as (major, minor, patch).
    std::array<int, 3> getServerVersion() const;
    // The host's poll frequency, at least 20000 ms.
    qint64 getPollInterval() const;
    CDBHostFlag::Flags getSpaceServerFlags() const;
    // The host's default read-confirmation and soft-lock maximum ages.
    qint64 getHostDefaultReadConfirmationMaxAge() const;
    qint64 getHostDefaultSoftLockMaxAge() const;

    // ---- Soft, file and task locks -------------------------------------------------------------

    // Locks of this device carry the account's user name, the member's
    // display name and the account's device; without v3 every change is a
    // no-op answered with true.
    QStringList getFileLockList(bool ownOnly) const;
    CSoftLock getFileLock(const QByteArray& fileGlobalId) const;
    CSoftLock getSoftLock(QString lockId) const;
    CSoftLock getTaskLock(const QString& taskName) const;
    QList<QByteArray> getLockedFileGlobalIDs() const;
    bool isSoftLocked(CSoftLock::Type type, const QByteArray& id, bool* own) const;
    bool isFileLocked(const QByteArray& fileGlobalId, bool* own) const;
    bool isTaskLocked(const QString& taskName, bool* own) const;
    bool setSoftLock(CSoftLock::Type type, const QByteArray& primaryId, const QByteArray& secondaryId);
    bool setFileLock(const QByteArray& fileGlobalId, const QByteArray& versionGlobalId);
    bool setTaskLock(const QString& taskName);
    bool deleteSoftLock(CSoftLock::Type type, const QByteArray& primaryId, const QByteArray& secondaryId);
    bool deleteFileLock(const QByteArray& fileGlobalId, const QByteArray& versionGlobalId);
    bool deleteTaskLock(const QString& taskName);
    bool deleteFileLocks(const QSet<QByteArray>& fileGlobalIds);
    bool deleteAllSoftLocks(const QString& userName);
    bool deleteAllSoftLocks(quint64 regServerDeviceId);
    void updateSoftLocks(const QMap<QString, CSoftLock>& serverLocks);
    bool checkSoftLocks(QSet<QString>& toDelete, QSet<QString>& toPublish, QMap<QString, QByteArray>& fsLocks,
                        std::function<bool()> goOn);
    void removeSoftLock(QString lockId);
    void setSoftLockSynced(QString lockId, const QDateTime& time);
    bool aquireFsLock(const QString& lockId, const CPath& path);
    bool aquireFsLock(const QByteArray& fileGlobalId, const CPath& path);
    void releaseFsLock(const QString& lockId);
    void releaseFsLock(const QByteArray& fileGlobalId);
    void releaseFsLocks(const QSet<QByteArray>& fileGlobalIds);
    void releaseAllFsLocks();
    void resetAllSoftLocks();
    // Empties the in-memory synchronisation state (file-system
    // notifications, rescan errors, the archiver's and the delayed events'
    // memory, the queued GUI events): after a snapshot phase, a wipe-out or
    // the deletion of the Space's data.
    void reset();
    // Locks are never mirrored into file-system locks.
    static constexpr bool isFsLockingEnabled() { return false; }

    // ---- Export, trash and retention ----------------------------------------------------------

    // Names and archive of an export run (phase option PF_Export).
    QString getExportFileBasename(const QString& prefix, const QString& suffix) const;
    CPath getExportFile() const;
    // Null on failure (E_EXPORT_FAILED when the archive does not open).
    QSharedPointer<QuaZip> getExportArchive(bool create);
    bool exportSpaceActivitiesToArchive();
    // The interval after which trashed files are cleaned up; the stored
    // value's sign is reported through negative.
    quint32 getTrashExpiry(bool* negative = nullptr) const;
    bool setTrashExpiry(quint32 interval, bool log);
    qint64 getLastTrashTaskTime() const;
    bool setLastTrashTaskTime(qint64 time);
    bool isAutomaticFileTrashingInProgress() const { return m_AutomaticFileTrashing.load(); }
    void setAutomaticFileTrashingInProgress(bool on) { m_AutomaticFileTrashing.store(on); }
    bool isAutomaticTrashCleanupInProgress() const { return m_AutomaticTrashCleanup.load(); }
    void setAutomaticTrashCleanupInProgress(bool on) { m_AutomaticTrashCleanup.store(on); }
    bool isDataRetentionAutoTrashEnabled() const { return hasSpaceFlag(SF_RetentionAutoTrash); }
    // Whether the document's retention period has passed, judged by the
    // server's clock; false while that clock is not known, and for a file
    // without a known document date.
    bool hasExceededDataRetentionPeriod(const CDBFile& file) const;
    // "Now" for the rules that delete or trash for every member by age: the
    // server's clock as this member knows it. False (and nothing is to be
    // done by age for now) when this computer's clock and the server's
    // differ by more than a small margin or the difference is not known; the
    // Space's status then says so.
    bool getAgeRuleTime(QDateTime& now) const;
    // The last judgement of getAgeRuleTime (a CServerClock::State).
    int getAgeRuleClockState() const { return m_AgeRuleClockState.load(); }
    // Drops the member data of a deleted Space from memory.
    bool spaceDataDeleted(bool clearStatistics);

    // ---- Status and errors: server results and the status message ---------------------------

    enum Icon {
        I_OK = 0,
        I_DELETED = 1,
        I_ARCHIVED = 2,
        I_DISABLED = 3,
        I_ERROR = 4,
        I_NO_SYNC = 5,
        I_READONLY = 6,
        I_META_ONLY = 7,
        I_OFFLINE = 8
    };
    Q_ENUM(Icon)
    enum StatusCode {
        SC_Ok = 0,
        SC_Deleted = 1,
        SC_DeletedOnServer = 2,
        SC_Inactive = 3,
        SC_Joining = 4,
        SC_Recovering = 5,
        SC_Restoring = 6,
        SC_ReadOnly = 7,
        SC_KeyUnreadable = 8,
        SC_LoginIncorrect = 9,
        SC_UpgradeRequired = 10,
        SC_DataVolumeFull = 11,
        SC_PathNotFound = 12,
        SC_NoDiskSpace = 13,
        SC_Error = 14,
        SC_SyncOff = 15,
        SC_Offline = 16
    };
    Q_ENUM(StatusCode)

    // Stores the server's status flags in the word of the type (of log
    // polling when global, which also clears the upload word). The disk-limit
    // bit is kept; only setDiskLimitReachedStatus changes it.
    void setSpaceStatus(bool global, ATransfer::HostServerStatus flags, SpaceStatusType type, Error error,
                        bool& changed, bool& fetchStatistics);
    void setDiskLimitReachedStatus(SpaceStatusType type, bool reached);
    // Turns a server result into status words, error bits and the message,
    // follows a restore the server asks for and re-toggles the transfer
    // tasks. type and errorBit name the caller (uploads, log or statistics
    // polling).
    void setLastResult(const ATransfer& result, bool& restoreApplied, SpaceStatusType type, Error errorBit);
    // Logs a result when it brings or ends an error.
    void printDebugResult(const ATransfer& result);
    // Uploads the server keeps refusing though nothing else is wrong (files
    // over its request limit): the words, shown as the Space's status while
    // no more pressing state is; empty when there are none. Kept apart from
    // the last result's message, which the next good upload clears.
    void setUploadRefusalMessage(const QString& text);
    QString getUploadRefusalMessage() const;
    QString getStatusMessage(Icon& icon, StatusCode& code) const;
    QString getStatusMessage(Icon& icon) const;
    QPair<Icon, QString> getStatusMessage() const;
    static QString iconToString(Icon icon);

    // ---- Members and devices: lookups, rights and writes ---------------------------------------

    CSpaceUser* getUserByDeviceID(quint32 deviceID) const;
    CSpaceUser* getUserByAddressID(quint32 addressID) const;
    // Exact, case-sensitive registration user name.
    CSpaceUser* getUserByUserName(const QString& userName) const;
    CSpaceUser* getUserByUserNameOrEmail(const QString& userName, const QString& email) const;
    // A member invited by e-mail who has not registered yet.
    CSpaceUser* getEmailUser(const QString& email) const;
    QList<CSpaceUser*> getAdminUsers() const;
    QHash<quint32, QString> getAllUserDisplayNames() const;
    QHash<QPair<quint32, quint32>, QString> getAllUserDeviceNames() const;
    QString getCreatorUserName(bool displayName) const;
    QString getOwnerUserName(bool displayName) const;
    QString getCreatorRegServer() const;
    QString getOwnerRegServer() const;
    QString getOwnerRegEmail() const;
    bool getMemberByUserNameAndRegServerDeviceID(const QString& userName, quint32 regServerDeviceID,
                                                 CMember& member) const;
    QMap<quint32, CMember> getAllDeviceAndUserIDs() const;
    QString getUserNameByDeviceID(const QString& deviceGlobalID) const;
    bool iAmLastAdmin() const;
    bool isLastAdmin(quint32 userID) const;
    // A CUserAddress::VisibilityChangePolicy for users first met here.
    int getAddressFlagsPolicyForNewUser() const;
    bool addUser(quint32 addressID, const QString& userName, CSpaceUser::UStatus status, const QDateTime& time,
                 CRightMap::ERightFlags rights, quint32& userID, bool onlyLastActiveTime);
    bool addDevice(quint32 userID, const QString& deviceGlobalID, quint32 regServerDeviceID,
                   CUserDevice::DStatus status, const QDateTime& time, CSettings::DevCat category, const QString& name, const QString& type,
                   quint32& deviceID);
    bool setUserStatusByUserID(quint32 userID, CSpaceUser::UStatus status, const QDateTime& time, bool deleteLocks);
    bool setDeviceStatusByUserID(quint32 userID, quint32 deviceID, CUserDevice::DStatus status,
                                 const QDateTime& time, int* activeDeviceCount);
    // Both columns in one transaction; memory follows the commit.
    bool setSpaceLocalUserInDB(quint32 userID, quint32 deviceID);
    // The device of a global ID, made (with its member) on first sight of a
    // device of a known or new user; 0 when refused or failed.
    quint32 getDeviceIDByDeviceGlobalID(const QString& deviceGlobalID, const QString& userName);
    // The lowest client version among the members' devices, as the user
    // manager knows them; empty without members.
    CVersionNumber getMinimumClientVersionNumberOfActiveDevices() const;

    // ---- Scan jobs and rescan errors -----------------------------------------------------------

    enum ScanOption : quint32 { ScanOnStartUp = 1 };
    bool setScanMode(ScanMode mode);
    bool hasScanOption(ScanOption option) const;
    bool setScanOption(ScanOption option);
    bool unsetScanOption(ScanOption option);
    bool setScanInterval(quint64 interval);
    quint64 getAutomaticScanInterval() const;
    quint64 getLastFullScanTime() const;
    QDateTime getLastFullScanTimeStamp() const;
    void setLastFullScanTime(const QDateTime& timeStamp, quint64 duration);
    bool isInitialScanned() const { return m_InitialScanned.load(); }
    void setInitialScanned(bool scanned) { m_InitialScanned.store(scanned); }
    void setIsDecorated(bool decorated) { m_Decorated.store(decorated); }
    bool forceLocalChanges() const { return m_ForceLocalChanges.load(); }
    void setForceLocalChanges(bool force, bool noScan);
    bool checkScanJob(const CScanJob& job) const;
    void triggerScan(const CScanJob& job);
    void setScanJobToProcess();
    void enterPerformScan();
    void exitPerformScan();
    // A scanner run that could not scan gives its job back: it waits as the
    // next job, so that the next request (or the Space becoming runnable)
    // schedules the scanner again instead of being taken for the one waiting.
    void deferCurrentScanJob();
    // Schedules the scanner for a job given back, or for reports that came
    // while the Space could not scan, once it can.
    void resumeDeferredScanJob();
    CScanJob getLastScanJob() const;
    CScanJob getCurrentScanJob() const;
    CScanJob getNextScanJob() const;
    // Folders the watcher reported, each to be compared whole.
    bool setFSNotifications(const QList<CPath>& paths);
    // A file the watcher reported as written, made, given new attributes or
    // moved there, and nothing else of its folder (see
    // CFSNotificationBuffer).
    bool setFSFileNotification(const CPath& folder, const QString& name);
    bool hasFSNotifications() const;
    // Takes the reported folders (see takeFSNotifications for the files).
    QList<CPath> getFSNotifications();
    // Moves what the watcher reported into `into`, files included.
    void takeFSNotifications(CFSNotificationBuffer& into);
    bool hasRescanError(const CTask* task) const;
    bool hasRescanError(const QString& pathAndName) const;
    bool hasRescanError(const CTask* task, const QByteArray& eventMD5) const;
    bool setRescanError(const CRescanErrorInfo& info);
    void unsetRescanError(const CTask* task);
    void unsetRescanError(const CTask* task, const QByteArray& eventMD5);
    void unsetRescanError(const CTask* task, const QString& pathAndName);

    // ---- Log positions and blob clean-up ---------------------------------------------------------

    // The host server is of version 3.6.2 / 3.7.0 / 3.7.2 / 3.7.5 or later.
    bool isServer362orLater() const;
    bool isServer37orLater() const;
    bool isServer372orLater() const;
    bool isServer375orLater() const;
    // The position of the last automatic trash task (page 0, offset 0 when
    // none is stored) and its storing.
    CKL2Protocol::CKL2LogPos getLastTrashTaskLogPos() const;
    bool setLastTrashTaskLogPos(const QString& position);
    // An administrator asks the host server to delete the blobs no version
    // or snapshot uses any more: the server names the ends of both logs, the
    // Space reads up to them (phase P_CLEANUP_BLOBS), then sends the list of
    // blobs in use (or, cancelling, only the start positions).
    bool initBlobCleanup();
    bool completeBlobCleanup(bool cancel);
    // The clean-up document; empty when the blobs in use cannot be read.
    QByteArray getBlobListDataForCleanup(bool cancel) const;

    // ---- Snapshots and point-in-time recovery ------------------------------------------------------

    bool hasToForceSnapshot() const;
    quint64 getSnapshotThreshold() const { return 0; }
    QSharedPointer<ATransferProtocol::CLogPos> getSnapshotLogPosition() const;
    QSharedPointer<ATransferProtocol::CLogPos> getMostRecentSnapshotSpaceLogPosition() const;
    bool setMostRecentSnapshotSpaceLogPosition(const QString& logPos);
    // Leaves P_JOINING_FROM_SNAPSHOT / P_RECOVERING_FROM_SNAPSHOT after the
    // snapshot task loaded (or failed to load) the snapshot.
    bool endSnapshotPhase(const CDBSnapshot& snapshot, bool loaded);
    QMap<quint64, ATransfer::CSpacePITSnapshotData> getPITRecoverySnapshots() const;
    qint64 getLastPITRecoverySnapshotID() const;
    bool isPITRecoveryEnabled() const { return getLastPITRecoverySnapshotID() >= 0; }
    qint64 getPITRecoverySnapshotFrequency() const;
    qint64 getPITRecoverySnapshotMaxAge() const;
    // Reloads the server's snapshot list; a failed listing keeps the list
    // and returns false.
    bool refreshPointInTimeRecoverySnapshots();
    bool createPointInTimeRecoverySnapshot();
    bool deletePointInTimeSnapshot(quint64 snapshotID);
    bool setPointInTimeRecoverySnapshotSettings(const COptional<bool>& enabled, const COptional<qint64>& frequency,
                                                const COptional<qint64>& maxAge);
    // The caller holds the write lock; changed: the newest ID differed from
    // the stored statistic.
    void updateSnapshotListNoLock(const QList<ATransfer::CSpacePITSnapshotData>& list, bool& changed);
    quint64 getPointInTimeSnapshotID() const;
    QDateTime getPointInTimeSnapshotCreateTime() const;
    QDateTime getPointInTimeSnapshotModifyTime() const;
    QSharedPointer<ATransferProtocol::CLogPos> getMostRecentPointInTimeRecoveryLogPosition(
        CTransferTypes::Type type) const;
    bool setCurrentPointInTimeRecoverySnapshotInfoInDB(quint64 snapshotID);
    // Makes the local member part of the restored state: a join in the
    // local device's own name.
    bool createAndInsertLocalUserEventsForPointInTimeRecovery();
    bool startCurrentPointInTimeRecovery();
    bool commitCurrentPointInTimeRecovery();

    // ---- Statistics and the host-server change list ---------------------------------------------

    CSpaceStatistics getStatistics() const;
    void requestStatisticsAsap();
    bool isStatisticsRequestedAsap() const;
    void refreshSpaceStatistics();
    bool shouldFetchSpaceStatistics() const;
    void setStatisticValues(const CSpaceStatistics::CStatisticValues& values, bool force);
    quint64 getDepotVolumeLimit() const;
    quint64 getDepotVolumeAct() const;
    // Counted here: files of the Space, those kept locally, those trashed,
    // and the server's point-in-time snapshots. 0 while not counted.
    struct CLocalSpaceStatistics
    {
        COptional<qint64> totalFileCount, localFileCount, trashedFileCount, pointInTimeSnapshotCount;
        COptional<qint64> totalSize, localSize, trashedSize, pointInTimeSnapshotSize;
    };
    CLocalSpaceStatistics getLocalSpaceStatistics() const;
    bool hasTotalCountAndSizeInfo() const;
    bool hasLocalCountAndSizeInfo() const;
    bool hasTrashedCountAndSizeInfo() const;
    bool hasPointInTimeCountAndSizeInfo() const;
    qint64 getTotalFileCount() const;
    qint64 getLocalFileCount() const;
    qint64 getTrashedFileCount() const;
    qint64 getPointInTimeSnapshotCount() const;
    qint64 getTotalSize() const;
    qint64 getLocalSize() const;
    qint64 getTrashedSize() const;
    qint64 getPointInTimeSnapshotSize() const;
    bool refreshTotalFileCountAndSize();
    bool refreshLocalFileCountAndSize();
    bool refreshTrashedFileCountAndSize();
    bool refreshPointInTimeSnapshotCountAndSize();
    // Turns new entries of the server's change list into activity entries.
    bool refreshHostServerChangeList();
    bool setServerVersionCount(quint32 value, bool sendEvent, CEvent* event);

signals:
    void doSpaceModified(quint32 space_id);
    void doNewActivities(quint32 space_id);
    void snapshotRequested(bool on);
    void snapshotInProgress(bool on);
    void recoverToPointInTimeSnapshotRequested(bool on);
    void spaceMetaDataChanged(quint32 space_id);
    void doSpaceTrafficOrUsageNearMaximum(quint32 spaceID, quint64 dtrafl, quint64 dtrafu, quint64 ddiscl,
                                          quint64 ddiscu);
    void delayedVersionCountChanged(quint32 spaceID, quint32 count);
    void pointInTimeRecoverySnapshotsChanged(quint32 space_id);
    void spaceSettingsChanged();
    void readConfirmationsChanged(quint32 spaceID, const CVersionIDList& versionIDs);
    void virtualSpaceChanged(quint32 spaceID, bool isVirtual);

private:
    // The predicates' common gate: account, enabled, transfers.
    bool passesCommonGate() const;
    // The transfer-out's predicate with these offline errors disregarded.
    bool transferOutGateOpen(Errors offlineExcept) const;
    // Fills d from the row; the caller holds lock type 3.
    bool loadFromRow(CDBQuery& row);
    // Empties what the reload leaves stale in the Space's helpers.
    void resetAfterReload();
    // Whether the folder at the root's path is the Space's own (not a link,
    // not another folder put in its place, not the bare mount point of a
    // disk that is not mounted); records it when it is taken anew.
    bool isOwnSpaceFolder(const CPath& root);
    // For a folder whose identity is not the stored one (or none is stored
    // yet): whether it is the Space's folder all the same, as a copy
    // restored or a disk mounted anew is. It must hold the bulk of a sample
    // of the files the Space knows on disk, with their sizes and times (a
    // name alone is found in a foreign folder by chance); a Space with
    // nothing on disk takes any folder. `reason` says why; false when it is
    // another folder.
    // `copy` tells that a folder was taken as a copy (not because the
    // Space has nothing on disk).
    bool holdsThisSpace(const CPath& root, QString& reason, bool& copy);
    // Stores the identity (database, then memory).
    bool storeRootIdentity(quint64 device, quint64 inode, quint64 birth);
    // Loads the stored identity; the caller holds lock type 3.
    void loadRootIdentity();

    const quint32 m_SpaceID;
    CSpacePrivate* d;

    // Read by many threads without the Space's lock.
    std::atomic<bool> m_Enabled{false};
    std::atomic<bool> m_ReadOnly{false};
    std::atomic<bool> m_Decorated{false};
    std::atomic<quint32> m_DelayedVersionsCount{0};
    std::atomic<quint64> m_ModNo{0};
    std::atomic<quint32> m_LocalSpaceRootFileID{0};

    CTaskCoordinator* m_Coordinator = nullptr;
    CMessageBuilderTask* m_MessageBuilderTask = nullptr;
    CTransferOutTask* m_TransferOutTask = nullptr;
    CLogPollerTask* m_LogPollerTask = nullptr;
    CSynchronizerTask* m_SynchronizerTask = nullptr;
    CDelayedSynchronizerTask* m_DelayedSynchronizerTask = nullptr;
    CDownloaderTask* m_DownloaderTask = nullptr;
    CWipeOutSpaceTask* m_WipeOutSpaceTask = nullptr;
    CSnapshotTask* m_SnapshotTask = nullptr;
    COfflineAvailableSpaceTask* m_OfflineAvailableSpaceTask = nullptr;
    CSoftLockingTask* m_SoftLockingTask = nullptr;
    CReadConfirmationTask* m_ReadConfirmationTask = nullptr;
    CArchiverTask* m_ArchiverTask = nullptr;
    CScannerTask* m_ScannerTask = nullptr;

    CNamedEntries m_NamedEntries;

    // The Space's lock. m_DatabaseLockDepth counts the holds made inside an
    // outermost type-3 hold (that one included), so the database lock goes
    // with the last of them; it and the holder's file and line are written
    // only by the thread that holds the lock for writing.
    CReadWriteLock m_Lock;
    mutable QString m_LockFile;
    mutable unsigned int m_LockLine = 0;
    mutable int m_DatabaseLockDepth = 0;

    // Metadata and host-server Space settings: flags read by many threads
    // without the Space's lock. The compatibility flag survives a reload.
    std::atomic<bool> m_ZODa3Compatible{true};
    std::atomic<bool> m_SettingsRetrievedFromServer{false};
    std::atomic<quint64> m_ZODa3NextPollTime{0};
    std::atomic<bool> m_QueuedEventsDueNow{false};
    // A CServerClock::State; 0 (known) until judged otherwise.
    mutable std::atomic<int> m_AgeRuleClockState{0};
    // A setting from the host server counts only when its author is an
    // administrator member of the Space.
    bool isSettingAuthorAdministrator(const CKLPv3SpaceMeta& setting) const;
    // Writes a setting made here to the host server (and the options of the
    // read confirmations).
    bool publishSetting(const CKLPv3SpaceSetting& setting, bool enabled, qint64 maxAge);
    // The event and the activity entry of a setting made here; the caller
    // holds lock type 3 in a transaction.
    bool writeSettingEvent(const CKLPv3SpaceSetting& setting, CDBLogType::LogType activity, quint32 number,
                           bool enabled, qint64 maxAge, quint32 mode, const QDateTime& start, quint32 retentionType,
                           quint32 period, bool autoTrash, bool deleteGuard);
    // Statistics 28 and 29 of the trash task, in one transaction.
    bool storeTrashTaskSynchronization(qint64 time, const QString& position);
    // The statistics are to be read again (a read-confirmation change).
    void markStatisticsRequested();

    // Soft, file and task locks: the lock list guards itself.
    CSoftLocks* m_SoftLocks = nullptr;

    // Export, trash and retention: written by the Space's synchroniser only.
    std::atomic<bool> m_AutomaticFileTrashing{false};
    std::atomic<bool> m_AutomaticTrashCleanup{false};

    // Scan jobs: flags read and set by several threads without the lock.
    std::atomic<bool> m_InitialScanned{false};
    std::atomic<bool> m_ForceLocalChanges{false};

    // Snapshots, point-in-time recovery and blob clean-up: coordination
    // flags set and read by several task threads without the Space's lock;
    // a reload and leaving the phases they belong to clear them.
    std::atomic<bool> m_SnapshotRequested{false};
    std::atomic<bool> m_SnapshotInProgress{false};
    std::atomic<bool> m_LogPollerReadyForSnapshot{false};
    std::atomic<qint64> m_SnapshotRequestedAtMs{0};
    std::atomic<bool> m_RecoverPointInTimeSnapshotRequested{false};
    std::atomic<bool> m_LogPollerReadyForRecoverPointInTimeSnapshot{false};
    std::atomic<bool> m_CleanupBlobsRequested{false};
    std::atomic<bool> m_LogPollerReadyForCleanupBlobs{false};
    void resetCoordinationFlags();
    // The host's server version is (major, minor, patch) or later.
    bool isServerAtLeast(int major, int minor, int patch) const;

    friend class CSpacePrivate;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::PhaseOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::SpaceFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::Errors)

// The phases in which a Space synchronises.
bool SYNC_PHASE(CSpace::Phase phase);

// Locks a Space for a scope whose lifetime the caller guarantees; a null
// Space is neither locked nor unlocked. Made with type 1, 2 or 3 only.
class CSpaceUnlocker
{
public:
    CSpaceUnlocker(const QSharedPointer<CSpace>& keepAlive, const CSpace* toUnlock)
        : m_KeepAlive(keepAlive), m_Space(toUnlock)
    {
    }
    virtual ~CSpaceUnlocker()
    {
        if (m_Space)
            m_Space->unlockSpace();
    }
    CSpaceUnlocker(const CSpaceUnlocker&) = delete;
    CSpaceUnlocker& operator=(const CSpaceUnlocker&) = delete;

private:
    QSharedPointer<CSpace> m_KeepAlive;
    const CSpace* m_Space;
};

class CSpaceLocker : public CSpaceUnlocker
{
public:
    CSpaceLocker(const CSpace* space, CSpace::LockType type, const char* file, unsigned int line)
        : CSpaceUnlocker(QSharedPointer<CSpace>(), lock(space, type, file, line))
    {
    }

private:
    static const CSpace* lock(const CSpace* space, CSpace::LockType type, const char* file, unsigned int line)
    {
        if (space)
            space->debug_lockSpace(type, file, line);
        return space;
    }
};

// A Space handed out locked, unlocked once when the last copy goes.
class CSpaceUnlockingPointer
{
public:
    CSpaceUnlockingPointer() = default;
    // The unlocker is made with new: QSharedPointer::create() leaves its
    // result uninitialised on a path GCC cannot rule out, and an optimised
    // build then warns at every caller.
    explicit CSpaceUnlockingPointer(const QSharedPointer<CSpace>& space)
        : m_Space(space), m_Unlocker(space ? new CSpaceUnlocker(space, space.data()) : nullptr)
    {
    }

    CSpace* operator->() const { return m_Space.data(); }
    CSpace* data() const { return m_Space.data(); }
    QSharedPointer<CSpace> space() const { return m_Space; }
    bool isNull() const { return m_Space.isNull(); }
    explicit operator bool() const { return !m_Space.isNull(); }

private:
    QSharedPointer<CSpace> m_Space;
    QSharedPointer<CSpaceUnlocker> m_Unlocker;
};
