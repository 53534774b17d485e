// The member actions against the registration stand-in: a removal reaches
// the server as the kick of each member (an invited one revoked first), and
// a re-invitation is queued for the invitation sender, which sends it.
#include "RegServerCom/CRegServerSendersTest.h"

#include "core/CNetworkState.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "models/CUserListModel.h"

#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

namespace {

class UserListRegServerTest : public SendersTest
{
protected:
    void SetUp() override
    {
        SendersTest::SetUp();
        CUserListModel::registerMetaTypes();
        CNetworkState::instance();
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        m_Spaces->account()->m_UserName = QStringLiteral("alice");
        m_Spaces->account()->m_RegServerName = QStringLiteral("TestReg");
        ASSERT_TRUE(m_Spaces->addSpace(3, {{"URL", "kl2s://12@host.example:443/space"},
                                           {"LocalUser", 10},
                                           {"LocalDevice", 100},
                                           {"SpaceOwner", 10}}));
        ASSERT_TRUE(m_Spaces->addMember(3, 10, QStringLiteral("alice"), 0x7FF, 100, QStringLiteral("DEV-ALICE")));
        ASSERT_TRUE(m_Spaces->addMember(3, 11, QStringLiteral("bob"), 0x541, 101, QStringLiteral("DEV-BOB")));
        ASSERT_TRUE(m_Spaces->addMember(3, 12, QStringLiteral("carol"), 0x541, 0, QString()));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 2 WHERE ID = 12")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET RegServerName = 'TestReg'")));
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        m_Spaces->reload();
    }
    void TearDown() override
    {
        drainFetch();
        CNativeDialogPresenterService::install(nullptr);
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        SendersTest::TearDown();
    }

    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CTestSpaces> m_Spaces;
    std::shared_ptr<ALoginAccount> m_ClientAccount;
};

} // namespace

TEST_F(UserListRegServerTest, removingAnInvitedAndAnActiveMemberRevokesOneAndTellsTheOtherOfTheKick)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    makeUser(QStringLiteral("carol"), QStringLiteral("carol@example.com"), false);
    QObject context;
    bool calledBack = false;
    const int before = served().size();

    const ExtendedMemberDataList invited{{3, 12, QStringLiteral("carol")}};
    CUserListModel::onRemoveConfirmationDone(CChoiceResponse(QVariant::fromValue(invited), 2), &context,
                                             [&] { calledBack = true; });
    ASSERT_TRUE(modelsWaitUntil([&] { return calledBack; }, 60000));
    QStringList commands = served().mid(before);
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.first(), QStringLiteral("revoke"));

    calledBack = false;
    const int beforeActive = served().size();
    const ExtendedMemberDataList active{{3, 11, QStringLiteral("bob")}};
    CUserListModel::onRemoveConfirmationDone(CChoiceResponse(QVariant::fromValue(active), 2), &context,
                                             [&] { calledBack = true; });
    ASSERT_TRUE(modelsWaitUntil([&] { return calledBack; }, 60000));
    commands = served().mid(beforeActive);
    EXPECT_FALSE(commands.contains(QStringLiteral("revoke")));
    EXPECT_TRUE(commands.contains(QStringLiteral("getdeviceid")));
    EXPECT_TRUE(commands.contains(QStringLiteral("send")));
    const QJsonArray kept = keptMessages();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).toObject().value(QStringLiteral("mtype")).toString(), QStringLiteral("kick-user"));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(UserListRegServerTest, aReinvitationIsQueuedReportedAndSentByTheInvitationSender)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    QObject context;
    CUserListModel::reinviteMember(MemberData{3, 11}, &context);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1, 60000));
    EXPECT_EQ(m_Presenter->alerts()[0].request.text(),
              QStringLiteral("User bob successfully re-invited to Space Space 3"));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    EXPECT_TRUE(waitsInQueue(CTask::T_InvitationSender));
    const int before = served().size();
    runOnce(client()->registrationTask(CTask::T_InvitationSender));
    const QStringList commands = served().mid(before);
    EXPECT_TRUE(commands.contains(QStringLiteral("send"))) << commands.join(' ').toStdString();
    const QJsonArray kept = keptMessages();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).toObject().value(QStringLiteral("mtype")).toString(), QStringLiteral("invite-user"));
}
