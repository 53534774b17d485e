// The host server's point-in-time snapshots as a Space sees them: the list,
// the settings, and rolling the Space back to one; and the end of the local
// snapshot phases.
#include "CSpaceTestSupport.h"

#include "db/CDBSnapshot.h"
#include "events/CEvent.h"
#include "support/CHostTransferDouble.h"

#include <QSignalSpy>

#include <thread>

namespace {

ATransfer::CSpacePITSnapshotData snapshotEntry(quint64 id, const char* logPosition, const char* snapshotLogPosition)
{
    ATransfer::CSpacePITSnapshotData entry;
    entry.mSnapshotId = id;
    entry.mCreateTime = QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(id) * 1000, Qt::UTC);
    entry.mLogPosition = QString::fromLatin1(logPosition);
    entry.mSnapshotLogPosition = QString::fromLatin1(snapshotLogPosition);
    entry.mSize = 100;
    return entry;
}

QVariant statisticValue(quint32 spaceID, const char* name)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE SpaceID = ? AND "
                                              "SpaceMetaName = ? AND Type = 0"),
                               {spaceID, QString::fromLatin1(name)});
}

int rows(const char* table, quint32 spaceID)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SpaceID = ?").arg(QLatin1String(table)),
                               {spaceID})
        .toInt();
}

class CSpaceSnapshotsTest : public CSpaceTest
{
protected:
    // The server lists the snapshots 11 and 12.
    void listTwoSnapshots()
    {
        CHostTransferDouble::Answer listed;
        listed.snapshots = {snapshotEntry(11, "3_1", "1_1"), snapshotEntry(12, "4_4", "2_2")};
        m_Server.answer(QStringLiteral("listsnap"), listed);
    }

    // A Space rolled back locally to snapshot 12 (phase P_PIT_RECOVERED),
    // the server's list read, the rollback asked for and the log read.
    QSharedPointer<CSpace> recoveredSpace(quint32 id, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("Phase"), int(CSpace::P_PIT_RECOVERED));
        columns.insert(QStringLiteral("Mode"), int(CSpace::M_PointInTimeRecovery));
        if (!columns.contains(QStringLiteral("PointInTimeSnapshotID")))
            columns.insert(QStringLiteral("PointInTimeSnapshotID"), 12);
        columns.insert(QStringLiteral("PointInTimeRecoveryLogPosition"), QStringLiteral("4_4"));
        columns.insert(QStringLiteral("PointInTimeRecoverySnapshotLogPosition"), QStringLiteral("2_2"));
        columns.insert(QStringLiteral("LogPosition"), QStringLiteral("9_9"));
        columns.insert(QStringLiteral("SnapshotLogPosition"), QStringLiteral("7_7"));
        const QSharedPointer<CSpace> space = loadOnZoda3Host(id, columns);
        listTwoSnapshots();
        EXPECT_TRUE(space->refreshPointInTimeRecoverySnapshots());
        return space;
    }

    CHostTransferDouble m_Server;
};

} // namespace

TEST_F(CSpaceSnapshotsTest, olderServersAndIncompatibleSpacesAreNeverAsked)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.6.9")));
    m_World->reload();
    const QSharedPointer<CSpace> old = loadWithMember(
        3, 0x7FF, {{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")}});
    ASSERT_TRUE(old->isZODa3Compatible());

    struct Case
    {
        const char* name;
        std::function<bool(CSpace&)> call;
    };
    const Case cases[] = {
        {"refresh", [](CSpace& s) { return s.refreshPointInTimeRecoverySnapshots(); }},
        {"create", [](CSpace& s) { return s.createPointInTimeRecoverySnapshot(); }},
        {"delete", [](CSpace& s) { return s.deletePointInTimeSnapshot(3); }},
        {"settings", [](CSpace& s) { return s.setPointInTimeRecoverySnapshotSettings(true, {}, {}); }},
        {"cleanup", [](CSpace& s) { return s.initBlobCleanup(); }},
        {"changes", [](CSpace& s) { return s.refreshHostServerChangeList(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call(*old));
    }
    EXPECT_TRUE(m_Server.calls().isEmpty());

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = '3.7.5'")));
    m_World->reload();
    const QSharedPointer<CSpace> newer = m_World->space(3);
    newer->setZODa3SpaceIsCompatible(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call(*newer));
    }
    EXPECT_TRUE(m_Server.calls().isEmpty());
}

TEST_F(CSpaceSnapshotsTest, theListFollowsTheServerAndAFailedListingKeepsIt)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(4);
    QSignalSpy changed(space.data(), &CSpace::pointInTimeRecoverySnapshotsChanged);
    listTwoSnapshots();
    {
        CLogCapture log(CLog::LL_Debug);
        EXPECT_TRUE(space->refreshPointInTimeRecoverySnapshots());
        // The statistic said nothing of snapshot 12 (none was known, as at
        // every first snapshot): repaired in memory, an ordinary state.
        EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("newest point-in-time snapshot id 12 was -1")), 1);
    }
    EXPECT_EQ(space->getPITRecoverySnapshots().keys(), QList<quint64>({11, 12}));
    EXPECT_EQ(space->getLastPITRecoverySnapshotID(), 12);
    EXPECT_TRUE(space->isStatisticsRequestedAsap());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(space->getMostRecentPointInTimeRecoveryLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE)->toString(),
              QStringLiteral("4_4"));

    m_Server.answer(QStringLiteral("listsnap"), CHostTransferDouble::failure());
    EXPECT_FALSE(space->refreshPointInTimeRecoverySnapshots());
    EXPECT_EQ(space->getPITRecoverySnapshots().keys(), QList<quint64>({11, 12}));
    EXPECT_EQ(changed.count(), 1);

    // A new snapshot joins the list.
    CHostTransferDouble::Answer made;
    made.snapshot = snapshotEntry(13, "5_5", "3_3");
    m_Server.answer(QStringLiteral("newsnap"), made);
    EXPECT_TRUE(space->createPointInTimeRecoverySnapshot());
    EXPECT_EQ(space->getPITRecoverySnapshots().keys(), QList<quint64>({11, 12, 13}));
    EXPECT_EQ(space->getLastPITRecoverySnapshotID(), 13);
}

TEST_F(CSpaceSnapshotsTest, settingsGoToTheServerThenToTheStatistics)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(5);
    EXPECT_FALSE(space->setPointInTimeRecoverySnapshotSettings({}, {}, {}));
    // Disabled already (no statistic): nothing to change, nothing asked.
    EXPECT_TRUE(space->setPointInTimeRecoverySnapshotSettings(false, {}, {}));
    EXPECT_TRUE(m_Server.calls().isEmpty());

    EXPECT_TRUE(space->setPointInTimeRecoverySnapshotSettings(true, qint64(3600), {}));
    EXPECT_EQ(statisticValue(5, "com.keldarine.space-pit-last-snapshot-id").toString(), QStringLiteral("0"));
    EXPECT_EQ(statisticValue(5, "com.keldarine.space-pit-snapshot-frequency").toString(), QStringLiteral("3600"));
    EXPECT_TRUE(space->isPITRecoveryEnabled());
    const CHostTransferDouble::Call call = m_Server.calls(QStringLiteral("modisnap")).value(0);
    EXPECT_TRUE(call.enabled && call.enabled.value());
    EXPECT_TRUE(call.first && call.first.value() == 3600);
    EXPECT_FALSE(call.second);
    EXPECT_EQ(call.userName, QStringLiteral("alice"));

    EXPECT_TRUE(space->setPointInTimeRecoverySnapshotSettings(false, {}, {}));
    EXPECT_EQ(statisticValue(5, "com.keldarine.space-pit-last-snapshot-id").toString(), QStringLiteral("-1"));
    EXPECT_FALSE(space->isPITRecoveryEnabled());

    // A refusal stores nothing.
    m_Server.answer(QStringLiteral("modisnap"), CHostTransferDouble::failure());
    EXPECT_FALSE(space->setPointInTimeRecoverySnapshotSettings(true, {}, {}));
    EXPECT_EQ(statisticValue(5, "com.keldarine.space-pit-last-snapshot-id").toString(), QStringLiteral("-1"));
}

TEST_F(CSpaceSnapshotsTest, snapshotIDsTheServerCannotTakeAreRefused)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(6);
    CLogCapture log;
    EXPECT_FALSE(space->deletePointInTimeSnapshot(0x100000001ull));
    EXPECT_EQ(log.assertions(), 1);
    EXPECT_TRUE(m_Server.calls().isEmpty());

    EXPECT_TRUE(space->deletePointInTimeSnapshot(0xFFFFFFFFull));
    EXPECT_EQ(m_Server.calls(QStringLiteral("delsnap")).value(0).snapshotId, 0xFFFFFFFFu);

    const QSharedPointer<CSpace> wide = recoveredSpace(7, {{QStringLiteral("PointInTimeSnapshotID"), 0x100000000ll}});
    m_Server.clearCalls();
    log.clear();
    EXPECT_FALSE(wide->startCurrentPointInTimeRecovery());
    EXPECT_FALSE(wide->commitCurrentPointInTimeRecovery());
    EXPECT_EQ(log.assertions(), 2);
    EXPECT_TRUE(m_Server.calls().isEmpty());
}

TEST_F(CSpaceSnapshotsTest, theDeleteGuardKeepsTheRollbackShut)
{
    const QSharedPointer<CSpace> space =
        recoveredSpace(8, {{QStringLiteral("Flags"), int(CSpace::SF_RetentionDeleteGuard)}});
    CLogCapture log;
    EXPECT_FALSE(space->startCurrentPointInTimeRecovery());
    EXPECT_EQ(log.assertions(QStringLiteral("!isDataRetentionDeleteGuardEnabled()")), 1);
    EXPECT_FALSE(space->isRecoverPointInTimeSnapshotRequested());
}

TEST_F(CSpaceSnapshotsTest, aRefusedRollbackChangesNothingLocally)
{
    const QSharedPointer<CSpace> space = recoveredSpace(9);
    ASSERT_TRUE(space->startCurrentPointInTimeRecovery());
    space->setLogPollerReadyForRecoverPointInTimeSnapshot(true);
    m_Server.answer(QStringLiteral("restsnap"), CHostTransferDouble::failure());
    listTwoSnapshots();
    EXPECT_FALSE(space->commitCurrentPointInTimeRecovery());
    EXPECT_EQ(column(9, QStringLiteral("LogPosition")).toString(), QStringLiteral("9_9"));
    EXPECT_EQ(column(9, QStringLiteral("SnapshotLogPosition")).toString(), QStringLiteral("7_7"));
    EXPECT_FALSE(space->isRecoverPointInTimeSnapshotRequested());
    EXPECT_EQ(m_Server.commands(), QStringList({"listsnap", "restsnap", "listsnap"}));
}

TEST_F(CSpaceSnapshotsTest, anAcceptedRollbackMovesThePositionsAndStartsTheCleanup)
{
    const QSharedPointer<CSpace> space = recoveredSpace(10);
    ASSERT_TRUE(space->startCurrentPointInTimeRecovery());
    EXPECT_TRUE(space->isRecoverPointInTimeSnapshotRequested());
    // Not before the log poller has read the log.
    EXPECT_FALSE(space->commitCurrentPointInTimeRecovery());
    space->setLogPollerReadyForRecoverPointInTimeSnapshot(true);
    CHostTransferDouble::Answer started;
    started.positions = qMakePair(QStringLiteral("6_0"), QStringLiteral("3_0"));
    m_Server.answer(QStringLiteral("initclup"), started);
    EXPECT_TRUE(space->commitCurrentPointInTimeRecovery());
    EXPECT_EQ(m_Server.commands(), QStringList({"listsnap", "restsnap", "initclup"}));
    EXPECT_EQ(m_Server.calls(QStringLiteral("restsnap")).value(0).snapshotId, 12u);
    EXPECT_EQ(column(10, QStringLiteral("LogPosition")).toString(), QStringLiteral("4_4"));
    EXPECT_EQ(column(10, QStringLiteral("SnapshotLogPosition")).toString(), QStringLiteral("2_2"));
    EXPECT_EQ(space->getPhase(), CSpace::P_CLEANUP_BLOBS);
}

TEST_F(CSpaceSnapshotsTest, theRestoredStateGetsOnlyAJoinInTheLocalDevicesName)
{
    const QVariantHash recovering = {{QStringLiteral("Phase"), int(CSpace::P_RECOVERING)},
                                     {QStringLiteral("Mode"), int(CSpace::M_PointInTimeRecovery)}};
    const QSharedPointer<CSpace> admin = loadOnZoda3Host(11, recovering);
    EXPECT_TRUE(admin->createAndInsertLocalUserEventsForPointInTimeRecovery());
    EXPECT_EQ(rows("tbl_eventout", 11), 1);
    EXPECT_EQ(rows("tbl_eventin", 11), 1);
    CEvent join;
    ASSERT_TRUE(join.loadEvent(
        CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout WHERE SpaceID = 11")).toByteArray()));
    EXPECT_EQ(join.getEventType(), CEvent::ET_JoinSpace);
    EXPECT_EQ(join.m_JoinSpaceEvent.getUserGlobalID(), QByteArray("DEV-11"));
    EXPECT_EQ(join.m_JoinSpaceEvent.getUserName(), QStringLiteral("alice"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UserID || '|' || DeviceID || '|' || Type FROM tbl_log "
                                                 "WHERE SpaceID = 11"))
                  .toString(),
              QStringLiteral("1110|1200|%1").arg(int(CDBLogType::LT_UserJoined)));

    // A member without administrator rights in the restored state, or one
    // kicked from it, gets nothing written in anyone's name.
    struct Case
    {
        quint32 id;
        int rights;
        int status;
    };
    for (const Case& c : {Case{12, 0x541, 0}, Case{13, 0x7FF, 5}}) {
        SCOPED_TRACE(c.id);
        const QSharedPointer<CSpace> space = loadOnZoda3Host(c.id, recovering);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ?, UserStatus = ? WHERE "
                                                     "UserSpaceID = ?"),
                                      {c.rights, c.status, c.id}));
        ASSERT_TRUE(space->reinitFromDB());
        CLogCapture log;
        EXPECT_FALSE(space->createAndInsertLocalUserEventsForPointInTimeRecovery());
        EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1);
        EXPECT_EQ(rows("tbl_eventout", c.id), 0);
        EXPECT_EQ(rows("tbl_eventin", c.id), 0);
        EXPECT_EQ(rows("tbl_log", c.id), 0);
    }
}

TEST_F(CSpaceSnapshotsTest, snapshotPhasesEndOnlyFromASnapshotPhase)
{
    const QSharedPointer<CSpace> active = loadOnZoda3Host(14);
    CLogCapture log;
    EXPECT_FALSE(active->endSnapshotPhase(CDBSnapshot(), true));
    EXPECT_EQ(log.assertions(QStringLiteral("SNAPSHOT_PHASE(getPhase())")), 1);

    const QSharedPointer<CSpace> joining =
        loadOnZoda3Host(15, {{QStringLiteral("Phase"), int(CSpace::P_JOINING_FROM_SNAPSHOT)}});
    CDBSnapshot snapshot;
    snapshot.setSpaceLogPosition(QStringLiteral("8_3"));
    EXPECT_TRUE(joining->endSnapshotPhase(snapshot, true));
    EXPECT_EQ(joining->getPhase(), CSpace::P_JOINING);
    EXPECT_EQ(column(15, QStringLiteral("LogPosition")).toString(), QStringLiteral("8_3"));
}

TEST_F(CSpaceSnapshotsTest, coordinationFlagsNeedNoLockAndGoWithAReload)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(16);
    QSignalSpy requested(space.data(), &CSpace::snapshotRequested);
    space->setSnapshotRequested(true);
    space->setSnapshotRequested(true);
    EXPECT_EQ(requested.count(), 1);
    space->setLogPollerReadyForSnapshot(true);
    space->setSnapshotRequested(false);
    EXPECT_FALSE(space->isLogPollerReadyForSnapshot());
    space->setSnapshotRequested(true);
    space->setLogPollerReadyForSnapshot(true);
    // Another thread holding the Space for writing does not stop a reader.
    space->debug_lockSpace(CSpace::LK_Write, __FILE__, __LINE__);
    bool seen = false;
    std::thread reader([&] { seen = space->isSnapshotRequested() && space->isLogPollerReadyForSnapshot(); });
    reader.join();
    space->unlockSpace();
    EXPECT_TRUE(seen);
    ASSERT_TRUE(space->reinitFromDB());
    EXPECT_FALSE(space->isSnapshotRequested());
    EXPECT_FALSE(space->isLogPollerReadyForSnapshot());
}
