#include "core/CUserDevice.h"

#include "db/CDBAPI.h"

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
