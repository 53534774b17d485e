// Maintenance of one Space: taking up local changes now, a snapshot now,
// and starting or cancelling the clean-up of unreferenced server data. The
// Space calls run on FETCH, several of them waiting for the host server.
#include "models/CSpaceListModel.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "gui/CNativeDialogs.h"
#include "gui/CScreenManager.h"
#include "kernel/CActionValidatorSources.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"
#include "models/CSpaceModelDataFetcher.h"

#include <QPointer>

namespace {

QSharedPointer<CSpace> maintenanceSpace(unsigned spaceID)
{
    const QSharedPointer<CSpace> space =
        CSpaceManager::exists()
            ? CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__)
            : QSharedPointer<CSpace>();
    if (space.isNull())
        klPrintAssert("(!space.isNull())", __FILE__, __LINE__);
    return space;
}

// Starts the snapshots the Space can make now; false when none was started,
// so that the buttons come back as the Space allows.
bool startSnapshotNow(CSpace& space)
{
    const CSpaceModelDataFetcher::CSnapshotPossibility possible = CSpaceModelDataFetcher::snapshotPossibility(space);
    if (possible.client) {
        // The snapshot task makes both kinds when asked for both.
        CSpace::PhaseOptions options = space.getPhaseOptions() | CSpace::PF_ForceCreateSnapshot;
        if (possible.server)
            options |= CSpace::PF_ForceCreatePitSnapshot;
        bool phaseChanged = false;
        if (!space.setPhaseAndOptions(space.getPhase(), options, phaseChanged))
            return false;
        space.scheduleSnapshotAsap();
        return true;
    }
    return possible.server && space.createPointInTimeRecoverySnapshot();
}

// Posts a clean-up step whose success sets the two clean-up buttons.
void postBlobCleanupStep(CSpaceListModel* model, unsigned spaceID, bool cancel)
{
    const QPointer<QObject> guard(model);
    CModelDataFetcherController::execAsync(guard, [guard, spaceID, cancel]() {
        const QSharedPointer<CSpace> space = maintenanceSpace(spaceID);
        if (space.isNull())
            return;
        const bool ok = cancel ? space->completeBlobCleanup(true) : space->initBlobCleanup();
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        CModelDataFetcherController::execCallback(guard, [guard, spaceID, cancel]() {
            auto* list = qobject_cast<CSpaceListModel*>(guard.data());
            if (!list)
                return;
            const QModelIndex row = list->getModelIndexByIDRole(QVariant(spaceID));
            if (!row.isValid())
                return;
            list->setData(row, cancel, CSpaceListModel::CanCleanupBlobs);
            list->setData(row, !cancel, CSpaceListModel::CanCancelCleanupBlobs);
        });
    });
}

}  // namespace

void CSpaceListModel::commitLocalChanges(uint id)
{
    if (!fileSyncSupported())
        return;
    if (id == 0) {
        klPrintAssert("id", __FILE__, __LINE__);
        return;
    }
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [id]() {
        if (CSpaceManager::exists())
            CSpaceManager::instance()->commitLocalChanges(id, false);
    });
}

void CSpaceListModel::forceCreateSnapshot(uint id)
{
    if (id == 0) {
        klPrintAssert("id", __FILE__, __LINE__);
        return;
    }
    // The buttons go off at once; a refresh brings them back when nothing
    // could be started.
    const QModelIndex row = getModelIndexByIDRole(QVariant(id));
    if (row.isValid()) {
        setData(row, false, CanCreateClientSnapshot);
        setData(row, false, CanCreateServerSnapshot);
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, id]() {
        const QSharedPointer<CSpace> space = maintenanceSpace(id);
        if (space.isNull() || startSnapshotNow(*space))
            return;
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* list = qobject_cast<CSpaceListModel*>(guard.data()))
                list->refreshThrottled();
        });
    });
}

void CSpaceListModel::cleanupBlobs(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    // The server deletes data for good: the user reads what goes first.
    CAlertRequest request;
    request.setTitle(tr("Info"));
    request.setText(tr("This action will cleanup unreferenced data in Space %1 caused by incomplete uploads or file "
                       "deletes older than 2 hours on the server.",
                       "SPACEFOLDER")
                        .arg(item.value(Name).toString()));
    request.setKey(item.value(ID));
    request.setButtons(CNativeButtonDialog::Cancel | CNativeButtonDialog::Continue);
    const QPointer<CSpaceListModel> guard(this);
    request.setContinuation([guard](const CAlertResponse& r) {
        if (r.button() != CNativeButtonDialog::Continue || !guard)
            return;
        if (r.key().isNull() || !r.key().isValid() || !r.key().canConvert<KLSpaceID>()) {
            klPrintAssert("!r.key().isNull() && r.key().isValid() && r.key().canConvert<KLSpaceID>()", __FILE__,
                          __LINE__);
            return;
        }
        postBlobCleanupStep(guard.data(), r.key().value<KLSpaceID>(), false);
    });
    CNativeAlertManager::instance()->showAlert(request);
}

void CSpaceListModel::cancelCleanupBlobs(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    postBlobCleanupStep(this, item.value(ID).toUInt(), true);
}
