// The members and devices of a Space: lookups, administrators, and the
// member and device made on first sight of an unknown device.
#include "CSpaceTestSupport.h"

#include "core/CSpaceUser.h"
#include "kernel/CDontShowAgainAlerts.h"

#include <thread>

namespace {

QVariantList deviceRow(const QString& globalID)
{
    const QVariant count =
        CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_device WHERE DeviceGlobalID = ?"), {globalID});
    const QVariant category = CTestSpaces::scalar(
        QStringLiteral("SELECT DeviceCatagory FROM tbl_device WHERE DeviceGlobalID = ?"), {globalID});
    const QVariant regServer = CTestSpaces::scalar(
        QStringLiteral("SELECT RegServerDeviceID FROM tbl_device WHERE DeviceGlobalID = ?"), {globalID});
    const QVariant name = CTestSpaces::scalar(
        QStringLiteral("SELECT IFNULL(DeviceName, '') FROM tbl_device WHERE DeviceGlobalID = ?"), {globalID});
    return {count.toInt(), category.toInt(), regServer.toInt(), name.toString()};
}

int userStatus(quint32 userID)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT UserStatus FROM tbl_user WHERE ID = ?"), {userID}).toInt();
}

} // namespace

class CSpaceMembersTest : public CSpaceTest
{
protected:
    // Space 1: alice (local, 110/200) and bob (111/201), carol only invited
    // by e-mail (112, no user name).
    QSharedPointer<CSpace> world(quint32 bobRights = 0x541, quint32 ownerID = 0)
    {
        QVariantHash columns;
        if (ownerID)
            columns.insert(QStringLiteral("SpaceOwner"), ownerID);
        EXPECT_TRUE(m_World->addSpace(1, [&] {
            QVariantHash c = columns;
            c.insert(QStringLiteral("LocalUser"), 110);
            c.insert(QStringLiteral("LocalDevice"), 200);
            return c;
        }()));
        EXPECT_TRUE(m_World->addMember(1, 110, QStringLiteral("alice"), 0x7FF, 200, QStringLiteral("DEV-ALICE")));
        EXPECT_TRUE(m_World->addMember(1, 111, QStringLiteral("bob"), bobRights, 201, QStringLiteral("DEV-BOB")));
        EXPECT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName, "
                                                     "RegEmail) VALUES (3112, 1, '', 'Carol@Example.org')")));
        EXPECT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID, UserStatus, "
                                                     "UserRights, LastActiveTime) "
                                                     "VALUES (112, 1, 3112, 1, 0, 1.0e12)")));
        const QSharedPointer<CSpace> space = m_World->space(1);
        EXPECT_TRUE(space);
        if (space)
            space->setEnabled(true);
        m_Spaces.append(space);
        return space;
    }
};

TEST_F(CSpaceMembersTest, lookupsByNameEmailAndDevice)
{
    const QSharedPointer<CSpace> space = world();
    ASSERT_TRUE(space->getUserByUserName(QStringLiteral("bob")));
    EXPECT_EQ(space->getUserByUserName(QStringLiteral("bob"))->getUserID(), 111u);
    EXPECT_EQ(space->getUserByUserName(QStringLiteral("Bob")), nullptr);
    ASSERT_TRUE(space->getEmailUser(QStringLiteral("carol@example.ORG")));
    EXPECT_EQ(space->getEmailUser(QStringLiteral("carol@example.org"))->getUserID(), 112u);
    EXPECT_EQ(space->getUserByDeviceID(201)->getUserID(), 111u);
    EXPECT_EQ(space->getUserByDeviceID(999), nullptr);
    EXPECT_EQ(space->getUserNameByDeviceID(QStringLiteral("DEV-BOB")), QStringLiteral("bob"));
    EXPECT_TRUE(space->getUserNameByDeviceID(QStringLiteral("DEV-NOBODY")).isEmpty());
    CMember member;
    EXPECT_TRUE(space->getMemberByUserNameAndRegServerDeviceID(QStringLiteral("bob"), 7, member));
    EXPECT_EQ(member.getDeviceID(), 201u);
    EXPECT_FALSE(space->getMemberByUserNameAndRegServerDeviceID(QStringLiteral("bob"), 8, member));
    EXPECT_EQ(space->getAllDeviceAndUserIDs().keys(), (QList<quint32>{200, 201}));
    EXPECT_EQ(space->getAllUserDeviceNames().value(qMakePair(111u, 201u)), QStringLiteral("laptop"));
}

TEST_F(CSpaceMembersTest, emailUserSkipsNamedMembers)
{
    const QSharedPointer<CSpace> space = world();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET RegEmail = 'bob@example.org' "
                                                 "WHERE UserRegName = 'bob'")));
    m_World->reload();
    const QSharedPointer<CSpace> reloaded = m_World->space(1);
    EXPECT_EQ(reloaded->getEmailUser(QStringLiteral("bob@example.org")), nullptr);
}

TEST_F(CSpaceMembersTest, ownerCountsAsAdministratorUnlessMasterUser)
{
    // bob owns the Space with Read/Write rights only.
    const QSharedPointer<CSpace> space = world(0x541, 111);
    QList<quint32> admins;
    for (const CSpaceUser* user : space->getAdminUsers())
        admins.append(user->getUserID());
    EXPECT_EQ(admins, (QList<quint32>{110, 111}));
    EXPECT_FALSE(space->iAmLastAdmin());
    EXPECT_FALSE(space->isLastAdmin(110));
    EXPECT_FALSE(space->isLastAdmin(111));

    // alice owning it: Administrator by ownership, unless her rights are the
    // master user's, which she keeps.
    struct Case
    {
        quint32 stored;
        quint32 effective;
    };
    for (const Case& c : {Case{0x541, 0x7FF}, Case{0xFFF, 0xFFF}, Case{0x1, 0x7FF}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ? WHERE ID = 110"), {c.stored}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceOwner = 110 WHERE ID = 1")));
        m_World->reload();
        const QSharedPointer<CSpace> reloaded = m_World->space(1);
        EXPECT_EQ(uint(reloaded->getLocalUserRights(true)), c.effective);
        EXPECT_EQ(uint(reloaded->getLocalUserRights(false)), c.stored);
        // bob has only Read/Write now: alice is the last administrator.
        EXPECT_TRUE(reloaded->iAmLastAdmin());
    }
}

TEST_F(CSpaceMembersTest, lastAdministratorWithoutAnyAdministrator)
{
    const QSharedPointer<CSpace> space = world();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1 WHERE ID = 110")));
    m_World->reload();
    const QSharedPointer<CSpace> reloaded = m_World->space(1);
    EXPECT_TRUE(reloaded->isLastAdmin(111));
    EXPECT_FALSE(reloaded->iAmLastAdmin());
}

TEST_F(CSpaceMembersTest, newDeviceOfAMemberByStatus)
{
    struct Case
    {
        const char* name;
        int status;
        bool created;
    };
    const Case cases[] = {
        {"active", CSpaceUser::U_ACTIVE, true},
        {"invited", CSpaceUser::U_INVITED, true},
        {"invited, not registered", CSpaceUser::U_INVITED_NOT_REGISTERED, true},
        {"kicked", CSpaceUser::U_KICKED, false},
        {"left", CSpaceUser::U_INACTIVE, false},
        {"not in the Space", CSpaceUser::U_NOT_IN_SPACE, false},
    };
    const QSharedPointer<CSpace> first = world();
    ASSERT_TRUE(first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ? WHERE ID = 111"), {c.status}));
        m_World->reload();
        const QSharedPointer<CSpace> space = m_World->space(1);
        const QString device = QStringLiteral("DEV-BOB-%1").arg(c.status);
        const quint32 id = space->getDeviceIDByDeviceGlobalID(device, QStringLiteral("bob"));
        EXPECT_EQ(id != 0, c.created);
        const QVariantList expected =
            c.created ? QVariantList{1, 3, 0, QString()} : QVariantList{0, 0, 0, QString()};
        EXPECT_EQ(deviceRow(device), expected);
        // The member's status stays: an invitation ends with its join event.
        EXPECT_EQ(userStatus(111), c.status);
        EXPECT_EQ(space->getUser(111)->getUserStatus(), c.status);
        if (c.created) {
            CMember member;
            EXPECT_TRUE(space->getMemberByGlobalDeviceID(device, member));
            EXPECT_EQ(member.getUserID(), 111u);
            // Asked again, the same device.
            EXPECT_EQ(space->getDeviceIDByDeviceGlobalID(device, QStringLiteral("bob")), id);
            EXPECT_EQ(deviceRow(device).first().toInt(), 1);
        }
    }
}

TEST_F(CSpaceMembersTest, newDeviceOfAnUnknownUserAddsAMemberWithoutRights)
{
    const QSharedPointer<CSpace> space = world();
    EXPECT_EQ(space->getDeviceIDByDeviceGlobalID(QStringLiteral("DEV-DAVE"), QString()), 0u);
    const quint32 id = space->getDeviceIDByDeviceGlobalID(QStringLiteral("DEV-DAVE"), QStringLiteral("dave"));
    ASSERT_NE(id, 0u);
    CSpaceUser* dave = space->getUserByUserName(QStringLiteral("dave"));
    ASSERT_TRUE(dave);
    EXPECT_EQ(dave->getUserStatus(), CSpaceUser::U_ACTIVE);
    EXPECT_EQ(dave->getStoredRights(), CRightMap::ERightFlags());
    // alice administers the active Space: the new address is visible.
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("updateAddressBook dave 0")));
    // Without an address book entry nothing is made.
    m_UserManager->m_AddAddress = false;
    EXPECT_EQ(space->getDeviceIDByDeviceGlobalID(QStringLiteral("DEV-ERIN"), QStringLiteral("erin")), 0u);
    EXPECT_EQ(deviceRow(QStringLiteral("DEV-ERIN")).first().toInt(), 0);
}

TEST_F(CSpaceMembersTest, localUserAndDeviceAreStoredTogether)
{
    const QSharedPointer<CSpace> space = world();
    EXPECT_TRUE(space->setSpaceLocalUserInDB(110, 200));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER failLocalDevice BEFORE UPDATE OF LocalDevice ON "
                                                 "tbl_space BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    EXPECT_FALSE(space->setSpaceLocalUserInDB(111, 201));
    EXPECT_EQ(column(1, QStringLiteral("LocalUser")).toUInt(), 110u);
    EXPECT_EQ(space->getLocalUser(), 110u);
    EXPECT_EQ(space->getLocalDeviceID(), 200u);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER failLocalDevice")));
    EXPECT_TRUE(space->setSpaceLocalUserInDB(111, 201));
    EXPECT_EQ(column(1, QStringLiteral("LocalUser")).toUInt(), 111u);
    EXPECT_EQ(column(1, QStringLiteral("LocalDevice")).toUInt(), 201u);
    EXPECT_EQ(space->getLocalUser(), 111u);
}

TEST_F(CSpaceMembersTest, statusWritesFollowTheDatabase)
{
    const QSharedPointer<CSpace> space = world();
    const QDateTime when = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(space->setUserStatusByUserID(999, CSpaceUser::U_KICKED, when, false));
    EXPECT_TRUE(space->setUserStatusByUserID(111, CSpaceUser::U_KICKED, when, true));
    EXPECT_EQ(userStatus(111), static_cast<int>(CSpaceUser::U_KICKED));
    int active = -1;
    EXPECT_TRUE(space->setDeviceStatusByUserID(110, 200, CUserDevice::DStatus(0), when, &active));
    EXPECT_EQ(active, space->getUser(110)->getActiveDeviceCount());
    EXPECT_FALSE(space->setDeviceStatusByUserID(110, 201, CUserDevice::DStatus(0), when, &active));
}

TEST_F(CSpaceMembersTest, featureDecisionsAskForTheMembersLowestVersion)
{
    const QSharedPointer<CSpace> space = world();
    m_Calls.clear();
    EXPECT_EQ(CDontShowAgainAlerts::minimumClientVersionOfSpace(1).toGuiString(false),
              CVersionNumber(4, 1, 0).toGuiString(false));
    const quint32 alice =
        CTestSpaces::scalar(QStringLiteral("SELECT AddressID FROM tbl_user WHERE ID = 110")).toUInt();
    EXPECT_EQ(m_Calls.calls(), QStringList{QStringLiteral("minimumVersion %1,2111,3112").arg(alice)});
    // A Space that does not exist has no members to ask about.
    EXPECT_EQ(CDontShowAgainAlerts::minimumClientVersionOfSpace(99).toGuiString(false),
              CVersionNumber::s_Empty.toGuiString(false));
}

TEST_F(CSpaceMembersTest, aNewDeviceMetOnTwoThreadsIsMadeOnce)
{
    const QSharedPointer<CSpace> space = world();
    quint32 ids[2] = {0, 0};
    const auto meet = [&](int slot) {
        ids[slot] = space->getDeviceIDByDeviceGlobalID(QStringLiteral("DEV-BOB-2"), QStringLiteral("bob"));
    };
    std::thread first(meet, 0);
    std::thread second(meet, 1);
    first.join();
    second.join();
    EXPECT_NE(ids[0], 0u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(deviceRow(QStringLiteral("DEV-BOB-2")).first().toInt(), 1);
}
