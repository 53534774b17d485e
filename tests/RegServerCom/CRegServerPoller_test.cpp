// The poller against the registration stand-in: messages stored or refused
// and deleted at the server, the account's orders of the poll reply, the
// wipe-out only over verified HTTPS, and the poll interval.
#include "CRegServerFlowsTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "RegServerCom/CRegistration.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "kernel/CSettings.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QXmlStreamWriter>

namespace {

// The invitation elements another member writes, armoured.
QString invitationDocument(const QString& inviter, const QString& server, const QString& globalSpaceID)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeTextElement(QStringLiteral("Command"), QStringLiteral("100"));
    writer.writeTextElement(QStringLiteral("UserName"), inviter);
    writer.writeTextElement(QStringLiteral("RegServerName"), server);
    writer.writeTextElement(QStringLiteral("GlobalSpaceID"), globalSpaceID);
    writer.writeTextElement(QStringLiteral("SpaceName"), QStringLiteral("Plans"));
    writer.writeTextElement(QStringLiteral("SpaceURL"), QStringLiteral("https://host.example.org/space/1"));
    writer.writeTextElement(QStringLiteral("SpaceKey"), QStringLiteral("key-1"));
    writer.writeTextElement(QStringLiteral("SpaceRights"), QStringLiteral("1345"));
    return CRegServer::armourInvitation(xml);
}

class PollerTest : public RegServerFlowsTest
{
protected:
    void SetUp() override
    {
        RegServerFlowsTest::SetUp();
        makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("a@example.org"));
        makeAccount(standIn(), QStringLiteral("bob"), QStringLiteral("password-B"), QStringLiteral("b@example.org"));
        m_Alice = makeDevice(standIn(), QStringLiteral("alice"), m_AliceShadow, false);
        m_Bob = makeDevice(standIn(), QStringLiteral("bob"), m_BobShadow, true);
    }
    void TearDown() override
    {
        client()->setDeviceWipedOut(false);
        client()->setUserDisabled(false);
        ALoginAccount::gatesChanged();
        CTask::setTasksMayStart(false);
        RegServerFlowsTest::TearDown();
    }

    // Alice's device sends a message of that type to every device of bob.
    void sendAsAlice(const QString& type, const QString& message, const QString& to = QStringLiteral("bob"))
    {
        client()->clearRecord();
        becomeDevice(standIn(), QStringLiteral("alice"), m_Alice, m_AliceShadow);
        CRegistration registration(static_cast<CRegistrationData*>(client()));
        QString version;
        ASSERT_EQ(registration.invite(to, message, QStringLiteral("hash"), type, version), CRegResult::eRegOK);
    }
    void becomeBob()
    {
        client()->clearRecord();
        becomeDevice(standIn(), QStringLiteral("bob"), m_Bob, m_BobShadow);
    }
    int deletedCount() const
    {
        int deleted = 0;
        for (const QJsonObject& m : messages(standIn()))
            deleted += m.value(QStringLiteral("deleted")).toBool() ? 1 : 0;
        return deleted;
    }

    quint64 m_Alice = 0;
    quint64 m_Bob = 0;
    QString m_AliceShadow;
    QString m_BobShadow;
};

TEST_F(PollerTest, aManualPollStoresAnInvitationOnceAndDeletesIt)
{
    sendAsAlice(QStringLiteral("invite-user"), invitationDocument(QStringLiteral("alice"), QStringLiteral("TestReg"),
                                                                  QStringLiteral("G-1")));
    becomeBob();
    QSignalSpy got(client(), &CRegServer::doGotNewInvitation);
    ASSERT_TRUE(client()->pollRegServer());
    const QList<unsigned int> ids = client()->getInvitationIds();
    ASSERT_EQ(ids.size(), 1);
    const QSharedPointer<CInvitation> invitation = client()->getInvitationByID(ids.first());
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->getInvitor(), QStringLiteral("alice"));
    EXPECT_EQ(invitation->getType(), int(CInvitation::INV_TYPE_INVITE));
    EXPECT_EQ(invitation->getSpaceKey(), QStringLiteral("key-1"));
    ASSERT_EQ(got.count(), 1);
    EXPECT_TRUE(got.first().first().toBool());
    EXPECT_EQ(deletedCount(), 1);
    EXPECT_FALSE(requestsTo(standIn(), QStringLiteral("service.htm")).isEmpty());

    // The stored text is sealed: the key of the Space is not in the clear.
    CDBAPI api;
    CDBQuery rows = api.getAllInvitationAsc(client()->getRegistrationID());
    ASSERT_TRUE(rows.next());
    EXPECT_FALSE(rows.valueAsString(QStringLiteral("MessageText")).contains(QStringLiteral("key-1")));

    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(client()->getInvitationIds().size(), 1) << "a second poll stores nothing";
    EXPECT_EQ(got.count(), 1);

    // A newer invitation to the same Space replaces the pending one.
    sendAsAlice(QStringLiteral("invite-user"), invitationDocument(QStringLiteral("alice"), QStringLiteral("TestReg"),
                                                                  QStringLiteral("G-1")));
    becomeBob();
    ASSERT_TRUE(client()->pollRegServer());
    const QList<unsigned int> after = client()->getInvitationIds();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after.first(), ids.first());
    EXPECT_TRUE(client()->markInvitationAsRead(after.first()));
    EXPECT_TRUE(client()->getInvitationByID(after.first())->getFlags().testFlag(CInvitation::IF_Read));
    EXPECT_TRUE(client()->markInvitationAsRead(9999)) << "no such invitation: nothing to do";
}

// What a message says of its sender is not believed: each of these is
// refused, deleted at the server and stores nothing.
TEST_F(PollerTest, selfDeclaredSendersAreRefused)
{
    const QString other = invitationDocument(QStringLiteral("mallory"), QStringLiteral("TestReg"), QStringLiteral("G-2"));
    const QString fromAlice =
        invitationDocument(QStringLiteral("alice"), QStringLiteral("TestReg"), QStringLiteral("G-3"));
    const QString kick = QStringLiteral("<kickuser><GlobalSpaceID>G-4</GlobalSpaceID><UserName>bob</UserName>"
                                        "<RegServerName>TestReg</RegServerName><SenderDevice>D</SenderDevice>"
                                        "</kickuser>");
    struct Case
    {
        const char* type;
        QString message;
    };
    const std::vector<Case> cases = {
        {"invite-user", other},                     // another inviter than the sender
        {"invite-self", fromAlice},                 // an own invitation from another account
        {"invite-user", QStringLiteral("<Command>100</Command>")}, // no invitation document
        {"kick-user", kick},                        // a Space this device does not have
        {"parcel-changed", QStringLiteral("x")},    // key repository, not from the own account
        {"space-deleted-on-server", QStringLiteral("<spacedeleted><GlobalSpaceID>G-4</GlobalSpaceID></spacedeleted>")},
        {"something-else", QStringLiteral("x")},
    };
    for (const Case& c : cases)
        sendAsAlice(QString::fromLatin1(c.type), c.message);
    becomeBob();
    QSignalSpy got(client(), &CRegServer::doGotNewInvitation);
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_TRUE(client()->getInvitationIds().isEmpty());
    EXPECT_EQ(got.count(), 0);
    EXPECT_EQ(deletedCount(), int(cases.size())) << "refused messages are deleted";
}

// An own invitation goes to each keyed device of the account: the one that
// sent it (and holds the Space) drops it, another device keeps it.
TEST_F(PollerTest, anOwnInvitationIsKeptByTheOtherDevicesOnly)
{
    QString senderShadow;
    QString otherShadow;
    const quint64 sender = makeDevice(standIn(), QStringLiteral("alice"), senderShadow, true);
    const quint64 other = makeDevice(standIn(), QStringLiteral("alice"), otherShadow, true);
    client()->clearRecord();
    becomeDevice(standIn(), QStringLiteral("alice"), sender, senderShadow);
    CRegistration registration(static_cast<CRegistrationData*>(client()));
    QString version;
    ASSERT_EQ(registration.invite(QStringLiteral("alice"),
                                  invitationDocument(QStringLiteral("alice"), QStringLiteral("TestReg"), QStringLiteral("G-5")),
                                  QStringLiteral("hash"), QStringLiteral("invite-self"), version),
              CRegResult::eRegOK);
    ASSERT_EQ(messages(standIn()).size(), 2) << "one message per keyed device of alice";

    QSignalSpy got(client(), &CRegServer::doGotNewInvitation);
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_TRUE(client()->getInvitationIds().isEmpty()) << "the sending device keeps no invitation to its own Space";
    EXPECT_EQ(got.count(), 0);
    EXPECT_EQ(deletedCount(), 1) << "and deletes the message at the server";

    client()->clearRecord();
    becomeDevice(standIn(), QStringLiteral("alice"), other, otherShadow);
    ASSERT_TRUE(client()->pollRegServer());
    const QList<unsigned int> ids = client()->getInvitationIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(client()->getInvitationByID(ids.first())->getInvitor(), QStringLiteral("alice"));
    EXPECT_EQ(got.count(), 1);
    EXPECT_EQ(deletedCount(), 2);
}

TEST_F(PollerTest, theAccountsOrdersOfThePollReply)
{
    becomeBob();
    QSignalSpy update(client(), &CRegServer::doUpdateAvailableChanged);
    QSignalSpy expired(client(), &CRegServer::doClientVersionExpired);
    QSignalSpy wiped(client(), &CRegServer::doDeviceWipeOut);
    standIn().control("POST", QStringLiteral("set"),
                      {{QStringLiteral("updateavailable"), 1},
                       {QStringLiteral("versionexpired"), true},
                       {QStringLiteral("minpollinterval"), 600},
                       {QStringLiteral("loglevel"), QStringLiteral("debug")},
                       {QStringLiteral("wipeout"), QJsonArray{qint64(m_Bob)}}});
    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("bob")}, {QStringLiteral("state"), QStringLiteral("disabled")}});
    const QString logLevel = CSettings::instance()->getSettingAsString(CSetting::LogLevel);
    const int ignored = client()->ignoredOrders();
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(client()->getUpdateAvailable(), 1);
    EXPECT_EQ(update.count(), 1);
    EXPECT_TRUE(client()->getVersionExpired());
    EXPECT_EQ(expired.count(), 1);
    EXPECT_EQ(client()->getRegistrationStatus(), CRegServer::S_UserDisabled);
    EXPECT_EQ(client()->nextPollDelay(), 600000) << "the server's least interval";

    // Over plain http the wipe-out and the log level are not believed.
    EXPECT_FALSE(client()->isDeviceWipedOut());
    EXPECT_EQ(wiped.count(), 0);
    EXPECT_EQ(client()->ignoredOrders(), ignored + 1);
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::LogLevel), logLevel);

    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("bob")}, {QStringLiteral("state"), QStringLiteral("active")}});
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(client()->getRegistrationStatus(), CRegServer::S_LoggedIn) << "enabled again";
}

TEST_F(PollerTest, aWipeOutOverVerifiedHttpsStopsEverything)
{
    CRegStandIn tlsServer;
    CRegStandIn::COptions options;
    options.tls = true;
    ASSERT_TRUE(tlsServer.start(options)) << tlsServer.errorString().toStdString();
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QSslCertificate::fromPath(tlsServer.certificateFile()));
    QSslConfiguration::setDefaultConfiguration(trusting);

    makeAccount(tlsServer, QStringLiteral("bob"), QStringLiteral("password-B"), QStringLiteral("b@example.org"));
    QString shadow;
    const quint64 device = tlsServer.control("POST", QStringLiteral("devices"), {{QStringLiteral("username"), QStringLiteral("bob")}})
                               .value(QStringLiteral("deviceid"))
                               .toVariant()
                               .toULongLong();
    for (const QJsonValue& d : tlsServer.control("GET", QStringLiteral("secrets/bob")).value(QStringLiteral("devices")).toArray())
        if (d.toObject().value(QStringLiteral("deviceid")).toVariant().toULongLong() == device)
            shadow = d.toObject().value(QStringLiteral("shadowkey")).toString();
    bind(tlsServer, true);
    becomeDevice(tlsServer, QStringLiteral("bob"), device, shadow);
    tlsServer.control("POST", QStringLiteral("set"), {{QStringLiteral("wipeout"), QJsonArray{qint64(device)}}});

    CTask::setTasksMayStart(true);
    const int ignored = client()->ignoredOrders();
    QSignalSpy wiped(client(), &CRegServer::doDeviceWipeOut);
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_TRUE(client()->isDeviceWipedOut());
    EXPECT_EQ(client()->getRegistrationStatus(), CRegServer::S_DeviceWipedOut);
    EXPECT_EQ(wiped.count(), 1);
    EXPECT_EQ(client()->ignoredOrders(), ignored);
    EXPECT_TRUE(ALoginAccount::currentDeviceWipedOut());
    EXPECT_TRUE(client()->pollerTask()->isSchedulable()) << "the poller stays";
    if (CTask* sender = client()->registrationTask(CTask::T_SendMessage))
        EXPECT_FALSE(sender->isSchedulable());
}

// What accepted messages change here: bob's device holds Space 3 ("SP3")
// on server srv-1, where alice (310, device "DEV-ALICE") and bob (311, the
// local user) are members.
class ReceivedApplyTest : public PollerTest
{
protected:
    void TearDown() override
    {
        m_Spaces.reset();
        // No registration has this ID: the book is left empty for later tests.
        CUserManager::instance()->loadAddressBook(0xFFFFFFFFu);
        if (m_ClientAccount)
            ALoginAccount::install(m_ClientAccount);
        PollerTest::TearDown();
    }

    void arrangeSpace(quint32 aliceRights)
    {
        const unsigned int registration = client()->getRegistrationID();
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        m_Spaces->account()->m_UserName = QStringLiteral("bob");
        m_Spaces->account()->m_RegServerName = QStringLiteral("TestReg");
        m_Spaces->account()->m_RegistrationID = registration;
        ASSERT_TRUE(m_Spaces->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("kl2s://a.example:443/b")));
        ASSERT_TRUE(m_Spaces->addSpace(3, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-1")},
                                           {QStringLiteral("GlobalID"), QByteArray("SP3")},
                                           {QStringLiteral("LocalUser"), 311},
                                           {QStringLiteral("RegistrationID"), registration},
                                           {QStringLiteral("URL"), QStringLiteral("kl2s://3:key@a.example:443/b/s3")}}));
        ASSERT_TRUE(m_Spaces->addMember(3, 310, QStringLiteral("alice"), aliceRights, 320, QStringLiteral("DEV-ALICE")));
        ASSERT_TRUE(m_Spaces->addMember(3, 311, QStringLiteral("bob"), 0x1, 321, QStringLiteral("DEV-BOB")));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_addressbook SET RegServerName = 'TestReg', RegistrationID = ?"), {registration}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET RegistrationID = ?"), {registration}));
        m_Spaces->reload();
        ASSERT_NE(CUserManager::instance(), nullptr);
        CUserManager::instance()->loadAddressBook(registration);
    }
    QSharedPointer<CSpace> space() const { return m_Spaces->space(3); }
    CSpace::Phase phase() const { return space()->getPhase(); }
    int bobsStatus() const
    {
        const CSpaceUnlockingPointer locked(
            CSpaceManager::instance()->debug_getSpace(3, CSpace::LK_Read, __FILE__, __LINE__));
        CSpaceUser* bob = locked ? locked->getUser(311) : nullptr;
        return bob ? int(bob->getUserStatus()) : -1;
    }
    static QString kick(const QString& device)
    {
        return QStringLiteral("<kickuser><GlobalSpaceID>SP3</GlobalSpaceID><UserName>bob</UserName>"
                              "<RegServerName>TestReg</RegServerName><SenderDevice>%1</SenderDevice></kickuser>")
            .arg(device);
    }

    std::shared_ptr<ALoginAccount> m_ClientAccount;
    std::unique_ptr<CTestSpaces> m_Spaces;
};

TEST_F(ReceivedApplyTest, aKickFromTheSendersDeviceRemovesThisUserFromTheSpace)
{
    // Bob's own device is no device of alice: refused, nothing changes.
    sendAsAlice(QStringLiteral("kick-user"), kick(QStringLiteral("DEV-BOB")));
    becomeBob();
    arrangeSpace(0x7FF);
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(deletedCount(), 1);
    EXPECT_EQ(bobsStatus(), int(CSpaceUser::U_ACTIVE));
    EXPECT_EQ(phase(), CSpace::P_ACTIVE);

    sendAsAlice(QStringLiteral("kick-user"), kick(QStringLiteral("DEV-ALICE")));
    becomeBob();
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(deletedCount(), 2);
    EXPECT_EQ(bobsStatus(), int(CSpaceUser::U_KICKED));
    EXPECT_EQ(phase(), CSpace::P_KICKED_DELETE_DELINFS);
}

TEST_F(ReceivedApplyTest, aSpaceDeletedNoticeNeedsTheRightToDeleteTheSpace)
{
    const QString notice = QStringLiteral("<spacedeleted><GlobalSpaceID>SP3</GlobalSpaceID></spacedeleted>");
    sendAsAlice(QStringLiteral("space-deleted-on-server"), notice);
    becomeBob();
    arrangeSpace(0x7FF & ~quint32(CRightMap::eSpaceDeleteFinally));
    QSignalSpy deleted(client(), &CRegServer::doSpaceDeletedOnServer);
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(deletedCount(), 1);
    EXPECT_EQ(phase(), CSpace::P_ACTIVE);
    EXPECT_EQ(deleted.count(), 0);

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 2047 WHERE ID = 310")));
    m_Spaces->reload();
    sendAsAlice(QStringLiteral("space-deleted-on-server"), notice);
    becomeBob();
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(deletedCount(), 2);
    EXPECT_EQ(phase(), CSpace::P_SERVER_GONE);
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.first().first().toUInt(), 3u);
}

TEST_F(ReceivedApplyTest, aServerChangeFromTheServersOwnerMovesServerAndSpaces)
{
    CChangeServerMessage change(0, 0);
    change.m_ServerGlobalID = "srv-1";
    change.m_ServerUrl = QStringLiteral("kl2s://new.example:443/b");
    change.m_GlobalSpaceIDs = {QByteArray("SP3")};
    sendAsAlice(QStringLiteral("depot-change"), change.toStoredXml());
    becomeBob();
    arrangeSpace(0x1);
    QSignalSpy moved(client(), &CRegServer::doDepotChanged);
    // Alice is neither the server's owner nor an administrator: refused.
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(deletedCount(), 1);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(space()->getSpaceURL().getHost(), QStringLiteral("a.example"));

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = 'alice' WHERE ID = 1")));
    m_Spaces->reload();
    sendAsAlice(QStringLiteral("depot-change"), change.toStoredXml());
    becomeBob();
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_EQ(deletedCount(), 2);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(space()->getSpaceURL().getHost(), QStringLiteral("new.example"));
    const QSharedPointer<CServer> server = CSpaceManager::instance()->debug_getServer(1, __FILE__, __LINE__);
    ASSERT_TRUE(server);
    const CServerUnlocker unlocker(server);
    EXPECT_EQ(server->getServerURL().getHost(), QStringLiteral("new.example"));
}

TEST(RegServerPollDelay, intervalsBackgroundAndBackOff)
{
    struct Case
    {
        qint64 interval, factor;
        bool background;
        qint64 minimum;
        int failures;
        qint64 expectedMs;
    };
    const std::vector<Case> cases = {
        {60, 5, false, 0, 0, 60000},      // the default
        {60, 5, true, 0, 0, 300000},      // in the background
        {60, 5, false, 600, 0, 600000},   // the server's least interval
        {60, 5, false, 0, 1, 120000},     // one failure
        {60, 5, false, 0, 9, 960000},     // at most 16-fold
        {1, 5, false, 0, 0, 10000},       // never under 10 s
        {60000, 5, true, 0, 4, 86400000}, // never over a day
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRegServerPollerTask::pollDelay(c.interval, c.factor, c.background, c.minimum, c.failures),
                  c.expectedMs)
            << c.interval << " " << c.background << " " << c.failures;
}

} // namespace
