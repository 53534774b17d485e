// When the snapshot task finds a new snapshot due on an active Space: the log
// has moved far past the most recent snapshot, so only what the record says
// (its schema version) and the Space's force option decide.
#include "CSnapshotWorld.h"

#include "core/CNetworkState.h"
#include "db/CDBSnapshot.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshotTask.h"
#include "sync/CArchiveManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class CDueProbeTask : public CSnapshotTask
{
public:
    using CSnapshotTask::CSnapshotTask;
    void attach(const QSharedPointer<CSpace>& space) { m_TaskSpace = space; }
    bool isRunnable(bool, bool) override { return true; }
    void schedule(quint64 ms) override { m_LastScheduleMs = static_cast<qint64>(ms); }
};

CDBSnapshot recordAt(const QString& position, unsigned int databaseVersion)
{
    CDBSnapshot record;
    record.setSpaceID(CSnapshotWorld::kSpaceID);
    record.setGlobalID(QByteArray(32, 'S'));
    record.setResourceID(QByteArray(32, 'R'));
    record.setCreatorGlobalID(QByteArray("DEVBOB"));
    record.setCreateTime(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    record.setSpaceLogPosition(position);
    record.setDatabaseVersion(databaseVersion);
    record.setSize(100);
    record.setFingerprint(QByteArray(16, 'f'));
    record.setPhase(CSnapshot::Uploaded_And_Synced);
    return record;
}

// A KL2 Space whose main log stands at page 100, far beyond any device's
// snapshot distance from page 0, and that may create transfers.
class SnapshotDue : public ::testing::TestWithParam<quint32>
{
protected:
    void SetUp() override
    {
        world.reset(new CSnapshotWorld(
            {{QStringLiteral("LogPosition"), QStringLiteral("100_0")},
             {QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_ACTIVE) | (GetParam() << 16)}}));
        ASSERT_TRUE(world->isValid());
        const QSharedPointer<CSpace> space = world->spaces().space(CSnapshotWorld::kSpaceID);
        space->setEnabled(true);
        space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        m_SyncState = CNetworkState::instance()->getSyncState();
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        ASSERT_TRUE(space->shouldCreateTransferOut());
        task.reset(CTask::create<CDueProbeTask>(CSnapshotWorld::kSpaceID));
        task->attach(space);
    }
    void TearDown() override
    {
        task.reset();
        world.reset();
        CNetworkState::instance()->setSyncState(m_SyncState);
    }

    std::unique_ptr<CSnapshotWorld> world;
    std::unique_ptr<CDueProbeTask> task;
    CNetworkState::ESyncState m_SyncState = CNetworkState::SS_On;
};

} // namespace

// A snapshot written by a newer schema (DatabaseVersion 52 or more) is never
// replaced by the regular schedule, however far the log has moved; ours and
// older ones are.
TEST_P(SnapshotDue, aNewerSchemasSnapshotIsReplacedOnlyWhenForced)
{
    const bool forced = GetParam() != 0;
    ASSERT_EQ(world->space()->hasToForceSnapshot(), forced);
    struct Case
    {
        unsigned int databaseVersion;
        bool dueOnSchedule;
    };
    const Case cases[] = {{30, true}, {37, true}, {51, true}, {52, false}, {60, false}};
    for (const Case& c : cases)
        EXPECT_EQ(task->hasToCreateSnapshot(recordAt(QStringLiteral("0_0"), c.databaseVersion)),
                  forced || c.dueOnSchedule)
            << "DatabaseVersion " << c.databaseVersion;

    // Forced or not, a snapshot at the log's own position is not replaced.
    EXPECT_FALSE(task->hasToCreateSnapshot(recordAt(QStringLiteral("100_0"), 52)));
}

// A due snapshot first waits the snapshot log's interval and reads it; the
// run after the one that found the Space quiet and held it writes the
// snapshot at once, without that wait and without polling again, so that the
// Space stands still no longer than the write.
TEST_P(SnapshotDue, aSpaceHeldForItsSnapshotIsWrittenOnTheNextRunAtOnce)
{
    CSpace* space = world->space();
    CArchiveManager::instance()->onSettingsReset();
    // The size estimate reads the database file where the settings place it.
    const QString databaseFile = CSettings::instance()->DBDataBaseName();
    QDir().mkpath(QFileInfo(databaseFile).absolutePath());
    ASSERT_TRUE(QFile::copy(world->spaces().database().fileName(), databaseFile));
    ASSERT_TRUE(world->addFile(QStringLiteral("/"), QStringLiteral("a.txt")));
    space->setInitialScanned(true);
    task->m_LastSnapshotLogRead = static_cast<qint64>(CDBAPI::now());

    // Not held: the interval is kept.
    task->performTask();
    EXPECT_EQ(task->m_LastScheduleMs, 20000);
    EXPECT_TRUE(CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID).isEmpty());

    // Held (as the run that found it quiet leaves it): written now.
    space->setSnapshotRequested(true);
    space->setSnapshotInProgress(true);
    task->m_LastScheduleMs = -1;
    task->performTask();
    EXPECT_NE(task->m_LastScheduleMs, 20000);
    const QList<CDBSnapshot> records = CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().getSpaceLogPosition(), QStringLiteral("100_0"));
    EXPECT_FALSE(space->isSnapshotInProgress());
    EXPECT_FALSE(space->isSnapshotRequested());
}

// A snapshot that could not be written is tried again only once the wait
// its failure asked for is over, however often the task is woken and the
// Space found quiet meanwhile: each try holds the Space and reads it whole.
TEST_P(SnapshotDue, aFailedSnapshotIsTriedAgainOnlyAfterItsWait)
{
    CSpace* space = world->space();
    CArchiveManager::instance()->onSettingsReset();
    ASSERT_TRUE(world->addFile(QStringLiteral("/"), QStringLiteral("a.txt")));
    space->setInitialScanned(true);
    task->m_LastSnapshotLogRead = static_cast<qint64>(CDBAPI::now());
    const auto runHeld = [&]() {
        space->setSnapshotRequested(true);
        space->setSnapshotInProgress(true);
        task->m_LastScheduleMs = -1;
        task->performTask();
    };

    // No database file where the settings place it: no size can be
    // estimated, and the failure asks for a minute.
    const QString databaseFile = CSettings::instance()->DBDataBaseName();
    QFile::remove(databaseFile);
    runHeld();
    EXPECT_EQ(task->m_LastScheduleMs, 60000);
    EXPECT_TRUE(CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID).isEmpty());

    // Woken at once with what it needs, the Space held again: it waits out
    // the rest of the minute and lets the Space go.
    QDir().mkpath(QFileInfo(databaseFile).absolutePath());
    ASSERT_TRUE(QFile::copy(world->spaces().database().fileName(), databaseFile));
    runHeld();
    EXPECT_GT(task->m_LastScheduleMs, 0);
    EXPECT_LE(task->m_LastScheduleMs, 60000);
    EXPECT_TRUE(CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID).isEmpty());
    EXPECT_FALSE(space->isSnapshotInProgress());

    // The minute over: written.
    task->m_CreateFailedAt -= 60000;
    runHeld();
    EXPECT_EQ(CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID).size(), 1);

    // A clock set back during a wait ends it.
    task->m_CreateFailedAt = static_cast<qint64>(CDBAPI::now()) + 3600000;
    task->m_CreateWaitMs = 60000;
    task->performTask();
    EXPECT_EQ(task->m_CreateFailedAt, 0);
}

INSTANTIATE_TEST_SUITE_P(ScheduleAndForce, SnapshotDue,
                         ::testing::Values(0u, static_cast<quint32>(CSpace::PF_ForceCreateSnapshot)));
