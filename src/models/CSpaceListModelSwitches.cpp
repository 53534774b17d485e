// The switches of one Space: transfers, offline availability, scanning at
// start-up, file-system locking, the favourite mark, the download network
// and the last view time. Each is stored on FETCH; the row is patched only
// with what the Space actually holds afterwards.
#include "models/CSpaceListModel.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"
#include "models/CModelDataFetcherController.h"

#include <QDateTime>
#include <QPointer>

#include <functional>

namespace {

// A FETCH step of a switch: true when the Space took the change, with the
// value to show in the row.
using SwitchStep = std::function<bool(QVariant& shown)>;

// Posts the step to FETCH and patches the row on the GUI thread when it
// succeeded; the model may be gone by then.
void postSpaceSwitch(CSpaceListModel* model, unsigned spaceID, int role, const SwitchStep& step,
                     bool refreshAfter = false)
{
    const QPointer<QObject> guard(model);
    CModelDataFetcherController::execAsync(guard, [guard, spaceID, role, step, refreshAfter]() {
        QVariant shown;
        if (!step(shown))
            return;
        CModelDataFetcherController::execCallback(guard, [guard, spaceID, role, shown, refreshAfter]() {
            auto* list = qobject_cast<CSpaceListModel*>(guard.data());
            if (!list)
                return;
            // A refresh in the meantime may have moved the row or dropped it.
            const QModelIndex row = list->getModelIndexByIDRole(QVariant(spaceID));
            if (row.isValid())
                list->setData(row, shown, role);
            if (refreshAfter)
                list->refresh();
        });
    });
}

QSharedPointer<CSpace> switchSpaceUnlocked(unsigned spaceID)
{
    if (!CSpaceManager::exists())
        return QSharedPointer<CSpace>();
    return CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
}

// Sets or clears one bit of the flags word. Other threads write the word
// too (offline tasks, incoming settings, read marks), so the read and the
// write happen under the database lock and the Space's write lock, or a
// concurrent change of another bit would be lost.
bool switchSpaceFlagLocked(unsigned spaceID, CSpace::SpaceFlag flag, bool on, bool reportMissing)
{
    if (!CSpaceManager::exists())
        return false;
    const CSpaceUnlockingPointer space(
        CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__));
    if (space.isNull()) {
        if (reportMissing)
            klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
        return false;
    }
    CSpace::SpaceFlags flags = space->getSpaceFlags();
    flags.setFlag(flag, on);
    return space->setSpaceFlags(flags);
}

bool spaceSwitchRowID(const CModelData& item, unsigned& spaceID)
{
    if (!CAbstractListModel::checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return false;
    }
    spaceID = item.value(CSpaceListModel::ID).toUInt();
    return true;
}

}  // namespace

void CSpaceListModel::setTransferEnabled(uint spaceID, bool enabled)
{
    postSpaceSwitch(this, spaceID, TransferEnabled, [spaceID, enabled](QVariant& shown) {
        const QSharedPointer<CSpace> space = switchSpaceUnlocked(spaceID);
        if (space.isNull()) {
            klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
            return false;
        }
        shown = enabled;
        return space->setTransferStateInDB(enabled);
    });
}

void CSpaceListModel::setSpaceOfflineAvailable(uint spaceID, bool offlineAvailable)
{
    postSpaceSwitch(this, spaceID, OfflineAvailable, [spaceID, offlineAvailable](QVariant& shown) {
        shown = offlineAvailable;
        return switchSpaceFlagLocked(spaceID, CSpace::SF_OfflineAvailable, offlineAvailable, true);
    });
}

void CSpaceListModel::setSpaceOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser)
{
    unsigned spaceID = 0;
    if (!spaceSwitchRowID(item, spaceID))
        return;
    if (!askUser) {
        setSpaceOfflineAvailable(spaceID, offlineAvailable);
        if (offlineAvailable)
            CScreenManager::showAutoFileDownloadWarning(spaceID);
        return;
    }
    CChoiceRequest request = cancellableChoice(tr("Change Offline Availability?"), QVariant::fromValue(item),
                                               this, SLOT(onChangeOfflineAvailableConfirmationDone(CChoiceResponse)));
    if (offlineAvailable)
        request.addButton(tr("Enable"), CNativeButtonDialog::AcceptRole, ChoiceOfflineAvailable);
    else
        request.addButton(tr("Disable"), CNativeButtonDialog::AcceptRole, ChoiceNonOfflineAvailable);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSpaceListModel::onChangeOfflineAvailableConfirmationDone(const CChoiceResponse& response)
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
    CModelData item;
    if (!KL_CHOICE_KEY(response, CModelData, item))
        return;
    unsigned spaceID = 0;
    if (!spaceSwitchRowID(item, spaceID))
        return;
    const bool on = button == ChoiceOfflineAvailable;
    setSpaceOfflineAvailable(spaceID, on);
    if (on)
        CScreenManager::showAutoFileDownloadWarning(spaceID);
}

void CSpaceListModel::toggleSpaceOfflineAvailable(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    for (const CModelData& item : selection) {
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        setSpaceOfflineAvailable(item.value(ID).toUInt(), !item.value(OfflineAvailable).toBool());
    }
}

void CSpaceListModel::setScanOnStartup(const CModelData& item, bool scanOnStartup)
{
    unsigned spaceID = 0;
    if (!spaceSwitchRowID(item, spaceID))
        return;
    // A refused change is not shown as applied.
    postSpaceSwitch(this, spaceID, ScanOnStartup, [spaceID, scanOnStartup](QVariant& shown) {
        const QSharedPointer<CSpace> space = switchSpaceUnlocked(spaceID);
        if (space.isNull())
            return false;
        shown = scanOnStartup;
        return scanOnStartup ? space->setScanOption(CSpace::ScanOnStartUp)
                             : space->unsetScanOption(CSpace::ScanOnStartUp);
    });
}

void CSpaceListModel::setFsLockingEnabled(const CModelData& item, bool on)
{
    unsigned spaceID = 0;
    if (!spaceSwitchRowID(item, spaceID))
        return;
    postSpaceSwitch(this, spaceID, FsLockingEnabled, [spaceID, on](QVariant& shown) {
        shown = on;
        return switchSpaceFlagLocked(spaceID, CSpace::SF_FsLocking, on, false);
    });
}

void CSpaceListModel::setSpaceFavorite(const CModelData& item, bool favorite)
{
    unsigned spaceID = 0;
    if (!spaceSwitchRowID(item, spaceID))
        return;
    // The refresh lets the list's order follow the new mark.
    postSpaceSwitch(
        this, spaceID, IsFavorite,
        [spaceID, favorite](QVariant& shown) {
            shown = favorite;
            return switchSpaceFlagLocked(spaceID, CSpace::SF_Favorite, favorite, true);
        },
        true);
}

void CSpaceListModel::setDownloadNetworkConnection(uint spaceID,
                                                   CNetworkState::NetworkConnection downloadNetworkConnection)
{
    postSpaceSwitch(this, spaceID, DownloadNetworkConnection, [spaceID, downloadNetworkConnection](QVariant& shown) {
        const QSharedPointer<CSpace> space = switchSpaceUnlocked(spaceID);
        if (space.isNull())
            return false;
        shown = int(downloadNetworkConnection);
        return space->setDownloadNetworkConnection(downloadNetworkConnection);
    });
}

void CSpaceListModel::updateLastViewTime(const CModelData& item)
{
    unsigned spaceID = 0;
    if (!spaceSwitchRowID(item, spaceID))
        return;
    postSpaceSwitch(this, spaceID, LastViewTime, [spaceID](QVariant& shown) {
        if (!CSpaceManager::exists())
            return false;
        const CSpaceUnlockingPointer space(
            CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__));
        if (space.isNull()) {
            klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
            return false;
        }
        if (!space->setLastViewTime(QDateTime::currentDateTimeUtc(), true))
            return false;
        // The Space never moves the time back, so the row shows the time it
        // holds, which may be later than now.
        const QDateTime held = space->getLastViewTime().toUTC();
        CDBAPI api;
        space->setNewCommentsCount(api.getNewCommentsBetweenTimestamps(spaceID, held, QDateTime::currentDateTimeUtc()),
                                   true);
        shown = held;
        return true;
    });
}

void CSpaceListModel::useForOutlookAddIn(const CModelData& item)
{
    unsigned spaceID = 0;
    if (!spaceSwitchRowID(item, spaceID))
        return;
    // This platform has no mail add-in.
    klPrintAssert("false", __FILE__, __LINE__);
}

bool CSpaceListModel::useForOutlookAddIn(const QSharedPointer<CSpace>& space)
{
    if (space.isNull()) {
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
        return false;
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}
