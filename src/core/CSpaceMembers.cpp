// Members and devices of a Space.
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/AUserManager.h"
#include "core/CMember.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CHostTransfer.h"

#include <QDateTime>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

// ---- Members ------------------------------------------------------------------------------

QMap<quint32, CSpaceUser*> CSpace::getUsers() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Users;
}

CSpaceUser* CSpace::getUser(quint32 userID) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Users.value(userID, nullptr);
}

CUserDevice* CSpace::getLocalDevice() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_LocalUser, nullptr);
    return user && d->m_LocalDevice ? user->getDevice(d->m_LocalDevice) : nullptr;
}

QString CSpace::getLocalDeviceGlobalID() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_LocalUser, nullptr);
    const CUserDevice* device = user && d->m_LocalDevice ? user->getDevice(d->m_LocalDevice) : nullptr;
    return device ? device->getDeviceGlobalID() : QString();
}

bool CSpace::getMemberByGlobalDeviceID(const QString& deviceGlobalID, CMember& member) const
{
    KL_SPACE_LOCK(LK_Read);
    member = d->m_DeviceMap.getMember(deviceGlobalID);
    return member.isValid();
}

bool CSpace::getMemberByDeviceID(quint32 deviceID, CMember& member) const
{
    KL_SPACE_LOCK(LK_Read);
    member = d->m_DeviceMap.getMember(deviceID);
    return member.isValid();
}

bool CSpace::getLocalMember(CMember& member) const
{
    return getMemberByDeviceID(getLocalDeviceID(), member);
}

bool CSpace::addLocalTemporaryError(const QString& cause, const QString& remedy)
{
    CMember member;
    if (!getLocalMember(member))
        return false;
    CDBLog entry;
    entry.setTimestamp(CDBAPI::nowDateTime());
    entry.setType(CDBLogType::LT_TemporaryError);
    entry.setFlags(CDBLogFlags::LF_Local);
    entry.setSpaceID(m_SpaceID);
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
    entry.setDetailString(0, cause);
    entry.setDetailString(1, remedy);
    return entry.insert();
}

QString CSpace::getDeviceGlobalIDByDeviceID(quint32 deviceID) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_DeviceMap.getDeviceGlobalID(deviceID);
}

CRightMap::ERightFlags CSpace::getLocalUserRights(bool ownerAsAdministrator) const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_LocalUser, nullptr);
    if (!user)
        return CRightMap::ERightFlags();
    if (!ownerAsAdministrator && user->isInboxUser())
        return CRightMap::ERightFlags(CRightMap::s_ReadWriteRights);
    return ownerAsAdministrator ? user->getUserRights(d->m_SpaceOwner, true) : user->getStoredRights();
}

// ---- Members: lookups ----------------------------------------------------------------------

CSpaceUser* CSpace::getUserByDeviceID(quint32 deviceID) const
{
    KL_SPACE_LOCK(LK_Read);
    if (deviceID == 0)
        return nullptr;
    return d->m_Users.value(d->m_DeviceMap.getUserID(deviceID), nullptr);
}

CSpaceUser* CSpace::getUserByAddressID(quint32 addressID) const
{
    KL_SPACE_LOCK(LK_Read);
    for (CSpaceUser* user : qAsConst(d->m_Users)) {
        if (user->getAddressID() == addressID)
            return user;
    }
    return nullptr;
}

CSpaceUser* CSpace::getUserByUserName(const QString& userName) const
{
    KL_SPACE_LOCK(LK_Read);
    for (CSpaceUser* user : qAsConst(d->m_Users)) {
        if (user->getUserName() == userName)
            return user;
    }
    return nullptr;
}

CSpaceUser* CSpace::getUserByUserNameOrEmail(const QString& userName, const QString& email) const
{
    const quint32 addressID = CUserManagerService::current()->getAddressBook(userName, email);
    return addressID ? getUserByAddressID(addressID) : nullptr;
}

CSpaceUser* CSpace::getEmailUser(const QString& email) const
{
    KL_SPACE_LOCK(LK_Read);
    for (CSpaceUser* user : qAsConst(d->m_Users)) {
        if (user->getUserName().isEmpty() && user->getRegEmail().compare(email, Qt::CaseInsensitive) == 0)
            return user;
    }
    return nullptr;
}

QList<CSpaceUser*> CSpace::getAdminUsers() const
{
    KL_SPACE_LOCK(LK_Read);
    QList<CSpaceUser*> admins;
    for (CSpaceUser* user : qAsConst(d->m_Users)) {
        if (CRightMap::isAdmin(user->getUserRights(d->m_SpaceOwner, true)))
            admins.append(user);
    }
    return admins;
}

QHash<quint32, QString> CSpace::getAllUserDisplayNames() const
{
    KL_SPACE_LOCK(LK_Read);
    QHash<quint32, QString> names;
    for (const CSpaceUser* user : qAsConst(d->m_Users))
        names.insert(user->getUserID(), user->getDisplayName(m_SpaceID));
    return names;
}

QHash<QPair<quint32, quint32>, QString> CSpace::getAllUserDeviceNames() const
{
    KL_SPACE_LOCK(LK_Read);
    QHash<QPair<quint32, quint32>, QString> names;
    for (const CSpaceUser* user : qAsConst(d->m_Users)) {
        const QMap<quint32, CUserDevice*> devices = user->getDevices();
        for (auto it = devices.cbegin(); it != devices.cend(); ++it)
            names.insert(qMakePair(user->getUserID(), it.key()), it.value()->getName());
    }
    return names;
}

QString CSpace::getCreatorUserName(bool displayName) const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_SpaceCreator, nullptr);
    return user ? (displayName ? user->getDisplayName(m_SpaceID) : user->getUserName()) : QString();
}

QString CSpace::getOwnerUserName(bool displayName) const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_SpaceOwner, nullptr);
    return user ? (displayName ? user->getDisplayName(m_SpaceID) : user->getUserName()) : QString();
}

QString CSpace::getCreatorRegServer() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_SpaceCreator, nullptr);
    return user ? user->getRegServerName() : QString();
}

QString CSpace::getOwnerRegServer() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_SpaceOwner, nullptr);
    return user ? user->getRegServerName() : QString();
}

QString CSpace::getOwnerRegEmail() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = d->m_Users.value(d->m_SpaceOwner, nullptr);
    return user ? user->getRegEmail() : QString();
}

bool CSpace::getMemberByUserNameAndRegServerDeviceID(const QString& userName, quint32 regServerDeviceID,
                                                     CMember& member) const
{
    member.clear();
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* user = getUserByUserName(userName);
    if (!user)
        return false;
    const QMap<quint32, CUserDevice*> devices = user->getDevices();
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        if (it.value()->getRegServerDeviceID() == regServerDeviceID) {
            member = d->m_DeviceMap.getMember(it.key());
            break;
        }
    }
    return member.isValid();
}

QMap<quint32, CMember> CSpace::getAllDeviceAndUserIDs() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_DeviceMap.getLocalDeviceMap();
}

QString CSpace::getUserNameByDeviceID(const QString& deviceGlobalID) const
{
    KL_SPACE_LOCK(LK_Read);
    const CMember member = deviceGlobalID.isEmpty() ? CMember() : d->m_DeviceMap.getMember(deviceGlobalID);
    if (!member.isValid()) {
        KL_WARNING << "Global device ID not found:" << m_SpaceID << deviceGlobalID;
        return QString();
    }
    const CSpaceUser* user = d->m_Users.value(member.getUserID(), nullptr);
    if (!user) {
        KL_WARNING << "User not found?:" << m_SpaceID << deviceGlobalID << member.getUserID();
        return QString();
    }
    return user->getUserName();
}

// ---- Members: rights --------------------------------------------------------------------------

bool CSpace::iAmLastAdmin() const
{
    KL_SPACE_LOCK(LK_Read);
    const CSpaceUser* local = d->m_Users.value(d->m_LocalUser, nullptr);
    if (!local || !CRightMap::isAdmin(local->getUserRights(d->m_SpaceOwner, true)))
        return false;
    return isLastAdmin(d->m_LocalUser);
}

bool CSpace::isLastAdmin(quint32 userID) const
{
    KL_SPACE_LOCK(LK_Read);
    for (const CSpaceUser* user : qAsConst(d->m_Users)) {
        if (user->getUserID() != userID && CRightMap::isAdmin(user->getUserRights(d->m_SpaceOwner, true)))
            return false;
    }
    return true;
}

int CSpace::getAddressFlagsPolicyForNewUser() const
{
    const Phase phase = getPhase();
    if ((phase == P_ACTIVE || phase == P_ACTIVE_IMPORT_SPACE_FROM_FS) && (getLocalUserRights(true) & 0x1))
        return 0;
    return 3;
}

// ---- Members: writes ------------------------------------------------------------------------

bool CSpace::addUser(quint32 addressID, const QString& userName, CSpaceUser::UStatus status, const QDateTime& time,
                     CRightMap::ERightFlags rights, quint32& userID, bool onlyLastActiveTime)
{
    userID = 0;
    KL_SPACE_LOCK(LK_DatabaseWrite);
    CSpaceUser* existing = nullptr;
    for (CSpaceUser* user : qAsConst(d->m_Users)) {
        if (user->getAddressID() == addressID) {
            existing = user;
            break;
        }
    }
    if (existing) {
        userID = existing->getUserID();
        if (userID != d->m_SpaceCreator && userID != d->m_LocalUser) {
            KL_CRITICAL << "Existing user is not creator and not local user:" << userID << addressID
                        << d->m_SpaceCreator << d->m_LocalUser;
            klPrintAssert("(user_id == getSpaceCreator()) || (user_id == getLocalUser())", __FILE__, __LINE__);
        }
        if (!CDBAPI().updateUser(userID, status, time, rights, onlyLastActiveTime))
            return false;
        existing->setUserDetails(userID, m_SpaceID, addressID, userName, status, rights, time);
        return true;
    }
    unsigned int newID = 0;
    if (!CDBAPI().insertUser(m_SpaceID, addressID, status, time, rights, newID, onlyLastActiveTime))
        return false;
    userID = newID;
    CSpaceUser* user = new CSpaceUser();
    user->setUserDetails(newID, m_SpaceID, addressID, userName, status, rights, time);
    delete d->m_Users.value(newID, nullptr);
    d->m_Users.insert(newID, user);
    return true;
}

bool CSpace::addDevice(quint32 userID, const QString& deviceGlobalID, quint32 regServerDeviceID,
                       CUserDevice::DStatus status, const QDateTime& time, CSettings::DevCat category,
                       const QString& name, const QString& type, quint32& deviceID)
{
    deviceID = 0;
    KL_SPACE_LOCK(LK_DatabaseWrite);
    CSpaceUser* user = d->m_Users.value(userID, nullptr);
    if (!user)
        return false;
    unsigned int newID = 0;
    if (!CDBAPI().insertDevice(userID, deviceGlobalID, status, regServerDeviceID, time, category, name, type, newID))
        return false;
    deviceID = newID;
    user->addDevice(newID, userID, user->getAddressID(), deviceGlobalID, status, regServerDeviceID, time, category,
                    name, type, d->m_DeviceMap);
    return true;
}

bool CSpace::setUserStatusByUserID(quint32 userID, CSpaceUser::UStatus status, const QDateTime& time,
                                   bool deleteLocks)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    CSpaceUser* user = d->m_Users.value(userID, nullptr);
    if (!user)
        return false;
    if (!user->setUserStatus(status, time, false))
        return false;
    if (deleteLocks && (status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_KICKED) &&
        !user->getUserName().isEmpty())
        deleteAllSoftLocks(user->getUserName());
    return true;
}

bool CSpace::setDeviceStatusByUserID(quint32 userID, quint32 deviceID, CUserDevice::DStatus status,
                                     const QDateTime& time, int* activeDeviceCount)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    CSpaceUser* user = d->m_Users.value(userID, nullptr);
    if (!user)
        return false;
    if (!user->setDeviceStatus(this, deviceID, status, time))
        return false;
    if (activeDeviceCount)
        *activeDeviceCount = user->getActiveDeviceCount();
    return true;
}

bool CSpace::setSpaceLocalUserInDB(quint32 userID, quint32 deviceID)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    const bool userChanges = userID != d->m_LocalUser;
    const bool deviceChanges = deviceID != d->m_LocalDevice;
    if (!userChanges && !deviceChanges)
        return true;
    // Both columns or neither: a member without its device (or the other way
    // round) would name a local device of another user.
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (userChanges && !CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("LocalUser"), userID))
        return false;
    if (deviceChanges && !CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("LocalDevice"), deviceID))
        return false;
    if (!transaction.commit())
        return false;
    d->m_LocalUser = userID;
    d->m_LocalDevice = deviceID;
    return true;
}

quint32 CSpace::getDeviceIDByDeviceGlobalID(const QString& deviceGlobalID, const QString& userName)
{
    if (deviceGlobalID.isEmpty())
        return 0;
    {
        KL_SPACE_LOCK(LK_Read);
        const quint32 known = d->m_DeviceMap.getMember(deviceGlobalID).getDeviceID();
        if (known != 0 || userName.isEmpty())
            return known;
    }

    KL_SPACE_LOCK(LK_DatabaseWrite);
    // Another thread may have made the device between both locks.
    const quint32 madeMeanwhile = d->m_DeviceMap.getMember(deviceGlobalID).getDeviceID();
    if (madeMeanwhile != 0)
        return madeMeanwhile;
    KL_WARNING << "Device not found, creating..." << m_SpaceID << deviceGlobalID << userName;
    const QDateTime now = CDBAPI::nowDateTime().toUTC();

    const std::shared_ptr<AUserManager> users = CUserManagerService::current();
    quint32 addressID = users->getAddressBook(userName, QString());
    if (addressID == 0) {
        bool changed = false;
        if (!users->updateAddressBook(userName, QString(), QString(), QString(), getAddressFlagsPolicyForNewUser(),
                                      addressID, changed) ||
            addressID == 0) {
            KL_CRITICAL << "Failed to create address:" << m_SpaceID << userName;
            return 0;
        }
    }

    quint32 userID = 0;
    const CSpaceUser* member = getUserByAddressID(addressID);
    if (member) {
        userID = member->getUserID();
        switch (member->getUserStatus()) {
        case CSpaceUser::U_KICKED:
            KL_WARNING << "The user has been kicked:" << m_SpaceID << userID << deviceGlobalID << userName;
            return 0;
        case CSpaceUser::U_INACTIVE:
        case CSpaceUser::U_NOT_IN_SPACE:
            // A device seen in an event does not bring back a member who left;
            // only a join of its own does.
            KL_WARNING << "The user has left the Space:" << m_SpaceID << userID << deviceGlobalID << userName;
            return 0;
        default:
            // Invited members keep their status until their join event
            // arrives; active ones go on.
            break;
        }
    } else if (!addUser(addressID, userName, CSpaceUser::U_ACTIVE, now, CRightMap::ERightFlags(), userID, false)) {
        KL_CRITICAL << "Failed to add user:" << m_SpaceID << addressID << userName;
        return 0;
    }

    quint32 deviceID = 0;
    if (!addDevice(userID, deviceGlobalID, 0, CUserDevice::DStatus(0), now, CSettings::DevCat(3), QString(),
                   QString(), deviceID)) {
        KL_CRITICAL << "Failed to create default device:" << m_SpaceID << userID << deviceGlobalID;
        return 0;
    }
    return deviceID;
}

CVersionNumber CSpace::getMinimumClientVersionNumberOfActiveDevices() const
{
    QList<quint32> addressIDs;
    {
        KL_SPACE_LOCK(LK_Read);
        for (const CSpaceUser* user : qAsConst(d->m_Users))
            addressIDs.append(user->getAddressID());
    }
    if (addressIDs.isEmpty())
        return CVersionNumber::s_Empty;
    return CUserManagerService::current()->getMinimumClientVersionNumber(addressIDs);
}
