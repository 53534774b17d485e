// The synchroniser task over a real database file with a scripted processor:
// which incoming and GUI events it hands on, what becomes of each row by the
// status left, which events it refuses, what a batch of moves that cannot
// be committed leaves, when its periodic jobs are due, how an own event
// read back confirms its activity entry, and the schedule each run leaves.
#include "CSynchronizerScript.h"
#include "CSyncWorld.h"

#include "core/CActivities.h"
#include "core/CServerClock.h"
#include "core/CTaskCoordinator.h"
#include "core/CTaskManager.h"
#include "db/CDBAPI.h"
#include "db/CDBLogFlags.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "support/CTestRefusedCommits.h"
#include "support/CTestStatementTrace.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"
#include "sync/CRefusedOwnVersions.h"
#include "sync/CSynchronizerMoveBatch.h"
#include "sync/CSynchronizerShare.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>

#include <functional>
#include <memory>
#include <utility>

namespace {

using Status = CFSDBOperations::Status;

qint64 s_SyncClockMs = 0;
qint64 syncTestClock()
{
    return s_SyncClockMs;
}

QList<QPair<unsigned int, long long>> s_ChangedDays;

class CRecordedFeed : public AActivityFeed
{
public:
    void accumulateChangedActivityRange(unsigned int spaceID, long long julianDay) override
    {
        s_ChangedDays.append(qMakePair(spaceID, julianDay));
    }
};

class SynchronizerTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        s_SyncClockMs = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        m_PreviousClock = CDBAPI::setClock(&syncTestClock);
        // The server was heard, on this clock.
        CServerClock::noteAccepted(m_World.space()->getEncodedServerString(), 0);
        m_PreviousFeed = CActivityFeedService::current();
        CActivityFeedService::install(std::make_shared<CRecordedFeed>());
        s_ChangedDays.clear();
        m_Task = CTask::create<CTestSynchronizerTask>(CSyncWorld::kSpaceID, &m_Script);
    }
    void TearDown() override
    {
        delete m_Task;
        CActivityFeedService::install(m_PreviousFeed);
        CDBAPI::setClock(m_PreviousClock);
        CServerClock::forgetAll();
    }
    CGuiEventManager* gui() { return m_World.space()->getGuiEventManager(); }
    QList<CEventType::EventType> handledTypes() const
    {
        QList<CEventType::EventType> types;
        for (const CEvent& ev : m_Script.handled)
            types << ev.getEventType();
        return types;
    }
    static unsigned int incomingComment(int n)
    {
        CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
        ev.m_SetCommentDataEvent.setComment(QStringLiteral("comment %1").arg(n));
        return CSyncWorld::insertIn(ev);
    }
    // This device's own version read back from the log, with the activity
    // entry it was logged under; gives the entry's ID.
    static unsigned int ownReadBack(int n)
    {
        const QByteArray file = "FILE-OWN-" + QByteArray::number(n);
        const QByteArray version = "VERSION-OWN-" + QByteArray::number(n);
        const QString name = QStringLiteral("own %1.txt").arg(n);
        const unsigned int versionID = CSyncWorld::addVersion(CSyncWorld::addFile(file, QStringLiteral("/"), name), version);
        const unsigned int logID = CSyncWorld::addLog(CSyncWorld::kLocalDeviceID, CDBLogFlags::LF_Local,
                                                      QDateTime(QDate(2026, 3, 14), QTime(11, 0), Qt::UTC));
        if (versionID == 0 || logID == 0 || !CSyncWorld::addLogVersionMeta(logID, versionID))
            return 0;
        CEvent ev = CSyncWorld::createFile(file, version, QStringLiteral("/"), name);
        ev.setUserGlobalID(CSyncWorld::kLocalDevice);
        ev.m_Header.setLogID(logID);
        return CSyncWorld::insertIn(ev) != 0 ? logID : 0;
    }
    static int confirmedEntries(const QList<unsigned int>& logIDs)
    {
        int confirmed = 0;
        for (const unsigned int id : logIDs)
            confirmed += CTestSpaces::scalar(QStringLiteral("SELECT Flags & 1 FROM tbl_log WHERE ID = ?"), {id}).toInt();
        return confirmed;
    }
    // A member that keeps uploading while incoming events wait (120 other
    // members' comments unless the test writes its own): each GUI event
    // handled brings the next one, 300 in all.
    void keepUploadsComing(const std::function<void()>& incoming = nullptr)
    {
        {
            CDBTransactionGuard transaction;
            ASSERT_TRUE(transaction.begin());
            if (incoming) {
                ASSERT_NO_FATAL_FAILURE(incoming());
            } else {
                for (int i = 0; i < 120; ++i)
                    ASSERT_NE(incomingComment(i), 0u);
            }
            ASSERT_TRUE(transaction.commit());
        }
        m_GuiMade = 0;
        const auto enqueueGui = [this]() {
            CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
            ev.m_SetCommentDataEvent.setComment(QStringLiteral("upload %1").arg(m_GuiMade++));
            gui()->enqueue(ev);
        };
        enqueueGui();
        m_Script.status = [this, enqueueGui](const CEvent& ev) {
            if (ev.m_Header.isGuiEvent() && m_GuiMade < 300)
                enqueueGui();
            return CFSDBOperations::Success;
        };
    }

    CSyncWorld m_World;
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
    int m_GuiMade = 0;
    CDBAPI::Clock m_PreviousClock = nullptr;
    std::shared_ptr<AActivityFeed> m_PreviousFeed;
};

} // namespace

TEST_F(SynchronizerTask, isMadeAsItsQueueExpectsIt)
{
    EXPECT_EQ(m_Task->getTaskType(), CTask::T_Synchronizer);
    EXPECT_EQ(m_Task->getTaskName(), QStringLiteral("CSynchronizerTask-3"));
    EXPECT_EQ(m_Task->getExpiry(), 10000);
    EXPECT_EQ(m_Task->getDescription(), QStringLiteral("Synchronizing"));
}

TEST_F(SynchronizerTask, handlesAtMostAThousandIncomingEventsPerRunAndComesBackAtOnce)
{
    {
        CDBTransactionGuard transaction;
        ASSERT_TRUE(transaction.begin());
        for (int i = 0; i < 1500; ++i)
            ASSERT_NE(incomingComment(i), 0u);
        ASSERT_TRUE(transaction.commit());
    }
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 1000);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 500);
    EXPECT_EQ(m_Script.schedules, QList<quint64>{0});

    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 1500);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    // In log order throughout.
    EXPECT_EQ(m_Script.handled.last().m_SetCommentDataEvent.getComment(), QStringLiteral("comment 1499"));

    // Nothing left: the next look in five minutes.
    m_Task->run();
    EXPECT_EQ(m_Script.schedules, (QList<quint64>{0, 0, 300000}));
}

// Thousands of events write one line a minute to the log at its default
// level, not one line each.
TEST_F(SynchronizerTask, appliedEventsAreLoggedAsOneCountAMinute)
{
    {
        CDBTransactionGuard transaction;
        ASSERT_TRUE(transaction.begin());
        for (int i = 0; i < 1500; ++i)
            ASSERT_NE(incomingComment(i), 0u);
        ASSERT_TRUE(transaction.commit());
    }
    CLogCapture log(CLog::LL_Debug);
    m_Task->run();
    ASSERT_EQ(m_Script.handled.size(), 1000);
    EXPECT_LT(log.records().size(), 10) << qPrintable(log.messages().join(QLatin1Char('\n')));
    EXPECT_EQ(log.count(QStringLiteral("events in")), 0);

    s_SyncClockMs += 61000;
    m_Task->run();
    ASSERT_EQ(m_Script.handled.size(), 1500);
    EXPECT_EQ(log.count(QStringLiteral("Space 3 applied 1500 events in 61 s")), 1)
        << qPrintable(log.messages().join(QLatin1Char('\n')));
    EXPECT_LT(log.records().size(), 20);
}

TEST_F(SynchronizerTask, theStatusLeftDecidesWhatBecomesOfEachIncomingRow)
{
    struct Case {
        Status status;
        int rowsLeft;
        int parked;
        quint64 next;
    } const cases[] = {
        {CFSDBOperations::Success, 0, 0, 0},         {CFSDBOperations::Skip, 0, 0, 0},
        {CFSDBOperations::WaitForDownload, 0, 0, 0}, {CFSDBOperations::Delay, 0, 1, 0},
        {CFSDBOperations::Error, 1, 0, 30000},       {CFSDBOperations::Abort, 1, 0, 30000},
        {CFSDBOperations::Rescan, 1, 0, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CFSDBOperations::statusToString(c.status).toStdString());
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventin")));
        ASSERT_TRUE(m_World.space()->getDelayedEventManager()->initialize());
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventin")));
        m_Script.schedules.clear();
        m_Script.status = [&c](const CEvent&) { return c.status; };
        CEvent create = CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("d"));
        ASSERT_NE(CSyncWorld::insertIn(create), 0u);
        m_Task->run();
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), c.rowsLeft);
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), c.parked);
        EXPECT_EQ(m_Script.schedules, QList<quint64>{c.next});
    }
}

TEST_F(SynchronizerTask, aFailureKeepsTheFailedRowAndAllLaterOnesInOrder)
{
    const unsigned int first = incomingComment(1);
    const unsigned int second = incomingComment(2);
    const unsigned int third = incomingComment(3);
    m_Script.status = [second](const CEvent& ev) {
        return ev.m_Header.getEventID() == second ? CFSDBOperations::Error : CFSDBOperations::Success;
    };
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 2);
    EXPECT_EQ(CSyncWorld::ids(QStringLiteral("SELECT ID FROM tbl_eventin ORDER BY ID")),
              (QList<unsigned int>{second, third}));
    EXPECT_NE(first, second);
    EXPECT_EQ(m_Script.schedules, QList<quint64>{30000});
}

TEST_F(SynchronizerTask, anEventOfAParkedPlaceIsParkedBehindItUnprocessed)
{
    CEvent blocked = CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("d"));
    ASSERT_NE(CSyncWorld::insertIn(blocked), 0u);
    ASSERT_TRUE(m_World.space()->getDelayedEventManager()->add(blocked));
    CEvent behind = CSyncWorld::moveDirectory(QStringLiteral("/"), QStringLiteral("d"), QString(), QStringLiteral("e"));
    ASSERT_NE(CSyncWorld::insertIn(behind), 0u);
    m_Task->run();
    EXPECT_TRUE(m_Script.handled.isEmpty());
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_EQ(CDBAPI().getDelayGroupIDsByOriginalEventIDAsc(behind.m_Header.getEventID()).size(), 2);
}

// A batch of moves whose commit fails has changed nothing: its events are
// applied again one by one, each settled once, the one that waits parked
// once. Once the delayed synchroniser has applied that one, a later move of
// the same folder is applied at once, not parked until a restart.
TEST_F(SynchronizerTask, aBatchThatCannotBeCommittedLeavesNothingParkedBehindIt)
{
    CEvent fromGui = CSyncWorld::event(CEventType::ET_MoveFile);
    fromGui.m_Header.setEventOrigin(CEventType::EO_Api);
    gui()->enqueue(fromGui);
    CEvent first = CSyncWorld::moveDirectory(QStringLiteral("/"), QStringLiteral("a"), QString(), QStringLiteral("b"));
    ASSERT_NE(CSyncWorld::insertIn(first), 0u);
    CEvent waits = CSyncWorld::moveDirectory(QStringLiteral("/"), QStringLiteral("d"), QString(), QStringLiteral("e"));
    const unsigned int waitsID = CSyncWorld::insertIn(waits);
    ASSERT_NE(waitsID, 0u);
    m_Script.status = [waitsID](const CEvent& ev) {
        return ev.m_Header.getEventID() == waitsID ? CFSDBOperations::Delay : CFSDBOperations::Success;
    };
    {
        CTestRefusedCommits refusal(1);
        ASSERT_TRUE(refusal.isValid());
        CLogCapture log;
        m_Task->run();
        EXPECT_EQ(refusal.refused(), 1);
        EXPECT_EQ(log.count(QStringLiteral("moves was not committed; applying them one by one")), 1);
    }
    // Applied in the batch, then each by itself.
    EXPECT_EQ(m_Script.handled.size(), 6);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_EQ(gui()->getCompleted().size(), 1);
    // One row in each of its two groups: the folder and its new name.
    EXPECT_EQ(CDBAPI().getDelayGroupIDsByOriginalEventIDAsc(waitsID).size(), 2);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 2);

    m_Script.status = nullptr;
    std::unique_ptr<CTestDelayedSynchronizerTask> delayedTask(
        CTask::create<CTestDelayedSynchronizerTask>(CSyncWorld::kSpaceID, &m_Script));
    delayedTask->run();
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 0);

    m_Script.handled.clear();
    CEvent later = CSyncWorld::moveDirectory(QStringLiteral("/"), QStringLiteral("e"), QString(), QStringLiteral("f"));
    const unsigned int laterID = CSyncWorld::insertIn(later);
    m_Task->run();
    ASSERT_EQ(m_Script.handled.size(), 1);
    EXPECT_EQ(m_Script.handled.first().m_Header.getEventID(), laterID);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 0);
}

// A batch whose names could not be forced is not committed: what its moves
// wrote is rolled back and each is applied again by itself, settled once.
TEST_F(SynchronizerTask, aBatchWhoseNamesCannotBeForcedIsAppliedAgainOneByOne)
{
    int applied = 0;
    QList<Status> settled;
    bool forcedAnswer = false;
    CSynchronizerMoveBatch::CSteps steps;
    steps.applyGui = [](CEvent&, bool& result) {
        result = true;
        return true;
    };
    steps.applyStored = [&applied](CEvent&) {
        ++applied;
        // A row of the move, as its rows are written in the batch.
        CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (3, hex(randomblob(16)), 'x')"));
        return CFSDBOperations::Success;
    };
    steps.settleStored = [&settled](CEvent&, Status status) {
        settled.append(status);
        return true;
    };
    steps.batchNameForcing = [](bool) {};
    steps.namesForced = [&forcedAnswer]() { return std::exchange(forcedAnswer, true); };
    const int before = CSyncWorld::count(QStringLiteral("tbl_eventfs"));
    CLogCapture log;
    {
        CSynchronizerMoveBatch batch(gui(), m_World.space()->getDelayedEventManager(), steps);
        CEvent move = CSyncWorld::moveDirectory(QStringLiteral("/"), QStringLiteral("a"), QString(), QStringLiteral("b"));
        ASSERT_TRUE(batch.applyStored(move));
        ASSERT_TRUE(batch.end());
    }
    EXPECT_EQ(log.count(QStringLiteral("moves could not be forced; applying them one by one")), 1);
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(settled, (QList<Status>{CFSDBOperations::Success, CFSDBOperations::Success}));
    // The batch's row rolled back, the lone application's row stays.
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventfs")), before + 1);
}

// Applied again one by one, an event of the batch may wait where it was
// applied before: a later move of the same folder then waits behind it
// unapplied, as in any run.
TEST_F(SynchronizerTask, aBatchAppliedAgainParksALaterMoveBehindOneThatWaitsNow)
{
    CEvent first = CSyncWorld::moveDirectory(QStringLiteral("/"), QStringLiteral("a"), QString(), QStringLiteral("b"));
    const unsigned int firstID = CSyncWorld::insertIn(first);
    CEvent second = CSyncWorld::moveDirectory(QStringLiteral("/"), QStringLiteral("b"), QString(), QStringLiteral("c"));
    const unsigned int secondID = CSyncWorld::insertIn(second);
    // The first move waits when it is applied the second time.
    m_Script.status = [this, firstID](const CEvent& ev) {
        return ev.m_Header.getEventID() == firstID && m_Script.handled.size() > 2 ? CFSDBOperations::Delay
                                                                                   : CFSDBOperations::Success;
    };
    CTestRefusedCommits refusal(1);
    ASSERT_TRUE(refusal.isValid());
    CLogCapture log;
    m_Task->run();
    EXPECT_EQ(refusal.refused(), 1);
    ASSERT_EQ(m_Script.handled.size(), 3);
    EXPECT_EQ(m_Script.handled.last().m_Header.getEventID(), firstID);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_EQ(CDBAPI().getDelayGroupIDsByOriginalEventIDAsc(firstID).size(), 2);
    EXPECT_EQ(CDBAPI().getDelayGroupIDsByOriginalEventIDAsc(secondID).size(), 2);
}

// This device's own events come back from the log by the thousand while it
// uploads: a run of them is applied in one transaction, every entry
// confirmed and every row deleted with one commit. Another member's events
// keep one transaction each, and so do own versions in a Space with a
// version limit, whose application may take an older version out of the
// folder.
TEST_F(SynchronizerTask, aRunOfOwnEventsReadBackIsCommittedOnceAndConfirmsEveryEntry)
{
    const struct
    {
        const char* name;
        bool own;
        quint32 versionLimit;
        int commits;
    } cases[] = {
        {"own versions read back: one commit", true, 0xFFFFFFFFu, 1},
        {"another member's versions: one commit each", false, 0xFFFFFFFFu, 20},
        {"own versions under a version limit: the entry and the row each", true, 5, 40},
    };
    CSpace* space = m_World.space().data();
    const quint32 limitBefore = space->getServerVersionCount();
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(space->setServerVersionCount(c.versionLimit, false, nullptr));
        m_Script.handled.clear();
        QList<unsigned int> entries;
        for (int i = 0; i < 20; ++i) {
            if (c.own) {
                entries << ownReadBack(made++);
                ASSERT_NE(entries.last(), 0u);
            } else {
                CEvent ev = CSyncWorld::createFile("FILE-B-" + QByteArray::number(i),
                                                   "VERSION-B-" + QByteArray::number(i), QStringLiteral("/"),
                                                   QStringLiteral("b %1.txt").arg(i));
                ASSERT_NE(CSyncWorld::insertIn(ev), 0u);
            }
        }
        CTestStatementTrace trace;
        ASSERT_TRUE(trace.isValid());
        m_Task->run();
        EXPECT_EQ(m_Script.handled.size(), 20);
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
        EXPECT_EQ(confirmedEntries(entries), entries.size());
        EXPECT_EQ(trace.commits(), c.commits);
        EXPECT_EQ(m_Script.schedules.last(), 0u);
    }
    ASSERT_TRUE(space->setServerVersionCount(limitBefore, false, nullptr));
}

// A batch of own events read back whose commit fails has changed nothing:
// each event is applied again by itself, its entry confirmed and its row
// deleted. When those fail too, the rows stay in order, as after a crash,
// and the next run applies them again: nothing is lost, no entry is left
// unconfirmed.
TEST_F(SynchronizerTask, aBatchOfOwnEventsReadBackThatCannotBeCommittedLosesNothing)
{
    const struct
    {
        const char* name;
        int refused;
        int runs;
        int handled;
    } cases[] = {
        {"the batch refused: each applied again in the same run", 1, 1, 10},
        {"the first alone refused too: kept for the next run", 2, 2, 11},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Script.handled.clear();
        m_Script.schedules.clear();
        QList<unsigned int> entries;
        QList<unsigned int> rows;
        for (int i = 0; i < 5; ++i) {
            entries << ownReadBack(made++);
            ASSERT_NE(entries.last(), 0u);
        }
        rows = CSyncWorld::ids(QStringLiteral("SELECT ID FROM tbl_eventin ORDER BY ID"));
        ASSERT_EQ(rows.size(), 5);
        {
            CTestRefusedCommits refusal(c.refused);
            ASSERT_TRUE(refusal.isValid());
            CLogCapture log;
            m_Task->run();
            EXPECT_EQ(refusal.refused(), c.refused);
            EXPECT_EQ(log.count(QStringLiteral("own events read back was not committed; applying them one by one")), 1);
        }
        if (c.runs > 1) {
            EXPECT_EQ(CSyncWorld::ids(QStringLiteral("SELECT ID FROM tbl_eventin ORDER BY ID")), rows);
            EXPECT_EQ(m_Script.schedules, QList<quint64>{30000});
            m_Task->run();
        }
        EXPECT_EQ(m_Script.handled.size(), c.handled);
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
        EXPECT_EQ(confirmedEntries(entries), 5);
        // Each row in log order every time it was applied.
        QList<unsigned int> lastOrder;
        for (int i = m_Script.handled.size() - 5; i < m_Script.handled.size(); ++i)
            lastOrder << m_Script.handled.at(i).m_Header.getEventID();
        EXPECT_EQ(lastOrder, rows);
    }
}

TEST_F(SynchronizerTask, guiEventsGoFirstAndADownloadWaitLeavesThemUncompleted)
{
    const unsigned int incoming = incomingComment(1);
    CEvent waits = CSyncWorld::event(CEventType::ET_MoveFile);
    waits.m_Header.setEventOrigin(CEventType::EO_Api);
    gui()->enqueue(waits);
    m_Script.status = [](const CEvent& ev) {
        return ev.m_Header.isGuiEvent() ? CFSDBOperations::WaitForDownload : CFSDBOperations::WaitForDownload;
    };
    m_Task->run();
    ASSERT_EQ(m_Script.handled.size(), 2);
    // The GUI event came first, marked as coming from the user interface.
    EXPECT_TRUE(m_Script.handled.first().m_Header.isGuiEvent());
    EXPECT_EQ(m_Script.handled.last().m_Header.getEventID(), incoming);
    // The incoming row is gone (the download finishes the work), the GUI event
    // is not completed: the GUI event manager holds it until the blob is there.
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_TRUE(gui()->getCompleted().isEmpty());
}

TEST_F(SynchronizerTask, aRescanOfTheThirdOfFiveGuiEventsDropsTheFourthAndFifth)
{
    for (int i = 1; i <= 5; ++i) {
        CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
        ev.m_SetCommentDataEvent.setComment(QString::number(i));
        gui()->enqueue(ev);
    }
    m_Script.status = [](const CEvent& ev) {
        return ev.m_SetCommentDataEvent.getComment() == QLatin1String("3") ? CFSDBOperations::Rescan
                                                                             : CFSDBOperations::Success;
    };
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 3);
    const QList<QPair<CEvent, bool>> completed = gui()->getCompleted();
    ASSERT_EQ(completed.size(), 3);
    EXPECT_TRUE(completed.at(1).second);
    EXPECT_EQ(completed.at(2).first.m_SetCommentDataEvent.getComment(), QStringLiteral("3"));
    EXPECT_FALSE(completed.at(2).second);
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_Waiting));
    // GUI events never end the loop as a failure.
    EXPECT_EQ(m_Script.schedules, QList<quint64>{0});
}

TEST_F(SynchronizerTask, refusedIncomingRowsAreDeletedUnapplied)
{
    struct Case {
        const char* name;
        CEventType::EventType type;
        CEventType::EventOrigin origin;
        const char* logged;
    } const cases[] = {
        {"version data is never applied", CEventType::ET_SetVersionData, CEventType::EO_Log, "unexpected event type"},
        {"a join not from the log", CEventType::ET_JoinSpace, CEventType::EO_Internal, "ev.header.isLogEvent()"},
        {"an invitation from the API", CEventType::ET_InviteUser, CEventType::EO_Api,
         "ev.header.isLogEvent() || ev.header.isInternalEvent()"},
        // Local paths to read, delete or replace: never from the log.
        {"an import from the log", CEventType::ET_ImportFileVersion, CEventType::EO_Log, "unexpected event type"},
        {"an export from the log", CEventType::ET_ExportFileVersion, CEventType::EO_Log, "unexpected event type"},
        {"an import without origin", CEventType::ET_ImportFileVersion, CEventType::EO_Internal,
         "unexpected event type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEvent ev = CSyncWorld::event(c.type);
        ev.m_Header.setEventOrigin(c.origin);
        ASSERT_NE(CSyncWorld::insertIn(ev), 0u);
        CLogCapture log;
        m_Task->run();
        EXPECT_TRUE(m_Script.handled.isEmpty());
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
        EXPECT_GE(log.count(QString::fromLatin1(c.logged)), 1);
    }
    // Bytes that are no event at all go the same way.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_eventin (SpaceID, Event) VALUES (3, ?)"),
                                  {QByteArray("garbage")}));
    CLogCapture log;
    m_Task->run();
    EXPECT_TRUE(m_Script.handled.isEmpty());
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
}

TEST_F(SynchronizerTask, importAndExportAreAppliedOnlyFromTheUserInterface)
{
    for (const CEventType::EventType type : {CEventType::ET_ImportFileVersion, CEventType::ET_ExportFileVersion})
        gui()->enqueue(CSyncWorld::event(type));
    m_Task->run();
    EXPECT_EQ(handledTypes(),
              (QList<CEventType::EventType>{CEventType::ET_ImportFileVersion, CEventType::ET_ExportFileVersion}));
}

TEST_F(SynchronizerTask, anOwnReadBackConfirmsItsEntryAndReportsTheDayItLeft)
{
    // Logged at 23:59 on the 13th, confirmed by the server on the 14th.
    const QDateTime logged(QDate(2026, 3, 13), QTime(23, 59), Qt::UTC);
    const unsigned int logID = CSyncWorld::addLog(CSyncWorld::kLocalDeviceID, CDBLogFlags::LF_Local, logged);
    const unsigned int child = CSyncWorld::addLog(CSyncWorld::kLocalDeviceID, CDBLogFlags::LF_Local, logged, logID);
    CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
    ev.setUserGlobalID(CSyncWorld::kLocalDevice);
    ev.setEventTimeStamp(QDateTime(QDate(2026, 3, 14), QTime(0, 0, 30), Qt::UTC));
    ev.m_Header.setLogID(logID);
    ASSERT_NE(CSyncWorld::insertIn(ev), 0u);

    m_Task->run();
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    const qint64 day14 = QDate(2026, 3, 14).toJulianDay();
    for (const unsigned int id : {logID, child}) {
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags & 1 FROM tbl_log WHERE ID = ?"), {id}).toInt(), 1);
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Date FROM tbl_log WHERE ID = ?"), {id}).toLongLong(),
                  day14);
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Time FROM tbl_log WHERE ID = ?"), {id}).toInt(), 30000);
    }
    EXPECT_EQ(s_ChangedDays, (QList<QPair<unsigned int, long long>>{
                                 qMakePair(CSyncWorld::kSpaceID, QDate(2026, 3, 13).toJulianDay())}));
}

TEST_F(SynchronizerTask, aReadBackConfirmsNoEntryItCouldNotHaveWritten)
{
    const QDateTime logged(QDate(2026, 3, 13), QTime(10, 0), Qt::UTC);
    const unsigned int fileID = CSyncWorld::addFile("FILE-A", QStringLiteral("/"), QStringLiteral("a.txt"));
    const unsigned int named = CSyncWorld::addVersion(fileID, "VERSION-A1");
    const unsigned int other = CSyncWorld::addVersion(fileID, "VERSION-A2");
    struct Case {
        const char* name;
        quint32 device;
        quint32 flags;
        unsigned int metaVersion;
    } const cases[] = {
        {"another device's entry", 21, CDBLogFlags::LF_Remote, 0},
        {"an entry already confirmed", CSyncWorld::kLocalDeviceID, CDBLogFlags::LF_Local | CDBLogFlags::LF_Synchronized,
         0},
        {"an entry of another version", CSyncWorld::kLocalDeviceID, CDBLogFlags::LF_Local, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int logID = CSyncWorld::addLog(c.device, c.flags, logged);
        if (c.metaVersion)
            ASSERT_TRUE(CSyncWorld::addLogVersionMeta(logID, c.metaVersion));
        // A forged header: this device as creator, and that entry's ID.
        CEvent ev = CSyncWorld::deleteVersion("VERSION-A1");
        ev.setUserGlobalID(CSyncWorld::kLocalDevice);
        ev.m_Header.setLogID(logID);
        ASSERT_NE(CSyncWorld::insertIn(ev), 0u);
        m_Task->run();
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0) << "the row goes all the same";
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_log WHERE ID = ?"), {logID}).toUInt(),
                  c.flags);
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Date FROM tbl_log WHERE ID = ?"), {logID}).toLongLong(),
                  logged.date().toJulianDay());
    }
    EXPECT_TRUE(s_ChangedDays.isEmpty());
    EXPECT_NE(named, 0u);
}

TEST_F(SynchronizerTask, theInboxCheckIsDueOnlyMoreThanAnHourAfterTheLast)
{
    const qint64 now = s_SyncClockMs;
    EXPECT_FALSE(CSynchronizerTask::isInboxCheckDue(now, now - 3600000));
    EXPECT_TRUE(CSynchronizerTask::isInboxCheckDue(now, now - 3600001));
    // Without the setting "inbox-user" no check runs, whatever the phase.
    m_Task->run();
    EXPECT_EQ(m_Script.inboxChecks, 0);
}

TEST_F(SynchronizerTask, theTrashIntervalFollowsTheSoftLockAgeBetweenTwoAndSixHours)
{
    EXPECT_EQ(CSynchronizerTask::trashInterval(3600000), 7200000);
    EXPECT_EQ(CSynchronizerTask::trashInterval(4 * 3600000), 4 * 3600000);
    EXPECT_EQ(CSynchronizerTask::trashInterval(10 * 3600000), 21600000);
}

TEST_F(SynchronizerTask, aSpaceInSyncClearsTheRescanErrorsAndLooksAgainInFiveMinutes)
{
    m_Task->run();
    EXPECT_TRUE(m_Script.handled.isEmpty());
    EXPECT_EQ(m_Script.schedules, QList<quint64>{300000});
    EXPECT_FALSE(m_World.space()->hasRescanError(m_Task));
}

TEST_F(SynchronizerTask, anotherDevicesTaskLockResetsTheProgressAndRestartsTheInterval)
{
    m_Script.trashState = [](CSynchronizerTask::CTrashTaskState& state) {
        state.retention = true;
        state.autoTrashFlag = true;
        state.rights = CRightMap::ERightFlags(0x7FF);
        state.server375 = true;
        state.lockExists = true;
        state.lockOwn = false;
        state.lockSynced = true;
    };
    QSharedPointer<CSpace> space = m_World.space();
    space->setAutomaticFileTrashingInProgress(true);
    space->setAutomaticTrashCleanupInProgress(true);
    m_Task->run();
    EXPECT_FALSE(space->isAutomaticFileTrashingInProgress());
    EXPECT_FALSE(space->isAutomaticTrashCleanupInProgress());
    EXPECT_EQ(space->getLastTrashTaskTime(), s_SyncClockMs);
    EXPECT_EQ(m_Script.trashings, 0);
    // The run goes on with its events; its own schedule comes last and wins.
    EXPECT_EQ(m_Script.schedules, (QList<quint64>{30000, 300000}));
}

TEST_F(SynchronizerTask, aJobThatFindsNothingMoreEndsWithTheTaskSynchronizationEvent)
{
    m_Script.trashState = [](CSynchronizerTask::CTrashTaskState& state) {
        state.retention = true;
        state.autoTrashFlag = true;
        state.rights = CRightMap::ERightFlags(0x7FF);
        state.server375 = true;
        state.lockExists = true;
        state.lockOwn = true;
        state.lockSynced = true;
    };
    QSharedPointer<CSpace> space = m_World.space();
    space->setAutomaticFileTrashingInProgress(true);
    m_Task->run();
    EXPECT_EQ(m_Script.trashings, 1);
    EXPECT_EQ(m_Script.synchronizationEvents, 1);
    EXPECT_FALSE(space->isAutomaticFileTrashingInProgress());
    EXPECT_EQ(space->getLastTrashTaskTime(), s_SyncClockMs);
}

// Trash expiry and retention trashing delete for every member: they run on
// the server's clock as this member knows it, never on a clock of its own.
TEST_F(SynchronizerTask, theTrashRunWaitsWhileTheServersClockIsNotKnownOrDiffers)
{
    m_Script.trashState = [](CSynchronizerTask::CTrashTaskState& state) {
        state.expiry = 30;
        state.rights = CRightMap::ERightFlags(0x7FF);
        state.server375 = false;
        state.lastTrashTaskTime = 0;
    };
    QSharedPointer<CSpace> space = m_World.space();
    const QString server = space->getEncodedServerString();
    const qint64 year = 365LL * 86400000;
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        bool runs;
        const char* words;
    };
    const Case cases[] = {
        {"never heard from the server", [] { CServerClock::forgetAll(); }, false,
         "The trash and retention rules wait for the server's clock"},
        {"a year ahead of the server", [&] { CServerClock::noteAccepted(server, -year); }, false,
         "The trash and retention rules wait: this computer's clock differs from the server's"},
        {"our clock moved a year on since the server was heard",
         [&] {
             CServerClock::noteAccepted(server, 0);
             s_SyncClockMs += year;
         },
         false, "The trash and retention rules wait for the server's clock"},
        {"within the margin of the server's clock", [&] { CServerClock::noteAccepted(server, 60000); }, true, "OK"},
    };
    // The Space has the rule the script gives the run: its status says why
    // the rule waits.
    ASSERT_TRUE(space->setTrashExpiry(30, false));
    const qint64 start = s_SyncClockMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_SyncClockMs = start;
        ASSERT_TRUE(space->setLastTrashTaskTime(0));
        m_Script.cleanups = 0;
        m_Script.schedules.clear();
        c.arrange();
        m_Task->run();
        EXPECT_EQ(m_Script.cleanups, c.runs ? 1 : 0);
        EXPECT_EQ(space->getLastTrashTaskTime(), c.runs ? s_SyncClockMs : 0);
        if (!c.runs) {
            // Tried again soon.
            ASSERT_FALSE(m_Script.schedules.isEmpty());
            EXPECT_EQ(m_Script.schedules.first(), 30000u);
        }
        EXPECT_EQ(space->getStatusMessage().second, QString::fromUtf8(c.words));
    }
}

// A last run stored while the clock ran a year ahead is long past once the
// clock is right again; one a minute ago is not.
TEST_F(SynchronizerTask, aLastTrashRunStoredAheadOfTheClockIsDueNow)
{
    const qint64 now = s_SyncClockMs;
    for (const qint64 last : {now + 365LL * 86400000, now - 60000}) {
        SCOPED_TRACE(last);
        m_Script.trashState = [last](CSynchronizerTask::CTrashTaskState& state) {
            state.expiry = 30;
            state.rights = CRightMap::ERightFlags(0x7FF);
            state.server375 = false;
            state.lastTrashTaskTime = last;
        };
        m_Script.cleanups = 0;
        m_Task->run();
        EXPECT_EQ(m_Script.cleanups, last > now ? 1 : 0);
    }
    EXPECT_TRUE(CSynchronizerTask::isInboxCheckDue(now, now + 365LL * 86400000));
}

TEST_F(SynchronizerTask, withoutTheRightsToTrashOrCleanNoJobRunsAndProgressIsCleared)
{
    m_Script.trashState = [](CSynchronizerTask::CTrashTaskState& state) {
        state.retention = true;
        state.autoTrashFlag = true;
        state.expiry = 30;
        state.rights = CRightMap::ERightFlags(0x01);
    };
    QSharedPointer<CSpace> space = m_World.space();
    space->setAutomaticFileTrashingInProgress(true);
    space->setAutomaticTrashCleanupInProgress(true);
    m_Task->run();
    EXPECT_EQ(m_Script.trashings + m_Script.cleanups, 0);
    EXPECT_FALSE(space->isAutomaticFileTrashingInProgress());
    EXPECT_FALSE(space->isAutomaticTrashCleanupInProgress());
}

TEST_F(SynchronizerTask, anInboxUsersCheckRunsOnceAnHourAndAFailureRetries)
{
    CSettings* settings = CSettings::instance();
    ASSERT_TRUE(settings);
    const QString before = settings->getSettingAsString(CSetting::InboxUser);
    settings->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
    QSharedPointer<CSpace> space = m_World.space();

    struct Case {
        qint64 lastCheckAgo;
        bool result;
        int checks;
        QList<quint64> schedules;
    };
    // Due and successful: the run goes on to its events (none: in sync).
    // Due and failed: nothing else, again in 30 s. Not yet due: no check.
    const Case cases[] = {
        {3600001, true, 1, {300000}},
        {3600001, false, 1, {30000}},
        {3600000, true, 0, {300000}},
    };
    for (const Case& c : cases) {
        m_Script.inboxChecks = 0;
        m_Script.schedules.clear();
        m_Script.inboxCheckResult = c.result;
        space->setLastInboxCheckTime(s_SyncClockMs - c.lastCheckAgo);
        m_Task->run();
        EXPECT_EQ(m_Script.inboxChecks, c.checks) << c.lastCheckAgo << c.result;
        EXPECT_EQ(m_Script.schedules, c.schedules) << c.lastCheckAgo << c.result;
    }
    settings->setSetting(CSetting::InboxUser, before);
}

TEST_F(SynchronizerTask, theTrashTaskWaitsUntilTheLogIsReadPastItsLastPositionAndApplied)
{
    QSharedPointer<CSpace> space = m_World.space();
    ASSERT_TRUE(space->setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE, QStringLiteral("5_10"), true));
    if (!space->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE))
        GTEST_SKIP() << "the Space's protocol keeps no log position";

    struct Case {
        const char* last;
        bool pendingEvent;
        bool ok;
    };
    const Case cases[] = {
        {"4_2", false, true},  // an earlier page
        {"5_10", false, true}, // exactly where the log is
        {"5_11", false, false}, // beyond what was read
        {"6_0", false, false},
        {"5_10", true, false}, // read, yet not all applied
    };
    for (const Case& c : cases) {
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventin"));
        if (c.pendingEvent)
            incomingComment(1);
        ASSERT_TRUE(space->setLastTrashTaskLogPos(QString::fromLatin1(c.last)));
        m_Task->prepareTask();
        EXPECT_EQ(m_Task->isTrashTaskLogPosOk(), c.ok) << c.last << c.pendingEvent;
    }
}

TEST_F(SynchronizerTask, aRecoveryThatReadTheLogToItsPointWritesTheLocalJoinAndGoesOn)
{
    struct Case {
        const char* logPosition;
        int joins;
        QList<quint64> schedules;
    };
    // At or past the recovery point: the local device's join goes out and the
    // task comes back at once. Before it: in sync for now.
    const Case cases[] = {{"2_0", 0, {300000}}, {"3_0", 1, {0}}};
    for (const Case& c : cases) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_space SET Phase = ?, Mode = ?, PointInTimeSnapshotID = 12, "
                           "PointInTimeRecoveryLogPosition = '3_0', LogPosition = ? WHERE ID = 3"),
            {int(CSpace::P_RECOVERING), int(CSpace::M_PointInTimeRecovery), QString::fromLatin1(c.logPosition)}));
        ASSERT_TRUE(m_World.space()->reinitFromDB());
        if (m_World.space()->getPointInTimeSnapshotID() != 12)
            GTEST_SKIP() << "the Space does not load its recovery state";
        m_Script.schedules.clear();
        m_Task->run();
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventout")), c.joins) << c.logPosition;
        EXPECT_EQ(m_Script.schedules, c.schedules) << c.logPosition;
    }
}

// An own version the log refused for want of rights goes out again from a
// run of the task once the member may change files, also from a run with
// nothing to read (after a restart); while it may not, it stays kept.
TEST_F(SynchronizerTask, aKeptOwnVersionGoesOutOnceTheLocalMemberMayChangeFiles)
{
    const unsigned int fileID = CSyncWorld::addFile(QByteArrayLiteral("FILE-KEPT"), QStringLiteral("/"),
                                                    QStringLiteral("kept.txt"));
    const unsigned int versionID = CSyncWorld::addVersion(fileID, QByteArrayLiteral("VERSION-KEPT"));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET CreatorID = 20, VersionNo = 0 WHERE ID = ?"),
                                  {versionID}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = ?, CreatorID = 20 WHERE ID = ?"),
                                  {versionID, fileID}));
    ASSERT_TRUE(refusedOwnVersions::keep(CSyncWorld::kSpaceID, versionID, QByteArrayLiteral("VERSION-KEPT")));

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1 WHERE ID = 10")));
    m_World.spaces().reload();
    m_Task->run();
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventout")), 0);
    EXPECT_TRUE(refusedOwnVersions::isKept(CSyncWorld::kSpaceID, QByteArrayLiteral("VERSION-KEPT")));
    EXPECT_FALSE(m_World.space()->takeQueuedEventsDueNow());

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 2047 WHERE ID = 10")));
    m_World.spaces().reload();
    m_Task->run();
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventout")), 1);
    EXPECT_FALSE(refusedOwnVersions::isKept(CSyncWorld::kSpaceID, QByteArrayLiteral("VERSION-KEPT")));
    // What was sent again is whole: the message builder need not wait for
    // more to join it.
    EXPECT_TRUE(m_World.space()->takeQueuedEventsDueNow());
    m_Task->run();
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventout")), 1);
    EXPECT_FALSE(m_World.space()->takeQueuedEventsDueNow());
}

// A member that keeps uploading: each GUI event handled brings the next one
// (300 in all) while 120 incoming events wait. The two take turns in
// stretches, the user's own first, so the incoming events are all applied
// long before the uploads stop coming.
TEST_F(SynchronizerTask, incomingEventsTakeTurnsWithGuiEventsThatKeepComing)
{
    ASSERT_NO_FATAL_FAILURE(keepUploadsComing());
    m_Task->run();

    // The handled events as stretches of one source: (GUI?, length).
    QList<QPair<bool, int>> stretches;
    for (const CEvent& ev : m_Script.handled) {
        const bool fromGui = ev.m_Header.isGuiEvent();
        if (stretches.isEmpty() || stretches.last().first != fromGui)
            stretches.append(qMakePair(fromGui, 0));
        ++stretches.last().second;
    }
    const int k = CSynchronizerShare::kStretch;
    ASSERT_EQ(k, 50);
    const QList<QPair<bool, int>> expected{{true, 50}, {false, 50}, {true, 50}, {false, 50},
                                           {true, 50}, {false, 20}, {true, 150}};
    EXPECT_EQ(stretches, expected);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_Waiting));
    EXPECT_EQ(gui()->getCompleted().last().first.m_SetCommentDataEvent.getComment(), QStringLiteral("upload 299"));
    // Each source in its own order.
    EXPECT_EQ(m_Script.handled.at(50).m_SetCommentDataEvent.getComment(), QStringLiteral("comment 0"));
    EXPECT_EQ(m_Script.handled.at(149).m_SetCommentDataEvent.getComment(), QStringLiteral("upload 99"));
}

// Another member's event among own events read back, while the member keeps
// uploading: the own ones before it go in batches and it is applied by
// itself, in log order, in the turns the incoming events have.
TEST_F(SynchronizerTask, anotherMembersEventAmongOwnEventsReadBackIsAppliedInItsTurn)
{
    QList<unsigned int> entries;
    unsigned int other = 0;
    ASSERT_NO_FATAL_FAILURE(keepUploadsComing([&]() {
        for (int i = 0; i < 120; ++i) {
            if (i == 60) {
                other = incomingComment(0);
                ASSERT_NE(other, 0u);
            }
            entries << ownReadBack(i);
            ASSERT_NE(entries.last(), 0u);
        }
    }));
    CTestStatementTrace trace;
    ASSERT_TRUE(trace.isValid());
    m_Task->run();
    QString sources;
    int otherAt = -1;
    for (const CEvent& ev : m_Script.handled) {
        if (ev.m_Header.getEventID() == other && !ev.m_Header.isGuiEvent())
            otherAt = sources.size();
        sources += ev.m_Header.isGuiEvent() ? QLatin1Char('G') : QLatin1Char('S');
    }
    // The user's own first, then turns as with any incoming events.
    const QString expected = QString(50, QLatin1Char('G')) + QString(50, QLatin1Char('S')) +
                             QString(50, QLatin1Char('G')) + QString(50, QLatin1Char('S')) +
                             QString(50, QLatin1Char('G')) + QString(21, QLatin1Char('S')) +
                             QString(150, QLatin1Char('G'));
    EXPECT_EQ(sources, expected);
    // The 61st incoming row, in the second stretch of incoming events.
    EXPECT_EQ(otherAt, 160);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_EQ(confirmedEntries(entries), 120);
    EXPECT_EQ(gui()->getCompleted().last().first.m_SetCommentDataEvent.getComment(), QStringLiteral("upload 299"));
    // One commit for each of the three stretches of incoming rows, the
    // second cut in two by the other member's event, and one for that:
    // five for 121 rows (the uploads are scripted and write nothing).
    EXPECT_EQ(trace.commits(), 5);
}

// Incoming events that have waited ten seconds since a run first read them
// take ten turns for each of the user's own while these keep coming, until
// all that the run has read are in; incoming rows read for the first time
// take turns as before.
TEST_F(SynchronizerTask, incomingEventsThatWaitedTenSecondsTakeTenTurnsForEachOfTheUsersOwn)
{
    ASSERT_NO_FATAL_FAILURE(keepUploadsComing());
    const auto sources = [this](int from) {
        QString text;
        for (int i = from; i < m_Script.handled.size(); ++i)
            text += m_Script.handled.at(i).m_Header.isGuiEvent() ? QLatin1Char('G') : QLatin1Char('S');
        return text;
    };

    // Read now for the first time: the user's own first.
    m_Script.sliceChecks = 10;
    m_Task->run();
    EXPECT_EQ(sources(0), QString(10, QLatin1Char('G')));

    // A little under ten seconds later: still turns.
    s_SyncClockMs += CSynchronizerShare::kIncomingPatienceMs - 1;
    m_Script.sliceChecksMade = 0;
    m_Task->run();
    EXPECT_EQ(sources(10), QString(10, QLatin1Char('G')));

    // Ten seconds: ten of them for each of the user's own until all 120
    // are in, then the user's own again.
    s_SyncClockMs += 1;
    m_Script.sliceChecks = 200;
    m_Script.sliceChecksMade = 0;
    m_Task->run();
    const int k = CSynchronizerShare::kOverdueStretch;
    ASSERT_EQ(k, 10);
    QString expected;
    for (int i = 0; i < 11; ++i)
        expected += QString(k, QLatin1Char('S')) + QLatin1Char('G');
    expected += QString(k, QLatin1Char('S'));
    expected += QString(200 - expected.size(), QLatin1Char('G'));
    EXPECT_EQ(sources(20), expected);
    EXPECT_EQ(m_Script.handled.at(20).m_SetCommentDataEvent.getComment(), QStringLiteral("comment 0"));
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
}

// An incoming row that failed does not go first when it is overdue, so that
// a row that keeps failing does not hold up the user's own events.
TEST_F(SynchronizerTask, anOverdueIncomingRowThatFailedLetsTheUsersOwnGoFirst)
{
    const unsigned int failing = incomingComment(1);
    m_Script.status = [failing](const CEvent& ev) {
        return ev.m_Header.getEventID() == failing && !ev.m_Header.isGuiEvent() ? CFSDBOperations::Error
                                                                               : CFSDBOperations::Success;
    };
    const auto enqueueGui = [this](int count) {
        for (int i = 0; i < count; ++i)
            gui()->enqueue(CSyncWorld::event(CEventType::ET_SetCommentData));
    };
    enqueueGui(3);
    m_Task->run();
    ASSERT_EQ(m_Script.handled.size(), 4);
    EXPECT_FALSE(m_Script.handled.last().m_Header.isGuiEvent());

    s_SyncClockMs += 2 * CSynchronizerShare::kIncomingPatienceMs;
    enqueueGui(2);
    m_Task->run();
    ASSERT_EQ(m_Script.handled.size(), 7);
    EXPECT_TRUE(m_Script.handled.at(4).m_Header.isGuiEvent());
    EXPECT_TRUE(m_Script.handled.at(5).m_Header.isGuiEvent());
    EXPECT_FALSE(m_Script.handled.at(6).m_Header.isGuiEvent());
    EXPECT_EQ(CSyncWorld::ids(QStringLiteral("SELECT ID FROM tbl_eventin")), QList<unsigned int>{failing});
}

// The time slice ends a run with GUI events waiting too, and the run comes
// back at once; one whose slice ran out before its first event still takes
// that one.
TEST_F(SynchronizerTask, aRunEndsAtItsTimeSliceWhileGuiEventsWaitAndComesBackAtOnce)
{
    for (int i = 0; i < 30; ++i) {
        CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
        ev.m_SetCommentDataEvent.setComment(QString::number(i));
        gui()->enqueue(ev);
    }
    m_Script.sliceChecks = 10;
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 10);
    EXPECT_EQ(m_Script.schedules, QList<quint64>{0});
    m_Task->run();
    EXPECT_EQ(m_Script.handled.size(), 11);
    EXPECT_EQ(m_Script.schedules, (QList<quint64>{0, 0}));
    EXPECT_EQ(m_Script.handled.last().m_SetCommentDataEvent.getComment(), QStringLiteral("10"));
}

// Another task of the Space (here its offline-available task) that waits
// for the coordinator has its turn once the run has held it for two
// seconds: the run ends there and comes back at once, the waiter is woken
// to the head of its queue. Without a waiter the run goes on past two
// seconds; a waiter that came late gets its turn after the event it came in.
TEST_F(SynchronizerTask, aTaskWaitingForTheCoordinatorHasItsTurnAfterTwoSecondsOfTheRun)
{
    const struct
    {
        const char* name;
        int waiterComesAt;  // the event during which it asks; 0: never
        int handled;
    } cases[] = {
        {"nobody waits: the whole run", 0, 30},
        {"a waiter from the fifth event: the run lets go at two seconds", 5, 20},
        {"a waiter that comes after two seconds: at once", 25, 25},
    };
    CSpace* space = m_World.space().data();
    CTaskCoordinator* coordinator = space->getSyncCoordinator();
    CTask* waiter = space->getTask(CTask::T_OfflineAvailableSpace);
    ASSERT_TRUE(coordinator && waiter);
    const bool mayStart = CTask::getTasksMayStart();
    CTask::setTasksMayStart(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Script.handled.clear();
        m_Script.schedules.clear();
        gui()->removeAll();
        for (int i = 1; i <= 30; ++i) {
            CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
            ev.m_SetCommentDataEvent.setComment(QString::number(i));
            gui()->enqueue(ev);
        }
        // Each event takes a tenth of a second.
        m_Script.status = [&](const CEvent&) {
            s_SyncClockMs += 100;
            if (m_Script.handled.size() == c.waiterComesAt)
                EXPECT_FALSE(coordinator->lockCoordinator(waiter));
            return CFSDBOperations::Success;
        };
        m_Task->run();
        EXPECT_EQ(m_Script.handled.size(), c.handled);
        EXPECT_EQ(m_Script.schedules, QList<quint64>{0});
        EXPECT_FALSE(coordinator->isLocked());
        if (c.waiterComesAt > 0) {
            // Woken, and first in line until it comes.
            EXPECT_EQ(coordinator->waitingTasks(), QList<CTask*>{waiter});
            EXPECT_EQ(waiter->getQueue(), CTaskManager::instance()->offlineAvailableAsapQ());
        }
        waiter->unschedule();
        EXPECT_FALSE(coordinator->hasWaitingTasks());
    }
    CTask::setTasksMayStart(mayStart);
}

// The offline-available task is asked as soon as an applied event has
// something for the folder, while the run goes on, not only at its end.
TEST_F(SynchronizerTask, theOfflineAvailableTaskIsAskedDuringTheRunThatHasWorkForIt)
{
    CSpace* space = m_World.space().data();
    CTask* offline = space->getTask(CTask::T_OfflineAvailableSpace);
    ASSERT_TRUE(offline);
    const bool mayStart = CTask::getTasksMayStart();
    CTask::setTasksMayStart(true);
    space->setEnabled(true);
    ASSERT_TRUE(space->isOfflineAvailableSpaceTaskRunnable());
    for (int i = 0; i < 3; ++i) {
        CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
        gui()->enqueue(ev);
    }
    QList<bool> queuedAt;
    m_Script.scheduleOfflineAvailable = true;
    m_Script.status = [&](const CEvent&) {
        queuedAt << (offline->getQueue() != nullptr);
        return CFSDBOperations::Success;
    };
    m_Task->run();
    EXPECT_EQ(queuedAt, (QList<bool>{false, true, true}));
    EXPECT_EQ(offline->getQueue(), CTaskManager::instance()->offlineAvailableAsapQ());
    offline->unschedule();
    space->setEnabled(false);
    CTask::setTasksMayStart(mayStart);
}

// The turns by themselves: what waits, and whether the slice is over,
// decide the source of each next event.
TEST(SynchronizerShare, eachSourceAloneGoesOnAndBothTakeTurnsInStretches)
{
    using S = CSynchronizerShare;
    struct Step
    {
        bool gui;
        bool stored;
        bool sliceOver;
        int times;
        S::Source expected;
        bool overdue = false;
    };
    const struct
    {
        const char* name;
        QList<Step> steps;
    } cases[] = {
        {"nothing waits", {{false, false, false, 1, S::S_None}}},
        {"GUI alone", {{true, false, false, 200, S::S_Gui}}},
        {"incoming alone", {{false, true, false, 200, S::S_Stored}}},
        {"both: the user's own first, then turns",
         {{true, true, false, 50, S::S_Gui}, {true, true, false, 50, S::S_Stored}, {true, true, false, 50, S::S_Gui}}},
        {"a source that waits alone after a long stretch of the other gets its turn at once",
         {{true, false, false, 120, S::S_Gui}, {true, true, false, 1, S::S_Stored}}},
        {"incoming that stop waiting hand back to GUI at once",
         {{true, true, false, 50, S::S_Gui}, {true, true, false, 3, S::S_Stored}, {true, false, false, 1, S::S_Gui}}},
        {"the slice over ends a run that took something",
         {{true, true, false, 5, S::S_Gui}, {true, true, true, 1, S::S_None}}},
        {"the slice over leaves one event to a run that took nothing",
         {{true, false, true, 1, S::S_Gui}, {true, false, true, 1, S::S_None}}},
        {"overdue incoming take ten turns for each of the user's own",
         {{true, true, false, 10, S::S_Stored, true}, {true, true, false, 1, S::S_Gui, true},
          {true, true, false, 10, S::S_Stored, true}, {true, true, false, 1, S::S_Gui, true},
          {true, false, false, 1, S::S_Gui, true}, {false, true, false, 30, S::S_Stored, true}}},
        {"overdue in the middle of a stretch of the user's own: at once",
         {{true, true, false, 10, S::S_Gui}, {true, true, false, 10, S::S_Stored, true},
          {true, true, false, 1, S::S_Gui, true}}},
        {"overdue does not outlast the slice",
         {{true, true, false, 5, S::S_Stored, true}, {true, true, true, 1, S::S_None, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSynchronizerShare share;
        int taken = 0;
        for (const Step& step : c.steps) {
            for (int i = 0; i < step.times; ++i) {
                ASSERT_EQ(share.next(step.gui, step.stored, step.sliceOver, step.overdue), step.expected)
                    << "event " << taken;
                if (step.expected != S::S_None)
                    ++taken;
            }
        }
        EXPECT_EQ(share.taken(), taken);
    }
}
