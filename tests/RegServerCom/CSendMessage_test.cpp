// Notification mails: queued as rows (inside the caller's transaction), and
// sent by the message sender through "sendNotification" on the stand-in:
// receivers the server could not mail stay queued, a quota answer keeps the
// rows and says so, an unreachable server keeps them for the next run.
#include "CRegServerSendersTest.h"

#include "RegServerCom/CSendMessage.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CFSDBOperationsSources.h"
#include "support/CLogCapture.h"

#include <QSignalSpy>

namespace {

class SendMessageTest : public SendersTest
{
protected:
    static QString storedReceivers()
    {
        return scalar(QStringLiteral("SELECT Receivers FROM tbl_notificationmessage")).toString();
    }
    static bool mail(const QStringList& receivers, bool scheduleNow = false)
    {
        return CSendMessage::sendEmail(CSendMessage::NT_Comment, 3, 4, 5, 6, QStringLiteral("Subject"),
                                       QStringLiteral("Text"), receivers, scheduleNow);
    }
};

} // namespace

TEST_F(SendMessageTest, refusesAMailWithoutSubjectTextOrReceivers)
{
    const struct
    {
        QString subject;
        QString text;
        QStringList receivers;
        const char* logged;
    } cases[] = {
        {QString(), QStringLiteral("t"), {QStringLiteral("a")}, "!subject.isEmpty()"},
        {QStringLiteral("s"), QString(), {QStringLiteral("a")}, "!message.isEmpty()"},
        {QStringLiteral("s"), QStringLiteral("t"), {}, "without receivers"},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        EXPECT_FALSE(CSendMessage::sendEmail(CSendMessage::NT_Comment, 1, 0, 0, 0, c.subject, c.text, c.receivers,
                                             true))
            << c.logged;
        bool seen = false;
        for (const CCapturedRecord& record : log.records())
            seen = seen || record.line.contains(QLatin1String(c.logged));
        EXPECT_TRUE(seen) << c.logged;
    }
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 0);
    EXPECT_FALSE(waitsInQueue(CTask::T_SendMessage));
}

TEST_F(SendMessageTest, storesTheRowWithJoinedReceiversAndSchedulesOnRequest)
{
    ASSERT_TRUE(mail({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(storedReceivers(), QStringLiteral(":.:a;,;b"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT RegistrationID || ',' || SpaceID || ',' || FileID || ',' || VersionID "
                                    "|| ',' || CommentID || ',' || NotificationType || ',' || Subject FROM "
                                    "tbl_notificationmessage"))
                  .toString(),
              QStringLiteral("%1,3,4,5,6,1,Subject").arg(client()->getRegistrationID()));
    EXPECT_FALSE(waitsInQueue(CTask::T_SendMessage));
    ASSERT_TRUE(mail({QStringLiteral("c")}, true));
    EXPECT_TRUE(waitsInQueue(CTask::T_SendMessage));
    EXPECT_EQ(CSendMessage::splitReceivers(QStringLiteral(":.:a;,;b")), (QStringList{"a", "b"}));
}

TEST_F(SendMessageTest, aRolledBackTransactionKeepsNoRow)
{
    {
        CDBTransactionGuard transaction;
        ASSERT_TRUE(transaction.begin());
        ASSERT_TRUE(mail({QStringLiteral("a")}));
        ASSERT_TRUE(transaction.rollback());
    }
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 0);
}

TEST_F(SendMessageTest, theSenderKeepsOnlyTheReceiversTheServerCouldNotMail)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    makeUser(QStringLiteral("carol"), QStringLiteral("carol@example.com"), false);
    ASSERT_TRUE(mail({QStringLiteral("bob"), QStringLiteral("nobody")}));
    ASSERT_TRUE(mail({QStringLiteral("carol")}));
    bool quota = true;
    ASSERT_TRUE(client()->sendQueuedNotifications(quota));
    EXPECT_FALSE(quota);
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 1);
    EXPECT_EQ(storedReceivers(), QStringLiteral(":.:nobody"));
    const QJsonArray mails = emailsOf(QStringLiteral("notification"));
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails.at(0).toObject().value(QStringLiteral("address")).toString(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(mails.at(0).toObject().value(QStringLiteral("fields")).toObject().value(QStringLiteral("subject")),
              QStringLiteral("Subject"));
}

TEST_F(SendMessageTest, aQuotaAnswerOrAnUnreachableServerKeepsTheRows)
{
    ASSERT_TRUE(mail({QStringLiteral("bob")}));
    ASSERT_TRUE(fault({{"command", "sendNotification"}, {"action", "intresult"}, {"value", -27}}));
    bool quota = false;
    EXPECT_FALSE(client()->sendQueuedNotifications(quota));
    EXPECT_TRUE(quota);
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 1);

    ASSERT_TRUE(fault({{"command", "sendNotification"}, {"action", "http"}, {"status", 500}}));
    EXPECT_FALSE(client()->sendQueuedNotifications(quota));
    EXPECT_FALSE(quota);
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 1);
}

TEST_F(SendMessageTest, theTaskTellsTheSwitchboardOfASpentQuota)
{
    ASSERT_TRUE(mail({QStringLiteral("bob")}));
    ASSERT_TRUE(fault({{"command", "sendNotification"}, {"action", "intresult"}, {"value", -27}}));
    QSignalSpy spy(CSwitchBoard::instance(), &CSwitchBoard::dailyEmailQuotaExceeded);
    CTask* task = client()->registrationTask(CTask::T_SendMessage);
    ASSERT_NE(task, nullptr);
    runOnce(task);
    EXPECT_TRUE(deliverUntil([&] { return spy.count() == 1; }));
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 1);
}

TEST_F(SendMessageTest, aCommentMailOfTheFileOperationsIsQueuedByTheClient)
{
    ASSERT_TRUE(CFSDBOperationsSourcesService::current()->sendEmail(1, 7, 8, 9, 10, QStringLiteral("S"),
                                                                   QStringLiteral("T"), {QStringLiteral("x")},
                                                                   false));
    EXPECT_EQ(storedReceivers(), QStringLiteral(":.:x"));
}
