// The devices of a Space's members by their two keys: the global device ID
// that events carry, and the device row ID. Guarded by a lock of its own, so
// it can be read while the Space is held only for reading.
#pragma once

#include "core/CLocking.h"
#include "core/CMember.h"

#include <QHash>
#include <QMap>
#include <QString>

class CDeviceMap
{
public:
    CDeviceMap() = default;
    CDeviceMap(const CDeviceMap&) = delete;
    CDeviceMap& operator=(const CDeviceMap&) = delete;

    // All zero when the device is not known. An empty ID asserts.
    CMember getMember(const QString& deviceGlobalID) const;
    // All zero when the device is not known. Device ID 0 asserts.
    CMember getMember(quint32 deviceID) const;
    quint32 getUserID(quint32 deviceID) const;
    // Empty when not known; device ID 0 asserts.
    QString getDeviceGlobalID(quint32 deviceID) const;
    // Device ID to member, copied.
    QMap<quint32, CMember> getLocalDeviceMap() const;

    // Adds the device when the global ID is given and all three IDs of the
    // member are set; false otherwise. A device's new global ID replaces
    // its old one.
    bool add(const QString& deviceGlobalID, const CMember& member);
    // False when the device is not in the map (or ID 0 / an empty ID).
    bool remove(quint32 deviceID);
    bool remove(const QString& deviceGlobalID);
    void clear();

private:
    CReadWriteLock m_Lock;
    QHash<QString, quint32> m_DeviceIDs;
    QMap<quint32, CMember> m_Members;
    QHash<quint32, QString> m_GlobalIDs;
};
