#include "core/CUserDevice.h"

#include "core/CDeviceMap.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CQDateTimeConverter.h"

bool CUserDevice::setDeviceDetails(quint32 addressID, CDBQuery& row, CDeviceMap& deviceMap)
{
    const quint32 deviceID = row.valueAsUInt(QStringLiteral("ID"), nullptr, true);
    if (deviceID == 0)
        return false;
    m_DeviceID = deviceID;
    m_UserID = row.valueAsUInt(QStringLiteral("DeviceUserID"), nullptr, true);
    m_DeviceGlobalID = row.valueAsString(QStringLiteral("DeviceGlobalID"), nullptr, true);
    m_Status = static_cast<DStatus>(row.valueAsUInt(QStringLiteral("DeviceStatus"), nullptr, true));
    m_RegServerDeviceID = row.valueAsUInt(QStringLiteral("RegServerDeviceID"), nullptr, true);
    m_LastActiveTime = CQDateTimeConverter::convertDoubleToQDateTime(
        row.valueAsDouble(QStringLiteral("LastActiveTime"), nullptr, true), CQDateTimeConverter::ZeroIsNull);
    m_JoinTime = CQDateTimeConverter::convertDoubleToQDateTime(
        row.valueAsDouble(QStringLiteral("JoinTime"), nullptr, true), CQDateTimeConverter::ZeroIsEpoch);
    m_Category = static_cast<CSettings::DevCat>(row.valueAsInt(QStringLiteral("DeviceCatagory"), nullptr, true));
    m_Name = row.valueAsString(QStringLiteral("DeviceName"), nullptr, true);
    m_Type = row.valueAsString(QStringLiteral("DeviceType"), nullptr, true);
    // Loading keeps what is stored: no incarnation is retired here.
    deviceMap.add(m_DeviceGlobalID, CMember(addressID, m_UserID, m_DeviceID));
    return true;
}

bool CUserDevice::setDeviceStatus(DStatus status, const QDateTime& time)
{
    if (status == m_Status)
        return true;
    if (!CDBAPI().updateDeviceStatus(m_DeviceID, status, time))
        return false;
    m_Status = status;
    if (status == D_ACTIVE)
        m_JoinTime = time;
    return true;
}
