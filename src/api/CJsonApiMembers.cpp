// The requests that show the members of a Space and change their rights.
// Changes go to the registration server (kick) and the user manager
// (rights); the validator of the Space decides whether the local user may
// make them.
#include "api/CJsonApi.h"

#include "RegServerCom/CRegServer.h"
#include "api/CVariantConverter.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include <QSet>

namespace {

// The Space locked as asked, logged when there is none (id 0 included).
CSpaceUnlockingPointer jsonApiMembersLockedSpace(unsigned int spaceId, CSpace::LockType type)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces && spaceId != 0 ? spaces->debug_getSpace(spaceId, type, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
    return CSpaceUnlockingPointer(space);
}

// Whether the local user may see the member in the Space's lists: in the
// Space, not hidden in the address book, and itself or seen under the local
// user's rights.
bool jsonApiMembersIsVisible(const CSpaceActionValidator& validator, const CSpaceUser* member)
{
    if (!member || member->getUserStatus() == CSpaceUser::U_NOT_IN_SPACE)
        return false;
    CUserManager* users = CUserManager::instance();
    if (users && users->getAddress(member->getAddressID()).getFlags().testFlag(CUserAddress::A_Invisible))
        return false;
    return validator.rightMemberVisible(member->getUserID());
}

} // namespace

Cont<QList<CSpaceUser*>> CJsonApi::getSpaceUsers(unsigned int spaceId)
{
    const CSpaceActionValidator validator(spaceId);
    if (spaceId & c_InvitationIdBit)
        return jsonErrorCont<QList<CSpaceUser*>>(InvalidParameter, QString());
    const CSpaceUnlockingPointer space = jsonApiMembersLockedSpace(spaceId, CSpace::LK_Read);
    if (!space)
        return jsonErrorCont<QList<CSpaceUser*>>(
            UnknownSpace, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("spaceId")).arg(spaceId));
    QSet<CSpaceUser*> kept;
    const QMap<quint32, CSpaceUser*> members = space->getUsers();
    for (CSpaceUser* member : members) {
        if (jsonApiMembersIsVisible(validator, member))
            kept.insert(member);
    }
    return pure<Cont>(kept.values());
}

Cont<QVariant> CJsonApi::getSpaceMembers()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const unsigned int spaceId = given ? *given : 0u;
    QPointer<CJsonApi> self(this);
    return getSpaceUsers(spaceId) >>= [self, spaceId](QList<CSpaceUser*> members) {
        if (!self)
            return stopCont<QVariant>();
        // The member records belong to the Space; they are named by address
        // id and found again in the Space as it is now, which may have gone
        // in between.
        QList<quint32> addressIds;
        for (const CSpaceUser* member : members)
            addressIds.append(member->getAddressID());
        const CSpaceUnlockingPointer space = jsonApiMembersLockedSpace(spaceId, CSpace::LK_Read);
        if (!space)
            return self->jsonErrorCont<QVariant>(
                UnknownSpace, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("spaceId")).arg(spaceId));
        QVariantList list;
        for (const quint32 addressId : addressIds) {
            if (const CSpaceUser* member = space->getUserByAddressID(addressId))
                list.append(CVariantConverter::memberToVariant(space.space(), member));
        }
        return pure<Cont>(QVariant(list));
    };
}

Cont<QVariant> CJsonApi::getSpaceMemberIds()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("spaceId"));
    return getSpaceUsers(given ? *given : 0u) >>= [](QList<CSpaceUser*> members) {
        QVariantList list;
        for (const CSpaceUser* member : members)
            list.append(member->getAddressID());
        return pure<Cont>(QVariant(list));
    };
}

QVariant CJsonApi::getMember()
{
    const COptional<unsigned int> givenSpace = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const COptional<unsigned int> givenAddress = getParameter<unsigned int>(QStringLiteral("addressId"));
    const unsigned int spaceId = givenSpace ? *givenSpace : 0u;
    const unsigned int addressId = givenAddress ? *givenAddress : 0u;
    if (spaceId & c_InvitationIdBit)
        return jsonError(InvalidParameter, QString());
    const CSpaceActionValidator validator(spaceId);
    const CSpaceUnlockingPointer space = jsonApiMembersLockedSpace(spaceId, CSpace::LK_Write);
    if (!space)
        return jsonError(UnknownSpace, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("spaceId")).arg(spaceId));
    // A member the list hides stays hidden here too: it answers as a member
    // that does not exist.
    const CSpaceUser* member = space->getUserByAddressID(addressId);
    if (!member || !jsonApiMembersIsVisible(validator, member))
        return jsonError(UnknownAddressId,
                         tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("addressId")).arg(addressId));
    return CVariantConverter::memberToVariant(space.space(), member);
}

QVariant CJsonApi::kickMember()
{
    const COptional<unsigned int> givenSpace = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const COptional<unsigned int> givenAddress = getParameter<unsigned int>(QStringLiteral("addressId"));
    const unsigned int spaceId = givenSpace ? *givenSpace : 0u;
    const unsigned int addressId = givenAddress ? *givenAddress : 0u;
    if (spaceId & c_InvitationIdBit)
        return jsonError(InvalidParameter, QString());
    const CSpaceUnlockingPointer space = jsonApiMembersLockedSpace(spaceId, CSpace::LK_DatabaseWrite);
    if (!space)
        return jsonError(UnknownSpace, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("spaceId")).arg(spaceId));
    const CSpaceUser* member = space->getUserByAddressID(addressId);
    if (!member)
        return jsonError(UnknownAddressId,
                         tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("addressId")).arg(addressId));
    const quint32 userId = member->getUserID();
    if (!CSpaceActionValidator(spaceId).rightMemberRemove(userId))
        return missingRightsError();
    CRegServer* account = CKernel::sRegServer();
    CSpaceUser::UStatus status = CSpaceUser::U_ACTIVE;
    QString errorText;
    const bool sent = account && account->sendKickUser(spaceId, userId, status, errorText, false);
    return boolToVariant(sent);
}

QVariant CJsonApi::setMemberPermissionLevel()
{
    const COptional<unsigned int> givenSpace = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const COptional<unsigned int> givenAddress = getParameter<unsigned int>(QStringLiteral("addressId"));
    const COptional<QString> givenLevel = getStringParameter(QStringLiteral("permissionLevel"));
    const unsigned int spaceId = givenSpace ? *givenSpace : 0u;
    const unsigned int addressId = givenAddress ? *givenAddress : 0u;
    const QString word = givenLevel ? *givenLevel : QString();
    const COptional<CRightMap::ERightFlags> mask = CRightMap::permissionLevelToRightFlags(word);
    if (spaceId & c_InvitationIdBit)
        return jsonError(InvalidParameter, QString());
    const CSpaceUnlockingPointer space = jsonApiMembersLockedSpace(spaceId, CSpace::LK_DatabaseWrite);
    if (!space)
        return jsonError(UnknownSpace, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("spaceId")).arg(spaceId));
    const CSpaceUser* member = space->getUserByAddressID(addressId);
    if (!member)
        return jsonError(UnknownAddressId,
                         tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("addressId")).arg(addressId));
    if (!mask)
        return jsonError(InvalidParameter,
                         tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("permissionLevel"), word));
    // The owner's rights never change (every member's client keeps them as
    // they are): asked for, that is said, not answered as done.
    if (CRightMap::isMasterUser(member->getStoredRights()) && *mask != member->getStoredRights())
        return jsonError(InsufficientRights, tr("The rights of the Space's owner cannot be changed."));
    const quint32 userId = member->getUserID();
    if (!CSpaceActionValidator(spaceId).rightMemberChangeRights(userId,
                                                                COptional<quint32>(static_cast<quint32>(int(*mask)))))
        return missingRightsError();
    CUserManager* users = CUserManager::instance();
    return boolToVariant(users && users->setUserRights(spaceId, userId, *mask));
}

QVariant CJsonApi::getSpacePermissionLevels()
{
    return permissionLevelsToVariant();
}
