// Making a version current, settling a conflict with it, opening it and
// switching its offline availability. The model keeps nothing between the
// steps: the row travels as the question's key, an export's opening waits
// in the trigger manager for its event group.
#include "models/CVersionListModel.h"

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "gui/CFileVersionOpen.h"
#include "gui/CGuiEventsFinishedTriggerManager.h"
#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"
#include "sync/COfflineArchiveManager.h"

#include <QPointer>

namespace {

// On FETCH: the version in the local Space folder opens there, writable.
void openVersionInPlaceOnFetch(const CDBFile& file, const CDBVersion& version, bool openWith)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(file.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__)
               : QSharedPointer<CSpace>();
    // The caches still knew the file, yet its Space is gone: nothing to
    // open it in.
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return;
    }
    CPath path = space->getVirtualSpaceRoot();
    path.append(CPath(file.getPath()));
    path.append(CPath(file.getName()));
    bool setOpenTime = false;
    bool askConfirmRead = false;
    CFileVersionOpen::readConfirmationFlags(file.getSpaceID(), setOpenTime, askConfirmRead);
    CFileVersionOpen job(CPath(path.absolutePathAndName(false, false)), version);
    if (openWith)
        job.openWithApplication(QString(), false, setOpenTime, askConfirmRead);
    else
        job.open(false, setOpenTime, askConfirmRead);
}

// On FETCH: any other version is exported first; its copy opens read-only
// once the synchroniser has processed the export's group.
void exportAndOpenVersionOnFetch(const CDBVersion& version, bool openWith)
{
    CGuiEventsFinishedTriggerManager* triggers = CGuiEventsFinishedTriggerManager::instance();
    // Gone while the program quits: nothing is opened any more.
    if (!triggers)
        return;
    CGenerateEvent generator;
    CPath target;
    generator.exportFileVersion(version.getID(), target);
    if (target.isEmpty()) {
        KL_WARNING << "No export of version" << version.getID() << "to open";
        return;
    }
    QSharedPointer<CGuiEventsFinishedTrigger> trigger;
    if (openWith)
        trigger.reset(
            new CGuiEventsFinishedOpenFileWithApplicationTrigger(target, version.getSpaceID(), version.getID(), true));
    else
        trigger.reset(new CGuiEventsFinishedOpenFileTrigger(target, version.getSpaceID(), version.getID(), true));
    triggers->addTrigger(generator.getEventGroupGlobalID(), trigger);
    generator.queueEvents();
}

} // namespace

CModelData CVersionListModel::versionChoiceRow(const CChoiceResponse& response)
{
    CModelData row;
    if (!KL_CHOICE_KEY(response, CModelData, row))
        return CModelData();
    if (!checkItem(row)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return CModelData();
    }
    return row;
}

void CVersionListModel::askVersionChoice(const CModelData& item, const QString& title, const QString& buttonText,
                                         int buttonID, const char* member)
{
    CChoiceRequest request = cancellableChoice(title, QVariant::fromValue(item), this, member);
    request.addButton(buttonText, CNativeButtonDialog::AcceptRole, buttonID);
    CNativeChoiceManager::instance()->showChoice(request);
}

// ---- Current version and conflicts ----

void CVersionListModel::setCurrentVersion(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (item.value(Current).toBool()) {
        klPrintAssert("!item[Current].toBool()", __FILE__, __LINE__);
        return;
    }
    askVersionChoice(item, tr("Make version: %1 current?").arg(item.value(VersionDisplayNumber).toString()),
                     tr("Make Current"), ChoiceSetCurrentVersionConfirmed,
                     SLOT(onSetCurrentVersionConfirmationDone(CChoiceResponse)));
}

void CVersionListModel::onSetCurrentVersionConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceSetCurrentVersionConfirmed) {
        klPrintAssert("response.buttonID() == ChoiceSetCurrentVersionConfirmed", __FILE__, __LINE__);
        return;
    }
    const CModelData row = versionChoiceRow(response);
    if (!row.isEmpty())
        setCurrentVersion(row.value(VersionID).toUInt(), false);
}

void CVersionListModel::resolveConflict(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const QString title =
        item.value(Current).toBool()
            ? tr("Resolve conflict?")
            : tr("Resolve conflict and make version: %1 current?").arg(item.value(VersionDisplayNumber).toString());
    askVersionChoice(item, title, tr("Resolve conflict"), ChoiceResolveConflictConfirmed,
                     SLOT(onResolveConflictConfirmationDone(CChoiceResponse)));
}

void CVersionListModel::onResolveConflictConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceResolveConflictConfirmed) {
        klPrintAssert("response.buttonID() == ChoiceResolveConflictConfirmed", __FILE__, __LINE__);
        return;
    }
    const CModelData row = versionChoiceRow(response);
    if (!row.isEmpty())
        setCurrentVersion(row.value(VersionID).toUInt(), true);
}

void CVersionListModel::setCurrentVersion(unsigned int versionID, bool resolveConflicts)
{
    if (versionID == 0) {
        klPrintAssert("id", __FILE__, __LINE__);
        return;
    }
    CModelDataFetcherController::execAsync(this, [versionID, resolveConflicts]() {
        CGenerateEvent generator;
        generator.setCurrentVersion(versionID, resolveConflicts);
        generator.queueEvents();
    });
}

// ---- Opening ----

void CVersionListModel::exportFileVersion(CModelData item, bool openWith)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    exportFileVersion(item.value(VersionID).toUInt(), openWith);
}

void CVersionListModel::exportFileVersion(uint versionID, bool openWith)
{
    if (versionID == 0) {
        klPrintAssert("versionID", __FILE__, __LINE__);
        return;
    }
    CModelDataFetcherController::execAsync(this, [versionID, openWith]() {
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBVersion version = cache->getVersion(versionID, true);
        if (!version.isValid()) {
            klPrintAssert("version.isValid()", __FILE__, __LINE__);
            return;
        }
        const CDBFile file = cache->getFile(version.getFileID(), true);
        if (!file.isValid()) {
            klPrintAssert("file.isValid()", __FILE__, __LINE__);
            return;
        }
        if (file.getCurrentVersionIDInFS() == version.getID())
            openVersionInPlaceOnFetch(file, version, openWith);
        else
            exportAndOpenVersionOnFetch(version, openWith);
    });
}

// ---- Offline availability ----

void CVersionListModel::setOfflineAvailable(CModelData item, bool offlineAvailable, bool askUser)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!askUser) {
        setOfflineAvailable(item.value(VersionID).toUInt(), offlineAvailable);
        return;
    }
    askVersionChoice(item, tr("Change Offline Availability?"), offlineAvailable ? tr("Enable") : tr("Disable"),
                     offlineAvailable ? ChoiceOfflineAvailable : ChoiceNonOfflineAvailable,
                     SLOT(onChangeOfflineAvailableConfirmationDone(CChoiceResponse)));
}

void CVersionListModel::onChangeOfflineAvailableConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    const int button = response.buttonID();
    if (button != ChoiceOfflineAvailable && button != ChoiceNonOfflineAvailable) {
        klPrintAssert("(response.buttonID() == ChoiceOfflineAvailable) || (response.buttonID() == "
                      "ChoiceNonOfflineAvailable)",
                      __FILE__, __LINE__);
        return;
    }
    const CModelData row = versionChoiceRow(response);
    if (!row.isEmpty())
        setOfflineAvailable(row.value(VersionID).toUInt(), button == ChoiceOfflineAvailable);
}

void CVersionListModel::setOfflineAvailable(unsigned int versionID, bool offlineAvailable)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, versionID, offlineAvailable]() {
        CDBVersion version = CGuiItemCache::instance()->getVersion(versionID, true);
        COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
        if (!offline || !offline->setOfflineFileVersionAccess(versionID, offlineAvailable, true))
            return;
        const unsigned int spaceID = version.getSpaceID();
        CModelDataFetcherController::execCallback(guard, [guard, versionID, offlineAvailable]() {
            auto* model = qobject_cast<CVersionListModel*>(guard.data());
            if (!model)
                return;
            const QModelIndex index = model->getModelIndexByIDRole(QVariant(versionID));
            if (index.isValid())
                model->setData(index, offlineAvailable, OfflineAvailable);
        });
        if (offlineAvailable)
            CScreenManager::showAutoFileDownloadWarning(spaceID);
    });
}
