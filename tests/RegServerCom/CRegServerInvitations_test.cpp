// What the user does with pending invitations (refuse, remove, join), the
// invited Space's settings read from its host server before the join, and
// the removal of members through the registration server (sendKickUser), on
// a real test database, the registration stand-in and the host stand-in.
#include "CRegServerSendersTest.h"

#include "RegServerCom/CInvitation.h"
#include "core/ASpaceLifeCycleServices.h"
#include "core/CKLPv3SpaceMeta.h"
#include "core/CSpace.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "kernel/CSwitchBoard.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>

namespace {

class InvitationsTest : public SendersTest
{
protected:
    void SetUp() override
    {
        SendersTest::SetUp();
        // The test world puts its own account in place of the client's.
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        m_Spaces->account()->m_UserName = QStringLiteral("alice");
        m_Spaces->account()->m_RegServerName = QStringLiteral("TestReg");
        ASSERT_TRUE(m_Spaces->addSpace(3, {{"URL", "kl2s://12@host.example:443/space"}, {"LocalUser", 10}, {"LocalDevice", 100}}));
        ASSERT_TRUE(m_Spaces->addMember(3, 10, QStringLiteral("alice"), 0xFFF, 100, QStringLiteral("DEV-ALICE")));
        ASSERT_TRUE(m_Spaces->addMember(3, 11, QStringLiteral("bob"), 0x3, 101, QStringLiteral("DEV-BOB")));
        ASSERT_TRUE(m_Spaces->addMember(3, 12, QStringLiteral("carol"), 0x3, 0, QString()));
        ASSERT_TRUE(m_Spaces->addMember(3, 13, QStringLiteral("boss"), 0xFFF, 0, QString()));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 2 WHERE ID = 12")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET RegServerName = 'TestReg'")));
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        m_Spaces->reload();
    }
    void TearDown() override
    {
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        SendersTest::TearDown();
    }

    // A pending invitation row from that inviter for that Space.
    unsigned int storeInvitation(int command, const QString& inviter, const QString& globalID)
    {
        const QString xml = QStringLiteral("<invitation><Command>%1</Command><UserName>%2</UserName>"
                                           "<RegServerName>TestReg</RegServerName><GlobalSpaceID>%3</GlobalSpaceID>"
                                           "<SpaceURL>u</SpaceURL><SpaceKey>k</SpaceKey><SpaceRights>3</SpaceRights>"
                                           "</invitation>")
                                .arg(command)
                                .arg(inviter, globalID);
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertInvitation(client()->getRegistrationID(), 5,
                                              QString::fromLatin1(CRegServer::sealStoredText(xml)), 0, id));
        return id;
    }

    std::unique_ptr<CTestSpaces> m_Spaces;
    std::shared_ptr<ALoginAccount> m_ClientAccount;
};

} // namespace

TEST_F(InvitationsTest, refusingQueuesTheRefusalToTheInviterAndDropsTheInvitation)
{
    QSignalSpy deleted(CSwitchBoard::instance(), &CSwitchBoard::doInvitationDeleted);
    EXPECT_FALSE(client()->rejectInvitation(999));
    const unsigned int id = storeInvitation(100, QStringLiteral("bob"), QStringLiteral("GID-9"));
    ASSERT_FALSE(client()->getInvitationByID(id).isNull());
    ASSERT_TRUE(client()->rejectInvitation(id));
    EXPECT_TRUE(client()->getInvitationByID(id).isNull());
    EXPECT_EQ(scalar(QStringLiteral("SELECT MessageType FROM tbl_regservermessage")).toInt(),
              int(CRegServerMessage::MT_RejectInvitation));

    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 0);
    const QJsonArray kept = keptMessages();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).toObject().value(QStringLiteral("mtype")).toString(), QStringLiteral("reject-invitation"));
    QCoreApplication::processEvents();
    EXPECT_EQ(deleted.count(), 0);
}

TEST_F(InvitationsTest, removingAnInvitationTellsTheSwitchboard)
{
    QSignalSpy deleted(CSwitchBoard::instance(), &CSwitchBoard::doInvitationDeleted);
    EXPECT_FALSE(client()->removeInvitation(999, true));
    const unsigned int id = storeInvitation(100, QStringLiteral("bob"), QStringLiteral("GID-9"));
    ASSERT_TRUE(client()->removeInvitation(id, false));
    EXPECT_TRUE(client()->getInvitationByID(id).isNull());
    EXPECT_TRUE(deliverUntil([&] { return deleted.count() == 1; }));
}

TEST_F(InvitationsTest, onlyAnInvitationToJoinIsAccepted)
{
    const unsigned int id = storeInvitation(101, QStringLiteral("bob"), QStringLiteral("GID-9"));
    const QSharedPointer<CInvitation> invitation = client()->getInvitationByID(id);
    ASSERT_FALSE(invitation.isNull());
    for (const QSharedPointer<CInvitation>& which : {QSharedPointer<CInvitation>(), invitation}) {
        CLogCapture log;
        unsigned int spaceID = 77;
        QString error;
        EXPECT_FALSE(client()->acceptInvitation(which, QString(), CPath(), CPath(), COptional<bool>(),
                                                COptional<bool>(), spaceID, error));
        EXPECT_EQ(spaceID, 0u);
    }
    EXPECT_FALSE(client()->getInvitationByID(id).isNull());
}

// The right password opens a password invitation for the rest of the run:
// every later read of its row comes out open, while the row holds what was
// opened and stays sealed itself. A wrong password opens nothing, and other
// sealed texts under the same ID are another invitation.
TEST_F(InvitationsTest, anOpenedPasswordInvitationReadsOpenWhileItsRowIsUnchanged)
{
    const auto sealedXml = [](const QString& password, const QString& url) {
        CStaticPasswordCrypter crypter(password);
        const auto hex = [&crypter](const QString& plain) {
            QByteArray out;
            EXPECT_TRUE(crypter.encrypt(CTask::isApplicationRunning, plain.toUtf8(), out));
            return QString::fromLatin1(out.toHex());
        };
        return QString::fromLatin1(CRegServer::sealStoredText(
            QStringLiteral("<invitation><Command>101</Command><UserName>bob</UserName>"
                           "<RegServerName>TestReg</RegServerName><GlobalSpaceID>GID-7</GlobalSpaceID>"
                           "<SpaceURL>%1</SpaceURL><SpaceKey>%2</SpaceKey><SpaceRights>%3</SpaceRights>"
                           "</invitation>")
                .arg(hex(url), hex(QStringLiteral("key-7")), hex(QStringLiteral("3")))));
    };
    unsigned int id = 0;
    ASSERT_TRUE(CDBAPI().insertInvitation(client()->getRegistrationID(), 5, sealedXml("right", "kl2s://u1"), 0, id));
    const QVariant stored = scalar(QStringLiteral("SELECT MessageText FROM tbl_invitation WHERE ID = ?"), {id});
    const auto typeNow = [&] {
        const QSharedPointer<CInvitation> now = client()->getInvitationByID(id);
        return now ? now->getType() : -1;
    };

    EXPECT_FALSE(client()->openInvitation(client()->getInvitationByID(id), QStringLiteral("wrong")));
    EXPECT_EQ(typeNow(), int(CInvitation::INV_TYPE_INVITE_ENCRYPTED));

    const QSharedPointer<CInvitation> opened = client()->getInvitationByID(id);
    ASSERT_TRUE(client()->openInvitation(opened, QStringLiteral("right")));
    EXPECT_EQ(opened->getSpaceUrl(), QStringLiteral("kl2s://u1"));
    const QSharedPointer<CInvitation> again = client()->getInvitationByID(id);
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again->getType(), int(CInvitation::INV_TYPE_INVITE));
    EXPECT_EQ(again->getSpaceUrl(), QStringLiteral("kl2s://u1"));
    EXPECT_EQ(again->getSpaceKey(), QStringLiteral("key-7"));
    EXPECT_EQ(again->getRights(), QStringLiteral("3"));
    QSharedPointer<CInvitation> bySpace;
    ASSERT_TRUE(client()->getInvitationBySpaceID("GID-7", bySpace));
    EXPECT_EQ(bySpace->getType(), int(CInvitation::INV_TYPE_INVITE));
    EXPECT_TRUE(client()->openInvitation(again, QStringLiteral("anything"))) << "nothing left to open";
    EXPECT_EQ(scalar(QStringLiteral("SELECT MessageText FROM tbl_invitation WHERE ID = ?"), {id}), stored);

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_invitation SET MessageText = ? WHERE ID = ?"),
                                  {sealedXml("other", "kl2s://u2"), id}));
    EXPECT_EQ(typeNow(), int(CInvitation::INV_TYPE_INVITE_ENCRYPTED));
}

TEST_F(InvitationsTest, theMasterUserIsKeptUnlessForced)
{
    CSpaceUser::UStatus status = CSpaceUser::U_NOT_IN_SPACE;
    QString error;
    const int before = served().size();
    EXPECT_FALSE(client()->sendKickUser(3, 13, status, error, false));
    EXPECT_EQ(error, QStringLiteral("Error: attempt to kick the master-user:"));
    EXPECT_EQ(status, CSpaceUser::U_ACTIVE);
    EXPECT_EQ(served().size(), before);
}

TEST_F(InvitationsTest, anInvitedMemberIsRevokedFirstAndAnActiveOneToldOfTheKick)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    makeUser(QStringLiteral("carol"), QStringLiteral("carol@example.com"), false);
    CSpaceUser::UStatus status = CSpaceUser::U_NOT_IN_SPACE;
    QString error;
    int before = served().size();
    client()->sendKickUser(3, 12, status, error, false);
    EXPECT_EQ(status, CSpaceUser::U_INVITED);
    QStringList commands = served().mid(before);
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.first(), QStringLiteral("revoke"));

    before = served().size();
    client()->sendKickUser(3, 11, status, error, false);
    EXPECT_EQ(status, CSpaceUser::U_ACTIVE);
    commands = served().mid(before);
    EXPECT_FALSE(commands.contains(QStringLiteral("revoke")));
    EXPECT_TRUE(commands.contains(QStringLiteral("send")));
    const QJsonArray kept = keptMessages();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).toObject().value(QStringLiteral("mtype")).toString(), QStringLiteral("kick-user"));
}

TEST_F(InvitationsTest, aFailedKickMessageIsLoggedAndTheKickStillApplied)
{
    CSpaceUser::UStatus status = CSpaceUser::U_NOT_IN_SPACE;
    QString error;
    ASSERT_TRUE(fault({{"command", "getdeviceid"}, {"action", "http"}, {"status", 500}, {"count", 0}}));
    CLogCapture log;
    client()->sendKickUser(3, 11, status, error, false);
    bool logged = false;
    for (const CCapturedRecord& record : log.records())
        logged = logged || record.line.contains(QLatin1String("RegServer error when sending kick message"));
    EXPECT_TRUE(logged);
    m_Spaces->reload();
    CSpaceUser* bob = m_Spaces->space(3)->getUser(11);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->getUserStatus(), CSpaceUser::U_KICKED);
}

// ---- The invited Space's settings, read from its host server before the join

namespace {

const QString kInvitedSpaceKey = QStringLiteral("aW52aXRlZC1zcGFjZS1rZXktMzItYnl0ZXMtbG9uZyE=");

// Alice's pending invitations to Spaces on the host stand-in (ZODa3, 3.7.5),
// checked through the services the Space phase task calls.
class InvitedSpaceSettingsTest : public InvitationsTest
{
protected:
    void SetUp() override
    {
        InvitationsTest::SetUp();
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_Spaces->addHost(7, hostAddress(m_Host.port()), QStringLiteral("3.7.5")));
        m_Spaces->reload();
    }

    static QString hostAddress(quint16 port) { return QStringLiteral("kl2://127.0.0.1:%1").arg(port); }
    QString spaceUrl(const QString& space, const QString& password) const
    {
        return QStringLiteral("kl2://%1:%2@127.0.0.1:%3/base").arg(space, password).arg(m_Host.port());
    }

    unsigned int invite(const QString& url, const QString& key = kInvitedSpaceKey, int command = 100)
    {
        const QString xml = QStringLiteral("<invitation><Command>%1</Command><UserName>bob</UserName>"
                                           "<RegServerName>TestReg</RegServerName><GlobalSpaceID>GID-%2</GlobalSpaceID>"
                                           "<SpaceURL>%3</SpaceURL><SpaceKey>%4</SpaceKey><SpaceRights>3</SpaceRights>"
                                           "</invitation>")
                                .arg(command)
                                .arg(++m_Invited)
                                .arg(url.toHtmlEscaped(), key);
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertInvitation(client()->getRegistrationID(), 5,
                                              QString::fromLatin1(CRegServer::sealStoredText(xml)), 0, id));
        return id;
    }

    // A setting the Space's administrator stored on the server.
    void storeOnServer(const CKLPv3SpaceSetting& setting, const QString& key = kInvitedSpaceKey)
    {
        QByteArray data;
        ASSERT_TRUE(CSAESWrapper::encryptWithKey(&CTask::isApplicationRunning, 2, CSAES::CT_Default, setting.toXML(),
                                                 CKeyAES::fromBase64(key), &data));
        const QJsonObject item{{QStringLiteral("gid"), setting.id()},
                               {QStringLiteral("mtyp"), int(CKLPv3SpaceMeta::SpaceSettings)},
                               {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
        const QJsonObject reply = m_Host.control("POST", QStringLiteral("meta"),
                                                 {{QStringLiteral("spid"), QStringLiteral("42")},
                                                  {QStringLiteral("items"), QJsonArray{item}}});
        ASSERT_EQ(reply.value(QStringLiteral("mids")).toArray().size(), 1);
    }

    // What the invitation's row holds: flags, retention type and period,
    // join mode.
    static QList<int> recorded(unsigned int id)
    {
        QList<int> values;
        for (const char* column : {"Flags", "DataRetentionType", "DataRetentionPeriod", "DefaultJoinMode"}) {
            const QString statement = QStringLiteral("SELECT %1 FROM tbl_invitation WHERE ID = ?");
            values.append(scalar(statement.arg(QLatin1String(column)), {id}).toInt());
        }
        return values;
    }
    int metaReads() const
    {
        int reads = 0;
        for (const QJsonObject& line : m_Host.requestLog()) {
            const QString text = QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
            reads += text.contains(QLatin1String("getmeta")) ? 1 : 0;
        }
        return reads;
    }
    static std::shared_ptr<ASpaceLifeCycleServices> services() { return CSpaceLifeCycleServices::current(); }
    static bool checked(unsigned int id)
    {
        SPendingInvitation pending;
        return services()->getInvitationByID(id, pending) && pending.settingsChecked;
    }

    CHostStandIn m_Host;
    int m_Invited = 0;
};

} // namespace

TEST_F(InvitedSpaceSettingsTest, theSettingsAreRecordedWithTheInvitationAndItLeavesTheUncheckedList)
{
    storeOnServer(CKLPv3SpaceSetting::webAccessEnabled(CSpace::WA_Enabled));
    storeOnServer(CKLPv3SpaceSetting::dataRetentionEnabled(CSpace::DR_Legal, 24, true, true));
    storeOnServer(CKLPv3SpaceSetting::defaultJoinMode(CSpace::JM_Virtual));
    const unsigned int id = invite(spaceUrl(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
    const unsigned int other = invite(QStringLiteral("https://dav.example/spaces/other"));
    ASSERT_TRUE(client()->markInvitationAsRead(id));
    EXPECT_EQ(services()->getInvitationIdsNotCheckedForSettings(), (QList<quint32>{id, other}));
    EXPECT_FALSE(checked(id));

    ASSERT_NE(CSwitchBoard::instance(), nullptr);
    QSignalSpy announced(CSwitchBoard::instance(), &CSwitchBoard::spaceSettingsChanged);
    ASSERT_TRUE(services()->checkAndUpdateSpaceSettings(id));
    EXPECT_EQ(metaReads(), 1);
    // The lists that show an invitation's settings read it again.
    EXPECT_EQ(announced.count(), 1);
    // Read, web access on, checked; retention type and period; the join mode.
    EXPECT_EQ(recorded(id), (QList<int>{1 | 2 | 8, 1, 24, 3}));
    EXPECT_TRUE(checked(id));
    EXPECT_EQ(services()->getInvitationIdsNotCheckedForSettings(), QList<quint32>{other});
    EXPECT_EQ(services()->getInvitationIds(), (QList<quint32>{id, other}));
    const QSharedPointer<CInvitation> invitation = client()->getInvitationByID(id);
    ASSERT_FALSE(invitation.isNull());
    EXPECT_EQ(invitation->getDefaultJoinMode(), int(CSpace::JM_Virtual));
    EXPECT_EQ(invitation->getDataRetentionType(), quint32(CSpace::DR_Legal));
    EXPECT_EQ(invitation->getDataRetentionPeriod(), 24u);

    // The hourly check reads them again: a changed web access replaces the
    // recorded one instead of adding to it.
    storeOnServer(CKLPv3SpaceSetting::webAccessEnabled(CSpace::WA_Disabled));
    ASSERT_TRUE(services()->checkAndUpdateSpaceSettings(id));
    EXPECT_EQ(recorded(id), (QList<int>{1 | 4 | 8, 1, 24, 3}));
    storeOnServer(CKLPv3SpaceSetting::webAccessEnabled(CSpace::WA_Default));
    ASSERT_TRUE(services()->checkAndUpdateSpaceSettings(id));
    EXPECT_EQ(recorded(id), (QList<int>{1 | 8, 1, 24, 3}));
}

// Nothing the server did not confirm is recorded: the invitation stays
// unchecked, its row as it was, and the next run asks again.
TEST_F(InvitedSpaceSettingsTest, aServerThatCannotBeReadLeavesTheInvitationUnchecked)
{
    storeOnServer(CKLPv3SpaceSetting::defaultJoinMode(CSpace::JM_Virtual));
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    ASSERT_TRUE(m_Spaces->addHost(8, hostAddress(closedPort), QStringLiteral("3.7.5")));
    m_Spaces->reload();
    struct Case
    {
        const char* what;
        QString url;
        QString key;
        int command;
    };
    const Case cases[] = {
        {"unreachable server", QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(closedPort),
         kInvitedSpaceKey, 100},
        {"Space unknown on the server", spaceUrl(QStringLiteral("43"), QStringLiteral("s3cr3tkey")), kInvitedSpaceKey,
         100},
        {"wrong access password", spaceUrl(QStringLiteral("42"), QStringLiteral("guessed")), kInvitedSpaceKey, 100},
        {"no Space key", spaceUrl(QStringLiteral("42"), QStringLiteral("s3cr3tkey")), QString(), 100},
        {"no Space address", QString(), kInvitedSpaceKey, 100},
        {"password invitation not opened", QStringLiteral("0a1b2c"), QStringLiteral("3d4e5f"), 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned int id = invite(c.url, c.key, c.command);
        const QList<int> before = recorded(id);
        CLogCapture log;
        EXPECT_FALSE(services()->checkAndUpdateSpaceSettings(id));
        EXPECT_EQ(recorded(id), before);
        EXPECT_FALSE(checked(id));
        EXPECT_TRUE(services()->getInvitationIdsNotCheckedForSettings().contains(id));
        EXPECT_FALSE(log.messages().join('\n').contains(QStringLiteral("s3cr3tkey")));
    }
    CLogCapture log;
    EXPECT_FALSE(services()->checkAndUpdateSpaceSettings(9999));
    EXPECT_FALSE(client()->checkAndUpdateSpaceSettings(0));
}

// A Space on a server that keeps no settings has none to wait for: the
// invitation is checked at once, with nothing asked and nothing recorded,
// so that it can be accepted without the user.
TEST_F(InvitedSpaceSettingsTest, aServerWithoutSettingsChecksTheInvitationWithNothingRecorded)
{
    storeOnServer(CKLPv3SpaceSetting::defaultJoinMode(CSpace::JM_Virtual));
    ASSERT_TRUE(m_Spaces->addHost(9, QStringLiteral("kl2://127.0.0.1:9"), QStringLiteral("3.6.1")));
    m_Spaces->reload();
    const QString urls[] = {
        QStringLiteral("https://alice:pw@dav.example/spaces/s1"),
        QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:9/base"),    // a host older than 3.6.2
        QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:11/base"),   // a host this device does not know
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        const unsigned int id = invite(url);
        ASSERT_TRUE(services()->checkAndUpdateSpaceSettings(id));
        EXPECT_EQ(recorded(id), (QList<int>{8, 0, 0, -1}));
        EXPECT_FALSE(services()->getInvitationIdsNotCheckedForSettings().contains(id));
    }
    EXPECT_EQ(metaReads(), 0);
}
