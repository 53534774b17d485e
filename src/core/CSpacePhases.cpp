// The phases of a Space: changing phase and options (stored first, then in
// memory), the first database state of a joined or recovered Space, the
// check and decoration of its folder, the start of a wipe-out and the
// web-access rule.
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/AUserManager.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CSpacePrivate.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBQuery.h"
#include "db/CDBSpaceMeta.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CSpaceFileCache.h"
#include "system/CFolderDecoration.h"
#include "transfer/ATransferManager.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

// Where a Space leaving a point-in-time view or a blob clean-up for another
// working phase starts again from the stored positions. Database and memory
// are reset for the same transitions, so a restart finds what memory held.
bool resetsPointInTime(CSpace::Phase oldPhase, CSpace::Phase newPhase)
{
    return oldPhase == CSpace::P_PIT_RECOVERED &&
           (isActivePhase(newPhase) || newPhase == CSpace::P_CLEANUP_BLOBS);
}

bool resetsBlobCleanup(CSpace::Phase oldPhase, CSpace::Phase newPhase)
{
    return oldPhase == CSpace::P_CLEANUP_BLOBS && (isActivePhase(newPhase) || newPhase == CSpace::P_PIT_RECOVERED);
}

QString optionNames(CSpace::PhaseOptions options)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<CSpace::PhaseOptions>().valueToKeys(static_cast<int>(options)));
}

// Permissions of the root row: owner, group and others as read, with the
// owner's bits copied into the user bits.
QFileDevice::Permissions rootPermissions(QFileDevice::Permissions permissions)
{
    const int bits = static_cast<int>(permissions) & 0x7077;
    return QFileDevice::Permissions(bits | ((bits & 0x7000) >> 4));
}

// The stored identity of the Space folder, a local row of tbl_spacemeta:
// "<device>:<inode>" in decimal, and ":<birth time in ns>" where the file
// system keeps one.
const char* const kRootIdentityName = "SpaceFolderIdentity";
// "1" while a folder taken as a copy of the Space's folder waits for the
// scan that brings it in line with the log, "0" after it.
const char* const kRestoredCopyName = "SpaceFolderRestoredCopy";

enum class RootKind { Missing, Link, NotAFolder, Folder };

// What the root's path itself shows, without following a link there (links
// in the folders above it are followed: the path leads through them), and
// its identity: device, inode and, where the file system keeps it, the
// birth time in nanoseconds (0 when unknown). A folder deleted and made
// anew may get the old inode number back, never the old birth time.
RootKind rootKind(const CPath& root, quint64& device, quint64& inode, quint64& birth)
{
    struct statx info;
    const QByteArray path = QFile::encodeName(root.absolutePathAndName(false, false));
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return RootKind::Missing;
    device = static_cast<quint64>(makedev(info.stx_dev_major, info.stx_dev_minor));
    inode = static_cast<quint64>(info.stx_ino);
    birth = (info.stx_mask & STATX_BTIME) ? static_cast<quint64>(info.stx_btime.tv_sec) * 1000000000ULL +
                                                static_cast<quint64>(info.stx_btime.tv_nsec)
                                          : 0;
    if (S_ISLNK(info.stx_mode))
        return RootKind::Link;
    return S_ISDIR(info.stx_mode) ? RootKind::Folder : RootKind::NotAFolder;
}

// Whether a folder of this identity is the one kept; a birth time unknown
// on either side (data of an older version, a file system without it) is
// not compared.
bool sameRoot(quint64 keptDevice, quint64 keptInode, quint64 keptBirth, quint64 device, quint64 inode, quint64 birth)
{
    return keptDevice == device && keptInode == inode && (keptBirth == 0 || birth == 0 || keptBirth == birth);
}

// How many of the Space's files a folder of another identity is asked to
// show before it is taken for a copy of the Space's folder.
constexpr int kProofSample = 64;

// Whether the file at `path` (Space-relative) below the folder `top` is a
// regular file of this size and modify time (whole seconds, as the scanner
// compares them; `ms` since the epoch).
bool holdsFileAsKnown(const QString& top, const QString& path, qint64 size, double ms)
{
    struct stat info;
    if (::lstat(QFile::encodeName(top + path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const qint64 seconds = static_cast<qint64>(std::floor(ms / 1000.0));
    return static_cast<qint64>(info.st_size) == size && static_cast<qint64>(info.st_mtime) == seconds;
}

// Whether the folder holds any entry besides those of the program's own
// and of other programs that are never synchronised.
bool holdsAnyEntry(const CPath& root)
{
    const CFSFilter* filter = CFSFilter::instance();
    const QStringList names = QDir(root.absolutePathAndName(false, false))
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // A disk's own folder at its top is there on every empty disk.
        if (name == QLatin1String("lost+found"))
            continue;
        if (!filter || !filter->isFiltered(CPath(QStringLiteral("/") + name)))
            return true;
    }
    return false;
}

} // namespace

bool CSpace::setPhase(Phase phase, bool& phaseChanged)
{
    return setPhaseAndOptions(phase, getPhaseOptions(), phaseChanged);
}

bool CSpace::setPhaseAndOptions(Phase newPhase, PhaseOptions newOptions, bool& phaseChanged)
{
    phaseChanged = false;
    Phase oldPhase;
    bool optionsChanged = false;
    Mode mode;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        oldPhase = d->m_Phase;
        if (newPhase == oldPhase && newOptions == d->m_PhaseOptions)
            return true;
        if (d->m_SpaceFlags.testFlag(SF_RetentionDeleteGuard) &&
            (newPhase == P_DELETE_SERVER || newPhase == P_DELETE_SERVER_DELINFS)) {
            klPrintAssert("!isDataRetentionDeleteGuardEnabled() || ((new_phase != CSpace::P_DELETE_SERVER) && "
                          "(new_phase != CSpace::P_DELETE_SERVER_DELINFS))",
                          __FILE__, __LINE__);
            return false;
        }
        QString initialPos;
        if (oldPhase == P_PIT_RECOVERED) {
            const QSharedPointer<ATransferProtocol::CLogPos> start = getLogPositionNoLock(QString());
            initialPos = start ? start->toString() : QString();
        }
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        const bool changing = newPhase != oldPhase;
        if (changing) {
            if ((newPhase == P_ACTIVE || newPhase == P_PIT_RECOVERED) && !initActivePhase(newPhase != P_PIT_RECOVERED))
                return false;
            if (resetsPointInTime(oldPhase, newPhase)) {
                if (!api.updateSpaceValueString(m_SpaceID, QStringLiteral("LogPosition"),
                                                d->m_PointInTimeRecoveryLogPosition) ||
                    !api.updateSpaceValueString(m_SpaceID, QStringLiteral("SnapshotLogPosition"),
                                                d->m_PointInTimeRecoverySnapshotLogPosition) ||
                    !api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("PointInTimeSnapshotID"), 0ULL) ||
                    !api.updateSpaceValueDouble(m_SpaceID, QStringLiteral("PointInTimeSnapshotCreateTime"), 0.0) ||
                    !api.updateSpaceValueDouble(m_SpaceID, QStringLiteral("PointInTimeSnapshotModifyTime"), 0.0) ||
                    !api.updateSpaceValueString(m_SpaceID, QStringLiteral("PointInTimeRecoveryLogPosition"),
                                                initialPos) ||
                    !api.updateSpaceValueString(m_SpaceID, QStringLiteral("PointInTimeRecoverySnapshotLogPosition"),
                                                initialPos) ||
                    !api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("Mode"), 0u))
                    return false;
            }
            if (resetsBlobCleanup(oldPhase, newPhase)) {
                if (!api.updateSpaceValueString(m_SpaceID, QStringLiteral("BlobCleanupLogPosition"), QString()) ||
                    !api.updateSpaceValueString(m_SpaceID, QStringLiteral("BlobCleanupSnapshotLogPosition"),
                                                QString()))
                    return false;
            }
            // A forced point-in-time snapshot belongs to the active phase.
            if (isActivePhase(oldPhase))
                newOptions &= ~PhaseOptions(PF_ForceCreatePitSnapshot);
            KL_LOG << "SET SPACE PHASE" << static_cast<unsigned int>(oldPhase) << getSpaceName() << "TO"
                   << QStringLiteral("%1, %2").arg(phaseName(newPhase), optionNames(newOptions));
        }
        if (!api.updateSpacePhase(m_SpaceID, newPhase, newOptions) || !transaction.commit())
            return false;

        // Memory follows the committed row.
        if (changing && (isActivePhase(oldPhase) || oldPhase == P_PIT_RECOVERED || oldPhase == P_CLEANUP_BLOBS)) {
            m_SnapshotRequested.store(false);
            m_SnapshotInProgress.store(false);
            if (oldPhase == P_PIT_RECOVERED)
                m_RecoverPointInTimeSnapshotRequested.store(false);
            if (resetsPointInTime(oldPhase, newPhase)) {
                for (auto it = d->m_PointInTimeSnapshots.begin(); it != d->m_PointInTimeSnapshots.end();) {
                    if (it.key() > d->m_PointInTimeSnapshotID)
                        it = d->m_PointInTimeSnapshots.erase(it);
                    else
                        ++it;
                }
                d->m_LogPosition = d->m_PointInTimeRecoveryLogPosition;
                d->m_SnapshotLogPosition = d->m_PointInTimeRecoverySnapshotLogPosition;
                d->m_PointInTimeSnapshotID = 0;
                d->m_PointInTimeSnapshotCreateTime = QDateTime();
                d->m_PointInTimeSnapshotModifyTime = QDateTime();
                d->m_PointInTimeRecoveryLogPosition = initialPos;
                d->m_PointInTimeRecoverySnapshotLogPosition = initialPos;
                d->m_Mode = M_Normal;
            }
            if (oldPhase == P_CLEANUP_BLOBS) {
                m_CleanupBlobsRequested.store(false);
                m_LogPollerReadyForCleanupBlobs.store(false);
            }
            if (resetsBlobCleanup(oldPhase, newPhase)) {
                d->m_BlobCleanupLogPosition.clear();
                d->m_BlobCleanupSnapshotLogPosition.clear();
            }
        }
        optionsChanged = newOptions != d->m_PhaseOptions;
        d->m_PhaseOptions = newOptions;
        d->m_Phase = newPhase;
        phaseChanged = changing;
        mode = d->m_Mode;
    }

    if (!optionsChanged && newPhase == P_DELETED)
        return true;
    emit doSpaceModified(m_SpaceID);
    if (!phaseChanged)
        return true;
    if (isActivePhase(oldPhase)) {
        if (mode != M_Archived) {
            if (CSpaceManager* manager = CSpaceManager::instance())
                manager->setWatcherSpaceRunabilityChanged(m_SpaceID);
        }
        emit snapshotRequested(false);
    } else if (oldPhase == P_PIT_RECOVERED) {
        emit pointInTimeRecoverySnapshotsChanged(m_SpaceID);
        emit recoverToPointInTimeSnapshotRequested(false);
    } else if (newPhase == P_PIT_RECOVERED) {
        emit pointInTimeRecoverySnapshotsChanged(m_SpaceID);
    }
    // Not every way back into a working phase switches the tasks (the end of
    // a blob clean-up does not): a scan job given back meanwhile, or changes
    // reported meanwhile, are taken in now.
    if (isActivePhase(newPhase) && !isActivePhase(oldPhase))
        resumeDeferredScanJob();
    return true;
}

bool CSpace::initActivePhase(bool clearBackupRoot)
{
    if (getLocalUserRights(true) & CRightMap::eMemberVisible) {
        if (!CUserManagerService::current()->makeAllVisible(m_SpaceID))
            return false;
    }
    if (clearBackupRoot && !setBackupSpaceRootInDB(CPath()))
        return false;
    return setPreviousSpaceRootInDB(CPath());
}

bool CSpace::checkAndHandlePhaseForWebAccess(WebAccess access, bool& phaseChanged)
{
    phaseChanged = false;
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->isWebportalAgent())
        return true;
    if (ALoginAccount::current()->iAmInboxUser())
        return true;
    const bool refused = access == WA_Disabled ||
                         (access == WA_Default && !settings->getSettingAsBool(CSetting::AllowWebaccessByDefault));
    if (!refused)
        return true;
    const Phase phase = getPhase();
    switch (phase) {
    case P_INIT_JOIN:
    case P_INIT_RECOVER:
    case P_RECOVER_DELINFS:
    case P_RECOVER_BACKUPFS:
    case P_USER_LEFT_DELETE:
    case P_USER_LEFT_DELETE_DELINFS:
    case P_PIT_RECOVERED:
    case P_CLEANUP_BLOBS:
        break;
    case P_JOINING:
    case P_RECOVERING:
    case P_ACTIVE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
    case P_JOINING_FROM_SNAPSHOT:
    case P_RECOVERING_FROM_SNAPSHOT:
        break;
    default:
        return true;
    }
    return setPhase(P_USER_LEFT_DELETE_DELINFS, phaseChanged);
}

bool CSpace::initializeSpace()
{
    const bool fileSync = fileSyncSupported();
    bool phaseChanged = false;
    bool errorsCleared = false;
    bool result = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBFile record;
        record.setSpaceID(m_SpaceID);
        record.setPath(QString());
        record.setName(QStringLiteral("/"));
        record.setFlags(CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Visible));
        record.setCreatorID(d->m_LocalDevice);

        CPath root = d->m_SpaceRoot;
        if (fileSync && d->m_Mode != M_Archived) {
            // A folder the person named is the Space's, with what stands in
            // it: the scan and the restore take its files in. A free name
            // beside it only for a folder chosen by the program, or where
            // the named place holds no folder of its own.
            const CFileInfo named(root, false);
            const bool takeNamed = d->m_PhaseOptions.testFlag(PF_NamedFolder) && !named.isOwnSymLink() &&
                                   (!named.exists() || named.isDir());
            if (!takeNamed)
                root = CSpacePhaseUtils::findNonExistingPath(root, true);
            if (!CSpacePhaseUtils::createSpaceParentFolder(CPath()))
                return false;
            if (!CSpacePhaseUtils::createSpaceFolder(root, d->m_Phase, d->m_Mode))
                return false;
            const CFileInfo info(root, false);
            if (!info.exists() || !info.isDir()) {
                klPrintAssert("spaceRoot.exists() && spaceRoot.isDir()", __FILE__, __LINE__);
                return false;
            }
            // The folder's creation time where the file system keeps one.
            const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
            record.setCreateTime(created.toUTC());
            record.setFSID(static_cast<qint64>(info.fsID()));
            record.setAttributes(info.attributes());
            record.setPermissions(rootPermissions(info.permissions(0x7077)));
            record.setCurrentVersionIDInFS(0xFFFFFFFF);
            record.setFlag(CDBFileFlag::OfflineAvailable, true);
        } else {
            record.setCreateTime(QDateTime::currentDateTimeUtc());
            record.setFSID(0);
            record.setAttributes(CFSInfo::Attributes());
            record.setPermissions(rootPermissions(CFile::defaultDirPermissions()));
            record.setCurrentVersionIDInFS(0);
        }

        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CSettings* settings = CSettings::instance();
        const bool loadSnapshot = settings && settings->getSettingAsBool(CSetting::EnableLoadSnapshot) &&
                                  !d->m_PhaseOptions.testFlag(PF_SkipLoadSnapshot);
        Phase next = d->m_Phase;
        if (d->m_Phase == P_INIT_RECOVER) {
            quint32 userID = 0;
            if (!CUserManagerService::current()->addLocalUser(m_SpaceID, QDateTime::currentDateTimeUtc(),
                                                              CRightMap::ERightFlags(), false, userID)) {
                KL_CRITICAL << "Failed to to create local user" << m_SpaceID;
                return false;
            }
            record.setCreatorID(d->m_LocalDevice);
            next = loadSnapshot ? P_RECOVERING_FROM_SNAPSHOT : P_RECOVERING;
        } else if (d->m_Phase == P_INIT_JOIN) {
            next = loadSnapshot ? P_JOINING_FROM_SNAPSHOT : P_JOINING;
        }

        const QSharedPointer<ATransferProtocol::CLogPos> start = getLogPositionNoLock(QString());
        const QString initial = start ? start->toString() : QString();
        if (!setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, initial, true) ||
            !setLogPosition(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, initial, true))
            return false;

        CDBAPI api;
        if (!api.deleteRowsByID(QStringLiteral("tbl_file"), QStringLiteral("SpaceID"), m_SpaceID, QString()) ||
            !record.commitDB(CDBFile::CM_Insert))
            return false;

        if (root != d->m_SpaceRoot) {
            if (!setSpaceRootInDB(root, false))
                return false;
        } else if (fileSync && d->m_Mode != M_Archived) {
            refreshVolumeInfo();
        }
        if (!setPhaseAndOptions(next, d->m_PhaseOptions & ~PhaseOptions(PF_SkipLoadSnapshot | PF_NamedFolder),
                                phaseChanged))
            return false;

        m_LocalSpaceRootFileID.store(record.getID());
        const Errors cleared = d->m_Errors & Errors(E_ROOT_MISSING | E_NO_DISK_SPACE);
        d->m_Errors &= ~Errors(E_ROOT_MISSING | E_NO_DISK_SPACE);
        errorsCleared = cleared != E_NONE;
        result = transaction.commit();
    }
    // Tasks are switched once the Space is free again, so that they can
    // take it.
    if (errorsCleared) {
        emit doSpaceModified(m_SpaceID);
        if (!phaseChanged)
            toggleFileSystemTasks(false);
    }
    if (phaseChanged) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->scheduleStatisticsPollerAsap();
        toggleTasks(false, false);
    }
    return result;
}

bool CSpace::checkSpaceRoot(bool, bool decorate)
{
    if (!fileSyncSupported()) {
        unsetSpaceError(E_ROOT_MISSING, true);
        refreshVolumeInfo();
        return true;
    }
    switch (getPhase()) {
    case P_JOINING:
    case P_RECOVERING:
    case P_ACTIVE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
    case P_JOINING_FROM_SNAPSHOT:
    case P_RECOVERING_FROM_SNAPSHOT: {
        CSettings* settings = CSettings::instance();
        if (isVirtualSpace() && !(settings && settings->canMountFileSystem())) {
            setSpaceError(E_ROOT_MISSING, true);
            return false;
        }
        const CPath root = getSpaceRoot();
        if (!root.isEmpty() && isOwnSpaceFolder(root)) {
            if (hasSpaceError(E_ROOT_MISSING)) {
                unsetSpaceError(E_ROOT_MISSING, true);
                KL_INFO << "space root is back:" << root;
                refreshVolumeInfo();
                // A file that came while the folder was away waits for a
                // retry of its own otherwise, a minute or more.
                scheduleOfflineAvailableSpaceTaskAsap();
            }
            if (decorate)
                decorateSpaceFolder();
            return true;
        }
        setSpaceError(E_ROOT_MISSING, true);
        return false;
    }
    default:
        unsetSpaceError(E_ROOT_MISSING, true);
        refreshVolumeInfo();
        if (decorate && getMode() != M_Archived)
            decorateSpaceFolder();
        return true;
    }
}

bool CSpace::isOwnSpaceFolder(const CPath& root)
{
    quint64 device = 0;
    quint64 inode = 0;
    quint64 birth = 0;
    const RootKind kind = rootKind(root, device, inode, birth);
    bool identityKnown = false;
    if (kind == RootKind::Folder) {
        bool stored = false;
        bool completed = false;
        bool renumbered = false;
        {
            KL_SPACE_LOCK(LK_Read);
            identityKnown = d->m_RootIdentityKnown;
            stored = identityKnown &&
                     sameRoot(d->m_RootDevice, d->m_RootInode, d->m_RootBirth, device, inode, birth);
            // Kept by an older version without the birth time: it is kept
            // with it from now on, once.
            completed = stored && d->m_RootBirth == 0 && birth != 0;
            if (stored && !completed && d->m_RefusedRoot.isEmpty())
                return true;
            // The same inode born at the same moment on another device
            // number: the folder itself, its disk mounted anew (a copy gets
            // a birth time of its own).
            renumbered = identityKnown && !stored && d->m_RootBirth != 0 && d->m_RootBirth == birth &&
                         d->m_RootInode == inode;
        }
        if (renumbered)
            KL_INFO << "space folder taken as the Space's own (its disk mounted anew):" << root;
        if (renumbered || completed) {
            if (!storeRootIdentity(device, inode, birth))
                return false;
            stored = true;
        }
        if (stored) {
            // Back after a refusal: the next refusal is told again.
            KL_SPACE_LOCK(LK_Write);
            d->m_RefusedRoot.clear();
            d->m_RefusedRootStands = false;
            return true;
        }
    }
    QString refusal;
    if (kind == RootKind::Missing) {
        refusal = QStringLiteral("missing");
    } else if (kind == RootKind::Link) {
        // Never followed: what it leads to is not the Space's folder, and
        // reading it would take the Space's entries for deleted and hand
        // the members what lies there.
        refusal = QStringLiteral("a symbolic link");
    } else if (kind == RootKind::NotAFolder) {
        refusal = QStringLiteral("not a folder");
    } else {
        QString reason;
        bool copy = false;
        if (holdsThisSpace(root, reason, copy)) {
            KL_INFO << "space folder taken as the Space's own (" << reason << "):" << root;
            // A copy of a folder this device knew may be older than the
            // log: its scan fetches what it lacks instead of sending it as
            // deleted. (Without a stored identity, older data, the folder
            // is most likely the very folder: the person's deletions count.)
            if (copy && identityKnown && !setRestoredCopyPending(true))
                return false;
            storeRootIdentity(device, inode, birth);
            KL_SPACE_LOCK(LK_Write);
            d->m_RefusedRoot.clear();
            d->m_RefusedRootStands = false;
            return true;
        }
        refusal = reason;
    }
    const QString seen = QStringLiteral("%1 %2:%3").arg(refusal).arg(device).arg(inode);
    // An empty folder is most often the mount point of a disk not mounted:
    // only what holds something is worth the words of a choice.
    const bool stands = kind != RootKind::Missing && (kind != RootKind::Folder || holdsAnyEntry(root));
    bool first = false;
    {
        KL_SPACE_LOCK(LK_Write);
        first = d->m_RefusedRoot != seen;
        d->m_RefusedRoot = seen;
        d->m_RefusedRootStands = stands;
        // What comes back may be an older image of the folder's disk.
        d->m_RootTimesUnchecked = true;
    }
    if (first && kind != RootKind::Missing)
        KL_WARNING << "not the space's folder (" << refusal << "), the space waits for it:" << root;
    return false;
}

bool CSpace::holdsThisSpace(const CPath& root, QString& reason, bool& copy)
{
    copy = false;
    CDBAPI api;
    // Whether the Space has anything on disk at all: a folder at the top
    // stands for any below it.
    bool anyDir = false;
    {
        CDBQuery dirs = api.listDirsInFS(m_SpaceID, QStringLiteral("/"), false, true);
        if (!dirs.isActive()) {
            reason = QStringLiteral("its entries could not be compared");
            return false;
        }
        anyDir = dirs.next();
    }
    CDBQuery files = api.sampleFileVersionsInFS(m_SpaceID, kProofSample);
    if (!files.isActive()) {
        reason = QStringLiteral("its entries could not be compared");
        return false;
    }
    int sampled = 0;
    int proven = 0;
    const QString top = root.absolutePathAndName(false, false);
    while (files.next()) {
        ++sampled;
        const QString path = files.valueAsString(QStringLiteral("Path"), nullptr, true) +
                             files.valueAsString(QStringLiteral("Name"), nullptr, true);
        const qint64 size = files.valueAsLongLong(QStringLiteral("Size"), nullptr, true);
        const double ms = files.valueAsDouble(QStringLiteral("VersionCreateTime"), nullptr, true);
        if (holdsFileAsKnown(top, path, size, ms))
            ++proven;
    }
    if (files.lastError().isValid()) {
        reason = QStringLiteral("its entries could not be compared");
        return false;
    }
    if (sampled == 0 && !anyDir) {
        // Nothing of the Space is on disk: nothing can be read as deleted.
        reason = QStringLiteral("the space has nothing on disk yet");
        return true;
    }
    if (!holdsAnyEntry(root)) {
        reason = QStringLiteral("empty, while the space has entries on disk");
        return false;
    }
    // A name is found in a foreign folder by chance (a "Documents" of its
    // own); the bulk of the Space's files with their sizes and times is
    // found only in a copy of the Space's folder (restored, or its disk
    // mounted anew). Folders prove nothing: their times change with what
    // they hold.
    if (sampled > 0 && proven * 2 > sampled) {
        copy = true;
        reason = QStringLiteral("a copy, holding %1 of %2 of the space's files as they were").arg(proven).arg(sampled);
        return true;
    }
    reason = sampled == 0 ? QStringLiteral("another folder, and the space has only folders to compare")
                          : QStringLiteral("another folder, holding %1 of %2 of the space's files as they were")
                                .arg(proven)
                                .arg(sampled);
    return false;
}

bool CSpace::storeRootIdentity(quint64 device, quint64 inode, quint64 birth)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    if (d->m_RootIdentityKnown && d->m_RootDevice == device && d->m_RootInode == inode && d->m_RootBirth == birth)
        return true;
    bool ok = false;
    CDBSpaceMeta meta = CDBSpaceMeta::getEntryByName(m_SpaceID, QString::fromLatin1(kRootIdentityName), &ok);
    if (!ok)
        return false;
    if (meta.getID() == 0) {
        meta.setSpaceID(m_SpaceID);
        meta.setType(CDBSpaceMetaType::Local);
        meta.setMetaName(QString::fromLatin1(kRootIdentityName));
    }
    meta.setMetaValueString(birth == 0 ? QStringLiteral("%1:%2").arg(device).arg(inode)
                                       : QStringLiteral("%1:%2:%3").arg(device).arg(inode).arg(birth));
    if (!meta.commitDB()) {
        KL_WARNING << "failed to store the space folder's identity";
        return false;
    }
    d->m_RootIdentityKnown = true;
    d->m_RootDevice = device;
    d->m_RootInode = inode;
    d->m_RootBirth = birth;
    return true;
}

bool CSpace::isRestoredCopyPending() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_RestoredCopyPending;
}

bool CSpace::isRootTimesUnchecked() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_RootTimesUnchecked;
}

void CSpace::setRootTimesChecked()
{
    KL_SPACE_LOCK(LK_Write);
    d->m_RootTimesUnchecked = false;
}

bool CSpace::setRestoredCopyPending(bool pending)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    if (d->m_RestoredCopyPending == pending)
        return true;
    bool ok = false;
    CDBSpaceMeta meta = CDBSpaceMeta::getEntryByName(m_SpaceID, QString::fromLatin1(kRestoredCopyName), &ok);
    if (!ok)
        return false;
    if (meta.getID() == 0) {
        meta.setSpaceID(m_SpaceID);
        meta.setType(CDBSpaceMetaType::Local);
        meta.setMetaName(QString::fromLatin1(kRestoredCopyName));
    }
    meta.setMetaValueString(pending ? QStringLiteral("1") : QStringLiteral("0"));
    if (!meta.commitDB()) {
        KL_WARNING << "failed to store whether the space folder is a restored copy";
        return false;
    }
    d->m_RestoredCopyPending = pending;
    return true;
}

void CSpace::loadRootIdentity()
{
    bool ok = false;
    const CDBSpaceMeta meta = CDBSpaceMeta::getEntryByName(m_SpaceID, QString::fromLatin1(kRootIdentityName), &ok);
    const QStringList parts = meta.getMetaValueString().split(QLatin1Char(':'));
    // "<device>:<inode>", with ":<birth>" where the file system keeps it.
    const bool shaped = parts.size() == 2 || parts.size() == 3;
    bool deviceOk = false;
    bool inodeOk = false;
    bool birthOk = parts.size() == 2;
    const quint64 device = shaped ? parts.at(0).toULongLong(&deviceOk) : 0;
    const quint64 inode = shaped ? parts.at(1).toULongLong(&inodeOk) : 0;
    const quint64 birth = parts.size() == 3 ? parts.at(2).toULongLong(&birthOk) : 0;
    d->m_RootIdentityKnown = ok && deviceOk && inodeOk && birthOk;
    d->m_RootDevice = d->m_RootIdentityKnown ? device : 0;
    d->m_RootInode = d->m_RootIdentityKnown ? inode : 0;
    d->m_RootBirth = d->m_RootIdentityKnown ? birth : 0;
    bool copyOk = false;
    const CDBSpaceMeta copy = CDBSpaceMeta::getEntryByName(m_SpaceID, QString::fromLatin1(kRestoredCopyName), &copyOk);
    d->m_RestoredCopyPending = copyOk && copy.getMetaValueString() == QLatin1String("1");
}

bool CSpace::adoptSpaceFolder(const CPath& root)
{
    quint64 device = 0;
    quint64 inode = 0;
    quint64 birth = 0;
    if (root.isEmpty() || rootKind(root, device, inode, birth) != RootKind::Folder)
        return false;
    {
        KL_SPACE_LOCK(LK_Write);
        d->m_RefusedRoot.clear();
        d->m_RootTimesUnchecked = false;
    }
    // What it holds is what the Space has from now on, older or not.
    return setRestoredCopyPending(false) && storeRootIdentity(device, inode, birth);
}

bool CSpace::spaceRootWentAway(bool unmounted)
{
    const CPath root = getSpaceRoot();
    const bool there = checkSpaceRoot(false, false);
    if (!there)
        KL_WARNING << (unmounted ? "space root was unmounted:" : "space root went away:") << root;
    return there;
}

void CSpace::decorateSpaceFolder()
{
    if (!fileSyncSupported())
        return;
    if (!isActivePhase(getPhase()) || getMode() == M_Archived || !isEnabled())
        return;
    if (getSpaceErrors() & (E_ROOT_MISSING | E_NO_DISK_SPACE | E_UPGRADE_REQUIRED))
        return;
    const CPath root = getSpaceRoot();
    const bool decorated = CFolderDecoration().setDecoration(
        root, isReadOnlySpace() ? CFolderDecoration::DT_ReadOnlySpace : CFolderDecoration::DT_Space);
    // Asked at every phase task: a failure is told when the folder stops
    // being decorated, the decoration says its cause itself.
    const bool wasDecorated = m_Decorated.exchange(decorated);
    if (!decorated && wasDecorated)
        KL_WARNING << "failed to decorate space" << root;
    else if (!decorated)
        KL_LOG << "failed to decorate space" << root;
}

bool CSpace::wipeOutSpace()
{
    const Phase phase = getPhase();
    if (phase == P_WIPED_OUT)
        return true;
    if (phase == P_WIPEING_OUT) {
        if (CSpaceFileCache* cache = getSpaceFileCache())
            cache->invalidate();
        scheduleWipeOut(10000);
        return true;
    }
    closeVersionCache();
    const bool wiped = CDBAPI().wipeOutSpace(m_SpaceID);
    if (wiped) {
        CTransferManagerService::current()->removeTransfersBySpaceID(m_SpaceID, true);
        reinitFromDB();
        if (CSpaceFileCache* cache = getSpaceFileCache())
            cache->invalidate();
        scheduleWipeOutAsap();
    }
    return wiped;
}
