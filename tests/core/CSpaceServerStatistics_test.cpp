// What the host server knows about a Space: the statistics and how the Space
// reacts to them, the server's change list as activity entries, and the
// versions the server keeps per file.
#include "CSpaceTestSupport.h"

#include "core/CSpaceStatistics.h"
#include "events/CEvent.h"
#include "support/CHostTransferDouble.h"

#include <QSignalSpy>

namespace {

using Values = CSpaceStatistics::CStatisticValues;

Values values(std::initializer_list<std::pair<CSpaceStatistics::Type, QVariant>> list)
{
    Values result;
    for (const auto& entry : list)
        result.insert(entry.first, entry.second);
    return result;
}

ATransfer::CSpaceChangesData change(quint64 id, const char* what, QVariantMap details = QVariantMap(),
                                    const char* user = "bob", const char* admin = "")
{
    ATransfer::CSpaceChangesData data;
    data.mChangeId = id;
    data.mWhat = QString::fromLatin1(what);
    data.mWhen = QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(id), Qt::UTC);
    data.mUser = QString::fromLatin1(user);
    data.mEmail = data.mUser.isEmpty() ? QString() : data.mUser + QStringLiteral("@example.com");
    data.mAdmin = QString::fromLatin1(admin);
    data.mChange = details;
    return data;
}

class CSpaceServerStatisticsTest : public CSpaceTest
{
protected:
    CHostTransferDouble m_Server;
};

} // namespace

TEST(SpaceStatistics, namesAreExactAndValuesConvertOrDefault)
{
    EXPECT_EQ(CSpaceStatistics::nameForType(CSpaceStatistics::BlobCleanupPhase),
              QStringLiteral("com.keldarine.space-blob-cleanup-phase"));
    EXPECT_EQ(CSpaceStatistics::typeForName(QStringLiteral("com.keldarine.space-last-trash-task-log-position")),
              CSpaceStatistics::LastTrashTaskLogPosition);
    EXPECT_EQ(CSpaceStatistics::typeForName(QStringLiteral("com.keldarine.Depot-traffic-limit")),
              CSpaceStatistics::NoStatistic);

    CSpaceStatistics stats(3);
    EXPECT_TRUE(stats.set(CSpaceStatistics::PitSnapshotFrequency, QVariant(QStringLiteral("abc")), false, false));
    EXPECT_EQ(stats.get<qint64>(CSpaceStatistics::PitSnapshotFrequency, -1), 0);
    EXPECT_EQ(stats.get<qint64>(CSpaceStatistics::PitSnapshotMaxAge, -1), -1);
    EXPECT_TRUE(stats.set(CSpaceStatistics::PitSnapshotFrequency, QVariant(), false, false));
    EXPECT_FALSE(stats.has(CSpaceStatistics::PitSnapshotFrequency));

    Values fetched;
    fetched.setFromString(CSpaceStatistics::BlobCleanupPhase, QString(), QMetaType::UInt, false);
    fetched.setFromString(CSpaceStatistics::PitLastSnapshotId, QString(), QMetaType::LongLong, true);
    fetched.setFromString(CSpaceStatistics::DepotDiskLimit, QStringLiteral("x"), QMetaType::ULongLong, false);
    fetched.setFromString(CSpaceStatistics::DepotDiskUsed, QStringLiteral("12"), QMetaType::ULongLong, false);
    EXPECT_TRUE(fetched.contains(CSpaceStatistics::BlobCleanupPhase));
    EXPECT_TRUE(fetched.value(CSpaceStatistics::BlobCleanupPhase).isNull());
    EXPECT_FALSE(fetched.contains(CSpaceStatistics::PitLastSnapshotId));
    EXPECT_FALSE(fetched.contains(CSpaceStatistics::DepotDiskLimit));
    EXPECT_EQ(fetched.value(CSpaceStatistics::DepotDiskUsed).toString(), QStringLiteral("12"));
}

TEST_F(CSpaceServerStatisticsTest, statisticsAreRowsOfTheSpace)
{
    load(3);
    CSpaceStatistics stats(3);
    EXPECT_TRUE(stats.updateStats(values({{CSpaceStatistics::DepotTrafficLimit, QVariant(100)},
                                          {CSpaceStatistics::DepotTrafficUsed, QVariant(5)},
                                          {CSpaceStatistics::SpaceDisk, QVariant()}})));
    EXPECT_TRUE(stats.hasDepotTrafficInfos());
    EXPECT_FALSE(stats.hasDepotVolumeInfos());
    EXPECT_NE(stats.getSetTime(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT group_concat(SpaceMetaName || '=' || SpaceMetaValue || '/' "
                                                 "|| Type, ' ') FROM (SELECT * FROM tbl_spacemeta WHERE SpaceID = 3 "
                                                 "ORDER BY SpaceMetaName)"))
                  .toString(),
              QStringLiteral("com.keldarine.depot-traffic-limit=100/0 com.keldarine.depot-traffic-used=5/0"));

    EXPECT_TRUE(stats.updateStats(values({{CSpaceStatistics::DepotTrafficUsed, QVariant()}})));
    CSpaceStatistics loaded(3);
    ASSERT_TRUE(loaded.initFromDB());
    EXPECT_EQ(loaded.getValues().keys(), QList<CSpaceStatistics::Type>({CSpaceStatistics::DepotTrafficLimit}));
    EXPECT_EQ(loaded.get<quint64>(CSpaceStatistics::DepotTrafficLimit, 0), 100u);

    CSpaceStatistics nobody;
    ASSERT_TRUE(nobody.set(CSpaceStatistics::SpaceDisk, qint64(4), false, false));
    CLogCapture log;
    EXPECT_FALSE(nobody.initFromDB());
    EXPECT_TRUE(nobody.has(CSpaceStatistics::SpaceDisk));
}

TEST_F(CSpaceServerStatisticsTest, nearMaximumIsReportedOncePerSpaceObject)
{
    struct Case
    {
        const char* name;
        quint64 trafficLimit, trafficUsed, diskLimit, diskUsed;
        const char* suppress;
        int reports;
    };
    const Case cases[] = {
        {"traffic 90 of 100", 100, 90, 1000, 1, "0", 1},
        {"disk 85 of 100, suppressed to 90", 100, 1, 100, 85, "90", 0},
        {"disk 85 of 100, not suppressed", 100, 1, 100, 85, "0", 1},
        {"traffic limit 0 with use", 0, 1, 100, 1, "0", 1},
        {"nothing used of nothing", 0, 0, 0, 0, "0", 0},
    };
    quint32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSetting(CSetting::SuppressDepotLimitWarning, QString::fromLatin1(c.suppress));
        const QSharedPointer<CSpace> space = loadOnZoda3Host(++id);
        QSignalSpy near(space.data(), &CSpace::doSpaceTrafficOrUsageNearMaximum);
        const Values fetched = values({{CSpaceStatistics::DepotTrafficLimit, QVariant(c.trafficLimit)},
                                       {CSpaceStatistics::DepotTrafficUsed, QVariant(c.trafficUsed)},
                                       {CSpaceStatistics::DepotDiskLimit, QVariant(c.diskLimit)},
                                       {CSpaceStatistics::DepotDiskUsed, QVariant(c.diskUsed)}});
        space->setStatisticValues(fetched, false);
        space->setStatisticValues(fetched, false);
        EXPECT_EQ(near.count(), c.reports);
        if (c.reports) {
            EXPECT_EQ(near.first().value(1).toULongLong(), c.trafficLimit == 0 ? 0u : c.trafficLimit);
            EXPECT_EQ(near.first().value(4).toULongLong(), c.diskUsed);
        }
        EXPECT_EQ(space->getDepotVolumeLimit(), c.diskLimit);
    }
}

TEST_F(CSpaceServerStatisticsTest, aNewerReadConfirmationAsksForTheTask)
{
    const QSharedPointer<CSpace> space =
        loadOnZoda3Host(3, {{QStringLiteral("Flags"), int(CSpace::SF_ReadConfirmation)}});
    space->getTask(31)->unschedule();
    ASSERT_FALSE(waiting(space->getTask(31)));
    space->setStatisticValues(values({{CSpaceStatistics::ReadConfirmationMaxId, QVariant(22)}}), false);
    EXPECT_TRUE(waiting(space->getTask(31)));
    // The change list's statistic absent: the list is not asked for.
    EXPECT_TRUE(m_Server.calls(QStringLiteral("listchng")).isEmpty());
}

TEST_F(CSpaceServerStatisticsTest, theChangeListBecomesRemoteActivityEntries)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.5")));
    m_World->reload();
    const QSharedPointer<CSpace> space = loadOnZoda3Host(4);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, "
                                                 "Flags, Date, Time, ParentLogID, RemoteID, DetailID1, DetailID2, DetailID3, "
                                                 "DetailID4) VALUES (4, 0, 0, 0, 81, 33, 2460000, 0, 0, 7, 0, 0, 0, 0)")));
    CHostTransferDouble::Answer listed;
    listed.changes = {
        change(7, "snapshot-restored"),  // known already: skipped, counts for the newest
        change(9, "meta-options", {{"type", "metaoptions"}, {"mtyp", 1000}}, "", ""),
        change(8, "meta-options", {{"type", "metaoptions"}, {"mtyp", 2}}),
        change(10, "meta-options", {{"type", "metaoptions"}, {"mtyp", 1}, {"mq", 1}, {"mage", 30}}),
        change(12, "snapshot-options", {{"type", "change"}, {"snfreq", 3600}}, "", "admin1"),
        change(11, "cleanup-files", {{"type", "cleanup"}, {"stim", 1700000000}}, "alice"),
        change(13, "unknown-thing"),
    };
    m_Server.answer(QStringLiteral("listchng"), listed);
    space->setStatisticValues(values({{CSpaceStatistics::LastServerChangeId, QVariant(13)}}), false);

    EXPECT_EQ(m_Server.commands(), QStringList({"listchng"}));
    EXPECT_EQ(column(4, QStringLiteral("LastServerChangeRemoteID")).toULongLong(), 13u);
    EXPECT_EQ(space->getLastServerChangeRemoteID(), 13u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT group_concat(RemoteID || ':' || Type || ':' || Flags || ':' "
                                                 "|| UserID, ' ') FROM (SELECT * FROM tbl_log WHERE SpaceID = 4 AND "
                                                 "RemoteID != 7 ORDER BY RemoteID)"))
                  .toString(),
              QStringLiteral("10:80:33:0 11:%1:33:410 12:%2:33:0")
                  .arg(int(CDBLogType::LT_SpaceBlobsCleanedUp))
                  .arg(int(CDBLogType::LT_SnapshotOptionsChanged)));
    // Authors: bob and admin1 are strangers and got address-book entries;
    // alice is the member.
    EXPECT_EQ(m_UserManager->getAddressBook(QStringLiteral("bob"), QString()) != 0, true);
    EXPECT_EQ(m_UserManager->getAddressBook(QStringLiteral("admin1"), QString()) != 0, true);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_logmeta m, tbl_log l WHERE m.LogID = l.ID "
                                                 "AND l.RemoteID = 10"))
                  .toInt(),
              3);
}

TEST_F(CSpaceServerStatisticsTest, aFailedListWritesNothingAndAnEmptyOneStoresZero)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.5")));
    m_World->reload();
    const QSharedPointer<CSpace> space =
        loadOnZoda3Host(5, {{QStringLiteral("LastServerChangeRemoteID"), 4}});
    m_Server.answer(QStringLiteral("listchng"), CHostTransferDouble::failure());
    EXPECT_FALSE(space->refreshHostServerChangeList());
    EXPECT_EQ(column(5, QStringLiteral("LastServerChangeRemoteID")).toULongLong(), 4u);

    EXPECT_TRUE(space->refreshHostServerChangeList());
    EXPECT_EQ(column(5, QStringLiteral("LastServerChangeRemoteID")).toULongLong(), 0u);
}

TEST_F(CSpaceServerStatisticsTest, versionsKeptOnTheServer)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(6, {{QStringLiteral("ServerVersionCount"), 5}});
    EXPECT_TRUE(space->setServerVersionCount(5, true, nullptr));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 6")).toInt(), 0);

    EXPECT_TRUE(space->setServerVersionCount(9, true, nullptr));
    EXPECT_EQ(column(6, QStringLiteral("ServerVersionCount")).toUInt(), 9u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 6")).toInt(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Type FROM tbl_log WHERE SpaceID = 6")).toInt(),
              int(CDBLogType::LT_SpaceMaxVersionsOnServerChanged));

    const QSharedPointer<CSpace> retained =
        loadOnZoda3Host(7, {{QStringLiteral("DataRetentionPeriod"), 12}, {QStringLiteral("ServerVersionCount"), 5}});
    CLogCapture log;
    EXPECT_FALSE(retained->setServerVersionCount(9, true, nullptr));
    EXPECT_EQ(log.assertions(), 1);
    EXPECT_TRUE(retained->setServerVersionCount(0xFFFFFFFFu, true, nullptr));
}

TEST_F(CSpaceServerStatisticsTest, pointInTimeSnapshotsAreCountedFromTheServersList)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(8);
    EXPECT_FALSE(space->hasPointInTimeCountAndSizeInfo());
    ATransfer::CSpacePITSnapshotData sized;
    sized.mSnapshotId = 1;
    sized.mSize = 300;
    ATransfer::CSpacePITSnapshotData unsized;
    unsized.mSnapshotId = 2;
    CHostTransferDouble::Answer listed;
    listed.snapshots = {sized, unsized};
    m_Server.answer(QStringLiteral("listsnap"), listed);
    CLogCapture log;
    EXPECT_TRUE(space->refreshPointInTimeSnapshotCountAndSize());
    EXPECT_TRUE(space->hasPointInTimeCountAndSizeInfo());
    EXPECT_EQ(space->getPointInTimeSnapshotCount(), 2);
    EXPECT_EQ(space->getPointInTimeSnapshotSize(), 300);

    EXPECT_FALSE(space->hasTotalCountAndSizeInfo());
    EXPECT_TRUE(space->refreshTotalFileCountAndSize());
    EXPECT_TRUE(space->hasTotalCountAndSizeInfo());
    EXPECT_EQ(space->getTotalFileCount(), 0);
}

TEST_F(CSpaceServerStatisticsTest, outgoingEventsQueueByKindAndOnlyInNormalMode)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(9);
    CSpaceManager* manager = CSpaceManager::instance();
    CEvent snapshot(CEvent::ET_CreateSnapshot);
    snapshot.m_Header.initHeader(9);
    CEvent version(CEvent::ET_SetServerVersionCount);
    version.m_Header.initHeader(9);
    EXPECT_TRUE(manager->insertEventOut(space.data(), snapshot));
    EXPECT_TRUE(manager->insertEventOut(space.data(), version));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT group_concat(Type, ' ') FROM (SELECT Type FROM tbl_eventout "
                                                 "WHERE SpaceID = 9 ORDER BY ID)"))
                  .toString(),
              QStringLiteral("2 1"));

    const QSharedPointer<CSpace> archived = load(10, {{QStringLiteral("Mode"), int(CSpace::M_Archived)}});
    CLogCapture log;
    EXPECT_FALSE(manager->insertEventOut(archived.data(), version));
    EXPECT_FALSE(manager->insertEventOut(nullptr, version));
    EXPECT_EQ(log.assertions(), 2);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 10")).toInt(), 0);
}
