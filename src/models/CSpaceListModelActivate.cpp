// Activating, restoring and deactivating Spaces, and a Space's server
// snapshot preview or export: one confirmation (with its advanced options)
// asked through the choice manager, then the Space manager's restore on
// FETCH. The request travels as the key of the open question, so the model
// keeps nothing between the steps. Also the action menus of a selection.
#include "models/CSpaceListModel.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CCreateNewSpace.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"
#include "models/CPitSnapshotListModel.h"

#include <QFileDialog>
#include <QPointer>

namespace {

const char* const kActivateContext = "SPACEFOLDER";

QString activateText(const char* text, int n = -1)
{
    return CSpaceListModel::tr(text, kActivateContext, n);
}

void registerRestoreData()
{
    if (QMetaType::type("RestoreData") == QMetaType::UnknownType)
        qRegisterMetaType<RestoreData>("RestoreData");
}

CChoiceRequest activateChoice(CSpaceListModel* model, const QString& title, const QVariant& key, const char* member)
{
    return cancellableChoice(title, key, model, member);
}

// The key of an answer to the confirmation or its advanced options.
bool activateRestoreDataOf(const CChoiceResponse& response, RestoreData& data)
{
    if (!KL_CHOICE_KEY(response, RestoreData, data))
        return false;
    if (!CAbstractListModel::checkItems(data.selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// The key of an answer to the deactivation question.
bool activateSelectionOf(const CChoiceResponse& response, CModelDataList& selection)
{
    if (!KL_CHOICE_KEY(response, CModelDataList, selection))
        return false;
    return true;
}

bool activateIsInboxUser()
{
    return ALoginAccount::current()->iAmInboxUser();
}

bool activateCanMountFileSystem()
{
    const CSettings* settings = CSettings::instance();
    return settings && settings->canMountFileSystem();
}

CPath activateSpacesPath()
{
    const CSettings* settings = CSettings::instance();
    return settings ? settings->getSpacesPath() : CPath();
}

quint64 activateSnapshotID(const CModelData& snapshotItem)
{
    return snapshotItem.value(CPitSnapshotListModel::PitSnapshotID).toULongLong();
}

QString activateErrorTitle(CSpaceListModel::RestoreMode mode)
{
    switch (mode) {
    case CSpaceListModel::Restore:
        return activateText("Error restoring Space");
    case CSpaceListModel::Activate:
        return activateText("Error activating Space");
    case CSpaceListModel::RestoreToPointInTime:
        return activateText("Error loading snapshot preview");
    case CSpaceListModel::RestoreToPointInTimeForExport:
        return activateText("Error exporting snapshot");
    case CSpaceListModel::CancelSnapshotPreview:
        return activateText("Error cancelling snapshot preview");
    }
    return activateText("Error restoring Space");
}

// The flags the Space would be joined with, which decide the offers of the
// advanced options.
CSpace::SpaceFlags activateAdvancedFlags(const CModelData& item)
{
    const bool archived = item.value(CSpaceListModel::ArchivedPhase).toBool();
    bool byJoinMode = archived;
    CSpace::SpaceFlags flags;
    if (!archived) {
        if (item.value(CSpaceListModel::OfflineAvailable).toBool() && !activateIsInboxUser())
            flags |= CSpace::SF_OfflineAvailable;
        if (item.value(CSpaceListModel::isVirtualSpace).toBool()) {
            if (activateCanMountFileSystem())
                flags |= CSpace::SF_Virtual;
            else
                byJoinMode = true;
        }
    }
    if (byJoinMode)
        flags = CCreateNewSpace::getFlagsByDefaultJoinMode(static_cast<CSpace::DefaultJoinMode>(
            item.value(CSpaceListModel::DefaultJoinMode, int(CSpace::JM_None)).toInt()));
    return flags;
}

} // namespace

// ---- The confirmation ------------------------------------------------------

void CSpaceListModel::activate(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    restore(Activate, CModelDataList{item}, CModelData());
}

void CSpaceListModel::restore(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    restore(Restore, CModelDataList{item}, CModelData());
}

void CSpaceListModel::cancelSnapshotPreview(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    restore(CancelSnapshotPreview, CModelDataList{item}, CModelData());
}

void CSpaceListModel::restoreToPointInTime(CModelData item, CModelData snapshotItem, bool forExport)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!checkItem(snapshotItem)) {
        klPrintAssert("checkItem(snapshotItem)", __FILE__, __LINE__);
        return;
    }
    restore(forExport ? RestoreToPointInTimeForExport : RestoreToPointInTime, CModelDataList{item}, snapshotItem);
}

void CSpaceListModel::restore(RestoreMode mode, const CModelDataList& selection, const CModelData& snapshotItem)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    const bool snapshotMode = mode == RestoreToPointInTime || mode == RestoreToPointInTimeForExport;
    if (snapshotMode && (selection.count() != 1 || !checkItem(snapshotItem))) {
        klPrintAssert("(mode != RestoreToPointInTime && mode != RestoreToPointInTimeForExport) || "
                      "((selection.count() == 1) && checkItem(snapshotItem))",
                      __FILE__, __LINE__);
        return;
    }
    registerRestoreData();
    const int n = selection.count();
    const QString name = selection.first().value(Name).toString();
    QString snapshotName = snapshotItem.value(CPitSnapshotListModel::SubTitle).toString();
    if (snapshotName.isEmpty())
        snapshotName = snapshotItem.value(CPitSnapshotListModel::Title).toString();

    QString title;
    QString button;
    switch (mode) {
    case Restore:
        title = n == 1 ? activateText("Really restore Space %1?").arg(name)
                       : activateText("Really restore %n Space(s)?", n);
        button = tr("Restore");
        break;
    case Activate:
        title = n == 1 ? activateText("Really activate Space %1?").arg(name)
                       : activateText("Really activate %n Space(s)?", n);
        button = tr("Activate");
        break;
    case RestoreToPointInTime:
        title = activateText("Really load server snapshot preview of Space %1 from %2?").arg(name, snapshotName);
        button = tr("Load server snapshot preview");
        break;
    case RestoreToPointInTimeForExport:
        title = activateText("Really export server snapshot of Space %1 from %2?").arg(name, snapshotName);
        button = tr("Export server snapshot");
        break;
    case CancelSnapshotPreview:
        title = activateText("Cancel snapshot preview and return to the current state of Space %1?").arg(name);
        button = tr("Cancel server snapshot preview");
        break;
    }
    CChoiceRequest request =
        activateChoice(this, title, QVariant::fromValue(RestoreData{mode, selection, snapshotItem}),
                       SLOT(onActivateOrRestoreChoiceDone(CChoiceResponse)));
    request.addButton(button, CNativeButtonDialog::NonDestructiveRole, ChoiceActivateOrRestore);
    // Activating an inactive Space that was never archived only switches its
    // transfers on; there is nothing to choose.
    if (n == 1 && (mode != Activate || selection.first().value(ArchivedPhase).toBool()))
        request.addButton(tr("Advanced..."), CNativeButtonDialog::NonDestructiveRole, ChoiceAdvancedActivateOrRestore);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::onActivateOrRestoreChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceActivateOrRestore && response.buttonID() != ChoiceAdvancedActivateOrRestore) {
        klPrintAssert("(response.buttonID() == ChoiceActivateOrRestore) || "
                      "(response.buttonID() == ChoiceAdvancedActivateOrRestore)",
                      __FILE__, __LINE__);
        return;
    }
    RestoreData data;
    if (!activateRestoreDataOf(response, data))
        return;

    if (response.buttonID() == ChoiceAdvancedActivateOrRestore) {
        if (data.selection.count() != 1) {
            klPrintAssert("selection.count() == 1", __FILE__, __LINE__);
            return;
        }
        const CModelData& item = data.selection.first();
        if (item.isEmpty()) {
            klPrintAssert("!selection.first().isEmpty()", __FILE__, __LINE__);
            return;
        }
        CChoiceRequest request = activateChoice(this, tr("Advanced Options:"), response.key(),
                                                SLOT(onAdvancedActivateOrRestoreChoiceDone(CChoiceResponse)));
        const CSpace::SpaceFlags flags = activateAdvancedFlags(item);
        const bool inbox = activateIsInboxUser();
        if (data.mode != RestoreToPointInTimeForExport) {
            if (activateCanMountFileSystem() && !flags.testFlag(CSpace::SF_Virtual))
                request.addButton(activateText("Mount Space in Virtual File System"),
                                  CNativeButtonDialog::NonDestructiveRole, ChoiceAdvancedVirtual);
            if (!inbox) {
                if (flags.testFlag(CSpace::SF_OfflineAvailable))
                    request.addButton(tr("Keep files on server"), CNativeButtonDialog::NonDestructiveRole,
                                      ChoiceAdvancedNonOfflineAvailable);
                else
                    request.addButton(tr("Download all files"), CNativeButtonDialog::NonDestructiveRole,
                                      ChoiceAdvancedOfflineAvailable);
            }
        }
        request.addButton(activateText("Select Space Location"), CNativeButtonDialog::NonDestructiveRole,
                          ChoiceAdvancedSelectSpaceLocation);
        request.addButton(tr("Copy files from backup"), CNativeButtonDialog::NonDestructiveRole,
                          ChoiceAdvancedCopyFilesFromBackup);
        request.addButton(tr("Rejoin from scratch"), CNativeButtonDialog::NonDestructiveRole,
                          ChoiceAdvancedRebuildFromLog);
        CNativeChoiceManager::instance()->showChoice(request);
        return;
    }

    const quint64 snapshotID = activateSnapshotID(data.snapshotItem);
    for (const CModelData& item : data.selection) {
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        const uint spaceID = item.value(ID).toUInt();
        const bool archived = item.value(ArchivedPhase).toBool();
        if (!archived && !item.value(TransferEnabled).toBool()) {
            setTransferEnabled(spaceID, true);
            continue;
        }
        CPath target;
        if (item.value(isVirtualSpace).toBool() || archived)
            target = CPath();
        else if (data.mode == Activate)
            target = activateSpacesPath();
        else
            target = CPath(item.value(SpaceRootParent).toString());
        activateOrRestore(spaceID, data.mode, QString(), target, CPath(), COptional<bool>(), COptional<bool>(), false,
                          snapshotID);
    }
}

void CSpaceListModel::onAdvancedActivateOrRestoreChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    const int id = response.buttonID();
    if (id < ChoiceAdvancedSelectSpaceLocation || id > ChoiceAdvancedVirtual) {
        klPrintAssert("(response.buttonID() == ChoiceAdvancedOfflineAvailable) || "
                      "(response.buttonID() == ChoiceAdvancedNonOfflineAvailable) || "
                      "(response.buttonID() == ChoiceAdvancedSelectSpaceLocation) || "
                      "(response.buttonID() == ChoiceAdvancedCopyFilesFromBackup) || "
                      "(response.buttonID() == ChoiceAdvancedRebuildFromLog) || "
                      "(response.buttonID() == ChoiceAdvancedVirtual)",
                      __FILE__, __LINE__);
        return;
    }
    RestoreData data;
    if (!activateRestoreDataOf(response, data))
        return;
    if (data.selection.count() != 1) {
        klPrintAssert("selection.count() == 1", __FILE__, __LINE__);
        return;
    }
    const CModelData item = data.selection.first();
    if (item.isEmpty()) {
        klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
        return;
    }

    CPath target;
    CPath backupSpaceRoot;
    COptional<bool> offlineAvailable;
    COptional<bool> virtualFS;
    switch (id) {
    case ChoiceAdvancedVirtual:
        offlineAvailable = false;
        virtualFS = true;
        break;
    case ChoiceAdvancedOfflineAvailable:
        offlineAvailable = true;
        break;
    case ChoiceAdvancedNonOfflineAvailable:
        offlineAvailable = false;
        break;
    case ChoiceAdvancedSelectSpaceLocation:
    case ChoiceAdvancedCopyFilesFromBackup: {
        const QString folder = CFolderPickerService::current()->getExistingDirectory(
            tr("Select location"), activateSpacesPath().absolutePathAndName(),
            int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));
        // No folder: the dialog was cancelled, and so is the action.
        if (folder.isEmpty())
            return;
        if (id == ChoiceAdvancedSelectSpaceLocation)
            target = CPath(folder);
        else
            backupSpaceRoot = CPath(folder);
        break;
    }
    default:
        break;
    }

    const uint spaceID = item.value(ID).toUInt();
    const RestoreMode mode = data.mode;
    const quint64 snapshotID = activateSnapshotID(data.snapshotItem);
    if (id != ChoiceAdvancedRebuildFromLog) {
        activateOrRestore(spaceID, mode, QString(), target, backupSpaceRoot, offlineAvailable, virtualFS, false,
                          snapshotID);
        return;
    }
    // Rebuilding from the whole log can take long; the user hears so first.
    const QPointer<CSpaceListModel> guard(this);
    CNativeAlertManager::instance()->showAlertRequest(
        tr("Info"),
        activateText("Rejoining '%1' from scratch will load all activities synchronized since the creation of the "
                     "Space.\nJoining times may vary depending on size and age of Space.")
            .arg(item.value(Name).toString()),
        CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel,
        [guard, spaceID, mode, target, backupSpaceRoot, offlineAvailable, virtualFS,
         snapshotID](const CAlertResponse& answer) {
            if (!guard || answer.button() != CNativeButtonDialog::Ok)
                return;
            guard->activateOrRestore(spaceID, mode, QString(), target, backupSpaceRoot, offlineAvailable, virtualFS,
                                     true, snapshotID);
        });
}

// ---- The Space manager's work ------------------------------------------------

void CSpaceListModel::activateOrRestore(uint spaceID, RestoreMode mode, const QString& newName,
                                        const CPath& targetLocation, const CPath& backupSpaceRoot,
                                        const COptional<bool>& offlineAvailable, const COptional<bool>& virtualFS,
                                        bool rebuildFromLog, quint64 pitSnapshotID)
{
    CModelDataFetcherController::execAsync(this, [spaceID, mode, newName, targetLocation, backupSpaceRoot,
                                                  offlineAvailable, virtualFS, rebuildFromLog, pitSnapshotID]() {
        QString error;
        bool ok = false;
        if (CSpaceManager::exists())
            ok = CSpaceManager::instance()->restoreSpace(spaceID, newName, targetLocation, backupSpaceRoot,
                                                         offlineAvailable, virtualFS, rebuildFromLog, pitSnapshotID,
                                                         mode == RestoreToPointInTimeForExport, error);
        else
            klPrintAssert("CSpaceManager::exists()", __FILE__, __LINE__);
        // The Space manager's change notifications bring the row up to date.
        if (ok)
            return;
        CAlertRequest alert;
        alert.setTitle(activateErrorTitle(mode));
        alert.setText(error);
        alert.setButtons(CNativeButtonDialog::Ok);
        CNativeAlertManager::instance()->showAlert(alert);
    });
}

// ---- Deactivating ------------------------------------------------------------

void CSpaceListModel::deactivate(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    deactivate(CModelDataList{item});
}

void CSpaceListModel::deactivate(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    const int n = selection.count();
    const QString title =
        activateText("Deactivating a Space stops syncing. Already synced files can still be opened. New local "
                     "changes will not sync until the Space is activated.") +
        QStringLiteral("\n") +
        (n == 1 ? activateText("Really deactivate Space %1?").arg(selection.first().value(Name).toString())
                : activateText("Really deactivate %n Space(s)?", n));
    CChoiceRequest request = activateChoice(this, title, QVariant::fromValue(selection),
                                            SLOT(onDeactivateChoiceDone(CChoiceResponse)));
    request.addButton(tr("Deactivate"), CNativeButtonDialog::NonDestructiveRole, ChoiceDeactivate);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::onDeactivateChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceDeactivate) {
        klPrintAssert("(response.buttonID() == ChoiceDeactivate)", __FILE__, __LINE__);
        return;
    }
    CModelDataList selection;
    if (!activateSelectionOf(response, selection))
        return;
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    for (const CModelData& item : selection) {
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        setTransferEnabled(item.value(ID).toUInt(), false);
    }
}

// ---- Menus of a selection ----------------------------------------------------

void CSpaceListModel::selectionDone(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    const SpaceFilters filters = spaceFilters();
    // The trash list has one action for its selection.
    if (filters.testFlag(HasTrashedPaths)) {
        emptyTrash(selection);
        return;
    }
    CChoiceRequest request = activateChoice(this, QString(), QVariant::fromValue(getModelDataSelection()),
                                            SLOT(onSelectionChoiceDone(CChoiceResponse)));
    if (filters.testFlag(InactiveSpaces))
        request.addButton(tr("Activate"), CNativeButtonDialog::NonDestructiveRole, ChoiceActivateOrRestore);
    if (filters.testFlag(ActiveSpaces)) {
        request.addButton(tr("Toggle Available Offline"), CNativeButtonDialog::NonDestructiveRole,
                          ChoiceOfflineAvailable);
        request.addButton(tr("Deactivate"), CNativeButtonDialog::NonDestructiveRole, ChoiceDeactivate);
    }
    request.addButton(tr("Delete"), CNativeButtonDialog::NonDestructiveRole, ChoiceDelete);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::onSelectionChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    const int id = response.buttonID();
    if (id != ChoiceOfflineAvailable && id != ChoiceActivateOrRestore && id != ChoiceDeactivate && id != ChoiceDelete) {
        klPrintAssert("(response.buttonID() == ChoiceOfflineAvailable) || "
                      "(response.buttonID() == ChoiceActivateOrRestore) || "
                      "(response.buttonID() == ChoiceDeactivate) || (response.buttonID() == ChoiceDelete)",
                      __FILE__, __LINE__);
        return;
    }
    // A key of another type converts to no rows.
    const CModelDataList modelDataList = response.key().value<CModelDataList>();
    if (!checkItems(modelDataList)) {
        klPrintAssert("checkItems(modelDataList)", __FILE__, __LINE__);
        return;
    }
    switch (id) {
    case ChoiceDeactivate:
        deactivate(modelDataList);
        break;
    case ChoiceDelete:
        removeSpace(modelDataList);
        break;
    case ChoiceOfflineAvailable:
        toggleSpaceOfflineAvailable(modelDataList);
        break;
    default:
        restore(Activate, modelDataList, CModelData());
        break;
    }
}

void CSpaceListModel::userSpaceSelectionDone(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request = activateChoice(this, QString(), QVariant::fromValue(selection),
                                            SLOT(onUserSpaceSelectionChoiceDone(CChoiceResponse)));
    request.addButton(CNativeButtonDialog::Remove, ChoiceRemoveUser);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::onUserSpaceSelectionChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceRemoveUser) {
        klPrintAssert("(response.buttonID() == ChoiceRemoveUser)", __FILE__, __LINE__);
        return;
    }
    // A key of another type converts to no rows.
    const CModelDataList modelDataList = response.key().value<CModelDataList>();
    if (!checkItems(modelDataList)) {
        klPrintAssert("checkItems(modelDataList)", __FILE__, __LINE__);
        return;
    }
    removeUsers(modelDataList);
}
