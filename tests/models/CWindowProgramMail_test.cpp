// The immediate e-mails of the window's program: its start-up makes the
// desktop form of the notification manager and no plain one beside it, so
// each new activity reaches the stand-in in one e-mail, and once. The check
// runs in a fresh run of this test program, where the desktop form is
// installed before anything makes a manager, as the window's entry does.
#include "RegServerCom/CRegServerSendersTest.h"

#include "core/CActivities.h"
#include "core/CNotificationManager.h"
#include "db/CDBLog.h"
#include "gui/CGuiNotificationManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include "support/CTestSpaces.h"

#include <QDateTime>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

qint64 s_WindowMailNow = 0;
qint64 windowMailClock()
{
    return s_WindowMailNow;
}

class WindowProgramMail : public SendersTest
{
protected:
    void SetUp() override
    {
        // Before the fixture's database start-up makes a manager.
        CGuiNotificationManager::installAsProgramManager();
        SendersTest::SetUp();
        s_WindowMailNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();
        CDBAPI::setClock(windowMailClock);
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        ASSERT_TRUE(m_Spaces->addSpace(5));
        ASSERT_TRUE(m_Spaces->addSpace(6));
        m_Spaces->reload();
        CSettings* settings = CKernel::sSettings();
        settings->setSetting(CSetting::NotificationTypes, 0);
        settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);
        settings->setSetting(CSetting::ImmediateEmailNotificationTypes,
                             int(CNotificationManager::FilesAndVersions | CNotificationManager::Comments));
        m_Feed = std::make_unique<CActivities>();
        CActivityFeedService::install(std::shared_ptr<AActivityFeed>(m_Feed.get(), [](AActivityFeed*) {}));
    }
    void TearDown() override
    {
        m_Feed->disconnect();
        QCoreApplication::sendPostedEvents();
        CActivityFeedService::install(nullptr);
        m_Feed.reset();
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        CKernel::sSettings()->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
        CDBAPI::setClock(nullptr);
        SendersTest::TearDown();
        CGuiNotificationManager::release();
    }

    static void write(unsigned int spaceID, CDBLogType::LogType type, const QStringList& details)
    {
        CDBLog entry;
        entry.setSpaceID(spaceID);
        entry.setType(type);
        entry.setUserID(1);
        entry.setAddressID(1000);
        entry.setTimestamp(QDateTime::fromMSecsSinceEpoch(s_WindowMailNow).toUTC());
        for (int i = 0; i < details.size(); ++i)
            EXPECT_TRUE(entry.setDetailString(unsigned(i), details.at(i)));
        EXPECT_TRUE(entry.insert());
    }
    // Every manager the program has collects what was announced, as its
    // timer would, and the sender hands the queued e-mails to the stand-in.
    void collectAndSend()
    {
        // The feed's announcement reaches the managers through the
        // switchboard: two queued hops.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        ASSERT_NE(CGuiNotificationManager::instance()->getPendingRange(), JulianDayRange(0, 0));
        for (QObject* manager : managers())
            EXPECT_TRUE(QMetaObject::invokeMethod(manager, "onCollectionTimeout", Qt::DirectConnection));
        bool quota = true;
        ASSERT_TRUE(client()->sendQueuedNotifications(quota));
    }
    static QList<QObject*> managers()
    {
        QList<QObject*> found;
        if (CGuiNotificationManager::exists())
            found.append(CGuiNotificationManager::instance());
        if (CNotificationManager::exists())
            found.append(CNotificationManager::instance());
        return found;
    }
    static QStringList receivedTexts()
    {
        QStringList texts;
        for (const QJsonValue& mail : emailsOf(QStringLiteral("notification")))
            texts.append(
                mail.toObject().value(QStringLiteral("fields")).toObject().value(QStringLiteral("text")).toString());
        return texts;
    }

    std::shared_ptr<ALoginAccount> m_ClientAccount;
    std::unique_ptr<CTestSpaces> m_Spaces;
    std::unique_ptr<CActivities> m_Feed;
};

// Runs only in the fresh run the test below starts.
TEST_F(WindowProgramMail, DISABLED_eachNewActivityGoesOutInOneImmediateEmail)
{
    ASSERT_TRUE(CGuiNotificationManager::exists());
    ASSERT_FALSE(CNotificationManager::exists());
    ASSERT_EQ(managers().size(), 1);

    write(5, CDBLogType::LT_FileAdded, {QStringLiteral("/docs/"), QStringLiteral("plan.txt")});
    write(6, CDBLogType::LT_CommentCreated,
          {QStringLiteral("/"), QStringLiteral("notes.txt"), QStringLiteral("Looks good")});
    // The start of the data models, as the start-up sends it: the manager
    // hands the feed its first read, which announces what is pending.
    emit CSwitchBoard::instance()->initializeDataModels();
    collectAndSend();

    // One e-mail per Space, each activity in exactly one of them.
    const QStringList texts = receivedTexts();
    ASSERT_EQ(texts.size(), 2) << qPrintable(texts.join(QStringLiteral("\n----\n")));
    for (const QString& activity : {QStringLiteral("/docs/plan.txt"), QStringLiteral("Looks good")}) {
        int mails = 0;
        for (const QString& text : texts)
            mails += text.contains(activity) ? 1 : 0;
        EXPECT_EQ(mails, 1) << qPrintable(activity);
    }

    // A later announcement mails only what is new.
    write(5, CDBLogType::LT_FileAdded, {QStringLiteral("/docs/"), QStringLiteral("later.txt")});
    const qint64 today = QDateTime::fromMSecsSinceEpoch(s_WindowMailNow).toUTC().date().toJulianDay();
    m_Feed->refreshCache({5}, JulianDayRange(today, today));
    collectAndSend();
    const QStringList after = receivedTexts();
    ASSERT_EQ(after.size(), 3) << qPrintable(after.join(QStringLiteral("\n----\n")));
    EXPECT_TRUE(after.at(2).contains(QStringLiteral("later.txt"))) << qPrintable(after.at(2));
    EXPECT_FALSE(after.at(2).contains(QStringLiteral("plan.txt"))) << qPrintable(after.at(2));
}

TEST(WindowProgramMailRun, eachNewActivityGoesOutInOneImmediateEmail)
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KL_TEST_HELPER"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=WindowProgramMail.DISABLED_eachNewActivityGoesOutInOneImmediateEmail")});
    ASSERT_TRUE(run.waitForFinished(300000));
    const QByteArray out = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

} // namespace
