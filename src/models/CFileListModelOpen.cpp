// Opening the file of a row and jumping from a row to the folder that holds
// it. Opening keeps nothing in the model: what waits lives in the trigger
// manager (by event group or by file) and in the transfer manager.
#include "models/CFileListModel.h"

#include "core/AGuiItemCache.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "gui/CFileVersionOpen.h"
#include "gui/CGuiEventsFinishedTriggerManager.h"
#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"
#include "sync/COfflineArchiveManager.h"
#include "transfer/CTransferManager.h"

#include <QPointer>

namespace {

QSharedPointer<CSpace> openSpaceUnlocked(unsigned int spaceID)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// On FETCH: the current version is not in the local folder yet. The file
// opens once it is written there; here it is made available offline and its
// blob asked for.
void openAfterDownloadOnFetch(const CModelData& item, bool withApplication)
{
    const QByteArray globalID = item.value(CFileListModel::GlobalID).toByteArray();
    const unsigned int fileID = item.value(CFileListModel::FileID).toUInt();
    CGuiEventsFinishedTriggerManager* triggers = CGuiEventsFinishedTriggerManager::instance();
    // Gone while the program quits: nothing is opened any more.
    if (!triggers)
        return;
    triggers->addFileOpenTrigger(globalID, withApplication ? CGuiEventsFinishedTriggerManager::FileOpenWithApplication
                                                           : CGuiEventsFinishedTriggerManager::FileOpenDefault);
    if (!item.value(CFileListModel::OfflineAvailable).toBool()) {
        COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
        if (!offline || !offline->setOfflineFileAccess(fileID, true, false, true)) {
            KL_CRITICAL << "COfflineArchiveManager::setOfflineFileAccess() failed" << fileID;
            // Nothing will bring the file: an opening left waiting would
            // come hours later, when the file arrives for another reason.
            triggers->removeFileOpenTrigger(globalID);
            return;
        }
    }
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    const CDBVersion version =
        cache ? cache->getVersion(item.value(CFileListModel::CurrentVersionID).toUInt(), true) : CDBVersion();
    CNetworkState* network = CKernel::sNetworkState();
    if (!network || network->getSyncState() != CNetworkState::SS_On)
        return;
    if (version.getFlags() & (CDBVersionFlag::Archived | CDBVersionFlag::OfflineArchived))
        return;
    const bool requested = CTransferManager::instance()->downloadBlob(
        version.getSpaceID(), version.getResourceID(), version.getSize(), CTransferTypes::DB_TRANSFEROUT_BLOB,
        CDBTransferLoadFlag::UserRequested, true);
    if (!requested)
        klPrintAssert("requested", __FILE__, __LINE__);
}

void openInPlaceOnFetch(const CModelData& item, bool withApplication)
{
    bool setOpenTime = false;
    bool askConfirmRead = false;
    CFileVersionOpen::readConfirmationFlags(item.value(CFileListModel::SpaceID).toUInt(), setOpenTime,
                                            askConfirmRead);
    CFileVersionOpen job(CPath(item.value(CFileListModel::FileSystemPathAndName).toString()),
                         item.value(CFileListModel::CurrentVersionIDInFS).toUInt());
    if (withApplication)
        job.openWithApplication(QString(), false, setOpenTime, askConfirmRead);
    else
        job.open(false, setOpenTime, askConfirmRead);
}

unsigned int openSpaceRootFileID(unsigned int spaceID)
{
    const QSharedPointer<CSpace> space = openSpaceUnlocked(spaceID);
    return space ? space->getLocalSpaceRootFileID() : 0;
}

} // namespace

void CFileListModel::openFile(const CModelData& item)
{
    open(item, false);
}

void CFileListModel::openFileWithApplication(const CModelData& item)
{
    open(item, true);
}

void CFileListModel::open(const CModelData& item, bool withApplication)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (item.value(Directory).toBool()) {
        klPrintAssert("!item[Directory].toBool()", __FILE__, __LINE__);
        return;
    }
    if (item.value(IsTrashed).toBool()) {
        // A copy of the version, opened read-only once its export is done,
        // whatever way of opening was asked.
        CGuiEventsFinishedTriggerManager* triggers = CGuiEventsFinishedTriggerManager::instance();
        // Gone while the program quits: nothing is opened any more.
        if (!triggers)
            return;
        const unsigned int versionID = item.value(RecentVersionID).toUInt();
        CGenerateEvent generator;
        CPath target;
        generator.exportFileVersion(versionID, target);
        if (target.isEmpty()) {
            KL_WARNING << "No export of version" << versionID << "to open";
            return;
        }
        triggers->addTrigger(
            generator.getEventGroupGlobalID(),
            QSharedPointer<CGuiEventsFinishedTrigger>(new CGuiEventsFinishedOpenFileWithApplicationTrigger(
                target, item.value(SpaceID).toUInt(), versionID, true)));
        generator.queueEvents();
        return;
    }
    const CModelData row = item;
    CModelDataFetcherController::execAsync(this, [row, withApplication]() {
        const bool notLocal = row.value(CurrentVersionIDInFS).toUInt() != row.value(CurrentVersionID).toUInt() &&
                              row.value(RecentVersionNumber).toInt() != 0;
        if (notLocal)
            openAfterDownloadOnFetch(row, withApplication);
        else
            openInPlaceOnFetch(row, withApplication);
    });
}

void CFileListModel::jumpToContainingFolder(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    bool ok = false;
    const unsigned int spaceID = item.value(SpaceID).toUInt(&ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    const unsigned int fileID = item.value(FileID).toUInt(&ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    const QString filePath = item.value(FilePath).toString();
    const QString fileName = item.value(FileName).toString();
    const bool trashed = item.value(IsTrashed).toBool();
    const unsigned int spaceType = item.value(SpaceType).toUInt(&ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    if (spaceID == 0 || fileID == 0 || filePath.isEmpty() || fileName.isEmpty()) {
        klPrintAssert("spaceID != 0 && fileID != 0 && !filePath.isEmpty() && !fileName.isEmpty()", __FILE__,
                      __LINE__);
        return;
    }
    CPath fullPath(filePath);
    fullPath.append(CPath(fileName));
    const bool inactive = spaceType == CSpaceListModel::InactiveSpace;
    // Below a folder: the folders' IDs come from the database, on FETCH.
    if (fullPath.components(true).size() > 1) {
        const QString path = fullPath.absolutePathAndName();
        const QPointer<QObject> guard(this);
        CModelDataFetcherController::execAsync(this, [guard, spaceID, fileID, path, trashed, inactive]() {
            const QVariantList components = CDBFile::getPathComponents(spaceID, fileID, path, trashed);
            CModelDataFetcherController::execCallback(guard, [spaceID, fileID, trashed, inactive,
                                                                     components]() {
                if (CScreenManager* screens = CScreenManager::instance())
                    emit screens->showFileVersion(spaceID, inactive, trashed, fileID, 0, components);
            });
        });
        return;
    }
    if (CScreenManager* screens = CScreenManager::instance())
        emit screens->showFileVersion(
            spaceID, inactive, trashed, fileID, 0,
            CDBFile::mkTargetFileComponent(spaceID, openSpaceRootFileID(spaceID), fileID, fileName));
}
