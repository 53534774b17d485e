// Creating Spaces and changing where and under which name a Space's folder
// lives: a new Space, an existing folder made a Space, a Space whose folder
// went missing connected to another folder, and a Space moved, renamed or
// switched into or out of the virtual file system. The invokables check
// their rows on the GUI thread; the Space manager's work, the path checks
// and the questions are made on FETCH, and a question's key carries all the
// next step needs.
#include "models/CSpaceListModel.h"

#include "core/CPathValidator.h"
#include "core/CServer.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"

#include <QPointer>

namespace {

const char* const kSpaceFolderContext = "SPACEFOLDER";

QString spaceFolderText(const char* text)
{
    return CSpaceListModel::tr(text, kSpaceFolderContext);
}

QSharedPointer<CSpace> spaceFolderSpace(quint32 spaceID)
{
    if (!CSpaceManager::exists())
        return QSharedPointer<CSpace>();
    return CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
}

void spaceFolderAlert(const QString& title, const QString& text)
{
    CAlertRequest request;
    request.setTitle(title);
    request.setText(text);
    request.setButtons(CNativeButtonDialog::Ok);
    CNativeAlertManager::instance()->showAlert(request);
}

// The row after a re-link: the new folder, its parent, and no longer missing.
void spaceFolderPatchRelinkedRow(const QPointer<QObject>& guard, quint32 spaceID, const CPath& folder)
{
    const QString root = folder.absolutePathAndName();
    const QString parent = folder.parent().absolutePathAndName();
    CModelDataFetcherController::execCallback(guard, [guard, spaceID, root, parent]() {
        auto* list = qobject_cast<CSpaceListModel*>(guard.data());
        if (!list)
            return;
        const QModelIndex row = list->getModelIndexByIDRole(QVariant(spaceID));
        if (!row.isValid())
            return;
        list->setData(row, root, CSpaceListModel::SpaceRoot);
        list->setData(row, parent, CSpaceListModel::SpaceRootParent);
        list->setData(row, false, CSpaceListModel::SpaceRootMissing);
    });
}

// FETCH: stores the new folder of a Space whose folder was missing.
void spaceFolderStoreRoot(const QPointer<QObject>& guard, const QSharedPointer<CSpace>& space, const CPath& folder)
{
    if (!space->setSpaceRootInDB(folder, false)) {
        KL_CRITICAL << "Failed to set Space root in DB" << space->getSpaceID() << folder.absolutePathAndName();
        return;
    }
    spaceFolderPatchRelinkedRow(guard, space->getSpaceID(), folder);
}

// FETCH: the re-link of a Space whose folder is missing, asked first unless
// the folder bears the Space's own name (and not the name of a Spaces folder,
// which the user may have picked by mistake).
void spaceFolderRelinkOnFetch(const QPointer<QObject>& guard, quint32 spaceID, const CPath& target,
                              const CModelData& item)
{
    const QSharedPointer<CSpace> space = spaceFolderSpace(spaceID);
    if (space.isNull()) {
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
        return;
    }
    if (!space->hasSpaceError(CSpace::E_ROOT_MISSING)) {
        klPrintAssert("space->hasSpaceError(CSpace::E_ROOT_MISSING)", __FILE__, __LINE__);
        return;
    }
    CPathValidator validator(target, false);
    if (!validator.checkRelinkSpace(spaceID)) {
        spaceFolderAlert(CSpaceListModel::tr("Invalid Path"),
                         CSpaceListModel::tr("%1\nPlease choose a different path.").arg(validator.getErrorMsg()));
        return;
    }
    const QString folderName = target.name();
    const QString spacesFolderName = CSettings::exists()
                                         ? CSettings::instance()->getSettingAsString(CSetting::SpacesReplacement)
                                         : QStringLiteral("Spaces");
    const bool sameName = folderName == space->getSpaceName() && folderName != spacesFolderName &&
                          folderName != QLatin1String("Keldarine Spaces");
    if (sameName) {
        spaceFolderStoreRoot(guard, space, target);
        return;
    }
    CChoiceRequest request;
    request.setTitle(spaceFolderText("Do you really want to connect Space %1 to folder %2?")
                         .arg(space->getSpaceName(), target.toNative(false)));
    request.setKey(QVariant::fromValue(UpdateSpacePathData(target, item)));
    request.setReceiver(guard);
    request.setMember(SLOT(onUpdateSpacePathChoiceDone(CChoiceResponse)));
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.addButton(CNativeButtonDialog::Ok, CSpaceListModel::ChoiceOK);
    CNativeChoiceManager::instance()->showChoice(request);
}

// FETCH: what a rename, move or virtual switch changes, and the question
// about it.
void spaceFolderAskMoveOnFetch(const QPointer<QObject>& guard, quint32 spaceID, const QString& name,
                               const CPath& path, bool isVirtual)
{
    const QSharedPointer<CSpace> space = spaceFolderSpace(spaceID);
    if (space.isNull()) {
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
        return;
    }
    const QString spaceName = space->getSpaceName();
    const bool isRename = !name.isEmpty() && name != spaceName;
    const bool isMove = !path.isEmpty() && path != space->getSpaceRoot().parent();
    const bool isToggleVirtual = isVirtual != space->isVirtualSpace();
    if (!isRename && !isMove && !isToggleVirtual) {
        klPrintAssert("isRename || isMove || isToggleVirtual", __FILE__, __LINE__);
        return;
    }
    MoveData move;
    move.spaceID = spaceID;
    QString title;
    if (isToggleVirtual) {
        move.virtualFS = isVirtual;
        title = space->isVirtualSpace() ? spaceFolderText("Move Space %1 to local file system?").arg(spaceName)
                                        : spaceFolderText("Move Space %1 to virtual file system?").arg(spaceName);
    } else if (isRename) {
        // A rename that also names another folder stays a rename.
        move.spaceName = name;
        title = spaceFolderText("Rename Space %1 to %2?").arg(spaceName, name);
    } else {
        move.spacePath = path;
        CPath target = path;
        target.append(CPath(spaceName));
        title = spaceFolderText("Move Space %1 to %2?").arg(spaceName, target.toNative(false));
    }
    title += QLatin1Char('\n') + CSpaceListModel::tr("Pending uploads will be canceled.");

    CChoiceRequest request = cancellableChoice(title, QVariant::fromValue(move),
                                               guard, SLOT(onAcceptMoveSpace(CChoiceResponse)));
    request.addButton(isRename ? CSpaceListModel::tr("Rename") : CSpaceListModel::tr("Move"),
                      CNativeButtonDialog::NonDestructiveRole, CSpaceListModel::ChoiceMoveSpaceConfirmed);
    CNativeChoiceManager::instance()->showChoice(request);
}

// FETCH: the confirmed rename, move or virtual switch, handed to the Space
// manager; its phase task does the work and the list follows the Space's
// change notifications.
void spaceFolderMoveOnFetch(const MoveData& move)
{
    const QSharedPointer<CSpace> space = spaceFolderSpace(move.spaceID);
    if (space.isNull()) {
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
        return;
    }
    // The folder whose files the Space takes over.
    CPath backupRoot;
    if (move.virtualFS.isPresent() && move.virtualFS.value())
        backupRoot = CPath();
    else if (space->isVirtualSpace())
        backupRoot = space->getVirtualSpaceRoot();
    else if (space->getSpaceFlags().testFlag(CSpace::SF_OfflineAvailable))
        backupRoot = space->getSpaceRoot();
    QString error;
    if (!CSpaceManager::instance()->restoreSpace(move.spaceID, move.spaceName, move.spacePath, backupRoot,
                                                 move.offlineAvailable, move.virtualFS, false, 0, false, error))
        spaceFolderAlert(move.spaceName.isEmpty() ? spaceFolderText("Error moving Space")
                                                  : spaceFolderText("Error renaming Space"),
                         error);
}

// A name as the user typed it, without the white space at its end; a name of
// white space only is kept as it is, for the Space manager to judge.
QString spaceFolderChopTrailingSpace(const QString& name)
{
    int end = name.size();
    while (end > 0 && name.at(end - 1).isSpace())
        --end;
    return end == 0 ? name : name.left(end);
}

bool spaceFolderValidEnums(int webAccess, int defaultJoinMode)
{
    // Both come from QML as plain numbers.
    if (webAccess < CSpace::WA_Default || webAccess > CSpace::WA_Enabled) {
        klPrintAssert("webAccess >= CSpace::WA_Default && webAccess <= CSpace::WA_Enabled", __FILE__, __LINE__);
        return false;
    }
    if (defaultJoinMode < CSpace::JM_None || defaultJoinMode > CSpace::JM_Virtual) {
        klPrintAssert("defaultJoinMode >= CSpace::JM_None && defaultJoinMode <= CSpace::JM_Virtual", __FILE__,
                      __LINE__);
        return false;
    }
    return true;
}

} // namespace

void registerSpaceFolderKeys()
{
    qRegisterMetaType<MoveData>("MoveData");
    qRegisterMetaType<UpdateSpacePathData>("UpdateSpacePathData");
}

// ---- Creating ------------------------------------------------------------------------------

void CSpaceListModel::createSpace(const QString& path, const QString& name, int webAccess, int defaultJoinMode,
                                  bool virtualFS, uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                  bool dataRetentionDeleteGuard, uint serverID)
{
    createSpace(spaceFolderChopTrailingSpace(name), CPath(path), false, webAccess, defaultJoinMode, virtualFS,
                dataRetentionPeriod, dataRetentionAutoTrash, dataRetentionDeleteGuard, serverID);
}

QVariantList CSpaceListModel::serverChoicesForNewSpace() const
{
    QVariantList choices;
    if (!CSpaceManager::exists())
        return choices;
    const CSpaceManager* manager = CSpaceManager::instance();
    if (QSharedPointer<CServer> server = manager->getServerOrDefault(0)) {
        server->unlockServer();
        return choices;
    }
    const QList<quint32> ids = manager->getServerIds(true);
    if (ids.size() < 2)
        return choices;
    for (const quint32 id : ids) {
        const QString name = manager->getServerNameByID(id);
        if (!name.isEmpty())
            choices.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
    }
    return choices;
}

void CSpaceListModel::createSpaceFromExistingFolder(const QUrl& url, int webAccess, int defaultJoinMode,
                                                    uint dataRetentionPeriod, bool dataRetentionAutoTrash,
                                                    bool dataRetentionDeleteGuard)
{
    if (!url.isLocalFile()) {
        klPrintAssert("url.isLocalFile()", __FILE__, __LINE__);
        return;
    }
    const CPath folder(url);
    QString parent;
    if (folder.isRootOnly())
        parent = folder.root(true);
    else if (folder.hasParent())
        parent = folder.parent().absolutePathAndName();
    createSpace(folder.name(), CPath(parent), true, webAccess, defaultJoinMode, false, dataRetentionPeriod,
                dataRetentionAutoTrash, dataRetentionDeleteGuard, 0);
}

void CSpaceListModel::createSpace(const QString& name, const CPath& path, bool fromExistingFolder, int webAccess,
                                  int defaultJoinMode, bool virtualFS, uint dataRetentionPeriod,
                                  bool dataRetentionAutoTrash, bool dataRetentionDeleteGuard, quint32 serverID)
{
    if (!spaceFolderValidEnums(webAccess, defaultJoinMode))
        return;
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, name, path, fromExistingFolder, webAccess, defaultJoinMode,
                                                    virtualFS, dataRetentionPeriod, dataRetentionAutoTrash,
                                                    dataRetentionDeleteGuard, serverID]() {
        if (!CSpaceManager::exists()) {
            klPrintAssert("CSpaceManager::exists()", __FILE__, __LINE__);
            return;
        }
        QString error;
        bool networkError = false;
        quint32 spaceID = 0;
        if (!CSpaceManager::instance()->createSpace(
                name, path, serverID, fromExistingFolder, true, 0, static_cast<CSpace::WebAccess>(webAccess),
                static_cast<CSpace::DefaultJoinMode>(defaultJoinMode), dataRetentionPeriod, dataRetentionAutoTrash,
                dataRetentionDeleteGuard, COptional<bool>(), COptional<bool>(virtualFS), error, networkError,
                spaceID)) {
            spaceFolderAlert(spaceFolderText("Error creating Space"), error);
            return;
        }
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* list = qobject_cast<CSpaceListModel*>(guard.data()))
                list->refresh();
        });
    });
}

// ---- Re-linking and moving -----------------------------------------------------------------

void CSpaceListModel::updateSpacePath(const CModelData& item, const QString& spacePath)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (spacePath.isEmpty()) {
        klPrintAssert("!spacePath.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CPath target(spacePath);
    if (item.value(SpaceRootMissing).toBool()) {
        if (CPath(item.value(SpaceRoot).toString()) == target)
            return;
        registerSpaceFolderKeys();
        const QPointer<QObject> guard(this);
        const quint32 spaceID = item.value(ID).toUInt();
        CModelDataFetcherController::execAsync(
            guard, [guard, spaceID, target, item]() { spaceFolderRelinkOnFetch(guard, spaceID, target, item); });
        return;
    }
    if (CPath(item.value(SpaceRootParent).toString()) == target)
        return;
    updateSpacePathInternal(item, QString(), target, false);
}

void CSpaceListModel::renameSpace(const CModelData& item, const QString& name)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (name.isEmpty()) {
        klPrintAssert("!name.isEmpty()", __FILE__, __LINE__);
        return;
    }
    if (name == item.value(Name).toString())
        return;
    updateSpacePathInternal(item, name, CPath(), item.value(isVirtualSpace).toBool());
}

void CSpaceListModel::setSpaceVirtualFlag(const CModelData& item, bool isVirtual)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (isVirtual == item.value(isVirtualSpace).toBool())
        return;
    updateSpacePathInternal(item, QString(), CPath(), isVirtual);
}

void CSpaceListModel::updateSpacePathInternal(const CModelData& item, const QString& name, const CPath& path,
                                              bool isVirtual)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    registerSpaceFolderKeys();
    const QPointer<QObject> guard(this);
    const quint32 spaceID = item.value(ID).toUInt();
    CModelDataFetcherController::execAsync(guard, [guard, spaceID, name, path, isVirtual]() {
        spaceFolderAskMoveOnFetch(guard, spaceID, name, path, isVirtual);
    });
}

// ---- Answers -------------------------------------------------------------------------------

void CSpaceListModel::onUpdateSpacePathChoiceDone(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceOK) {
        klPrintAssert("(response.buttonID() == ChoiceOK)", __FILE__, __LINE__);
        return;
    }
    UpdateSpacePathData data;
    if (!KL_CHOICE_KEY(response, UpdateSpacePathData, data))
        return;
    if (!checkItem(data.second)) {
        klPrintAssert("checkItem(updateSpacePathData.second)", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    const quint32 spaceID = data.second.value(ID).toUInt();
    const CPath folder = data.first;
    CModelDataFetcherController::execAsync(guard, [guard, spaceID, folder]() {
        const QSharedPointer<CSpace> space = spaceFolderSpace(spaceID);
        if (space.isNull()) {
            klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
            return;
        }
        spaceFolderStoreRoot(guard, space, folder);
    });
}

void CSpaceListModel::onAcceptMoveSpace(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceMoveSpaceConfirmed) {
        klPrintAssert("(response.buttonID() == ChoiceMoveSpaceConfirmed)", __FILE__, __LINE__);
        return;
    }
    MoveData move;
    if (!KL_CHOICE_KEY(response, MoveData, move))
        return;
    if (!move.spaceID) {
        klPrintAssert("moveData.spaceID", __FILE__, __LINE__);
        return;
    }
    if (move.spaceName.isEmpty() && move.spacePath.isEmpty() && !move.offlineAvailable.isPresent() &&
        !move.virtualFS.isPresent()) {
        klPrintAssert("!moveData.spaceName.isEmpty() || !moveData.spacePath.isEmpty() || moveData.offlineAvailable || "
                      "moveData.virtualFS",
                      __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [move]() { spaceFolderMoveOnFetch(move); });
}
