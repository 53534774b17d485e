// Members of Spaces, their devices, the address book and the invitations
// the registration server delivered.
#include "db/CDBAPI.h"

#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

using CDBStatement::exec;
using CDBStatement::nullIfEmpty;
using CDBStatement::numbers;
using CDBStatement::run;
using CDBStatement::time;
using CDBStatement::timeOrNull;

namespace {

const QString kUnknownState = QStringLiteral("UnknownState");

// Appends the paging pieces of the member reads: the cursor when lastID is
// set, the order unless the limit is 1, the limit when positive.
void page(QString& statement, QVariantList& values, const QString& cursor, const QString& order,
          CDBGlobal::Limit limit, unsigned int lastID)
{
    if (lastID != 0) {
        statement += cursor;
        values.append(lastID);
    }
    if (limit != CDBGlobal::LIMIT_One)
        statement += order;
    if (limit > 0) {
        statement += QStringLiteral(" LIMIT ?");
        values.append(static_cast<int>(limit));
    }
}

bool insertAndGetID(const QString& statement, const QVariantList& values, unsigned int& id)
{
    CDBQuery query = CDBStatement::bound(statement, values);
    return query.isPrepared() && query.execute() && query.getLastInsertID(id);
}

} // namespace

QString CDBAPI::getUserStateColumn(CSpaceUser::UStatus status)
{
    switch (status) {
    case CSpaceUser::U_ACTIVE:
    case CSpaceUser::U_NOT_IN_SPACE:
        return QStringLiteral("JoinTime");
    case CSpaceUser::U_INVITED_NOT_REGISTERED:
    case CSpaceUser::U_INVITED:
        return QStringLiteral("InviteTime");
    case CSpaceUser::U_INACTIVE:
        return QStringLiteral("LeaveTime");
    case CSpaceUser::U_KICKED:
        return QStringLiteral("KickTime");
    }
    return kUnknownState;
}

QString CDBAPI::getDeviceStateColumn(CUserDevice::DStatus status)
{
    switch (status) {
    case CUserDevice::D_ACTIVE:
        return QStringLiteral("JoinTime");
    case CUserDevice::D_INACTIVE:
        return QStringLiteral("LeaveTime");
    case CUserDevice::D_KICKED:
        return QStringLiteral("KickTime");
    default:
        return kUnknownState;
    }
}

// ---- Invitations ----------------------------------------------------------------

CDBQuery CDBAPI::getAllInvitationAsc(unsigned int registrationID)
{
    return run(QStringLiteral("SELECT * FROM tbl_invitation WHERE RegistrationID = ? ORDER BY ID ASC"),
               {registrationID});
}

CDBQuery CDBAPI::getAllInvitationTexts()
{
    return CDBStatement::runPlain(QStringLiteral("SELECT ID, MessageText FROM tbl_invitation"));
}

bool CDBAPI::updateInvitationMessageText(unsigned int id, const QString& messageText)
{
    return exec(QStringLiteral("UPDATE tbl_invitation SET MessageText = ? WHERE ID = ?"), {messageText, id});
}

bool CDBAPI::markInvitationAsRead(unsigned int id)
{
    return exec(QStringLiteral("UPDATE tbl_invitation SET Flags = (Flags | 1) WHERE ID = ?"), {id});
}

bool CDBAPI::markInvitationsAsReadByServerMessageIDs(const QList<unsigned int>& serverMessageIDs)
{
    return CDBStatement::execPlain(
        QStringLiteral("UPDATE tbl_invitation SET Flags = (Flags | 1) WHERE ServerMessageID IN (%1)")
            .arg(numbers(serverMessageIDs)));
}

bool CDBAPI::setInvitationFlags(unsigned int id, CInvitation::InvitationFlags flags)
{
    return exec(QStringLiteral("UPDATE tbl_invitation SET Flags = ? WHERE ID = ?"), {unsigned(flags), id});
}

bool CDBAPI::setInvitationDataRetention(unsigned int id, CSpace::DataRetentionType type, unsigned int period)
{
    return exec(QStringLiteral("UPDATE tbl_invitation SET DataRetentionType = ?, DataRetentionPeriod = ? WHERE ID = ?"),
                {static_cast<int>(type), period, id});
}

bool CDBAPI::setInvitationDefaultJoinMode(unsigned int id, CSpace::DefaultJoinMode mode)
{
    return setValueByID(id, QStringLiteral("tbl_invitation"), QStringLiteral("DefaultJoinMode"),
                        static_cast<int>(mode));
}

bool CDBAPI::deleteInvitation(unsigned int id)
{
    return deleteRowsByID(QStringLiteral("tbl_invitation"), QStringLiteral("ID"), id, QString());
}

bool CDBAPI::insertInvitation(unsigned int registrationID, unsigned int serverMessageID, QString messageText,
                              unsigned int replacedID, unsigned int& id)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    if (replacedID != 0 && !deleteInvitation(replacedID))
        return false;
    if (!insertAndGetID(QStringLiteral("INSERT INTO tbl_invitation (RegistrationID, ServerMessageID, MessageText) "
                                       "VALUES (?, ?, ?)"),
                        {registrationID, serverMessageID, messageText}, id))
        return false;
    return guard.commit();
}

// ---- Address book ---------------------------------------------------------------

CDBQuery CDBAPI::getAllAddresses(unsigned int registrationID)
{
    return run(QStringLiteral("SELECT * FROM tbl_addressbook WHERE RegistrationID = ?"), {registrationID});
}

CDBQuery CDBAPI::getAllAddressesToCheck(unsigned int registrationID, int maxRows)
{
    return run(QStringLiteral("SELECT ID, RegServerName FROM tbl_addressbook WHERE RegistrationID = ? AND "
                              "(AddressFlags & 1) = 0 AND (AddressFlags & 4) != 0 ORDER BY RegServerName LIMIT %1")
                   .arg(maxRows),
               {registrationID});
}

CDBQuery CDBAPI::getAllAddressesBySpaceID(unsigned int spaceID, CDBGlobal::Limit limit, unsigned int lastID)
{
    QString statement = QStringLiteral(
        "SELECT a.* FROM tbl_addressbook a, tbl_user u WHERE u.UserSpaceID = ? AND u.AddressID = a.ID");
    QVariantList values{spaceID};
    page(statement, values, QStringLiteral(" AND a.ID > ?"), QStringLiteral(" ORDER BY a.ID ASC"), limit, lastID);
    return run(statement, values);
}

bool CDBAPI::insertAddress(unsigned int registrationID, const QString& userRegName, const QString& regServerName,
                           const QString& regEmail, const QString& minimumClientVersion,
                           CUserAddress::AFlags flags, QString userProfile, unsigned int& id)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_addressbook (RegistrationID, UserRegName, RegServerName, RegEmail, "
                       "AddressFlags, MinimumClientVersion, UserProfile) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, registrationID);
    query.bindValue(1, nullIfEmpty(userRegName));
    query.bindValue(2, regServerName);
    query.bindValue(3, nullIfEmpty(regEmail));
    query.bindValue(4, static_cast<int>(flags));
    query.bindValue(5, nullIfEmpty(minimumClientVersion));
    query.bindValue(6, userProfile);
    return query.execute() && query.getLastInsertID(id);
}

bool CDBAPI::updateAddress(unsigned int id, const QString& userRegName, const QString& regServerName,
                           const QString& regEmail, const QString& minimumClientVersion,
                           const CUserAddress::AFlags* flags, const QString* userProfile)
{
    QString statement = QStringLiteral(
        "UPDATE tbl_addressbook SET UserRegName = ?, RegServerName = ?, RegEmail = ?, MinimumClientVersion = ?");
    QVariantList values{nullIfEmpty(userRegName), QVariant(regServerName), nullIfEmpty(regEmail),
                        nullIfEmpty(minimumClientVersion)};
    if (flags) {
        statement += QStringLiteral(", AddressFlags = ?");
        values.append(static_cast<int>(*flags));
    }
    if (userProfile) {
        statement += QStringLiteral(", UserProfile = ?");
        values.append(*userProfile);
    }
    statement += QStringLiteral(" WHERE ID = ?");
    values.append(id);
    return exec(statement, values);
}

bool CDBAPI::updateAddressFlags(unsigned int id, CUserAddress::AFlags flags)
{
    return exec(QStringLiteral("UPDATE tbl_addressbook SET AddressFlags = ? WHERE ID = ?"),
                {static_cast<int>(flags), id});
}

bool CDBAPI::updateAddressSetToCheck(unsigned int registrationID)
{
    return exec(QStringLiteral("UPDATE tbl_addressbook SET AddressFlags = AddressFlags | 4 WHERE  RegistrationID = ? "
                               "AND (AddressFlags & 1) = 0"),
                {registrationID});
}

// ---- Members --------------------------------------------------------------------

CDBQuery CDBAPI::getSpaceUsers(unsigned int spaceID, CDBGlobal::Limit limit, unsigned int lastID)
{
    QString statement = QStringLiteral("SELECT u.*, a.UserRegName, a.RegServerName, a.RegEmail FROM tbl_user u, "
                                       "tbl_addressbook a WHERE UserSpaceID = ? AND AddressID = a.ID");
    QVariantList values{spaceID};
    page(statement, values, QStringLiteral(" AND u.ID > ?"), QStringLiteral(" ORDER BY u.ID ASC"), limit, lastID);
    return run(statement, values);
}

bool CDBAPI::updateUserUInt(unsigned int id, const QString& column, unsigned int value)
{
    // The column is written into the statement: only columns of tbl_user.
    if (!isSchemaColumn(QStringLiteral("tbl_user"), column)) {
        klPrintAssert("isSchemaColumn(\"tbl_user\", column)", __FILE__, __LINE__);
        return false;
    }
    return exec(QStringLiteral("UPDATE tbl_user SET %1 = ? WHERE ID = ?").arg(column), {value, id});
}

bool CDBAPI::updateUser(unsigned int id, CSpaceUser::UStatus status, QDateTime joinTime, QDateTime leaveTime,
                        QDateTime inviteTime, QDateTime kickTime, QDateTime lastActiveTime,
                        CRightMap::ERightFlags rights)
{
    return exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ?, JoinTime = ?, LeaveTime = ?, InviteTime = ?, "
                               "KickTime = ?, LastActiveTime = ?, UserRights = ? WHERE ID = ?"),
                {static_cast<int>(status), time(joinTime), time(leaveTime), time(inviteTime), time(kickTime),
                 time(lastActiveTime), unsigned(rights), id});
}

bool CDBAPI::updateUserStatus(unsigned int id, CSpaceUser::UStatus status, QDateTime when, bool keepStatusTime)
{
    const QVariant at = time(when);
    if (keepStatusTime)
        return exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ?, LastActiveTime = ? WHERE ID = ?"),
                    {static_cast<int>(status), at, id});
    return exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ?, %1 = ?, LastActiveTime = ? WHERE ID = ?")
                    .arg(getUserStateColumn(status)),
                {static_cast<int>(status), at, at, id});
}

bool CDBAPI::updateUser(unsigned int id, CSpaceUser::UStatus status, QDateTime when,
                        CRightMap::ERightFlags rights, bool keepStatusTime)
{
    const QVariant at = time(when);
    if (keepStatusTime)
        return exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ?, LastActiveTime = ?, UserRights = ? WHERE ID "
                                   "= ?"),
                    {static_cast<int>(status), at, unsigned(rights), id});
    return exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ?, %1 = ?, LastActiveTime = ?, UserRights = ? "
                               "WHERE ID = ?")
                    .arg(getUserStateColumn(status)),
                {static_cast<int>(status), at, at, unsigned(rights), id});
}

bool CDBAPI::insertUser(unsigned int spaceID, unsigned int addressID, CSpaceUser::UStatus status, QDateTime when,
                        CRightMap::ERightFlags rights, unsigned int& id, bool keepStatusTime)
{
    const QVariant at = time(when);
    if (keepStatusTime)
        return insertAndGetID(QStringLiteral("INSERT INTO tbl_user (UserSpaceID, AddressID, UserStatus, "
                                             "LastActiveTime, UserRights) VALUES (?, ?, ?, ?, ?)"),
                              {spaceID, addressID, static_cast<int>(status), at, unsigned(rights)}, id);
    return insertAndGetID(QStringLiteral("INSERT INTO tbl_user (UserSpaceID, AddressID, UserStatus, %1, "
                                         "LastActiveTime, UserRights) VALUES (?, ?, ?, ?, ?, ?)")
                              .arg(getUserStateColumn(status)),
                          {spaceID, addressID, static_cast<int>(status), at, at, unsigned(rights)}, id);
}

bool CDBAPI::insertUser(unsigned int spaceID, unsigned int addressID, CSpaceUser::UStatus status,
                        QDateTime joinTime, QDateTime leaveTime, QDateTime inviteTime, QDateTime kickTime,
                        QDateTime lastActiveTime, CRightMap::ERightFlags rights, unsigned int& id)
{
    return insertAndGetID(QStringLiteral("INSERT INTO tbl_user (UserSpaceID, AddressID, UserStatus, JoinTime, "
                                         "LeaveTime, InviteTime, KickTime, LastActiveTime, UserRights) VALUES (?, ?, "
                                         "?, ?, ?, ?, ?, ?, ?)"),
                          {spaceID, addressID, static_cast<int>(status), timeOrNull(joinTime),
                           timeOrNull(leaveTime), timeOrNull(inviteTime), timeOrNull(kickTime),
                           time(lastActiveTime), unsigned(rights)},
                          id);
}

CDBQuery CDBAPI::getUsersBetweenTimestamps(const QSet<unsigned int>& spaceIDs, const QDateTime& from,
                                           const QDateTime& to)
{
    const QVariant start = time(from);
    const QVariant end = time(to);
    return run(QStringLiteral("SELECT * FROM tbl_user WHERE UserSpaceID IN (%1) AND NOT UserStatus IN (%2) AND "
                              "((JoinTime BETWEEN ? AND ?) OR (LeaveTime BETWEEN ? AND ?) OR (InviteTime BETWEEN ? "
                              "AND ?) OR (KickTime BETWEEN ? AND ?))")
                   .arg(numbers(spaceIDs))
                   .arg(int(CSpaceUser::U_NOT_IN_SPACE)),
               {start, end, start, end, start, end, start, end});
}

// ---- Devices --------------------------------------------------------------------

CDBQuery CDBAPI::getSpaceDevicesUserIDDeviceIDASC(unsigned int spaceID, CDBGlobal::Limit limit,
                                                  unsigned int lastUserID, unsigned int lastDeviceID)
{
    QString statement = QStringLiteral("SELECT d.* FROM tbl_device d, tbl_user u WHERE u.UserSpaceID = ? AND "
                                       "d.DeviceUserID = u.ID AND d.DeviceUserID >= ? AND (d.DeviceUserID > ? OR "
                                       "d.ID > ?)");
    QVariantList values{spaceID, lastUserID, lastUserID, lastDeviceID};
    if (limit != CDBGlobal::LIMIT_One)
        statement += QStringLiteral(" ORDER BY d.DeviceUserID ASC, d.ID ASC");
    if (limit > 0) {
        statement += QStringLiteral(" LIMIT ?");
        values.append(static_cast<int>(limit));
    }
    return run(statement, values);
}

CDBQuery CDBAPI::getUserDevices(unsigned int userID, CDBGlobal::Limit limit, unsigned int lastID)
{
    return getRowsByIDAsc(QStringLiteral("tbl_device"), QStringLiteral("DeviceUserID"), userID, QString(), limit,
                          lastID);
}

bool CDBAPI::updateDeviceStatus(unsigned int id, CUserDevice::DStatus status, QDateTime when)
{
    const QVariant at = time(when);
    return exec(QStringLiteral("UPDATE tbl_device SET DeviceStatus = ?, %1 = ?, LastActiveTime = ? WHERE ID = ?")
                    .arg(getDeviceStateColumn(status)),
                {static_cast<int>(status), at, at, id});
}

bool CDBAPI::insertDevice(unsigned int userID, QString deviceGlobalID, CUserDevice::DStatus status,
                          unsigned int regServerDeviceID, QDateTime when, CSettings::DevCat catagory,
                          QString deviceName, QString deviceType, unsigned int& id)
{
    if (catagory == 0)
        klPrintAssert("catagory != 0", __FILE__, __LINE__);
    const QVariant at = time(when);
    return insertAndGetID(QStringLiteral("INSERT INTO tbl_device (DeviceUserID, DeviceGlobalID, DeviceStatus, "
                                         "RegServerDeviceID, %1, LastActiveTime, DeviceCatagory, DeviceName, "
                                         "DeviceType ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                              .arg(getDeviceStateColumn(status)),
                          {userID, deviceGlobalID, static_cast<int>(status), regServerDeviceID, at, at, catagory,
                           deviceName, deviceType},
                          id);
}

bool CDBAPI::insertDevice(unsigned int userID, QString deviceGlobalID, CUserDevice::DStatus status,
                          unsigned int regServerDeviceID, QDateTime joinTime, QDateTime leaveTime,
                          QDateTime kickTime, QDateTime lastActiveTime, CSettings::DevCat catagory,
                          QString deviceName, QString deviceType, unsigned int& id)
{
    if (catagory == 0)
        klPrintAssert("catagory != 0", __FILE__, __LINE__);
    return insertAndGetID(QStringLiteral("INSERT INTO tbl_device (DeviceUserID, DeviceGlobalID, DeviceStatus, "
                                         "RegServerDeviceID, JoinTime, LeaveTime, KickTime, LastActiveTime, "
                                         "DeviceCatagory, DeviceName, DeviceType ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                         "?, ?, ?)"),
                          {userID, deviceGlobalID, static_cast<int>(status), regServerDeviceID, timeOrNull(joinTime),
                           timeOrNull(leaveTime), timeOrNull(kickTime), time(lastActiveTime), catagory, deviceName,
                           deviceType},
                          id);
}

bool CDBAPI::deleteDevices(unsigned int userID, const QList<unsigned int>& keptIDs)
{
    if (keptIDs.isEmpty())
        return deleteRowsByID(QStringLiteral("tbl_device"), QStringLiteral("DeviceUserID"), userID, QString());
    return CDBStatement::execPlain(QStringLiteral("DELETE FROM tbl_device WHERE DeviceUserID = %1 AND NOT ID IN (%2)")
                                       .arg(userID)
                                       .arg(numbers(keptIDs)));
}

bool CDBAPI::deleteUsersAndDevices(unsigned int spaceID, bool keepCreator, bool keepLocalUser, bool keepLocalDevice)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery members = run(QStringLiteral("SELECT u.ID, s.SpaceCreator, s.LocalUser, s.LocalDevice FROM tbl_user u, "
                                          "tbl_space s WHERE u.UserSpaceID = ? AND u.UserSpaceID = s.ID"),
                           {spaceID});
    if (!members.isActive())
        return false;
    while (members.next()) {
        const unsigned int userID = members.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        const bool isCreator = userID == members.valueAsUInt(QStringLiteral("SpaceCreator"), nullptr, true);
        const bool isLocalUser = userID == members.valueAsUInt(QStringLiteral("LocalUser"), nullptr, true);
        QList<unsigned int> kept;
        if (isLocalUser && keepLocalDevice)
            kept.append(members.valueAsUInt(QStringLiteral("LocalDevice"), nullptr, true));
        if (!deleteDevices(userID, kept))
            return false;
        if ((isCreator && keepCreator) || (isLocalUser && keepLocalUser))
            continue;
        if (!deleteRowsByID(QStringLiteral("tbl_user"), QStringLiteral("ID"), userID, QString()))
            return false;
    }
    return guard.commit();
}
