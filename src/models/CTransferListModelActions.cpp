// What the user does with rows of the transfer list: open and close groups,
// pause, resume and cancel transfers, and click a row to jump to what it
// concerns.
#include "models/CTransferListModel.h"

#include "core/AGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "models/CModelDataFetcherController.h"
#include "transfer/CTransferManager.h"

namespace {

CTransferActivityID transferRowID(const CModelData& item)
{
    return item.value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>();
}

// A Space the user left or archived, or with transfers off, is shown on the
// screen of inactive Spaces. Runs on FETCH.
bool transferClickIsInactiveScreen(quint32 spaceID)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        return false;
    switch (space->getPhase()) {
    case CSpace::P_USER_LEFT_ARCHIVE:
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
    case CSpace::P_ARCHIVED:
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        return true;
    default:
        return !space->getTransferEnabled(false);
    }
}

} // namespace

// ---- Open and close ----------------------------------------------------------------------------------

void CTransferListModel::activityOpened(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CTransferActivityID id = transferRowID(item);
    m_OpenGroups.insert(id.getSpaceID(), id);
    setData(getModelIndexByIDRole(QVariant::fromValue(id)), true, CTransferListRoles::IsOpenRequested);
    refreshThrottled(QVariantList{QVariant::fromValue(CTransferActivityPartialFetchID(id, true))});
}

void CTransferListModel::activityClosed(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CTransferActivityID id = transferRowID(item);
    m_OpenGroups.remove(id.getSpaceID(), id);
    setData(getModelIndexByIDRole(QVariant::fromValue(id)), false, CTransferListRoles::IsOpenRequested);
    refreshThrottled(QVariantList{QVariant::fromValue(CTransferActivityPartialFetchID(id, false))});
}

// ---- Pause, resume, cancel ---------------------------------------------------------------------------

void CTransferListModel::pauseTransfer(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CTransferActivityID id = transferRowID(item);
    // Shown at once; the next fetch shows what the manager made of it.
    setData(getModelIndexByIDRole(QVariant::fromValue(id)), true, CTransferListRoles::IsPaused);
    CTransferManager::instance()->pauseTransfer(id);
}

void CTransferListModel::resumeTransfer(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CTransferActivityID id = transferRowID(item);
    setData(getModelIndexByIDRole(QVariant::fromValue(id)), false, CTransferListRoles::IsPaused);
    CTransferManager::instance()->resumeTransfer(id);
}

void CTransferListModel::cancelTransfer(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    // No row changes here: the manager's count signal refreshes the list
    // once the cancellation is committed.
    CTransferManager::instance()->cancelTransfer(transferRowID(item));
}

// ---- Click -------------------------------------------------------------------------------------------

void CTransferListModel::activityClicked(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const CTransferActivityID id = transferRowID(item);
    if (!id.isValid()) {
        klPrintAssert("activityID.isValid()", __FILE__, __LINE__);
        return;
    }
    const QPointer<CTransferListModel> model(this);
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [model, id]() {
        const bool inactive = transferClickIsInactiveScreen(id.getSpaceID());
        if (id.isGroup()) {
            CModelDataFetcherController::execCallback(model.data(), [model, id, inactive]() {
                if (!model)
                    return;
                if (id.getType() == CTransferTypes::Download)
                    emit model->showMissingFiles(id.getSpaceID(), inactive, false);
                else
                    emit model->showUnconfirmedOrDelayedUploadFiles(id.getSpaceID(), inactive, false);
            });
            return;
        }
        const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
        const CDBVersion version = cache ? cache->getVersion(id.getVersionID(), true) : CDBVersion();
        if (!version.isValid()) {
            klPrintAssert("!version.isEmpty()", __FILE__, __LINE__);
            return;
        }
        const CDBFile file = cache->getFile(version.getFileID(), true);
        if (!file.isValid()) {
            klPrintAssert("!file.isEmpty()", __FILE__, __LINE__);
            return;
        }
        const CPath path = CPath(file.getPath()).append(CPath(file.getName()));
        const bool trashed = file.isTrashed();
        const quint32 spaceID = file.getSpaceID();
        const quint32 fileID = file.getID();
        const quint32 versionID = version.getID();
        const bool inRoot = path.components(true).size() == 1;
        const QVariantList components =
            inRoot ? QVariantList()
                   : CDBFile::getPathComponents(spaceID, fileID, path.absolutePathAndName(false, false), trashed);
        const QString name = path.name();
        CModelDataFetcherController::execCallback(model.data(), [=]() {
            if (!model)
                return;
            // A file in the root folder: the root folder and the file.
            const QVariantList shown =
                inRoot ? CDBFile::mkTargetFileComponent(
                             spaceID, CTransferActivityListModel::getSpaceRootFileID(spaceID), fileID, name)
                       : components;
            emit model->showFileVersion(spaceID, inactive, trashed, fileID, versionID, shown);
        });
    });
}
