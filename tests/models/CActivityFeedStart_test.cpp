// The activity feed's first read of the notifications, as the window starts
// it: on FETCH, so the thread that asks never waits for the feed's lock.
#include "CActivityWorld.h"

#include "core/CNotificationManager.h"
#include "db/CDBLogFlags.h"
#include "db/CDBQuery.h"
#include "db/CDBStatement.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

class CActivityFeedStartTest : public CActivityWorld
{
protected:
    void TearDown() override
    {
        CActivityFeedForwarder::setWorker(CActivityFeedForwarder::Worker());
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::NotificationTypes, 0);
        settings->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
        settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);
        CActivityWorld::TearDown();
    }

    // What the notification manager's start left behind: where the feed
    // announced, what, the log's flags, the count and the pending rows.
    struct SStart
    {
        bool onAskingThread = false;
        QList<JulianDayRange> announced;
        QList<QPair<unsigned int, int>> flags;
        unsigned int newActivities = 0;
        QStringList desktop;
        QStringList immediate;
    };
    static QStringList pendingIDs(const CActivityRowsBySpace& rows)
    {
        QStringList ids;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            for (const CActivityRow& row : it.value())
                ids.append(QStringLiteral("%1:%2").arg(it.key()).arg(row.value(R::ActivityID).value<CActivityID>().toString()));
        }
        ids.sort();
        return ids;
    }
    // Lets the refreshes the feed has pending (queued, or waiting for its
    // throttle) run and end.
    void settleFeed()
    {
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(modelsWaitUntil([this]() { return !m_Feed->refreshPending(); }));
        ASSERT_TRUE(drainFetch());
        QCoreApplication::sendPostedEvents();
    }
    // The manager's start as the start-up sends it; waits for the feed's
    // announcement.
    SStart start()
    {
        SStart result;
        QThread* const asking = QThread::currentThread();
        QObject anchor;
        bool announced = false;
        QObject::connect(
            m_Feed, &CActivities::newNotifications, &anchor,
            [&](JulianDayRange range) {
                result.onAskingThread = QThread::currentThread() == asking;
                result.announced.append(range);
                announced = true;
            },
            Qt::DirectConnection);
        EXPECT_TRUE(QMetaObject::invokeMethod(CNotificationManager::instance(), "init", Qt::DirectConnection));
        EXPECT_TRUE(modelsWaitUntil([&announced]() { return announced; }));
        EXPECT_TRUE(drainFetch());
        CDBQuery query = CDBStatement::run(QStringLiteral("SELECT ID, Flags FROM tbl_log ORDER BY ID"), {});
        while (query.next())
            result.flags.append({query.value(0).toUInt(), query.value(1).toInt()});
        QMutexLocker lock(m_Feed);
        result.newActivities = m_Feed->newActivitiesCount();
        result.desktop = pendingIDs(m_Feed->getNotifications(int(CActivities::All), false));
        result.immediate = pendingIDs(m_Feed->getImmediateEmailNotifications(int(CActivities::All), false));
        return result;
    }
};

} // namespace

TEST_F(CActivityFeedStartTest, theFirstReadGoesToFetchWhileAnotherThreadHoldsTheFeed)
{
    write(3, localAt(-1, QTime(9, 0)));
    CModelDataFetcherController::handFeedWorkToFetch();

    QSemaphore locked;
    QSemaphore letGo;
    std::atomic<bool> released{false};
    std::thread holder([&]() {
        QMutexLocker lock(m_Feed);
        locked.release();
        // Only a guard against a hang: a read on the asking thread would
        // wait here until then, and the check below would see the release.
        letGo.tryAcquire(1, 20000);
        released.store(true);
    });
    locked.acquire();

    CActivityFeedService::current()->initNotifications({0, 3, 5});
    EXPECT_FALSE(released.load());

    letGo.release();
    holder.join();
    // The read itself still happens, on FETCH, once the lock is free.
    EXPECT_TRUE(drainFetch());
}

TEST_F(CActivityFeedStartTest, theManagersStartOnFetchLeavesWhatItLeavesOnTheAskingThread)
{
    // The fixture's own start of the data models goes first, on an empty
    // log, and leaves nothing behind.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(drainFetch());
    clearFeed();
    const unsigned int file = write(3, localAt(-1, QTime(9, 0))).logID;
    const unsigned int comment = write(3, localAt(-1, QTime(10, 0)), CDBLogType::LT_CommentCreated).logID;
    write(5, localAt(-2, QTime(11, 0)), CDBLogType::LT_UserJoined);
    write(5, localAt(0, QTime(8, 0)));
    // What the writes set going (the feed's refresh of the days written)
    // ends before the starts: on a busy machine it came late and was
    // counted as a start's announcement. Nobody wants notices yet, so it
    // leaves the notices for the start to read.
    ASSERT_NO_FATAL_FAILURE(settleFeed());
    // Desktop notices for files, immediate e-mails for comments, no daily
    // report: the start marks the kinds nobody chose in the log.
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::NotificationTypes, int(CNotificationManager::FilesAndVersions));
    settings->setSetting(CSetting::ImmediateEmailNotificationTypes, int(CNotificationManager::Comments));
    settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);

    const SStart here = start();
    EXPECT_TRUE(here.onAskingThread);
    ASSERT_EQ(here.flags.size(), 4);
    for (const auto& entry : here.flags) {
        SCOPED_TRACE(entry.first);
        // Nobody asked for a daily report of anything.
        EXPECT_TRUE(entry.second & CDBLogFlags::LF_DailyNotificationEmailSent);
        if (entry.first == file) {
            EXPECT_FALSE(entry.second & CDBLogFlags::LF_NotificationShown);
            EXPECT_TRUE(entry.second & CDBLogFlags::LF_ImmediateNotificationEmailSent);
        } else if (entry.first == comment) {
            EXPECT_TRUE(entry.second & CDBLogFlags::LF_NotificationShown);
            EXPECT_FALSE(entry.second & CDBLogFlags::LF_ImmediateNotificationEmailSent);
        }
    }
    EXPECT_EQ(here.desktop.size(), 2) << qPrintable(here.desktop.join(QLatin1Char(' ')));
    EXPECT_EQ(here.immediate.size(), 1) << qPrintable(here.immediate.join(QLatin1Char(' ')));

    // The same start again from nothing, handed to FETCH as the window does.
    // What the first start left pending is over before it.
    ASSERT_NO_FATAL_FAILURE(settleFeed());
    clearFeed();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_log SET Flags = Flags & ~28")));
    CModelDataFetcherController::handFeedWorkToFetch();
    const SStart fetched = start();
    EXPECT_FALSE(fetched.onAskingThread);
    EXPECT_EQ(fetched.announced, here.announced);
    EXPECT_EQ(fetched.flags, here.flags);
    EXPECT_EQ(fetched.newActivities, here.newActivities);
    EXPECT_EQ(fetched.desktop, here.desktop);
    EXPECT_EQ(fetched.immediate, here.immediate);
}
