// The user manager over real Spaces and a real address book in a SQLite
// file: rights that count, look-ups, members and devices, and filling the
// address book from a scripted registration server.
#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "core/ASpaceCreatorServices.h"
#include "core/CDeviceMap.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSpaceValidatorSources.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "kernel/CActionValidator.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

// The registration server as a script: answers set by the test; the profile
// request can be held until the test lets it go.
class CScriptedRegistration : public ARegistrationCalls
{
public:
    CRegResult::Code getPublicUserData(const QString&, quint64, const QString&, SRegPublicUserData& data) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_ProfileRequests;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return !m_Hold; });
        data = m_Profile;
        return m_ProfileCode;
    }
    CRegResult::Code lookupPhrase(bool, const QString&, QList<SRegLookupMember>& members, QString&) override
    {
        members = m_Found;
        return m_LookupCode;
    }
    CVersionNumber getRegServerVersionByName(const QString&) override { return CVersionNumber(3, 6, 0); }
    int getRegistrationStatus() override { return 1; }
    void downloadSetUserInfoAsap() override { ++m_Downloads; }
    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool) override
    {
        m_Queued.append(message);
        return m_Queue;
    }

    void hold()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hold = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Hold = false;
        m_Changed.notify_all();
    }
    bool waitForProfileRequest(int count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_ProfileRequests >= count; });
    }

    SRegPublicUserData m_Profile;
    CRegResult::Code m_ProfileCode = CRegResult::eRegOK;
    QList<SRegLookupMember> m_Found;
    CRegResult::Code m_LookupCode = CRegResult::eRegOK;
    int m_Downloads = 0;
    QList<QSharedPointer<CRegServerMessage>> m_Queued;
    bool m_Queue = true;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Hold = false;
    int m_ProfileRequests = 0;
};

QVariant queryScalar(const QString& statement, const QVariantList& values = QVariantList())
{
    return CTestSpaces::scalar(statement, values);
}

int addressRows()
{
    return queryScalar(QStringLiteral("SELECT COUNT(*) FROM tbl_addressbook")).toInt();
}

} // namespace

class CUserManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        m_Registration = std::make_shared<CScriptedRegistration>();
        CRegistrationCallsService::install(m_Registration);
        m_Users = CUserManager::instance();
        ASSERT_NE(m_Users, nullptr);
        m_Users->clearAddressBook();
        m_InboxUser = CSettings::instance()->getSettingAsString(CSetting::InboxUser);
        m_DisplayFullName = CSettings::instance()->getSettingAsString(CSetting::DisplayFullName);
    }
    void TearDown() override
    {
        CSettings::instance()->setSetting(CSetting::InboxUser, m_InboxUser);
        CSettings::instance()->setSetting(CSetting::DisplayFullName, m_DisplayFullName);
        m_Users->clearAddressBook();
        CRegistrationCallsService::install(nullptr);
        m_World.reset();
    }

    // Space 1 owned by alice (local, 110, Read/Write), bob (111) a plain
    // member, "inbox" (112) with administrator rights; Space 2 owned by its
    // master user carol (210).
    void spaces()
    {
        ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("LocalUser"), 110},
                                          {QStringLiteral("LocalDevice"), 200},
                                          {QStringLiteral("SpaceOwner"), 110}}));
        ASSERT_TRUE(m_World->addMember(1, 110, QStringLiteral("alice"), 0x541, 200, QStringLiteral("DEV-ALICE")));
        ASSERT_TRUE(m_World->addMember(1, 111, QStringLiteral("bob"), 0x541, 201, QStringLiteral("DEV-BOB")));
        ASSERT_TRUE(m_World->addMember(1, 112, QStringLiteral("inbox"), 0x7FF, 202, QStringLiteral("DEV-INBOX")));
        ASSERT_TRUE(m_World->addSpace(2, {{QStringLiteral("LocalUser"), 211},
                                          {QStringLiteral("LocalDevice"), 301},
                                          {QStringLiteral("SpaceOwner"), 210}}));
        ASSERT_TRUE(m_World->addMember(2, 210, QStringLiteral("carol"), 0xFFF, 300, QStringLiteral("DEV-CAROL")));
        ASSERT_TRUE(m_World->addMember(2, 211, QStringLiteral("alice"), 0x001, 301, QStringLiteral("DEV-ALICE2")));
        CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        m_World->reload();
        m_Users->initAddressBook();
    }

    quint32 addressOf(const QString& name) { return m_Users->getAddress(name).getID(); }

    std::unique_ptr<CTestSpaces> m_World;
    std::shared_ptr<CScriptedRegistration> m_Registration;
    CUserManager* m_Users = nullptr;
    QString m_InboxUser;
    QString m_DisplayFullName;
};

// ---- Rights and look-ups ----------------------------------------------------------------------

TEST_F(CUserManagerTest, effectiveRights)
{
    spaces();
    const struct
    {
        quint32 space;
        quint32 user;
        bool ownerIsAdmin;
        bool found;
        quint32 rights;
    } cases[] = {
        {1, 110, true, true, 0x7FF},  {1, 110, false, true, 0x541}, {1, 112, true, true, 0x541},
        {1, 112, false, true, 0x541}, {1, 111, true, true, 0x541},  {2, 210, true, true, 0xFFF},
        {1, 999, true, false, 0},     {9, 110, true, false, 0},
    };
    for (const auto& c : cases) {
        quint32 rights = 0x123;
        EXPECT_EQ(m_Users->getUserRightsFlag(c.space, c.user, rights, c.ownerIsAdmin), c.found) << c.space << c.user;
        EXPECT_EQ(rights, c.rights) << c.space << " " << c.user << " " << c.ownerIsAdmin;
    }
}

// The master user's rights never change: a change asked for is refused
// (not reported as made), the same rights again are no change at all.
TEST_F(CUserManagerTest, theOwnersRightsStayAndAChangeOfThemIsRefused)
{
    spaces();
    const struct
    {
        quint32 rights;
        bool result;
    } cases[] = {{0x541, false}, {0x001, false}, {0xFFF, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(m_Users->setUserRights(2, 210, CRightMap::ERightFlags(QFlag(int(c.rights)))), c.result) << c.rights;
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UserRights FROM tbl_user WHERE ID = 210")).toUInt(),
                  0xFFFu)
            << c.rights;
    }
}

// The validators read the Spaces through the sources the Space manager
// installs; another test may have left others.
class CSpaceSourcesScope
{
public:
    CSpaceSourcesScope() : m_Previous(CActionValidatorSources::current())
    {
        CActionValidatorSources::install(std::make_shared<CSpaceValidatorSources>());
    }
    ~CSpaceSourcesScope() { CActionValidatorSources::install(m_Previous); }

private:
    std::shared_ptr<CActionValidatorSources> m_Previous;
};

TEST_F(CUserManagerTest, validatorsCountTheRightsTheManagerCounts)
{
    spaces();
    CSpaceSourcesScope sources;
    // Alice owns Space 1 with Read/Write and counts as administrator: she
    // may remove bob, but not change the inbox user, whose rights count as
    // Read/Write whatever is stored.
    CSpaceActionValidator space(1);
    quint32 rights = 0;
    ASSERT_TRUE(m_Users->getUserRightsFlag(1, 110, rights, true));
    EXPECT_EQ(space.rightMemberInvite(), (rights & CRightMap::eMemberInvite) != 0);
    EXPECT_EQ(space.rightMemberRemove(111), (rights & CRightMap::eMemberDelete) != 0);
    EXPECT_FALSE(space.rightMemberChangeRights(112, COptional<quint32>()));
    // In Space 2 alice only reads; carol is the master user.
    CSpaceActionValidator other(2);
    EXPECT_FALSE(other.rightMemberRemove(210));
    EXPECT_FALSE(other.rightFileChange());
}

TEST_F(CUserManagerTest, addressLookUps)
{
    spaces();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName, RegEmail, "
                                                 "AddressFlags, MinimumClientVersion) VALUES "
                                                 "(5001, 1, 'dave', 'same@x.y', 1, '4.5.1'), "
                                                 "(5002, 1, NULL, 'SAME@x.y', 0, '4.2.0'), "
                                                 "(5003, 1, 'erin', 'erin@x.y', 0, '')")));
    m_Users->initAddressBook();
    EXPECT_EQ(m_Users->getAddressBook(QString(), QStringLiteral("same@X.y")), 5002u);
    EXPECT_EQ(m_Users->getAddressBook(QStringLiteral("dave"), QString()), 5001u);
    EXPECT_EQ(m_Users->getAddressBook(QStringLiteral("Dave"), QString()), 0u);
    EXPECT_EQ(m_Users->getAddressByEmail(QStringLiteral("same@x.y")).getID(), 5001u);
    EXPECT_EQ(m_Users->getAddress(77777u).getID(), 0u);

    const QList<quint32> visible = m_Users->getAllAddressIDs(CUserAddress::A_Invisible, QString());
    EXPECT_FALSE(visible.contains(5001u));
    EXPECT_TRUE(visible.contains(5002u));
    EXPECT_EQ(m_Users->getAllAddressIDs(CUserAddress::A_None, QString()), QList<quint32>({5001u}));
    EXPECT_EQ(m_Users->getAllAddressIDs(CUserAddress::A_Invisible, QStringLiteral("ERI")), QList<quint32>({5003u}));

    const CVersionNumber lowest = m_Users->getMinimumClientVersionNumber({5001, 5002});
    EXPECT_EQ(lowest.getMajor(), 4u);
    EXPECT_EQ(lowest.getMinor(), 2u);
    EXPECT_EQ(m_Users->getMinimumClientVersionNumber({5001, 5003}).toInt(), 0u);
}

TEST_F(CUserManagerTest, membersOfASpace)
{
    spaces();
    QString name;
    EXPECT_TRUE(m_Users->getUserNameByGlobalDeviceID(1, QStringLiteral("DEV-BOB"), name));
    EXPECT_EQ(name, QStringLiteral("bob"));
    EXPECT_FALSE(m_Users->getUserNameByGlobalDeviceID(1, QStringLiteral("DEV-NONE"), name));
    quint32 userID = 0;
    EXPECT_TRUE(m_Users->getUserIDByUserName(1, QStringLiteral("inbox"), userID));
    EXPECT_EQ(userID, 112u);
    EXPECT_TRUE(m_Users->getUserIDByDeviceID(1, 201, userID));
    EXPECT_EQ(userID, 111u);
    EXPECT_EQ(m_Users->getAddressByDeviceID(1, 201).getUserRegName(), QStringLiteral("bob"));
    QList<SUserAndRegServer> names;
    EXPECT_TRUE(m_Users->getAllUserNamesBySpaceID(1, names, true));
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.at(1).userRegName, QStringLiteral("bob"));
    EXPECT_EQ(m_Users->getUserIDsByAddressID(addressOf(QStringLiteral("alice"))), QSet<quint32>({110u, 211u}));
    EXPECT_TRUE(m_Users->iAmInboxUser() == false);
    EXPECT_EQ(m_Users->getSelf().getUserRegName(), QStringLiteral("alice"));
}

TEST_F(CUserManagerTest, theValidatorsAskTheManagerWhetherIAmTheInboxUser)
{
    spaces();
    CSpaceSourcesScope sources;
    EXPECT_FALSE(CActionValidatorSources::current()->iAmInboxUser());
    CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("alice"));
    EXPECT_TRUE(m_Users->iAmInboxUser());
    EXPECT_TRUE(CActionValidatorSources::current()->iAmInboxUser());
    EXPECT_TRUE(CSpaceActionValidator(1).iAmInboxUser());
}

TEST_F(CUserManagerTest, aLocalUserWhoMayNotSeeMembersSeesOnlyHimself)
{
    spaces();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 0 WHERE ID = 211")));
    m_World->reload();
    EXPECT_EQ(m_Users->getFullNameByID(2, 210), QStringLiteral("User #%1").arg(addressOf(QStringLiteral("carol"))));
    EXPECT_EQ(m_Users->getFullNameByID(2, 211), QStringLiteral("alice"));
    EXPECT_EQ(m_Users->getFullNameByID(1, 111), QStringLiteral("bob"));
}

TEST_F(CUserManagerTest, aDeviceRowFillsTheDeviceAndEntersItIntoTheDeviceMap)
{
    spaces();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_device SET DeviceName = 'laptop', DeviceType = 'linux', "
                                                 "RegServerDeviceID = 7, DeviceStatus = 4 WHERE ID = 201")));
    CDBQuery rows = CDBAPI().getUserDevices(111, CDBGlobal::LIMIT_None, 0);
    ASSERT_TRUE(rows.next());
    CDeviceMap map;
    CUserDevice device;
    ASSERT_TRUE(device.setDeviceDetails(77, rows, map));
    EXPECT_EQ(device.getDeviceID(), 201u);
    EXPECT_EQ(device.getUserID(), 111u);
    EXPECT_EQ(device.getDeviceGlobalID(), QStringLiteral("DEV-BOB"));
    EXPECT_EQ(device.getStatus(), CUserDevice::D_INACTIVE);
    EXPECT_EQ(device.getRegServerDeviceID(), 7u);
    EXPECT_EQ(device.getName(), QStringLiteral("laptop"));
    EXPECT_EQ(device.getType(), QStringLiteral("linux"));
    const CMember member = map.getMember(QStringLiteral("DEV-BOB"));
    EXPECT_EQ(member.getAddressID(), 77u);
    EXPECT_EQ(member.getUserID(), 111u);
    EXPECT_EQ(member.getDeviceID(), 201u);
}

TEST_F(CUserManagerTest, devicesOfAMember)
{
    spaces();
    QSharedPointer<CSpace> space = m_World->space(1);
    ASSERT_TRUE(space);
    // A re-join of bob's installation (registration-server device 7) with a
    // new global ID retires the old incarnation.
    quint32 deviceID = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(space->addDevice(111, QStringLiteral("DEV-BOB-2"), 7, CUserDevice::D_ACTIVE, now, 3,
                                 QStringLiteral("laptop"), QString(), deviceID));
    CSpaceUser* bob = space->getUser(111);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->getActiveDeviceCount(), 1);
    ASSERT_NE(bob->getLastActiveDevice(), nullptr);
    EXPECT_EQ(bob->getLastActiveDevice()->getDeviceGlobalID(), QStringLiteral("DEV-BOB-2"));
    EXPECT_EQ(queryScalar(QStringLiteral("SELECT DeviceStatus FROM tbl_device WHERE ID = 201")).toInt(),
              int(CUserDevice::D_INACTIVE));
    // The same status again writes nothing.
    EXPECT_TRUE(bob->setDeviceStatus(space.data(), deviceID, CUserDevice::D_ACTIVE, now.addSecs(60)));
    ASSERT_NE(bob->getDevice(deviceID), nullptr);
    EXPECT_EQ(bob->getDevice(deviceID)->getJoinTime(), now);

    // Equal join times: the lower device ID joined first.
    CSpaceUser member;
    CDeviceMap map;
    const QDateTime joined = QDateTime::fromMSecsSinceEpoch(1000000, Qt::UTC);
    member.addDevice(9, 50, 60, QStringLiteral("G9"), CUserDevice::D_INACTIVE, 1, joined, 0, QString(), QString(), map);
    member.addDevice(4, 50, 60, QStringLiteral("G4"), CUserDevice::D_INACTIVE, 2, joined, 0, QString(), QString(), map);
    ASSERT_NE(member.getFirstJoinedDevice(), nullptr);
    EXPECT_EQ(member.getFirstJoinedDevice()->getDeviceID(), 4u);
    EXPECT_EQ(member.getLastActiveDevice(), nullptr);
    CSpaceUser none;
    EXPECT_EQ(none.getFirstJoinedDevice(), nullptr);
    EXPECT_EQ(none.getActiveDeviceCount(), 0);

    EXPECT_TRUE(map.remove(QStringLiteral("G9")));
    EXPECT_FALSE(map.remove(9u));
    EXPECT_TRUE(map.remove(4u));
    EXPECT_FALSE(map.getMember(4u).isValid());
}

TEST_F(CUserManagerTest, aFlagAlreadySetWritesNothing)
{
    spaces();
    const quint32 bob = addressOf(QStringLiteral("bob"));
    QSignalSpy updated(m_Users, &CUserManager::doAddressUpdated);
    m_Users->updateAddressFlag(bob, CUserAddress::A_Invisible, true);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(queryScalar(QStringLiteral("SELECT AddressFlags FROM tbl_addressbook WHERE ID = ?"), {bob}).toInt(), 1);
    m_Users->updateAddressFlag(bob, CUserAddress::A_Invisible, true);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(m_Users->makeAllVisible(1));
    EXPECT_EQ(queryScalar(QStringLiteral("SELECT AddressFlags FROM tbl_addressbook WHERE ID = ?"), {bob}).toInt(), 0);
}

// ---- Filling the address book ------------------------------------------------------------------

TEST_F(CUserManagerTest, anIdenticalUpdateWritesNothing)
{
    spaces();
    QSignalSpy added(m_Users, &CUserManager::doAddressAdded);
    QSignalSpy updated(m_Users, &CUserManager::doAddressUpdated);
    quint32 id = 0;
    bool written = false;
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("frank"), QStringLiteral("reg1"), QStringLiteral("f@x.y"),
                                           QStringLiteral("4.6.0"), CUserAddress::V_Visible, id, written, false,
                                           false, QString()));
    EXPECT_TRUE(written);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(added.count(), 1);
    const int rows = addressRows();
    quint32 again = 0;
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("frank"), QStringLiteral("reg1"), QStringLiteral("f@x.y"),
                                           QStringLiteral("4.6.0"), CUserAddress::V_Visible, again, written, false,
                                           false, QString()));
    EXPECT_FALSE(written);
    EXPECT_EQ(again, id);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(addressRows(), rows);

    // lookupOnly never makes an entry.
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("ghost"), QString(), QStringLiteral("g@x.y"), QString(),
                                           CUserAddress::V_Visible, again, written, false, true, QString()));
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(addressRows(), rows);
}

TEST_F(CUserManagerTest, aRaisedMinimumVersionWithTheSameBuildIsStored)
{
    spaces();
    quint32 id = 0;
    bool written = false;
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("frank"), QStringLiteral("reg1"), QString(),
                                           QStringLiteral("2.1.0.100"), CUserAddress::V_Visible, id, written, false,
                                           false, QString()));
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("frank"), QStringLiteral("reg1"), QString(),
                                           QStringLiteral("2.3.0.100"), CUserAddress::V_Visible, id, written, false,
                                           false, QString()));
    EXPECT_TRUE(written);
    EXPECT_EQ(m_Users->getAddress(id).getMinimumClientVersionNumber().getMinor(), 3u);
}

TEST_F(CUserManagerTest, invisibleIfNewHidesOnlyNewEntries)
{
    spaces();
    quint32 id = 0;
    bool written = false;
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("newbie"), QString(), QStringLiteral("n@x.y"), QString(),
                                           CUserAddress::V_InvisibleIfNew, id, written, false, false, QString()));
    EXPECT_TRUE(m_Users->getAddress(id).getFlags().testFlag(CUserAddress::A_Invisible));
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("bob"), QString(), QString(), QString(),
                                           CUserAddress::V_InvisibleIfNew, id, written, false, false, QString()));
    EXPECT_FALSE(m_Users->getAddress(id).getFlags().testFlag(CUserAddress::A_Invisible));
    EXPECT_FALSE(written);
}

TEST_F(CUserManagerTest, aSecretMarksTheEntryAndAsksForTheProfile)
{
    spaces();
    quint32 id = 0;
    bool written = false;
    ASSERT_TRUE(m_Users->updateAddressBook(QStringLiteral("frank"), QStringLiteral("reg1"), QStringLiteral("f@x.y"),
                                           QString(), CUserAddress::V_Visible, id, written, false, false,
                                           QStringLiteral("3:77:secret")));
    const CUserAddress entry = m_Users->getAddress(id);
    EXPECT_TRUE(entry.getFlags().testFlag(CUserAddress::A_CheckForModification));
    EXPECT_EQ(entry.getPublicDataSecret(), QStringLiteral("secret"));
    EXPECT_EQ(m_Registration->m_Downloads, 1);
    // Stored: a new start reads the same entry.
    m_Users->initAddressBook();
    EXPECT_EQ(m_Users->getAddress(id).getPublicDataSecret(), QStringLiteral("secret"));
}

TEST_F(CUserManagerTest, lookUps)
{
    spaces();
    quint32 id = 0;
    EXPECT_TRUE(m_Users->lookUpUser(QStringLiteral("bob"), id));
    EXPECT_EQ(id, addressOf(QStringLiteral("bob")));

    m_Registration->m_Found = {SRegLookupMember{QStringLiteral("zoe"), QStringLiteral("z@x.y"),
                                                QStringLiteral("reg2"), 1, 0}};
    EXPECT_TRUE(m_Users->lookUpUser(QStringLiteral("zoe"), id));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(m_Users->getAddress(id).getFlags().testFlag(CUserAddress::A_Invisible));

    m_Registration->m_Found.append(SRegLookupMember{QStringLiteral("zed"), QStringLiteral("zz@x.y"),
                                                    QStringLiteral("reg2"), 0, 0});
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(m_Users->lookUpUser(QStringLiteral("zed"), id));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(log.containing(QStringLiteral("Failed to lookup user: zed Error: 0")).isEmpty());
}

// The Space creator's neighbours by default: the user manager for look-ups,
// the registration client's queue for invitations.
TEST_F(CUserManagerTest, theSpaceCreatorsLookUpsAndInvitationsReachTheirOwners)
{
    spaces();
    ASpaceCreatorServices services;
    quint32 id = 0;
    m_Registration->m_Found = {SRegLookupMember{QStringLiteral("zoe"), QStringLiteral("z@x.y"),
                                                QStringLiteral("reg2"), 0, 0}};
    // A name the address book lacks is asked of the registration server and
    // entered.
    EXPECT_TRUE(services.lookUpUser(QStringLiteral("zoe"), id));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(services.getAddress(id).getUserRegName(), QStringLiteral("zoe"));
    m_Registration->m_LookupCode = CRegResult::eRegConnectFailed;
    EXPECT_FALSE(services.lookUpUser(QStringLiteral("nobody"), id));

    const QSharedPointer<CRegServerMessage> invitation(new CInvitationMessage(0, 0));
    EXPECT_TRUE(services.addInvitationJob(invitation, false));
    m_Registration->m_Queue = false;
    EXPECT_FALSE(services.addInvitationJob(invitation, false));
    EXPECT_EQ(m_Registration->m_Queued, (QList<QSharedPointer<CRegServerMessage>>{invitation, invitation}));
}

class CUserManagerProfileTest : public CUserManagerTest
{
protected:
    // bob's entry can be refreshed: user ID, secret and server.
    quint32 refreshable()
    {
        spaces();
        quint32 id = 0;
        bool written = false;
        EXPECT_TRUE(m_Users->updateAddressBook(QStringLiteral("bob"), QString(), QString(), QString(),
                                               CUserAddress::V_Visible, id, written, false, false,
                                               QStringLiteral("2:42:bobsecret")));
        return id;
    }
    void profile(quint64 pubMod, const QString& phone)
    {
        m_Registration->m_Profile.pubMod = pubMod;
        m_Registration->m_Profile.pubUserData =
            QStringLiteral("<puddata><fullname>Bob B</fullname><phone>%1</phone></puddata>").arg(phone);
    }
    int activities(int type)
    {
        return queryScalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = ?"), {type}).toInt();
    }
};

TEST_F(CUserManagerProfileTest, aMemberShowsTheProfileOfItsAddressBookEntry)
{
    const quint32 id = refreshable();
    m_Registration->m_Profile.pubMod = 1;
    m_Registration->m_Profile.pubUserData =
        QStringLiteral("<puddata><fullname>Bob B</fullname><profileemail>b@home.example</profileemail>"
                       "<phone>111</phone><mobile>222</mobile></puddata>");
    ASSERT_TRUE(m_Users->loadAddressUserProfile(id));
    const CSpaceUser* bob = m_World->space(1)->getUser(111);
    ASSERT_NE(bob, nullptr);
    ASSERT_EQ(bob->getAddressID(), id);
    // The registration e-mail, not the one the profile shows.
    EXPECT_EQ(bob->getUserProfile(), CUserProfile(QStringLiteral("Bob B"), m_Users->getAddress(id).getRegEmail(),
                                                  QStringLiteral("111"), QStringLiteral("222"), QString()));

    // A member without an address-book entry has an empty profile.
    CSpaceUser stranger;
    EXPECT_EQ(stranger.getUserProfile(), CUserProfile());
}

TEST_F(CUserManagerProfileTest, theFirstReadIsNoActivityALaterChangeIs)
{
    const quint32 id = refreshable();
    profile(1, QStringLiteral("111"));
    QSignalSpy updated(m_Users, &CUserManager::doAddressUpdated);
    ASSERT_TRUE(m_Users->loadAddressUserProfile(id));
    EXPECT_EQ(m_Users->getAddress(id).getPhone(), QStringLiteral("111"));
    EXPECT_EQ(activities(8), 0);
    EXPECT_EQ(updated.count(), 1);

    profile(2, QStringLiteral("222"));
    ASSERT_TRUE(m_Users->loadAddressUserProfile(id));
    EXPECT_EQ(m_Users->getAddress(id).getPhone(), QStringLiteral("222"));
    EXPECT_EQ(activities(8), 1);
    EXPECT_EQ(activities(6), 0);
    EXPECT_EQ(updated.count(), 2);
    EXPECT_FALSE(m_Users->getAddress(id).getFlags().testFlag(CUserAddress::A_CheckForModification));

    // Nothing new: no change, no signal.
    ASSERT_TRUE(m_Users->loadAddressUserProfile(id));
    EXPECT_EQ(updated.count(), 2);
}

TEST_F(CUserManagerProfileTest, aFailedTransactionChangesNothing)
{
    const quint32 id = refreshable();
    profile(1, QStringLiteral("111"));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tbl_addressbook "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    EXPECT_FALSE(m_Users->loadAddressUserProfile(id));
    EXPECT_TRUE(m_Users->getAddress(id).getPhone().isEmpty());
    EXPECT_EQ(m_Users->getAddress(id).getPubModCount(), 0u);
}

TEST_F(CUserManagerProfileTest, aFailedRequestLogsNoPartOfTheSecret)
{
    const quint32 id = refreshable();
    m_Registration->m_ProfileCode = CRegResult::eRegServerError;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(m_Users->loadAddressUserProfile(id));
    const QList<CCapturedRecord> lines = log.containing(QStringLiteral("Load user profile failed:"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines.first().line.contains(QStringLiteral("bobs")));
    EXPECT_FALSE(lines.first().line.contains(QStringLiteral("cret")));
    EXPECT_TRUE(lines.first().line.contains(CUserAddress::secretFingerprint(QStringLiteral("bobsecret"))));
}

TEST_F(CUserManagerProfileTest, databaseWritersDoNotWaitForTheRegistrationServer)
{
    const quint32 id = refreshable();
    profile(1, QStringLiteral("111"));
    m_Registration->hold();
    auto refresh = std::async(std::launch::async, [&] { return m_Users->loadAddressUserProfile(id); });
    ASSERT_TRUE(m_Registration->waitForProfileRequest(1));

    // While the request hangs, another thread writes to the database and
    // reads the address book.
    auto writer = std::async(std::launch::async, [] {
        return CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET RegEmail = 'a@x.y' WHERE UserRegName = 'alice'"));
    });
    const bool writerDone = writer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(writerDone);
    EXPECT_EQ(m_Users->getAddress(id).getUserRegName(), QStringLiteral("bob"));
    m_Registration->release();
    ASSERT_EQ(refresh.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(refresh.get());
    if (writerDone)
        EXPECT_TRUE(writer.get());
    EXPECT_EQ(m_Users->getAddress(id).getPhone(), QStringLiteral("111"));
}

TEST_F(CUserManagerProfileTest, aSecretChangedDuringTheRequestWins)
{
    const quint32 id = refreshable();
    profile(1, QStringLiteral("111"));
    m_Registration->hold();
    auto refresh = std::async(std::launch::async, [&] { return m_Users->loadAddressUserProfile(id); });
    ASSERT_TRUE(m_Registration->waitForProfileRequest(1));
    EXPECT_TRUE(m_Users->updateAddressBook(id, QStringLiteral("3:42:newsecret")));
    m_Registration->release();
    ASSERT_EQ(refresh.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(refresh.get());
    EXPECT_TRUE(m_Users->getAddress(id).getPhone().isEmpty());
    EXPECT_EQ(m_Users->getAddress(id).getPublicDataSecret(), QStringLiteral("newsecret"));
}
