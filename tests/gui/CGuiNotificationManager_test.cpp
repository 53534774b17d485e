// The desktop notifications: pending activities of a real database become
// one notice per activity, titled by Space, and every notice leaves through
// a queue that lets one through every 3000 ms; what leaves reaches the
// switchboard's balloon relay, where the tray would show it. Time is the
// stopwatch's clock, except for one check on the real clock.
#include "gui/CGuiNotificationManager.h"

#include "app/CStartUp.h"
#include "core/CActivitiesTestSupport.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStopwatch.h"
#include "models/CActivityListModel.h"
#include "models/CModelDataFetcherController.h"
#include "support/CTestDataModels.h"
#include "support/CTestDatabase.h"
#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// The desktop form as on a desktop whose tray shows balloons; the test
// programs run without one.
class CBalloonNotificationManager : public CGuiNotificationManager
{
public:
    bool supportsTrayMessages() const override { return true; }
};

// The balloons as the switchboard relays them, with the stopwatch's time of
// their arrival.
struct SNotifiedBalloon
{
    qint64 at;
    QString title;
    QString message;
};

class CBalloonRecorder
{
public:
    CBalloonRecorder()
    {
        QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::showSystemTrayMessage, &m_Anchor,
                         [this](const QString& title, const QString& message) {
                             m_Balloons.append({CStopwatch::now(), title, message});
                         });
    }
    // Delivers what the manager queued to the relay.
    const QList<SNotifiedBalloon>& balloons()
    {
        QCoreApplication::sendPostedEvents();
        return m_Balloons;
    }

private:
    QObject m_Anchor;
    QList<SNotifiedBalloon> m_Balloons;
};

// What the single-shot throttle timer does when its time has come on the
// test's clock.
void fireThrottleTimer(CGuiNotificationManager& manager)
{
    const_cast<QTimer&>(manager.throttleTimer()).stop();
    QMetaObject::invokeMethod(&manager, "showNextThrottledNotification", Qt::DirectConnection);
}

class NotificationThrottleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Now = 1000000;
        m_Previous = CStopwatch::setClock([this]() { return m_Now; });
    }
    void TearDown() override { CStopwatch::setClock(m_Previous); }

    // Moves the clock on in steps of 100 ms and lets the throttle timer fire
    // when its 3000 ms since it was started have passed on this clock.
    void advance(qint64 ms)
    {
        const qint64 end = m_Now + ms;
        while (m_Now < end) {
            noteTimerStart();
            m_Now = qMin(end, m_Now + 100);
            if (m_Manager.throttleTimer().isActive() && m_Now - m_TimerStartedAt >= m_Manager.throttleTimer().interval()) {
                m_TimerStartedAt = -1;
                fireThrottleTimer(m_Manager);
            }
        }
        noteTimerStart();
    }
    void noteTimerStart()
    {
        // What the manager relayed arrives now, at this time of the clock.
        m_Recorder.balloons();
        if (!m_Manager.throttleTimer().isActive())
            m_TimerStartedAt = -1;
        else if (m_TimerStartedAt < 0)
            m_TimerStartedAt = m_Now;
    }
    void notify(const QString& message)
    {
        m_Manager.showNotification(QStringLiteral("Space Alpha"), message, QString());
        noteTimerStart();
    }
    // Arrival times of the balloons relative to a start.
    QList<qint64> times(qint64 start)
    {
        QList<qint64> result;
        for (const SNotifiedBalloon& balloon : m_Recorder.balloons())
            result.append(balloon.at - start);
        return result;
    }

    qint64 m_Now = 0;
    qint64 m_TimerStartedAt = -1;
    CStopwatch::Clock m_Previous;
    CBalloonRecorder m_Recorder;
    CBalloonNotificationManager m_Manager;
};

TEST_F(NotificationThrottleTest, aBurstLeavesOneNoticeEveryThreeSecondsInQueueOrder)
{
    const qint64 start = m_Now;
    for (const char* message : {"one", "two", "three", "four", "five"})
        notify(QLatin1String(message));
    advance(20000);
    EXPECT_EQ(times(start), (QList<qint64>{0, 3000, 6000, 9000, 12000}));
    QStringList messages;
    for (const SNotifiedBalloon& balloon : m_Recorder.balloons())
        messages.append(balloon.message);
    EXPECT_EQ(messages, (QStringList{"one", "two", "three", "four", "five"}));
    EXPECT_TRUE(m_Manager.queuedNotifications().isEmpty());
    EXPECT_FALSE(m_Manager.throttleTimer().isActive());
}

TEST_F(NotificationThrottleTest, aNoticeWithinTheIntervalWaitsAFullPeriodFromItsArrival)
{
    const struct
    {
        const char* name;
        qint64 after;
        qint64 leavesAfterQueueing;
    } cases[] = {
        {"two seconds after the last", 2000, 3000},
        {"exactly the interval after the last", 3000, 3000},
        {"four seconds after the last", 4000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A quiet period first: the first notice leaves at once.
        advance(10000);
        notify(QStringLiteral("first"));
        const int before = m_Recorder.balloons().size();
        advance(c.after);
        const qint64 queued = m_Now;
        notify(QStringLiteral("second"));
        advance(10000);
        ASSERT_EQ(m_Recorder.balloons().size(), before + 1);
        EXPECT_EQ(m_Recorder.balloons().last().at - queued, c.leavesAfterQueueing);
    }
}

TEST(GuiNotificationManager, theSecondOfTwoNoticesLeavesAboutThreeSecondsLaterOnTheRealClock)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    CBalloonNotificationManager manager;
    QSignalSpy relayed(CSwitchBoard::instance(), &CSwitchBoard::showSystemTrayMessage);
    QElapsedTimer clock;
    clock.start();
    manager.showNotification(QStringLiteral("Space Alpha"), QStringLiteral("one"), QString());
    manager.showNotification(QStringLiteral("Space Alpha"), QStringLiteral("two"), QString());
    // The first at once: well before the second's three seconds.
    ASSERT_TRUE(relayed.wait(2000));
    EXPECT_LT(clock.elapsed(), 2000);
    if (relayed.size() < 2)
        ASSERT_TRUE(relayed.wait(6000));
    // Not before its time (a coarse timer may fire a little early); a loaded
    // machine may deliver it late, but not by another notice's time.
    EXPECT_GE(clock.elapsed(), 2700);
    EXPECT_LT(clock.elapsed(), 4500);
    ASSERT_EQ(relayed.size(), 2);
    EXPECT_EQ(relayed.at(1).at(1).toString(), QStringLiteral("two"));
}

TEST(GuiNotificationManager, withoutBalloonsANoticeIsLoggedAndNoBalloonIsAsked)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    // The test program has no tray (and no widget application).
    CGuiNotificationManager* manager = CGuiNotificationManager::instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->supportsTrayMessages());
    EXPECT_FALSE(manager->supportsNotificationCenter());
    EXPECT_TRUE(manager->supportsEmailNotification());
    QSignalSpy balloons(manager, &CGuiNotificationManager::showSystemTrayMessage);
    CLogCapture log(CLog::LL_Debug);
    manager->showNotification(QStringLiteral("Space Alpha"), QStringLiteral("File \"a.txt\" unlocked"), QString());
    EXPECT_EQ(log.count(QStringLiteral("File \"a.txt\" unlocked")), 1);
    manager->showTrayMessage(QStringLiteral("Space Alpha"), QStringLiteral("direct"));
    EXPECT_EQ(log.assertions(QStringLiteral("supportsTrayMessages()")), 1);
    EXPECT_EQ(balloons.size(), 0);
}

// Spaces 3 ("Alpha") and 5 ("Beta") with activities of their members; the
// program's feed over the test database.
class ActivityNotificationsTest : public CActivitiesWorld
{
protected:
    void SetUp() override
    {
        CActivitiesWorld::SetUp();
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET OriginalName = ? WHERE ID = 3"), {"Alpha"}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET OriginalName = ? WHERE ID = 5"), {"Beta"}));
        m_World.reload();
        m_Now = 1000000;
        m_Previous = CStopwatch::setClock([this]() { return m_Now; });
    }
    void TearDown() override
    {
        CStopwatch::setClock(m_Previous);
        CActivitiesWorld::TearDown();
    }
    // Runs the desktop step and lets every notice leave.
    QList<SNotifiedBalloon> step()
    {
        const int before = m_Recorder.balloons().size();
        m_Manager.processNotifications();
        while (!m_Manager.queuedNotifications().isEmpty()) {
            m_Now += CGuiNotificationManager::kThrottleIntervalMs;
            fireThrottleTimer(m_Manager);
        }
        m_Now += 10000;
        return m_Recorder.balloons().mid(before);
    }
    static QStringList texts(const QList<SNotifiedBalloon>& balloons)
    {
        QStringList result;
        for (const SNotifiedBalloon& balloon : balloons)
            result.append(balloon.title + QStringLiteral(" | ") + balloon.message);
        return result;
    }

    qint64 m_Now = 0;
    CStopwatch::Clock m_Previous;
    CBalloonRecorder m_Recorder;
    CBalloonNotificationManager m_Manager;
};

TEST_F(ActivityNotificationsTest, eachActivityIsOneNoticeLowerSpaceFirstOldestFirstAndNeverTwice)
{
    setNotificationTypes(CActivities::All, 0, 0);
    // Three kinds per Space, written out of order: the notices follow the
    // activities' times.
    writeAt(5, at(5, QTime(11, 0)), CDBLogType::LT_CommentCreated, {"/", "b.txt", "x"});
    writeAt(3, at(5, QTime(12, 0)), CDBLogType::LT_FileDeleted, {"/", "a.txt"});
    writeAt(3, at(5, QTime(9, 0)), CDBLogType::LT_FileAdded, {"/", "a.txt"});
    writeAt(5, at(5, QTime(8, 0)), CDBLogType::LT_FileAdded, {"/", "b.txt"});
    writeAt(3, at(5, QTime(10, 0)), CDBLogType::LT_CommentCreated, {"/", "a.txt", "x"});
    writeAt(5, at(5, QTime(13, 0)), CDBLogType::LT_FileDeleted, {"/", "b.txt"});
    m_Feed->initNotifications({0, 3, 5, 7});

    const QList<SNotifiedBalloon> balloons = step();
    const QStringList shown = texts(balloons);
    ASSERT_EQ(shown.size(), 6) << shown.join(QLatin1Char('\n')).toStdString();
    const char* const kinds[] = {"added", "comment", "deleted"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown.at(i).startsWith(i < 3 ? QStringLiteral("Activity in Space 'Alpha' | ")
                                                 : QStringLiteral("Activity in Space 'Beta' | ")))
            << shown.at(i).toStdString();
        EXPECT_TRUE(balloons.at(i).message.contains(QLatin1String(kinds[i % 3]))) << shown.at(i).toStdString();
    }

    // The next step has nothing of them to report.
    EXPECT_TRUE(step().isEmpty());
    writeAt(3, at(6, QTime(9, 0)), CDBLogType::LT_CommentCreated, {"/", "a.txt", "later"});
    m_Feed->refreshCache({3}, days(6, 6));
    const QList<SNotifiedBalloon> later = step();
    ASSERT_EQ(later.size(), 1);
    EXPECT_TRUE(later.first().message.contains(QStringLiteral("comment")));
}

TEST_F(ActivityNotificationsTest, activitiesWithoutASpaceNameAreGeneralActivity)
{
    setNotificationTypes(CActivities::All, 0, 0);
    writeAt(0, at(5, QTime(9, 0)), CDBLogType::LT_UserJoined);
    writeAt(3, at(5, QTime(10, 0)), CDBLogType::LT_CommentCreated, {"/", "a1.txt", "in Alpha"});
    m_Feed->initNotifications({0, 3, 5, 7});
    const QStringList shown = texts(step());
    ASSERT_EQ(shown.size(), 2) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.at(0).startsWith(QStringLiteral("General Activity | "))) << shown.at(0).toStdString();
    EXPECT_TRUE(shown.at(1).startsWith(QStringLiteral("Activity in Space 'Alpha' | "))) << shown.at(1).toStdString();
}

TEST_F(ActivityNotificationsTest, whereTheFeedsWorkGoesToFetchAStepReadsThereAndShowsTheSameNotices)
{
    setNotificationTypes(CActivities::All, 0, 0);
    writeAt(5, at(5, QTime(8, 0)), CDBLogType::LT_CommentCreated, {"/", "b.txt", "x"});
    writeAt(3, at(5, QTime(10, 0)), CDBLogType::LT_FileDeleted, {"/", "a.txt"});
    writeAt(3, at(5, QTime(9, 0)), CDBLogType::LT_FileAdded, {"/", "a.txt"});
    m_Feed->initNotifications({0, 3, 5, 7});
    CModelDataFetcherController::handFeedWorkToFetch();
    struct SWorkerReset
    {
        ~SWorkerReset() { CActivityFeedForwarder::setWorker(CActivityFeedForwarder::Worker()); }
    } workerReset;

    // What the feed posted to this thread is delivered before, so that only
    // the step itself runs while the feed is held.
    const int before = m_Recorder.balloons().size();
    // The GUI thread asks while another thread holds the feed: it does not
    // wait, and nothing is queued before FETCH has read.
    QSemaphore locked;
    QSemaphore letGo;
    std::atomic<bool> released{false};
    std::thread holder([&]() {
        QMutexLocker lock(m_Feed.get());
        locked.release();
        // Only a guard against a hang: a read on the GUI thread would wait
        // here until then, and the check below would see the release.
        letGo.tryAcquire(1, 20000);
        released.store(true);
    });
    locked.acquire();
    m_Manager.processNotifications();
    EXPECT_FALSE(released.load());
    EXPECT_TRUE(m_Manager.queuedNotifications().isEmpty());
    letGo.release();
    holder.join();

    // Back on the GUI thread the notices are the ones a step there makes.
    ASSERT_TRUE(drainFetch());
    while (!m_Manager.queuedNotifications().isEmpty()) {
        m_Now += CGuiNotificationManager::kThrottleIntervalMs;
        fireThrottleTimer(m_Manager);
    }
    const QStringList shown = texts(m_Recorder.balloons().mid(before));
    ASSERT_EQ(shown.size(), 3) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.at(0).startsWith(QStringLiteral("Activity in Space 'Alpha' | "))) << shown.at(0).toStdString();
    EXPECT_TRUE(shown.at(0).contains(QStringLiteral("added"))) << shown.at(0).toStdString();
    EXPECT_TRUE(shown.at(1).contains(QStringLiteral("deleted"))) << shown.at(1).toStdString();
    EXPECT_TRUE(shown.at(2).startsWith(QStringLiteral("Activity in Space 'Beta' | "))) << shown.at(2).toStdString();

    // They were marked there: the next step has nothing to show.
    m_Now += 10000;
    m_Manager.processNotifications();
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(m_Manager.queuedNotifications().isEmpty());
    EXPECT_EQ(m_Recorder.balloons().size(), before + 3);
}

// The start-up of the window's program, in a fresh process: with the
// desktop form installed it makes that one, and no plain manager beside it.
KL_TEST_HELPER(windowProgramStartUp)
{
    QCoreApplication app(argc, argv);
    // The start-up's database is one of the test's own, never a file in the
    // working folder.
    const CTestDatabase database;
    CGuiNotificationManager::installAsProgramManager();
    int managers = 0;
    {
        CStartUp startUp;
        startUp.initDataModels();
        QCoreApplication::sendPostedEvents();
        managers = int(CNotificationManager::exists()) + int(CGuiNotificationManager::exists());
    }
    std::printf("plain=%d desktop=%d managers=%d\n", int(CNotificationManager::exists()),
                int(CGuiNotificationManager::exists()), managers);
    std::fflush(stdout);
    CGuiNotificationManager::release();
    std::printf("released=%d\n", int(CGuiNotificationManager::instance() == nullptr));
    return 0;
}

TEST(GuiNotificationManager, theWindowsProgramHasTheDesktopFormAsItsOnlyManager)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("windowProgramStartUp"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const QByteArray out = helper.readAllStandardOutput();
    EXPECT_TRUE(out.contains("plain=0 desktop=1 managers=1")) << out.toStdString();
    EXPECT_TRUE(out.contains("released=1")) << out.toStdString();
}

} // namespace
