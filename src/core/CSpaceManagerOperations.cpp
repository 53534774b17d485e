// The Space manager's operations on whole Spaces: its start after login,
// taking Spaces away (deleting them on the server, removing them from this
// device, the final deletion the phase task asks for), restoring and wiping
// them out, and the thin per-Space triggers and accessors that the rest of
// the program calls with a bare Space ID.
//
// Taking a Space away only moves it into a phase, under the database lock
// and the Space's write lock (lock type 3) so two callers cannot both move
// it; the lock goes before the phase task is scheduled. The phase task does
// the work.
#include "core/CSpaceManager.h"

#include "RegServerCom/ALoginAccount.h"

#include "core/AGuiItemCache.h"
#include "core/ASpaceLifeCycleServices.h"
#include "core/CCreateNewSpace.h"
#include "core/CRemovedSpaceNotice.h"
#include "core/CSpacePhaseTask.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CFileSystemWatcher.h"
#include "sync/CGuiEventManager.h"
#include "transfer/ATransferManager.h"

#include <QCoreApplication>

namespace {

bool oneOf(CSpace::Phase phase, std::initializer_list<CSpace::Phase> phases)
{
    return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

} // namespace

// ---- Start-up ---------------------------------------------------------------------------------

void CSpaceManager::initSpaces()
{
    CKernel::sWorkingCacheManager();
    if (!initEventTables())
        KL_CRITICAL << "Unable to restore the delayed incoming events";
    // Host records first: Spaces and servers refer to them by their key.
    refreshHostInfosFromDB();
    bool hasVirtualSpaces = false;
    refreshSpacesFromDB(hasVirtualSpaces);
    refreshServersFromDB();
    if (!CDBAPI().resetVersionsTemporaryPinned())
        klPrintAssert("ok", __FILE__, __LINE__);
    // Only a folder that bears the client's mark is emptied; the default
    // lies in the Spaces folder the user chose, where a "Temp" may be his.
    removeTemporaryExportFolder();
    QList<uint> missing;
    checkAllSpaceRoots(missing, false);
    if (fileSyncSupported()) {
        CMutexLocker<CRecursiveMutex> lock(&m_WatcherMutex);
        if (!m_FileSystemWatcher)
            m_FileSystemWatcher = new CFileSystemWatcher();
    }
    emit doSpaceManagerInitialized();
}

// ---- Taking Spaces away -----------------------------------------------------------------------

namespace {

// Moves a Space locked with type 3 into the phase and releases it; the
// caller has checked the phases that stay.
bool moveToPhase(CSpaceManager* manager, const QSharedPointer<CSpace>& space, CSpace::Phase phase)
{
    bool mustRun = false;
    const bool stored = space->setPhaseAndOptions(phase, CSpace::PF_None, mustRun);
    space->unlockSpace();
    if (!stored) {
        KL_CRITICAL << "Could not set space phase!" << space->getSpaceID();
        return false;
    }
    if (mustRun) {
        manager->schedulePhaseTaskAsap();
        space->toggleTasks(false, false);
    }
    return true;
}

} // namespace

bool CSpaceManager::deleteSpaceOnServer(uint spaceID, bool deleteLocalFiles)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
    if (!space) {
        KL_CRITICAL << "Leave space, but space does not exist?:" << spaceID;
        return false;
    }
    if (space->isDataRetentionDeleteGuardEnabled()) {
        KL_CRITICAL << "Atempt to delete a data retention space which has delete guard enabled. Ignoring ..."
                    << spaceID;
        space->unlockSpace();
        return false;
    }
    if (oneOf(space->getPhase(), {CSpace::P_SERVER_DELETED, CSpace::P_SERVER_DELETED_DELINFS, CSpace::P_SERVER_GONE,
                                  CSpace::P_DELETED, CSpace::P_WIPEING_OUT, CSpace::P_WIPED_OUT})) {
        space->unlockSpace();
        return true;
    }
    return moveToPhase(this, space, deleteLocalFiles ? CSpace::P_DELETE_SERVER_DELINFS : CSpace::P_DELETE_SERVER);
}

bool CSpaceManager::deleteSpaceWithoutLeaving(uint spaceID, bool deleteLocalFiles)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
    if (!space) {
        KL_CRITICAL << "Leave space, but space does not exist?:" << spaceID;
        return false;
    }
    if (oneOf(space->getPhase(), {CSpace::P_KICKED_DELETE_DELINFS, CSpace::P_SERVER_DELETED,
                                  CSpace::P_SERVER_DELETED_DELINFS, CSpace::P_WIPEING_OUT, CSpace::P_WIPED_OUT})) {
        space->unlockSpace();
        return true;
    }
    return moveToPhase(this, space,
                       deleteLocalFiles ? CSpace::P_USER_LEFT_DELETE_DELINFS : CSpace::P_USER_LEFT_DELETE);
}

bool CSpaceManager::deleteSpace(uint spaceID, bool archive, bool reenter, bool deleteCache, bool kicked)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return true;
    // A member removed by another keeps a notice of it, naming the folder
    // its Space folder went to, in the same transaction that deletes the
    // Space's data (the folder's row among it). `kicked` also stands for a
    // Space gone from the server (deleted there by this member or another):
    // that is no removal, and says "Space Deleted" as before.
    const bool notice = kicked && !archive && space->getPhase() == CSpace::P_KICKED_DELETE_DELINFS;
    CDBTransactionGuard transaction;
    if (notice && !transaction.begin())
        return false;
    bool ok = true;
    const QString backupFolder = notice ? removedSpaceNotice::keptBackupFolder(spaceID, &ok) : QString();
    if (!ok)
        return false;
    if (!CDBAPI().deleteSpace(spaceID, archive, deleteCache, !reenter, kicked, space->getGlobalSpaceID(), false))
        return false;
    if (notice && (!removedSpaceNotice::leave(spaceID, backupFolder) || !transaction.commit()))
        return false;
    CGuiItemCacheService::current()->invalidateSpace(spaceID);
    CTransferManagerService::current()->removeTransfersBySpaceID(spaceID, deleteCache);
    CSpaceLifeCycleServices::current()->invalidateActivityCache(spaceID);
    space->reset();

    bool mustRun = false;
    if (archive) {
        if (!space->spaceDataDeleted(!reenter))
            return false;
        if (!space->setPhase(reenter ? CSpace::P_INIT_RECOVER : CSpace::P_ARCHIVED, mustRun))
            return false;
    } else {
        if (!space->setPhaseAndOptions(CSpace::P_DELETED, CSpace::PF_None, mustRun))
            return false;
        removeSpace(spaceID);
        emit doSpaceDeleted(spaceID);
    }
    if (mustRun) {
        schedulePhaseTaskAsap();
        space->toggleTasks(false, false);
    }
    return true;
}

QList<quint32> CSpaceManager::getRemovedSpaceIDs() const
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const quint32 registration = account ? account->getRegistrationID() : 0;
    if (registration == 0)
        return QList<quint32>();
    return removedSpaceNotice::spaces(registration, nullptr);
}

bool CSpaceManager::dismissRemovedSpace(quint32 spaceID)
{
    if (!getRemovedSpaceIDs().contains(spaceID))
        return false;
    if (!removedSpaceNotice::dismiss(spaceID))
        return false;
    emit doSpaceDeleted(spaceID);
    return true;
}

bool CSpaceManager::createSpace(const QString& name, const CPath& spacePath, quint32 serverID, bool fromExistingFolder,
                                bool inviteOwnDevices, quint32 versionCount, CSpace::WebAccess webAccess,
                                CSpace::DefaultJoinMode defaultJoinMode, quint32 dataRetentionPeriod,
                                bool dataRetentionAutoTrash, bool dataRetentionDeleteGuard,
                                const COptional<bool>& offlineAvailable, const COptional<bool>& virtualSpace,
                                QString& error, bool& networkError, quint32& spaceID)
{
    networkError = false;
    spaceID = 0;
    CCreateNewSpace creator;
    if (!creator.createSpace(name, spacePath, serverID, fromExistingFolder, inviteOwnDevices, versionCount, webAccess,
                             defaultJoinMode, dataRetentionPeriod, dataRetentionAutoTrash, dataRetentionDeleteGuard,
                             offlineAvailable, virtualSpace, spaceID, &networkError)) {
        error = creator.getErrorMsg();
        return false;
    }
    return true;
}

bool CSpaceManager::restoreSpace(uint spaceID, const QString& name, const CPath& spacePath, const CPath& backupPath,
                                 const COptional<bool>& offlineAvailable, const COptional<bool>& virtualSpace,
                                 bool skipLoadSnapshot, quint64 pitSnapshotID, bool exportSpace, QString& error)
{
    const QSharedPointer<CSpace> space =
        CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space) {
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
        return false;
    }
    CCreateNewSpace creator;
    if (!creator.restoreOrActivateSpace(space, name, spacePath, backupPath, offlineAvailable, virtualSpace,
                                        skipLoadSnapshot, pitSnapshotID, exportSpace)) {
        error = creator.getErrorMsg();
        return false;
    }
    return true;
}

bool CSpaceManager::wipeOutSpaces(bool& allWipedOut)
{
    allWipedOut = true;
    bool result = true;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!space->wipeOutSpace())
            result = false;
        if (space->getPhase() != CSpace::P_WIPED_OUT)
            allWipedOut = false;
    }
    return result;
}

// ---- Per-Space triggers -----------------------------------------------------------------------

#define KL_WITH_SPACE(spaceID)                                                                               \
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__); \
    if (space)

void CSpaceManager::scheduleMessageBuilderAsap(uint spaceID)
{
    KL_WITH_SPACE(spaceID) space->scheduleMessageBuilderAsap();
}

void CSpaceManager::scheduleLogPollerAsap(uint spaceID)
{
    KL_WITH_SPACE(spaceID) space->scheduleLogPollerAsap();
}

void CSpaceManager::scheduleDownloaderAsap(uint spaceID)
{
    KL_WITH_SPACE(spaceID) space->scheduleDownloaderAsap();
}

void CSpaceManager::scheduleTransferOutAsap(uint spaceID)
{
    KL_WITH_SPACE(spaceID) space->scheduleTransferOutAsap();
}

void CSpaceManager::scheduleOfflineAvailableSpaceTaskAsap(uint spaceID)
{
    KL_WITH_SPACE(spaceID) space->scheduleOfflineAvailableSpaceTaskAsap();
}

void CSpaceManager::scheduleSnapshotTaskAsap(uint spaceID)
{
    KL_WITH_SPACE(spaceID) space->scheduleSnapshotAsap();
}

void CSpaceManager::scheduleReadConfirmationTaskAsap(uint spaceID)
{
    KL_WITH_SPACE(spaceID) space->scheduleReadConfirmationTaskAsap();
}

#undef KL_WITH_SPACE

void CSpaceManager::guiEventDownloadComplete(uint spaceID, const QByteArray& blobID, bool ok)
{
    // The Space's GUI events parked for the blob go on, or end as failed.
    // The Space is held while its manager works.
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (CGuiEventManager* gui = space ? space->getGuiEventManager() : nullptr)
        gui->downloadComplete(blobID, ok);
}

bool CSpaceManager::setTransferChanged(bool enabled, uint spaceID)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space ? space->setTransferStateInDB(enabled) : true;
}

void CSpaceManager::signalAllSpacesModified()
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->signalSpaceModified();
}

// ---- Per-Space accessors ----------------------------------------------------------------------

bool CSpaceManager::getLocalUserForSpace(uint spaceID, uint& user)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    user = space ? space->getLocalUser() : 0;
    return !space.isNull();
}

bool CSpaceManager::getSpaceOwner(uint spaceID, uint& owner)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    owner = space->getSpaceOwner();
    return true;
}

bool CSpaceManager::getTransferEnabledForSpace(uint spaceID, bool& enabled)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    enabled = space->getTransferEnabled(false);
    return true;
}

bool CSpaceManager::getModeForSpace(uint spaceID, CSpace::Mode& mode)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    mode = space->getMode();
    return true;
}

bool CSpaceManager::getSpaceFlagsForSpace(uint spaceID, QFlags<CSpace::SpaceFlag>& flags)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    flags = space->getSpaceFlags();
    return true;
}

bool CSpaceManager::getPhaseForSpace(const uint& spaceID, CSpace::Phase& phase)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    phase = space->getPhase();
    return true;
}

bool CSpaceManager::getGlobalIDForSpace(uint spaceID, QString& id)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    id = QString::fromUtf8(space->getGlobalSpaceID());
    return true;
}

QString CSpaceManager::getSpaceNameForSpace(uint spaceID, bool* found)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (found)
        *found = !space.isNull();
    return space ? space->getSpaceName() : QString();
}

bool CSpaceManager::getOriginalSpaceNameForSpace(uint spaceID, QString& name)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    name = space->getOrignalName();
    return true;
}

bool CSpaceManager::getLocalUserRights(uint spaceID, CRightMap::ERightFlags& rights, bool ownerAsAdministrator)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    rights = space->getLocalUserRights(ownerAsAdministrator);
    return true;
}

QString CSpaceManager::getStatusTextForSpace(uint spaceID, CSpace::Icon& icon)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space) {
        icon = CSpace::I_ERROR;
        return QCoreApplication::translate("CSpaceManager", "Unknown Space: %1", "SPACEFOLDER").arg(spaceID);
    }
    return space->getStatusMessage(icon);
}

CFSVolumeInfo CSpaceManager::getVolumeInfoForSpace(uint spaceID)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space ? space->getVolumeInfo() : CFSVolumeInfo();
}

QStringList CSpaceManager::getSpaceNamesByID(const QList<uint>& ids)
{
    QStringList names;
    for (const uint id : ids) {
        const QSharedPointer<CSpace> space = debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
        if (space)
            names.append(space->getLocalName());
    }
    return names;
}

bool CSpaceManager::isWebDAV(uint spaceID)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space && space->getSpaceURL().getType() == CTransferUrl::eDAV;
}

int CSpaceManager::getDelayedVersionsCount(uint spaceID)
{
    if (spaceID != 0) {
        const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
        return space ? static_cast<int>(space->getDelayedVersionsCount()) : 0;
    }
    int sum = 0;
    for (const quint32 id : getActiveSpaces(true, false)) {
        const QSharedPointer<CSpace> space = debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
        if (space)
            sum += static_cast<int>(space->getDelayedVersionsCount());
    }
    return sum;
}

CGuiEventManager* CSpaceManager::getGuiEventManager(uint spaceID)
{
    const QSharedPointer<CSpace> space =
        CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space ? space->getGuiEventManager() : nullptr;
}

uint CSpaceManager::getTrashExpiry(uint spaceID)
{
    const QSharedPointer<CSpace> space =
        CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space ? space->getTrashExpiry(nullptr) : 0;
}

uint CSpaceManager::getFirstSpaceID()
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    return spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__) ? space->getSpaceID() : 0;
}
