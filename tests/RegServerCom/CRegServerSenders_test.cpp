// The invitation sender against the stand-in: a queued invitation goes to
// each device of the invitee as "invite-user"; one that cannot go yet stays
// queued (mailed once); a password-protected one is held by the server for
// the first device, an unprotected one never; a final failure is reported
// and dropped; an unreachable server keeps the row. Server changes go as
// "depot-change", and the stored rows stay under the local crypter.
#include "CRegServerSendersTest.h"

#include "RegServerCom/CChangeServerMessage.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CInvitationMessage.h"
#include "core/ASpaceCreatorServices.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>

namespace {

class InvitationSenderTest : public SendersTest
{
protected:
    void SetUp() override
    {
        SendersTest::SetUp();
        // The test world puts its own account in place of the client's.
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        ASSERT_TRUE(m_Spaces->addSpace(3, {{"URL", "kl2s://12@host.example:443/space"}}));
        m_Spaces->reload();
        m_Spaces->account()->m_UserName = QStringLiteral("alice");
        m_Spaces->account()->m_RegServerName = QStringLiteral("TestReg");
        m_Spaces->account()->m_RegistrationID = client()->getRegistrationID();
    }
    void TearDown() override
    {
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        SendersTest::TearDown();
    }

    static QSharedPointer<CInvitationMessage> invitationFor(const QString& user, const QString& email,
                                                           const QString& password = QString())
    {
        QSharedPointer<CInvitationMessage> message(new CInvitationMessage(3, 0));
        message->m_UserName = user;
        message->m_UserEMail = email;
        message->m_RegServerName = user.isEmpty() ? QString() : QStringLiteral("TestReg");
        message->m_UserRights = 0x3;
        message->m_Message = QStringLiteral("Join us");
        message->m_Password = password;
        return message;
    }
    static QStringList keptTypes()
    {
        QStringList types;
        for (const QJsonValue& kept : keptMessages())
            types.append(kept.toObject().value(QStringLiteral("mtype")).toString());
        return types;
    }

    std::unique_ptr<CTestSpaces> m_Spaces;
    std::shared_ptr<ALoginAccount> m_ClientAccount;
};

} // namespace

TEST_F(InvitationSenderTest, queuesSealedRowsAndSchedulesOnlyWhenAsked)
{
    {
        CLogCapture log;
        EXPECT_FALSE(client()->addInvitationJob(QSharedPointer<CRegServerMessage>(), true));
        bool asserted = false;
        for (const CCapturedRecord& record : log.records())
            asserted = asserted || record.line.contains(QLatin1String("!invJob.isNull()"));
        EXPECT_TRUE(asserted);
    }
    ASSERT_TRUE(client()->addInvitationJob(invitationFor(QStringLiteral("bob"), QStringLiteral("bob@example.com")),
                                           false));
    EXPECT_FALSE(waitsInQueue(CTask::T_InvitationSender));
    const QByteArray stored =
        scalar(QStringLiteral("SELECT MessageText FROM tbl_regservermessage")).toByteArray();
    // No name in the clear: neither the text nor the bytes behind its
    // Base64 hold the document (a short name alone can turn up in random
    // Base64 text).
    EXPECT_FALSE(stored.contains("<invUserName>"));
    EXPECT_FALSE(QByteArray::fromBase64(stored).contains("<invUserName>bob"));
    QString opened;
    ASSERT_TRUE(CRegServer::openStoredText(stored, opened));
    EXPECT_TRUE(opened.contains(QLatin1String("<invUserName>bob</invUserName>")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SpaceID || ',' || MessageType FROM tbl_regservermessage")).toString(),
              QStringLiteral("3,1"));

    ASSERT_TRUE(client()->addInvitationJob(invitationFor(QStringLiteral("carol"), QString()), true));
    EXPECT_TRUE(waitsInQueue(CTask::T_InvitationSender));
}

// A new Space queues its invitations (the own devices' among them) without
// a send and then asks the creator's services to send them: that reaches
// the invitation sender, not the sender of other messages, which would
// leave them queued until the next invitation of someone else.
TEST_F(InvitationSenderTest, aNewSpacesQueuedInvitationsAreSentByThemselves)
{
    QSharedPointer<CInvitationMessage> own(new CInvitationMessage(3, 0));
    own->m_UserName = QStringLiteral("alice");
    own->m_RegServerName = QStringLiteral("TestReg");
    own->m_UserRights = 0x3;
    own->m_OwnInvitation = true;
    own->m_IsNewSpace = true;
    own->m_RegisteredDevices = true;
    ASSERT_TRUE(client()->addInvitationJob(own, false));
    client()->registrationTask(CTask::T_SendMessage)->unschedule();
    EXPECT_FALSE(waitsInQueue(CTask::T_InvitationSender));
    ASpaceCreatorServices().scheduleSendInvitationAsap();
    EXPECT_TRUE(waitsInQueue(CTask::T_InvitationSender));
    EXPECT_FALSE(waitsInQueue(CTask::T_SendMessage));
}

TEST_F(InvitationSenderTest, anInvitationGoesToEachDeviceOfTheInvitee)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    makeUser(QStringLiteral("bob2"), QStringLiteral("bob2@example.com"), false);
    standIn().control("POST", QStringLiteral("devices"), {{QStringLiteral("username"), QStringLiteral("bob")}});
    ASSERT_TRUE(client()->addInvitationJob(invitationFor(QStringLiteral("bob"), QStringLiteral("bob@example.com")),
                                           false));
    const int before = served().size();
    ASSERT_TRUE(client()->sendQueuedRegServerMessages());
    const QStringList commands = served().mid(before);
    EXPECT_EQ(commands.count(QStringLiteral("getdeviceid")), 2) << commands.join(',').toStdString();
    EXPECT_EQ(commands.count(QStringLiteral("getkey")), 1);
    EXPECT_EQ(commands.count(QStringLiteral("send")), 1);
    EXPECT_EQ(keptTypes(), QStringList{QStringLiteral("invite-user")});
    EXPECT_EQ(keptMessages().at(0).toObject().value(QStringLiteral("spacehash")).toString(),
              CRegServer::spaceHash(m_Spaces->space(3)->getGlobalSpaceID()));
    EXPECT_EQ(rowCount("tbl_regservermessage"), 0);

    // The invitee is a member now, and the invitation event waits to go out.
    const QSharedPointer<CSpace> space = m_Spaces->space(3);
    CSpaceUser* bob = space ? space->getUserByUserName(QStringLiteral("bob")) : nullptr;
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->getUserStatus(), CSpaceUser::U_INVITED);
}

TEST_F(InvitationSenderTest, anUnknownInviteeIsReportedAndDropped)
{
    QSignalSpy failed(CSwitchBoard::instance(), &CSwitchBoard::doInvitationFailed);
    ASSERT_TRUE(client()->addInvitationJob(invitationFor(QStringLiteral("nobody"), QString()), false));
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 0);
    ASSERT_TRUE(deliverUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toUInt(), 3u);
    EXPECT_EQ(failed.at(0).at(1).toString(), QStringLiteral("nobody"));
    EXPECT_EQ(failed.at(0).at(2).toString(), QStringLiteral("Unknown user."));
}

TEST_F(InvitationSenderTest, anUnprotectedInvitationWaitsForTheFirstDeviceAndIsMailedOnce)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    ASSERT_TRUE(client()->addInvitationJob(invitationFor(QStringLiteral("bob"), QStringLiteral("bob@example.com")),
                                           false));
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 1);
    EXPECT_TRUE(forwards().isEmpty());
    EXPECT_EQ(emailsOf(QStringLiteral("invitation")).size(), 1);

    // Once bob has a device, the invitation goes.
    addKeyedDevice(QStringLiteral("bob"));
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 0);
    EXPECT_EQ(keptTypes(), QStringList{QStringLiteral("invite-user")});
}

TEST_F(InvitationSenderTest, onlyAProtectedInvitationIsHeldByTheServerAndOnlyWhenAllowed)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::AllowStoreForwardInvitations, QStringLiteral("false"));
    ASSERT_TRUE(client()->addInvitationJob(
        invitationFor(QStringLiteral("bob"), QStringLiteral("bob@example.com"), QStringLiteral("secret")), false));
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 1);
    EXPECT_TRUE(forwards().isEmpty());

    settings->setSetting(CSetting::AllowStoreForwardInvitations, QStringLiteral("true"));
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 0);
    ASSERT_EQ(forwards().size(), 1);
    EXPECT_EQ(forwards().at(0).toObject().value(QStringLiteral("username")).toString(), QStringLiteral("bob"));
}

TEST_F(InvitationSenderTest, anUnreachableServerKeepsTheRowAndStopsThePass)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    ASSERT_TRUE(client()->addInvitationJob(invitationFor(QStringLiteral("bob"), QString()), false));
    ASSERT_TRUE(fault({{"command", "getdeviceid"}, {"action", "http"}, {"status", 500}}));
    EXPECT_FALSE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 1);
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 0);
}

TEST_F(InvitationSenderTest, aServerChangeGoesAsDepotChange)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    ASSERT_TRUE(m_Spaces->addMember(3, 20, QStringLiteral("bob"), 0x3, 0, QString()));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET RegServerName = 'TestReg'")));
    ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
    const quint32 address =
        scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = 'bob'")).toUInt();
    QSharedPointer<CChangeServerMessage> change(new CChangeServerMessage(0, 0));
    change->m_ServerGlobalID = "SERVER0000000000000000000000000A";
    change->m_AddressID = address;
    change->m_ServerUrl = QStringLiteral("kl2s://host.example:443/");
    change->m_PageSize = 2000;
    change->m_GlobalSpaceIDs = {m_Spaces->space(3)->getGlobalSpaceID()};
    ASSERT_TRUE(client()->addInvitationJob(change, false));
    EXPECT_TRUE(client()->sendQueuedRegServerMessages());
    EXPECT_EQ(rowCount("tbl_regservermessage"), 0);
    EXPECT_EQ(keptTypes(), QStringList{QStringLiteral("depot-change")});
}

TEST_F(InvitationSenderTest, theArmourRoundTripsAndRefusesOtherTexts)
{
    const QString elements = QStringLiteral("<Command>100</Command><SpaceURL>u</SpaceURL>");
    const QString document = CRegServer::armourInvitation(elements);
    EXPECT_TRUE(document.startsWith(QLatin1String("-----BEGIN KELDARINE INVITATION-----\nVersion: 1.0\n")));
    QString xml;
    ASSERT_TRUE(CRegServer::unarmourInvitation(document, xml));
    EXPECT_EQ(xml, QStringLiteral("<invitation>") + elements + QStringLiteral("</invitation>"));
    QString otherVersion = document;
    otherVersion.replace(QLatin1String("Version: 1.0"), QLatin1String("Version: 9"));
    for (const QString& other : {elements, QString(), QStringLiteral("-----BEGIN KELDARINE INVITATION-----\n\nx"),
                                 otherVersion})
        EXPECT_FALSE(CRegServer::unarmourInvitation(other, xml)) << other.toStdString();
}

TEST_F(InvitationSenderTest, reencryptionKeepsEveryStoredTextOpen)
{
    ASSERT_TRUE(client()->addInvitationJob(invitationFor(QStringLiteral("bob"), QString()), false));
    const QByteArray sealed = CRegServer::sealStoredText(QStringLiteral("<invitation><Command>100</Command></invitation>"));
    unsigned int id = 0;
    ASSERT_TRUE(CDBAPI().insertInvitation(client()->getRegistrationID(), 9, QString::fromLatin1(sealed), 0, id));
    const QByteArray before = scalar(QStringLiteral("SELECT MessageText FROM tbl_regservermessage")).toByteArray();
    ASSERT_TRUE(CRegServer::reencryptInvitations(true));
    const QByteArray after = scalar(QStringLiteral("SELECT MessageText FROM tbl_regservermessage")).toByteArray();
    EXPECT_NE(before, after);
    QString text;
    ASSERT_TRUE(CRegServer::openStoredText(after, text));
    EXPECT_TRUE(text.contains(QLatin1String("<invUserName>bob</invUserName>")));
    ASSERT_TRUE(CRegServer::openStoredText(
        scalar(QStringLiteral("SELECT MessageText FROM tbl_invitation")).toString().toLatin1(), text));
    EXPECT_EQ(text, QStringLiteral("<invitation><Command>100</Command></invitation>"));
}

TEST_F(SendersTest, aChangedProfileGoesUpOnceAndTheChangeListIsAsked)
{
    client()->setFullName(QStringLiteral("Alice Example"));
    EXPECT_NE(client()->getDataChanged(), 0);
    EXPECT_TRUE(waitsInQueue(CTask::T_SetUserInfo));
    int before = served().size();
    ASSERT_TRUE(client()->runProfileTask());
    QStringList commands = served().mid(before);
    EXPECT_EQ(commands.count(QStringLiteral("setinfo")), 1) << commands.join(',').toStdString();
    EXPECT_EQ(commands.count(QStringLiteral("getUserDataChangeList")), 1);
    EXPECT_EQ(client()->getDataChanged(), 0);

    before = served().size();
    ASSERT_TRUE(client()->runProfileTask());
    EXPECT_TRUE(served().mid(before).isEmpty());
}

TEST_F(SendersTest, anUnusableServerUrlRenewsTheServerList)
{
    client()->restoreRegServerUrl(QStringLiteral("TestReg"));
    EXPECT_TRUE(waitsInQueue(CTask::T_Rebalance));
    const int before = served().size();
    ASSERT_TRUE(client()->runRebalance());
    EXPECT_EQ(served().mid(before), (QStringList{"getBalanceServer", "getRegServerList"}));
    EXPECT_TRUE(client()->isRegServerListRenewed(client()->getRegistrationID()));
}
