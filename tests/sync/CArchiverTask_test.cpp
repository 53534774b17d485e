// The archiver task over a real database file: which stored file-system
// events it hands on and in which state, what becomes of each row by the
// status the archiver leaves, how an event failing run after run stops
// holding back the Space, when delayed files are looked at again, and the
// schedule each run leaves. The archiver is scripted except where the real
// one is named.
#include "CArchiverWorld.h"

#include "core/CScanJob.h"
#include "core/CSoftLocks.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "sync/CArchiverTask.h"

#include <QList>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Status = CFSDBOperations::Status;

qint64 s_ClockMs = 0;
qint64 testClock()
{
    return s_ClockMs;
}

struct CArchiverScript
{
    // The status left for an event; Success when not set.
    std::function<Status(const CEvent&)> status;
    QList<CEvent> handled;
    int softLockChecks = 0;
    bool runnable = true;
    // With checkExpiry, isRunnable turns false once asked this often.
    int sliceChecks = -1;
    int sliceChecksMade = 0;
    QList<quint64> schedules;
};

class CScriptedArchiver : public CArchiver
{
public:
    CScriptedArchiver(CSpace* space, CTask* task, CArchiverScript* script)
        : CArchiver(space, task), m_Script(script)
    {
    }
    bool process(CEvent& event) override
    {
        m_CurrentEvent = event;
        m_Script->handled.append(event);
        m_Status = m_Script->status ? m_Script->status(event) : Success;
        return m_Status <= Skip;
    }
    bool processAutoSoftLockCheck() override
    {
        ++m_Script->softLockChecks;
        return true;
    }

private:
    CArchiverScript* m_Script;
};

class CTestArchiverTask : public CArchiverTask
{
public:
    CTestArchiverTask(quint32 spaceID, CArchiverScript* script) : CArchiverTask(spaceID), m_Script(script) {}

    void schedule(quint64 ms) override { m_Script->schedules.append(ms); }
    bool isRunnable(bool checkExpiry, bool) override
    {
        if (!m_Script->runnable)
            return false;
        if (checkExpiry && m_Script->sliceChecks >= 0 && m_Script->sliceChecksMade++ >= m_Script->sliceChecks)
            return false;
        return true;
    }
    void run()
    {
        prepareTask();
        performTask();
        m_TaskSpace.clear();
    }
    bool m_RealArchiver = false;

protected:
    std::unique_ptr<CArchiver> makeArchiver() override
    {
        if (m_RealArchiver)
            return std::unique_ptr<CArchiver>(new CTestArchiver(m_TaskSpace.data()));
        return std::unique_ptr<CArchiver>(new CScriptedArchiver(m_TaskSpace.data(), this, m_Script));
    }

private:
    CArchiverScript* m_Script;
};

const QDateTime kNoon(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

class ArchiverTask : public ::testing::Test
{
protected:
    explicit ArchiverTask(const QVariantHash& spaceColumns = QVariantHash()) : m_World(spaceColumns) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_World.isReady());
        s_ClockMs = kNoon.toMSecsSinceEpoch();
        m_PreviousClock = CDBAPI::setClock(&testClock);
        m_Task = CTask::create<CTestArchiverTask>(CFSDBWorld::kSpaceID, &m_Script);
    }
    void TearDown() override
    {
        delete m_Task;
        CDBAPI::setClock(m_PreviousClock);
        CSettings::instance()->setSetting(CSetting::OpenFileVersioningDelay, 15);
    }
    CSpace* space() { return m_World.space(); }

    // A created event of a file modified at the given time; nothing on disk.
    static CEvent createdAt(const QString& name, const QDateTime& modified)
    {
        const CFileRecord record(false, QStringLiteral("/"), name, modified.toMSecsSinceEpoch(),
                                 modified.toMSecsSinceEpoch(), 1, 5, CFSInfo::Attributes(),
                                 QFileDevice::Permissions(0x6644), QByteArray(), nullptr);
        return CFileRecord::generateFSFileCreated(CFSDBWorld::kSpaceID, record, false);
    }
    static unsigned int storeCreated(const QString& name, const QDateTime& modified = kNoon)
    {
        return CArchiverWorld::store(createdAt(name, modified));
    }
    static QList<unsigned int> pendingIDs()
    {
        QList<unsigned int> ids;
        const int n = CFSDBWorld::count(QStringLiteral("tbl_eventfs"));
        for (int i = 0; i < n; ++i)
            ids << CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_eventfs ORDER BY ID LIMIT 1 OFFSET ?"), {i})
                       .toUInt();
        return ids;
    }
    QList<bool> forcedHandled() const
    {
        QList<bool> forced;
        for (const CEvent& ev : m_Script.handled) {
            forced << (ev.getEventType() == CEventType::ET_FS_FileCreated   ? ev.m_FSFileCreatedEvent.isForced()
                       : ev.getEventType() == CEventType::ET_FS_FileModified ? ev.m_FSFileModifiedEvent.isForced()
                                                                              : ev.m_FSFileMovedEvent.isForced());
        }
        return forced;
    }
    // A file at the root with a delayed version, on disk or not.
    unsigned int addDelayedFile(const QString& name, bool onDisk)
    {
        if (onDisk)
            EXPECT_TRUE(m_World.writeFile(name, "delayed"));
        const CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), name, CDBFileFlag::Visible);
        CDBVersion version;
        version.setSpaceID(CFSDBWorld::kSpaceID);
        version.setFileID(file.getID());
        version.setGlobalID(QByteArray(31, 'V') + name.left(1).toLatin1());
        version.setCreateTimeDouble(1.7e12);
        version.setCreatorID(CFSDBWorld::kLocalDeviceID);
        EXPECT_TRUE(version.commitDB());
        return file.getID();
    }

    CArchiverWorld m_World;
    CArchiverScript m_Script;
    CTestArchiverTask* m_Task = nullptr;
    CDBAPI::Clock m_PreviousClock = nullptr;
};

} // namespace

TEST_F(ArchiverTask, isMadeAsItsQueueExpectsIt)
{
    EXPECT_EQ(m_Task->getTaskType(), CTask::T_Archiver);
    EXPECT_EQ(m_Task->getTaskName(), QStringLiteral("CArchiverTask-3"));
    EXPECT_EQ(m_Task->getExpiry(), 10000);
    EXPECT_EQ(m_Task->getDescription(), QStringLiteral("Archiving"));
}

TEST_F(ArchiverTask, anIdleRunClearsTheForceFlagAndItsRescanErrorsAndComesBackInTwoMinutes)
{
    // The first run looks for delayed versions and finds none.
    m_Task->run();
    EXPECT_EQ(m_Script.schedules, QList<quint64>{30000});

    space()->setForceLocalChanges(true, true);
    ASSERT_TRUE(space()->setRescanError(CRescanErrorInfo(CPath(m_World.path(QStringLiteral("a.txt"))), "md5",
                                                         CRescanErrorInfo::FileExists, m_Task)));
    m_Task->run();
    EXPECT_EQ(m_Script.schedules, (QList<quint64>{30000, 120000}));
    EXPECT_FALSE(space()->forceLocalChanges());
    EXPECT_FALSE(space()->hasRescanError(m_Task));
    EXPECT_TRUE(m_Script.handled.isEmpty());
}

TEST_F(ArchiverTask, createdAndModifiedEventsAreForcedOnceTheyAreOldEnough)
{
    struct Case {
        const char* name;
        int delayMinutes;
        bool spaceForced;
        QList<bool> forced; // modified 20 and 10 minutes ago
    } const cases[] = {
        {"default delay", 15, false, {true, false}},
        {"no delay", 0, false, {true, true}},
        {"Space forced", 15, true, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Script.handled.clear();
        CSettings::instance()->setSetting(CSetting::OpenFileVersioningDelay, c.delayMinutes);
        space()->setForceLocalChanges(c.spaceForced, true);
        ASSERT_NE(storeCreated(QStringLiteral("old.txt"), kNoon.addSecs(-20 * 60)), 0u);
        ASSERT_NE(storeCreated(QStringLiteral("new.txt"), kNoon.addSecs(-10 * 60)), 0u);
        m_Task->run();
        EXPECT_EQ(forcedHandled(), c.forced);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0);
    }
    // Moves are never marked.
    m_Script.handled.clear();
    space()->setForceLocalChanges(true, true);
    const CFileRecord before(false, QStringLiteral("/"), QStringLiteral("m.txt"), 1.0, 1.0, 1, 5,
                             CFSInfo::Attributes(), QFileDevice::Permissions(0x6644), QByteArray(), nullptr);
    CFileRecord after = before;
    after.setName(QStringLiteral("n.txt"));
    ASSERT_NE(CArchiverWorld::store(CFileRecord::generateFSFileMoved(CFSDBWorld::kSpaceID, qMakePair(after, before),
                                                                     false)),
              0u);
    m_Task->run();
    EXPECT_EQ(forcedHandled(), QList<bool>{false});
}

TEST_F(ArchiverTask, unreadableRowsAndForeignTypesAreDeletedWithoutReachingTheArchiver)
{
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (3, 'garbage', ?)"),
        {QByteArray("not an event")}));
    CEvent import(CEventType::ET_ImportFileVersion);
    import.m_Header.initHeader(CFSDBWorld::kSpaceID);
    ASSERT_NE(CArchiverWorld::store(import), 0u);
    ASSERT_NE(storeCreated(QStringLiteral("ok.txt")), 0u);

    m_Task->run();
    ASSERT_EQ(m_Script.handled.size(), 1);
    EXPECT_EQ(m_Script.handled.first().m_FSFileCreatedEvent.getName(), QStringLiteral("ok.txt"));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0);
}

TEST_F(ArchiverTask, theStatusLeftDecidesWhatBecomesOfTheRowAndThoseAfterIt)
{
    struct Case {
        Status status;
        int rowsLeft;
        quint64 next;
    } const cases[] = {
        {CFSDBOperations::Success, 0, 0},         {CFSDBOperations::Skip, 0, 0},
        {CFSDBOperations::Delay, 0, 0},           {CFSDBOperations::Error, 2, 30000},
        {CFSDBOperations::Abort, 2, 30000},       {CFSDBOperations::WaitForDownload, 2, 30000},
        {CFSDBOperations::Rescan, 0, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CFSDBOperations::statusToString(c.status).toStdString());
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventfs")));
        m_Script.schedules.clear();
        m_Script.handled.clear();
        const unsigned int first = storeCreated(QStringLiteral("1.txt"));
        const unsigned int second = storeCreated(QStringLiteral("2.txt"));
        const unsigned int third = storeCreated(QStringLiteral("3.txt"));
        m_Script.status = [&](const CEvent& ev) {
            return ev.m_Header.getEventID() == second ? c.status : CFSDBOperations::Success;
        };
        m_Task->run();
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), c.rowsLeft);
        if (c.rowsLeft == 2) {
            EXPECT_EQ(pendingIDs(), (QList<unsigned int>{second, third}));
            EXPECT_EQ(m_Script.handled.size(), 2);
        }
        EXPECT_NE(first, 0u);
        // The delayed pass and soft-lock check are not part of this table.
        ASSERT_FALSE(m_Script.schedules.isEmpty());
        EXPECT_EQ(m_Script.schedules.last(), c.next);
    }
}

TEST_F(ArchiverTask, takesAThousandEventsPerRunAndComesBackAtOnceForTheRest)
{
    {
        CDBTransactionGuard transaction;
        ASSERT_TRUE(transaction.begin());
        for (int i = 0; i < 1500; ++i)
            ASSERT_NE(storeCreated(QStringLiteral("f%1.txt").arg(i)), 0u);
        ASSERT_TRUE(transaction.commit());
    }
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 1000);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 500);
    EXPECT_EQ(m_Script.schedules, QList<quint64>{0});
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 1500);
    EXPECT_EQ(m_Script.handled.last().m_FSFileCreatedEvent.getName(), QStringLiteral("f1499.txt"));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0);
}

TEST_F(ArchiverTask, anEventFailingTenRunsInARowNoLongerHoldsBackTheSpace)
{
    space()->setEnabled(true);
    ASSERT_TRUE(space()->isScannerRunnable());
    const unsigned int stuck = storeCreated(QStringLiteral("stuck.txt"));
    ASSERT_NE(storeCreated(QStringLiteral("behind.txt")), 0u);
    m_Script.status = [stuck](const CEvent& ev) {
        return ev.m_Header.getEventID() == stuck ? CFSDBOperations::Error : CFSDBOperations::Success;
    };
    for (int run = 1; run < CArchiverTask::kMaxFailedRuns; ++run)
        m_Task->run();
    // Nine runs: still waiting at the head, everything behind it too.
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 2);
    EXPECT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_None);

    CLogCapture log;
    m_Task->run();
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0);
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
    EXPECT_GE(log.count(QStringLiteral("stuck.txt")), 1);
    EXPECT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_Error);
    EXPECT_EQ(m_Script.schedules.last(), 30000u);
}

TEST_F(ArchiverTask, aFailureOfAnotherRowStartsTheCountAgain)
{
    const unsigned int a = storeCreated(QStringLiteral("a.txt"));
    int runs = 0;
    m_Script.status = [&](const CEvent& ev) {
        // Every fifth run lets the row through, then another one fails.
        return ev.m_Header.getEventID() == a && runs % 5 != 4 ? CFSDBOperations::Error : CFSDBOperations::Success;
    };
    for (; runs < 5; ++runs)
        m_Task->run();
    // Handled on the fifth run; a new row fails nine times more.
    const unsigned int b = storeCreated(QStringLiteral("b.txt"));
    m_Script.status = [b](const CEvent& ev) {
        return ev.m_Header.getEventID() == b ? CFSDBOperations::Error : CFSDBOperations::Success;
    };
    for (int run = 1; run < CArchiverTask::kMaxFailedRuns; ++run)
        m_Task->run();
    EXPECT_EQ(pendingIDs(), QList<unsigned int>{b});
}

TEST_F(ArchiverTask, delayedFilesAreLookedAtAgainAtMostEveryThirtySecondsUntilTakenIn)
{
    addDelayedFile(QStringLiteral("open.txt"), true);
    addDelayedFile(QStringLiteral("vanished.txt"), false);
    Status verdict = CFSDBOperations::Delay;
    m_Script.status = [&verdict](const CEvent&) { return verdict; };

    m_Task->run();
    // One look: the vanished file no longer counts, the open one does.
    ASSERT_EQ(m_Script.handled.size(), 1);
    EXPECT_EQ(m_Script.handled.first().getEventType(), CEventType::ET_FS_FileModified);
    EXPECT_EQ(m_Script.handled.first().m_FSFileModifiedEvent.getName(), QStringLiteral("open.txt"));
    EXPECT_EQ(space()->getDelayedVersionsCount(), 1u);
    EXPECT_EQ(m_Script.softLockChecks, 1);

    s_ClockMs += 10000;
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 1);

    s_ClockMs += 25000;
    verdict = CFSDBOperations::Success;
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 2);
    EXPECT_EQ(space()->getDelayedVersionsCount(), 0u);
}

TEST_F(ArchiverTask, anEventEndingWithDelayIsDeletedAndItsFileLookedAtOnlyAfterThirtySeconds)
{
    addDelayedFile(QStringLiteral("open.txt"), true);
    ASSERT_NE(CArchiverWorld::store(m_World.modified(QStringLiteral("open.txt"))), 0u);
    m_Script.status = [](const CEvent&) { return CFSDBOperations::Delay; };
    m_Task->run();
    // The event itself; the pass waits 30 s from that delay.
    EXPECT_EQ(m_Script.handled.size(), 1);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0);

    space()->setForceLocalChanges(true, true);
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 2);
}

namespace {

// A Space on a ZODa3 host, where this device's soft locks are shared.
class ArchiverTaskSoftLocks : public ArchiverTask
{
protected:
    ArchiverTaskSoftLocks()
        : ArchiverTask({{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")}})
    {
    }
    void SetUp() override
    {
        ArchiverTask::SetUp();
        ASSERT_TRUE(m_World.spaces().addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.1")));
        m_World.spaces().reload();
        ASSERT_TRUE(space());
        space()->setEnabled(true);
        space()->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        ASSERT_TRUE(space()->isZODa3Compatible());
        m_Task->m_RealArchiver = true;
    }
    bool isLocked(const QByteArray& fileGlobalID)
    {
        const CSoftLock lock = space()->getFileLock(fileGlobalID);
        return !lock.isEmpty() && !lock.isDeleted();
    }
};

} // namespace

TEST_F(ArchiverTaskSoftLocks, aDelayedOpenFileIsLockedUntilTheFirstCheckAfterItWasClosed)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("report.odt"), "first"));
    ASSERT_TRUE(m_World.takeIn(QStringLiteral("report.odt")));
    const CDBFile file = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("report.odt")).value(0);
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("report.odt"), "second"));
    ASSERT_NE(CArchiverWorld::store(m_World.modified(QStringLiteral("report.odt"))), 0u);
    ASSERT_TRUE(m_World.holdOpen(QStringLiteral("report.odt")));

    m_Task->run();
    const CSoftLock lock = space()->getFileLock(file.getGlobalID());
    ASSERT_TRUE(isLocked(file.getGlobalID()));
    const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_All);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_TRUE(versions.first().getResourceID().isEmpty());
    EXPECT_EQ(lock.versionGlobalId(), versions.first().getGlobalID());
    EXPECT_EQ(space()->getDelayedVersionsCount(), 1u);

    // Closed: the next look takes the version in, a later check lifts the lock.
    m_World.release();
    s_ClockMs += 31000;
    m_Task->run();
    EXPECT_FALSE(CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_All).first().getResourceID().isEmpty());
    EXPECT_EQ(space()->getDelayedVersionsCount(), 0u);
    s_ClockMs += 120000;
    m_Task->run();
    EXPECT_FALSE(isLocked(file.getGlobalID()));
}

// An unreadable event table is a fault while the program runs (asserted,
// tried again in 30 s); while it stops, the database may already be going
// away, and the run ends quietly.
TEST_F(ArchiverTask, anUnreadableEventTableIsRetriedWhileRunningAndLeftAloneWhileStopping)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_eventfs RENAME TO tbl_eventfs_away")));
    struct Case
    {
        CTask::ApplicationState state;
        int asserts;
        QList<quint64> schedules;
    };
    const Case cases[] = {{CTask::AS_Running, 1, {30000}}, {CTask::AS_Stopping, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        m_Script.schedules.clear();
        CTask::setApplicationState(c.state);
        CLogCapture log;
        m_Task->run();
        CTask::setApplicationState(CTask::AS_Running);
        EXPECT_EQ(log.count(QStringLiteral("query.isActive()")), c.asserts);
        EXPECT_EQ(m_Script.schedules, c.schedules);
        EXPECT_TRUE(m_Script.handled.isEmpty());
    }
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_eventfs_away RENAME TO tbl_eventfs")));
}
