// Membership events that bring members in or change them: a device joins,
// a member's data or rights are set, a member is invited.
#include "core/CUserManager.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserDevice.h"
#include "core/CUserManagerMembership.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"

using namespace membership;

namespace {

bool isOwnReadBack(const CEvent& event, const CSpace* space, const QString& creator)
{
    return event.m_Header.isLogEvent() && !creator.isEmpty() && creator == space->getLocalDeviceGlobalID();
}

} // namespace

bool CUserManager::handleJoinSpace(unsigned int spaceID, CEvent event)
{
    const CJoinSpaceEvent& join = event.m_JoinSpaceEvent;
    const QString globalID = creatorGlobalID(event);
    const QDateTime joinTime = event.getEventTimeStamp();
    const QString userName = join.getUserName();
    const QString email = join.getRegistrationEmail();
    const QString regServerName = join.getRegServerName();

    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Join, but space does not exist?:" << spaceID << globalID;
        return false;
    }

    quint32 addressID = 0;
    bool written = false;
    if (!updateAddressBook(userName, regServerName, email, QString(),
                           static_cast<CUserAddress::VisibilityChangePolicy>(space->getAddressFlagsPolicyForNewUser()),
                           addressID, written, true, false, join.getUserPublicSecret())) {
        KL_CRITICAL << "Cannot create address book entry:" << spaceID << globalID;
        return false;
    }
    const CSpace::Phase phase = space->getPhase();
    if (!isMemberChangePhase(phase))
        return true;
    const bool ownReadBack = isOwnReadBack(event, space.data(), globalID);

    // A joiner brings no rights of its own: only those an invitation by
    // e-mail gave it (set by a member allowed to), else none until such a
    // member sets them. The rights in the event are the joiner's claim.
    quint32 placeholderRights = 0;
    CSpaceUser* placeholder = email.isEmpty() ? nullptr : getEmailUser(space.data(), email, placeholderRights);
    const CRightMap::ERightFlags rights(placeholder ? placeholderRights : 0u);

    quint32 retiredID = 0;
    CSpaceUser* member = nullptr;
    auto retirePlaceholder = [&]() {
        if (!placeholder || placeholder == member)
            return;
        if (!placeholder->setUserStatus(CSpaceUser::U_KICKED, joinTime, false)) {
            KL_WARNING << "Unable to kick email user" << placeholder->getRegEmail() << placeholder->getUserID();
        } else {
            retiredID = placeholder->getUserID();
        }
        placeholder = nullptr;
    };
    auto takePlaceholderRights = [&]() {
        if (!placeholder || placeholder == member)
            return;
        if (!member->setUserRights(space.data(), false, rights))
            KL_WARNING << "Unable to set rights" << member->getUserName() << member->getUserID();
    };
    // An ownerless Space is taken only by its recorded creator; anyone else
    // would make himself Administrator by joining first.
    auto takeOwnerlessSpace = [&]() {
        if (space->getSpaceOwner() != 0)
            return true;
        if (space->getSpaceCreator() == 0 || space->getSpaceCreator() != member->getUserID()) {
            KL_INFO << "Space stays without owner, the joiner is not its creator:" << spaceID << member->getUserID();
            return true;
        }
        return space->setSpaceOwnerInDB(member->getUserID(), true);
    };

    CMember known;
    if (space->getMemberByGlobalDeviceID(globalID, known)) {
        // A device that joined before joins again.
        member = space->getUser(known.getUserID());
        if (!member) {
            KL_CRITICAL << "Failed to find user:" << spaceID << known.getUserID();
            return false;
        }
        takePlaceholderRights();
        retirePlaceholder();
        const CUserDevice* device = member->getDevice(known.getDeviceID());
        if (!device) {
            KL_CRITICAL << "Failed to find device:" << spaceID << known.getUserID() << known.getDeviceID();
            return false;
        }
        if ((device->getStatus() == CUserDevice::D_ACTIVE || device->getStatus() == CUserDevice::D_INACTIVE) &&
            !space->setDeviceStatusByUserID(member->getUserID(), known.getDeviceID(), CUserDevice::D_ACTIVE, joinTime,
                                            nullptr))
            return false;

        const bool local = globalID == space->getLocalDeviceGlobalID();
        bool phaseChanged = false;
        if (member->getUserStatus() == CSpaceUser::U_KICKED) {
            if (local && !space->setPhaseAndOptions(CSpace::P_KICKED_DELETE_DELINFS, CSpace::PF_None, phaseChanged))
                return false;
        } else {
            if (!space->setUserStatusByUserID(member->getUserID(), CSpaceUser::U_ACTIVE, joinTime, false))
                return false;
            if (local && (phase == CSpace::P_JOINING || phase == CSpace::P_RECOVERING) &&
                !space->setPhase(CSpace::P_UNPURGE_SPACE_IN_FS, phaseChanged))
                return false;
        }
        if (!takeOwnerlessSpace())
            return false;

        space.release();
        if (retiredID)
            emit doUserRemoved(spaceID, retiredID);
        if (phaseChanged) {
            if (CSpaceManager* spaces = CKernel::sSpaceManager())
                spaces->schedulePhaseTaskAsap();
            space->toggleTasks(false, false);
        }
        return true;
    }

    // A new device.
    quint32 userID = 0;
    member = space->getUserByAddressID(addressID);
    if (member) {
        userID = member->getUserID();
        takePlaceholderRights();
        if (member->getUserStatus() == CSpaceUser::U_KICKED) {
            KL_WARNING << "Kicked user trying to join the space:" << spaceID << userID << globalID;
            retirePlaceholder();
            space.release();
            if (retiredID)
                emit doUserRemoved(spaceID, retiredID);
            return true;
        }
        space->setUserStatusByUserID(userID, CSpaceUser::U_ACTIVE, joinTime, false);
        retirePlaceholder();
    } else {
        retirePlaceholder();
        if (!space->addUser(addressID, userName, CSpaceUser::U_ACTIVE, joinTime, rights, userID, false)) {
            KL_CRITICAL << "Failed to add user:" << spaceID << globalID;
            return false;
        }
        member = space->getUser(userID);
        if (!member) {
            KL_CRITICAL << "Failed to find user:" << spaceID << userID;
            return false;
        }
    }

    quint32 deviceID = 0;
    if (!space->addDevice(userID, globalID, join.getRegDeviceID(), CUserDevice::D_ACTIVE, joinTime,
                          static_cast<CSettings::DevCat>(join.getDeviceCatagory()), join.getDeviceName(),
                          join.getDeviceType(), deviceID)) {
        KL_CRITICAL << "Failed to add device:" << spaceID << globalID;
        return false;
    }
    if (!takeOwnerlessSpace())
        return false;

    if (!ownReadBack) {
        CDBLog entry = makeEntry(CDBLogType::LT_UserJoined, CDBLogFlags::LF_Synchronized, joinTime, spaceID,
                                 CMember(addressID, userID, deviceID), userName, email);
        entry.addMeta(CDBLogMetaType::LMT_UserID, userID);
        entry.addMeta(CDBLogMetaType::LMT_AddressID, addressID);
        // The rights the member holds now, not those the event claimed.
        entry.addMeta(CDBLogMetaType::LMT_NewUserRights, static_cast<uint>(member->getStoredRights()));
        if (!insertEntry(entry))
            return false;
    }

    space.release();
    if (retiredID)
        emit doUserRemoved(spaceID, retiredID);
    emit doUserAdded(spaceID, userID);
    return true;
}

bool CUserManager::handleSetUserData(unsigned int spaceID, CEvent event)
{
    const CSetUserDataEvent& data = event.m_SetUserDataEvent;
    const QString userName = data.getUserName();
    const QString email = data.getRegistrationEmail();
    const QString regServerName = data.getRegServerName();
    const QString creator = creatorGlobalID(event);
    if (userName.isEmpty() && email.isEmpty()) {
        klPrintAssert("(!reg_user_name.isEmpty() || !reg_email.isEmpty())", __FILE__, __LINE__);
        return true;
    }

    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Invite, but space does not exist?:" << spaceID << userName << email;
        return false;
    }
    const bool ownReadBack = isOwnReadBack(event, space.data(), creator);
    const bool hasRights = data.hasUserRights();
    const CRightMap::ERightFlags newRights = data.getUserRights();
    CSpaceUser* member = space->getUserByUserNameOrEmail(userName, email);

    // Rights, and members made by this event, come only from a member who
    // may give them: one who changes rights, or one who invites while the
    // member is still invited; and never beyond the sender's own rights.
    if (!member || hasRights) {
        const SActor actor = findActor(space.data(), creator);
        QString refusal = actor.refusal;
        if (refusal.isEmpty()) {
            const CSpaceUser::UStatus status = member ? member->getUserStatus() : CSpaceUser::U_NOT_IN_SPACE;
            const bool invited =
                member && (status == CSpaceUser::U_INVITED || status == CSpaceUser::U_INVITED_NOT_REGISTERED);
            const bool mayChange = actor.rights.testFlag(CRightMap::eMemberChangeRights) ||
                                   (invited && actor.rights.testFlag(CRightMap::eMemberInvite));
            if (!mayChange)
                refusal = QStringLiteral("sender may not change rights");
            else if (!CRightMap::isSubOrEqualMask(actor.rights, newRights))
                refusal = QStringLiteral("rights beyond the sender's");
        }
        if (!refusal.isEmpty()) {
            KL_WARNING << "Set user data refused:" << spaceID << userName << email << creator << refusal;
            return true;
        }
    }

    if (!member) {
        KL_WARNING << "Set user data: user not found, creating..." << spaceID << userName << email;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        quint32 addressID = getAddressBook(userName, email);
        if (addressID == 0) {
            bool written = false;
            if (!updateAddressBook(
                    userName, regServerName, email, QString(),
                    static_cast<CUserAddress::VisibilityChangePolicy>(space->getAddressFlagsPolicyForNewUser()),
                    addressID, written, false, false, data.getUserPublicSecret())) {
                KL_CRITICAL << "Failed to create address:" << spaceID << userName;
                return false;
            }
        } else if (!updateAddressBook(addressID, data.getUserPublicSecret())) {
            KL_CRITICAL << "Failed to update address:" << spaceID << addressID << userName;
            return false;
        }
        quint32 userID = 0;
        if (!space->addUser(addressID, userName, CSpaceUser::U_ACTIVE, now, newRights, userID, false)) {
            KL_CRITICAL << "Failed to add user:" << spaceID << addressID << userName;
            return false;
        }
        member = space->getUser(userID);
        if (!member) {
            KL_CRITICAL << "Cannot get user:" << spaceID << userID << userName;
            return false;
        }
    }
    if (!hasRights)
        return true;

    const CRightMap::ERightFlags oldRights = effectiveRights(space.data(), member);
    if (CRightMap::isAdmin(oldRights) && !CRightMap::isAdmin(newRights) && space->isLastAdmin(member->getUserID())) {
        KL_WARNING << "Ignoring remove last Admin " << spaceID << userName << email;
        return true;
    }
    if (member->isInboxUser() && static_cast<uint>(newRights) != CRightMap::s_ReadWriteRights) {
        KL_WARNING << "Ignoring change of inbox user rights " << spaceID << userName << email;
        return true;
    }
    const CRightMap::ERightFlags storedBefore = member->getStoredRights();
    if (!member->setUserRights(space.data(), false, newRights))
        return false;
    const bool changed = member->getStoredRights() != storedBefore;

    const CSpace::Phase phase = space->getPhase();
    if (member->getUserID() == space->getLocalUser() && newRights.testFlag(CRightMap::eMemberVisible) &&
        (phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) && !makeAllVisible(spaceID))
        KL_WARNING << "unable to set address flags for space" << spaceID;

    // Rights that stayed as they were (the master user's never change) are
    // no change to show.
    if (!ownReadBack && changed) {
        CMember acting;
        if (space->getMemberByGlobalDeviceID(creator, acting)) {
            CDBLog entry = makeEntry(CDBLogType::LT_UserRightsChanged, CDBLogFlags::LF_None,
                                     event.getEventTimeStamp(), spaceID, acting, userName, email);
            entry.addMeta(CDBLogMetaType::LMT_UserRights, static_cast<uint>(oldRights));
            entry.addMeta(CDBLogMetaType::LMT_NewUserRights, static_cast<uint>(newRights));
            entry.addMeta(CDBLogMetaType::LMT_UserID, member->getUserID());
            entry.addMeta(CDBLogMetaType::LMT_AddressID, member->getAddressID());
            if (!insertEntry(entry))
                return false;
        }
    }
    return true;
}

bool CUserManager::handleInviteUser(unsigned int spaceID, CEvent event)
{
    const CInviteUserEvent& invite = event.m_InviteUserEvent;
    return inviteUser(spaceID, invite.getUserName(), invite.getRegServerName(), invite.getRegistrationEmail(),
                      event.getEventTimeStamp(), false, CRightMap::ERightFlags(), nullptr, &event);
}
