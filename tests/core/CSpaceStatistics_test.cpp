// The statistics of a Space as rows of tbl_spacemeta: a failed update keeps
// memory as it was, and the poller's empty values remove or keep a value
// as their type asks.
#include "CSpaceTestSupport.h"

#include "core/CSpaceStatistics.h"

TEST_F(CSpaceTest, aFailedStatisticsUpdateLeavesMemoryAsItWas)
{
    ASSERT_TRUE(m_World->addSpace(3));
    CSpaceStatistics stats(3);
    ASSERT_TRUE(stats.updateStats({{CSpaceStatistics::DepotTrafficLimit, QVariant(100)},
                                   {CSpaceStatistics::SpaceDisk, QVariant(7)}}));
    const qint64 setTime = stats.getSetTime();
    stats.setRequested(true);

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER failMeta BEFORE INSERT ON tbl_spacemeta "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    {
        CLogCapture log;
        // The change of an existing value and the removal come first in
        // neither order: each must be undone in memory.
        EXPECT_FALSE(stats.updateStats({{CSpaceStatistics::DepotTrafficLimit, QVariant(200)},
                                        {CSpaceStatistics::SpaceDisk, QVariant()},
                                        {CSpaceStatistics::DepotTrafficUsed, QVariant(5)}}));
    }
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER failMeta")));
    EXPECT_EQ(stats.get<quint64>(CSpaceStatistics::DepotTrafficLimit, 0), 100u);
    EXPECT_EQ(stats.get<quint64>(CSpaceStatistics::SpaceDisk, 0), 7u);
    EXPECT_FALSE(stats.has(CSpaceStatistics::DepotTrafficUsed));
    EXPECT_EQ(stats.getSetTime(), setTime);
    EXPECT_TRUE(stats.isRequested());

    CSpaceStatistics loaded(3);
    ASSERT_TRUE(loaded.initFromDB());
    EXPECT_EQ(loaded.getValues(), stats.getValues());

    // A null value for an absent type writes nothing and succeeds; types 1
    // and 2 give traffic infos without volume infos.
    EXPECT_TRUE(stats.updateStats({{CSpaceStatistics::PitSnapshotMaxAge, QVariant()},
                                   {CSpaceStatistics::DepotTrafficUsed, QVariant(5)}}));
    EXPECT_TRUE(stats.hasDepotTrafficInfos());
    EXPECT_FALSE(stats.hasDepotVolumeInfos());
    EXPECT_FALSE(stats.isRequested());
}

TEST_F(CSpaceTest, anEmptyCleanupPhaseRemovesItAndAnEmptySnapshotIdKeepsIt)
{
    ASSERT_TRUE(m_World->addSpace(3));
    CSpaceStatistics stats(3);
    ASSERT_TRUE(stats.updateStats({{CSpaceStatistics::BlobCleanupPhase, QVariant(2)},
                                   {CSpaceStatistics::PitLastSnapshotId, QVariant(41)}}));
    // As the poller reads a reply with both elements empty.
    CSpaceStatistics::CStatisticValues fetched;
    fetched.setFromString(CSpaceStatistics::BlobCleanupPhase, QString(), QMetaType::UInt, false);
    fetched.setFromString(CSpaceStatistics::PitLastSnapshotId, QString(), QMetaType::LongLong, true);
    ASSERT_TRUE(stats.updateStats(fetched));
    EXPECT_FALSE(stats.has(CSpaceStatistics::BlobCleanupPhase));
    EXPECT_EQ(stats.get<qint64>(CSpaceStatistics::PitLastSnapshotId, 0), 41);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_spacemeta WHERE SpaceMetaName = ?"),
                                  {CSpaceStatistics::nameForType(CSpaceStatistics::BlobCleanupPhase)})
                  .toInt(),
              0);
}
