// Which tasks a Space lets run, and how it schedules and switches them.
#include "CSpaceTestSupport.h"

#include "core/CAppDataManager.h"
#include "db/CDBAPI.h"
#include "transfer/CTransferOutTask.h"

#include <QDateTime>
#include <QSignalSpy>

#include <functional>

namespace {

// The predicates by name, in one order for the tables.
struct Predicate
{
    const char* name;
    std::function<bool(const CSpace&)> test;
};
const QList<Predicate>& predicates()
{
    static const QList<Predicate> list = {
        {"messageBuilder", [](const CSpace& s) { return s.isMessageBuilderRunnable(); }},
        {"synchronizer", [](const CSpace& s) { return s.isSynchronizerRunnable(); }},
        {"transferOut", [](const CSpace& s) { return s.isTransferOutRunnable(); }},
        {"logPoller", [](const CSpace& s) { return s.isLogPollerRunnable(); }},
        {"softLocking", [](const CSpace& s) { return s.isSoftLockingRunnable(); }},
        {"downloader", [](const CSpace& s) { return s.isDownloaderRunnable(); }},
        {"archiver", [](const CSpace& s) { return s.isArchiverRunnable(); }},
        {"scanner", [](const CSpace& s) { return s.isScannerRunnable(); }},
        {"readConfirmation", [](const CSpace& s) { return s.isReadConfirmationRunnable(); }},
        {"offlineAvailable", [](const CSpace& s) { return s.isOfflineAvailableSpaceTaskRunnable(); }},
        {"snapshot", [](const CSpace& s) { return s.isSnapshotRunnable(); }},
        {"watcher", [](const CSpace& s) { return s.isWatcherRunnable(); }},
        {"wipeOut", [](const CSpace& s) { return s.isWipeOutSpaceRunnable(); }},
    };
    return list;
}

QStringList runnable(const CSpace& space)
{
    QStringList names;
    for (const Predicate& p : predicates()) {
        if (p.test(space))
            names.append(QString::fromLatin1(p.name));
    }
    return names;
}

const QString kZoda3Host = QStringLiteral("kl2s://zoda.example:443");

} // namespace

class CSpaceRunnabilityTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        // A host of protocol version 3.7: Spaces on it are ZODa3-compatible.
        ASSERT_TRUE(m_World->addHost(1, kZoda3Host, QStringLiteral("3.7.1")));
        m_World->reload();
    }
    // A writable, enabled Space on the ZODa3 host with its statistics.
    QSharedPointer<CSpace> onHost(quint32 id, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("URL"), QStringLiteral("kl2s://%1@zoda.example:443/spaces").arg(id));
        const QSharedPointer<CSpace> space = loadWithMember(id, 0x7FF, columns);
        space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        return space;
    }
};

TEST_F(CSpaceRunnabilityTest, whatEachPhaseLetsRun)
{
    struct Case
    {
        const char* name;
        CSpace::Phase phase;
        CSpace::PhaseOptions options;
        int mode;
        QStringList expected;
    };
    const Case cases[] = {
        {"active", CSpace::P_ACTIVE, CSpace::PF_None, 0,
         {"messageBuilder", "synchronizer", "transferOut", "logPoller", "softLocking", "downloader", "archiver",
          "scanner", "offlineAvailable", "snapshot", "watcher"}},
        {"cleaning up blobs", CSpace::P_CLEANUP_BLOBS, CSpace::PF_None, 0,
         {"messageBuilder", "synchronizer", "transferOut", "logPoller", "softLocking", "snapshot"}},
        {"joining from a snapshot", CSpace::P_JOINING_FROM_SNAPSHOT, CSpace::PF_None, 0,
         {"messageBuilder", "transferOut", "softLocking", "downloader", "snapshot"}},
        {"recovering from a snapshot", CSpace::P_RECOVERING_FROM_SNAPSHOT, CSpace::PF_None, 0,
         {"messageBuilder", "transferOut", "softLocking", "downloader", "snapshot"}},
        {"point-in-time view", CSpace::P_PIT_RECOVERED, CSpace::PF_None, 5,
         {"logPoller", "downloader", "offlineAvailable"}},
        {"point-in-time export", CSpace::P_PIT_RECOVERED, CSpace::PF_Export, 5, {"logPoller", "downloader"}},
        {"active in a point-in-time view", CSpace::P_ACTIVE, CSpace::PF_None, 5,
         {"synchronizer", "logPoller", "softLocking", "downloader", "archiver", "scanner", "offlineAvailable",
          "snapshot", "watcher"}},
        {"archived", CSpace::P_ARCHIVED, CSpace::PF_None, 4, {}},
        {"wiping out", CSpace::P_WIPEING_OUT, CSpace::PF_None, 0, {}},
    };
    quint32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSharedPointer<CSpace> space =
            onHost(++id, {{QStringLiteral("Phase"), storedPhase(c.phase, c.options)}, {QStringLiteral("Mode"), c.mode}});
        EXPECT_EQ(runnable(*space), c.expected);
    }
}

TEST_F(CSpaceRunnabilityTest, gatesOfAccountSpaceAndTransfers)
{
    const QSharedPointer<CSpace> space = onHost(3);
    ASSERT_FALSE(runnable(*space).isEmpty());
    space->setEnabled(false);
    EXPECT_EQ(runnable(*space), QStringList());
    space->setEnabled(true);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET TransferEnabled = 0 WHERE ID = 3")));
    ASSERT_TRUE(space->reinitFromDB());
    space->setStatsSetTime(1);
    EXPECT_EQ(runnable(*space), QStringList());

    // A device wiped out runs only the wipe-out, and only while wiping out.
    const QSharedPointer<CSpace> wiping = onHost(4, {{QStringLiteral("Phase"), storedPhase(CSpace::P_WIPEING_OUT)}});
    const QSharedPointer<CSpace> active = onHost(5);
    m_World->account()->m_DeviceWipedOut = true;
    EXPECT_EQ(runnable(*wiping), QStringList{QStringLiteral("wipeOut")});
    EXPECT_EQ(runnable(*active), QStringList());
    m_World->account()->m_DeviceWipedOut = false;
    m_World->account()->m_UserDisabled = true;
    EXPECT_EQ(runnable(*active), QStringList());
    m_World->account()->m_UserDisabled = false;
    // The inbox user never keeps files offline.
    m_World->account()->m_InboxUser = true;
    EXPECT_FALSE(active->isOfflineAvailableSpaceTaskRunnable());
    EXPECT_TRUE(active->isDownloaderRunnable());
    m_World->account()->m_InboxUser = false;
}

TEST_F(CSpaceRunnabilityTest, snapshotsAndRescans)
{
    const QSharedPointer<CSpace> space = onHost(3);
    space->setSnapshotRequested(true);
    // Local changes go on being taken in while the request waits.
    EXPECT_TRUE(space->isScannerRunnable());
    EXPECT_TRUE(space->isArchiverRunnable());
    // Files go on landing in the folder until the snapshot starts.
    EXPECT_TRUE(space->isOfflineAvailableSpaceTaskRunnable());
    ASSERT_TRUE(space->setRescanError(CRescanErrorInfo(CPath(QStringLiteral("/spaces/three/a.txt")),
                                                       QByteArrayLiteral("md5"), CRescanErrorInfo::FileExists,
                                                       space->getTask(CTask::T_Synchronizer))));
    EXPECT_TRUE(space->isScannerRunnable());
    space->setSnapshotInProgress(true);
    EXPECT_FALSE(space->isScannerRunnable());
    EXPECT_FALSE(space->isArchiverRunnable());
    EXPECT_FALSE(space->isOfflineAvailableSpaceTaskRunnable());
    EXPECT_FALSE(space->isSynchronizerRunnable());
    // Nothing new is fetched while the snapshot is written.
    EXPECT_FALSE(space->isLogPollerRunnable());
}

namespace {
qint64 s_RunnabilityNow = 0;
qint64 runnabilityClock()
{
    return s_RunnabilityNow;
}
} // namespace

// A requested snapshot waits for a quiet moment while the log is polled on;
// only once it has waited past its bound does it hold the poll at the end of
// the log, so that a member who keeps uploading cannot starve it.
TEST_F(CSpaceRunnabilityTest, aRequestedSnapshotHoldsThePollOnlyAfterItsBound)
{
    const QSharedPointer<CSpace> space = onHost(3);
    s_RunnabilityNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();
    const CDBAPI::Clock previous = CDBAPI::setClock(runnabilityClock);
    const qint64 bound = CSpace::kSnapshotHoldsPollAfterMs;
    struct Case
    {
        const char* name;
        qint64 waited;
        bool readyAtEndOfLog;
        bool poll;
    };
    const Case cases[] = {
        {"just requested, poller at a quiet end", 0, true, true},
        {"a moment short of the bound, at a quiet end", bound - 1, true, true},
        {"past the bound, more of the log to fetch", bound, false, true},
        {"past the bound, at a quiet end", bound, true, false},
        {"long past the bound, at a quiet end", 10 * bound, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 requestedAt = s_RunnabilityNow;
        space->setSnapshotRequested(true);
        space->setLogPollerReadyForSnapshot(c.readyAtEndOfLog);
        s_RunnabilityNow = requestedAt + c.waited;
        EXPECT_EQ(space->hasSnapshotWaitedForQuietTooLong(), c.waited >= bound);
        EXPECT_EQ(space->isLogPollerRunnable(), c.poll);
        EXPECT_EQ(space->isMultiGetLogPollerRunnable(), c.poll && space->useZODa3());
        // Files keep landing all the while.
        EXPECT_TRUE(space->isDownloaderRunnable());
        EXPECT_TRUE(space->isSynchronizerRunnable());
        EXPECT_TRUE(space->isOfflineAvailableSpaceTaskRunnable());
        // Local changes are taken in until the bound, then wait for the
        // snapshot (a rescan error is mended all the same).
        EXPECT_EQ(space->isScannerRunnable(), c.waited < bound);
        if (c.waited >= bound) {
            ASSERT_TRUE(space->setRescanError(CRescanErrorInfo(CPath(QStringLiteral("/spaces/three/b.txt")),
                                                               QByteArrayLiteral("md5"), CRescanErrorInfo::FileExists,
                                                               space->getTask(CTask::T_Synchronizer))));
            EXPECT_TRUE(space->isScannerRunnable());
            space->unsetRescanError(space->getTask(CTask::T_Synchronizer));
        }
        // A request that ends and comes again counts its wait afresh.
        space->setSnapshotRequested(false);
        EXPECT_FALSE(space->isLogPollerReadyForSnapshot());
        EXPECT_TRUE(space->isLogPollerRunnable());
        EXPECT_FALSE(space->hasSnapshotWaitedForQuietTooLong());
    }
    // A request still standing keeps the moment it was made: asking again
    // does not restart its wait.
    const qint64 requestedAt = s_RunnabilityNow;
    space->setSnapshotRequested(true);
    s_RunnabilityNow = requestedAt + bound - 1;
    space->setSnapshotRequested(true);
    s_RunnabilityNow = requestedAt + bound;
    space->setLogPollerReadyForSnapshot(true);
    EXPECT_FALSE(space->isLogPollerRunnable());
    space->setSnapshotRequested(false);
    CDBAPI::setClock(previous);
}

TEST_F(CSpaceRunnabilityTest, offlineErrorsStopTheTransfers)
{
    const QSharedPointer<CSpace> space = onHost(3);
    space->setSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, false);
    // Its own offline error does not stop the upload, another one does.
    EXPECT_TRUE(space->isTransferOutRunnable());
    EXPECT_FALSE(space->isDownloaderRunnable());
    EXPECT_FALSE(space->isSnapshotRunnable());
    space->setSpaceError(CSpace::E_OFFLINE_LOG, false);
    EXPECT_FALSE(space->isTransferOutRunnable());
    EXPECT_TRUE(space->isOffline(CSpace::E_OFFLINE_LOG));
    EXPECT_FALSE(space->isOffline(CSpace::Errors(CSpace::E_OFFLINE_LOG | CSpace::E_OFFLINE_TRANSFER_OUT)));
    EXPECT_FALSE(space->hasSpaceError(CSpace::E_NONE));
    space->unsetSpaceError(CSpace::Errors(CSpace::E_OFFLINE_LOG | CSpace::E_OFFLINE_TRANSFER_OUT), false);
    EXPECT_TRUE(space->hasSpaceError(CSpace::E_NONE));
    EXPECT_TRUE(space->isDownloaderRunnable());
}

TEST_F(CSpaceRunnabilityTest, errorChangesSwitchTheTasksTheyConcern)
{
    const QSharedPointer<CSpace> space = onHost(3);
    CTask* downloader = space->getTask(CTask::T_Downloader);
    CTask* archiver = space->getTask(CTask::T_Archiver);
    space->toggleTasks(false, false);
    ASSERT_TRUE(waiting(downloader));
    ASSERT_TRUE(waiting(archiver));
    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    EXPECT_TRUE(space->setSpaceError(CSpace::E_OFFLINE_LOG, true));
    EXPECT_FALSE(waiting(downloader));
    EXPECT_EQ(modified.count(), 1);
    EXPECT_FALSE(space->setSpaceError(CSpace::E_OFFLINE_LOG, true));
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(space->unsetSpaceError(CSpace::E_OFFLINE_LOG, true));
    EXPECT_TRUE(waiting(downloader));
    // A missing folder stops the work on the folder.
    EXPECT_TRUE(space->setSpaceError(CSpace::E_ROOT_MISSING, false));
    EXPECT_FALSE(waiting(archiver));
    EXPECT_FALSE(waiting(space->getTask(CTask::T_Scanner)));
}

TEST_F(CSpaceRunnabilityTest, aFullDataVolumeIsEverySpacesError)
{
    const QSharedPointer<CSpace> first = onHost(3);
    const QSharedPointer<CSpace> second = onHost(4);
    CAppDataManager* appData = CAppDataManager::instance();
    appData->unsetError(CAppDataManager::ADE_LowDiskSpace);
    appData->setError(CAppDataManager::ADE_LowDiskSpace);
    EXPECT_TRUE(first->hasSpaceError(CSpace::E_DATA_VOLUME_FULL));
    EXPECT_TRUE(second->hasSpaceError(CSpace::E_DATA_VOLUME_FULL));
    EXPECT_FALSE(first->isDownloaderRunnable());
    EXPECT_FALSE(first->isArchiverRunnable());
    appData->unsetError(CAppDataManager::ADE_LowDiskSpace);
    EXPECT_FALSE(first->hasSpaceError(CSpace::E_DATA_VOLUME_FULL));
    EXPECT_FALSE(second->hasSpaceError(CSpace::E_DATA_VOLUME_FULL));
    EXPECT_TRUE(first->isDownloaderRunnable());
}

TEST_F(CSpaceRunnabilityTest, transferMaskAndSnapshots)
{
    const QBitArray mask = CSpace::transferRunnabilityMask();
    ASSERT_EQ(mask.size(), CTask::NTasks);
    QList<int> set;
    for (int i = 0; i < mask.size(); ++i) {
        if (mask.testBit(i))
            set.append(i);
    }
    EXPECT_EQ(set, (QList<int>{6, 9, 10, 19, 25}));

    const QSharedPointer<CSpace> space = onHost(3);
    const QBitArray all = space->getTaskRunnability(mask);
    EXPECT_EQ(all, mask);
    CLogCapture log;
    EXPECT_TRUE(space->getTaskRunnability(QBitArray(31)).isNull());
    EXPECT_EQ(log.assertions(QStringLiteral("toCheck.size() == CTask::NTasks")), 1);
    QBitArray unknown(CTask::NTasks);
    unknown.setBit(CTask::T_SpacePhase);
    EXPECT_FALSE(space->getTaskRunnability(unknown).testBit(CTask::T_SpacePhase));
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
}

TEST_F(CSpaceRunnabilityTest, snapshotsOfRunnabilitySwitchOnlyWhatChanged)
{
    const QSharedPointer<CSpace> space = onHost(3);
    QBitArray before(CTask::NTasks);
    // Equal arrays switch nothing.
    space->toggleTasksByRunnability(before, before, false);
    for (int type = 0; type < CTask::NTasks; ++type)
        EXPECT_FALSE(waiting(space->getTask(type))) << type;

    QBitArray after = before;
    after.setBit(CTask::T_TransferOut);
    after.setBit(CTask::T_Downloader);
    space->toggleTasksByRunnability(before, after, false);
    EXPECT_TRUE(waiting(space->getTask(CTask::T_TransferOut)));
    EXPECT_TRUE(waiting(space->getTask(CTask::T_Downloader)));
    EXPECT_FALSE(waiting(space->getTask(CTask::T_MessageBuilder)));

    m_Calls.clear();
    space->toggleTasksByRunnability(after, before, false);
    EXPECT_FALSE(waiting(space->getTask(CTask::T_Downloader)));
    EXPECT_EQ(m_Calls.calls(), QStringList{QStringLiteral("stopDownloads 3")});

    // The multi-Space poller serves the log: the Space's own poller stays.
    QBitArray log = before;
    log.setBit(CTask::T_LogPoller);
    space->toggleTasksByRunnability(before, log, true);
    EXPECT_FALSE(waiting(space->getTask(CTask::T_LogPoller)));
    EXPECT_TRUE(waiting(CSpaceManager::instance()->getMultiGetLogTask()));

    CLogCapture capture;
    space->toggleTasksByRunnability(QBitArray(3), before, false);
    EXPECT_EQ(capture.assertions(QStringLiteral("oldRunnability.size() == CTask::NTasks")), 1);
}

TEST_F(CSpaceRunnabilityTest, logPollingOfAZoda3SpaceGoesToTheMultiSpacePoller)
{
    const QSharedPointer<CSpace> space = onHost(3);
    ASSERT_TRUE(space->isZODa3Compatible());
    ASSERT_TRUE(space->useZODa3());
    const quint64 before = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    space->scheduleLogPoller(5000);
    const quint64 after = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    EXPECT_GE(space->getZODa3NextPollTime(), before + 5000);
    EXPECT_LE(space->getZODa3NextPollTime(), after + 5000);
    EXPECT_TRUE(waiting(CSpaceManager::instance()->getMultiGetLogTask()));
    EXPECT_FALSE(waiting(space->getTask(CTask::T_LogPoller)));
    space->scheduleLogPollerAsap();
    EXPECT_EQ(space->getZODa3NextPollTime(), 0u);
    EXPECT_FALSE(waiting(space->getTask(CTask::T_LogPoller)));

    // "enable-zoda3" false: the Space polls its own log.
    setSetting(CSetting::EnableZoda3, QStringLiteral("false"));
    EXPECT_TRUE(space->isZODa3Compatible());
    EXPECT_FALSE(space->useZODa3());
    space->scheduleLogPoller(5000);
    EXPECT_EQ(space->getTask(CTask::T_LogPoller)->getQueue(), manager()->terminQ());
}

TEST_F(CSpaceRunnabilityTest, togglesScheduleWhatMayRunInItsQueue)
{
    const QSharedPointer<CSpace> space = onHost(3);
    space->toggleTasks(false, false);
    for (const CTask::Task type : {CTask::T_MessageBuilder, CTask::T_TransferOut, CTask::T_Downloader,
                                   CTask::T_Synchronizer, CTask::T_DelayedSynchronizer, CTask::T_Archiver,
                                   CTask::T_Snapshot, CTask::T_SoftLocking})
        EXPECT_EQ(space->getTask(type)->getQueue(), manager()->asapQ()) << type;
    EXPECT_EQ(space->getTask(CTask::T_Scanner)->getQueue(), manager()->scanAsapQ());
    EXPECT_EQ(space->getTask(CTask::T_OfflineAvailableSpace)->getQueue(), manager()->offlineAvailableAsapQ());
    // Read confirmation is off for the Space; the log goes to the
    // multi-Space poller.
    EXPECT_FALSE(waiting(space->getTask(CTask::T_ReadConfirmation)));
    EXPECT_FALSE(waiting(space->getTask(CTask::T_LogPoller)));

    space->unscheduleTransferTasks();
    for (const CTask::Task type :
         {CTask::T_MessageBuilder, CTask::T_TransferOut, CTask::T_Downloader, CTask::T_Snapshot, CTask::T_LogPoller})
        EXPECT_FALSE(waiting(space->getTask(type))) << type;
    EXPECT_TRUE(waiting(space->getTask(CTask::T_Synchronizer)));

    // A Space that may run nothing has everything unscheduled.
    space->setEnabled(false);
    space->toggleTasks(false, false);
    for (int type = 0; type < CTask::NTasks; ++type)
        EXPECT_FALSE(waiting(space->getTask(type))) << type;
}

TEST_F(CSpaceRunnabilityTest, uploadsWithProblemsMakeNoNewUploads)
{
    const QSharedPointer<CSpace> space = onHost(3);
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    EXPECT_TRUE(space->shouldCreateTransferOut());
    space->getTransferOutTask()->setHavingProblems(true);
    EXPECT_TRUE(space->isTransferOutHavingProblems());
    EXPECT_FALSE(space->shouldCreateTransferOut());
    space->getTransferOutTask()->setHavingProblems(false);
    EXPECT_FALSE(space->isTransferOutHavingProblems());
}

// Uploads are queued while only the server's silence holds them back (the
// Space offline, whatever problems the transfer-out had meanwhile), so that
// they wait among the transfers, and the transfer-out takes them once the
// server answers again. A server that answers and refuses, synchronisation
// switched off and a disabled Space hold new uploads back as before.
TEST_F(CSpaceRunnabilityTest, uploadsAreQueuedWhileTheServerIsSilentButNotWhileItRefuses)
{
    struct Case
    {
        const char* name;
        CSpace::Errors offline;
        bool problems;
        CNetworkState::ESyncState sync;
        bool enabled;
        bool queues;
    } cases[] = {
        {"answering", CSpace::E_NONE, false, CNetworkState::SS_On, true, true},
        {"answering and refusing", CSpace::E_NONE, true, CNetworkState::SS_On, true, false},
        {"log polls unanswered", CSpace::E_OFFLINE_LOG, false, CNetworkState::SS_On, true, true},
        {"log polls unanswered after uploads failed", CSpace::E_OFFLINE_LOG, true, CNetworkState::SS_On, true, true},
        {"uploads unanswered", CSpace::E_OFFLINE_TRANSFER_OUT, true, CNetworkState::SS_On, true, true},
        {"statistics unanswered", CSpace::E_OFFLINE_STATISTICS, false, CNetworkState::SS_On, true, true},
        {"silent, synchronisation off", CSpace::E_OFFLINE_LOG, false, CNetworkState::SS_Off, true, false},
        {"silent, the Space disabled", CSpace::E_OFFLINE_LOG, false, CNetworkState::SS_On, false, false},
    };
    const QSharedPointer<CSpace> space = onHost(3);
    const CSpace::Errors allOffline(CSpace::E_OFFLINE_LOG | CSpace::E_OFFLINE_TRANSFER_OUT |
                                    CSpace::E_OFFLINE_STATISTICS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        space->unsetSpaceError(allOffline, false);
        if (c.offline != CSpace::E_NONE)
            space->setSpaceError(c.offline, false);
        space->getTransferOutTask()->setHavingProblems(c.problems);
        CNetworkState::instance()->setSyncState(c.sync);
        space->setEnabled(c.enabled);
        EXPECT_EQ(space->mayQueueTransferOut(), c.queues);
        // Creating uploads (snapshots) still waits for a server that answers
        // and accepts.
        EXPECT_EQ(space->shouldCreateTransferOut(), c.queues && c.offline == CSpace::E_NONE);
    }
    space->setEnabled(true);
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    space->getTransferOutTask()->setHavingProblems(false);

    // Queued while the log polls go unanswered, the uploads wait; the first
    // answer schedules the transfer-out.
    space->unsetSpaceError(allOffline, false);
    space->setSpaceError(CSpace::E_OFFLINE_LOG, false);
    space->toggleTasks(false, false);
    EXPECT_TRUE(space->mayQueueTransferOut());
    EXPECT_FALSE(waiting(space->getTask(CTask::T_TransferOut)));
    EXPECT_TRUE(space->unsetSpaceError(CSpace::E_OFFLINE_LOG, false));
    EXPECT_TRUE(waiting(space->getTask(CTask::T_TransferOut)));
}
