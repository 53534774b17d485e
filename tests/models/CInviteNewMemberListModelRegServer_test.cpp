// The people to invite against the registration stand-in: each invitee is
// looked up by the client's real look-up task ("search" for a name,
// "lookupemail" for an address), the comment e-mail goes out through the
// message sender's "sendNotification", and the invitations through the
// invitation sender's "send".
#include "RegServerCom/CRegServerSendersTest.h"

#include "core/CNetworkState.h"
#include "models/CInviteNewMemberListModel.h"

#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>

#include <algorithm>

namespace {

using IM = CInviteNewMemberListModel;

class InviteNewMemberRegServerTest : public SendersTest
{
protected:
    void SetUp() override
    {
        SendersTest::SetUp();
        // Workers that earlier tests of this program left would take the
        // tasks from their queues: each task here runs once where the test
        // says.
        if (CTaskManager::instance()->taskThreadCount() != 0) {
            CTaskManager::instance()->shutdownTasks(true);
            CTaskManager::instance()->resetQueues();
        }
        CNetworkState::instance();
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        m_Spaces->account()->m_UserName = QStringLiteral("alice");
        m_Spaces->account()->m_RegServerName = QStringLiteral("TestReg");
        m_Spaces->account()->m_RegistrationID = client()->getRegistrationID();
        ASSERT_TRUE(m_Spaces->addSpace(3, {{"URL", "kl2s://12@host.example:443/space"},
                                           {"LocalUser", 10},
                                           {"LocalDevice", 100},
                                           {"SpaceOwner", 10}}));
        ASSERT_TRUE(m_Spaces->addMember(3, 10, QStringLiteral("alice"), 0x7FF, 100, QStringLiteral("DEV-ALICE")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET RegServerName = 'TestReg'")));
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        m_Spaces->reload();
        m_Model = std::make_unique<IM>(CAbstractListModel::SortSettingsID(0), QStringLiteral("user"));
        m_Model->setSpaceID(3);
        ASSERT_TRUE(settled());
    }
    void TearDown() override
    {
        m_Model.reset();
        drainFetch();
        CNativeDialogPresenterService::install(nullptr);
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        SendersTest::TearDown();
    }

    // Rows after everything handed to FETCH before.
    bool settled()
    {
        if (!drainFetch())
            return false;
        QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
        m_Model->refresh();
        return fetched.wait(20000);
    }
    QMap<QString, CModelData> rows() const
    {
        QMap<QString, CModelData> byID;
        for (int row = 0; row < m_Model->getCount(); ++row)
            byID.insert(m_Model->getModelData(row).value(IM::InviteID).toString(), m_Model->getModelData(row));
        return byID;
    }
    // One run of that task as a worker makes it, once FETCH has handed it
    // its work, and its answers delivered.
    bool runTask(CTask::Task type)
    {
        if (!drainFetch() || !waitsInQueue(type))
            return false;
        runOnce(client()->registrationTask(type));
        return drainFetch() && settled();
    }

    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CTestSpaces> m_Spaces;
    std::shared_ptr<ALoginAccount> m_ClientAccount;
    std::unique_ptr<IM> m_Model;
};

} // namespace

TEST_F(InviteNewMemberRegServerTest, theLookUpTaskSettlesEachInviteeFromTheServersAnswer)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    makeUser(QStringLiteral("sam"), QStringLiteral("shared@example.com"), false);
    makeUser(QStringLiteral("sue"), QStringLiteral("shared@example.com"), false);
    for (const char* text : {"bob", "carol", "x@y.z", "shared@example.com"})
        m_Model->add(QLatin1String(text));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().size(), 4);
    EXPECT_FALSE(m_Model->searchesCompletedSuccessfully());

    const int before = served().size();
    ASSERT_TRUE(runTask(CTask::T_InviteUserLookup));
    const QStringList commands = served().mid(before);
    EXPECT_EQ(commands.count(QStringLiteral("search")), 2) << commands.join(',').toStdString();
    EXPECT_EQ(commands.count(QStringLiteral("lookupemail")), 2) << commands.join(',').toStdString();

    // The unknown name is said once and its row goes.
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts()[0].request.text(), QStringLiteral("User \"carol\" is unknown."));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(settled());
    const QMap<QString, CModelData> now = rows();
    EXPECT_EQ(now.keys(), (QStringList{"_x@y.z", "bob_", "sam_shared@example.com",
                                      "sue_shared@example.com"}));
    for (const CModelData& row : now)
        EXPECT_EQ(row.value(IM::SearchCompleted).toInt(), 1) << row.value(IM::InviteID).toString().toStdString();
    EXPECT_EQ(now.value("bob_").value(IM::Email).toString(), "bob@example.com");
    EXPECT_TRUE(m_Model->searchesCompletedSuccessfully());
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
}

TEST_F(InviteNewMemberRegServerTest, aCommentEmailWithoutFileReachesTheServerAsOneNotification)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    m_Model->add(QStringLiteral("bob"));
    ASSERT_TRUE(runTask(CTask::T_InviteUserLookup));
    ASSERT_EQ(m_Model->getCount(), 1);

    m_Model->sendCommentAsEmail(0, 0, 0, QStringLiteral("Looks good"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(m_Model->getCount(), 0);
    const int before = served().size();
    ASSERT_TRUE(runTask(CTask::T_SendMessage));
    EXPECT_EQ(served().mid(before).count(QStringLiteral("sendNotification")), 1);
    const QJsonArray mails = emailsOf(QStringLiteral("notification"));
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject mail = mails.at(0).toObject();
    EXPECT_EQ(mail.value(QStringLiteral("address")).toString(), "bob@example.com");
    const QJsonObject fields = mail.value(QStringLiteral("fields")).toObject();
    EXPECT_EQ(fields.value(QStringLiteral("subject")).toString(), "Keldarine notification in Space 'Space 3'");
    const QString text = fields.value(QStringLiteral("text")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("Space: Space 3\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Looks good"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("File:"))) << text.toStdString();
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(InviteNewMemberRegServerTest, invitingTwoPeopleSendsOneInvitationToEach)
{
    const quint64 bobDevice = makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    const quint64 daveDevice = makeUser(QStringLiteral("dave"), QStringLiteral("dave@example.com"), true);
    m_Model->add(QStringLiteral("bob"));
    m_Model->add(QStringLiteral("dave"));
    ASSERT_TRUE(runTask(CTask::T_InviteUserLookup));
    ASSERT_TRUE(m_Model->searchesCompletedSuccessfully());

    m_Model->inviteNow(QStringLiteral("Welcome"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(m_Model->getCount(), 0);
    const int before = served().size();
    ASSERT_TRUE(runTask(CTask::T_InvitationSender));
    EXPECT_EQ(served().mid(before).count(QStringLiteral("send")), 2) << served().mid(before).join(',').toStdString();
    QList<quint64> receivers;
    for (const QJsonValue& kept : keptMessages()) {
        EXPECT_EQ(kept.toObject().value(QStringLiteral("mtype")).toString(), "invite-user");
        receivers.append(kept.toObject().value(QStringLiteral("deviceid")).toVariant().toULongLong());
    }
    std::sort(receivers.begin(), receivers.end());
    EXPECT_EQ(receivers, (QList<quint64>{bobDevice, daveDevice}));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}
