// The member actions: changing a member's rights, removing members from
// their Spaces and inviting a member again. The operations take the member
// data and a receiver, so that the Space list offers the same dialogs,
// checks and work on a contact's memberships; the member list's own
// invokables and slots lead to them with the list as receiver.
#include "models/CUserListModel.h"

#include "core/ASpaceLifeCycleServices.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"

#include <QSet>
#include <QStringList>

namespace {

CSpaceManager* userListSpaceManager()
{
    return CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
}

QSharedPointer<CSpace> userListSpace(unsigned spaceID, CSpace::LockType lock)
{
    CSpaceManager* spaces = userListSpaceManager();
    return spaces ? spaces->debug_getSpace(spaceID, lock, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// The fetcher runs posted work; a context of null runs unguarded.
void userListPostCallback(const QPointer<QObject>& context, const std::function<void()>& callback)
{
    if (!callback || !context)
        return;
    CModelDataFetcherController::execCallback(context, callback);
}

// A row of the member list as the member operations take it.
bool userListMemberOfRow(const CModelData& item, ExtendedMemberData& member)
{
    bool okSpace = false;
    bool okUser = false;
    member.spaceID = item.value(CUserListModel::SpaceID).toUInt(&okSpace);
    member.userID = item.value(CUserListModel::UserID).toUInt(&okUser);
    member.displayName = item.value(CUserListModel::DisplayName).toString();
    const bool ok = okSpace && okUser;
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return ok;
}

void showUserListAlert(const QString& text)
{
    CAlertRequest alert;
    alert.setText(text);
    alert.setButtons(CNativeButtonDialog::Ok);
    CNativeAlertManager::instance()->showAlert(alert);
}

// The rights a re-invitation may hand out: the member's own where the local
// user holds them all, else the highest named right within the local
// user's, so that an invitation never grants more than its sender has.
CRightMap::ERightFlags cappedReinvitationRights(CRightMap::ERightFlags wanted, CRightMap::ERightFlags own)
{
    if (CRightMap::isSubOrEqualMask(own, wanted))
        return wanted;
    CRightMap* rights = CRightMap::isDestroyed() ? nullptr : CRightMap::instance();
    const QList<CRightMap::ERightFlags> within =
        rights ? rights->getAllRightsSubOrEqualMask(own, true) : QList<CRightMap::ERightFlags>();
    return within.isEmpty() ? CRightMap::ERightFlags(CRightMap::s_ReadAnonymousRights) : within.first();
}

} // namespace

void CUserListModel::registerMetaTypes()
{
    qRegisterMetaType<ExtendedMemberData>("ExtendedMemberData");
    qRegisterMetaType<ExtendedMemberDataList>("ExtendedMemberDataList");
}

// ---- The list's invokables and slots ----------------------------------------------------

void CUserListModel::removeUser(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    removeUsers(CModelDataList{item});
}

void CUserListModel::removeUsers(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    ExtendedMemberDataList members;
    for (const CModelData& item : selection) {
        if (item.isEmpty()) {
            klPrintAssert("!item.isEmpty()", __FILE__, __LINE__);
            return;
        }
        ExtendedMemberData member;
        if (!userListMemberOfRow(item, member))
            return;
        members.append(member);
    }
    removeUsers(members, this, SLOT(onRemoveConfirmationDone(CChoiceResponse)));
}

void CUserListModel::selectionDone(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request;
    request.setKey(QVariant::fromValue(selection));
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.addButton(CNativeButtonDialog::Remove, ChoiceRemove);
    request.setReceiver(this);
    request.setMember(SLOT(onSelectionChoiceDone(CChoiceResponse)));
    CNativeChoiceManager::instance()->showChoice(request);
}

void CUserListModel::onSelectionChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceRemove) {
        klPrintAssert("(response.buttonID() == ChoiceRemove)", __FILE__, __LINE__);
        return;
    }
    CModelDataList modelDataList;
    if (!KL_CHOICE_KEY(response, CModelDataList, modelDataList))
        return;
    if (!checkItems(modelDataList)) {
        klPrintAssert("checkItems(modelDataList)", __FILE__, __LINE__);
        return;
    }
    removeUsers(modelDataList);
}

void CUserListModel::onRemoveConfirmationDone(CChoiceResponse response)
{
    QPointer<CUserListModel> guard(this);
    onRemoveConfirmationDone(response, this, [guard]() {
        if (guard)
            guard->refresh();
    });
}

void CUserListModel::changeMemberRights(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    ExtendedMemberData member;
    if (!userListMemberOfRow(item, member))
        return;
    changeMemberRights(member, this, SLOT(onChangeMemberRightsDone(CChoiceResponse)));
}

void CUserListModel::onChangeMemberRightsDone(CChoiceResponse response)
{
    QPointer<CUserListModel> guard(this);
    onChangeMemberRightsDone(response, this, [guard]() {
        if (guard)
            guard->refresh();
    });
}

void CUserListModel::reinviteMember(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    ExtendedMemberData member;
    if (!userListMemberOfRow(item, member))
        return;
    reinviteMember(MemberData{member.spaceID, member.userID}, this);
}

// ---- The member operations ----------------------------------------------------------------

void CUserListModel::removeUsers(const ExtendedMemberDataList& members, const QPointer<QObject>& receiver,
                                 const char* member)
{
    if (members.isEmpty())
        return;
    QSet<unsigned> spaces;
    QSet<QString> names;
    for (const ExtendedMemberData& one : members) {
        spaces.insert(one.spaceID);
        names.insert(one.displayName);
    }
    QString title;
    if (members.size() == 1)
        title = tr("Really remove user %1?").arg(members[0].displayName);
    else if (spaces.size() == 1)
        title = tr("Really remove %n user(s)?", nullptr, members.size());
    else if (names.size() == 1)
        title = tr("Really remove '%1' from %n Space(s)?", "SPACEFOLDER", spaces.size()).arg(members[0].displayName);
    else
        title = tr("Really remove the selected users from the Spaces?", "SPACEFOLDER");
    CChoiceRequest request = cancellableChoice(title, QVariant::fromValue(members), receiver, member);
    request.addButton(tr("Yes"), CNativeButtonDialog::NonDestructiveRole, ChoiceRemoveConfirmed);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CUserListModel::onRemoveConfirmationDone(const CChoiceResponse& response, const QPointer<QObject>& context,
                                              const std::function<void()>& callback)
{
    if (response.isCancel() || !context)
        return;
    if (response.buttonID() != ChoiceRemoveConfirmed) {
        klPrintAssert("response.buttonID() == ChoiceRemoveConfirmed", __FILE__, __LINE__);
        return;
    }
    ExtendedMemberDataList members;
    if (!KL_CHOICE_KEY(response, ExtendedMemberDataList, members))
        return;
    CModelDataFetcherController::execAsync(context, [members, context, callback]() {
        // Every entry is checked and sent on its own: one refusal or failed
        // send leaves the others to go, and the user hears of those that did
        // not.
        QStringList notRemoved;
        for (const ExtendedMemberData& member : members) {
            QString spaceName;
            bool allowed = false;
            {
                const CSpaceUnlockingPointer space(userListSpace(member.spaceID, CSpace::LK_Read));
                if (!space) {
                    klPrintAssert("!space.isNull()", __FILE__, __LINE__);
                } else {
                    spaceName = space->getSpaceName();
                    const CSpaceUser* user = space->getUser(member.userID);
                    if (!space->getLocalUserRights(true).testFlag(CRightMap::eMemberDelete))
                        klPrintAssert("space->getLocalUserRights().testFlag(CRightMap::eMemberDelete)", __FILE__,
                                      __LINE__);
                    else if (space->getLocalUser() == member.userID)
                        klPrintAssert("(space->getLocalUser() != extendedMemberData.userID)", __FILE__, __LINE__);
                    else if (!user)
                        klPrintAssert("user", __FILE__, __LINE__);
                    else if (CRightMap::isMasterUser(user->getUserRights(space->getSpaceOwner(), true)))
                        klPrintAssert("!CRightMap::isMasterUser(user->getUserRights(space->getSpaceOwner()))",
                                      __FILE__, __LINE__);
                    else
                        allowed = true;
                }
            }
            if (allowed) {
                CSpaceUser::UStatus status = CSpaceUser::U_ACTIVE;
                QString errorText;
                allowed = CSpaceLifeCycleServices::current()->sendKickUser(member.spaceID, member.userID, status,
                                                                           errorText, false);
                if (!allowed)
                    KL_WARNING << "Removing member failed:" << member.spaceID << member.userID << errorText;
            }
            if (!allowed) {
                notRemoved.append(spaceName.isEmpty() ? member.displayName
                                                      : tr("%1 from %2", "SPACEFOLDER")
                                                            .arg(member.displayName,
                                                                 spaceName));
            }
        }
        if (!notRemoved.isEmpty())
            showUserListAlert(tr("Could not remove: %1", "SPACEFOLDER").arg(notRemoved.join(QStringLiteral(", "))));
        userListPostCallback(context, callback);
    });
}

void CUserListModel::changeMemberRights(const ExtendedMemberData& member, const QPointer<QObject>& receiver,
                                        const char* slot)
{
    const QByteArray memberSlot(slot);
    CModelDataFetcherController::execAsync(receiver, [member, receiver, memberSlot]() {
        CRightMap::ERightFlags own;
        CSpaceManager* spaces = userListSpaceManager();
        const bool known = spaces && spaces->getLocalUserRights(member.spaceID, own, true);
        // Where the Space is there, only who may change this member's
        // rights is asked; a Space gone meanwhile gets a dialog to cancel.
        if (known && !CSpaceActionValidator(member.spaceID).rightMemberChangeRights(member.userID,
                                                                                     COptional<quint32>())) {
            klPrintAssert("rightMemberChangeRights(member.userID)", __FILE__, __LINE__);
            return;
        }
        CChoiceRequest request;
        request.setTitle(tr("Set Permissions for user '%1'").arg(member.displayName));
        request.setKey(QVariant::fromValue(member));
        request.addButton(CNativeButtonDialog::Cancel, -1);
        CRightMap* rights = CRightMap::isDestroyed() ? nullptr : CRightMap::instance();
        if (known && rights) {
            // Highest first: the dialog lists them from the lowest up.
            const QList<CRightMap::ERightFlags> within = rights->getAllRightsSubOrEqualMask(own, true);
            for (auto it = within.crbegin(); it != within.crend(); ++it)
                request.addButton(rights->getRightNameByFlags(*it), CNativeButtonDialog::NonDestructiveRole,
                                  int(uint(*it)));
        }
        request.setReceiver(receiver);
        request.setMember(memberSlot.constData());
        CNativeChoiceManager::instance()->showChoice(request);
    });
}

void CUserListModel::onChangeMemberRightsDone(const CChoiceResponse& response, const QPointer<QObject>& context,
                                              const std::function<void()>& callback)
{
    if (response.buttonID() < 0 || !context)
        return;
    ExtendedMemberData member;
    if (!KL_CHOICE_KEY(response, ExtendedMemberData, member))
        return;
    const quint32 rights = quint32(response.buttonID());
    CModelDataFetcherController::execAsync(context, [member, rights, context, callback]() {
        if (!CSpaceActionValidator(member.spaceID).rightMemberChangeRights(member.userID, COptional<quint32>(rights))) {
            klPrintAssert("rightMemberChangeRights(member.userID, rights)", __FILE__, __LINE__);
            return;
        }
        CUserManager* users = CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
        if (!users || !users->setUserRights(member.spaceID, member.userID, CRightMap::ERightFlags(rights))) {
            KL_WARNING << "Changing member rights failed:" << member.spaceID << member.userID << rights;
            return;
        }
        userListPostCallback(context, callback);
    });
}

void CUserListModel::reinviteMember(const MemberData& member, const QPointer<QObject>& context)
{
    CModelDataFetcherController::execAsync(context, [member]() {
        QSharedPointer<CInvitationMessage> message(new CInvitationMessage(member.spaceID, 0));
        QString displayName;
        QString spaceName;
        {
            const CSpaceUnlockingPointer space(userListSpace(member.spaceID, CSpace::LK_Read));
            if (!space) {
                klPrintAssert("!space.isNull()", __FILE__, __LINE__);
                return;
            }
            // An invitation hands out rights: only who may invite sends one,
            // or a member who brings another device of their own.
            const bool self = member.userID == space->getLocalUser();
            if (!self && !CSpaceActionValidator(member.spaceID).thisSpaceInviteMembersAllowed()) {
                klPrintAssert("CSpaceActionValidator(spaceID).thisSpaceInviteMembersAllowed()", __FILE__, __LINE__);
                return;
            }
            const CSpaceUser* user = space->getUser(member.userID);
            if (!user) {
                klPrintAssert("false", __FILE__, __LINE__);
                return;
            }
            message->m_UserName = user->getUserName();
            message->m_UserEMail = user->getRegEmail();
            message->m_RegServerName = user->getRegServerName();
            // The member's stored rights (the inbox member's Read/Write), never
            // more than the local user holds.
            message->m_UserRights = quint32(uint(cappedReinvitationRights(
                user->getUserRights(space->getSpaceOwner(), false), space->getLocalUserRights(true))));
            displayName = user->getDisplayName(member.spaceID);
            spaceName = space->getSpaceName();
        }
        if (CSwitchBoard* board = CSwitchBoard::instance()) {
            if (!QObject::connect(message.data(), &CInvitationMessage::doInvitationFailed, board,
                                  &CSwitchBoard::doInvitationFailed, Qt::QueuedConnection))
                klPrintAssert("connect_result", __FILE__, __LINE__);
        }
        message->m_OwnInvitation = false;
        message->m_IsNewSpace = false;
        message->m_RegisteredDevices = true;
        message->m_FutureDevices = false;
        // The invitation names the Space.
        message->m_HideLocalSpaceName = false;
        // Only an invitation that was queued is reported as sent; a later
        // failure of the sending reaches the switchboard.
        if (CRegistrationCallsService::current()->addInvitationJob(message, true))
            showUserListAlert(tr("User %1 successfully re-invited to Space %2", "SPACEFOLDER")
                                  .arg(displayName, spaceName));
        else
            showUserListAlert(tr("User %1 could not be re-invited to Space %2", "SPACEFOLDER")
                                  .arg(displayName, spaceName));
    });
}
