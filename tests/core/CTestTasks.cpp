#include "CTestTasks.h"

#include "core/CTaskQueue.h"

#include "support/CTaskRunOnce.h"
#include "support/TestHelperProcess.h"

#include <QProcess>

#include <QElapsedTimer>

// ---- CProgress --------------------------------------------------------------------------------

CProgress& CProgress::instance()
{
    static CProgress progress;
    return progress;
}

void CProgress::notify()
{
    CMutexLocker lock(&m_Mutex);
    ++m_Generation;
    m_Changed.wakeAll();
}

bool CProgress::waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        quint64 seen = 0;
        {
            CMutexLocker lock(&m_Mutex);
            seen = m_Generation;
        }
        // Evaluated without the mutex: conditions take task locks, and tasks
        // notify while holding theirs.
        if (condition())
            return true;
        const qint64 left = milliseconds - timer.elapsed();
        if (left <= 0)
            return false;
        CMutexLocker lock(&m_Mutex);
        // Woken by every step of every test task; the short bound covers
        // conditions that change without one (a thread ending).
        if (m_Generation == seen)
            m_Changed.wait(&m_Mutex, static_cast<unsigned long>(qMin<qint64>(left, 50)));
    }
}

// ---- Test tasks ---------------------------------------------------------------------------------

CTestTask::CTestTask(Task type, const QString& name, qint64 expiry, const QString& description)
    : CTask(type, name, description, expiry)
{
}

void CTestTask::performTask()
{
    lastThread = QThread::currentThreadId();
    ++starts;
    CProgress::instance().notify();
    if (onPerform)
        onPerform(this);
    ++runs;
    CProgress::instance().notify();
}

void CTestTask::exitPerform()
{
    CTask::exitPerform();
    ++exits;
    CProgress::instance().notify();
}

CTestSpaceTask::CTestSpaceTask(Task type, quint32 spaceId, const QString& name, const QString& description,
                               qint64 expiry)
    : CSpaceTask(type, spaceId, name, description, expiry)
{
}

void CTestSpaceTask::performTask()
{
    if (m_TaskSpace)
        ++runsWithSpace;
    if (onPerform)
        onPerform(this);
    ++runs;
    CProgress::instance().notify();
}

void CTestSpaceTask::exitPerform()
{
    CSpaceTask::exitPerform();
    ++exits;
    CProgress::instance().notify();
}

// ---- Helpers ------------------------------------------------------------------------------------

CTask* performNext(CTaskQueue* queue)
{
    CTask* task = queue->nextTask();
    if (!task)
        return nullptr;
    inHeldTaskRun(task, [task] {
        task->prepareTask();
        task->performTask();
    });
    return task;
}


int runChild(const QString& name, QString* output, const QStringList& arguments, int milliseconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startTestHelper(process, name, arguments);
    const bool finished = process.waitForFinished(milliseconds);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// ---- CTaskSystemTest ----------------------------------------------------------------------------

void CTaskSystemTest::SetUp()
{
    CTask::s_AppState.store(CTask::AS_Running);
    CTask::setTasksMayStart(true);
    manager()->shutdownTasks(true);
    ASSERT_EQ(manager()->taskThreadCount(), 0);
    manager()->resetQueues();
}

void CTaskSystemTest::TearDown()
{
    CTask::s_AppState.store(CTask::AS_Running);
    manager()->shutdownTasks(true);
    EXPECT_EQ(manager()->taskThreadCount(), 0);
    m_Tasks.clear();
}

void CTaskSystemTest::destroy(CTask* task)
{
    for (auto it = m_Tasks.begin(); it != m_Tasks.end(); ++it) {
        if (it->get() == task) {
            m_Tasks.erase(it);
            return;
        }
    }
}
