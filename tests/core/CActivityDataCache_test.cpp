// The feed's state over all Spaces, against a real database: completing
// cached entries with their detail texts and metas in slices, the fetched
// day ranges, dropping and marking processed notifications, and the
// new-activity badges of the Spaces.
#include "core/CActivityDataCache.h"

#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "kernel/CSettings.h"

#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {

using CF = CActivityDetailCache;

const QDate kDate(2026, 3, 10);

class CActivityDataCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addSpace(3));
        ASSERT_TRUE(m_World.addSpace(5));
        m_World.reload();
    }

    // An entry written as the program writes it; its ID.
    static unsigned int write(unsigned int spaceID, CDBLogType::LogType type, int minute,
                              const QStringList& details = {}, const QList<quint64>& metaValues = {},
                              const QDateTime& base = QDateTime(kDate, QTime(0, 0), Qt::UTC))
    {
        CDBLog entry;
        entry.setSpaceID(spaceID);
        entry.setType(type);
        entry.setUserID(7);
        entry.setAddressID(107);
        entry.setTimestamp(base.addSecs(minute * 60));
        for (int i = 0; i < details.size(); ++i)
            EXPECT_TRUE(entry.setDetailString(unsigned(i), details.at(i)));
        for (const quint64 value : metaValues)
            entry.addMeta(CDBLogMetaType::LMT_UserID, value);
        EXPECT_TRUE(entry.insert());
        return static_cast<unsigned int>(
            CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt());
    }

    // The Space's entries read as the loader reads them (details by row
    // only, no metas) and cached under the flags.
    static void load(CActivityDataCache& data, unsigned int spaceID, CF::CacheFlags flags)
    {
        CDBQuery query = CDBAPI().getLog(0, 0, {spaceID}, {}, true, CDBGlobal::LIMIT_None, 0);
        for (CDBLog entry : CDBLog::getList(query, false))
            data.get(spaceID)->insert(entry, flags);
    }

    static bool detailsComplete(const CDBLog& entry)
    {
        bool complete = false;
        entry.hasDetails(&complete);
        return complete;
    }
    static bool metasLoaded(const CDBLog& entry)
    {
        bool loaded = false;
        entry.hasMetas(&loaded);
        return loaded;
    }
    // The number of IDs each read of the table asked for.
    static QList<int> idsPerRead(const CTestStatementTrace& trace, const QString& table)
    {
        QList<int> sizes;
        static const QRegularExpression in(QStringLiteral("IN \\(([^)]*)\\)"));
        for (const QString& statement : trace.statements()) {
            if (!statement.contains(table + QLatin1Char(' ')))
                continue;
            const QRegularExpressionMatch match = in.match(statement);
            sizes.append(match.hasMatch() ? match.captured(1).split(QLatin1Char(',')).size() : 1);
        }
        return sizes;
    }

    CTestSpaces m_World;
};

} // namespace

TEST_F(CActivityDataCacheTest, detailRowsLoadInSlicesAndAStopBetweenSlicesCompletesNothing)
{
    QList<unsigned int> ids;
    for (int i = 0; i < 300; ++i) {
        const QString n = QString::number(i);
        ids.append(write(3, CDBLogType::LT_FileRenamed, i % 1000,
                         {QStringLiteral("/a") + n, QStringLiteral("b") + n, QStringLiteral("/c") + n,
                          QStringLiteral("d") + n},
                         {quint64(i)}));
    }

    CActivityDataCache stopped;
    load(stopped, 3, CF::CF_Activities);
    {
        CTestStatementTrace trace;
        trace.setOnStatement([](const QString& statement) {
            if (statement.contains(QStringLiteral("tbl_logdetail ")))
                CTask::setApplicationState(CTask::AS_GuiQuitting);
        });
        const bool completed = stopped.updateLogDetailsAndMetas({CDBLogType::LT_FileRenamed}, CF::CF_Activities);
        CTask::setApplicationState(CTask::AS_Running);
        EXPECT_FALSE(completed);
        EXPECT_EQ(idsPerRead(trace, QStringLiteral("tbl_logdetail")), QList<int>{500});
        EXPECT_TRUE(idsPerRead(trace, QStringLiteral("tbl_logmeta")).isEmpty());
    }
    for (const unsigned int id : ids) {
        ASSERT_FALSE(detailsComplete(stopped.get(3)->getCachedLog(id)));
        ASSERT_FALSE(metasLoaded(stopped.get(3)->getCachedLog(id)));
    }

    CActivityDataCache data;
    load(data, 3, CF::CF_Activities);
    CTestStatementTrace trace;
    EXPECT_TRUE(data.updateLogDetailsAndMetas({CDBLogType::LT_FileRenamed}, CF::CF_Activities));
    EXPECT_EQ(idsPerRead(trace, QStringLiteral("tbl_logdetail")), (QList<int>{500, 500, 200}));
    EXPECT_EQ(idsPerRead(trace, QStringLiteral("tbl_logmeta")), QList<int>{300});
    const CDBLog last = data.get(3)->getCachedLog(ids.last());
    EXPECT_TRUE(detailsComplete(last));
    EXPECT_EQ(last.getDetail(3).getDetail(), QStringLiteral("d299"));
    EXPECT_TRUE(metasLoaded(last));
    EXPECT_EQ(last.getMetas().value(CDBLogMetaType::LMT_UserID).getValue(), 299u);

    // All there now: nothing more to read.
    trace.clear();
    EXPECT_TRUE(data.updateLogDetailsAndMetas({CDBLogType::LT_FileRenamed}, CF::CF_Activities));
    EXPECT_TRUE(idsPerRead(trace, QStringLiteral("tbl_logdetail")).isEmpty());
    EXPECT_TRUE(idsPerRead(trace, QStringLiteral("tbl_logmeta")).isEmpty());
}

TEST_F(CActivityDataCacheTest, entriesSharingADetailRowReadItOnceAndBareEntriesEndLoaded)
{
    const unsigned int first = write(3, CDBLogType::LT_FileAdded, 1, {QStringLiteral("/docs/")});
    const unsigned int second = write(3, CDBLogType::LT_FileAdded, 2, {QStringLiteral("/docs/")});
    const unsigned int bare = write(5, CDBLogType::LT_UserJoined, 3);
    CActivityDataCache data;
    load(data, 3, CF::CF_Activities);
    load(data, 5, CF::CF_Activities);

    CTestStatementTrace trace;
    EXPECT_TRUE(data.updateLogDetailsAndMetas({CDBLogType::LT_FileAdded, CDBLogType::LT_UserJoined},
                                              CF::CF_Activities));
    EXPECT_EQ(idsPerRead(trace, QStringLiteral("tbl_logdetail")), QList<int>{1});
    for (const unsigned int id : {first, second})
        EXPECT_EQ(data.get(3)->getCachedLog(id).getDetail(0).getDetail(), QStringLiteral("/docs/"));
    const CDBLog joined = data.get(5)->getCachedLog(bare);
    EXPECT_TRUE(detailsComplete(joined));
    EXPECT_TRUE(metasLoaded(joined));

    // One activity by its fields; a group that is not cached is misuse.
    EXPECT_TRUE(data.updateLogDetailsAndMetas(5, CDBLogType::LT_UserJoined, kDate.toJulianDay(), 0, 0,
                                              CF::CF_Activities));
    CLogCapture log;
    EXPECT_FALSE(data.updateLogDetailsAndMetas(5, CDBLogType::LT_UserJoined, kDate.toJulianDay() + 1, 0, 0,
                                               CF::CF_Activities));
    EXPECT_EQ(log.assertions(QStringLiteral("gc[type].contains(groupKey)")), 1);
}

TEST_F(CActivityDataCacheTest, fetchedIntervalsFollowTheCachesFlagByFlag)
{
    CActivityDataCache data;
    data.setFetchedInterval(CF::CF_Activities, JulianDayRange(10, 20));
    data.setFetchedInterval(CF::CF_Notifications, JulianDayRange(1, 2));
    EXPECT_EQ(data.getFetchedInterval(CF::CF_Search), JulianDayRange(10, 20));
    data.setFetchedInterval(CF::CF_Search, JulianDayRange(11, 21));
    EXPECT_EQ(data.getFetchedInterval(CF::CF_Activities), JulianDayRange(11, 21));

    // Without any cache there is nothing to compute from.
    data.updateFetchedIntervals(CF::CF_Notifications);
    EXPECT_EQ(data.getFetchedInterval(CF::CF_Notifications), JulianDayRange(1, 2));

    write(3, CDBLogType::LT_FileAdded, 1);
    load(data, 3, CF::CF_Activities);
    const qint64 day = kDate.toJulianDay();
    const struct
    {
        const char* name;
        CF::CacheFlags flags;
        JulianDayRange activities;
        JulianDayRange notifications;
    } cases[] = {
        {"the feed alone leaves the shared interval", CF::CF_Activities, {11, 21}, {1, 2}},
        {"feed and search together set it", CF::CF_Activities | CF::CF_Search, {day, day}, {1, 2}},
        {"no notification groups clear theirs", CF::CF_Notifications, {day, day}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.updateFetchedIntervals(c.flags);
        EXPECT_EQ(data.getFetchedInterval(CF::CF_Activities), c.activities);
        EXPECT_EQ(data.getFetchedInterval(CF::CF_Notifications), c.notifications);
    }
    CLogCapture log;
    EXPECT_EQ(data.getFetchedInterval(CF::CacheFlag(6)), JulianDayRange(0, 0));
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
}

TEST_F(CActivityDataCacheTest, processedNotificationsLeaveTheCacheAndAreMarked)
{
    const unsigned int first = write(3, CDBLogType::LT_FileAdded, 1);
    const unsigned int second = write(5, CDBLogType::LT_FileAdded, 2);
    const unsigned int kept = write(3, CDBLogType::LT_CommentCreated, 3);
    CActivityDataCache data;
    load(data, 3, CF::CF_Notifications | CF::CF_Activities);
    load(data, 5, CF::CF_Notifications);
    const unsigned int later = write(3, CDBLogType::LT_FileAdded, 4); // not read yet
    const auto flagsOf = [](unsigned int id) {
        return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_log WHERE ID = ?"), {id}).toUInt();
    };
    const unsigned int shown = CDBLogFlags::LF_NotificationShown;

    // Nothing fetched under the flag yet: nothing to drop, nothing marked.
    data.invalidateAndSetLogFlagInDB({CDBLogType::LT_FileAdded}, CF::CF_Notifications,
                                     CDBLogFlags::LF_NotificationShown, false);
    EXPECT_EQ(flagsOf(first) & shown, 0u);

    data.updateFetchedIntervals(CF::CF_Notifications);
    data.invalidateAndSetLogFlagInDB({CDBLogType::LT_FileAdded}, CF::CF_Notifications,
                                     CDBLogFlags::LF_NotificationShown, false);
    EXPECT_EQ(flagsOf(first) & shown, shown);
    EXPECT_EQ(flagsOf(second) & shown, shown);
    EXPECT_EQ(flagsOf(later) & shown, 0u);
    EXPECT_EQ(flagsOf(kept) & shown, 0u);
    EXPECT_FALSE(data.get(5)->containsLog(second));
    EXPECT_EQ(data.get(3)->getLogFlags(first), CF::CacheFlags(CF::CF_Activities)); // still in the feed
    EXPECT_EQ(data.get(3)->getLogFlags(kept), CF::CF_Notifications | CF::CF_Activities);
    EXPECT_EQ(data.getFetchedInterval(CF::CF_Notifications),
              JulianDayRange(kDate.toJulianDay(), kDate.toJulianDay()));

    data.invalidateAndSetLogFlagInDB({CDBLogType::LT_FileAdded}, CF::CF_Notifications,
                                     CDBLogFlags::LF_NotificationShown, true);
    EXPECT_EQ(flagsOf(later) & shown, shown);
    CLogCapture log;
    data.invalidateAndSetLogFlagInDB({}, CF::CF_Notifications, CDBLogFlags::LF_NotificationShown, true);
    EXPECT_EQ(log.assertions(QStringLiteral("!types.isEmpty()")), 1);
    EXPECT_EQ(flagsOf(kept) & shown, 0u);
}

// The badges count every Space's new entries; one Space that is no longer
// known must not keep the Spaces after it and the total from being updated.
TEST_F(CActivityDataCacheTest, newActivityCountsReachEveryKnownSpaceAndTheTotal)
{
    ASSERT_TRUE(m_World.addSpace(4, {{QStringLiteral("RegistrationID"), 2}}));
    ASSERT_TRUE(m_World.addSpace(6));
    m_World.reload();
    // After every last view: the feed's and each Space's.
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(3600);
    write(3, CDBLogType::LT_FileAdded, 1, {}, {}, base);
    write(4, CDBLogType::LT_FileAdded, 2, {}, {}, base);
    write(5, CDBLogType::LT_SpaceCommentCreated, 3, {}, {}, base);
    write(5, CDBLogType::LT_FileAdded, 4, {}, {}, base);
    write(5, CDBLogType::LT_FolderChanged, 5, {}, {}, base); // never counted
    CActivityDataCache data;
    QList<quint32> told;
    data.setCountNotifier([&told](quint32 count) { told.append(count); });
    for (const unsigned int spaceID : {3u, 4u, 5u, 6u})
        data.get(spaceID);

    data.setNewActivitiesCounts({});
    EXPECT_EQ(data.getNewActivitiesCount(), 4u);
    EXPECT_EQ(told, QList<quint32>{4});
    EXPECT_EQ(m_World.space(3)->getNewActivitiesCount(), 1u);
    EXPECT_EQ(m_World.space(5)->getNewActivitiesCount(), 2u);
    EXPECT_EQ(m_World.space(5)->getNewCommentsCount(), 1u);
    EXPECT_EQ(m_World.space(5)->getRecentActivityTime().toMSecsSinceEpoch(), base.addSecs(4 * 60).toMSecsSinceEpoch());
    EXPECT_EQ(m_World.space(6)->getNewActivitiesCount(), 0u);

    data.setNewActivitiesCounts({5});
    EXPECT_EQ(told, QList<quint32>{4}); // unchanged: no word
    data.resetNewActivitiesCounts();
    data.resetNewActivitiesCounts();
    EXPECT_EQ(told, (QList<quint32>{4, 0}));
}

// The counts are carried on from one refresh to the next, counting only the
// entries written since: after each change the total and every badge are
// what a count from scratch gives, for new entries, a Space viewed, the
// feed viewed, an entry arriving with a time before the view, entries
// deleted (an older one, and the newest) and a Space deleted.
TEST_F(CActivityDataCacheTest, carriedOnCountsMatchAFreshCountAcrossViewsAndDeletions)
{
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(3600);
    CActivityDataCache data;
    for (const unsigned int spaceID : {3u, 5u})
        data.get(spaceID);
    struct CCounts
    {
        quint32 total;
        quint32 space3;
        quint32 space5;
        quint32 comments3;
        bool operator==(const CCounts& other) const
        {
            return total == other.total && space3 == other.space3 && space5 == other.space5 &&
                   comments3 == other.comments3;
        }
    };
    const auto shown = [this](const CActivityDataCache& cache) {
        return CCounts{cache.getNewActivitiesCount(), m_World.space(3)->getNewActivitiesCount(),
                       m_World.space(5)->getNewActivitiesCount(), m_World.space(3)->getNewCommentsCount()};
    };
    // The carried-on count, then one from scratch over the same Spaces,
    // which must agree with it.
    const auto countBoth = [&]() {
        data.setNewActivitiesCounts({});
        const CCounts carried = shown(data);
        CActivityDataCache fresh;
        fresh.get(3);
        fresh.get(5);
        fresh.setNewActivitiesCounts({});
        EXPECT_EQ(shown(fresh), carried);
        return carried;
    };
    const auto counts = [](const CCounts& c) {
        return std::vector<quint32>{c.total, c.space3, c.space5, c.comments3};
    };
    const auto deleteEntry = [](unsigned int id) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log WHERE ID = ?"), {id}));
    };

    write(3, CDBLogType::LT_FileAdded, 1, {}, {}, base);
    write(3, CDBLogType::LT_FileAdded, 2, {}, {}, base);
    write(5, CDBLogType::LT_FileAdded, 3, {}, {}, base);
    EXPECT_EQ(counts(countBoth()), (std::vector<quint32>{3, 2, 1, 0}));

    SCOPED_TRACE("new entries");
    write(3, CDBLogType::LT_SpaceCommentCreated, 4, {}, {}, base);
    write(5, CDBLogType::LT_FolderChanged, 5, {}, {}, base); // never counted
    EXPECT_EQ(counts(countBoth()), (std::vector<quint32>{4, 3, 1, 1}));

    SCOPED_TRACE("Space 3 viewed after its second entry");
    ASSERT_TRUE(m_World.space(3)->setLastViewTime(base.addSecs(2 * 60 + 30), false));
    write(5, CDBLogType::LT_FileAdded, 6, {}, {}, base);
    EXPECT_EQ(counts(countBoth()), (std::vector<quint32>{5, 1, 2, 1}));

    SCOPED_TRACE("an entry arriving with a time before Space 3's view");
    write(3, CDBLogType::LT_FileAdded, 2, {}, {}, base);
    EXPECT_EQ(counts(countBoth()), (std::vector<quint32>{6, 1, 2, 1}));

    SCOPED_TRACE("the feed viewed after the comment");
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::LastActivityViewTime,
                                                  static_cast<long long>(base.addSecs(4 * 60 + 30).toMSecsSinceEpoch())));
    write(5, CDBLogType::LT_FileAdded, 7, {}, {}, base);
    EXPECT_EQ(counts(countBoth()), (std::vector<quint32>{2, 1, 3, 1}));

    SCOPED_TRACE("an older entry of Space 5 deleted, one added");
    const unsigned int first5 =
        CTestSpaces::scalar(QStringLiteral("SELECT MIN(ID) FROM tbl_log WHERE SpaceID = 5")).toUInt();
    deleteEntry(first5);
    write(3, CDBLogType::LT_FileAdded, 8, {}, {}, base);
    EXPECT_EQ(counts(countBoth()), (std::vector<quint32>{3, 2, 2, 1}));

    SCOPED_TRACE("the newest entry deleted, another added");
    deleteEntry(CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt());
    write(5, CDBLogType::LT_FileAdded, 9, {}, {}, base);
    EXPECT_EQ(counts(countBoth()), (std::vector<quint32>{3, 1, 3, 1}));

    SCOPED_TRACE("Space 5 deleted: its entries gone, its feed dropped");
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log WHERE SpaceID = 5")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 5")));
    data.invalidate(5);
    const CCounts left = countBoth();
    EXPECT_EQ(left.total, 0u);
    EXPECT_EQ(left.space3, 1u);
}

TEST_F(CActivityDataCacheTest, searchSettingsDropTheHitsOnlyWhenTheyChange)
{
    const unsigned int id = write(3, CDBLogType::LT_FileAdded, 1);
    CActivityDataCache data;
    load(data, 3, CF::CF_Activities | CF::CF_Search);
    const auto hits = [&data] { return data.get(3)->getLogIDs({CDBLogType::LT_FileAdded}, CF::CF_Search); };

    data.setSearchTerm(QString());
    data.setSearchFilterOptions(CActivities::Filters(), 0);
    data.setUserFilterOptions(CActivities::NoUserFilter, 0, 0);
    EXPECT_EQ(hits(), QList<unsigned int>{id});
    EXPECT_FALSE(data.isSearchDirty());

    // A file filter alone is no search.
    data.setSearchFilterOptions(CActivities::Filters(), 12);
    EXPECT_TRUE(hits().isEmpty());
    EXPECT_FALSE(data.isSearchDirty());
    EXPECT_EQ(data.get(3)->getLogFlags(id), CF::CF_Activities | CF::CF_Search);

    data.setUserFilterOptions(CActivities::SpaceMemberFilter, 7, 0);
    EXPECT_TRUE(data.isSearchDirty());
    data.resetSearchDirty();
    data.setSearchTerm(QStringLiteral("ann"));
    data.resetSearchDirty();
    data.setSearchTerm(QStringLiteral("ann"));
    EXPECT_FALSE(data.isSearchDirty());
    data.setSearchTerm(QString());
    EXPECT_TRUE(data.isSearchDirty()); // the user filter is still in force

    data.clear();
    EXPECT_EQ(data.getUserFilter(), CActivities::NoUserFilter);
    EXPECT_TRUE(data.getSpaceIDs().isEmpty());
}

TEST_F(CActivityDataCacheTest, fetchedSpacesAndOpenedActivities)
{
    CActivityDataCache data;
    data.get(3);
    data.get(5);
    data.setFetchedSpaceIDs({3, 9}, true);
    EXPECT_EQ(data.getFetchedSpaceIDs(), QSet<unsigned int>{3});
    CLogCapture log;
    data.setFetchedSpaceIDs({}, false);
    EXPECT_EQ(log.assertions(QStringLiteral("!spaceIDs.isEmpty()")), 1);
    EXPECT_EQ(data.getFetchedSpaceIDs(), QSet<unsigned int>{3});
    data.invalidate(3);
    EXPECT_EQ(data.getSpaceIDs(), QSet<unsigned int>{5});
    data.invalidate(0u);
    EXPECT_EQ(log.assertions(QStringLiteral("id")), 1);

    const CActivityID a(CDBLogType::LT_FileAdded, 3, 100, 1, 1);
    const CActivityID b(CDBLogType::LT_UserJoined, 5, 100, 0, 0);
    data.setDetailsRequested({a, b, a.detail(4)});
    EXPECT_TRUE(data.detailsRequested(a));
    EXPECT_TRUE(data.detailsRequested(b));
    EXPECT_FALSE(data.detailsRequested(b.detail(1)));
}
