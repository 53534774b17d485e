// The delayed synchroniser over the Space's real delayed-event manager and
// database file, with a scripted processor: the order in which parked events
// are retried, what a failure or a time slice leaves for later, and the
// schedule each run leaves.
#include "CSynchronizerScript.h"
#include "CSyncWorld.h"

#include "db/CDBAPI.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "sync/CDelayedEventManager.h"

#include <gtest/gtest.h>

namespace {

class DelayedSynchronizerTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        m_Task = CTask::create<CTestDelayedSynchronizerTask>(CSyncWorld::kSpaceID, &m_Script);
    }
    void TearDown() override { delete m_Task; }

    CDelayedEventManager* manager() { return m_World.space()->getDelayedEventManager(); }
    // Parks a new folder event at "/<name>" and returns its incoming ID.
    unsigned int parkFolder(const QString& name)
    {
        CEvent ev = CSyncWorld::createDirectory(QStringLiteral("/"), name);
        const unsigned int id = CSyncWorld::insertIn(ev);
        EXPECT_TRUE(manager()->add(ev));
        return id;
    }
    QStringList handledNames() const
    {
        QStringList names;
        for (const CEvent& ev : m_Script.handled)
            names << ev.m_CreateDirectoryEvent.getName();
        return names;
    }
    static int parkedRows() { return CSyncWorld::count(QStringLiteral("tbl_eventdelayed")); }

    CSyncWorld m_World;
    CSyncScript m_Script;
    CTestDelayedSynchronizerTask* m_Task = nullptr;
};

} // namespace

TEST_F(DelayedSynchronizerTask, isMadeAsItsQueueExpectsIt)
{
    EXPECT_EQ(m_Task->getTaskType(), CTask::T_DelayedSynchronizer);
    EXPECT_EQ(m_Task->getTaskName(), QStringLiteral("CDelayedSynchronizerTask-3"));
    EXPECT_EQ(m_Task->getExpiry(), 10000);
}

TEST_F(DelayedSynchronizerTask, withNothingParkedItLooksAgainInFiveMinutes)
{
    m_Task->run();
    EXPECT_TRUE(m_Script.handled.isEmpty());
    EXPECT_EQ(m_Script.schedules, QList<quint64>{300000});
    EXPECT_FALSE(m_World.space()->hasRescanError(m_Task));
}

TEST_F(DelayedSynchronizerTask, retriedEventsLeaveTheStoreAndTheNextRunComesAtOnce)
{
    parkFolder(QStringLiteral("a"));
    parkFolder(QStringLiteral("a"));
    m_Task->run();
    EXPECT_EQ(handledNames(), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
    EXPECT_EQ(parkedRows(), 0);
    EXPECT_EQ(m_Script.schedules, QList<quint64>{0});
    CEvent probe = CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("a"));
    EXPECT_FALSE(manager()->hasToBeDelayed(probe));
}

TEST_F(DelayedSynchronizerTask, aGroupWhoseFirstRetryWaitsKeepsAllItsEventsAndTheNextGroupStillRuns)
{
    const unsigned int first = parkFolder(QStringLiteral("a"));
    parkFolder(QStringLiteral("a"));
    parkFolder(QStringLiteral("a"));
    parkFolder(QStringLiteral("b"));
    m_Script.status = [](const CEvent& ev) {
        return ev.m_CreateDirectoryEvent.getName() == QLatin1String("a") ? CFSDBOperations::Delay
                                                                          : CFSDBOperations::Success;
    };
    m_Task->run();
    EXPECT_EQ(handledNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(parkedRows(), 3);
    EXPECT_EQ(CSyncWorld::ids(QStringLiteral("SELECT MIN(OriginalEventID) FROM tbl_eventdelayed")),
              QList<unsigned int>{first});
    EXPECT_EQ(m_Script.schedules, QList<quint64>{60000});
}

TEST_F(DelayedSynchronizerTask, anUnreadableRowIsRemovedWithoutCountingAsAFailure)
{
    const unsigned int broken = parkFolder(QStringLiteral("a"));
    parkFolder(QStringLiteral("a"));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_eventdelayed SET Event = ? WHERE OriginalEventID = ?"),
                                  {QByteArray("garbage"), broken}));
    CLogCapture log;
    m_Task->run();
    // The group ends with the dropped row; its next event waits for the next
    // run, which comes at once.
    EXPECT_TRUE(m_Script.handled.isEmpty());
    EXPECT_EQ(parkedRows(), 1);
    EXPECT_EQ(m_Script.schedules, QList<quint64>{0});

    m_Task->run();
    EXPECT_EQ(handledNames(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(parkedRows(), 0);
}

TEST_F(DelayedSynchronizerTask, aTimeSliceEndingInAGroupLeavesTheRestForAnImmediateRun)
{
    parkFolder(QStringLiteral("a"));
    parkFolder(QStringLiteral("b"));
    parkFolder(QStringLiteral("b"));
    parkFolder(QStringLiteral("c"));
    // Time for two retries only.
    m_Script.sliceChecks = 2;
    m_Task->run();
    EXPECT_EQ(handledNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(parkedRows(), 2);
    EXPECT_EQ(m_Script.schedules, QList<quint64>{0});

    m_Script.sliceChecks = -1;
    m_Task->run();
    EXPECT_EQ(handledNames(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(parkedRows(), 0);
}

TEST_F(DelayedSynchronizerTask, onlyTypesTheStoreCanParkAreRetried)
{
    CDelayedSynchronizerTask* task = m_Task;
    CLogCapture log;
    EXPECT_TRUE(task->checkEvent(CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("a"))));
    EXPECT_FALSE(task->checkEvent(CSyncWorld::event(CEventType::ET_SetCommentData)));
    EXPECT_EQ(log.count(QStringLiteral("unexpected event type")), 1);
    // The origin plays no part.
    CEvent fromGui = CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("a"));
    fromGui.m_Header.setEventOrigin(CEventType::EO_Gui);
    EXPECT_TRUE(task->checkEvent(fromGui));
}
