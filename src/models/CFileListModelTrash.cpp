// Moving rows of a file list into the trash, restoring them and deleting
// them for good. Each action asks in the main thread, and once confirmed
// one event generator on FETCH makes the events of all rows as one group;
// the rows change when the synchroniser has applied it.
//
// File names in the questions come from other members: they are put in as
// they are, in one pass, so that neither markup nor a "%2" inside a name
// changes the text around it.
#include "models/CFileListModel.h"

#include "kernel/CGlobal.h"
#include "models/CAccountPassword.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"

#include <QPointer>

namespace {

// The value of the row's Type for a folder.
constexpr int kTrashFolderType = 1;

// The name goes in with one arg(), which does not read the inserted text
// for markers again.
QString trashTitleWithName(const char* text, const CModelData& row)
{
    return CFileListModel::tr(text).arg(row.value(CFileListModel::FileName).toString());
}

QString trashTitle(const char* one, const char* many, const CModelDataList& selection)
{
    if (selection.size() == 1)
        return trashTitleWithName(one, selection.first());
    return CFileListModel::tr(many, nullptr, selection.size());
}

void trashShowChoice(CFileListModel* model, const QString& title, const CModelDataList& selection,
                     const QList<QPair<QString, int>>& buttons, CNativeButtonDialog::ButtonRole role,
                     const char* member)
{
    CChoiceRequest request = cancellableChoice(title, QVariant::fromValue(selection), model, member);
    for (const auto& button : buttons)
        request.addButton(button.first, role, button.second);
    CNativeChoiceManager::instance()->showChoice(request);
}

// On FETCH: one move per row with the trash argument, all in one group. An
// empty row ends the work before anything is queued.
void trashMoveRowsOnFetch(const CModelDataList& rows, CGenerateEvent::Trash trash)
{
    CGenerateEvent generator;
    for (const CModelData& row : rows) {
        if (row.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        generator.move(row.value(CFileListModel::FileID).toUInt(), 0, QString(), trash);
    }
    generator.queueEvents();
}

void trashDeleteRowsOnFetch(const CModelDataList& rows)
{
    CGenerateEvent generator;
    for (const CModelData& row : rows) {
        if (row.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        generator.deleteFileFromTrash(row.value(CFileListModel::SpaceID).toUInt(),
                                      row.value(CFileListModel::FileID).toUInt());
    }
    generator.queueEvents();
}

} // namespace

CModelDataList CFileListModel::trashAnswerRows(const CChoiceResponse& response, std::initializer_list<int> ids) const
{
    if (std::find(ids.begin(), ids.end(), response.buttonID()) == ids.end()) {
        klPrintAssert("expected response.buttonID()", __FILE__, __LINE__);
        return CModelDataList();
    }
    CModelDataList selection;
    if (!KL_CHOICE_KEY(response, CModelDataList, selection))
        return CModelDataList();
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return CModelDataList();
    }
    return selection;
}

// ---- Into the trash ----------------------------------------------------------

void CFileListModel::trashItem(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    trashItems(CModelDataList{item});
}

void CFileListModel::trashItems(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    trashShowChoice(this,
                    trashTitle("Would you really like to move %1 to trash?",
                               "Would you really like to move %n item(s) to trash?", selection),
                    selection, {{tr("Move to Trash"), ChoiceTrashConfirmed}}, CNativeButtonDialog::DestructiveRole,
                    SLOT(onTrashConfirmationDone(CChoiceResponse)));
}

void CFileListModel::onTrashConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    const CModelDataList rows = trashAnswerRows(response, {ChoiceTrashConfirmed});
    if (rows.isEmpty())
        return;
    CModelDataFetcherController::execAsync(this,
                                           [rows]() { trashMoveRowsOnFetch(rows, CGenerateEvent::eToTrash); });
}

// ---- Out of the trash ---------------------------------------------------------

void CFileListModel::restoreFromTrash(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    checkRestoreFromTrash(CModelDataList{item});
}

void CFileListModel::checkRestoreFromTrash(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    if (selection.size() == 1 && selection.first().value(Type).toInt() != kTrashFolderType) {
        restoreFromTrash(selection);
        return;
    }
    trashShowChoice(this,
                    trashTitle("Would you really like to restore %1 from trash?",
                               "Would you really like to restore %n item(s) from trash?", selection),
                    selection, {{tr("Restore from Trash"), ChoiceRestoreFromTrashConfirmed}},
                    CNativeButtonDialog::DestructiveRole, SLOT(onRestoreFromTrashConfirmationDone(CChoiceResponse)));
}

void CFileListModel::onRestoreFromTrashConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    const CModelDataList rows = trashAnswerRows(response, {ChoiceRestoreFromTrashConfirmed});
    if (!rows.isEmpty())
        restoreFromTrash(rows);
}

void CFileListModel::restoreFromTrash(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    const CModelDataList rows = selection;
    CModelDataFetcherController::execAsync(this,
                                           [rows]() { trashMoveRowsOnFetch(rows, CGenerateEvent::eFromTrash); });
}

// ---- The trash view's selection ----------------------------------------------

void CFileListModel::trashedFilesSelectionDone(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    bool canRestore = true;
    bool canDelete = true;
    for (const CModelData& row : selection) {
        canRestore = canRestore && row.value(CanRestoreFromTrash).toBool();
        canDelete = canDelete && row.value(CanDeleteFinally).toBool();
    }
    CChoiceRequest request;
    request.setKey(QVariant::fromValue(selection));
    request.addButton(CNativeButtonDialog::Cancel, 0);
    if (canRestore)
        request.addButton(tr("Restore from Trash"), CNativeButtonDialog::NonDestructiveRole, ChoiceRestoreFromTrash);
    if (canDelete)
        request.addButton(tr("Delete on Server"), CNativeButtonDialog::DestructiveRole, ChoiceDeleteFinally);
    request.setReceiver(QPointer<QObject>(this));
    request.setMember(SLOT(onTrashedFilesSelectionChoiceDone(CChoiceResponse)));
    CNativeChoiceManager::instance()->showChoice(request);
}

void CFileListModel::onTrashedFilesSelectionChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    const CModelDataList rows = trashAnswerRows(response, {ChoiceRestoreFromTrash, ChoiceDeleteFinally});
    if (rows.isEmpty())
        return;
    if (response.buttonID() == ChoiceRestoreFromTrash)
        checkRestoreFromTrash(rows);
    else
        deleteFinally(rows);
}

// ---- Deleting for good -------------------------------------------------------

void CFileListModel::deleteFinally(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    deleteFinally(CModelDataList{item});
}

void CFileListModel::deleteFinally(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    trashShowChoice(this,
                    trashTitle("Would you really like to permanently delete %1?",
                               "Would you really like to permanently delete %n item(s)?", selection),
                    selection, {{tr("Delete on Server"), ChoiceDeleteFinallyConfirmed}},
                    CNativeButtonDialog::DestructiveRole, SLOT(onDeleteFinallyConfirmationDone(CChoiceResponse)));
}

void CFileListModel::onDeleteFinallyConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    CModelDataList rows = trashAnswerRows(response, {ChoiceDeleteFinallyConfirmed});
    if (rows.isEmpty())
        return;
    // Rows under data retention wait for the account password, each on its
    // own; the others go at once.
    CModelDataList retained;
    for (int i = 0; i < rows.size();) {
        if (rows[i].value(SpaceDataRetentionEnabled).toBool())
            retained.append(rows.takeAt(i));
        else
            ++i;
    }
    for (const CModelData& row : retained)
        onRequirePasswordForDeleteFinally(row);
    if (!rows.isEmpty())
        CModelDataFetcherController::execAsync(this, [rows]() { trashDeleteRowsOnFetch(rows); });
}

void CFileListModel::onRequirePasswordForDeleteFinally(CModelData item)
{
    QPointer<CFileListModel> guard(this);
    askAccountPassword(this, trashTitleWithName("Account Password required for file: %1", item),
                       tr("Enter Password:"), item, "onRequirePasswordForDeleteFinally",
                       [guard](const CModelData& row) {
                           if (!guard)
                               return;
                           CModelDataFetcherController::execAsync(
                               guard.data(), [row]() { trashDeleteRowsOnFetch(CModelDataList{row}); });
                       });
}
