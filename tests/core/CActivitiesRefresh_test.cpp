// Keeping the feed current: log writers report their Space and day, the
// feed reloads those days at most once a second on its own thread's event
// loop and tells the switchboard; a deleted Space's activities go.
#include "CActivitiesTestSupport.h"

#include "core/ASpaceLifeCycleServices.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSwitchBoard.h"
#include "models/CActivityListModel.h"

#include "support/CLogCapture.h"
#include "support/CTestStatementTrace.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

class CActivitiesRefreshTest : public CActivitiesWorld
{
protected:
    void SetUp() override
    {
        CActivitiesWorld::SetUp();
        m_TasksMayStart = CTask::getTasksMayStart();
        CTask::setTasksMayStart(true);
    }
    void TearDown() override
    {
        CTask::setTasksMayStart(m_TasksMayStart);
        CActivitiesWorld::TearDown();
    }

    // The feed shows the Spaces over the days, as the list asks for them.
    void show(const QSet<unsigned int>& spaceIDs, const JulianDayRange& range)
    {
        QMutexLocker lock(m_Feed.get());
        ASSERT_TRUE(m_Feed->updateCache(spaceIDs, range, false));
    }

    bool m_TasksMayStart = false;
};

} // namespace

TEST_F(CActivitiesRefreshTest, aNewEntryReachesTheFeedAndTheSwitchboardHearsUpdateThenNotifications)
{
    write(3, 5);
    show({3}, days(0, 9));
    QStringList heard;
    QMetaObject::Connection updated = QObject::connect(
        CSwitchBoard::instance(), &CSwitchBoard::cacheUpdated,
        [&heard](const JulianDayRange& range) { heard << QStringLiteral("cacheUpdated %1").arg(range.second - base()); });
    QMetaObject::Connection notified =
        QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::newNotifications, [&heard](const JulianDayRange& range) {
            heard << QStringLiteral("newNotifications %1").arg(range.second - base());
        });
    QSignalSpy spy(CSwitchBoard::instance(), &CSwitchBoard::newNotifications);

    const unsigned int added = write(3, 7);
    ASSERT_TRUE(spy.wait(5000));
    QObject::disconnect(updated);
    QObject::disconnect(notified);

    EXPECT_EQ(heard, (QStringList{QStringLiteral("cacheUpdated 7"), QStringLiteral("newNotifications 7")}));
    QMutexLocker lock(m_Feed.get());
    EXPECT_TRUE(m_Feed->dataCache()->get(3)->containsLog(added));
    EXPECT_EQ(entriesByDay(3), (QMap<qint64, int>{{5, 1}, {7, 1}}));
}

TEST_F(CActivitiesRefreshTest, reportsBetweenTwoRefreshesBecomeOneOverAllTheirDaysAndSpaces)
{
    show({5, 7}, days(80, 110));
    QSignalSpy spy(m_Feed.get(), &CActivities::cacheUpdated);
    m_Feed->accumulateChangedActivityRange(5, base() + 100);
    m_Feed->accumulateChangedActivityRange(5, base() + 90);
    // Written after the reports, before the refresh runs: the one refresh
    // reads it with the rest.
    const unsigned int late = write(7, 95);
    ASSERT_TRUE(spy.wait(5000));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<JulianDayRange>(), days(90, 100));
    QMutexLocker lock(m_Feed.get());
    EXPECT_TRUE(m_Feed->dataCache()->get(7)->containsLog(late));
}

TEST_F(CActivitiesRefreshTest, aReportSoonAfterARefreshWaitsForTheInterval)
{
    show({3}, days(0, 9));
    QSignalSpy spy(m_Feed.get(), &CActivities::cacheUpdated);
    write(3, 4);
    ASSERT_TRUE(spy.wait(5000));

    QElapsedTimer sinceSecond;
    QTimer::singleShot(200, [&] {
        sinceSecond.start();
        write(3, 6);
    });
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_GE(sinceSecond.elapsed(), m_Feed->refreshInterval() - 50);
    EXPECT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<JulianDayRange>(), days(6, 6));
}

TEST_F(CActivitiesRefreshTest, changesOutsideTheShownDaysLoadNothingUnlessNotificationsAreWanted)
{
    show({3}, days(0, 9));
    QSignalSpy spy(m_Feed.get(), &CActivities::cacheUpdated);
    write(3, 20);
    {
        CTestStatementTrace trace;
        m_Feed->refreshCache({3}, days(20, 20));
        EXPECT_EQ(logReads(trace.statements()), 0);
        EXPECT_TRUE(spy.isEmpty());
    }

    setNotificationTypes(CActivities::FileAndVersionFilter, 0, 0);
    CTestStatementTrace trace;
    m_Feed->refreshCache({3}, days(20, 20));
    EXPECT_EQ(logReads(trace.statements()), 1);
    EXPECT_EQ(spy.size(), 1);
    QMutexLocker lock(m_Feed.get());
    EXPECT_EQ(entriesByDay(3, CF::CF_Notifications), (QMap<qint64, int>{{20, 1}}));
    EXPECT_EQ(entriesByDay(3).keys(), QList<qint64>{});
}

TEST_F(CActivitiesRefreshTest, aDeletedSpacesActivitiesGo)
{
    write(3, 5);
    write(5, 5);
    show({3, 5}, days(0, 9));

    // The Space manager's deletion goes through its life-cycle services.
    ASpaceLifeCycleServices().invalidateActivityCache(3);
    {
        QMutexLocker lock(m_Feed.get());
        EXPECT_EQ(m_Feed->dataCache()->getSpaceIDs(), QSet<unsigned int>{5});
    }
    {
        CLogCapture log;
        m_Feed->invalidateCache(0);
        EXPECT_EQ(log.assertions(QStringLiteral("id")), 1);
    }

    QMutexLocker lock(m_Feed.get());
    EXPECT_EQ(entriesByDay(5), (QMap<qint64, int>{{5, 1}}));
}

TEST_F(CActivitiesRefreshTest, readersWritersAndRefreshesShareTheFeedWithoutDeadlock)
{
    show({3, 5}, days(0, 9));
    const QDateTime from(QDate::fromJulianDay(base()), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate::fromJulianDay(base() + 9), QTime(23, 59), Qt::UTC);
    const int rounds = 60;

    // A writer inserts inside transactions (holding the database lock while
    // it reports), the list's fetcher holds the main lock across its search
    // settings and its read, the API reads its own search, and the feed
    // refreshes on this thread's event loop meanwhile.
    QThread* writer = QThread::create([&] {
        for (int i = 0; i < rounds; ++i) {
            CDBTransactionGuard transaction;
            ASSERT_TRUE(transaction.begin());
            write(3, i % 10, CDBLogType::LT_FileAdded, {QStringLiteral("/w%1.txt").arg(i)});
            write(5, (i + 5) % 10, CDBLogType::LT_CommentCreated, {QStringLiteral("/c%1.txt").arg(i)});
            ASSERT_TRUE(transaction.commit());
        }
    });
    QThread* fetcher = QThread::create([&] {
        for (int i = 0; i < rounds; ++i) {
            QMutexLocker lock(m_Feed.get());
            m_Feed->setSearchTerm(i % 2 ? QStringLiteral("w1") : QString());
            EXPECT_TRUE(m_Feed->updateCache({3, 5}, days(0, 9), false));
        }
    });
    QThread* api = QThread::create([&] {
        CActivities::SearchSettings comments;
        comments.filters = CActivities::CommentFilter;
        for (int i = 0; i < rounds; ++i) {
            for (const QVariant& object : m_Feed->getForApi(comments, {3, 5}, from, to))
                EXPECT_EQ(object.toMap().value(QStringLiteral("spaceId")).toUInt(), 5u);
        }
    });
    const QList<QThread*> threads{writer, fetcher, api};
    QList<std::shared_ptr<QSignalSpy>> finished;
    for (QThread* thread : threads) {
        finished.append(std::make_shared<QSignalSpy>(thread, &QThread::finished));
        thread->start();
    }
    for (const auto& spy : finished)
        EXPECT_TRUE(!spy->isEmpty() || spy->wait(60000));
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }

    // Everything written is there once the feed reads the days again.
    m_Feed->setSearchTerm(QStringLiteral("reload"));
    m_Feed->setSearchTerm(QString());
    QMutexLocker lock(m_Feed.get());
    m_Feed->clear();
    ASSERT_TRUE(m_Feed->updateCache({3, 5}, days(0, 9), false));
    int cached = 0;
    for (const unsigned int space : {3u, 5u}) {
        for (const int count : entriesByDay(space))
            cached += count;
    }
    EXPECT_EQ(cached, 2 * rounds);
}

TEST_F(CActivitiesRefreshTest, aNotificationSettingChangeCountsOnlyOnceTasksMayStart)
{
    QSignalSpy asked(m_Feed.get(), &CActivities::triggerCheckRefresh);
    CTask::setTasksMayStart(false);
    m_Feed->onNotificationSettingsChanged();
    m_Feed->notificationSettingsChanged(false, false, false);
    EXPECT_TRUE(asked.isEmpty());

    CTask::setTasksMayStart(true);
    m_Feed->notificationSettingsChanged(false, false, false);
    EXPECT_TRUE(asked.isEmpty());
    // The switchboard's signal reaches the feed queued, on its thread.
    emit CSwitchBoard::instance()->dailyEmailNotificationSettingsChanged();
    ASSERT_TRUE(asked.wait(5000));
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(CActivitiesRefreshTest, theActivityOfALargeMoveHoldsEveryEntryOnceInTimeOrder)
{
    show({3}, days(0, 9));
    // The moves of a folder of many files, all by one actor on one day; many
    // share a millisecond, and those were written in ID order.
    const int moved = 10000;
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, Time) "
                       "SELECT 3, 7, 0, 107, ?, 0, ?, 43200000 + (i * 7919) % 3000 FROM n"),
        {moved, int(CDBLogType::LT_FileMoved), base() + 5}));
    QSignalSpy spy(m_Feed.get(), &CActivities::cacheUpdated);
    m_Feed->accumulateChangedActivityRange(3, base() + 5);
    ASSERT_TRUE(spy.wait(60000));

    // Earliest first; of one millisecond the entry read last (the higher ID)
    // first, as the feed shows them.
    const unsigned int first =
        CTestSpaces::scalar(QStringLiteral("SELECT MIN(ID) FROM tbl_log WHERE Type = ?"), {int(CDBLogType::LT_FileMoved)})
            .toUInt();
    QList<QPair<int, unsigned int>> expected;
    for (int i = 1; i <= moved; ++i)
        expected.append({(i * 7919) % 3000, first + unsigned(i - 1)});
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    ASSERT_EQ(expected.size(), moved);

    QMutexLocker lock(m_Feed.get());
    const QList<CActivityID> activities = m_Feed->getActivityIDs({3}, days(5, 5), CF::CF_Activities);
    ASSERT_EQ(activities.size(), 1);
    const QList<CActivityID> entries = m_Feed->getDetailActivityIDs(activities.first());
    ASSERT_EQ(entries.size(), moved);
    for (int i = 0; i < moved; ++i)
        ASSERT_EQ(entries.at(i).getLogID(), expected.at(i).second) << "at " << i;
    EXPECT_EQ(m_Feed->get(activities.first()).value(CActivityListModel::DetailCount).toInt(), moved);
}

namespace {

// Every activity of the Space on the days as the list and the API read it:
// its row and its entries, in the feed's order.
QList<QPair<CModelData, QList<CActivityID>>> feedContent(CActivities& feed, unsigned int spaceID,
                                                        const JulianDayRange& range)
{
    QMutexLocker lock(&feed);
    QList<QPair<CModelData, QList<CActivityID>>> content;
    for (const CActivityID& id : feed.getActivityIDs({spaceID}, range, CActivityDetailCache::CF_Activities))
        content.append({feed.get(id), feed.getDetailActivityIDs(id)});
    return content;
}

} // namespace

TEST_F(CActivitiesRefreshTest, aDayThatOnlyGainsEntriesReadsOnlyTheNewOnesAndEndsAsAWholeRead)
{
    // A day of many uploads by two actors, shown, then more of them.
    ASSERT_TRUE(writeMany(3, 5, int(CDBLogType::LT_FileAdded), 3000));
    show({3}, days(0, 9));
    const unsigned int before = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
    const struct
    {
        qint64 day;
        QTime time;
        unsigned int actor;
    } added[] = {
        {5, QTime(12, 0), 7},   // joins the big group
        {5, QTime(0, 0), 7},    // the same group, earliest of all
        {5, QTime(9, 30), 8},   // a new group of another actor
        {6, QTime(8, 0), 7},    // a day without entries before
    };
    for (const auto& entry : added)
        writeAt(3, at(entry.day, entry.time), CDBLogType::LT_FileAdded, {QStringLiteral("new.txt")}, 100 + entry.actor,
                entry.actor);

    {
        CTestStatementTrace trace;
        m_Feed->refreshCache({3}, days(5, 6), before);
        // One page holds all four; a whole read would take a page per 4,000.
        EXPECT_EQ(logReads(trace.statements()), 1);
    }
    // A feed that reads the same days whole shows the same.
    CActivities whole;
    {
        QMutexLocker lock(&whole);
        ASSERT_TRUE(whole.updateCache({3}, days(0, 9), false));
    }
    const auto incremental = feedContent(*m_Feed, 3, days(0, 9));
    ASSERT_EQ(incremental.size(), 3);
    EXPECT_EQ(incremental, feedContent(whole, 3, days(0, 9)));
    QMutexLocker lock(m_Feed.get());
    EXPECT_EQ(entriesByDay(3), (QMap<qint64, int>{{5, 3003}, {6, 1}}));
}

TEST_F(CActivitiesRefreshTest, aReportedNewEntryKeepsTheDayAndAnyOtherChangeReadsItAgain)
{
    // Written unreported, so that no refresh of theirs is pending.
    ASSERT_TRUE(writeMany(3, 5, int(CDBLogType::LT_FileAdded), 2));
    const unsigned int gone = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
    const unsigned int first = gone - 1;
    show({3}, days(0, 9));
    // Removed behind the feed's back: only a read of the whole day notices.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log WHERE ID = ?"), {gone}));
    QSignalSpy spy(m_Feed.get(), &CActivities::cacheUpdated);
    // The entries of the day's one activity, by ID.
    auto shown = [this]() {
        QList<unsigned int> ids;
        for (const auto& activity : feedContent(*m_Feed, 3, days(5, 5))) {
            for (const CActivityID& entry : activity.second)
                ids.append(entry.getLogID());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };

    const unsigned int added = write(3, 5);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(shown(), (QList<unsigned int>{first, gone, added}));

    // A change that is not an addition, reported with an addition in the
    // same refresh: the day is read whole.
    m_Feed->accumulateChangedActivityRange(3, base() + 5);
    const unsigned int next = write(3, 5);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(shown(), (QList<unsigned int>{first, added, next}));
}
