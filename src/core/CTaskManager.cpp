#include "core/CTaskManager.h"

#include "core/CAsapTaskQueue.h"
#include "core/CScheduleTaskQueue.h"
#include "core/CSpaceTask.h"
#include "core/CTaskThread.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <ctime>

KL_DEFINE_SINGLETON(CTaskManager, klTaskManager)

namespace {

constexpr int c_ShutdownRounds = 100;
constexpr int c_ShutdownRoundMs = 100;

// Deletion and shutdown go through the queues in this order.
constexpr int c_StopOrder[] = {CTaskQueue::TQ_ScanAsap, CTaskQueue::TQ_OfflineAvailableAsap, CTaskQueue::TQ_Asap,
                               CTaskQueue::TQ_Schedule};

bool isSyncToFileSystemSupported()
{
    const CSettings* settings = CSettings::instance();
    return !settings || settings->isSyncToFileSystemSupported();
}

qint64 coarseNowMs()
{
    return CTaskThread::coarseClockMs();
}

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

const char* const c_FirstCellStyle = "margin:0px 0px 0px 0px; padding:0px 0px 3px 0px;";
const char* const c_CellStyle = "margin:0px 0px 0px 0px; padding:0px 0px 3px 18px;";

QString htmlRow(const QStringList& cells, bool header)
{
    QString row = QStringLiteral("<tr>");
    for (int i = 0; i < cells.size(); ++i) {
        const QLatin1String style(i == 0 ? c_FirstCellStyle : c_CellStyle);
        if (header) {
            row += QStringLiteral("<th style='%1' align='left'><nobr><u>").arg(style) + cells.at(i)
                + QStringLiteral("</u></nobr></th>");
        } else {
            row += QStringLiteral("<td style='%1' align='left'><nobr>").arg(style) + cells.at(i)
                + QStringLiteral("</nobr></td>");
        }
    }
    return row + QStringLiteral("</tr>");
}

} // namespace

// The process-wide instance while it lives: every request resolves its
// queue through it, so it is one atomic load rather than the holder's checks.
std::atomic<CTaskManager*> CTaskManager::s_Current{nullptr};

CTaskManager::CTaskManager()
{
    resetQueues();
    s_Current.store(this, std::memory_order_release);
}

CTaskManager::~CTaskManager()
{
    s_Current.store(nullptr, std::memory_order_release);
    // Waiting tasks first, so that no worker starts another run while they
    // are stopped.
    for (int type : c_StopOrder) {
        if (CTaskQueue* q = queue(type))
            q->unqueueAll();
    }
    for (int type : c_StopOrder) {
        if (CTaskQueue* q = queue(type))
            q->exitThreads();
    }
    if (waitForThreads())
        deleteQueues();
}

CTaskQueue* CTaskManager::queue(int type) const
{
    return type >= 0 && type < 4 ? m_Queues[type].load() : nullptr;
}

void CTaskManager::setQueue(int type, CTaskQueue* queue)
{
    m_Queues[type].store(queue);
}

void CTaskManager::resetQueues()
{
    if (!queue(CTaskQueue::TQ_Asap))
        setQueue(CTaskQueue::TQ_Asap, new CAsapTaskQueue());
    if (!queue(CTaskQueue::TQ_Schedule))
        setQueue(CTaskQueue::TQ_Schedule, new CScheduleTaskQueue());
    if (!queue(CTaskQueue::TQ_ScanAsap) && isSyncToFileSystemSupported())
        setQueue(CTaskQueue::TQ_ScanAsap, new CScanAsapTaskQueue());
    if (!queue(CTaskQueue::TQ_OfflineAvailableAsap))
        setQueue(CTaskQueue::TQ_OfflineAvailableAsap, new COfflineAvailableAsapTaskQueue());
}

void CTaskManager::initialize()
{
    if (!CTask::isApplicationRunning())
        return;
    {
        CMutexLocker lock(&m_Mutex);
        if (!runningLocked().isEmpty())
            klPrintAssert("m_RunningTasks.isEmpty()", __FILE__, __LINE__);
    }
    resetQueues();
    // Inherited priority: the workers take the priority of the starting thread.
    queue(CTaskQueue::TQ_Asap)->startThreads(QThread::InheritPriority);
    queue(CTaskQueue::TQ_Schedule)->startThreads(QThread::InheritPriority);
    if (isSyncToFileSystemSupported()) {
        if (!queue(CTaskQueue::TQ_ScanAsap))
            setQueue(CTaskQueue::TQ_ScanAsap, new CScanAsapTaskQueue());
        queue(CTaskQueue::TQ_ScanAsap)->startThreads(QThread::InheritPriority);
    }
    if (!queue(CTaskQueue::TQ_OfflineAvailableAsap))
        setQueue(CTaskQueue::TQ_OfflineAvailableAsap, new COfflineAvailableAsapTaskQueue());
    queue(CTaskQueue::TQ_OfflineAvailableAsap)->startThreads(QThread::InheritPriority);
}

CTaskQueue* CTaskManager::asapQ() const
{
    CTaskQueue* q = queue(CTaskQueue::TQ_Asap);
    if (!q)
        klPrintAssert("!m_AsapQueue.isNull()", __FILE__, __LINE__);
    return q;
}

CTaskQueue* CTaskManager::terminQ() const
{
    CTaskQueue* q = queue(CTaskQueue::TQ_Schedule);
    if (!q)
        klPrintAssert("!m_TerminQueue.isNull()", __FILE__, __LINE__);
    return q;
}

CTaskQueue* CTaskManager::scanAsapQ() const
{
    CTaskQueue* q = queue(CTaskQueue::TQ_ScanAsap);
    if (!q)
        klPrintAssert("!m_ScanAsapQueue.isNull()", __FILE__, __LINE__);
    return q;
}

CTaskQueue* CTaskManager::offlineAvailableAsapQ() const
{
    CTaskQueue* q = queue(CTaskQueue::TQ_OfflineAvailableAsap);
    if (!q)
        klPrintAssert("!m_OfflineAvailableAsapQueue.isNull()", __FILE__, __LINE__);
    return q;
}

CTaskQueue* CTaskManager::queueOfType(int type)
{
    const CTaskManager* manager = s_Current.load(std::memory_order_acquire);
    return manager ? manager->queue(type) : nullptr;
}

int CTaskManager::taskThreadCount() const
{
    int count = 0;
    for (int type : c_StopOrder) {
        if (const CTaskQueue* q = queue(type))
            count += q->threadCount();
    }
    return count;
}

int CTaskManager::runningTaskThreadCount() const
{
    int count = 0;
    for (int type : c_StopOrder) {
        if (const CTaskQueue* q = queue(type))
            count += q->runningThreadCount();
    }
    return count;
}

void CTaskManager::shutdownTasks(bool wait)
{
    for (int type : c_StopOrder) {
        if (CTaskQueue* q = queue(type))
            q->exitThreads();
    }
    if (!wait)
        return;
    if (waitForThreads()) {
        deleteQueues();
        return;
    }
    const int running = runningTaskThreadCount();
    if (running != 0)
        KL_CRITICAL << qPrintable(QStringLiteral("failed to shutdown threads, %1 threads still running").arg(running));
}

bool CTaskManager::waitForThreads()
{
    processPendingEvents();
    for (int round = 0; round < c_ShutdownRounds && taskThreadCount() != 0; ++round) {
        // A round ends early once every worker has left.
        const QDeadlineTimer deadline(c_ShutdownRoundMs);
        for (int type : c_StopOrder) {
            if (CTaskQueue* q = queue(type))
                q->waitForThreadsToEnd(static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
        }
        processPendingEvents();
    }
    return taskThreadCount() == 0;
}

void CTaskManager::deleteQueues()
{
    for (int type : c_StopOrder) {
        CTaskQueue* q = m_Queues[type].exchange(nullptr);
        if (!q)
            continue;
        // Tasks still waiting in it must not keep a pointer to it.
        q->unqueueAll();
        delete q;
    }
}

void CTaskManager::taskEnteredPerform(CTask* task)
{
    if (!task) {
        klPrintAssert("task", __FILE__, __LINE__);
        return;
    }
    if (CTaskThread* worker = CTaskThread::current()) {
        // Only the worker writes its entry; listings read it under the
        // queue mutex and need no more than the order of the writes.
        worker->beginRun(task);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    CMutexLocker lock(&m_Mutex);
    m_RunningTasks.insert(task, timer);
}

void CTaskManager::taskExitsPerform(CTask* task)
{
    if (!task) {
        klPrintAssert("task", __FILE__, __LINE__);
        return;
    }
    // Under the mutex: whoever lists the running tasks is done with this one
    // before it may be destroyed.
    CMutexLocker lock(&m_Mutex);
    m_RunningTasks.remove(task);
    for (int type : c_StopOrder) {
        if (CTaskQueue* q = queue(type))
            q->forgetRunningTask(task);
    }
}

void CTaskManager::taskEndedRun(CTask* task)
{
    CTaskThread* worker = CTaskThread::current();
    if (worker && worker->endRun(task))
        return;
    taskExitsPerform(task);
}

QList<CTaskManager::CRunning> CTaskManager::runningLocked() const
{
    QList<CRunning> running;
    for (auto it = m_RunningTasks.constBegin(); it != m_RunningTasks.constEnd(); ++it)
        running.append({it.key(), it.value().elapsed()});
    const qint64 now = coarseNowMs();
    for (int type : c_StopOrder) {
        if (const CTaskQueue* q = queue(type)) {
            for (const auto& entry : q->runningTasks())
                running.append({entry.first, now - entry.second});
        }
    }
    return running;
}

QList<CTask::Task> CTaskManager::getRunningTaskTypes(const QSet<CTask::Task>& excluded) const
{
    QList<CTask::Task> types;
    CMutexLocker lock(&m_Mutex);
    for (const CRunning& running : runningLocked()) {
        const CTask::Task type = running.task->getTaskType();
        if (!excluded.contains(type))
            types.append(type);
    }
    return types;
}

QList<CTask::Task> CTaskManager::getRunningSpaceTaskTypes(quint32 spaceId, const QSet<CTask::Task>& excluded) const
{
    QList<CTask::Task> types;
    CMutexLocker lock(&m_Mutex);
    for (const CRunning& running : runningLocked()) {
        const CSpaceTask* spaceTask = dynamic_cast<const CSpaceTask*>(running.task);
        if (!spaceTask || spaceTask->getSpaceID() != spaceId)
            continue;
        const CTask::Task type = spaceTask->getTaskType();
        if (!excluded.contains(type))
            types.append(type);
    }
    return types;
}

QString CTaskManager::getRunningTaskDescriptions(bool withRemoteChangesCheck, const QSet<CTask::Task>& included,
                                                 CTask::TaskDescriptionFields fields) const
{
    QStringList rows;
    if (withRemoteChangesCheck) {
        QStringList cells;
        if (fields.testFlag(CTask::TDF_Name))
            cells << QStringLiteral("RemoteChangesCheck");
        if (fields.testFlag(CTask::TDF_Description))
            cells << QCoreApplication::translate("CTaskManager", "Checking for remote changes");
        if (fields.testFlag(CTask::TDF_SpaceName))
            cells << QCoreApplication::translate("CTaskManager", "All Spaces", "SPACEFOLDER");
        rows << htmlRow(cells, false);
    }
    {
        CMutexLocker lock(&m_Mutex);
        for (const CRunning& running : runningLocked()) {
            if (running.elapsedMs <= 1000 || !included.contains(running.task->getTaskType()))
                continue;
            rows << htmlRow(running.task->getTaskDescriptionList(fields), false);
        }
    }
    if (rows.isEmpty())
        return QString();

    QStringList headers;
    if (fields.testFlag(CTask::TDF_Name))
        headers << QCoreApplication::translate("CTaskManager", "Task");
    if (fields.testFlag(CTask::TDF_Description))
        headers << QCoreApplication::translate("CTaskManager", "Description");
    if (fields.testFlag(CTask::TDF_SpaceName))
        headers << QCoreApplication::translate("CTaskManager", "Space", "SPACEFOLDER");
    const QString header = headers.isEmpty() ? QString() : htmlRow(headers, true);
    return QStringLiteral("<table style='margin:4px 4px 4px 4px; padding:0px 0px 0px 0px; border:0px none "
                          "transparent; outline:invert none 0px; font-size:100%; vertical-align:baseline; "
                          "background:transparent; color:#131313;' cellspacing='0' cellpadding='0' border='0'>")
        + header + rows.join(QString()) + QStringLiteral("</table>");
}
