// Membership events and operations of the user manager over real Spaces in a
// SQLite file: joins, member data and rights, invitations, local users,
// leaving and kicking. Events are built as the log poller hands them on
// (origin "log", the creator's device global ID) and given to the handlers
// directly: other members' events, the device's own read-backs, and forged
// ones from members who lack the rights.
#include "CSpaceTestSupport.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "core/ASpaceCreatorServices.h"
#include "core/CSpaceUser.h"
#include "core/CUserDevice.h"
#include "core/CUserManager.h"
#include "db/CDBLog.h"
#include "db/CDBQuery.h"
#include "events/CEvent.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

QVariant scalar(const QString& statement, const QVariantList& values = QVariantList())
{
    return CTestSpaces::scalar(statement, values);
}

bool exec(const QString& statement, const QVariantList& values = QVariantList())
{
    return CTestSpaces::exec(statement, values);
}

// An event as read from the Space's log, created by the device.
CEvent logEvent(CEvent::EventType type, const QString& creator, const QDateTime& time = kTime)
{
    CEvent event(type);
    event.setUserGlobalID(creator.toUtf8());
    event.setUserName(QStringLiteral("someone"));
    event.setEventTimeStamp(time);
    event.m_Header.setEventOrigin(CEventType::EO_Log);
    return event;
}

CEvent joinEvent(const QString& device, const QString& userName, const QString& email, uint claimedRights)
{
    CEvent event = logEvent(CEvent::ET_JoinSpace, device);
    event.m_JoinSpaceEvent.setUserName(userName);
    event.m_JoinSpaceEvent.setRegistrationEmail(email);
    event.m_JoinSpaceEvent.setRegServerName(QStringLiteral("reg1"));
    event.m_JoinSpaceEvent.setRegDeviceID(99);
    event.m_JoinSpaceEvent.setDeviceName(QStringLiteral("phone"));
    event.m_JoinSpaceEvent.setUserRights(CRightFlags(QFlag(int(claimedRights))));
    return event;
}

CEvent setUserDataEvent(const QString& device, const QString& userName, const QString& email, uint rights)
{
    CEvent event = logEvent(CEvent::ET_SetUserData, device);
    event.m_SetUserDataEvent.setUserName(userName);
    event.m_SetUserDataEvent.setRegistrationEmail(email);
    event.m_SetUserDataEvent.setUserRights(CRightFlags(QFlag(int(rights))));
    return event;
}

CEvent namedEvent(CEvent::EventType type, const QString& device, const QString& userName)
{
    CEvent event = logEvent(type, device);
    if (type == CEvent::ET_KickUser)
        event.m_KickUserEvent.setUserName(userName);
    else
        event.m_InviteUserEvent.setUserName(userName);
    return event;
}

// The registration calls the creator's services reach.
class CRecordingRegistration : public ARegistrationCalls
{
public:
    void scheduleSendMessageAsap() override { ++m_SendScheduled; }
    void scheduleSendInvitationAsap() override { ++m_InvitationsScheduled; }
    int m_SendScheduled = 0;
    int m_InvitationsScheduled = 0;
};

} // namespace

class CMembershipTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        CUserManagerService::install(std::make_shared<CProcessUserManager>());
        m_Users = CUserManager::instance();
        ASSERT_NE(m_Users, nullptr);
        m_Users->clearAddressBook();
        setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        setSetting(CSetting::MasterUser, QStringLiteral("master"));
    }
    void TearDown() override
    {
        m_Users->clearAddressBook();
        CSpaceTest::TearDown();
    }

    // Space 1 in the phase: carol (112) owns and created it; alice (110) is
    // the local user, an administrator; bob (111) Read/Write; dave (113)
    // Read; eve (114) may see and remove members; inbox (115) the inbox
    // user; master (116) the master user. Each has one active device
    // "DEV-<NAME>".
    QSharedPointer<CSpace> world(CSpace::Phase phase = CSpace::P_ACTIVE, QVariantHash columns = QVariantHash())
    {
        QVariantHash row{{QStringLiteral("Phase"), storedPhase(phase)},
                         {QStringLiteral("LocalUser"), 110},
                         {QStringLiteral("LocalDevice"), 200},
                         {QStringLiteral("SpaceOwner"), 112},
                         {QStringLiteral("SpaceCreator"), 112}};
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            row.insert(it.key(), it.value());
        EXPECT_TRUE(m_World->addSpace(1, row));
        member(110, "alice", 0x7FF);
        member(111, "bob", 0x541);
        member(112, "carol", 0x7FF);
        member(113, "dave", 0x001);
        member(114, "eve", 0x005);
        member(115, "inbox", 0x541);
        member(116, "master", 0xFFF);
        return reload();
    }
    void member(quint32 userID, const char* name, quint32 rights)
    {
        const QString userName = QString::fromLatin1(name);
        EXPECT_TRUE(m_World->addMember(1, userID, userName, rights, userID + 90, device(userName)));
    }
    static QString device(const QString& userName) { return QStringLiteral("DEV-") + userName.toUpper(); }
    QSharedPointer<CSpace> reload()
    {
        m_World->reload();
        m_Users->initAddressBook();
        QSharedPointer<CSpace> space = m_World->space(1);
        EXPECT_TRUE(space);
        if (space)
            space->setEnabled(true);
        m_Spaces.append(space);
        return space;
    }
    // An empty database for the next case of a table.
    void freshWorld()
    {
        m_Spaces.clear();
        m_World.reset();
        m_Users->clearAddressBook();
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
    }

    CSpaceUser* user(const QString& name) const { return m_World->space(1)->getUserByUserName(name); }
    uint rightsOf(const QString& name) const
    {
        const CSpaceUser* found = user(name);
        return found ? uint(found->getStoredRights()) : 0xDEAD;
    }
    CSpaceUser::UStatus statusOf(const QString& name) const
    {
        const CSpaceUser* found = user(name);
        return found ? found->getUserStatus() : CSpaceUser::U_NOT_IN_SPACE;
    }
    static int entries(CDBLogType::LogType type, int flags = -1)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = ? AND (? < 0 OR Flags = ?)"),
                      {int(type), flags, flags})
            .toInt();
    }
    static int allEntries() { return scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log")).toInt(); }
    static quint64 meta(CDBLogType::LogType type, CDBLogMetaType::LogMetaType metaType)
    {
        return scalar(QStringLiteral("SELECT m.Value FROM tbl_logmeta m, tbl_log l WHERE m.LogID = l.ID AND "
                                     "l.Type = ? AND m.Type = ?"),
                      {int(type), int(metaType)})
            .toULongLong();
    }
    // The types of the queued outgoing events, in order.
    static QList<CEvent::EventType> outgoing()
    {
        QList<CEvent::EventType> types;
        bool ok = false;
        CDBQuery rows = CDBQuery::mkPrepared(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID"), &ok);
        EXPECT_TRUE(ok && rows.execute());
        while (rows.next()) {
            CEvent event;
            EXPECT_TRUE(event.loadEvent(rows.value(0).toByteArray()));
            types.append(event.getEventType());
        }
        return types;
    }
    static CUserDevice::DStatus deviceStatus(const QString& globalID)
    {
        return static_cast<CUserDevice::DStatus>(
            scalar(QStringLiteral("SELECT DeviceStatus FROM tbl_device WHERE DeviceGlobalID = ?"), {globalID})
                .toInt());
    }

    CUserManager* m_Users = nullptr;
};

// ---- Join ---------------------------------------------------------------------------------------

TEST_F(CMembershipTest, AnInvitedMembersNewDeviceJoinsOnceAndTheOwnReadBackAddsNothing)
{
    const QSharedPointer<CSpace> space = world();
    ASSERT_TRUE(m_World->addMember(1, 120, QStringLiteral("frank"), 0x541, 0, QString()));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 2 WHERE ID = 120")));
    reload();
    QSignalSpy added(m_Users, &CUserManager::doUserAdded);

    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-FRANK"), QStringLiteral("frank"),
                                                       QString(), 0xFFF)));
    EXPECT_EQ(statusOf(QStringLiteral("frank")), CSpaceUser::U_ACTIVE);
    EXPECT_EQ(rightsOf(QStringLiteral("frank")), 0x541u) << "the join's claim changes nothing";
    EXPECT_EQ(deviceStatus(QStringLiteral("DEV-FRANK")), CUserDevice::D_ACTIVE);
    EXPECT_EQ(entries(CDBLogType::LT_UserJoined, CDBLogFlags::LF_Synchronized), 1);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(1).toUInt(), 120u);

    // The local device's own join read back: no member, device or entry.
    const int devices = scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_device")).toInt();
    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-ALICE"), QStringLiteral("alice"),
                                                       QString(), 0x7FF)));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_device")).toInt(), devices);
    EXPECT_EQ(entries(CDBLogType::LT_UserJoined), 1);
    EXPECT_EQ(added.count(), 1);
}

TEST_F(CMembershipTest, AStrangerJoinsWithoutRightsAndOnlyTheRecordedCreatorTakesAnOwnerlessSpace)
{
    const QSharedPointer<CSpace> space = world(CSpace::P_ACTIVE, {{QStringLiteral("SpaceOwner"), 0}});
    ASSERT_EQ(space->getSpaceOwner(), 0u);

    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-MALLORY"), QStringLiteral("mallory"),
                                                       QString(), 0xFFF)));
    EXPECT_EQ(statusOf(QStringLiteral("mallory")), CSpaceUser::U_ACTIVE);
    EXPECT_EQ(rightsOf(QStringLiteral("mallory")), 0u);
    EXPECT_EQ(meta(CDBLogType::LT_UserJoined, CDBLogMetaType::LMT_NewUserRights), 0u);
    EXPECT_EQ(space->getSpaceOwner(), 0u) << "the first joiner is not the owner";

    // carol, the recorded creator, joins with a new device.
    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-CAROL-2"), QStringLiteral("carol"),
                                                       QString(), 0x001)));
    EXPECT_EQ(space->getSpaceOwner(), 112u);
    EXPECT_EQ(rightsOf(QStringLiteral("carol")), 0x7FFu);
}

TEST_F(CMembershipTest, AJoinInAPhaseWithoutMemberChangesOnlyUpdatesTheAddressBook)
{
    world(CSpace::P_DELETED);
    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-OSCAR"), QStringLiteral("oscar"),
                                                       QString(), 0x541)));
    EXPECT_NE(m_Users->getAddressBook(QStringLiteral("oscar"), QString()), 0u);
    EXPECT_EQ(user(QStringLiteral("oscar")), nullptr);
    EXPECT_EQ(allEntries(), 0);
}

TEST_F(CMembershipTest, AJoinMatchingAnEmailPlaceholderRetiresItAndTakesItsRights)
{
    world();
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, RegEmail) VALUES "
                                    "(3000, 1, 'gina@example.com')")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID, UserStatus, UserRights, "
                                    "LastActiveTime) VALUES (130, 1, 3000, 1, 1345, 1.0e12)")));
    reload();
    QStringList order;
    const QMetaObject::Connection removedOrder =
        QObject::connect(m_Users, &CUserManager::doUserRemoved,
                         [&](quint32, quint32 id) { order << QStringLiteral("removed %1").arg(id); });
    const QMetaObject::Connection addedOrder = QObject::connect(
        m_Users, &CUserManager::doUserAdded, [&](quint32, quint32) { order << QStringLiteral("added"); });

    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-GINA"), QStringLiteral("gina"),
                                                       QStringLiteral("gina@example.com"), 0xFFF)));
    EXPECT_EQ(m_World->space(1)->getUser(130)->getUserStatus(), CSpaceUser::U_KICKED);
    EXPECT_EQ(rightsOf(QStringLiteral("gina")), 0x541u);
    EXPECT_EQ(order, QStringList({QStringLiteral("removed 130"), QStringLiteral("added")}));
    QObject::disconnect(removedOrder);
    QObject::disconnect(addedOrder);
}

TEST_F(CMembershipTest, AKickedMembersNewDeviceGetsNothing)
{
    world();
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 5 WHERE ID = 111")));
    reload();
    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-BOB-2"), QStringLiteral("bob"),
                                                       QString(), 0x541)));
    EXPECT_EQ(statusOf(QStringLiteral("bob")), CSpaceUser::U_KICKED);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_device WHERE DeviceGlobalID = 'DEV-BOB-2'")).toInt(), 0);
}

TEST_F(CMembershipTest, TheLocalJoinReadBackWhileJoiningUnpurgesTheSpace)
{
    const QSharedPointer<CSpace> space = world(CSpace::P_JOINING);
    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-ALICE"), QStringLiteral("alice"),
                                                       QString(), 0x7FF)));
    EXPECT_EQ(space->getPhase(), CSpace::P_UNPURGE_SPACE_IN_FS);
    EXPECT_TRUE(waiting(spaces()->getPhaseTask()));
}

// ---- Set user data ----------------------------------------------------------------------------------

TEST_F(CMembershipTest, RightsComeOnlyFromAMemberWhoMayGiveThem)
{
    struct Case {
        const char* sender;
        const char* target;
        uint rights;
        uint expected;  // the target's stored rights afterwards
    };
    const Case cases[] = {
        {"DEV-BOB", "bob", 0xFFF, 0x541},      // makes himself Master-User: no right to change rights
        {"DEV-BOB", "dave", 0x541, 0x001},     // the same for another member
        {"DEV-CAROL", "dave", 0xFFF, 0x001},   // no event grants Master-User
        {"DEV-MASTER", "dave", 0xFFF, 0x001},  // not even from the master user
        {"DEV-NOBODY", "dave", 0x541, 0x001},  // a device the Space does not know
        {"DEV-CAROL", "dave", 0x541, 0x541},   // an administrator may
        {"DEV-ALICE", "bob", 0x7FF, 0x7FF},    // the local administrator, read back, may too
    };
    for (const Case& c : cases) {
        freshWorld();
        world();
        SCOPED_TRACE(QStringLiteral("%1 -> %2 %3").arg(c.sender, c.target).arg(c.rights, 0, 16).toStdString());
        EXPECT_TRUE(m_Users->handleSetUserData(
            1, setUserDataEvent(QString::fromLatin1(c.sender), QString::fromLatin1(c.target), QString(), c.rights)));
        EXPECT_EQ(rightsOf(QString::fromLatin1(c.target)), c.expected);
    }
}

TEST_F(CMembershipTest, AnInactiveSendersRightsCountForNothing)
{
    world();
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_device SET DeviceStatus = 4 WHERE DeviceGlobalID = 'DEV-CAROL'")));
    reload();
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("dave"),
                                                               QString(), 0x541)));
    EXPECT_EQ(rightsOf(QStringLiteral("dave")), 0x001u);

    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_device SET DeviceStatus = 0 WHERE DeviceGlobalID = 'DEV-CAROL'")));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 4 WHERE ID = 112")));
    reload();
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("dave"),
                                                               QString(), 0x541)));
    EXPECT_EQ(rightsOf(QStringLiteral("dave")), 0x001u);
}

TEST_F(CMembershipTest, AnInviterSetsTheRightsOfInviteesOnly)
{
    world();
    // eve holds Invite (0x002) but not Change Rights (0x008).
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1347 WHERE ID = 114")));  // 0x543
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 2 WHERE ID = 113")));     // dave invited
    reload();
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-EVE"), QStringLiteral("dave"),
                                                               QString(), 0x541)));
    EXPECT_EQ(rightsOf(QStringLiteral("dave")), 0x541u);
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-EVE"), QStringLiteral("bob"),
                                                               QString(), 0x001)));
    EXPECT_EQ(rightsOf(QStringLiteral("bob")), 0x541u) << "bob is no invitee";
}

TEST_F(CMembershipTest, AMissingMemberIsMadeOnlyForAMemberWhoMayChangeRights)
{
    world();
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-BOB"), QStringLiteral("ivy"),
                                                               QString(), 0x541)));
    EXPECT_EQ(user(QStringLiteral("ivy")), nullptr);
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("ivy"),
                                                               QString(), 0x541)));
    EXPECT_EQ(statusOf(QStringLiteral("ivy")), CSpaceUser::U_ACTIVE);
    EXPECT_EQ(rightsOf(QStringLiteral("ivy")), 0x541u);
}

TEST_F(CMembershipTest, TheLastAdministratorAndTheInboxUserKeepTheirRights)
{
    world(CSpace::P_ACTIVE, {{QStringLiteral("SpaceOwner"), 0}});
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1345 WHERE ID IN (110, 116)")));
    reload();
    // carol is the only administrator left.
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("carol"),
                                                               QString(), 0x541)));
    EXPECT_EQ(rightsOf(QStringLiteral("carol")), 0x7FFu);
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("inbox"),
                                                               QString(), 0x7FF)));
    EXPECT_EQ(rightsOf(QStringLiteral("inbox")), 0x541u);
    EXPECT_EQ(entries(CDBLogType::LT_UserRightsChanged), 0);
    // Neither name nor e-mail: done, nothing changed.
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QString(), QString(), 1)));
}

TEST_F(CMembershipTest, OnlyRightsThatChangedAreLogged)
{
    world();
    // The master user's rights never change: nothing to log.
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("master"),
                                                               QString(), 0x541)));
    EXPECT_EQ(rightsOf(QStringLiteral("master")), 0xFFFu);
    // Rights as they were: nothing to log.
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("bob"),
                                                               QString(), 0x541)));
    EXPECT_EQ(entries(CDBLogType::LT_UserRightsChanged), 0);

    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("bob"),
                                                               QString(), 0x001)));
    EXPECT_EQ(entries(CDBLogType::LT_UserRightsChanged, CDBLogFlags::LF_None), 1);
    EXPECT_EQ(meta(CDBLogType::LT_UserRightsChanged, CDBLogMetaType::LMT_UserRights), 0x541u);
    EXPECT_EQ(meta(CDBLogType::LT_UserRightsChanged, CDBLogMetaType::LMT_NewUserRights), 0x001u);
}

TEST_F(CMembershipTest, RightsWithoutFileChangeMakeTheSpaceReadOnlyForTheLocalUser)
{
    const QSharedPointer<CSpace> space = world();
    EXPECT_FALSE(space->isReadOnlySpace());
    EXPECT_TRUE(m_Users->handleSetUserData(1, setUserDataEvent(QStringLiteral("DEV-CAROL"), QStringLiteral("alice"),
                                                               QString(), 0x001)));
    EXPECT_TRUE(space->isReadOnlySpace());
}

// ---- Invitations and rights on request ------------------------------------------------------------

TEST_F(CMembershipTest, InvitingAnEmailAddressQueuesBothEventsWithTheirEntries)
{
    const QSharedPointer<CSpace> space = world();
    QSignalSpy added(m_Users, &CUserManager::doUserAdded);
    unsigned int userID = 0;
    EXPECT_TRUE(m_Users->inviteUser(1, QString(), QString(), QStringLiteral("hank@example.com"), kTime, true,
                                    CRightMap::ERightFlags(0x541), &userID, nullptr));
    ASSERT_NE(userID, 0u);
    const CSpaceUser* hank = space->getUser(userID);
    ASSERT_NE(hank, nullptr);
    EXPECT_EQ(hank->getUserStatus(), CSpaceUser::U_INVITED_NOT_REGISTERED);
    EXPECT_EQ(uint(hank->getStoredRights()), 0x541u);
    EXPECT_EQ(outgoing(), (QList<CEvent::EventType>{CEvent::ET_InviteUser, CEvent::ET_SetUserData}));
    EXPECT_EQ(entries(CDBLogType::LT_UserInvited, CDBLogFlags::LF_None), 1);
    EXPECT_EQ(entries(CDBLogType::LT_UserRightsChanged, CDBLogFlags::LF_None), 1);
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(waiting(space->getTask(CTask::T_MessageBuilder)));
}

TEST_F(CMembershipTest, InvitingExistingMembersKeepsActiveOnesAndHandsBackOnlyNotInSpaceOnes)
{
    world();
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 4 WHERE ID = 111")));  // bob left
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 6 WHERE ID = 113")));  // dave not in Space
    reload();
    unsigned int userID = 77;
    EXPECT_TRUE(m_Users->inviteUser(1, QStringLiteral("bob"), QString(), QString(), kTime, false,
                                    CRightMap::ERightFlags(), &userID, nullptr));
    EXPECT_EQ(statusOf(QStringLiteral("bob")), CSpaceUser::U_INVITED);
    EXPECT_EQ(userID, 0u);
    EXPECT_TRUE(m_Users->inviteUser(1, QStringLiteral("dave"), QString(), QString(), kTime, false,
                                    CRightMap::ERightFlags(), &userID, nullptr));
    EXPECT_EQ(userID, 113u);
    EXPECT_TRUE(m_Users->inviteUser(1, QStringLiteral("carol"), QString(), QString(), kTime, true,
                                    CRightMap::ERightFlags(0x541), nullptr, nullptr));
    EXPECT_EQ(statusOf(QStringLiteral("carol")), CSpaceUser::U_ACTIVE);
    EXPECT_EQ(rightsOf(QStringLiteral("carol")), 0x7FFu);
    EXPECT_EQ(outgoing().size(), 2);
}

TEST_F(CMembershipTest, AReceivedInvitationCountsOnlyFromAMemberWhoMayInvite)
{
    world();
    QSignalSpy added(m_Users, &CUserManager::doUserAdded);
    EXPECT_TRUE(m_Users->handleInviteUser(1, namedEvent(CEvent::ET_InviteUser, QStringLiteral("DEV-DAVE"),
                                                        QStringLiteral("judy"))));
    EXPECT_TRUE(m_Users->handleInviteUser(1, namedEvent(CEvent::ET_InviteUser, QStringLiteral("DEV-NOBODY"),
                                                        QStringLiteral("judy"))));
    EXPECT_EQ(user(QStringLiteral("judy")), nullptr);
    EXPECT_EQ(added.count(), 0);

    EXPECT_TRUE(m_Users->handleInviteUser(1, namedEvent(CEvent::ET_InviteUser, QStringLiteral("DEV-CAROL"),
                                                        QStringLiteral("judy"))));
    EXPECT_EQ(statusOf(QStringLiteral("judy")), CSpaceUser::U_INVITED);
    EXPECT_EQ(rightsOf(QStringLiteral("judy")), 0u);
    EXPECT_EQ(entries(CDBLogType::LT_UserInvited, CDBLogFlags::LF_Synchronized), 1);
    EXPECT_EQ(added.count(), 1);
}

TEST_F(CMembershipTest, ARightsChangeOnRequestNeedsTheRightToChangeRightsWithinOnesOwn)
{
    world();
    // The inbox user's rights never change this way.
    EXPECT_FALSE(m_Users->setUserRights(1, 115, CRightMap::ERightFlags(0x7FF)));
    // Master-User rights are beyond any grant.
    EXPECT_FALSE(m_Users->setUserRights(1, 111, CRightMap::ERightFlags(0xFFF)));
    EXPECT_EQ(rightsOf(QStringLiteral("bob")), 0x541u);
    // An administrator does not change his own rights.
    EXPECT_FALSE(m_Users->setUserRights(1, 110, CRightMap::ERightFlags(0x541)));
    EXPECT_TRUE(outgoing().isEmpty());

    EXPECT_TRUE(m_Users->setUserRights(1, 111, CRightMap::ERightFlags(0x001)));
    EXPECT_EQ(rightsOf(QStringLiteral("bob")), 0x001u);
    EXPECT_EQ(outgoing(), QList<CEvent::EventType>{CEvent::ET_SetUserData});
    EXPECT_EQ(meta(CDBLogType::LT_UserRightsChanged, CDBLogMetaType::LMT_UserRights), 0x541u);
    EXPECT_EQ(meta(CDBLogType::LT_UserRightsChanged, CDBLogMetaType::LMT_NewUserRights), 0x001u);

    // A local user without the right to change rights changes nothing.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1345 WHERE ID = 110")));
    reload();
    EXPECT_FALSE(m_Users->setUserRights(1, 113, CRightMap::ERightFlags(0x541)));
    EXPECT_EQ(rightsOf(QStringLiteral("dave")), 0x001u);
}

// ---- Local users ------------------------------------------------------------------------------------

TEST_F(CMembershipTest, TheLocalUserJoinsWithADeviceAndAJoinEvent)
{
    ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("SpaceOwner"), 0}}));
    const QSharedPointer<CSpace> space = reload();
    quint32 userID = 0;
    EXPECT_TRUE(m_Users->addLocalUser(1, kTime, CRightMap::ERightFlags(0x001), true, userID));
    ASSERT_NE(userID, 0u);
    EXPECT_EQ(space->getLocalUser(), userID);
    EXPECT_FALSE(space->getLocalDeviceGlobalID().isEmpty());
    EXPECT_TRUE(space->isReadOnlySpace());
    EXPECT_EQ(outgoing(), (QList<CEvent::EventType>{CEvent::ET_SetUserData, CEvent::ET_JoinSpace}));
    EXPECT_EQ(entries(CDBLogType::LT_UserJoined, CDBLogFlags::LF_None), 1);
    EXPECT_TRUE(waiting(space->getTask(CTask::T_MessageBuilder)));
}

TEST_F(CMembershipTest, ADeviceRestoredWithoutRightsWritesOnceTheLogNamesItsUserTheOwner)
{
    // A Space brought by a backup to a new device of its creator alice: the
    // creator recorded, the local user and device made without rights
    // before anything of the log is read.
    ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("SpaceOwner"), 0}}));
    const QSharedPointer<CSpace> space = reload();
    ASpaceCreatorServices services;
    quint32 creatorID = 0;
    ASSERT_TRUE(services.addCreatorUser(1, kTime, QStringLiteral("alice"), QStringLiteral("reg1"), creatorID));
    quint32 userID = 0;
    ASSERT_TRUE(m_Users->addLocalUser(1, kTime, CRightMap::ERightFlags(), false, userID));
    ASSERT_TRUE(space->isReadOnlySpace());

    // The log's first join is alice's, from the device that made the Space:
    // she owns it, and this device may change files.
    EXPECT_TRUE(m_Users->handleJoinSpace(1, joinEvent(QStringLiteral("DEV-ALICE-1"), QStringLiteral("alice"),
                                                       QString(), 0x7FF)));
    EXPECT_EQ(space->getSpaceOwner(), space->getLocalUser());
    EXPECT_TRUE(CRightMap::isAdmin(space->getLocalUserRights(true)));
    EXPECT_FALSE(space->isReadOnlySpace());
}

TEST_F(CMembershipTest, InPointInTimeModeTheLocalUserWritesNoEvent)
{
    ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("Mode"), int(CSpace::M_PointInTimeRecovery)}}));
    const QSharedPointer<CSpace> space = reload();
    quint32 userID = 0;
    EXPECT_TRUE(m_Users->addLocalUser(1, kTime, CRightMap::ERightFlags(0x541), false, userID));
    EXPECT_NE(userID, 0u);
    EXPECT_TRUE(outgoing().isEmpty());
    EXPECT_EQ(allEntries(), 0);
    EXPECT_FALSE(waiting(space->getTask(CTask::T_MessageBuilder)));
}

TEST_F(CMembershipTest, TheCreatorAndTheInactiveLocalUserReachTheirRecordsThroughTheCreatorServices)
{
    ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("Mode"), int(CSpace::M_Archived)}}));
    const QSharedPointer<CSpace> space = reload();
    ASpaceCreatorServices services;
    quint32 creatorID = 0;
    EXPECT_TRUE(services.addCreatorUser(1, kTime, QStringLiteral("carol"), QStringLiteral("reg1"), creatorID));
    ASSERT_NE(creatorID, 0u);
    EXPECT_EQ(space->getSpaceCreator(), creatorID);
    EXPECT_EQ(rightsOf(QStringLiteral("carol")), 0x7FFu);
    EXPECT_EQ(statusOf(QStringLiteral("carol")), CSpaceUser::U_INACTIVE);

    quint32 localID = 0;
    EXPECT_TRUE(services.addLocalUserInactive(1, kTime, CRightMap::ERightFlags(0x541), localID));
    ASSERT_NE(localID, 0u);
    EXPECT_EQ(space->getLocalUser(), localID);
    EXPECT_EQ(space->getLocalDeviceID(), 0u);
    EXPECT_EQ(statusOf(QStringLiteral("alice")), CSpaceUser::U_INACTIVE);

    auto registration = std::make_shared<CRecordingRegistration>();
    CRegistrationCallsService::install(registration);
    services.scheduleSendInvitationAsap();
    CRegistrationCallsService::install(nullptr);
    // The creator's invitations wait in the invitation sender's queue: the
    // sender of other messages would leave them there.
    EXPECT_EQ(registration->m_InvitationsScheduled, 1);
    EXPECT_EQ(registration->m_SendScheduled, 0);
}

// ---- Leave -----------------------------------------------------------------------------------------

TEST_F(CMembershipTest, LeavingWithAnArchiveEndsWhenTheOwnLeaveIsReadBack)
{
    const QSharedPointer<CSpace> space = world();
    EXPECT_TRUE(m_Users->leaveSpace(1, true, false));
    EXPECT_EQ(space->getPhase(), CSpace::P_USER_LEAVING_ARC);
    EXPECT_EQ(entries(CDBLogType::LT_UserLeft, CDBLogFlags::LF_None), 1);
    EXPECT_EQ(outgoing(), QList<CEvent::EventType>{CEvent::ET_LeaveSpace});
    EXPECT_TRUE(waiting(space->getTask(CTask::T_MessageBuilder)));
    EXPECT_TRUE(waiting(spaces()->getPhaseTask()));

    EXPECT_TRUE(m_Users->handleLeaveSpace(1, logEvent(CEvent::ET_LeaveSpace, QStringLiteral("DEV-ALICE"))));
    EXPECT_EQ(deviceStatus(QStringLiteral("DEV-ALICE")), CUserDevice::D_INACTIVE);
    EXPECT_EQ(statusOf(QStringLiteral("alice")), CSpaceUser::U_INACTIVE);
    EXPECT_EQ(space->getPhase(), CSpace::P_USER_LEFT_ARCHIVE);
    EXPECT_EQ(entries(CDBLogType::LT_UserLeft), 1);

    // Once on its way out, a second leave changes nothing.
    EXPECT_TRUE(m_Users->leaveSpace(1, true, true));
    EXPECT_EQ(space->getPhase(), CSpace::P_USER_LEFT_ARCHIVE);
}

TEST_F(CMembershipTest, ALeaveNamingTheLocalDeviceOutsideALocalLeaveIsIgnored)
{
    const QSharedPointer<CSpace> space = world();
    EXPECT_TRUE(m_Users->handleLeaveSpace(1, logEvent(CEvent::ET_LeaveSpace, QStringLiteral("DEV-ALICE"))));
    EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
    EXPECT_EQ(deviceStatus(QStringLiteral("DEV-ALICE")), CUserDevice::D_ACTIVE);
    EXPECT_EQ(statusOf(QStringLiteral("alice")), CSpaceUser::U_ACTIVE);
}

TEST_F(CMembershipTest, AMemberWithAnotherActiveDeviceStaysActiveWhenOneLeaves)
{
    world();
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_device (ID, DeviceUserID, DeviceGlobalID, DeviceStatus, "
                                    "RegServerDeviceID) VALUES (250, 111, 'DEV-BOB-2', 0, 8)")));
    reload();
    EXPECT_TRUE(m_Users->handleLeaveSpace(1, logEvent(CEvent::ET_LeaveSpace, QStringLiteral("DEV-BOB"))));
    EXPECT_EQ(deviceStatus(QStringLiteral("DEV-BOB")), CUserDevice::D_INACTIVE);
    EXPECT_EQ(statusOf(QStringLiteral("bob")), CSpaceUser::U_ACTIVE);
    EXPECT_EQ(entries(CDBLogType::LT_UserLeft, CDBLogFlags::LF_Synchronized), 1);

    EXPECT_TRUE(m_Users->handleLeaveSpace(1, logEvent(CEvent::ET_LeaveSpace, QStringLiteral("DEV-BOB-2"))));
    EXPECT_EQ(statusOf(QStringLiteral("bob")), CSpaceUser::U_INACTIVE);
    // A device nobody knows.
    EXPECT_TRUE(m_Users->handleLeaveSpace(1, logEvent(CEvent::ET_LeaveSpace, QStringLiteral("DEV-NOBODY"))));
}

// ---- Kick ------------------------------------------------------------------------------------------

TEST_F(CMembershipTest, AKickFromAnInactiveSenderOrDeviceChangesNothing)
{
    world();
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_device SET DeviceStatus = 5 WHERE DeviceGlobalID = 'DEV-CAROL'")));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 4 WHERE ID = 116")));
    reload();
    EXPECT_FALSE(m_Users->handleKickUser(1, namedEvent(CEvent::ET_KickUser, QStringLiteral("DEV-CAROL"),
                                                       QStringLiteral("bob"))));
    EXPECT_FALSE(m_Users->handleKickUser(1, namedEvent(CEvent::ET_KickUser, QStringLiteral("DEV-MASTER"),
                                                       QStringLiteral("bob"))));
    EXPECT_FALSE(m_Users->handleKickUser(1, namedEvent(CEvent::ET_KickUser, QStringLiteral("DEV-NOBODY"),
                                                       QStringLiteral("bob"))));
    EXPECT_EQ(statusOf(QStringLiteral("bob")), CSpaceUser::U_ACTIVE);
    EXPECT_EQ(allEntries(), 0);
}

TEST_F(CMembershipTest, AKickCountsOnlyFromAMemberWhoMayRemoveTheTarget)
{
    struct Case {
        const char* sender;
        const char* target;
        bool kicked;
    };
    const Case cases[] = {
        {"DEV-BOB", "dave", false},   // no right to remove members
        {"DEV-BOB", "alice", false},  // nor the local user
        {"DEV-EVE", "carol", false},  // an administrator holds more than eve
        {"DEV-EVE", "dave", true},    // within eve's rights
        {"DEV-DAVE", "dave", true},   // anyone may remove himself
        {"DEV-CAROL", "bob", true},
    };
    for (const Case& c : cases) {
        freshWorld();
        const QSharedPointer<CSpace> space = world();
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.sender, c.target).toStdString());
        QSignalSpy removed(m_Users, &CUserManager::doUserRemoved);
        EXPECT_TRUE(m_Users->handleKickUser(
            1, namedEvent(CEvent::ET_KickUser, QString::fromLatin1(c.sender), QString::fromLatin1(c.target))));
        const QString target = QString::fromLatin1(c.target);
        EXPECT_EQ(statusOf(target) == CSpaceUser::U_KICKED, c.kicked);
        EXPECT_EQ(deviceStatus(device(target)) == CUserDevice::D_KICKED, c.kicked);
        EXPECT_EQ(entries(CDBLogType::LT_UserKicked, CDBLogFlags::LF_Synchronized), c.kicked ? 1 : 0);
        EXPECT_EQ(removed.count(), c.kicked ? 1 : 0);
        EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
    }
}

TEST_F(CMembershipTest, AnAdministratorsKickOfTheLocalUserEndsTheSpaceUnlessItIsStillJoining)
{
    QSharedPointer<CSpace> space = world();
    EXPECT_TRUE(m_Users->handleKickUser(1, namedEvent(CEvent::ET_KickUser, QStringLiteral("DEV-CAROL"),
                                                      QStringLiteral("alice"))));
    EXPECT_EQ(space->getPhase(), CSpace::P_KICKED_DELETE_DELINFS);
    EXPECT_TRUE(waiting(spaces()->getPhaseTask()));

    space.reset();
    freshWorld();
    space = world(CSpace::P_JOINING);
    EXPECT_TRUE(m_Users->handleKickUser(1, namedEvent(CEvent::ET_KickUser, QStringLiteral("DEV-CAROL"),
                                                      QStringLiteral("alice"))));
    EXPECT_EQ(space->getPhase(), CSpace::P_JOINING);
    EXPECT_EQ(statusOf(QStringLiteral("alice")), CSpaceUser::U_KICKED);
}

TEST_F(CMembershipTest, ALocalKickGoesOutOnceAndItsReadBackWritesNoSecondEntry)
{
    const QSharedPointer<CSpace> space = world();
    // A kick the local user may not make fails and sends nothing.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1345 WHERE ID = 110")));
    reload();
    EXPECT_FALSE(m_Users->kickUser(QStringLiteral("DEV-ALICE"), 1, QStringLiteral("dave"), QString(), QString(),
                                   kTime, true, false));
    EXPECT_TRUE(outgoing().isEmpty());

    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 2047 WHERE ID = 110")));
    reload();
    EXPECT_TRUE(m_Users->kickUser(QStringLiteral("DEV-ALICE"), 1, QStringLiteral("dave"), QString(), QString(),
                                  kTime, true, false));
    EXPECT_EQ(outgoing(), QList<CEvent::EventType>{CEvent::ET_KickUser});
    EXPECT_EQ(entries(CDBLogType::LT_UserKicked, CDBLogFlags::LF_None), 1);
    EXPECT_EQ(statusOf(QStringLiteral("dave")), CSpaceUser::U_KICKED);

    EXPECT_TRUE(m_Users->handleKickUser(1, namedEvent(CEvent::ET_KickUser, QStringLiteral("DEV-ALICE"),
                                                      QStringLiteral("dave"))));
    EXPECT_EQ(entries(CDBLogType::LT_UserKicked), 1);
    EXPECT_EQ(outgoing().size(), 1);
}

TEST_F(CMembershipTest, KickingAnUnknownUserRecordsHimKicked)
{
    world();
    QSignalSpy removed(m_Users, &CUserManager::doUserRemoved);
    EXPECT_TRUE(m_Users->handleKickUser(1, namedEvent(CEvent::ET_KickUser, QStringLiteral("DEV-CAROL"),
                                                      QStringLiteral("zed"))));
    EXPECT_EQ(statusOf(QStringLiteral("zed")), CSpaceUser::U_KICKED);
    EXPECT_EQ(rightsOf(QStringLiteral("zed")), 0u);
    EXPECT_EQ(removed.count(), 1);
}
