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
    CEvent ev = CSyncWorld::event(CEventType::ET_SetVersionData);
    ev.m_SetVersionDataEvent.setVersionGlobalID("VERSION-OF-THIS-EVENT");
    CLogCapture log;
    EXPECT_FALSE(synchronizer.process(ev));
    EXPECT_EQ(synchronizer.m_Status, CFSDBOperations::Error);
    EXPECT_TRUE(synchronizer.m_EventGroupGlobalID.isEmpty());
    EXPECT_FALSE(synchronizer.m_FileSystemChanged);
    EXPECT_EQ(synchronizer.m_CurrentEvent.m_SetVersionDataEvent.getVersionGlobalID(),
              QByteArray("VERSION-OF-THIS-EVENT"));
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

// ---- Dispatch ------------------------------------------------------------------------------------

TEST_F(Synchronizer, typesWithoutHandlerEndWithErrorAndTheAssertionFalse)
{
    for (CEventType::EventType type : {CEventType::ET_SetVersionData, CEventType::ET_CreateSnapshot,
                                       CEventType::ET_DeleteSnapshot, CEventType::ET_FS_FileCreated,
                                       CEventType::ET_TaskSynchronization}) {
        SCOPED_TRACE(int(type));
        CSynchronizer synchronizer(m_World.space().data(), m_Task);
        CEvent ev = CSyncWorld::event(type);
        CLogCapture log;
        EXPECT_FALSE(synchronizer.process(ev));
        EXPECT_EQ(synchronizer.m_Status, CFSDBOperations::Error);
        EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
    }
}

TEST_F(Synchronizer, everyEventStartsWithSuccessAndCarriesItsLogIDBack)
{
    CSynchronizer synchronizer(m_World.space().data(), m_Task);
    CEvent failing = CSyncWorld::event(CEventType::ET_SetVersionData);
    EXPECT_FALSE(synchronizer.process(failing));
    ASSERT_EQ(synchronizer.m_Status, CFSDBOperations::Error);

    // A version made in the user interface: its entry's ID goes into the
    // event, which also goes out to the others.
    CEvent ev = CSyncWorld::createFile("FILE-OF-THE-INTERFACE-0000000001", "VERSION-OF-THE-INTERFACE-0000001",
                                       QStringLiteral("/"), QStringLiteral("ui.txt"));
    ev.setUserGlobalID(CSyncWorld::kLocalDevice);
    ev.setUserName(QStringLiteral("alice"));
    ev.m_Header.setEventOrigin(CEventType::EO_Gui);
    ev.m_CreateFileVersionEvent.setFileCreatorID(CSyncWorld::kLocalDevice);
    ev.m_CreateFileVersionEvent.setVersionCreatorID(CSyncWorld::kLocalDevice);
    ev.m_CreateFileVersionEvent.setFileCreateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    ev.m_CreateFileVersionEvent.setVersionCreateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    ev.m_CreateFileVersionEvent.setResourceGlobalID("RESOURCE-OF-THE-INTERFACE-000001");
    ev.m_CreateFileVersionEvent.setSize(3);
    ASSERT_TRUE(synchronizer.process(ev));
    EXPECT_EQ(synchronizer.m_Status, CFSDBOperations::Success);
    const QList<unsigned int> entries = CSyncWorld::ids(QStringLiteral("SELECT ID FROM tbl_log"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(ev.m_Header.getLogID(), entries.first());
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventout")), 1);
    EXPECT_TRUE(synchronizer.m_ScheduleMessageBuilder);
}

TEST_F(Synchronizer, aMemberEventTheUserManagerRefusesEndsWithError)
{
    CSynchronizer synchronizer(m_World.space().data(), m_Task);
    CEvent kick = CSyncWorld::event(CEventType::ET_KickUser);
    kick.setUserGlobalID("DEVICE-NOBODY-KNOWS");
    kick.m_KickUserEvent.setUserName(QStringLiteral("bob"));
    CLogCapture log;
    EXPECT_FALSE(synchronizer.process(kick));
    EXPECT_EQ(synchronizer.m_Status, CFSDBOperations::Error);
}
