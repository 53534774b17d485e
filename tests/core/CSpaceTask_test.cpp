// Tasks bound to one Space: their names, listings, queues, and a run whose
// Space no longer exists.
#include "CTestTasks.h"

#include "core/CTaskQueue.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>

#include <iostream>

namespace {

class CSpaceTaskTest : public CTaskSystemTest
{
};

} // namespace

TEST_F(CSpaceTaskTest, namedAfterTheTaskAndTheSpace)
{
    EXPECT_EQ(make<CTestSpaceTask>(CTask::T_Synchronizer, 7u, QStringLiteral("CSynchronizerTask"))->getTaskName(),
              QStringLiteral("CSynchronizerTask-7"));
    EXPECT_EQ(make<CTestSpaceTask>(CTask::T_Synchronizer, 7u, QString())->getTaskName(), QStringLiteral("-7"));
    CTestSpaceTask* task = make<CTestSpaceTask>(CTask::T_Downloader, 12u, QStringLiteral("CDownloaderTask"),
                                                QStringLiteral("downloads"));
    EXPECT_EQ(task->getSpaceID(), 12u);
    // The Space name is empty until a run found the Space.
    EXPECT_EQ(task->getTaskDescriptionList(CTask::TaskDescriptionFields(7)),
              (QStringList{QStringLiteral("CDownloaderTask-12"), QStringLiteral("downloads"), QString()}));
    EXPECT_EQ(task->getTaskDescriptionList(CTask::TDF_SpaceName), QStringList{QString()});
}

TEST_F(CSpaceTaskTest, scanAndOfflineTasksUseTheirOwnQueuesWhenDueAtOnce)
{
    struct Case
    {
        const char* name;
        CTask* task;
        CTaskQueue* queue;
    };
    CTestScanTask* otherScan = make<CTestScanTask>(1u);
    CTestOfflineTask* otherOffline = make<CTestOfflineTask>(1u);
    otherScan->scheduleAsap(false);
    otherOffline->scheduleAsap(false);
    const Case cases[] = {
        {"scan", make<CTestScanTask>(7u), manager()->scanAsapQ()},
        {"offline", make<CTestOfflineTask>(7u), manager()->offlineAvailableAsapQ()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.task->schedule(0);
        EXPECT_EQ(c.task->getQueue(), c.queue);
        EXPECT_EQ(c.queue->waitingTasks().last(), c.task);
        c.task->unschedule();

        c.task->schedule(5000);
        EXPECT_EQ(c.task->getQueue(), manager()->terminQ());
        // Asked for at once while waiting in SCHED: moved, to the front.
        c.task->scheduleAsap(true);
        EXPECT_EQ(c.task->getQueue(), c.queue);
        EXPECT_EQ(c.queue->waitingTasks().first(), c.task);
        EXPECT_TRUE(manager()->terminQ()->isEmpty());
        c.task->unschedule();
    }
}

TEST_F(CSpaceTaskTest, taskOfAGoneSpacePerformsWithoutItsSpace)
{
    CTestDatabase database;
    ASSERT_TRUE(database.createSchemaFromCopy());
    CTestSpaceTask* task = make<CTestSpaceTask>(CTask::T_Synchronizer, 4711u, QStringLiteral("CSynchronizerTask"));
    task->scheduleAsap(false);
    EXPECT_EQ(performNext(manager()->asapQ()), task);
    EXPECT_EQ(task->runs, 1);
    EXPECT_EQ(task->runsWithSpace, 0);
    EXPECT_EQ(task->getSpaceName(), QString());
}

// Where Spaces are not synchronised into the file system there is no SCANA
// queue; the setting is made once per process.
KL_TEST_HELPER(spaceTasksWithoutFileSystemSync)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::cerr << "failed: " << what << std::endl;
            ++failures;
        }
    };
    CSettings::instance()->setSyncToFileSystemSupported(false);
    CTask::setTasksMayStart(true);
    CTaskManager* manager = CTaskManager::instance();
    manager->initialize();
    check(manager->taskThreadCount() == 8, "eight workers");
    CTestScanTask* scan = CTask::create<CTestScanTask>(7u);
    {
        CLogCapture log;
        check(manager->scanAsapQ() == nullptr, "no SCANA queue");
        check(log.assertions("!m_ScanAsapQueue.isNull()") == 1, "missing queue reported");
    }
    {
        CLogCapture log;
        scan->schedule(0);
        check(scan->getQueue() == nullptr, "nothing queued");
        check(log.assertions("!m_ScanAsapQueue.isNull()") == 1, "missing queue reported");
        check(log.assertions("!info.isNull()") == 1, "null schedule reported");
    }
    scan->schedule(5000);
    check(scan->getQueue() == manager->terminQ(), "delayed scan in SCHED");
    manager->shutdownTasks(true);
    check(manager->taskThreadCount() == 0, "stopped");
    delete scan;
    return failures;
}

TEST(CSpaceTaskQueues, withoutFileSystemSyncThereIsNoScanQueue)
{
    QString output;
    EXPECT_EQ(runChild(QStringLiteral("spaceTasksWithoutFileSystemSync"), &output), 0) << output.toStdString();
}
