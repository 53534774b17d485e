// Members this device adds or changes on its own initiative: invitees, the
// Space's creator, the local user, and rights changes the user asks for.
#include "core/CUserManager.h"

#include "IniFile/CVersionNumber.h"
#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSpaceValidatorSources.h"
#include "core/CUserDevice.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"

using namespace membership;

namespace {

CUserAddress::VisibilityChangePolicy newUserPolicy(const CSpace* space)
{
    return static_cast<CUserAddress::VisibilityChangePolicy>(space->getAddressFlagsPolicyForNewUser());
}

bool queueEvent(CSpace* space, CEvent& event)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (spaces && spaces->insertEventOut(space, event))
        return true;
    if (!spaces)
        KL_CRITICAL << "Failed to insert an event?" << space->getSpaceID();
    return false;
}

} // namespace

bool CUserManager::inviteUser(unsigned int spaceID, const QString& userName, const QString& regServerName,
                              const QString& email, const QDateTime& inviteTime, bool send_event,
                              CRightMap::ERightFlags rights, unsigned int* userID, CEvent* event)
{
    unsigned int ownUserID = 0;
    unsigned int& outUserID = userID ? *userID : ownUserID;
    outUserID = 0;
    if (send_event && event) {
        klPrintAssert("!(send_event && event)", __FILE__, __LINE__);
        return false;
    }

    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Invite, but space does not exist?:" << spaceID << userName << email;
        return false;
    }

    // A received invitation counts only from a member who may invite.
    bool ownReadBack = false;
    CMember acting;
    if (event) {
        const QString creator = creatorGlobalID(*event);
        ownReadBack = event->m_Header.isLogEvent() && creator == space->getLocalDeviceGlobalID();
        const SActor actor = findActor(space.data(), creator);
        QString refusal = actor.refusal;
        if (refusal.isEmpty() && !actor.rights.testFlag(CRightMap::eMemberInvite))
            refusal = QStringLiteral("sender may not invite");
        if (!refusal.isEmpty()) {
            KL_WARNING << "Invite refused:" << spaceID << userName << email << creator << refusal;
            return true;
        }
        acting = actor.member;
    }

    const CSpaceUser::UStatus status =
        userName.isEmpty() ? CSpaceUser::U_INVITED_NOT_REGISTERED : CSpaceUser::U_INVITED;
    CSpaceUser* member = space->getUserByUserNameOrEmail(userName, email);
    if (member) {
        outUserID = member->getUserStatus() == CSpaceUser::U_NOT_IN_SPACE ? member->getUserID() : 0;
        const CSpace::Phase phase = space->getPhase();
        if ((phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) &&
            space->getLocalUserRights(true).testFlag(CRightMap::eMemberVisible) && member->getAddressID() != 0)
            updateAddressFlag(member->getAddressID(), CUserAddress::A_Invisible, false);
        if (member->getUserStatus() != CSpaceUser::U_ACTIVE &&
            !space->setUserStatusByUserID(member->getUserID(), status, inviteTime, false))
            return false;
    } else {
        quint32 addressID = 0;
        bool written = false;
        if (!updateAddressBook(userName, regServerName, email, QString(), newUserPolicy(space.data()), addressID,
                               written, true, false, QString())) {
            KL_CRITICAL << "Failed to update address book:" << spaceID << userName << email;
            return false;
        }
        quint32 newID = 0;
        if (!space->addUser(addressID, userName, status, inviteTime, rights, newID, false)) {
            KL_CRITICAL << "Failed to add user:" << spaceID << userName << email;
            return false;
        }
        outUserID = newID;
        member = space->getUser(newID);
        if (!member) {
            klPrintAssert("user", __FILE__, __LINE__);
            return false;
        }
    }

    bool result = true;
    if (send_event) {
        if (!userName.isEmpty() || !email.isEmpty()) {
            result = createInviteUserEvents(space.data(), userName, regServerName, email, inviteTime, rights);
        } else {
            klPrintAssert("ok", __FILE__, __LINE__);
            result = false;
        }
    } else if (event && !ownReadBack) {
        CDBLog entry = makeEntry(CDBLogType::LT_UserInvited, CDBLogFlags::LF_Synchronized, event->getEventTimeStamp(),
                                 spaceID, acting, userName, email);
        entry.addMeta(CDBLogMetaType::LMT_UserID, member->getUserID());
        entry.addMeta(CDBLogMetaType::LMT_AddressID, member->getAddressID());
        if (!insertEntry(entry))
            return false;
    }

    const quint32 memberID = member->getUserID();
    space.release();
    emit doUserAdded(spaceID, memberID);
    if (send_event && result)
        space->scheduleMessageBuilderAsap();
    return result;
}

bool CUserManager::inviteUser(CInvitationMessage* inv, bool send_event, unsigned int* userID)
{
    if (!inv) {
        klPrintAssert("inv", __FILE__, __LINE__);
        return false;
    }
    return inviteUser(inv->getSpaceID(), inv->m_UserName, inv->m_RegServerName, inv->m_UserEMail, inv->m_InviteTime,
                      send_event, CRightMap::ERightFlags(inv->m_UserRights), userID, nullptr);
}

bool CUserManager::createInviteUserEvents(CSpace* space, const QString& userName, const QString& regServerName,
                                          const QString& email, const QDateTime& inviteTime,
                                          CRightMap::ERightFlags rights)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    const quint32 spaceID = space->getSpaceID();
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;

    CEvent invite(CEvent::ET_InviteUser);
    invite.m_Header.initHeader(spaceID);
    invite.setEventTimeStamp(inviteTime);
    invite.m_InviteUserEvent.setUserName(userName);
    invite.m_InviteUserEvent.setRegServerName(regServerName);
    invite.m_InviteUserEvent.setRegistrationEmail(email);

    const CSpaceUser* invitee = space->getUserByUserNameOrEmail(userName, email);
    if (!invitee)
        klPrintAssert("user", __FILE__, __LINE__);
    CMember acting;
    if (!space->getMemberByGlobalDeviceID(creatorGlobalID(invite), acting)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    auto inviteeMetas = [&](CDBLog& entry) {
        if (!invitee)
            return;
        entry.addMeta(CDBLogMetaType::LMT_UserID, invitee->getUserID());
        entry.addMeta(CDBLogMetaType::LMT_AddressID, invitee->getAddressID());
    };

    CDBLog invited = makeEntry(CDBLogType::LT_UserInvited, CDBLogFlags::LF_None, invite.getEventTimeStamp(), spaceID,
                               acting, userName, email);
    inviteeMetas(invited);
    if (!insertEntry(invited))
        return false;
    invite.m_Header.setLogID(invited.getID());
    if (!queueEvent(space, invite))
        return false;

    CEvent data(CEvent::ET_SetUserData);
    data.m_Header.initHeader(spaceID);
    data.setEventTimeStamp(inviteTime);
    data.m_SetUserDataEvent.setUserName(userName);
    data.m_SetUserDataEvent.setRegServerName(regServerName);
    data.m_SetUserDataEvent.setRegistrationEmail(email);
    data.m_SetUserDataEvent.setUserRights(rights);

    CDBLog changed = makeEntry(CDBLogType::LT_UserRightsChanged, CDBLogFlags::LF_None, data.getEventTimeStamp(),
                               spaceID, acting, userName, email);
    inviteeMetas(changed);
    changed.addMeta(CDBLogMetaType::LMT_NewUserRights, static_cast<uint>(rights));
    if (!insertEntry(changed))
        return false;
    data.m_Header.setLogID(changed.getID());
    if (!queueEvent(space, data))
        return false;
    return transaction.commit();
}

bool CUserManager::addCreatorUser(unsigned int spaceID, const QDateTime& createTime, const QString& userName,
                                  const QString& regServerName, unsigned int& userID)
{
    userID = 0;
    if (userName.isEmpty() || regServerName.isEmpty())
        return true;
    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Add creator user, but space does not exist?:" << spaceID;
        return false;
    }
    quint32 addressID = 0;
    bool written = false;
    if (!updateAddressBook(userName, regServerName, QString(), QString(), newUserPolicy(space.data()), addressID,
                           written, false, false, QString())) {
        KL_CRITICAL << "Cannot create address book entry for creator:" << userName << regServerName;
        return false;
    }
    if (!space->addUser(addressID, userName, CSpaceUser::U_INACTIVE, createTime, CRightMap::ERightFlags(), userID,
                        true)) {
        KL_CRITICAL << "Failed to add user:" << spaceID << userName;
        return false;
    }
    return space->setSpaceCreatorInDB(userID);
}

bool CUserManager::addLocalUserInactive(unsigned int spaceID, const QDateTime& time, CRightMap::ERightFlags rights,
                                        unsigned int& userID)
{
    userID = 0;
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account->getRegUserName();
    const QString regServerName = account->getRegServerName();
    const QString email = account->getRegEmail();

    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Add local user, but space does not exist?:" << spaceID;
        return false;
    }
    quint32 addressID = 0;
    bool written = false;
    if (!updateAddressBook(userName, regServerName, email, CVersionNumber().toRegServerString(),
                           CUserAddress::V_Visible, addressID, written, true, false, QString())) {
        KL_CRITICAL << "Cannot create local address book entry:" << spaceID << userName;
        return false;
    }
    if (!space->getLocalDeviceGlobalID().isEmpty())
        return true;
    if (!space->addUser(addressID, userName, CSpaceUser::U_INACTIVE, time, rights, userID, true)) {
        KL_CRITICAL << "Failed to add user:" << spaceID << userName;
        return false;
    }
    return space->setSpaceLocalUserInDB(userID, 0);
}

bool CUserManager::addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                                bool withSetUserData, quint32& userID)
{
    userID = 0;
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account->getRegUserName();
    const QString regServerName = account->getRegServerName();
    const QString email = account->getRegEmail();
    const QString publicSecret = account->getUserPublicSecret();
    const quint64 regServerDeviceID = account->getRegServerDeviceID();
    CSettings::DevCat category = 0;
    QString deviceName;
    QString deviceType;
    CRegServer::getLocalDeviceDetails(category, deviceName, deviceType);

    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Add local user, but space does not exist?:" << spaceID;
        return false;
    }
    quint32 addressID = 0;
    bool written = false;
    if (!updateAddressBook(userName, regServerName, email, QString(), CUserAddress::V_Visible, addressID, written,
                           true, false, QString())) {
        KL_CRITICAL << "Cannot create local address book entry:" << spaceID << userName;
        return false;
    }
    // The first join read from the log names the owner.
    if (!space->setSpaceOwnerInDB(0, true))
        return false;

    if (space->getLocalDeviceGlobalID().isEmpty()) {
        if (!space->addUser(addressID, userName, CSpaceUser::U_ACTIVE, joinTime, rights, userID, false)) {
            KL_CRITICAL << "Failed to add user:" << spaceID << userName;
            return false;
        }
        CGlobalIDGenerator* ids = CGlobalIDGenerator::instance();
        const QString globalID = ids ? QString::fromLatin1(ids->createGlobalID()) : QString();
        quint32 deviceID = 0;
        if (globalID.isEmpty() ||
            !space->addDevice(userID, globalID, static_cast<quint32>(regServerDeviceID), CUserDevice::D_ACTIVE,
                              joinTime, category, deviceName, deviceType, deviceID)) {
            KL_CRITICAL << "Failed to add device:" << spaceID << userName;
            return false;
        }
        if (!space->setSpaceLocalUserInDB(userID, deviceID))
            return false;
        space->setIsReadOnlySpace(!rights.testFlag(CRightMap::eFileChange), true);
    }

    const CSpaceUser* local = space->getUserByAddressID(addressID);
    if (!local)
        klPrintAssert("user", __FILE__, __LINE__);

    const bool pointInTime = space->getMode() == CSpace::M_PointInTimeRecovery;
    if (!pointInTime) {
        const QString localGlobalID = space->getLocalDeviceGlobalID();
        CMember acting;
        if (!space->getMemberByGlobalDeviceID(localGlobalID, acting)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (withSetUserData) {
            CEvent data(CEvent::ET_SetUserData);
            data.m_Header.initHeader(spaceID);
            data.setEventTimeStamp(joinTime);
            data.m_SetUserDataEvent.setUserName(userName);
            data.m_SetUserDataEvent.setRegServerName(regServerName);
            data.m_SetUserDataEvent.setRegistrationEmail(email);
            data.m_SetUserDataEvent.setUserRights(rights);
            if (!queueEvent(space.data(), data))
                return false;
        }

        CEvent join(CEvent::ET_JoinSpace);
        join.m_Header.initHeader(spaceID);
        join.setEventTimeStamp(joinTime);
        join.m_JoinSpaceEvent.setUserName(userName);
        join.m_JoinSpaceEvent.setRegServerName(regServerName);
        join.m_JoinSpaceEvent.setRegistrationEmail(email);
        join.m_JoinSpaceEvent.setUserGlobalID(localGlobalID.toUtf8());
        join.m_JoinSpaceEvent.setRegDeviceID(static_cast<unsigned int>(regServerDeviceID));
        join.m_JoinSpaceEvent.setDeviceCatagory(static_cast<unsigned int>(category));
        join.m_JoinSpaceEvent.setDeviceName(deviceName);
        join.m_JoinSpaceEvent.setDeviceType(deviceType);
        join.m_JoinSpaceEvent.setUserRights(rights);
        if (!publicSecret.isEmpty())
            join.m_JoinSpaceEvent.setUserPublicSecret(publicSecret);

        CDBLog entry = makeEntry(CDBLogType::LT_UserJoined, CDBLogFlags::LF_None, join.getEventTimeStamp(), spaceID,
                                 acting, userName, email);
        if (local)
            entry.addMeta(CDBLogMetaType::LMT_UserID, local->getUserID());
        entry.addMeta(CDBLogMetaType::LMT_AddressID, addressID);
        entry.addMeta(CDBLogMetaType::LMT_NewUserRights, static_cast<uint>(rights));
        if (!insertEntry(entry))
            return false;
        join.m_Header.setLogID(entry.getID());
        if (!queueEvent(space.data(), join))
            return false;
    }

    space.release();
    if (userID != 0)
        emit doUserAdded(spaceID, userID);
    if (!pointInTime)
        space->scheduleMessageBuilderAsap();
    return true;
}

bool CUserManager::setUserRights(unsigned int spaceID, unsigned int userID, CRightMap::ERightFlags rights)
{
    CWriteHeldSpace space(spaceID);
    if (!space)
        return false;
    CSpaceUser* member = space->getUser(userID);
    if (!member)
        return true;
    const CRightMap::ERightFlags localRights = space->getLocalUserRights(true);
    if (userID == space->getLocalUser() && CRightMap::isAdmin(localRights) && rights != localRights)
        return false;
    if (member->isInboxUser())
        return false;
    // Nothing to change: no event. The master user's rights never change:
    // a change asked for is refused, not reported as made.
    if (rights == member->getStoredRights())
        return true;
    if (CRightMap::isMasterUser(member->getStoredRights())) {
        KL_WARNING << "Rights change of the Space's owner refused:" << spaceID << userID;
        return false;
    }
    // Only a member who may change rights does, and only within his own
    // rights, as every other member's client checks the event it gets.
    const CSpaceActionValidator validator(
        QSharedPointer<CValidatedSpace>(new CValidatedSpaceAdapter(space.pointer())));
    if (!validator.rightMemberChangeRights(userID, static_cast<quint32>(rights))) {
        KL_WARNING << "Rights change refused:" << spaceID << userID << static_cast<uint>(rights);
        return false;
    }
    if (!member->setUserRights(space.data(), true, rights))
        return false;
    space.release();
    space->scheduleMessageBuilderAsap();
    return true;
}
