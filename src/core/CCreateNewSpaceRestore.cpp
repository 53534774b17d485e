// Bringing back a Space that exists locally: archived, left, stuck in an
// unfinished join or recovery, or active and to be set up again in another
// folder or recovered to a point-in-time snapshot. The restoration only
// validates the folder, moves the Space into a recovery phase and stores
// folder, mode and flags; the phase task does the work.
#include "core/CCreateNewSpace.h"

#include "RegServerCom/CRegRepository.h"
#include "core/CPathValidator.h"
#include "core/CSpaceCreatorAccount.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>

#include <functional>

namespace {

using P = CSpace::Phase;

bool isInUnfinishedSet(P phase)
{
    return CSpacePhaseUtils::isPreActive(phase) || phase == CSpace::P_USER_LEAVING_ARC ||
           phase == CSpace::P_USER_LEAVING_ARC_DELINFS || phase == CSpace::P_USER_LEAVING_DEL ||
           phase == CSpace::P_USER_LEAVING_DEL_DELINFS;
}

bool isInRecoverSet(P phase)
{
    return isInUnfinishedSet(phase) || phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS ||
           phase == CSpace::P_PIT_RECOVERED || phase == CSpace::P_CLEANUP_BLOBS;
}

QString restoreSpaceText(const char* text)
{
    return QCoreApplication::translate("QObject", text, "SPACEFOLDER");
}

// Unblocks the Space's signals on every way out.
class CSignalBlock
{
public:
    explicit CSignalBlock(CSpace* space) : m_Space(space), m_Before(space->blockSignals(true)) {}
    ~CSignalBlock() { release(); }
    CSignalBlock(const CSignalBlock&) = delete;
    CSignalBlock& operator=(const CSignalBlock&) = delete;
    void release()
    {
        if (m_Space)
            m_Space->blockSignals(m_Before);
        m_Space = nullptr;
    }

private:
    CSpace* m_Space;
    bool m_Before;
};

} // namespace

bool CCreateNewSpace::restoreOrActivateSpace(QSharedPointer<CSpace> space, const QString& name, const CPath& path,
                                             const CPath& backupPath, const COptional<bool>& offlineAvailable,
                                             const COptional<bool>& virtualSpace, bool skipLoadSnapshot,
                                             quint64 pointInTimeRecoverySnapshotID, bool forExport)
{
    if (space.isNull()) {
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
        return fail(QCoreApplication::translate("QObject", "An internal error occured."));
    }
    CreateSpaceData data;
    data.init(space, name, path, backupPath, offlineAvailable, virtualSpace, skipLoadSnapshot,
              pointInTimeRecoverySnapshotID, forExport);
    return restoreSpace(data);
}

bool CCreateNewSpace::restoreSpace(CreateSpaceData& data)
{
    // 1.
    m_ErrorMsg = QCoreApplication::translate("QObject", "An internal error occured.");
    CSpaceManager* manager = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        manager ? manager->debug_getSpace(data.spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__)
                : QSharedPointer<CSpace>();
    if (!space)
        return fail(restoreSpaceText("Unable to enter Space."));
    bool held = true;
    auto unlock = [&]() {
        if (held)
            space->unlockSpace();
        held = false;
    };
    struct CUnlockAtEnd
    {
        std::function<void()> f;
        ~CUnlockAtEnd() { f(); }
    } unlockAtEnd{unlock};
    CSettings* settings = CSettings::instance();

    // 2. Recovering to a point in time is an administrator's decision.
    if (data.mode == CSpace::M_PointInTimeRecovery && !CRightMap::isAdmin(space->getLocalUserRights(true))) {
        klPrintAssert("CRightMap::isAdmin(space->getLocalUserRights())", __FILE__, __LINE__);
        return false;
    }

    // 3. Web access on a web-portal agent.
    const CSpace::WebAccess webAccess = data.spaceFlags.testFlag(CSpace::SF_WebAccessEnabled)    ? CSpace::WA_Enabled
                                        : data.spaceFlags.testFlag(CSpace::SF_WebAccessDisabled) ? CSpace::WA_Disabled
                                                                                                 : CSpace::WA_Default;
    if (settings && settings->isWebportalAgent() && !CSpaceCreatorAccount::iAmInboxUser()) {
        if (webAccess == CSpace::WA_Default && !settings->getSettingAsBool(CSetting::AllowWebaccessByDefault))
            return fail(restoreSpaceText("The ability to join or restore this Space has been disabled by your provider."));
        if (webAccess == CSpace::WA_Disabled)
            return fail(restoreSpaceText("This Space is not allowed to be accessed via web. Please contact the owner or "
                                  "administrator of this Space"));
    }

    // 4. The new root. The name, typed by the user or kept from another
    // member's invitation, becomes one folder inside the parent: a separator,
    // "." or ".." would put the root somewhere else.
    const bool pathUsable = !data.path.isEmpty() && CPathValidator::isPathValidOnCurrentPlatform(data.path);
    // Only a plain restore or join again takes the named folder as it
    // stands: an export or a point-in-time view keeps to a fresh folder.
    const bool folderNamed =
        data.folderNamed && pathUsable && !data.forExport && data.mode == CSpace::M_Normal;
    CPath newRoot = !pathUsable && settings ? settings->getSpacesPath() : data.path;
    CPathValidator names(newRoot, data.spaceName, data.spaceFlags.testFlag(CSpace::SF_Virtual));
    if (!names.checkName()) {
        KL_CRITICAL << "refused Space name" << data.spaceName << names.getErrorMsg();
        return fail(names.getErrorMsg(), names.getErrorReason());
    }
    newRoot.append(CPath(data.spaceName));

    // 5. The virtual state.
    const bool wasVirtual = space->isVirtualSpace();
    const bool willBeVirtual = data.spaceFlags.testFlag(CSpace::SF_Virtual);
    if (willBeVirtual != wasVirtual)
        data.spaceFlags.setFlag(CSpace::SF_OfflineAvailable, !(CSpaceCreatorAccount::iAmInboxUser() || willBeVirtual));

    // 6. The folder.
    CPathValidator validator(newRoot, willBeVirtual);
    if (!validator.checkRestoreSpace(data.spaceID)) {
        KL_CRITICAL << validator.getErrorMsg();
        return fail(validator.getErrorMsg(), validator.getErrorReason());
    }

    // 7. The old folder is no longer the client's.
    const CSpace::Phase phase = space->getPhase();
    const bool fileSync = settings && settings->isSyncToFileSystemSupported();
    if (CSpacePhaseUtils::hasLiveFolder(phase) && fileSync && space->getMode() != CSpace::M_Archived)
        CSpacePhaseUtils::disconnectSpaceFolder(space->getSpaceRoot());

    // 8. to 10. Phase and options.
    if (isInUnfinishedSet(phase))
        data.deleteInFS = true;
    CSpace::PhaseOptions options = space->getPhaseOptions();
    options &= ~CSpace::PhaseOptions(CSpace::PF_MoveFilesFromBackupInFS);
    options.setFlag(CSpace::PF_SkipLoadSnapshot, data.skipLoadSnapshot);
    options.setFlag(CSpace::PF_ForceCreateSnapshot, data.forceCreateSnapshot);
    options.setFlag(CSpace::PF_Export, data.forExport);
    options.setFlag(CSpace::PF_NamedFolder, folderNamed);
    CSpace::Phase newPhase = phase;
    if (isInRecoverSet(phase))
        newPhase = data.deleteInFS ? CSpace::P_RECOVER_DELINFS : CSpace::P_RECOVER_BACKUPFS;
    else if (phase == CSpace::P_ARCHIVED)
        newPhase = CSpace::P_INIT_RECOVER;

    // 11. and 12. A point-in-time recovery once, and to a snapshot the server
    // still lists.
    if (space->isRecoverPointInTimeSnapshotRequested()) {
        klPrintAssert("!space->isRecoverPointInTimeSnapshotRequested()", __FILE__, __LINE__);
        return false;
    }
    if (data.pointInTimeRecoverySnapshotID != 0) {
        if (!space->refreshPointInTimeRecoverySnapshots() ||
            !space->getPITRecoverySnapshots().contains(data.pointInTimeRecoverySnapshotID)) {
            klPrintAssert("space->getPITRecoverySnapshots().contains(space_data.pointInTimeRecoverySnapshotID)",
                          __FILE__, __LINE__);
            return false;
        }
    }

    // 13. One transaction, with the Space's own signals held back.
    const quint64 previousSnapshotID = space->getPointInTimeSnapshotID();
    bool phaseTaskNeeded = false;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CSignalBlock block(space.data());
        if (!space->setPhaseAndOptions(newPhase, options, phaseTaskNeeded))
            return false;
        space->unsetSpaceError(CSpace::E_EXPORT_FAILED, false);
        if (data.pointInTimeRecoverySnapshotID == 0 && previousSnapshotID == 0 &&
            !space->setBackupSpaceRootInDB(data.backupSpaceRoot))
            return false;
        if (!space->setSpaceRootInDB(newRoot, true) || !space->setMode(data.mode) ||
            !space->setSpaceFlags(data.spaceFlags) ||
            !space->setCurrentPointInTimeRecoverySnapshotInfoInDB(data.pointInTimeRecoverySnapshotID))
            return false;
        block.release();
        if (phase == CSpace::P_ARCHIVED) {
            if (CRegRepository* repository = CRegRepository::current())
                repository->setParcelChange(QString::fromLatin1(space->getGlobalSpaceID()), CRegRepository::PA_Update,
                                            CRegRepository::PS_Active, false);
        }
        if (!transaction.commit())
            return false;
    }

    // 14. After the commit.
    unlock();
    if (data.pointInTimeRecoverySnapshotID != previousSnapshotID)
        emit pointInTimeRecoverySnapshotsChanged(data.spaceID);
    emit doSpaceModified(data.spaceID);
    if (willBeVirtual != wasVirtual)
        emit virtualSpaceChanged(data.spaceID, willBeVirtual);
    if (phaseTaskNeeded) {
        space->setEnabled(true);
        manager->schedulePhaseTaskAsap();
    }
    m_ErrorMsg.clear();
    return true;
}
