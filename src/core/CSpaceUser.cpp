#include "core/CSpaceUser.h"

#include "core/CDeviceMap.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"

CSpaceUser::~CSpaceUser()
{
    deleteAllDevices();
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
    m_UserName = row.valueAsString(QStringLiteral("UserRegName"), nullptr, true);
    m_RegServerName = row.valueAsString(QStringLiteral("RegServerName"), nullptr, true);
    m_RegEmail = row.valueAsString(QStringLiteral("RegEmail"), nullptr, true);

    deleteAllDevices();
    CDBQuery devices = CDBAPI().getUserDevices(m_UserID, CDBGlobal::LIMIT_None, 0);
    if (!devices.isActive())
        return false;
    while (devices.next()) {
        const quint32 deviceID = devices.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        if (deviceID == 0)
            continue;
        addDevice(deviceID, m_UserID, m_AddressID, devices.valueAsString(QStringLiteral("DeviceGlobalID"), nullptr, true),
                  static_cast<CUserDevice::DStatus>(devices.valueAsUInt(QStringLiteral("DeviceStatus"), nullptr, true)),
                  devices.valueAsUInt(QStringLiteral("RegServerDeviceID"), nullptr, true),
                  CQDateTimeConverter::convertDoubleToQDateTime(
                      devices.valueAsDouble(QStringLiteral("LastActiveTime"), nullptr, true),
                      CQDateTimeConverter::ZeroIsNull),
                  static_cast<CSettings::DevCat>(devices.valueAsInt(QStringLiteral("DeviceCatagory"), nullptr, true)),
                  devices.valueAsString(QStringLiteral("DeviceName"), nullptr, true),
                  devices.valueAsString(QStringLiteral("DeviceType"), nullptr, true), deviceMap);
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
}

CUserDevice* CSpaceUser::addDevice(quint32 deviceID, quint32 userID, quint32 addressID, const QString& deviceGlobalID,
                                   CUserDevice::DStatus status, quint32 regServerDeviceID, const QDateTime& time,
                                   CSettings::DevCat category, const QString& name, const QString& type,
                                   CDeviceMap& deviceMap)
{
    CUserDevice* device =
        new CUserDevice(deviceID, userID, deviceGlobalID, status, regServerDeviceID, time, category, name, type);
    delete m_Devices.value(deviceID, nullptr);
    m_Devices.insert(deviceID, device);
    deviceMap.add(deviceGlobalID, CMember(addressID, userID, deviceID));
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
    if (!CDBAPI().updateUserStatus(m_UserID, status, time, keepStatusTime))
        return false;
    m_Status = status;
    m_LastActiveTime = time;
    return true;
}

bool CSpaceUser::setDeviceStatus(CSpace* space, quint32 deviceID, CUserDevice::DStatus status, const QDateTime& time)
{
    CUserDevice* device = m_Devices.value(deviceID, nullptr);
    if (!device)
        return false;
    if (!CDBAPI().updateDeviceStatus(deviceID, status, time))
        return false;
    device->setStatus(status);
    if (status != 0 && space)
        space->deleteAllSoftLocks(static_cast<quint64>(device->getRegServerDeviceID()));
    return true;
}

QString CSpaceUser::getDisplayName(quint32) const
{
    return m_UserName.isEmpty() ? m_RegEmail : m_UserName;
}
