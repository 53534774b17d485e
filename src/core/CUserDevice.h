// A device of a Space member (a row of tbl_device): the member it belongs
// to, its global ID as events carry it, its state and what it told about
// itself.
#pragma once

#include "kernel/CSettings.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class CDBQuery;
class CDeviceMap;

class CUserDevice
{
    Q_GADGET

public:
    // Stored in tbl_device.DeviceStatus. Joined, left and kicked have a time
    // column of their own; the other states have none.
    enum DStatus {
        D_ACTIVE = 0,
        D_INVITED_NOT_REGISTERED = 1,
        D_INVITED = 2,
        D_UNKNOWN = 3,
        D_INACTIVE = 4,
        D_KICKED = 5,
        D_NOT_IN_SPACE = 6
    };
    Q_ENUM(DStatus)

    CUserDevice() = default;
    CUserDevice(quint32 deviceID, quint32 userID, const QString& deviceGlobalID, DStatus status,
                quint32 regServerDeviceID, const QDateTime& lastActiveTime, CSettings::DevCat category,
                const QString& name, const QString& type, const QDateTime& joinTime = QDateTime())
        : m_DeviceID(deviceID), m_UserID(userID), m_DeviceGlobalID(deviceGlobalID), m_Status(status),
          m_RegServerDeviceID(regServerDeviceID), m_LastActiveTime(lastActiveTime), m_JoinTime(joinTime),
          m_Category(category), m_Name(name), m_Type(type)
    {
    }
    virtual ~CUserDevice() = default;

    // Fills the device from a tbl_device row of a member with that address
    // and enters it into the device map under its global ID. False (nothing
    // entered) for a row without a device ID.
    bool setDeviceDetails(quint32 addressID, CDBQuery& row, CDeviceMap& deviceMap);

    // Stores the status with its time; memory follows a successful write
    // (a join also moves the join time). The same status writes nothing.
    bool setDeviceStatus(DStatus status, const QDateTime& time);

    quint32 getDeviceID() const { return m_DeviceID; }
    quint32 getUserID() const { return m_UserID; }
    QString getDeviceGlobalID() const { return m_DeviceGlobalID; }
    DStatus getStatus() const { return m_Status; }
    void setStatus(DStatus status) { m_Status = status; }
    quint32 getRegServerDeviceID() const { return m_RegServerDeviceID; }
    QDateTime getLastActiveTime() const { return m_LastActiveTime; }
    void setLastActiveTime(const QDateTime& time) { m_LastActiveTime = time; }
    QDateTime getJoinTime() const { return m_JoinTime; }
    CSettings::DevCat getCategory() const { return m_Category; }
    QString getName() const { return m_Name; }
    QString getType() const { return m_Type; }

private:
    quint32 m_DeviceID = 0;
    quint32 m_UserID = 0;
    QString m_DeviceGlobalID;
    DStatus m_Status = D_INACTIVE;
    quint32 m_RegServerDeviceID = 0;
    QDateTime m_LastActiveTime;
    QDateTime m_JoinTime;
    CSettings::DevCat m_Category = 0;
    QString m_Name;
    QString m_Type;
};
