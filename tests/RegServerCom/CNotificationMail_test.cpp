// Notification e-mails: activities the feed reports pending become queued
// mail rows, one per Space and one for activities outside Spaces, sent by
// the message sender to the stand-in; a run that cannot queue everything
// keeps nothing and leaves the activities pending; with the program's own
// feed, the daily report carries the pending log entries once. Also the
// collection of change announcements, the daily start and the e-mail footer.
#include "CRegServerSendersTest.h"

#include "core/CActivities.h"
#include "core/CNotificationManager.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "kernel/CSettings.h"
#include "models/CActivityListModel.h"

#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <QDateTime>

namespace {

// The feed's e-mail side as a script: the rows it hands out and what it was
// told to mark.
class CScriptedFeed : public AActivityFeed
{
public:
    void accumulateChangedActivityRange(unsigned int, long long) override {}
    CActivityRowsBySpace getImmediateEmailNotifications(int, bool) override { return m_Immediate; }
    CActivityRowsBySpace getDailyEmailNotifications(int, bool) override { return m_Daily; }
    void initNotifications(const QSet<unsigned int>& spaceIDs) override { m_Initialised = spaceIDs; }
    void invalidateImmediateEmailNotificationsAndMarkAsProcessed(int categories) override
    {
        m_MarkedImmediate = categories;
    }
    void invalidateDailyEmailNotificationsAndMarkAsProcessed(int categories) override { m_MarkedDaily = categories; }

    CActivityRowsBySpace m_Immediate;
    CActivityRowsBySpace m_Daily;
    QSet<unsigned int> m_Initialised;
    int m_MarkedImmediate = -1;
    int m_MarkedDaily = -1;
};

class CTestNotificationManager : public CNotificationManager
{
public:
    using CNotificationManager::init;
    using CNotificationManager::onCollectionTimeout;
    using CNotificationManager::onDailyReportCheck;

    // Plays the desktop subclass unless told there is no desktop.
    bool supportsNotificationCenter() const override { return m_Desktop; }
    void processNotifications() override { ++m_DesktopRuns; }
    void processDailyEmailNotifications() override
    {
        ++m_DailyRuns;
        if (m_RunDaily)
            CNotificationManager::processDailyEmailNotifications();
    }
    void processImmediateEmailNotifications() override { ++m_ImmediateRuns; }
    bool sendEmailNotification(unsigned int spaceID, const QString& title, const QString& message,
                               const QString& footer, const QStringList& receivers) override
    {
        const bool queued = CNotificationManager::sendEmailNotification(spaceID, title, message, footer, receivers);
        ++m_Sent;
        return queued && m_Sent != m_FailAt;
    }

    bool m_Desktop = true;
    int m_DesktopRuns = 0;
    int m_DailyRuns = 0;
    int m_ImmediateRuns = 0;
    bool m_RunDaily = false;
    int m_Sent = 0;
    // The queueing of this e-mail (counted from 1) reports a failure after
    // its row was written.
    int m_FailAt = 0;
};

qint64 s_Now = 0;
qint64 testClock()
{
    return s_Now;
}

CActivityRow row(const QString& message, bool detail, qint64 timestamp, const QString& section = "Today")
{
    return {{CActivityListModel::Timestamp, timestamp},
            {CActivityListModel::DateSectionString, section},
            {CActivityListModel::TimeString, QStringLiteral("10:00")},
            {CActivityListModel::SpaceName, QString()},
            {CActivityListModel::Message, message},
            {CActivityListModel::IsDetail, detail},
            {CActivityListModel::HasSubDetail, false}};
}

class NotificationMailTest : public SendersTest
{
protected:
    void SetUp() override
    {
        SendersTest::SetUp();
        m_Feed = std::make_shared<CScriptedFeed>();
        CActivityFeedService::install(m_Feed);
        s_Now = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();
        CDBAPI::setClock(testClock);
    }
    void TearDown() override
    {
        CDBAPI::setClock(nullptr);
        CActivityFeedService::install(nullptr);
        CSettings* settings = CKernel::sSettings();
        settings->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
        settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);
        settings->setSetting(CSetting::LastDailyEmailNotificationTime, 0);
        SendersTest::TearDown();
    }
    static QString storedText() { return scalar(QStringLiteral("SELECT MessageText FROM tbl_notificationmessage")).toString(); }

    std::shared_ptr<CScriptedFeed> m_Feed;
    CTestNotificationManager m_Manager;
};

// The program's own feed over Space 5 of the test database in place of the
// script: log entries written as the program writes them are what the
// e-mails carry.
class DailyMailFromTheFeedTest : public NotificationMailTest
{
protected:
    void SetUp() override
    {
        NotificationMailTest::SetUp();
        // The test world puts its own account in place of the client's.
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        ASSERT_TRUE(m_Spaces->addSpace(5));
        m_Spaces->reload();
        CSettings* settings = CKernel::sSettings();
        settings->setSetting(CSetting::NotificationTypes, 0);
        settings->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
        settings->setSetting(CSetting::DailyEmailNotificationTypes,
                             int(CNotificationManager::FilesAndVersions | CNotificationManager::Comments));
        m_RealFeed = std::make_unique<CActivities>();
        CActivityFeedService::install(std::shared_ptr<AActivityFeed>(m_RealFeed.get(), [](AActivityFeed*) {}));
        m_Manager.m_RunDaily = true;
    }
    void TearDown() override
    {
        // Its queued refreshes must not reach later tests.
        m_RealFeed->disconnect();
        QCoreApplication::sendPostedEvents();
        CActivityFeedService::install(nullptr);
        m_RealFeed.reset();
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        CKernel::sSettings()->setSetting(CSetting::NotificationTypes, 0);
        NotificationMailTest::TearDown();
    }

    // An entry of Space 5 at the test clock's time moved by the days; its
    // ID.
    static unsigned int write(CDBLogType::LogType type, const QStringList& details, int daysFromNow,
                              CDBLogFlags::LogFlags flags = CDBLogFlags::LogFlags())
    {
        CDBLog entry;
        entry.setSpaceID(5);
        entry.setType(type);
        entry.setUserID(1);
        entry.setAddressID(1000);
        entry.setTimestamp(QDateTime::fromMSecsSinceEpoch(s_Now).addDays(daysFromNow).toUTC());
        for (int i = 0; i < details.size(); ++i)
            EXPECT_TRUE(entry.setDetailString(unsigned(i), details.at(i)));
        EXPECT_TRUE(entry.insert(flags));
        return scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
    }
    static int flagsOf(unsigned int logID)
    {
        return scalar(QStringLiteral("SELECT Flags FROM tbl_log WHERE ID = %1").arg(logID)).toInt();
    }
    // The texts of the notification e-mails the stand-in received.
    static QStringList receivedTexts()
    {
        QStringList texts;
        for (const QJsonValue& mail : emailsOf(QStringLiteral("notification")))
            texts.append(
                mail.toObject().value(QStringLiteral("fields")).toObject().value(QStringLiteral("text")).toString());
        return texts;
    }
    // The day's report as the daily check runs it, sent to the stand-in.
    void runDailyReport()
    {
        CKernel::sSettings()->setSetting(CSetting::LastDailyEmailNotificationTime,
                                         QDateTime::fromMSecsSinceEpoch(s_Now).addDays(-1).toMSecsSinceEpoch());
        m_Manager.onDailyReportCheck();
        bool quota = true;
        ASSERT_TRUE(client()->sendQueuedNotifications(quota));
    }

    std::shared_ptr<ALoginAccount> m_ClientAccount;
    std::unique_ptr<CTestSpaces> m_Spaces;
    std::unique_ptr<CActivities> m_RealFeed;
};

} // namespace

// The data models are initialised again after each log-in; the manager's
// second round is no fault.
TEST_F(NotificationMailTest, aSecondInitialisationReportsNoFault)
{
    CLogCapture log;
    m_Manager.init();
    m_Feed->m_Initialised.clear();
    m_Manager.init();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(m_Feed->m_Initialised.contains(0));
}

TEST_F(NotificationMailTest, collectsABurstOfAnnouncementsOnceOverTheirWholeRange)
{
    const qint64 today = QDate(2026, 3, 10).toJulianDay();
    CKernel::sSettings()->setSetting(CSetting::DailyEmailNotificationTypes, 8);
    CKernel::sSettings()->setSetting(CSetting::ImmediateEmailNotificationTypes, 8);
    m_Manager.onNewNotifications({today - 5, today - 5});
    m_Manager.onNewNotifications({today - 3, today - 3});
    EXPECT_EQ(m_Manager.getPendingRange(), JulianDayRange(today - 5, today - 3));
    EXPECT_TRUE(m_Manager.collectionTimer().isActive());
    EXPECT_EQ(m_Manager.collectionTimer().interval(), 10000);
    EXPECT_TRUE(m_Manager.collectionTimer().isSingleShot());

    m_Manager.onCollectionTimeout();
    EXPECT_EQ(m_Manager.m_DailyRuns, 1);
    EXPECT_EQ(m_Manager.m_DesktopRuns, 1);
    EXPECT_EQ(m_Manager.m_ImmediateRuns, 1);
    EXPECT_EQ(m_Manager.getPendingRange(), JulianDayRange(0, 0));

    // A change of today only does not start the daily report; nothing
    // pending runs nothing.
    m_Manager.onNewNotifications({today, today});
    m_Manager.onCollectionTimeout();
    EXPECT_EQ(m_Manager.m_DailyRuns, 1);
    EXPECT_EQ(m_Manager.m_ImmediateRuns, 2);
    m_Manager.onCollectionTimeout();
    EXPECT_EQ(m_Manager.m_ImmediateRuns, 2);
}

TEST_F(NotificationMailTest, withoutADesktopABurstRunsOnlyTheEmails)
{
    // The web GUI's program: desktop notices chosen (the default), no
    // desktop to show them on; the base manager's desktop run is never
    // to be reached.
    const qint64 today = QDate(2026, 3, 10).toJulianDay();
    CKernel::sSettings()->setSetting(CSetting::NotificationTypes, int(CNotificationManager::All));
    CKernel::sSettings()->setSetting(CSetting::ImmediateEmailNotificationTypes, 8);
    m_Manager.m_Desktop = false;
    m_Manager.onNewNotifications({today, today});
    m_Manager.onCollectionTimeout();
    EXPECT_EQ(m_Manager.m_DesktopRuns, 0);
    EXPECT_EQ(m_Manager.m_ImmediateRuns, 1);
    EXPECT_EQ(m_Manager.getPendingRange(), JulianDayRange(0, 0));
}

TEST_F(NotificationMailTest, anImmediateRunOutsideSpacesQueuesOneMailThatTheServerRecords)
{
    QList<CActivityRow> rows{row(QStringLiteral("older"), false, 100)};
    for (int i = 0; i < 51; ++i)
        rows.append(row(QStringLiteral("detail %1").arg(i), true, 90));
    rows.append(row(QStringLiteral("next"), false, 80));
    rows.append(row(QStringLiteral("after"), true, 70));
    m_Feed->m_Immediate.insert(0, rows);

    ASSERT_TRUE(m_Manager.processEmailNotification(CNotificationManager::Comments, false));
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Subject || '|' || Receivers || '|' || SpaceID || '|' || NotificationType "
                                    "FROM tbl_notificationmessage"))
                  .toString(),
              QStringLiteral("Keldarine Notification|:.:alice|0|3"));
    const QString text = storedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("=====\nGeneral Activities:\n=====\n\n  Today\n\n- older\n[10:00] "
                                               "detail 0\n")))
        << qPrintable(text);
    EXPECT_EQ(text.count(QStringLiteral("[10:00] detail")), 50);
    EXPECT_TRUE(text.contains(QStringLiteral("[10:00] detail 49\n...\n\n- next\n[10:00] after\n\n-- \n")))
        << qPrintable(text);
    EXPECT_EQ(m_Feed->m_MarkedImmediate, int(CNotificationManager::Comments));
    EXPECT_EQ(m_Feed->m_MarkedDaily, -1);
    EXPECT_TRUE(waitsInQueue(CTask::T_SendMessage));

    bool quota = true;
    ASSERT_TRUE(client()->sendQueuedNotifications(quota));
    const QJsonArray mails = emailsOf(QStringLiteral("notification"));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.at(0).toObject().value(QStringLiteral("fields")).toObject().value(QStringLiteral("subject")),
              QStringLiteral("Keldarine Notification"));
}

TEST_F(NotificationMailTest, aFailedQueueingKeepsNoMailAndLeavesTheActivitiesPending)
{
    m_Feed->m_Daily.insert(0, {row(QStringLiteral("a"), false, 1)});
    m_Manager.m_FailAt = 1;
    CKernel::sSettings()->setSetting(CSetting::LastDailyEmailNotificationTime, 5);
    EXPECT_FALSE(m_Manager.processEmailNotification(CNotificationManager::All, true));
    EXPECT_EQ(m_Manager.m_Sent, 1);
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 0);
    EXPECT_EQ(m_Feed->m_MarkedDaily, -1);
    EXPECT_FALSE(waitsInQueue(CTask::T_SendMessage));
    EXPECT_EQ(CKernel::sSettings()->getSettingAsInt(CSetting::LastDailyEmailNotificationTime), 5);

    // The next trigger sends them.
    m_Manager.m_FailAt = 0;
    EXPECT_TRUE(m_Manager.processEmailNotification(CNotificationManager::All, true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Subject FROM tbl_notificationmessage")).toString(),
              QStringLiteral("Keldarine Activity Report"));
    EXPECT_EQ(m_Feed->m_MarkedDaily, int(CNotificationManager::All));
    EXPECT_EQ(CKernel::sSettings()->getSettingAsInt(CSetting::LastDailyEmailNotificationTime), s_Now);
}

TEST_F(NotificationMailTest, theFirstDailyRunOnlyRecordsTheStartOfToday)
{
    m_Feed->m_Daily.insert(0, {row(QStringLiteral("a"), false, 1)});
    m_Manager.m_RunDaily = true;
    m_Manager.onDailyReportCheck();
    EXPECT_EQ(m_Manager.m_DailyRuns, 0) << "no daily categories chosen";

    CKernel::sSettings()->setSetting(CSetting::DailyEmailNotificationTypes, 1);
    m_Manager.processDailyEmailNotifications();
    EXPECT_EQ(CKernel::sSettings()->getSettingAsInt(CSetting::LastDailyEmailNotificationTime),
              QDateTime(QDate(2026, 3, 10), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 0);
    // Again on the same day: nothing; on the next day the report goes out.
    m_Manager.processDailyEmailNotifications();
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 0);
    s_Now += 24LL * 3600 * 1000;
    m_Manager.processDailyEmailNotifications();
    EXPECT_EQ(rowCount("tbl_notificationmessage"), 1);
}

TEST_F(NotificationMailTest, theFooterListsTheChosenCategoriesButNeverLockedFiles)
{
    CKernel::sSettings()->setSetting(CSetting::ImmediateEmailNotificationTypes, 32 | 8 | 1);
    CKernel::sSettings()->setSetting(CSetting::DailyEmailNotificationTypes, 63);
    const QString user = m_Manager.generateEmailFooter(false);
    EXPECT_FALSE(user.contains(QStringLiteral("Locked Files")));
    EXPECT_TRUE(user.contains(QStringLiteral("\n\nYou are currently receiving notifications for:\n"
                                             " * Conflicts and Errors -- immediately\n"
                                             " * Invitations and Members -- once a day\n"
                                             " * Files and Versions -- once a day\n"
                                             " * Comments -- immediately\n"
                                             " * Published Files -- once a day\n\n"
                                             "To disable or configure this type of message, edit the email "
                                             "notification settings in your Keldarine client.")))
        << qPrintable(user);
    EXPECT_TRUE(user.startsWith(QStringLiteral("-- \nThis message was sent by Keldarine\n")));
    EXPECT_FALSE(user.contains(QStringLiteral("From user:")));
    const QString admin = m_Manager.generateEmailFooter(true);
    EXPECT_TRUE(admin.contains(QStringLiteral("\nFrom user: alice\nFrom device: ")));
    EXPECT_TRUE(admin.endsWith(QStringLiteral("please contact the sender to disable this option.")));
}

TEST_F(NotificationMailTest, startHandsTheFeedTheNotifyingSpacesAndTheGeneralOne)
{
    m_Manager.init();
    EXPECT_TRUE(m_Feed->m_Initialised.contains(0u));
    EXPECT_EQ(CNotificationManager::displayTextByType(CNotificationManager::PublishedFiles),
              QStringLiteral("Published Files"));
    EXPECT_EQ(CNotificationManager::getMinEmailSendTimeString(), QStringLiteral("00:00"));
    EXPECT_EQ(CNotificationManager::getMaxEmailSendTimeString(), QStringLiteral("01:00"));
    EXPECT_LE(m_Manager.getEmailDelayInSeconds(), 3600u);
}

TEST_F(DailyMailFromTheFeedTest, theDailyReportCarriesThePendingEntriesOfItsCategoriesOnce)
{
    const QString folder = QStringLiteral("/docs/");
    const unsigned int plan = write(CDBLogType::LT_FileAdded, {folder, QStringLiteral("plan.txt")}, -1);
    const unsigned int notes = write(CDBLogType::LT_FileAdded, {folder, QStringLiteral("notes.txt")}, -1);
    const unsigned int comment =
        write(CDBLogType::LT_CommentCreated, {folder, QStringLiteral("plan.txt"), QStringLiteral("Looks good")}, -1);
    // Members are not among the chosen categories (the start counts such
    // entries as processed); an entry reported the day before stays out.
    const unsigned int joined = write(CDBLogType::LT_UserJoined, {}, -1);
    write(CDBLogType::LT_FileAdded, {folder, QStringLiteral("old.txt")}, -2,
          CDBLogFlags::LF_DailyNotificationEmailSent);
    m_Manager.init();

    runDailyReport();
    QStringList texts = receivedTexts();
    ASSERT_EQ(texts.size(), 1);
    const QString first = texts.at(0);
    EXPECT_TRUE(first.startsWith(QStringLiteral("=====\nActivities in Space '"))) << qPrintable(first);
    for (const QString& expected :
         {QStringLiteral(" added 2 file(s).\n"), QStringLiteral("\n[12:00] /docs/plan.txt\n"),
          QStringLiteral("\n[12:00] /docs/notes.txt\n"), QStringLiteral(" created 1 comment(s).\n"),
          QStringLiteral("\n        Looks good\n")})
        EXPECT_TRUE(first.contains(expected)) << qPrintable(expected) << "\n" << qPrintable(first);
    EXPECT_FALSE(first.contains(QStringLiteral("old.txt"))) << qPrintable(first);
    EXPECT_FALSE(first.contains(QStringLiteral("joined"))) << qPrintable(first);
    for (const unsigned int processed : {plan, notes, comment, joined})
        EXPECT_TRUE(flagsOf(processed) & CDBLogFlags::LF_DailyNotificationEmailSent) << processed;

    // The next day's report carries only what came since.
    write(CDBLogType::LT_CommentCreated, {folder, QStringLiteral("notes.txt"), QStringLiteral("Typo fixed")}, 0);
    const qint64 today = QDateTime::fromMSecsSinceEpoch(s_Now).toUTC().date().toJulianDay();
    m_RealFeed->refreshCache({5}, JulianDayRange(today, today));
    s_Now += 24LL * 3600 * 1000;
    runDailyReport();
    texts = receivedTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.at(1).contains(QStringLiteral("Typo fixed"))) << qPrintable(texts.at(1));
    EXPECT_FALSE(texts.at(1).contains(QStringLiteral("plan.txt"))) << qPrintable(texts.at(1));
}
