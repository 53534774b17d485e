// One Space's cached log entries: grouped into activities per cache flag,
// stored once with the flags that group them, and taken out again by days
// or types without losing what another flag still shows.
#include "core/CActivityDetailCache.h"

#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using CF = CActivityDetailCache;

const qint64 kDay = QDate(2026, 3, 10).toJulianDay();

// An entry as the loader reads it: details named by row only, metas not read.
CDBLog logEntry(unsigned int id, CDBLogType::LogType type, unsigned int userID, qint64 julianDay, int msOfDay,
                const QList<unsigned int>& detailIDs = {})
{
    CDBLog entry;
    entry.setID(id);
    entry.setSpaceID(3);
    entry.setType(type);
    entry.setUserID(userID);
    entry.setAddressID(100 + userID);
    entry.setTimestamp(QDateTime(QDate::fromJulianDay(julianDay), QTime::fromMSecsSinceStartOfDay(msOfDay), Qt::UTC));
    CDBLogDetail detailSlots[4];
    for (int i = 0; i < detailIDs.size() && i < 4; ++i) {
        detailSlots[i].setID(detailIDs.at(i));
        detailSlots[i].setSpaceID(3);
    }
    entry.setDetails(detailSlots[0], detailSlots[1], detailSlots[2], detailSlots[3]);
    return entry;
}

CDBLog::Metas metas(unsigned int logID, const QList<unsigned int>& metaIDs)
{
    CDBLog::Metas result;
    for (const unsigned int id : metaIDs)
        result.insert(CDBLogMetaType::LMT_UserID, CDBLogMeta(id, 3, logID, CDBLogMetaType::LMT_UserID, id * 10));
    return result;
}

int groupCount(const CF& cache, CF::CacheFlag flag, CDBLogType::LogType type)
{
    return cache.getGroupCacheByFlag(flag).at(type).size();
}

} // namespace

TEST(CActivityDetailCacheTest, membersJoiningOneDayMakeOneActivityFilesOnePerActor)
{
    CF cache(3);
    for (CDBLog entry : {logEntry(1, CDBLogType::LT_UserJoined, 7, kDay, 1000),
                         logEntry(2, CDBLogType::LT_UserJoined, 8, kDay, 2000),
                         logEntry(3, CDBLogType::LT_FileAdded, 7, kDay, 1000),
                         logEntry(4, CDBLogType::LT_FileAdded, 8, kDay, 2000),
                         logEntry(5, CDBLogType::LT_FileAdded, 8, kDay + 1, 500)})
        cache.insert(entry, CF::CF_Activities);

    EXPECT_EQ(groupCount(cache, CF::CF_Activities, CDBLogType::LT_UserJoined), 1);
    EXPECT_EQ(groupCount(cache, CF::CF_Activities, CDBLogType::LT_FileAdded), 3);
    const CActivityID joined(CDBLogType::LT_UserJoined, 3, kDay, 0, 0);
    EXPECT_EQ(cache.getDetailActivityIDs(joined, CF::CF_Activities),
              (QList<CActivityID>{joined.detail(1), joined.detail(2)}));
    const CActivityID added(CDBLogType::LT_FileAdded, 3, kDay, 108, 8);
    EXPECT_EQ(cache.getLogEntry(added, CF::CF_Activities).getID(), 4u);
    EXPECT_EQ(cache.getLogIDs({CDBLogType::LT_FileAdded}, CF::CF_Activities).size(), 3);
    EXPECT_EQ(cache.getCachedDays(CF::CF_Activities), (QSet<qint64>{kDay, kDay + 1}));
    EXPECT_TRUE(cache.getGroupCacheByFlag(CF::CF_Search).at(CDBLogType::LT_FileAdded).isEmpty());
}

TEST(CActivityDetailCacheTest, entriesOfOneMillisecondKeepTheLastAddedFirstAndComeOnce)
{
    CF cache(3);
    CDBLog early = logEntry(1, CDBLogType::LT_UserJoined, 7, kDay, 5000);
    CDBLog first = logEntry(2, CDBLogType::LT_UserJoined, 8, kDay, 9000);
    CDBLog second = logEntry(3, CDBLogType::LT_UserJoined, 9, kDay, 9000);
    cache.insert(first, CF::CF_Activities);
    cache.insert(second, CF::CF_Activities);
    cache.insert(early, CF::CF_Activities);
    cache.insert(first, CF::CF_Activities); // again: nothing new
    const CActivityID joined(CDBLogType::LT_UserJoined, 3, kDay, 0, 0);
    EXPECT_EQ(cache.getDetailActivityIDs(joined, CF::CF_Activities),
              (QList<CActivityID>{joined.detail(1), joined.detail(3), joined.detail(2)}));
    // The activity's own entry is its earliest.
    EXPECT_EQ(cache.getLogEntry(joined, CF::CF_Activities).getID(), 1u);
    EXPECT_EQ(cache.getLogEntry(joined.detail(3), CF::CF_Activities).getID(), 3u);
}

// An entry shown in the feed and waiting as a notification stays while one
// of the two still shows it, and leaves with its metas after the last; its
// detail texts stay for other entries that share them.
TEST(CActivityDetailCacheTest, anEntryLeavesOnlyWithItsLastFlag)
{
    CF cache(3);
    CDBLog entry = logEntry(1, CDBLogType::LT_FileAdded, 7, kDay, 1000);
    entry.setMetas(metas(1, {11, 12}));
    cache.insert(entry, CF::CF_Activities | CF::CF_Notifications);
    CDBLog other = logEntry(2, CDBLogType::LT_FileAdded, 8, kDay + 5, 1000);
    cache.insert(other, CF::CF_Activities);
    EXPECT_EQ(cache.getLogFlags(1), CF::CF_Activities | CF::CF_Notifications);
    EXPECT_EQ(int(cache.getLogFlags(1)), 5);

    CF::RemovedLogIDs removed;
    cache.remove(JulianDayRange(kDay, kDay + 1), CF::CF_Activities, true, &removed);
    EXPECT_EQ(removed, (CF::RemovedLogIDs{{CF::CF_Activities, {1}}}));
    EXPECT_EQ(cache.getLogFlags(1), CF::CacheFlags(CF::CF_Notifications));
    EXPECT_TRUE(cache.containsMeta(11));
    EXPECT_EQ(cache.getCachedMetas(1).size(), 2);
    EXPECT_TRUE(cache.containsLog(2)); // another day
    EXPECT_EQ(cache.getFetchedInterval(CF::CF_Activities), JulianDayRange(kDay + 5, kDay + 5));

    cache.remove(QSet<CDBLogType::LogType>{CDBLogType::LT_FileAdded}, CF::CF_Notifications, true);
    EXPECT_FALSE(cache.containsLog(1));
    EXPECT_FALSE(cache.containsMeta(11));
    EXPECT_FALSE(cache.containsMeta(12));
    EXPECT_FALSE(cache.hasCachedMetas(1));
    EXPECT_TRUE(cache.containsLog(2));

    // Without dropping, the groups go and the entries keep their flags.
    cache.remove(JulianDayRange(kDay, kDay + 9), CF::CF_Activities, false);
    EXPECT_EQ(cache.getFetchedInterval(CF::CF_Activities), JulianDayRange(0, 0));
    EXPECT_EQ(cache.getLogFlags(2), CF::CacheFlags(CF::CF_Activities));
}

TEST(CActivityDetailCacheTest, detailsAndMetasAlreadyCachedCompleteANewEntry)
{
    CF cache(3);
    CDBLog full = logEntry(1, CDBLogType::LT_FileRenamed, 7, kDay, 1000);
    CDBLogDetail name;
    name.set(40, 3, CDBLogDetail::hashOf(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    full.setDetails(name, CDBLogDetail::s_Empty, CDBLogDetail::s_Empty, CDBLogDetail::s_Empty);
    full.setMetas(metas(1, {11}));
    cache.insert(full, CF::CF_Activities);
    cache.storeDetail(name);

    CDBLog known = logEntry(2, CDBLogType::LT_FileRenamed, 7, kDay, 2000, {40});
    cache.insert(known, CF::CF_Activities);
    bool complete = false;
    known.hasDetails(&complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(known.getDetail(0).getDetail(), QStringLiteral("a.txt"));

    CDBLog unknown = logEntry(3, CDBLogType::LT_FileRenamed, 7, kDay, 3000, {40, 41});
    cache.insert(unknown, CF::CF_Activities);
    unknown.hasDetails(&complete);
    EXPECT_FALSE(complete);

    // The same entry read again without metas gets those already cached.
    CDBLog again = logEntry(1, CDBLogType::LT_FileRenamed, 7, kDay, 1000);
    cache.insert(again, CF::CF_Search);
    bool loaded = false;
    EXPECT_TRUE(again.hasMetas(&loaded));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(cache.getLogFlags(1), CF::CF_Activities | CF::CF_Search);
}

TEST(CActivityDetailCacheTest, theFetchedIntervalSpansEverySlot)
{
    CF cache(3);
    EXPECT_EQ(cache.getFetchedInterval(CF::CF_Activities), JulianDayRange(0, 0));
    for (CDBLog entry : {logEntry(1, CDBLogType::LT_UserJoined, 7, 100, 0),
                         logEntry(2, CDBLogType::LT_FileAdded, 7, 90, 0),
                         logEntry(3, CDBLogType::LT_FileAdded, 8, 120, 0)})
        cache.insert(entry, CF::CF_Activities);
    EXPECT_EQ(cache.getFetchedInterval(CF::CF_Activities), JulianDayRange(90, 120));
}

TEST(CActivityDetailCacheTest, misuseIsReportedAndChangesNothing)
{
    CF cache(3);
    CDBLog entry = logEntry(1, CDBLogType::LT_FileAdded, 7, kDay, 0);
    CLogCapture log;
    EXPECT_TRUE(cache.getGroupCacheByFlag(CF::CacheFlag(3)).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);

    cache.insert(entry, CF::CF_None);
    EXPECT_EQ(log.assertions(QStringLiteral("flags != CF_None")), 1);
    CDBLog unknownType = logEntry(2, CDBLogType::LogType(87), 7, kDay, 0);
    cache.insert(unknownType, CF::CF_Activities);
    EXPECT_FALSE(cache.containsLog(1));
    EXPECT_FALSE(cache.containsLog(2));

    const CActivityID missing(CDBLogType::LT_FileAdded, 3, kDay, 107, 7);
    EXPECT_TRUE(cache.getLogEntry(missing, CF::CF_Activities).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("gc[id.getType()].contains(groupKey)")), 1);
    EXPECT_TRUE(cache.getLogEntry(missing.detail(9), CF::CF_Activities).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("logID && m_Logs.contains(logID)")), 1);
    EXPECT_TRUE(cache.getDetailActivityIDs(missing, CF::CF_Activities).isEmpty());
    // A range the wrong way round holds no day.
    cache.insert(entry, CF::CF_Activities);
    cache.remove(JulianDayRange(kDay + 1, kDay - 1), CF::CF_Activities, true);
    EXPECT_TRUE(cache.containsLog(1));
}

TEST(CActivityDetailCacheTest, theSpaceSnapshotComesFromTheSpaceAndIsNoneWithoutIt)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(3));
    world.reload();
    CF cache(3);
    const SpaceData* data = cache.getSpaceData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->spaceName.isEmpty());
    EXPECT_EQ(data->spaceName, world.space(3)->getSpaceName());
    EXPECT_EQ(cache.getSpaceData(), data); // kept

    CF gone(9);
    EXPECT_EQ(gone.getSpaceData(), nullptr);
    EXPECT_FALSE(gone.refreshSpaceData());
}
