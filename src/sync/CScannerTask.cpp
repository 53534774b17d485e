#include "sync/CScannerTask.h"

#include "core/CSpace.h"
#include "core/CTaskCoordinator.h"
#include "kernel/CGlobal.h"
#include "misc/CStopwatch.h"
#include "sync/CGuiEventManager.h"
#include "sync/CScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

quint64 nextScanInterval(const QDateTime& lastFullScan, unsigned long long interval, bool afterFullScan)
{
    const quint64 minimum = afterFullScan ? 10000 : 2000;
    if (!lastFullScan.isValid())
        return std::max<quint64>(interval, minimum);
    const quint64 since = static_cast<quint64>(CStopwatch::now() - lastFullScan.toMSecsSinceEpoch());
    // Unsigned on purpose: a last scan in the future, or longer ago than the
    // interval, wraps above the interval.
    const quint64 remaining = static_cast<quint64>(interval) - since;
    if (remaining > interval)
        return std::max<quint64>(interval, minimum);
    return std::max(remaining, minimum);
}

CScannerTask::CScannerTask(quint32 spaceID)
    : CSpaceScanTask(CTask::T_Scanner, spaceID, QStringLiteral("CScannerTask"),
                     QCoreApplication::translate("CScannerTask", "Scanning"), -1)
    , m_LastNotificationTime(CStopwatch::now())
{
}

bool CScannerTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!CSpaceScanTask::isRunnable(checkExpiry, inPerform))
        return false;
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return m_TaskSpace->isScannerRunnable();
}

QList<CPath> CScannerTask::getBufferedPaths() const
{
    CMutexLocker<CMutex> lock(&m_BufferMutex);
    return m_Buffer.sorted();
}

void CScannerTask::performTask()
{
    std::unique_ptr<CTaskCoordinatorGuard> guard;
    CSpace* space = enterSyncCoordinator(guard);
    if (!space) {
        // Queued behind another task, this one is woken with its job. A
        // Space that cannot scan now keeps the job waiting: left as the
        // current one it would swallow every later request of its kind, and
        // changes made meanwhile would never be taken in.
        if (!guard && m_TaskSpace)
            m_TaskSpace->deferCurrentScanJob();
        return;
    }

    auto clearBuffer = [this]() {
        CMutexLocker<CMutex> lock(&m_BufferMutex);
        m_Buffer.getAll(true);
        m_UnscannedSince = 0;
    };

    if (!space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << space->getSpaceRoot();
        clearBuffer();
        return;
    }
    CGuiEventManager* gui = space->getGuiEventManager();
    if (!gui) {
        klPrintAssert("guiEventManager", __FILE__, __LINE__);
        return;
    }
    // The user's own actions are applied before the folder is compared.
    if (gui->hasNext(CGuiEventManager::PS_Queued)) {
        scheduleAsap(false);
        return;
    }

    CScanner scanner(space, this);
    const qint64 now = CStopwatch::now();
    // A clock set back would otherwise hold the scan until it caught up
    // with the moments taken before: those waits start again instead.
    if (now < m_LastNotificationTime)
        m_LastNotificationTime = now;
    if (now < m_UnscannedSince)
        m_UnscannedSince = now;
    // Reports that keep coming (the program's own downloads into a folder,
    // one after the other) would otherwise hold a scan back for as long as
    // they last, and with it every local change they came beside.
    const qint64 limitLeft =
        m_UnscannedSince == 0 ? static_cast<qint64>(kSettleLimit) : m_UnscannedSince + kSettleLimit - now;
    if (scanner.hasNewNotifications()) {
        CFSNotificationBuffer reported;
        space->takeFSNotifications(reported);
        {
            CMutexLocker<CMutex> lock(&m_BufferMutex);
            m_Buffer.takeFrom(reported);
        }
        m_LastNotificationTime = now;
        if (m_UnscannedSince == 0)
            m_UnscannedSince = now;
        if (limitLeft > 0) {
            schedule(static_cast<quint64>(std::min<qint64>(kSettleTime, limitLeft)));
            return;
        }
    } else if (now - m_LastNotificationTime < static_cast<qint64>(kSettleTime) && limitLeft > 0) {
        schedule(static_cast<quint64>(std::min<qint64>(kSettleCheck, limitLeft)));
        return;
    }

    m_UnscannedSince = 0;
    space->enterPerformScan();
    const CScanJob job = space->getCurrentScanJob();
    if (job.isNull()) {
        space->exitPerformScan();
        return;
    }
    KL_TRACE << "processing:" << job.toString();

    QElapsedTimer timer;
    timer.start();
    bool changesFound = false;
    bool result = true;
    if (job.isFullScanJob()) {
        result = scanner.process(&changesFound);
    } else {
        CFSNotificationBuffer reported;
        {
            CMutexLocker<CMutex> lock(&m_BufferMutex);
            reported = m_Buffer;
        }
        // A folder reported only for files that stand as the database has
        // them (the program's own downloads, as a rule) is not compared:
        // in a folder of many files that costs far more than the change.
        const QList<CPath> folders = scanner.foldersToCompare(reported);
        if (!folders.isEmpty())
            result = scanner.process(folders, &changesFound);
    }
    const quint64 elapsed = static_cast<quint64>(timer.elapsed());
    space->exitPerformScan();

    switch (scanner.getStatus()) {
    case CScanner::Abort:
        clearBuffer();
        return;
    case CScanner::Error:
    case CScanner::Rescan: {
        // The same job again; the buffer stays for it.
        CScanJob again;
        again.set(job.getType(), scanner.getStatus() == CScanner::Error ? kErrorRetry : kRescanRetry,
                  job.forceLocalChanges());
        space->triggerScan(again);
        return;
    }
    case CScanner::Success:
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return;
    }
    clearBuffer();
    if (!result || !isRunnable(false, true))
        return;

    const bool fullScan = job.isFullScanJob();
    if (fullScan) {
        if (job.getType() == CScanJob::ST_Initial)
            space->setInitialScanned(true);
        space->setLastFullScanTime(QDateTime::fromMSecsSinceEpoch(CStopwatch::now(), Qt::UTC), elapsed);
        if (space->getPhase() == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) {
            bool changed = false;
            CSpace::PhaseOptions options = space->getPhaseOptions();
            options &= ~CSpace::PhaseOptions(CSpace::PF_MoveFilesFromBackupInFS);
            if (!space->setPhaseAndOptions(CSpace::P_ACTIVE, options, changed))
                KL_CRITICAL << "failed to set space active";
            else if (changed)
                space->toggleTasks(true, false);
        }
    }

    CScanJob next;
    if (space->getScanMode() == CSpace::SM_Periodic) {
        next = CScanJob(CScanJob::ST_Interval,
                        nextScanInterval(space->getLastFullScanTimeStamp(), space->getScanInterval(), fullScan), false);
    } else if (space->hasFSNotifications()) {
        next = CScanJob(CScanJob::ST_FSChange, kSettleTime, false);
    } else if (space->hasSpaceError(CSpace::E_FS_MONITOR) ||
               space->getVolumeInfo().driveType() == CFSVolumeInfo::NetworkDrive) {
        // Changes are not reported here: look at intervals instead.
        next = CScanJob(CScanJob::ST_Interval,
                        nextScanInterval(space->getLastFullScanTimeStamp(), space->getAutomaticScanInterval(),
                                         fullScan),
                        false);
    }
    if (!next.isNull())
        space->triggerScan(next);

    if (changesFound)
        space->scheduleArchiverAsap(true);
}
