#include "RecordTestSupport.h"
#include "db/CDBAPI.h"

namespace {

class CDBAPIMembersTest : public CRecordTest
{
protected:
    static QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }
    static unsigned int addMember(unsigned int spaceID, unsigned int addressID, CSpaceUser::UStatus status,
                                  qint64 ms)
    {
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertUser(spaceID, addressID, status, at(ms), CRightMap::eFileChange, id, false));
        return id;
    }
    static unsigned int addDevice(unsigned int userID, const QString& globalID)
    {
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertDevice(userID, globalID, CUserDevice::D_ACTIVE, 1, at(1000), 1,
                                          QStringLiteral("pc"), QStringLiteral("linux"), id));
        return id;
    }
    static void addSpace(unsigned int id, unsigned int creator, unsigned int localUser, unsigned int localDevice)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, "
                                        "OriginalName, SpaceKey, URL, CreationTime, SpaceCreator, LocalUser, "
                                        "LocalDevice) VALUES (%1, 1, 5, 0, 'S%1', 's', x'00', x'00', 0.0, %2, %3, %4)")
                             .arg(id)
                             .arg(creator)
                             .arg(localUser)
                             .arg(localDevice)));
    }
    static QList<unsigned int> ids(CDBQuery query, const QString& column = QStringLiteral("ID"))
    {
        QList<unsigned int> result;
        while (query.next())
            result.append(query.valueAsUInt(column));
        return result;
    }
};

} // namespace

TEST_F(CDBAPIMembersTest, statusTimeColumns)
{
    const QList<QPair<int, QString>> users{{0, QStringLiteral("JoinTime")},     {1, QStringLiteral("InviteTime")},
                                           {2, QStringLiteral("InviteTime")},   {3, QStringLiteral("UnknownState")},
                                           {4, QStringLiteral("LeaveTime")},    {5, QStringLiteral("KickTime")},
                                           {6, QStringLiteral("JoinTime")},     {7, QStringLiteral("UnknownState")}};
    for (const auto& c : users)
        EXPECT_EQ(CDBAPI::getUserStateColumn(CSpaceUser::UStatus(c.first)), c.second) << c.first;
    const QList<QPair<int, QString>> devices{{0, QStringLiteral("JoinTime")},      {1, QStringLiteral("UnknownState")},
                                             {2, QStringLiteral("UnknownState")},  {4, QStringLiteral("LeaveTime")},
                                             {5, QStringLiteral("KickTime")},      {6, QStringLiteral("UnknownState")}};
    for (const auto& c : devices)
        EXPECT_EQ(CDBAPI::getDeviceStateColumn(CUserDevice::DStatus(c.first)), c.second) << c.first;
}

TEST_F(CDBAPIMembersTest, aDeviceStatusWithoutTimeColumnAddsNoRow)
{
    CDBAPI api;
    unsigned int id = 0;
    EXPECT_FALSE(api.insertDevice(1, QStringLiteral("g"), CUserDevice::DStatus(1), 1, at(1000), 1,
                                  QStringLiteral("pc"), QStringLiteral("linux"), id));
    EXPECT_EQ(count(QStringLiteral("tbl_device")), 0);
    // The form that names every time column takes any status.
    EXPECT_TRUE(api.insertDevice(1, QStringLiteral("g"), CUserDevice::DStatus(1), 1, QDateTime(), QDateTime(),
                                 QDateTime(), at(1000), 1, QStringLiteral("pc"), QStringLiteral("linux"), id));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT JoinTime FROM tbl_device")).isNull());
}

TEST_F(CDBAPIMembersTest, keepingTheStatusTimeTouchesOnlyTheLastActiveTime)
{
    const unsigned int id = addMember(1, 10, CSpaceUser::U_INVITED, 1000);
    CDBAPI api;
    ASSERT_TRUE(api.updateUserStatus(id, CSpaceUser::U_ACTIVE, at(2000), true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT IFNULL(JoinTime, 'null') || ',' || InviteTime || ',' || LastActiveTime || "
                                    "',' || UserStatus FROM tbl_user"))
                  .toString(),
              QStringLiteral("null,1000.0,2000.0,0"));
    ASSERT_TRUE(api.updateUserStatus(id, CSpaceUser::U_KICKED, at(3000), false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT KickTime FROM tbl_user")).toDouble(), 3000.0);
}

TEST_F(CDBAPIMembersTest, memberColumnsWrittenByNameMustBeMemberColumns)
{
    const unsigned int id = addMember(1, 10, CSpaceUser::U_ACTIVE, 1000);
    CDBAPI api;
    ASSERT_TRUE(api.updateUserUInt(id, QStringLiteral("UserRights"), 7));
    EXPECT_EQ(scalar(QStringLiteral("SELECT UserRights FROM tbl_user")).toUInt(), 7u);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(api.updateUserUInt(id, QStringLiteral("UserRights = 1, UserStatus"), 7));
    EXPECT_FALSE(api.updateUserUInt(id, QStringLiteral("Nonsense"), 7));
    EXPECT_EQ(scalar(QStringLiteral("SELECT UserRights || ',' || UserStatus FROM tbl_user")).toString(),
              QStringLiteral("7,0"));
}

TEST_F(CDBAPIMembersTest, deletingMembersKeepsCreatorLocalUserAndLocalDevice)
{
    const unsigned int creator = addMember(1, 10, CSpaceUser::U_ACTIVE, 1000);
    const unsigned int local = addMember(1, 11, CSpaceUser::U_ACTIVE, 1000);
    const unsigned int other = addMember(1, 12, CSpaceUser::U_ACTIVE, 1000);
    const unsigned int elsewhere = addMember(2, 12, CSpaceUser::U_ACTIVE, 1000);
    addDevice(creator, QStringLiteral("c1"));
    const unsigned int localDevice = addDevice(local, QStringLiteral("l1"));
    addDevice(local, QStringLiteral("l2"));
    addDevice(other, QStringLiteral("o1"));
    const unsigned int elsewhereDevice = addDevice(elsewhere, QStringLiteral("e1"));
    addSpace(1, creator, local, localDevice);

    ASSERT_TRUE(CDBAPI().deleteUsersAndDevices(1, true, true, true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(ID) FROM (SELECT ID FROM tbl_user WHERE UserSpaceID = 1 "
                                    "ORDER BY ID)"))
                  .toString(),
              QStringLiteral("%1,%2").arg(creator).arg(local));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(ID) FROM tbl_device")).toString(),
              QStringLiteral("%1,%2").arg(localDevice).arg(elsewhereDevice));
    ASSERT_TRUE(CDBAPI().deleteUsersAndDevices(1, false, false, false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_user WHERE UserSpaceID = 1")).toInt(), 0);
    EXPECT_EQ(count(QStringLiteral("tbl_device")), 1);
}

TEST_F(CDBAPIMembersTest, memberPagesAndDevicePagesContinueAfterTheCursor)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName) VALUES (10, 1, 'a'), "
                                    "(11, 1, 'b'), (12, 1, 'c')")));
    const unsigned int a = addMember(1, 10, CSpaceUser::U_ACTIVE, 1000);
    const unsigned int b = addMember(1, 11, CSpaceUser::U_ACTIVE, 1000);
    const unsigned int c = addMember(1, 12, CSpaceUser::U_ACTIVE, 1000);
    CDBAPI api;
    EXPECT_EQ(ids(api.getSpaceUsers(1, CDBGlobal::LIMIT_None, 0)), (QList<unsigned int>{a, b, c}));
    EXPECT_EQ(ids(api.getSpaceUsers(1, CDBGlobal::LIMIT_1000, a)), (QList<unsigned int>{b, c}));
    EXPECT_EQ(ids(api.getSpaceUsers(1, CDBGlobal::LIMIT_One, 0)).size(), 1);
    EXPECT_EQ(ids(api.getAllAddressesBySpaceID(1, CDBGlobal::LIMIT_1000, 10)), (QList<unsigned int>{11, 12}));

    const unsigned int a1 = addDevice(a, QStringLiteral("a1"));
    const unsigned int b1 = addDevice(b, QStringLiteral("b1"));
    const unsigned int a2 = addDevice(a, QStringLiteral("a2"));
    const unsigned int c1 = addDevice(c, QStringLiteral("c1"));
    EXPECT_EQ(ids(api.getSpaceDevicesUserIDDeviceIDASC(1, CDBGlobal::LIMIT_None, 0, 0)),
              (QList<unsigned int>{a1, a2, b1, c1}));
    EXPECT_EQ(ids(api.getSpaceDevicesUserIDDeviceIDASC(1, CDBGlobal::LIMIT_1000, a, a1)),
              (QList<unsigned int>{a2, b1, c1}));
    EXPECT_EQ(ids(api.getUserDevices(a, CDBGlobal::LIMIT_None, 0)), (QList<unsigned int>{a1, a2}));
}

TEST_F(CDBAPIMembersTest, membersChangedWithinAPeriod)
{
    const unsigned int joined = addMember(1, 10, CSpaceUser::U_ACTIVE, 1500);
    const unsigned int kickedAtEnd = addMember(1, 11, CSpaceUser::U_KICKED, 2000);
    addMember(1, 12, CSpaceUser::U_NOT_IN_SPACE, 1500);
    addMember(1, 13, CSpaceUser::U_ACTIVE, 2500);
    addMember(2, 14, CSpaceUser::U_ACTIVE, 1500);
    QList<unsigned int> found = ids(CDBAPI().getUsersBetweenTimestamps({1}, at(1000), at(2000)));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (QList<unsigned int>{joined, kickedAtEnd}));
}

TEST_F(CDBAPIMembersTest, addressBookEntriesStoreEmptyTextsAsNull)
{
    CDBAPI api;
    unsigned int id = 0;
    ASSERT_TRUE(api.insertAddress(1, QStringLiteral("anna"), QLatin1String(""), QString(), QString(),
                                  CUserAddress::A_CheckForModification, QStringLiteral("<Profile/>"), id));
    EXPECT_EQ(scalar(QStringLiteral("SELECT (RegEmail IS NULL) || (MinimumClientVersion IS NULL) || (RegServerName IS "
                                    "NULL) || RegServerName || AddressFlags FROM tbl_addressbook"))
                  .toString(),
              QStringLiteral("1104"));
    ASSERT_TRUE(api.updateAddress(id, QStringLiteral("anna"), QStringLiteral("srv"), QStringLiteral("a@b.c"),
                                  QStringLiteral("4.6.8"), nullptr, nullptr));
    EXPECT_EQ(scalar(QStringLiteral("SELECT AddressFlags || UserProfile FROM tbl_addressbook")).toString(),
              QStringLiteral("4<Profile/>"));
    EXPECT_EQ(ids(api.getAllAddressesToCheck(1, 10)), QList<unsigned int>{id});
    ASSERT_TRUE(api.updateAddressFlags(id, CUserAddress::A_Invisible | CUserAddress::A_CheckForModification));
    EXPECT_TRUE(ids(api.getAllAddressesToCheck(1, 10)).isEmpty());
}

TEST_F(CDBAPIMembersTest, invitationsAreReplacedInOneTransactionAndMarkedRead)
{
    CDBAPI api;
    unsigned int first = 0, second = 0;
    ASSERT_TRUE(api.insertInvitation(1, 100, QStringLiteral("m1"), 0, first));
    ASSERT_TRUE(api.insertInvitation(1, 101, QStringLiteral("m2"), first, second));
    ASSERT_TRUE(api.insertInvitation(1, 102, QStringLiteral("m3"), 999, first));
    EXPECT_EQ(ids(api.getAllInvitationAsc(1), QStringLiteral("ServerMessageID")), (QList<unsigned int>{101, 102}));
    ASSERT_TRUE(api.markInvitationsAsReadByServerMessageIDs({}));
    ASSERT_TRUE(api.markInvitationsAsReadByServerMessageIDs({101}));
    ASSERT_TRUE(api.setInvitationDefaultJoinMode(first, CSpace::JM_Virtual));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(Flags || ':' || DefaultJoinMode) FROM tbl_invitation")).toString(),
              QStringLiteral("1:-1,0:3"));
}
