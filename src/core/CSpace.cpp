#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CWipeOutSpaceTask.h"
#include "core/CSpacePrivate.h"
#include "core/CSoftLocks.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "core/CTaskCoordinator.h"
#include "cryptography/CKeyAES.h"
#include "db/CDBConnection.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshotTask.h"
#include "sync/CArchiverTask.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CDelayedSynchronizerTask.h"
#include "sync/CGuiEventManager.h"
#include "sync/COfflineAvailableSpaceTask.h"
#include "sync/CReadConfirmationTask.h"
#include "sync/CScannerTask.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSynchronizerTask.h"
#include "sync/CVersionCache.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CLogPollerTask.h"
#include "transfer/CMessageBuilderTask.h"
#include "transfer/CSoftLockingTask.h"
#include "transfer/CTransferOutTask.h"

#include <QMetaEnum>
#include <QThread>
#include <QUrlQuery>

#define KL_SPACE_READ_LOCK CSpaceLocker spaceLocker_(this, CSpace::LK_Read, __FILE__, __LINE__)
#define KL_SPACE_WRITE_LOCK CSpaceLocker spaceLocker_(this, CSpace::LK_Write, __FILE__, __LINE__)

// ---- Private data ---------------------------------------------------------------------

CSpacePrivate::CSpacePrivate(quint32 spaceID)
    : m_SpaceID(spaceID)
{
}

CSpacePrivate::~CSpacePrivate()
{
    qDeleteAll(m_Users);
}

// ---- Construction ---------------------------------------------------------------------

CSpace::CSpace(quint32 spaceID)
    : QObject(nullptr)
    , m_SpaceID(spaceID)
    , d(new CSpacePrivate(spaceID))
{
    d->m_GuiEventManager.reset(new CGuiEventManager(this));
    d->m_DelayedEventManager.reset(new CDelayedEventManager(this));
    d->m_VersionCache.reset(new CVersionCache(spaceID));
    if (CSettings* settings = CSettings::instance()) {
        if (settings->isSyncToFileSystemSupported())
            d->m_SpaceFileCache.reset(new CSpaceFileCache(this));
    }

    m_Coordinator = new CTaskCoordinator();
    m_MessageBuilderTask = CTask::create<CMessageBuilderTask>(spaceID);
    m_TransferOutTask = CTask::create<CTransferOutTask>(spaceID);
    m_LogPollerTask = CTask::create<CLogPollerTask>(spaceID);
    m_SynchronizerTask = CTask::create<CSynchronizerTask>(spaceID);
    m_DelayedSynchronizerTask = CTask::create<CDelayedSynchronizerTask>(spaceID);
    m_DownloaderTask = CTask::create<CDownloaderTask>(spaceID);
    m_WipeOutSpaceTask = CTask::create<CWipeOutSpaceTask>(spaceID);
    m_SnapshotTask = CTask::create<CSnapshotTask>(spaceID);
    m_OfflineAvailableSpaceTask = CTask::create<COfflineAvailableSpaceTask>(spaceID);
    m_SoftLockingTask = CTask::create<CSoftLockingTask>(spaceID);
    m_ReadConfirmationTask = CTask::create<CReadConfirmationTask>(spaceID);
    m_ArchiverTask = CTask::create<CArchiverTask>(spaceID);
    m_ScannerTask = CTask::create<CScannerTask>(spaceID);
    m_SoftLocks = new CSoftLocks(this);

    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    const auto relay = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    relay(connect(this, &CSpace::doSpaceModified, board, &CSwitchBoard::doSpaceModified, Qt::QueuedConnection));
    relay(connect(this, &CSpace::doNewActivities, board, &CSwitchBoard::doNewActivities, Qt::QueuedConnection));
    relay(connect(this, &CSpace::snapshotRequested, board, &CSwitchBoard::snapshotRequested, Qt::QueuedConnection));
    relay(connect(this, &CSpace::snapshotInProgress, board, &CSwitchBoard::snapshotInProgress, Qt::QueuedConnection));
    relay(connect(this, &CSpace::recoverToPointInTimeSnapshotRequested, board,
                  &CSwitchBoard::recoverToPointInTimeSnapshotRequested, Qt::QueuedConnection));
    relay(connect(this, &CSpace::spaceMetaDataChanged, board, &CSwitchBoard::spaceMetaDataChanged,
                  Qt::QueuedConnection));
    relay(connect(this, &CSpace::doSpaceTrafficOrUsageNearMaximum, board,
                  &CSwitchBoard::doSpaceTrafficOrUsageNearMaximum, Qt::QueuedConnection));
    relay(connect(this, &CSpace::delayedVersionCountChanged, board, &CSwitchBoard::delayedVersionCountChanged,
                  Qt::QueuedConnection));
    relay(connect(this, &CSpace::pointInTimeRecoverySnapshotsChanged, board,
                  &CSwitchBoard::pointInTimeRecoverySnapshotsChanged, Qt::QueuedConnection));
    relay(connect(this, &CSpace::spaceSettingsChanged, board, &CSwitchBoard::spaceSettingsChanged,
                  Qt::QueuedConnection));
    relay(connect(this, &CSpace::readConfirmationsChanged, board, &CSwitchBoard::readConfirmationsChanged,
                  Qt::QueuedConnection));
    relay(connect(this, &CSpace::virtualSpaceChanged, board, &CSwitchBoard::virtualSpaceChanged,
                  Qt::QueuedConnection));
}

CSpace::~CSpace()
{
    // The tasks go before the coordinator, whose waiting list they may
    // still stand in, and in the reverse order of their making.
    delete m_ScannerTask;
    delete m_ArchiverTask;
    delete m_ReadConfirmationTask;
    delete m_SoftLockingTask;
    delete m_OfflineAvailableSpaceTask;
    delete m_SnapshotTask;
    delete m_WipeOutSpaceTask;
    delete m_DownloaderTask;
    delete m_DelayedSynchronizerTask;
    delete m_SynchronizerTask;
    delete m_LogPollerTask;
    delete m_TransferOutTask;
    delete m_MessageBuilderTask;
    delete m_Coordinator;
    delete m_SoftLocks;
    delete d;
}

QString CSpace::phaseName(Phase phase)
{
    const char* key = QMetaEnum::fromType<Phase>().valueToKey(static_cast<int>(phase));
    return key ? QString::fromLatin1(key) : QString::number(static_cast<unsigned int>(phase));
}

bool SYNC_PHASE(CSpace::Phase phase)
{
    switch (phase) {
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_ACTIVE:
    case CSpace::P_USER_LEAVING_ARC:
    case CSpace::P_USER_LEAVING_ARC_DELINFS:
    case CSpace::P_USER_LEAVING_DEL:
    case CSpace::P_USER_LEAVING_DEL_DELINFS:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
    case CSpace::P_JOINING_FROM_SNAPSHOT:
    case CSpace::P_RECOVERING_FROM_SNAPSHOT:
        return true;
    default:
        return false;
    }
}

// ---- Locks ----------------------------------------------------------------------------

void CSpace::debug_lockSpace(LockType type, const char* file, unsigned int line) const
{
    switch (type) {
    case LK_None:
        return;
    case LK_Read:
        m_Lock.lockForRead();
        // Non-zero only for the thread that also holds the lock for
        // writing: a read hold inside its type-3 nest.
        if (m_DatabaseLockDepth != 0)
            ++m_DatabaseLockDepth;
        return;
    case LK_Write:
        m_Lock.lockForWrite();
        if (m_DatabaseLockDepth != 0)
            ++m_DatabaseLockDepth;
        break;
    case LK_DatabaseWrite:
        CDBConnection::lockDatabase();
        m_Lock.lockForWrite();
        if (m_DatabaseLockDepth != 0) {
            // An outer type-3 hold of this thread already holds the database
            // lock once for the whole nest.
            CDBConnection::unlockDatabase();
            ++m_DatabaseLockDepth;
        } else {
            m_DatabaseLockDepth = 1;
        }
        break;
    }
    if (m_Lock.getDepth() == 1) {
        m_LockFile = file ? QString::fromUtf8(file) : QString();
        m_LockLine = line;
    }
}

void CSpace::unlockSpace() const
{
    // Only the writer thread sees a non-zero depth; a plain reader always
    // reads 0 here.
    if (m_Lock.getWriter() == QThread::currentThread() && m_DatabaseLockDepth > 0) {
        const bool lastOfNest = --m_DatabaseLockDepth == 0;
        if (lastOfNest && m_Lock.getDepth() == 1) {
            m_LockFile.clear();
            m_LockLine = 0;
        }
        m_Lock.unlock();
        if (lastOfNest)
            CDBConnection::unlockDatabase();
        return;
    }
    if (m_Lock.getWriter() == QThread::currentThread() && m_Lock.getDepth() == 1) {
        m_LockFile.clear();
        m_LockLine = 0;
    }
    m_Lock.unlock();
}

QString CSpace::getLockHolder() const
{
    KL_SPACE_READ_LOCK;
    if (m_LockFile.isEmpty() && m_LockLine == 0)
        return QString();
    return QStringLiteral("%1:%2").arg(m_LockFile).arg(m_LockLine);
}

int CSpace::getDatabaseLockDepth() const
{
    // Written only by the writer thread; any other thread is outside a nest.
    return m_Lock.getWriter() == QThread::currentThread() ? m_DatabaseLockDepth : 0;
}

// ---- Getters ----------------------------------------------------------------------------

quint32 CSpace::getHostID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_HostID;
}

CSpace::Phase CSpace::getPhase() const
{
    KL_SPACE_READ_LOCK;
    return d->m_Phase;
}

CSpace::PhaseOptions CSpace::getPhaseOptions() const
{
    KL_SPACE_READ_LOCK;
    return d->m_PhaseOptions;
}

CSpace::Mode CSpace::getMode() const
{
    KL_SPACE_READ_LOCK;
    return d->m_Mode;
}

CSpace::SpaceFlags CSpace::getSpaceFlags() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceFlags;
}

CSpace::WebAccess CSpace::getWebAccess() const
{
    const SpaceFlags flags = getSpaceFlags();
    if (flags.testFlag(SF_WebAccessEnabled))
        return WA_Enabled;
    if (flags.testFlag(SF_WebAccessDisabled))
        return WA_Disabled;
    return WA_Default;
}

quint32 CSpace::getLocalUser() const
{
    KL_SPACE_READ_LOCK;
    return d->m_LocalUser;
}

quint32 CSpace::getLocalDeviceID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_LocalDevice;
}

quint32 CSpace::getSpaceCreator() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceCreator;
}

quint32 CSpace::getSpaceOwner() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceOwner;
}

bool CSpace::iAmOwner() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceOwner == d->m_LocalUser;
}

quint64 CSpace::getRestoreID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_RestoreID;
}

quint32 CSpace::getServerVersionCount() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ServerVersionCount;
}

quint32 CSpace::getLogPageSize() const
{
    KL_SPACE_READ_LOCK;
    return d->m_LogPageSize;
}

bool CSpace::getTransferEnabled(bool withSyncState) const
{
    bool enabled;
    {
        KL_SPACE_READ_LOCK;
        enabled = d->m_TransferEnabled;
    }
    if (!withSyncState || !enabled)
        return enabled;
    CNetworkState* state = CKernel::sNetworkState();
    return state && state->getSyncState() == CNetworkState::SS_On;
}

void CSpace::setEnabled(bool enabled)
{
    m_Enabled.store(enabled);
}

CSpace::DefaultJoinMode CSpace::getDefaultJoinMode() const
{
    KL_SPACE_READ_LOCK;
    return d->m_DefaultJoinMode;
}

CSpace::DataRetentionType CSpace::getDataRetentionType() const
{
    KL_SPACE_READ_LOCK;
    return d->m_DataRetentionType;
}

quint32 CSpace::getDataRetentionPeriod() const
{
    KL_SPACE_READ_LOCK;
    return d->m_DataRetentionPeriod;
}

qint64 CSpace::getReadConfirmationMaxAge() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ReadConfirmationMaxAge;
}

quint64 CSpace::getLastReadConfirmationRemoteID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_LastReadConfirmationRemoteID;
}

CSpace::ReadConfirmationMode CSpace::getReadConfirmationMode() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ReadConfirmationMode;
}

QDateTime CSpace::getReadConfirmationStartTime() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ReadConfirmationStartTime;
}

quint64 CSpace::getLastServerChangeRemoteID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_LastServerChangeRemoteID;
}

CSpace::ScanMode CSpace::getScanMode() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ScanMode;
}

quint64 CSpace::getScanInterval() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ScanInterval;
}

quint32 CSpace::getScanOptions() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ScanOptions;
}

CNetworkState::NetworkConnection CSpace::getDownloadNetworkConnection(bool resolve) const
{
    CNetworkState::NetworkConnection connection;
    {
        KL_SPACE_READ_LOCK;
        connection = d->m_DownloadNetworkConnection;
    }
    if (!resolve || connection != CNetworkState::NC_Default)
        return connection;
    CSettings* settings = CSettings::instance();
    if (!settings)
        return CNetworkState::NC_Any;
    // A choice setting read as a number is the index of its value.
    return static_cast<CNetworkState::NetworkConnection>(
        settings->getSettingAsInt(CSetting::DownloadNetworkConnection));
}

quint32 CSpace::getNewCommentsCount() const
{
    KL_SPACE_READ_LOCK;
    return d->m_NewCommentsCount;
}

quint32 CSpace::getNewActivitiesCount() const
{
    KL_SPACE_READ_LOCK;
    return d->m_NewActivitiesCount;
}

QDateTime CSpace::getLastViewTime() const
{
    KL_SPACE_READ_LOCK;
    return d->m_LastViewTime;
}

QDateTime CSpace::getRecentActivityTime() const
{
    KL_SPACE_READ_LOCK;
    return d->m_RecentActivityTime;
}

QDateTime CSpace::getCreationTime() const
{
    KL_SPACE_READ_LOCK;
    return d->m_CreationTime;
}

qint64 CSpace::getLastInboxCheckTime() const
{
    KL_SPACE_READ_LOCK;
    return d->m_LastInboxCheckTime;
}

QString CSpace::getOrignalName() const
{
    KL_SPACE_READ_LOCK;
    return d->m_OriginalName;
}

QString CSpace::getLocalName() const
{
    KL_SPACE_READ_LOCK;
    if (!d->m_SpaceRoot.components(true).isEmpty())
        return d->m_SpaceRoot.name();
    if (d->m_SpaceRoot.hasRoot())
        return d->m_SpaceRoot.root();
    return QString();
}

QString CSpace::getSpaceName() const
{
    KL_SPACE_READ_LOCK;
    if (d->m_SpaceRoot.isEmpty())
        return d->m_OriginalName;
    return getLocalName();
}

QByteArray CSpace::getGlobalSpaceID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_GlobalSpaceID;
}

QByteArray CSpace::getGlobalServerID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_GlobalServerID;
}

CPath CSpace::getSpaceRoot() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceRoot;
}

CPath CSpace::getPreviousSpaceRoot() const
{
    KL_SPACE_READ_LOCK;
    return d->m_PreviousSpaceRoot;
}

CPath CSpace::getBackupSpaceRoot() const
{
    KL_SPACE_READ_LOCK;
    return d->m_BackupSpaceRoot;
}

CFSVolumeInfo CSpace::getVolumeInfo() const
{
    KL_SPACE_READ_LOCK;
    return d->m_VolumeInfo;
}

void CSpace::refreshVolumeInfo()
{
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->isSyncToFileSystemSupported())
        return;
    KL_SPACE_WRITE_LOCK;
    if (d->m_Mode == M_Archived || d->m_SpaceRoot.isEmpty())
        return;
    d->m_VolumeInfo = CFSVolumeInfo::getVolumeInfoByPath(d->m_SpaceRoot, false);
}

CFSVolumeInfo CSpace::getPreviousVolumeInfo() const
{
    KL_SPACE_WRITE_LOCK;
    if (!d->m_PreviousVolumeInfo.isValid() && !d->m_PreviousSpaceRoot.isEmpty())
        d->m_PreviousVolumeInfo = CFSVolumeInfo::getVolumeInfoByPath(d->m_PreviousSpaceRoot, false);
    return d->m_PreviousVolumeInfo;
}

CFSVolumeInfo CSpace::getBackupVolumeInfo() const
{
    KL_SPACE_WRITE_LOCK;
    if (!d->m_BackupVolumeInfo.isValid() && !d->m_BackupSpaceRoot.isEmpty())
        d->m_BackupVolumeInfo = CFSVolumeInfo::getVolumeInfoByPath(d->m_BackupSpaceRoot, false);
    return d->m_BackupVolumeInfo;
}

QString CSpace::getSpaceKeyAscii() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceKey;
}

CKeyAES CSpace::getSpaceKeyBytes() const
{
    KL_SPACE_READ_LOCK;
    return CKeyAES::fromBase64(d->m_SpaceKey);
}

CTransferUrl CSpace::getSpaceURL() const
{
    KL_SPACE_READ_LOCK;
    if (d->m_SpaceUrl.isEmpty())
        return d->m_SpaceUrl;
    // The restore generation travels as the query item "P1RID" on host-server
    // URLs; a WebDAV server would take it as part of the file's name.
    CTransferUrl url = d->m_SpaceUrl;
    url.setRestoreID(qint64(d->m_RestoreID));
    return url;
}

QString CSpace::getCompleteLogicalURL() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceUrl.toLogicalProtocolString(CTransferUrl::AllComponents);
}

QString CSpace::getEncodedServerString() const
{
    KL_SPACE_READ_LOCK;
    if (d->m_SpaceUrl.isEmpty())
        return QString();
    return d->m_SpaceUrl.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
}

QString CSpace::getURL() const
{
    KL_SPACE_READ_LOCK;
    if (d->m_SpaceUrl.isEmpty())
        return QString();
    return d->m_SpaceUrl.asString(CTransferUrl::UrlComponents(CTransferUrl::Host | CTransferUrl::Port |
                                                              CTransferUrl::Path),
                                  false, CTransferUrl::Encoded);
}

quint64 CSpace::getRemoteSpaceID() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceUrl.getUserName().toULongLong();
}

bool CSpace::isArchived() const
{
    switch (getPhase()) {
    case P_USER_LEFT_ARCHIVE:
    case P_USER_LEFT_ARCHIVE_DELINFS:
    case P_ARCHIVED:
    case P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        return true;
    default:
        return false;
    }
}

bool CSpace::isReadable() const
{
    switch (getPhase()) {
    case P_ACTIVE:
    case P_SERVER_GONE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
        return true;
    default:
        return false;
    }
}

CFSFilter* CSpace::getFSFilter() const
{
    return CKernel::sFsFilter();
}

bool CSpace::isTransferOutHavingProblems() const
{
    return m_TransferOutTask && m_TransferOutTask->isHavingProblems();
}

bool CSpace::statsOlderThan(quint32 seconds) const
{
    KL_SPACE_READ_LOCK;
    return d->m_Statistics.getSetTime() + qint64(seconds) * 1000 < QDateTime::currentMSecsSinceEpoch();
}

bool CSpace::setSpaceRootID(quint32 fileID)
{
    m_LocalSpaceRootFileID.store(fileID);
    return true;
}

namespace {

CPath transferPath(CPath folder, const QString& name)
{
    CDir(folder).mkpath(folder);
    if (!name.isEmpty())
        folder.append(CPath(name));
    return folder;
}

} // namespace

CPath CSpace::getTransferOutPath(const QString& name) const
{
    CSettings* settings = CSettings::instance();
    return settings ? transferPath(settings->getLocalTransferOutFolder(m_SpaceID), name) : CPath();
}

CPath CSpace::getTransferInPath(const QString& name) const
{
    CSettings* settings = CSettings::instance();
    return settings ? transferPath(settings->getLocalTransferInFolder(m_SpaceID), name) : CPath();
}

std::array<quint32, 5>& CSpace::getDeleteState()
{
    return d->m_DeleteState;
}

CGuiEventManager* CSpace::getGuiEventManager() const
{
    KL_SPACE_READ_LOCK;
    return d->m_GuiEventManager.get();
}

CDelayedEventManager* CSpace::getDelayedEventManager() const
{
    KL_SPACE_READ_LOCK;
    return d->m_DelayedEventManager.get();
}

CVersionCache* CSpace::getArchiveCache() const
{
    KL_SPACE_READ_LOCK;
    return d->m_VersionCache.get();
}

bool CSpace::initVersionCache()
{
    CVersionCache* cache = getArchiveCache();
    return cache && cache->initVersionCache();
}

void CSpace::closeVersionCache()
{
    if (CVersionCache* cache = getArchiveCache())
        cache->closeCache();
}

CSpaceFileCache* CSpace::getSpaceFileCache() const
{
    KL_SPACE_READ_LOCK;
    return d->m_SpaceFileCache.get();
}

// ---- Memory-only setters ---------------------------------------------------------------

void CSpace::setNewCommentsCount(quint32 count, bool force)
{
    bool notify = false;
    {
        KL_SPACE_WRITE_LOCK;
        if (count == d->m_NewCommentsCount)
            return;
        d->m_NewCommentsCount = count;
        notify = count != 0 || force || d->m_LastViewTime < d->m_RecentActivityTime;
    }
    if (notify)
        emit doNewActivities(m_SpaceID);
}

void CSpace::setNewActivitiesCount(quint32 count, bool force)
{
    bool notify = false;
    {
        KL_SPACE_WRITE_LOCK;
        if (count == d->m_NewActivitiesCount)
            return;
        d->m_NewActivitiesCount = count;
        notify = count != 0 || force || d->m_LastViewTime < d->m_RecentActivityTime;
    }
    if (notify)
        emit doNewActivities(m_SpaceID);
}

void CSpace::setLastInboxCheckTime(qint64 ms)
{
    KL_SPACE_WRITE_LOCK;
    d->m_LastInboxCheckTime = ms;
}

void CSpace::setDelayedVersionsCount(quint32 count)
{
    if (m_DelayedVersionsCount.exchange(count) != count)
        emit delayedVersionCountChanged(m_SpaceID, count);
}

void CSpace::setIsReadOnlySpace(bool readOnly, bool decorate)
{
    m_ReadOnly.store(readOnly);
    if (decorate)
        decorateSpaceFolder();
    // The logged-in user's soft locks of a Space it may no longer write go.
    // Only this device sets the user's locks, and it does so only on a v3
    // Space, so the list alone decides.
    if (readOnly) {
        const QString userName = ALoginAccount::current()->getRegUserName();
        if (!userName.isEmpty() && m_SoftLocks && m_SoftLocks->deleteAllLocks(userName))
            scheduleSoftLockingTaskAsap();
    }
}

void CSpace::followLocalUserRights()
{
    if (getLocalUser() == 0)
        return;
    const bool readOnly = !(getLocalUserRights(true) & CRightMap::eFileChange);
    if (readOnly == isReadOnlySpace())
        return;
    setIsReadOnlySpace(readOnly, true);
    // The scanner and the watcher ask the read-only state; they are switched
    // from the Space's own thread, after the holder of its lock is through.
    QMetaObject::invokeMethod(this, [this]() { toggleFileSystemTasks(false); }, Qt::QueuedConnection);
}

void CSpace::signalSpaceModified()
{
    emit doSpaceModified(m_SpaceID);
}

// ---- Errors and status -------------------------------------------------------------------

CSpace::Errors CSpace::getSpaceErrors() const
{
    KL_SPACE_READ_LOCK;
    return d->m_Errors;
}

bool CSpace::hasSpaceError(Errors errors) const
{
    const Errors current = getSpaceErrors();
    if (errors == E_NONE)
        return current == E_NONE;
    return (current & errors) == errors;
}

bool CSpace::isOffline(Errors except) const
{
    const unsigned int bits = static_cast<unsigned int>(getSpaceErrors()) & s_OfflineErrors;
    return (bits & ~static_cast<unsigned int>(except)) != 0;
}

QString CSpace::getSpaceErrorMessage() const
{
    KL_SPACE_READ_LOCK;
    return d->m_ErrorMessage;
}

namespace {

// What setting (set) or clearing these error bits means for the Space's
// tasks.
void reactToErrors(CSpace* space, CSpace::Errors errors, bool set, bool notify)
{
    // A watch that failed may have missed changes, so the tree is looked at
    // once; a watch that works again (or is no longer wanted) needs no scan.
    if (set && (errors & CSpace::E_FS_MONITOR))
        space->triggerScan(CScanJob(CScanJob::ST_Error, 0, false));
    if (errors & (CSpace::E_NO_DISK_SPACE | CSpace::E_ROOT_MISSING | CSpace::E_DATA_VOLUME_FULL)) {
        space->toggleFileSystemTasks(false);
        if (errors & CSpace::E_DATA_VOLUME_FULL)
            CSpace::toggleTask(space->getTask(CTask::T_Downloader), space->isDownloaderRunnable());
    }
    if (errors & (CSpace::E_OFFLINE_LOG | CSpace::E_OFFLINE_TRANSFER_OUT | CSpace::E_OFFLINE_STATISTICS))
        space->toggleTransferTasks();
    if (notify)
        space->signalSpaceModified();
}

} // namespace

bool CSpace::setSpaceError(Errors errors, bool notify)
{
    {
        KL_SPACE_WRITE_LOCK;
        if ((d->m_Errors & errors) == errors)
            return false;
        d->m_Errors |= errors;
    }
    reactToErrors(this, errors, true, notify);
    return true;
}

bool CSpace::unsetSpaceError(Errors errors, bool notify)
{
    {
        KL_SPACE_WRITE_LOCK;
        if (!(d->m_Errors & errors))
            return false;
        d->m_Errors &= ~errors;
    }
    reactToErrors(this, errors, false, notify);
    return true;
}

quint32 CSpace::getSpaceStatus(SpaceStatusType type) const
{
    KL_SPACE_READ_LOCK;
    switch (type) {
    case SST_TransferOut:
        return d->m_SpaceStatus[0];
    case SST_Log:
        return d->m_SpaceStatus[1];
    default:
        return d->m_SpaceStatus[0] | d->m_SpaceStatus[1];
    }
}
