#include "core/CSpaceUser.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CDeviceMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QCoreApplication>

#include <memory>

CSpaceUser::CSpaceUser()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    const bool connect_result = connect(this, &CSpaceUser::doUserModified, board, &CSwitchBoard::doUserModified,
                                        Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CSpaceUser::~CSpaceUser()
{
    deleteAllDevices();
}

QString CSpaceUser::getRegServerName() const
{
    return m_RegServerName.isEmpty() ? ALoginAccount::current()->getRegServerName() : m_RegServerName;
}

bool CSpaceUser::setUserDetails(CDBQuery& row, CDeviceMap& deviceMap)
{
    bool ok = false;
    const quint32 userID = row.valueAsUInt(QStringLiteral("ID"), &ok, true);
    if (!ok || userID == 0)
        return false;
    m_UserID = userID;
    m_SpaceID = row.valueAsUInt(QStringLiteral("UserSpaceID"), nullptr, true);
    m_AddressID = row.valueAsUInt(QStringLiteral("AddressID"), nullptr, true);
    m_Status = static_cast<UStatus>(row.valueAsUInt(QStringLiteral("UserStatus"), nullptr, true));
    m_Rights = CRightMap::ERightFlags(row.valueAsUInt(QStringLiteral("UserRights"), nullptr, true));
    m_LastActiveTime = CQDateTimeConverter::convertDoubleToQDateTime(
        row.valueAsDouble(QStringLiteral("LastActiveTime"), nullptr, true), CQDateTimeConverter::ZeroIsNull);
    m_JoinTime = CQDateTimeConverter::convertDoubleToQDateTime(
        row.valueAsDouble(QStringLiteral("JoinTime"), nullptr, true), CQDateTimeConverter::ZeroIsNull);
    m_UserName = row.valueAsString(QStringLiteral("UserRegName"), nullptr, true);
    m_RegServerName = row.valueAsString(QStringLiteral("RegServerName"), nullptr, true);
    m_RegEmail = row.valueAsString(QStringLiteral("RegEmail"), nullptr, true);

    deleteAllDevices();
    CDBQuery devices = CDBAPI().getUserDevices(m_UserID, CDBGlobal::LIMIT_None, 0);
    if (!devices.isActive())
        return false;
    while (devices.next()) {
        auto device = std::make_unique<CUserDevice>();
        if (!device->setDeviceDetails(m_AddressID, devices, deviceMap))
            continue;
        const quint32 deviceID = device->getDeviceID();
        delete m_Devices.value(deviceID, nullptr);
        m_Devices.insert(deviceID, device.release());
    }
    return true;
}

void CSpaceUser::setUserDetails(quint32 userID, quint32 spaceID, quint32 addressID, const QString& userName,
                                UStatus status, CRightMap::ERightFlags rights, const QDateTime& time)
{
    m_UserID = userID;
    m_SpaceID = spaceID;
    m_AddressID = addressID;
    m_UserName = userName;
    m_Status = status;
    m_Rights = rights;
    m_LastActiveTime = time;
    // The time of an active member's row is its join time, as the status
    // column of that status.
    if (status == U_ACTIVE)
        m_JoinTime = time;
}

CUserDevice* CSpaceUser::addDevice(quint32 deviceID, quint32 userID, quint32 addressID, const QString& deviceGlobalID,
                                   CUserDevice::DStatus status, quint32 regServerDeviceID, const QDateTime& time,
                                   CSettings::DevCat category, const QString& name, const QString& type,
                                   CDeviceMap& deviceMap)
{
    CUserDevice* device =
        new CUserDevice(deviceID, userID, deviceGlobalID, status, regServerDeviceID, time, category, name, type, time);
    delete m_Devices.value(deviceID, nullptr);
    m_Devices.insert(deviceID, device);
    deviceMap.add(deviceGlobalID, CMember(addressID, userID, deviceID));
    if (status == CUserDevice::D_ACTIVE)
        deactivateLocalDevices(regServerDeviceID, deviceGlobalID, time);
    emit doUserModified(m_SpaceID, m_UserID);
    return device;
}

void CSpaceUser::deleteAllDevices()
{
    qDeleteAll(m_Devices);
    m_Devices.clear();
}

CRightMap::ERightFlags CSpaceUser::getUserRights(quint32 ownerUserID, bool ownerIsAdministrator) const
{
    if (isInboxUser())
        return CRightMap::ERightFlags(CRightMap::s_ReadWriteRights);
    if (ownerIsAdministrator && m_UserID == ownerUserID && !CRightMap::isMasterUser(m_Rights))
        return CRightMap::ERightFlags(CRightMap::s_AdministratorRights);
    return m_Rights;
}

bool CSpaceUser::isMasterUser() const
{
    CSettings* settings = CSettings::instance();
    if (!settings || m_UserName.isEmpty())
        return false;
    return m_UserName == settings->getSettingAsString(CSetting::MasterUser);
}

bool CSpaceUser::isInboxUser() const
{
    CSettings* settings = CSettings::instance();
    if (!settings || m_UserName.isEmpty())
        return false;
    return m_UserName == settings->getSettingAsString(CSetting::InboxUser) && !isMasterUser();
}

int CSpaceUser::getActiveDeviceCount() const
{
    int count = 0;
    for (const CUserDevice* device : m_Devices) {
        if (device->getStatus() == CUserDevice::D_ACTIVE)
            ++count;
    }
    return count;
}

bool CSpaceUser::setUserStatus(UStatus status, const QDateTime& time, bool keepStatusTime)
{
    if (status == m_Status)
        return true;
    if (!CDBAPI().updateUserStatus(m_UserID, status, time, keepStatusTime))
        return false;
    m_Status = status;
    m_LastActiveTime = time;
    // The database keeps the old join time when asked to keep the status time.
    if (status == U_ACTIVE && !keepStatusTime)
        m_JoinTime = time;
    emit doUserModified(m_SpaceID, m_UserID);
    return true;
}

bool CSpaceUser::setDeviceStatus(CSpace* space, quint32 deviceID, CUserDevice::DStatus status, const QDateTime& time)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    CUserDevice* device = m_Devices.value(deviceID, nullptr);
    if (!device)
        return false;
    if (!device->setDeviceStatus(status, time))
        return false;
    if (status != CUserDevice::D_ACTIVE)
        space->deleteAllSoftLocks(static_cast<quint64>(device->getRegServerDeviceID()));
    else
        deactivateLocalDevices(device->getRegServerDeviceID(), device->getDeviceGlobalID(), time);
    emit doUserModified(m_SpaceID, m_UserID);
    return true;
}

void CSpaceUser::deactivateLocalDevices(quint32 regServerDeviceID, const QString& deviceGlobalID,
                                        const QDateTime& time)
{
    const QMap<quint32, CUserDevice*> devices = m_Devices;
    for (CUserDevice* device : devices) {
        if (device->getRegServerDeviceID() != regServerDeviceID || device->getDeviceGlobalID() == deviceGlobalID)
            continue;
        if (!device->setDeviceStatus(CUserDevice::D_INACTIVE, time))
            KL_WARNING << "Unable to deactivate device:" << m_UserID << device->getDeviceID() << regServerDeviceID;
    }
}

CUserDevice* CSpaceUser::getDeviceByGlobalID(const QString& deviceGlobalID) const
{
    for (CUserDevice* device : m_Devices) {
        if (device->getDeviceGlobalID() == deviceGlobalID)
            return device;
    }
    return nullptr;
}

CUserDevice* CSpaceUser::getFirstJoinedDevice() const
{
    CUserDevice* first = nullptr;
    for (CUserDevice* device : m_Devices) {
        if (!first || device->getJoinTime() < first->getJoinTime())
            first = device;
    }
    return first;
}

CUserDevice* CSpaceUser::getLastActiveDevice() const
{
    CUserDevice* last = nullptr;
    for (CUserDevice* device : m_Devices) {
        if (device->getStatus() != CUserDevice::D_ACTIVE)
            continue;
        if (!last || device->getLastActiveTime() > last->getLastActiveTime())
            last = device;
    }
    return last;
}

QString CSpaceUser::getDisplayName(quint32 spaceID) const
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    // Only a Space in memory: this runs under the Space's own lock, where
    // loading a row could wait for the database.
    const QSharedPointer<CSpace> space =
        spaces && spaceID ? spaces->debug_getSpacePointer(spaceID, CSpace::LK_None, nullptr, __FILE__, __LINE__)
                          : nullptr;
    // A local user who may not see the members sees only himself.
    const bool mayShow = space && !CRightMap::isReadOnlyAnonymous(space->getLocalUserRights(true));
    const bool isLocalUser = !m_UserName.isEmpty() && m_UserName == ALoginAccount::current()->getRegUserName();
    if (!mayShow && !isLocalUser)
        return QStringLiteral("User #%1").arg(m_AddressID);

    CSettings* settings = CSettings::instance();
    if (settings && settings->getSettingAsBool(CSetting::DisplayFullName)) {
        CUserManager* users = CUserManager::instance();
        const QString fullName = users && m_AddressID ? users->getFullNameByAdressID(m_AddressID) : QString();
        if (!fullName.isEmpty())
            return fullName;
        if (!m_MemberFullName.isEmpty())
            return m_MemberFullName;
    }
    if (m_UserName.isEmpty())
        return m_RegEmail;
    if (CUserAddress::isMagicName(m_UserName) && !m_RegEmail.isEmpty())
        return m_RegEmail;
    return m_UserName;
}

CUserProfile CSpaceUser::getUserProfile() const
{
    CUserManager* users = CKernel::sUserManager();
    const CUserAddress address = users && m_AddressID ? users->getAddress(m_AddressID) : CUserAddress();
    return CUserProfile(address.getFullName(), address.getRegEmail(), address.getPhone(), address.getMobile(),
                        QString());
}

QString CSpaceUser::getUserStatusMessage() const
{
    switch (m_Status) {
    case U_ACTIVE:
        return QCoreApplication::translate("SPACEFOLDER", "Joined Space");
    case U_INVITED_NOT_REGISTERED:
        return QCoreApplication::translate("CSpaceUser", "Invited via email");
    case U_INVITED:
        return QCoreApplication::translate("CSpaceUser", "Invited");
    case U_INACTIVE:
        return QCoreApplication::translate("SPACEFOLDER", "Left Space");
    case U_KICKED:
        return QCoreApplication::translate("SPACEFOLDER", "Kicked");
    default:
        KL_ASSERT(false);
        return QString();
    }
}
