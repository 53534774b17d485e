// The frame of the synchroniser's processor: what it resets per event, its
// gate, and the steps that wait for the rest of the synchroniser, which must
// not claim an event as done.
#include "CSynchronizerScript.h"
#include "CSyncWorld.h"

#include "core/CSoftLocks.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"

#include <gtest/gtest.h>

namespace {

class Synchronizer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        m_Task = CTask::create<CTestSynchronizerTask>(CSyncWorld::kSpaceID, &m_Script);
    }
    void TearDown() override { delete m_Task; }

    CSyncWorld m_World;
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
};

} // namespace

TEST_F(Synchronizer, anEventWithoutHandlerStaysQueuedAndTheFrameStartsAfresh)
{
    CSynchronizer synchronizer(m_World.space().data(), m_Task);
    synchronizer.m_Status = CFSDBOperations::Delay;
    synchronizer.m_EventGroupGlobalID = "GROUP-OF-THE-LAST-EVENT";
    synchronizer.m_FileSystemChanged = true;
    CEvent ev = CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("d"));
    CLogCapture log;
    EXPECT_FALSE(synchronizer.process(ev));
    EXPECT_EQ(synchronizer.m_Status, CFSDBOperations::Error);
    EXPECT_TRUE(synchronizer.m_EventGroupGlobalID.isEmpty());
    EXPECT_FALSE(synchronizer.m_FileSystemChanged);
    EXPECT_EQ(synchronizer.m_CurrentEvent.m_CreateDirectoryEvent.getName(), QStringLiteral("d"));
}

TEST_F(Synchronizer, aChangedFolderKeepsTheEventRunnableUntilItIsFinished)
{
    CSynchronizer synchronizer(m_World.space().data(), m_Task);
    m_Script.runnable = false;
    EXPECT_FALSE(synchronizer.isRunnable());
    synchronizer.m_FileSystemChanged = true;
    EXPECT_TRUE(synchronizer.isRunnable());
    m_Script.runnable = true;
    synchronizer.m_FileSystemChanged = false;
    EXPECT_TRUE(synchronizer.isRunnable());
}

TEST_F(Synchronizer, theTaskSynchronizationEventNeedsAServerOfVersion375)
{
    CSynchronizer synchronizer(m_World.space().data(), m_Task);
    EXPECT_FALSE(synchronizer.createTaskSynchronizationEvent(QStringLiteral("SpaceTrashTask"), CSoftLock()));
    EXPECT_EQ(synchronizer.m_Status, CFSDBOperations::Error);
    EXPECT_FALSE(synchronizer.m_ScheduleMessageBuilder);
}
