// The activity fetcher against the process's feed and a real database: which
// Spaces a full fetch reads, the detail rows of open groups, and what a
// partial fetch gives when groups open or close.
#include "CActivityWorld.h"

#include "core/CSpaceManager.h"
#include "models/CActivityModelDataFetcher.h"

#include <QSet>

namespace {

class ActivityFetcherTest : public CActivityWorld
{
protected:
    CFetchResult full(const CActivityFetchKey& key)
    {
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(QVariant::fromValue(key));
        return m_Fetcher.fetch(request);
    }
    CFetchResult partial(const QList<CActivityPartialFetchID>& ids)
    {
        CFetchRequest request(CFetchInfo::PartialFetch);
        request.setKey(QVariant::fromValue(dayKey(CActivityFetchKey::SingleSpaceFetch, 3)));
        QList<QVariant> variants;
        for (const CActivityPartialFetchID& id : ids)
            variants.append(QVariant::fromValue(id));
        variants.append(QVariant());
        variants.append(QVariant(42));
        request.setPartialFetchIDs(variants);
        return m_Fetcher.fetch(request);
    }
    static CActivityFetchKey dayKey(CActivityFetchKey::ActivityFetchMode mode, quint32 spaceID)
    {
        CActivityFetchKey key;
        key.fetchMode = mode;
        key.spaceID = spaceID;
        key.minDateTime = localAt(-3, QTime(0, 0)).toUTC();
        key.maxDateTime = now().toUTC();
        return key;
    }
    bool feedHoldsNoDetailRequest(const QList<CActivityID>& ids)
    {
        QMutexLocker lock(m_Feed);
        for (const CActivityID& id : ids) {
            if (m_Feed->detailsRequested(id))
                return false;
        }
        return true;
    }

    CActivityModelDataFetcher m_Fetcher;
};

TEST_F(ActivityFetcherTest, aGlobalFetchWithoutSpacesReadsOnlyWhatBelongsToNoSpace)
{
    write(0, localAt(-1, QTime(9, 0)), CDBLogType::LT_ServerAccessReceived);
    write(3, localAt(-1, QTime(9, 0)));
    // No Space rows: the manager knows no Space 3 either.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space")));
    m_World.reload();

    for (const auto mode : {CActivityFetchKey::GlobalFetch, CActivityFetchKey::UserFetch}) {
        SCOPED_TRACE(int(mode));
        const CFetchResult result = full(dayKey(mode, 0));
        ASSERT_TRUE(result.isValid());
        const CModelDataList rows = result.fullFetchResult();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(idOf(rows.first()).getSpaceID(), 0u);
        EXPECT_EQ(result.fetchResultProperty(CActivityModelDataFetcher::ActivityCount).toUInt(), 1u);
    }
}

// Until the start-up has read the Spaces the manager holds none: a fetch of
// all Spaces is not answered then, a fetch of one Space is.
TEST_F(ActivityFetcherTest, aFetchOfAllSpacesWaitsUntilTheSpacesAreRead)
{
    write(3, localAt(-1, QTime(9, 0)));
    struct Case
    {
        CActivityFetchKey::ActivityFetchMode mode;
        quint32 spaceID;
        bool answeredBefore;
    } cases[] = {
        {CActivityFetchKey::GlobalFetch, 0, false},
        {CActivityFetchKey::UserFetch, 0, false},
        {CActivityFetchKey::SingleSpaceFetch, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        CSpaceManager::instance()->setSpacesRead(false);
        const CFetchResult before = full(dayKey(c.mode, c.spaceID));
        CSpaceManager::instance()->setSpacesRead(true);
        EXPECT_EQ(before.isValid(), c.answeredBefore);
        const CFetchResult after = full(dayKey(c.mode, c.spaceID));
        ASSERT_TRUE(after.isValid());
        EXPECT_EQ(after.fullFetchResult().size(), 1);
        const QSet<unsigned int> read =
            after.fetchResultProperty(CActivityModelDataFetcher::FetchedSpaceIDs).value<QSet<unsigned int>>();
        EXPECT_EQ(read, c.answeredBefore ? QSet<unsigned int>{3} : (QSet<unsigned int>{0, 3, 5}));
    }
}

TEST_F(ActivityFetcherTest, aFullFetchAppendsDetailsOfOpenGroupsAndNamesTheVanishedOnes)
{
    const Written first = write(3, localAt(-1, QTime(9, 0)));
    write(3, localAt(-1, QTime(9, 30)));
    write(3, localAt(-1, QTime(9, 45)));
    write(3, localAt(-1, QTime(9, 0)), CDBLogType::LT_UserJoined);
    const CActivityID vanished(CDBLogType::LT_FileRenamed, 3, first.group.getJulianDay(), 107, 7);

    CActivityFetchKey key = dayKey(CActivityFetchKey::SingleSpaceFetch, 3);
    key.idsToFetchDetails = {first.group, vanished};
    const CFetchResult result = full(key);
    ASSERT_TRUE(result.isValid());
    const CModelDataList rows = result.fullFetchResult();
    ASSERT_EQ(rows.size(), 5);
    // Group rows first, the three detail rows of the open group after them.
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at(i).value(R::IsDetail).toBool(), i >= 2);
        if (i >= 2)
            EXPECT_EQ(idOf(rows.at(i)).activity(), first.group);
    }
    const QVariant unknown = result.fetchResultProperty(CActivityModelDataFetcher::UnknownActivityIDs);
    ASSERT_TRUE(unknown.canConvert<ActivityIDSet>());
    EXPECT_EQ(unknown.value<ActivityIDSet>(), ActivityIDSet{vanished});
    EXPECT_EQ(result.fetchResultProperty(CActivityModelDataFetcher::ActivityCount).toUInt(), 4u);
    EXPECT_TRUE(feedHoldsNoDetailRequest({first.group, vanished}));
}

TEST_F(ActivityFetcherTest, aPartialFetchOpensAndClosesGroups)
{
    const Written a = write(3, localAt(-1, QTime(9, 0)));
    const Written b = write(3, localAt(-1, QTime(9, 30)));
    const Written c = write(3, localAt(-1, QTime(9, 45)));
    const CActivityID group = a.group;
    const QSet<CActivityID> details{a.detail(), b.detail(), c.detail()};
    loadFeed({3});

    struct Case
    {
        const char* name;
        QList<CActivityPartialFetchID> ids;
        bool detailRowsEmpty;
    } cases[] = {
        {"open", {{group, true}}, false},
        {"close", {{group, false}}, true},
        {"openThenClose", {{group, true}, {group, false}}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CFetchResult result = partial(test.ids);
        ASSERT_TRUE(result.isValid());
        const QMap<QVariant, CModelData> rows = result.partialFetchResult();
        ASSERT_EQ(rows.size(), 4);
        const CModelData groupRow = rows.value(QVariant::fromValue(group));
        EXPECT_EQ(idOf(groupRow), group);
        EXPECT_EQ(groupRow.value(R::IsOpen).toBool(), !test.detailRowsEmpty);
        for (const CActivityID& detail : details) {
            ASSERT_TRUE(rows.contains(QVariant::fromValue(detail)));
            EXPECT_EQ(rows.value(QVariant::fromValue(detail)).isEmpty(), test.detailRowsEmpty);
        }
        EXPECT_TRUE(feedHoldsNoDetailRequest({group}));
    }

    const CFetchResult nothing = partial({});
    EXPECT_TRUE(nothing.isValid());
    EXPECT_TRUE(nothing.partialFetchResult().isEmpty());
}

TEST_F(ActivityFetcherTest, requestsItCannotServeGiveInvalidResults)
{
    CFetchRequest invalidType;
    invalidType.setKey(QVariant::fromValue(CActivityFetchKey()));
    CFetchRequest noKey(CFetchInfo::FullFetch);
    CFetchRequest otherKey(CFetchInfo::FullFetch);
    otherKey.setKey(QVariant(QStringLiteral("3")));
    for (const CFetchRequest& request : {invalidType, noKey, otherKey})
        EXPECT_FALSE(m_Fetcher.fetch(request).isValid());

    CTask::setApplicationState(CTask::AS_Stopping);
    EXPECT_FALSE(full(dayKey(CActivityFetchKey::SingleSpaceFetch, 3)).isValid());
}

} // namespace
