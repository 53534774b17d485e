// A member of a Space (a row of tbl_user) with its devices. The Space owns
// its members, and each member owns its devices. No lock of its own: read
// under the Space's read lock, changed under its write lock.
#pragma once

#include "core/CRightMap.h"
#include "core/CUserDevice.h"
#include "core/CUserProfile.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

class CDBQuery;
class CSpace;
class CDeviceMap;

class CSpaceUser : public QObject, private CKernel
{
    Q_OBJECT

public:
    // Stored in tbl_user.UserStatus; 3 is no status.
    enum UStatus {
        U_ACTIVE = 0,
        U_INVITED_NOT_REGISTERED = 1,
        U_INVITED = 2,
        U_INACTIVE = 4,
        U_KICKED = 5,
        U_NOT_IN_SPACE = 6
    };
    Q_ENUM(UStatus)

    // Inactive, without rights.
    CSpaceUser();
    ~CSpaceUser() override;
    CSpaceUser(const CSpaceUser&) = delete;
    CSpaceUser& operator=(const CSpaceUser&) = delete;

    // Loads the member from a row of CDBAPI::getSpaceUsers (member columns
    // with the address-book user name, server and e-mail), then its devices
    // from tbl_device, adding each to the Space's device map. False when the
    // row is not usable or the devices cannot be read.
    bool setUserDetails(CDBQuery& row, CDeviceMap& deviceMap);
    void setUserDetails(quint32 userID, quint32 spaceID, quint32 addressID, const QString& userName, UStatus status,
                        CRightMap::ERightFlags rights, const QDateTime& time);

    // Makes the device, adds it to this member and to the device map; an
    // active one retires the older incarnations of its installation.
    CUserDevice* addDevice(quint32 deviceID, quint32 userID, quint32 addressID, const QString& deviceGlobalID,
                           CUserDevice::DStatus status, quint32 regServerDeviceID, const QDateTime& time,
                           CSettings::DevCat category, const QString& name, const QString& type,
                           CDeviceMap& deviceMap);
    void deleteAllDevices();

    // Stores a new status with its time (the time of the status column too,
    // unless kept); memory follows a successful write. The same status
    // writes nothing.
    bool setUserStatus(UStatus status, const QDateTime& time, bool keepStatusTime);
    // Stores a device's status; a device that stops being joined loses its
    // soft locks in the Space, one that joins retires its older
    // incarnations.
    bool setDeviceStatus(CSpace* space, quint32 deviceID, CUserDevice::DStatus status, const QDateTime& time);
    // Every other device of this installation (registration-server device
    // ID) with another global ID becomes inactive.
    void deactivateLocalDevices(quint32 regServerDeviceID, const QString& deviceGlobalID, const QDateTime& time);
    // The name the member is shown by to the local user in the Space: "User
    // #<address ID>" while the local user may not see members; the full
    // name when asked for; the user name, or the e-mail for none or a
    // placeholder.
    QString getDisplayName(quint32 spaceID) const;
    // Translated; empty (and asserting) for a status without a text.
    QString getUserStatusMessage() const;
    // The member's profile as its address-book entry holds it (the account's
    // own for the local user): full name, registration e-mail, phone and
    // mobile; notes are never shared, so they stay empty.
    CUserProfile getUserProfile() const;
    // A full name held in memory only; nothing fills it yet.
    QString getMemberFullName() const { return m_MemberFullName; }

    quint32 getUserID() const { return m_UserID; }
    quint32 getSpaceID() const { return m_SpaceID; }
    quint32 getAddressID() const { return m_AddressID; }
    QString getUserName() const { return m_UserName; }
    // The entry's registration server, else the current account's.
    QString getRegServerName() const;
    QString getRegEmail() const { return m_RegEmail; }
    UStatus getUserStatus() const { return m_Status; }
    QDateTime getLastActiveTime() const { return m_LastActiveTime; }
    // When the member joined, as stored with the member; null before a join.
    QDateTime getJoinTime() const { return m_JoinTime; }
    // The stored rights.
    CRightMap::ERightFlags getStoredRights() const { return m_Rights; }
    // The rights that count: Read/Write for the inbox user; Administrator
    // for the owner (when asked to treat the owner so) unless its rights are
    // Master-User rights; the stored rights otherwise.
    CRightMap::ERightFlags getUserRights(quint32 ownerUserID, bool ownerIsAdministrator) const;
    // Stores new rights (never for a member holding Master-User rights;
    // the same rights write nothing); with send_event also as an outgoing
    // ET_SetUserData event with its activity entry, in one transaction. The
    // caller holds the Space for writing.
    bool setUserRights(CSpace* space, bool send_event, CRightMap::ERightFlags rights);
    // The user name is the setting "master-user".
    bool isMasterUser() const;
    // The user name is the setting "inbox-user" and not the master user.
    bool isInboxUser() const;

    QMap<quint32, CUserDevice*> getDevices() const { return m_Devices; }
    CUserDevice* getDevice(quint32 deviceID) const { return m_Devices.value(deviceID, nullptr); }
    CUserDevice* getDeviceByGlobalID(const QString& deviceGlobalID) const;
    // The earliest join time, the lower device ID on a tie; null for none.
    CUserDevice* getFirstJoinedDevice() const;
    // Among active devices the latest last-active time; null for none.
    CUserDevice* getLastActiveDevice() const;
    int getActiveDeviceCount() const;

signals:
    void doUserModified(quint32 spaceID, quint32 userID);

private:
    quint32 m_UserID = 0;
    quint32 m_SpaceID = 0;
    quint32 m_AddressID = 0;
    QString m_UserName;
    QString m_RegServerName;
    QString m_RegEmail;
    UStatus m_Status = U_INACTIVE;
    CRightMap::ERightFlags m_Rights;
    QDateTime m_LastActiveTime;
    QDateTime m_JoinTime;
    QString m_MemberFullName;
    QMap<quint32, CUserDevice*> m_Devices;
};
