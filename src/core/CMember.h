// Who a device of a Space belongs to: its address-book entry, its member
// (user) row and its device row. A member record means something only when
// all three IDs are set.
#pragma once

#include <QtGlobal>

class CMember
{
public:
    CMember() = default;
    CMember(quint32 addressID, quint32 userID, quint32 deviceID)
        : m_AddressID(addressID), m_UserID(userID), m_DeviceID(deviceID)
    {
    }

    quint32 getAddressID() const { return m_AddressID; }
    quint32 getUserID() const { return m_UserID; }
    quint32 getDeviceID() const { return m_DeviceID; }
    bool isValid() const { return m_AddressID != 0 && m_UserID != 0 && m_DeviceID != 0; }
    void clear() { *this = CMember(); }

    bool operator==(const CMember& other) const
    {
        return m_AddressID == other.m_AddressID && m_UserID == other.m_UserID && m_DeviceID == other.m_DeviceID;
    }
    bool operator!=(const CMember& other) const { return !(*this == other); }

private:
    quint32 m_AddressID = 0;
    quint32 m_UserID = 0;
    quint32 m_DeviceID = 0;
};
