#include "core/CDeviceMap.h"

#include "kernel/CGlobal.h"

namespace {

// Holds the map's lock for reading for a scope.
class CReadLocker
{
public:
    explicit CReadLocker(const CReadWriteLock* lock) : m_Lock(lock) { m_Lock->lockForRead(); }
    ~CReadLocker() { m_Lock->unlock(); }
    CReadLocker(const CReadLocker&) = delete;
    CReadLocker& operator=(const CReadLocker&) = delete;

private:
    const CReadWriteLock* m_Lock;
};

} // namespace

CMember CDeviceMap::getMember(const QString& deviceGlobalID) const
{
    if (deviceGlobalID.isEmpty()) {
        klPrintAssert("!deviceGlobalID.isEmpty()", __FILE__, __LINE__);
        return CMember();
    }
    CReadLocker lock(&m_Lock);
    const quint32 deviceID = m_DeviceIDs.value(deviceGlobalID, 0);
    return deviceID ? m_Members.value(deviceID) : CMember();
}

CMember CDeviceMap::getMember(quint32 deviceID) const
{
    if (!deviceID) {
        klPrintAssert("deviceID", __FILE__, __LINE__);
        return CMember();
    }
    CReadLocker lock(&m_Lock);
    return m_Members.value(deviceID);
}

quint32 CDeviceMap::getUserID(quint32 deviceID) const
{
    if (deviceID == 0) {
        klPrintAssert("(deviceID > 0)", __FILE__, __LINE__);
        return 0;
    }
    CReadLocker lock(&m_Lock);
    return m_Members.value(deviceID).getUserID();
}

QString CDeviceMap::getDeviceGlobalID(quint32 deviceID) const
{
    if (deviceID == 0) {
        klPrintAssert("(deviceID > 0)", __FILE__, __LINE__);
        return QString();
    }
    CReadLocker lock(&m_Lock);
    return m_GlobalIDs.value(deviceID);
}

QMap<quint32, CMember> CDeviceMap::getLocalDeviceMap() const
{
    CReadLocker lock(&m_Lock);
    return m_Members;
}

bool CDeviceMap::add(const QString& deviceGlobalID, const CMember& member)
{
    if (deviceGlobalID.isEmpty()) {
        klPrintAssert("!deviceGlobalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!member.isValid()) {
        klPrintAssert("member.isValid()", __FILE__, __LINE__);
        return false;
    }
    CWriteLocker lock(&m_Lock);
    const QString previous = m_GlobalIDs.value(member.getDeviceID());
    if (!previous.isNull() && previous != deviceGlobalID)
        m_DeviceIDs.remove(previous);
    m_DeviceIDs.insert(deviceGlobalID, member.getDeviceID());
    m_Members.insert(member.getDeviceID(), member);
    m_GlobalIDs.insert(member.getDeviceID(), deviceGlobalID);
    return true;
}

bool CDeviceMap::remove(quint32 deviceID)
{
    if (deviceID == 0) {
        klPrintAssert("(deviceID > 0)", __FILE__, __LINE__);
        return false;
    }
    CWriteLocker lock(&m_Lock);
    if (!m_Members.contains(deviceID))
        return false;
    const QString globalID = m_GlobalIDs.value(deviceID);
    if (globalID.isEmpty() || m_DeviceIDs.value(globalID) != deviceID) {
        klPrintAssert("!deviceGlobalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    m_DeviceIDs.remove(globalID);
    m_GlobalIDs.remove(deviceID);
    m_Members.remove(deviceID);
    return true;
}

bool CDeviceMap::remove(const QString& deviceGlobalID)
{
    if (deviceGlobalID.isEmpty()) {
        klPrintAssert("!deviceGlobalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CWriteLocker lock(&m_Lock);
    const auto it = m_DeviceIDs.find(deviceGlobalID);
    if (it == m_DeviceIDs.end())
        return false;
    const quint32 deviceID = it.value();
    m_DeviceIDs.erase(it);
    m_Members.remove(deviceID);
    if (m_GlobalIDs.value(deviceID) == deviceGlobalID)
        m_GlobalIDs.remove(deviceID);
    return true;
}

void CDeviceMap::clear()
{
    CWriteLocker lock(&m_Lock);
    m_DeviceIDs.clear();
    m_Members.clear();
    m_GlobalIDs.clear();
}
