// Joining and declining invitations: the confirmations with their advanced
// options and password prompt, asked through the choice and alert managers,
// then the registration client's work on FETCH. The rows travel as the key
// of the open question, so the model keeps nothing between the steps, and
// the outcome is written to the row found by its invitation ID when it
// comes back, wherever a refresh has moved it meanwhile.
#include "models/CInvitationListModel.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/CCreateNewSpace.h"
#include "core/CSpace.h"
#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"

#include <QFileDialog>
#include <QPointer>

namespace {

// Texts that speak of a Space carry this disambiguation.
const char* const kInvitationSpaceContext = "SPACEFOLDER";

QString invitationSpaceText(const char* text, int n = -1)
{
    return CInvitationListModel::tr(text, kInvitationSpaceContext, n);
}


CChoiceRequest invitationChoice(CInvitationListModel* model, const QString& title, const QVariant& key, const char* member)
{
    return cancellableChoice(title, key, model, member);
}

bool invitationRowsOf(const CChoiceResponse& response, CModelDataList& rows)
{
    if (!KL_CHOICE_KEY(response, CModelDataList, rows))
        return false;
    return true;
}

bool invitationIsInboxUser()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    return account && account->iAmInboxUser();
}

bool invitationCanMountFileSystem()
{
    const CSettings* settings = CSettings::instance();
    return settings && settings->canMountFileSystem();
}

QString invitationSpacesFolder()
{
    const CSettings* settings = CSettings::instance();
    return settings ? settings->getSpacesPath().absolutePathAndName() : QString();
}

void invitationErrorAlert(const QString& text)
{
    CNativeAlertManager::instance()->showAlertRequest(CInvitationListModel::tr("Error accepting invitation"), text,
                                                      CNativeButtonDialog::Ok, CAlertRequest::Continuation());
}

} // namespace

// ---- The selection menu -------------------------------------------------------------------

void CInvitationListModel::selectionDone(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request = invitationChoice(this, QString(), QVariant::fromValue(selection),
                                              SLOT(onSelectionChoiceDone(CChoiceResponse)));
    request.addButton(tr("Accept"), CNativeButtonDialog::NonDestructiveRole, ChoiceAccept);
    request.addButton(tr("Reject"), CNativeButtonDialog::NonDestructiveRole, ChoiceReject);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CInvitationListModel::onSelectionChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceAccept && response.buttonID() != ChoiceReject) {
        klPrintAssert("(response.buttonID() == ChoiceAccept) || (response.buttonID() == ChoiceReject)", __FILE__,
                      __LINE__);
        return;
    }
    CModelDataList rows;
    if (!invitationRowsOf(response, rows))
        return;
    if (!checkItems(rows)) {
        klPrintAssert("checkItems(modelDataList)", __FILE__, __LINE__);
        return;
    }
    if (response.buttonID() == ChoiceAccept)
        acceptInvitation(rows);
    else
        rejectInvitation(rows);
}

// ---- Accepting ----------------------------------------------------------------------------

void CInvitationListModel::acceptInvitation(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    acceptInvitation(CModelDataList{item});
}

void CInvitationListModel::acceptInvitation(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    const int n = selection.count();
    const QString title = n == 1 ? invitationSpaceText("Join Space '%1'?")
                                       .arg(selection.first().value(SpaceName).toString())
                                 : invitationSpaceText("Join %n Space(s)?", n);
    CChoiceRequest request = invitationChoice(this, title, QVariant::fromValue(selection),
                                              SLOT(onAcceptConfirmationDone(CChoiceResponse)));
    request.addButton(tr("Join"), CNativeButtonDialog::NonDestructiveRole, ChoiceAcceptConfirmed);
    if (n == 1)
        request.addButton(tr("Advanced..."), CNativeButtonDialog::NonDestructiveRole, ChoiceAdvanced);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CInvitationListModel::onAcceptConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceAcceptConfirmed && response.buttonID() != ChoiceAdvanced) {
        klPrintAssert("(response.buttonID() == ChoiceAcceptConfirmed) || (response.buttonID() == ChoiceAdvanced)",
                      __FILE__, __LINE__);
        return;
    }
    CModelDataList selection;
    if (!invitationRowsOf(response, selection))
        return;
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }

    if (response.buttonID() == ChoiceAcceptConfirmed) {
        // Each invitation on its own, with the defaults and, when protected,
        // its own password prompt.
        for (const CModelData& item : qAsConst(selection)) {
            if (item.isEmpty()) {
                klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
                return;
            }
            const CChoiceResponse single(QVariant::fromValue(item), ChoiceAcceptConfirmed, response.dialogCode());
            QMetaObject::invokeMethod(
                this, [this, single]() { onAdvancedChoiceDone(single); }, Qt::QueuedConnection);
        }
        return;
    }

    if (selection.count() != 1) {
        klPrintAssert("selection.count() == 1", __FILE__, __LINE__);
        return;
    }
    const CModelData item = selection.first();
    if (item.isEmpty()) {
        klPrintAssert("!selection.first().isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CSpace::SpaceFlags flags = CCreateNewSpace::getFlagsByDefaultJoinMode(
        static_cast<CSpace::DefaultJoinMode>(item.value(DefaultJoinMode, int(CSpace::JM_None)).toInt()));
    CChoiceRequest request = invitationChoice(this, tr("Advanced Options:"), QVariant::fromValue(item),
                                              SLOT(onAdvancedChoiceDone(CChoiceResponse)));
    // The button offers the opposite of what the join mode would do.
    if (!invitationIsInboxUser()) {
        if (flags.testFlag(CSpace::SF_OfflineAvailable))
            request.addButton(tr("Keep files on server"), CNativeButtonDialog::NonDestructiveRole,
                              ChoiceAdvancedNonOfflineAvailable);
        else
            request.addButton(tr("Download all files"), CNativeButtonDialog::NonDestructiveRole,
                              ChoiceAdvancedOfflineAvailable);
    }
    if (invitationCanMountFileSystem() && !flags.testFlag(CSpace::SF_Virtual))
        request.addButton(invitationSpaceText("Mount Space in Virtual File System"),
                          CNativeButtonDialog::NonDestructiveRole, ChoiceAdvancedVirtual);
    request.addButton(invitationSpaceText("Select Space Location"), CNativeButtonDialog::NonDestructiveRole,
                      ChoiceAdvancedSelectSpaceLocation);
    request.addButton(tr("Copy files from backup"), CNativeButtonDialog::NonDestructiveRole,
                      ChoiceAdvancedCopyFilesFromBackup);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CInvitationListModel::onAdvancedChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    const int id = response.buttonID();
    if (id != ChoiceAcceptConfirmed && id != ChoiceAdvancedOfflineAvailable &&
        id != ChoiceAdvancedNonOfflineAvailable && id != ChoiceAdvancedSelectSpaceLocation &&
        id != ChoiceAdvancedCopyFilesFromBackup && id != ChoiceAdvancedVirtual) {
        klPrintAssert("(response.buttonID() == ChoiceAcceptConfirmed) || "
                      "(response.buttonID() == ChoiceAdvancedOfflineAvailable) || "
                      "(response.buttonID() == ChoiceAdvancedNonOfflineAvailable) || "
                      "(response.buttonID() == ChoiceAdvancedSelectSpaceLocation) || "
                      "(response.buttonID() == ChoiceAdvancedCopyFilesFromBackup) || "
                      "(response.buttonID() == ChoiceAdvancedVirtual)",
                      __FILE__, __LINE__);
        return;
    }
    CModelData item;
    if (!KL_CHOICE_KEY(response, CModelData, item))
        return;
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    bool ok = false;
    const uint invitationID = item.value(InvitationID).toUInt(&ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }

    CPath location;
    CPath backupFolder;
    COptional<bool> offlineAvailable;
    COptional<bool> virtualMount;
    switch (id) {
    case ChoiceAdvancedOfflineAvailable:
        offlineAvailable = true;
        break;
    case ChoiceAdvancedNonOfflineAvailable:
        offlineAvailable = false;
        break;
    case ChoiceAdvancedVirtual:
        virtualMount = true;
        offlineAvailable = false;
        break;
    case ChoiceAdvancedSelectSpaceLocation:
    case ChoiceAdvancedCopyFilesFromBackup: {
        const QString folder = CFolderPickerService::current()->getExistingDirectory(
            tr("Select location"), invitationSpacesFolder(),
            int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));
        // No folder: the dialog was cancelled, and so is the action.
        if (folder.isEmpty())
            return;
        if (id == ChoiceAdvancedSelectSpaceLocation)
            location = CPath(folder);
        else
            backupFolder = CPath(folder);
        break;
    }
    default:
        break;
    }

    if (!item.value(Encrypted).toBool()) {
        acceptInvitation(invitationID, QString(), location, backupFolder, offlineAvailable, virtualMount, QString());
        return;
    }
    CAlertRequest request;
    request.setStyle(CNativeAlertDialog::PasswordInput);
    request.setTitle(tr("Password required"));
    request.setText(tr("Enter Password for: %1").arg(item.value(SpaceName).toString()));
    request.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    const QPointer<CInvitationListModel> guard(this);
    request.setContinuation([guard, invitationID, location, backupFolder, offlineAvailable,
                             virtualMount](const CAlertResponse& answer) {
        if (!guard || answer.button() != CNativeButtonDialog::Ok)
            return;
        guard->acceptInvitation(invitationID, QString(), location, backupFolder, offlineAvailable, virtualMount,
                                answer.textFields().value(CNativeAlertDialog::Password));
    });
    CNativeAlertManager::instance()->showAlert(request);
}

void CInvitationListModel::acceptInvitation(unsigned int invitationID, const QString& name, const CPath& location,
                                            const CPath& backupFolder, const COptional<bool>& offlineAvailable,
                                            const COptional<bool>& virtualMount, const QString& password)
{
    if (invitationID == 0) {
        klPrintAssert("invitationID", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(this, [guard, invitationID, name, location, backupFolder,
                                                  offlineAvailable, virtualMount, password]() {
        CRegServer* regServer = CKernel::sRegServer();
        const QSharedPointer<CInvitation> invitation =
            regServer ? regServer->getInvitationByID(invitationID) : QSharedPointer<CInvitation>();
        // Accepted, declined or removed meanwhile: nothing left to do.
        if (!invitation)
            return;
        if (invitation->getType() == CInvitation::INV_TYPE_INVITE_ENCRYPTED) {
            if (password.isEmpty()) {
                klPrintAssert("(inv->getType() != INV_TYPE_INVITE_ENCRYPTED)", __FILE__, __LINE__);
                return;
            }
            // Opened through the client, which keeps the opening should
            // the join fail now.
            if (!regServer->openInvitation(invitation, password)) {
                invitationErrorAlert(CInvitationListModel::tr("The password is incorrect."));
                return;
            }
            if (invitation->getType() == CInvitation::INV_TYPE_INVITE_ENCRYPTED) {
                klPrintAssert("(inv->getType() != INV_TYPE_INVITE_ENCRYPTED)", __FILE__, __LINE__);
                return;
            }
        }
        unsigned int spaceID = 0;
        QString errorText;
        if (!regServer->acceptInvitation(invitation, name, location, backupFolder, offlineAvailable, virtualMount,
                                         spaceID, errorText)) {
            invitationErrorAlert(errorText);
            return;
        }
        CModelDataFetcherController::execCallback(guard, [guard, invitationID]() {
            // The row as it stands now: a refresh since the start may have
            // moved it, or taken it out.
            auto* self = static_cast<CInvitationListModel*>(guard.data());
            if (self && !self->markRowState(invitationID, Accepted))
                KL_INFO << "Accepted invitation" << invitationID << "no longer listed";
        });
    });
}

// ---- Declining ----------------------------------------------------------------------------

void CInvitationListModel::rejectInvitation(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    rejectInvitation(CModelDataList{item});
}

void CInvitationListModel::rejectInvitation(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    const int n = selection.count();
    const QString title = n == 1 ? invitationSpaceText("Really decline invitation to Space %1?")
                                       .arg(selection.first().value(SpaceName).toString())
                                 : invitationSpaceText("Really decline invitations to %n Space(s)?", n);
    CChoiceRequest request = invitationChoice(this, title, QVariant::fromValue(selection),
                                              SLOT(onRejectConfirmationDone(CChoiceResponse)));
    request.addButton(tr("Reject"), CNativeButtonDialog::NonDestructiveRole, ChoiceRejectConfirmed);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CInvitationListModel::onRejectConfirmationDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceRejectConfirmed) {
        klPrintAssert("response.buttonID() == ChoiceRejectConfirmed", __FILE__, __LINE__);
        return;
    }
    CModelDataList selection;
    if (!invitationRowsOf(response, selection))
        return;
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    for (const CModelData& item : qAsConst(selection)) {
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        bool ok = false;
        const uint invitationID = item.value(InvitationID).toUInt(&ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        rejectInvitation(invitationID);
    }
}

void CInvitationListModel::rejectInvitation(unsigned int invitationID)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(this, [guard, invitationID]() {
        CRegServer* regServer = CKernel::sRegServer();
        if (!regServer || !regServer->rejectInvitation(invitationID)) {
            KL_WARNING << "failed to reject invitation" << invitationID;
            return;
        }
        CModelDataFetcherController::execCallback(guard, [guard, invitationID]() {
            auto* self = static_cast<CInvitationListModel*>(guard.data());
            if (self && !self->markRowState(invitationID, Rejected))
                klPrintAssert("index.isValid()", __FILE__, __LINE__);
        });
    });
}

bool CInvitationListModel::markRowState(unsigned int invitationID, int state)
{
    const QModelIndex index = getModelIndexByIDRole(QVariant(invitationID));
    if (!index.isValid())
        return false;
    setData(index, state, State);
    refreshInvitation(invitationID);
    return true;
}
