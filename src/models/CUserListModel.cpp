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

namespace {

QSharedPointer<CSpace> userListSpace(unsigned spaceID)
{
    CSpaceManager* spaces = CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
    return spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// The fetcher runs posted work; a context of null runs unguarded.
void userListPostCallback(const QPointer<QObject>& context, const std::function<void()>& callback)
{
    if (!callback || !context)
        return;
    CModelDataFetcherController::execCallback(context, callback);
}

} // namespace

void CUserListModel::registerMetaTypes()
{
    qRegisterMetaType<ExtendedMemberData>("ExtendedMemberData");
    qRegisterMetaType<ExtendedMemberDataList>("ExtendedMemberDataList");
}

void CUserListModel::removeUsers(const ExtendedMemberDataList& members, const QPointer<QObject>& receiver,
                                 const char* member)
{
    if (members.isEmpty())
        return;
    QSet<unsigned> spaces;
    QSet<unsigned> users;
    QSet<QString> names;
    for (const ExtendedMemberData& one : members) {
        spaces.insert(one.spaceID);
        users.insert(one.userID);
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
    CChoiceRequest request;
    request.setTitle(title);
    request.setKey(QVariant::fromValue(members));
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.addButton(tr("Yes"), CNativeButtonDialog::NonDestructiveRole, ChoiceRemoveConfirmed);
    request.setReceiver(receiver.data());
    request.setMember(member);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CUserListModel::onRemoveConfirmationDone(const CChoiceResponse& response, const QPointer<QObject>& context,
                                              const std::function<void()>& callback)
{
    if (response.buttonID() != ChoiceRemoveConfirmed || !context)
        return;
    if (!response.key().canConvert<ExtendedMemberDataList>()) {
        klPrintAssert("response.key().canConvert<ExtendedMemberDataList>()", __FILE__, __LINE__);
        return;
    }
    const ExtendedMemberDataList members = response.key().value<ExtendedMemberDataList>();
    CModelDataFetcherController::execAsync(context, [members, context, callback]() {
        for (const ExtendedMemberData& member : members) {
            const QSharedPointer<CSpace> space = userListSpace(member.spaceID);
            if (!space) {
                klPrintAssert("space", __FILE__, __LINE__);
                return;
            }
            const CSpaceUser* user = space->getUser(member.userID);
            if (!user || member.userID == space->getLocalUser() ||
                CRightMap::isMasterUser(user->getUserRights(space->getSpaceOwner(), true)) ||
                !CSpaceActionValidator(member.spaceID).rightMemberRemove(member.userID)) {
                klPrintAssert("CSpaceActionValidator(member.spaceID).rightMemberRemove(member.userID)", __FILE__,
                              __LINE__);
                return;
            }
            CSpaceUser::UStatus status = CSpaceUser::U_ACTIVE;
            QString errorText;
            if (!CSpaceLifeCycleServices::current()->sendKickUser(member.spaceID, member.userID, status, errorText,
                                                                  false)) {
                KL_WARNING << "Removing member failed:" << member.spaceID << member.userID << errorText;
                return;
            }
        }
        userListPostCallback(context, callback);
    });
}

void CUserListModel::changeMemberRights(const ExtendedMemberData& member, const QPointer<QObject>& receiver,
                                        const char* slot)
{
    const QByteArray memberSlot(slot);
    CModelDataFetcherController::execAsync(receiver, [member, receiver, memberSlot]() {
        CSpaceActionValidator validator(member.spaceID);
        const QSharedPointer<CSpace> space = userListSpace(member.spaceID);
        if (!space || !validator.rightMemberChangeRights(member.userID, COptional<quint32>())) {
            klPrintAssert("rightMemberChangeRights(member.userID)", __FILE__, __LINE__);
            return;
        }
        const CRightMap::ERightFlags own = space->getLocalUserRights(true);
        CChoiceRequest request;
        request.setTitle(tr("Set Permissions for user '%1'").arg(member.displayName));
        request.setKey(QVariant::fromValue(member));
        request.addButton(CNativeButtonDialog::Cancel, -1);
        for (uint mask : {CRightMap::s_ReadRights, CRightMap::s_ReadWriteRights, CRightMap::s_SuperuserRights,
                          CRightMap::s_AdministratorRights}) {
            if (CRightMap::isSubOrEqualMask(own, CRightMap::ERightFlags(mask)))
                request.addButton(CRightMap::rightFlagsToPermissionLevel(CRightMap::ERightFlags(mask)),
                                  CNativeButtonDialog::NonDestructiveRole, int(mask));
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
    if (!response.key().canConvert<ExtendedMemberData>()) {
        klPrintAssert("response.key().canConvert<ExtendedMemberData>()", __FILE__, __LINE__);
        return;
    }
    const ExtendedMemberData member = response.key().value<ExtendedMemberData>();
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
        const QSharedPointer<CSpace> space = userListSpace(member.spaceID);
        if (!space) {
            klPrintAssert("space", __FILE__, __LINE__);
            return;
        }
        // An invitation hands out rights: only who may invite sends one, or
        // a member who brings another device of their own.
        const bool self = member.userID == space->getLocalUser();
        if (!self && !CSpaceActionValidator(member.spaceID).thisSpaceInviteMembersAllowed()) {
            klPrintAssert("CSpaceActionValidator(spaceID).thisSpaceInviteMembersAllowed()", __FILE__, __LINE__);
            return;
        }
        const CSpaceUser* user = space->getUser(member.userID);
        if (!user) {
            klPrintAssert("user", __FILE__, __LINE__);
            return;
        }
        QSharedPointer<CInvitationMessage> message(new CInvitationMessage(member.spaceID, 0));
        if (CSwitchBoard* board = CSwitchBoard::instance()) {
            if (!QObject::connect(message.data(), &CInvitationMessage::doInvitationFailed, board,
                                  &CSwitchBoard::doInvitationFailed, Qt::QueuedConnection))
                klPrintAssert("connect_result", __FILE__, __LINE__);
        }
        message->m_UserName = user->getUserName();
        message->m_UserEMail = user->getRegEmail();
        message->m_RegServerName = user->getRegServerName();
        message->m_UserRights = quint32(int(user->getUserRights(space->getSpaceOwner(), true)));
        message->m_OwnInvitation = false;
        message->m_IsNewSpace = false;
        message->m_RegisteredDevices = true;
        message->m_FutureDevices = false;
        // The invitation names the Space.
        message->m_HideLocalSpaceName = false;
        if (!CRegistrationCallsService::current()->addInvitationJob(message, true))
            return;
        CAlertRequest alert;
        alert.setTitle(tr("Info"));
        alert.setText(tr("User %1 successfully re-invited to Space %2", "SPACEFOLDER")
                          .arg(user->getMemberFullName().isEmpty() ? user->getUserName() : user->getMemberFullName(),
                               space->getSpaceName()));
        alert.setButtons(CNativeButtonDialog::Ok);
        CNativeAlertManager::instance()->showAlert(alert);
    });
}
