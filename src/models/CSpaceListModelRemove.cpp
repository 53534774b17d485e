// Leaving and deleting Spaces and emptying their trash: each action asks
// through the choice manager, Spaces under data retention also ask the
// account password, and the work runs on FETCH.
#include "models/CSpaceListModel.h"

#include "core/CSpaceManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "models/CAccountPassword.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"

#include <QPointer>

namespace {

const char* const kRemoveSpaceContext = "SPACEFOLDER";

QString removeSpaceText(const char* text, int n = -1)
{
    return CSpaceListModel::tr(text, kRemoveSpaceContext, n);
}

void removeSpaceShowChoice(const QPointer<QObject>& model, const QString& title, const QVariant& key,
                           const QList<QPair<QString, int>>& buttons, CNativeButtonDialog::ButtonRole role,
                           const char* member)
{
    CChoiceRequest request = cancellableChoice(title, key, model, member);
    for (const auto& button : buttons)
        request.addButton(button.first, role, button.second);
    CNativeChoiceManager::instance()->showChoice(request);
}

// The leave confirmation; the first form (no target chosen yet) counts the
// Spaces in its button, the second names one or many.
void removeSpaceShowLeaveConfirmation(const QPointer<QObject>& model, const CModelDataList& selection, bool firstForm)
{
    const int n = selection.size();
    const QString title = n == 1 ? removeSpaceText("Really leave Space %1?").arg(selection[0][CSpaceListModel::Name].toString())
                                 : removeSpaceText("Really leave %n Space(s)?", n);
    const QString button = firstForm ? removeSpaceText("Leave Space(s)", n)
                                     : (n == 1 ? removeSpaceText("Leave Space") : removeSpaceText("Leave Spaces"));
    removeSpaceShowChoice(model, title,
                          QVariant::fromValue(DeleteOptions(CSpaceListModel::ChoiceLocally, selection)),
                          {{button, CSpaceListModel::ChoiceDelete}}, CNativeButtonDialog::DestructiveRole,
                          SLOT(onDeleteChoiceDone(CChoiceResponse)));
}

// The work on FETCH; a refused row is reported and the next one still goes.
void removeSpaceRunOnFetch(int target, const CModelDataList& rows)
{
    for (const CModelData& item : rows) {
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            continue;
        }
        const uint spaceID = item[CSpaceListModel::ID].toUInt();
        bool ok = false;
        // A Space this member was removed from only leaves the list; the
        // folder its files were kept in stays.
        if (CSpaceManager::instance()->getRemovedSpaceIDs().contains(spaceID)) {
            if (!CSpaceManager::instance()->dismissRemovedSpace(spaceID))
                klPrintAssert("ok", __FILE__, __LINE__);
            continue;
        }
        if (target == CSpaceListModel::ChoiceOnServer) {
            if (!CSpaceActionValidator(spaceID).rightSpaceDeleteFinally()) {
                klPrintAssert("CSpaceActionValidator(item[ID].toUInt()).rightSpaceDeleteFinally()", __FILE__,
                              __LINE__);
                continue;
            }
            ok = CSpaceManager::instance()->deleteSpaceOnServer(spaceID, false);
        } else {
            ok = CSpaceManager::instance()->deleteSpaceWithoutLeaving(spaceID, false);
        }
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
    }
}

void emptyTrashRunOnFetch(const CModelDataList& rows)
{
    CGenerateEvent generator;
    for (const CModelData& item : rows) {
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            continue;
        }
        generator.deleteFileFromTrash(item[CSpaceListModel::ID].toUInt(), item[CSpaceListModel::RootFileId].toUInt());
    }
    generator.queueEvents();
}

// Moves the rows under data retention out of the selection.
CModelDataList removeSpaceTakeRetentionRows(CModelDataList& selection)
{
    CModelDataList retained;
    for (int i = 0; i < selection.size();) {
        if (selection[i].value(CSpaceListModel::DataRetentionEnabled).toBool())
            retained.append(selection.takeAt(i));
        else
            ++i;
    }
    return retained;
}

} // namespace

void askAccountPasswordForSpace(CSpaceListModel* model, const CModelData& item, const char* retrySlot,
                                const std::function<void(const CModelData&)>& onConfirmed)
{
    askAccountPassword(model,
                       CSpaceListModel::tr("Account Password required for Space: %1", kRemoveSpaceContext)
                           .arg(item.value(CSpaceListModel::Name).toString()),
                       CSpaceListModel::tr("Enter Password:", kRemoveSpaceContext), item, retrySlot, onConfirmed);
}

// ---- Removing --------------------------------------------------------------

void CSpaceListModel::removeSpace(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    removeSpace(CModelDataList{item});
}

void CSpaceListModel::removeSpace(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    // Taken here, on the model's thread, so that FETCH sees a model gone
    // meanwhile as gone.
    const QPointer<QObject> model(this);
    CModelDataFetcherController::execAsync(this, [model, selection]() {
        bool canDeleteOnServer = true;
        for (const CModelData& item : selection) {
            if (item.isEmpty()) {
                klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
                return;
            }
            if (!canDeleteOnServer)
                continue;
            CSpaceActionValidator validator(item[ID].toUInt());
            canDeleteOnServer = !validator.spacePhaseArchived() && validator.rightSpaceDeleteFinally() &&
                                !validator.hostServerStatusDeleted() && !validator.spacePhaseServerGone();
        }
        // The choice manager takes the request on any thread; the model
        // only names the receiver and is not touched here.
        if (canDeleteOnServer) {
            const int n = selection.size();
            const QString title = n == 1 ? removeSpaceText("Delete Space %1").arg(selection[0][Name].toString())
                                         : removeSpaceText("Delete %n Space(s)", n);
            removeSpaceShowChoice(model, title, QVariant::fromValue(selection),
                                  {{n == 1 ? removeSpaceText("Leave Space") : removeSpaceText("Leave Spaces"), ChoiceLocally},
                                   {tr("Delete On Server"), ChoiceOnServer}},
                                  CNativeButtonDialog::NonDestructiveRole, SLOT(onDeleteTargetChoiceDone(CChoiceResponse)));
        } else {
            removeSpaceShowLeaveConfirmation(model, selection, true);
        }
    });
}

void CSpaceListModel::onDeleteTargetChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceLocally && response.buttonID() != ChoiceOnServer) {
        klPrintAssert("(response.buttonID() == ChoiceLocally) || (response.buttonID() == ChoiceOnServer)", __FILE__,
                      __LINE__);
        return;
    }
    if (response.key().isNull() || !response.key().isValid() || !response.key().canConvert<CModelDataList>()) {
        klPrintAssert("!response.key().isNull() && response.key().isValid() && "
                      "response.key().canConvert<CModelDataList>()",
                      __FILE__, __LINE__);
        return;
    }
    const CModelDataList selection = response.key().value<CModelDataList>();
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    if (response.buttonID() == ChoiceLocally) {
        removeSpaceShowLeaveConfirmation(this, selection, false);
        return;
    }
    const int n = selection.size();
    const QString title = n == 1 ? removeSpaceText("Really delete Space %1?").arg(selection[0][Name].toString())
                                 : removeSpaceText("Really delete %n Space(s)?", n);
    const QString button = n == 1 ? removeSpaceText("Delete Space on Server") : removeSpaceText("Delete Spaces on Server");
    removeSpaceShowChoice(this, title, QVariant::fromValue(DeleteOptions(ChoiceOnServer, selection)),
                          {{button, ChoiceDelete}}, CNativeButtonDialog::DestructiveRole,
                          SLOT(onDeleteChoiceDone(CChoiceResponse)));
}

void CSpaceListModel::onDeleteChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceDelete) {
        klPrintAssert("(response.buttonID() == ChoiceDelete)", __FILE__, __LINE__);
        return;
    }
    if (response.key().isNull() || !response.key().isValid() || !response.key().canConvert<DeleteOptions>()) {
        klPrintAssert("!response.key().isNull() && response.key().isValid() && "
                      "response.key().canConvert<DeleteOptions>()",
                      __FILE__, __LINE__);
        return;
    }
    DeleteOptions deleteOptions = response.key().value<DeleteOptions>();
    if (!checkItems(deleteOptions.second)) {
        klPrintAssert("checkItems(deleteOptions.second)", __FILE__, __LINE__);
        return;
    }
    const int target = deleteOptions.first;
    CModelDataList rows = deleteOptions.second;
    if (target == ChoiceOnServer) {
        for (const CModelData& item : removeSpaceTakeRetentionRows(rows))
            onRequirePasswordForDeleteOnServer(item);
    }
    if (rows.isEmpty())
        return;
    CModelDataFetcherController::execAsync(this, [target, rows]() { removeSpaceRunOnFetch(target, rows); });
}

void CSpaceListModel::onRequirePasswordForDeleteOnServer(CModelData item)
{
    QPointer<CSpaceListModel> guard(this);
    askAccountPasswordForSpace(this, item, "onRequirePasswordForDeleteOnServer", [guard](const CModelData& row) {
        if (!guard)
            return;
        CModelDataFetcherController::execAsync(guard.data(),
                                               [row]() { removeSpaceRunOnFetch(ChoiceOnServer, CModelDataList{row}); });
    });
}

// ---- Emptying the trash ----------------------------------------------------

void CSpaceListModel::emptyTrash(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    emptyTrash(CModelDataList{item});
}

void CSpaceListModel::emptyTrash(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    const int n = selection.size();
    const QString title =
        n == 1 ? removeSpaceText("Would you really like to empty the trash of Space %1?").arg(selection[0][Name].toString())
               : removeSpaceText("Would you really like to empty the trash of %n Space(s)?", n);
    removeSpaceShowChoice(this, title, QVariant::fromValue(selection), {{tr("Empty Trash"), ChoiceEmptyTrashConfirmed}},
                          CNativeButtonDialog::DestructiveRole, SLOT(onEmptyTrashConfirmationDone(CChoiceResponse)));
}

void CSpaceListModel::onEmptyTrashConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceEmptyTrashConfirmed) {
        klPrintAssert("(response.buttonID() == ChoiceEmptyTrashConfirmed)", __FILE__, __LINE__);
        return;
    }
    if (response.key().isNull() || !response.key().isValid() || !response.key().canConvert<CModelDataList>()) {
        klPrintAssert("!response.key().isNull() && response.key().isValid() && "
                      "response.key().canConvert<CModelDataList>()",
                      __FILE__, __LINE__);
        return;
    }
    CModelDataList rows = response.key().value<CModelDataList>();
    if (!checkItems(rows)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    for (const CModelData& item : removeSpaceTakeRetentionRows(rows))
        onRequirePasswordForEmptyTrash(item);
    if (rows.isEmpty())
        return;
    CModelDataFetcherController::execAsync(this, [rows]() { emptyTrashRunOnFetch(rows); });
}

void CSpaceListModel::onRequirePasswordForEmptyTrash(CModelData item)
{
    QPointer<CSpaceListModel> guard(this);
    askAccountPasswordForSpace(this, item, "onRequirePasswordForEmptyTrash", [guard](const CModelData& row) {
        if (!guard)
            return;
        CModelDataFetcherController::execAsync(guard.data(), [row]() { emptyTrashRunOnFetch(CModelDataList{row}); });
    });
}
