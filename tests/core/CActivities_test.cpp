// The feed's range management and loader against a real database: which
// days a request loads and drops, paging, unknown types and shutdown.
#include "CActivitiesTestSupport.h"

#include "support/CTestStatementTrace.h"

namespace {

class CActivitiesFeedTest : public CActivitiesWorld
{
};

} // namespace

TEST_F(CActivitiesFeedTest, aRequestLoadsOnlyTheDaysItAddsAndDropsTheDaysItLeaves)
{
    struct Case
    {
        const char* name;
        qint64 first1, last1, first2, last2;
        QString term;
        int reads;
    };
    const Case cases[] = {
        {"earlier", 15, 25, 10, 20, QString(), 1},
        {"apart", 15, 25, 30, 40, QString(), 1},
        {"inside", 15, 25, 17, 22, QString(), 0},
        {"same", 15, 25, 15, 25, QString(), 0},
        {"searchChanged", 15, 25, 15, 25, QStringLiteral("a"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log")));
        m_Feed->clear();
        for (qint64 day = 0; day <= 45; ++day)
            write(3, day);
        QMutexLocker lock(m_Feed.get());
        ASSERT_TRUE(m_Feed->updateCache({3}, days(c.first1, c.last1), false));
        // A second entry on every day shows which days the next request
        // reads again.
        for (qint64 day = 0; day <= 45; ++day)
            write(3, day);
        m_Feed->setSearchTerm(c.term);

        CTestStatementTrace trace;
        ASSERT_TRUE(m_Feed->updateCache({3}, days(c.first2, c.last2), false));
        EXPECT_EQ(logReads(trace.statements()), c.reads);

        QMap<qint64, int> expected;
        for (qint64 day = c.first2; day <= c.last2; ++day) {
            const bool kept = day >= c.first1 && day <= c.last1 && c.term.isEmpty();
            expected.insert(day, kept ? 1 : 2);
        }
        EXPECT_EQ(entriesByDay(3), expected);
        EXPECT_EQ(m_Feed->dataCache()->getFetchedInterval(CF::CF_Activities), days(c.first2, c.last2));
        EXPECT_FALSE(m_Feed->isSearchDirty());
    }
}

TEST_F(CActivitiesFeedTest, oneSpaceOutsideTheCachedDaysDropsTheOthersAndInsideKeepsThem)
{
    for (const quint32 space : {3u, 5u, 7u}) {
        for (qint64 day = 10; day <= 14; ++day)
            write(space, day);
    }
    QMutexLocker lock(m_Feed.get());
    ASSERT_TRUE(m_Feed->updateCache({3, 5, 7}, days(10, 12), false));

    ASSERT_TRUE(m_Feed->updateCache({3}, days(10, 11), false));
    EXPECT_EQ(m_Feed->dataCache()->getFetchedSpaceIDs(), (QSet<unsigned int>{3, 5, 7}));
    EXPECT_EQ(entriesByDay(5).keys(), (QList<qint64>{10, 11}));

    ASSERT_TRUE(m_Feed->updateCache({3}, days(10, 14), false));
    EXPECT_EQ(m_Feed->dataCache()->getFetchedSpaceIDs(), QSet<unsigned int>{3});
    EXPECT_TRUE(entriesByDay(5).isEmpty());
    EXPECT_TRUE(entriesByDay(7).isEmpty());
    EXPECT_EQ(entriesByDay(3).keys(), (QList<qint64>{10, 11, 12, 13, 14}));
}

TEST_F(CActivitiesFeedTest, aFullPageIsFollowedByAnotherReadAndAShortOneEndsTheLoad)
{
    for (const int rows : {CActivities::kPageSize, CActivities::kPageSize - 1}) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log")));
        m_Feed->clear();
        ASSERT_TRUE(writeMany(3, 5, CDBLogType::LT_FileAdded, rows));
        QMutexLocker lock(m_Feed.get());
        CTestStatementTrace trace;
        ASSERT_TRUE(m_Feed->updateCache({3}, days(5, 5), false));
        EXPECT_EQ(logReads(trace.statements()), rows == CActivities::kPageSize ? 2 : 1);
        EXPECT_EQ(entriesByDay(3).value(5), rows);
    }
}

TEST_F(CActivitiesFeedTest, aFullPageOfUnknownTypesIsPassedAndTheRowsAfterItLoad)
{
    ASSERT_TRUE(writeMany(3, 5, CF::kLogTypeCount, CActivities::kPageSize));
    const unsigned int known = write(3, 5);
    write(3, 5);

    QMutexLocker lock(m_Feed.get());
    CTestStatementTrace trace;
    int reads = 0;
    // A loader that reads the same page again would never end: stop it.
    trace.setOnStatement([&reads](const QString& statement) {
        if (statement.contains(QStringLiteral("SELECT l.* FROM tbl_log l")) && ++reads > 5)
            CTask::setApplicationState(CTask::AS_GuiQuitting);
    });
    ASSERT_TRUE(m_Feed->updateCache({3}, days(5, 5), false));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(entriesByDay(3), (QMap<qint64, int>{{5, 2}}));
    EXPECT_TRUE(m_Feed->dataCache()->get(3)->containsLog(known));
}

TEST_F(CActivitiesFeedTest, membersEntriesComeWithTheirMetasAndOthersWithout)
{
    CDBLog joined;
    joined.setSpaceID(3);
    joined.setType(CDBLogType::LT_UserJoined);
    joined.setTimestamp(QDateTime(QDate::fromJulianDay(base() + 5), QTime(9, 0), Qt::UTC));
    joined.addMeta(CDBLogMetaType::LMT_UserID, 11);
    ASSERT_TRUE(joined.insert());
    const unsigned int joinedID = joined.getID();
    const unsigned int added = write(3, 5);

    QMutexLocker lock(m_Feed.get());
    ASSERT_TRUE(m_Feed->updateCache({3}, days(5, 5), false));
    CActivityDetailCache* cache = m_Feed->dataCache()->get(3);
    EXPECT_EQ(cache->getCachedMetas(joinedID).value(CDBLogMetaType::LMT_UserID).getValue(), 11u);
    bool loaded = true;
    cache->getCachedLog(added).hasMetas(&loaded);
    EXPECT_FALSE(loaded);
}

TEST_F(CActivitiesFeedTest, aLoadDuringShutdownFailsAndClearsTheCache)
{
    write(3, 5);
    write(3, 9);
    QMutexLocker lock(m_Feed.get());
    ASSERT_TRUE(m_Feed->updateCache({3}, days(5, 5), false));
    m_Feed->setSearchFilterOptions(CActivities::CommentFilter, 0);

    CTask::setApplicationState(CTask::AS_GuiQuitting);
    EXPECT_FALSE(m_Feed->updateCache({3}, days(5, 9), false));
    CTask::setApplicationState(CTask::AS_Running);

    EXPECT_TRUE(m_Feed->dataCache()->getSpaceIDs().isEmpty());
    EXPECT_EQ(m_Feed->dataCache()->getFetchedInterval(CF::CF_Activities), JulianDayRange(0, 0));
    EXPECT_EQ(m_Feed->getSearchFilter(), CActivities::Filters());
}

TEST_F(CActivitiesFeedTest, pendingNotificationsLoadByTheirSettingsAndProcessedOnesStayOut)
{
    setNotificationTypes(CActivities::CommentFilter, 0, CActivities::FileAndVersionFilter);
    const unsigned int comment = write(3, 5, CDBLogType::LT_CommentCreated, {QStringLiteral("/a.txt")});
    const unsigned int file = write(3, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/b.txt")});
    const unsigned int shown = write(3, 5, CDBLogType::LT_CommentCreated, {QStringLiteral("/c.txt")});
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_log SET Flags = ? WHERE ID = ?"),
                                  {int(CDBLogFlags::LF_NotificationShown), shown}));

    QMutexLocker lock(m_Feed.get());
    ASSERT_TRUE(m_Feed->updateCache({3}, days(0, 9), true));
    CActivityDetailCache* cache = m_Feed->dataCache()->get(3);
    EXPECT_EQ(cache->getLogFlags(comment), CF::CacheFlags(CF::CF_Notifications));
    EXPECT_EQ(cache->getLogFlags(file), CF::CacheFlags(CF::CF_DailyEmailNotifications));
    EXPECT_FALSE(cache->containsLog(shown));
    EXPECT_EQ(m_Feed->dataCache()->getFetchedInterval(CF::CF_Notifications), days(5, 5));

    // No type chosen in any setting: nothing to read.
    setNotificationTypes(0, 0, 0);
    CTestStatementTrace trace;
    EXPECT_TRUE(m_Feed->fetch({}, JulianDayRange(0, 0), {3}, days(0, 9)));
    EXPECT_EQ(logReads(trace.statements()), 0);
}

TEST_F(CActivitiesFeedTest, theProcessWideFeedLivesUntilExitAndTheServicesReachIt)
{
    CActivities* feed = CActivities::instance();
    ASSERT_TRUE(feed);
    EXPECT_TRUE(CActivities::exists());
    EXPECT_FALSE(CActivities::isDestroyed());
    EXPECT_EQ(CActivities::instance(), feed);
    EXPECT_EQ(CActivityExportService::current()->mutex(), static_cast<QMutex*>(feed));

    // The main lock is recursive: a caller that holds it may call in.
    QMutexLocker outer(feed);
    QMutexLocker inner(feed);
    EXPECT_TRUE(feed->updateCache({3}, days(1, 1), false));
}
