// The Space's side of scanning: the three job slots that merge requests and
// hand the scanner one job at a time, the scan settings stored with the
// Space, the watcher's notification buffer and the rescan errors.
//
// Everything here applies only where Spaces are synchronised into the local
// file system; elsewhere getters answer empty and setters do nothing.
#include "core/CSpace.h"

#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CScannerTask.h"

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

bool syncsToFileSystem()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->isSyncToFileSystemSupported();
}

} // namespace

// ---- Settings ----------------------------------------------------------------------------

bool CSpace::setScanMode(ScanMode mode)
{
    if (!syncsToFileSystem())
        return true;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_ScanMode == mode)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("ScanMode"), static_cast<unsigned int>(mode)))
            return false;
        d->m_ScanMode = mode;
    }
    // Without a watcher its failure means nothing.
    if (mode == SM_Periodic)
        unsetSpaceError(E_FS_MONITOR, true);
    if (isEnabled()) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->setWatcherSpaceRunabilityChanged(m_SpaceID);
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::hasScanOption(ScanOption option) const
{
    const quint32 options = getScanOptions();
    if (option == 0)
        return options == 0;
    return (options & option) == static_cast<quint32>(option);
}

namespace {

bool storeScanOptions(quint32 spaceID, quint32 options)
{
    return CDBAPI().updateSpaceValueUInt(spaceID, QStringLiteral("ScanOptions"), static_cast<unsigned int>(options));
}

} // namespace

bool CSpace::setScanOption(ScanOption option)
{
    if (!syncsToFileSystem())
        return true;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        const quint32 next = d->m_ScanOptions | option;
        if (next == d->m_ScanOptions)
            return true;
        if (!storeScanOptions(m_SpaceID, next))
            return false;
        d->m_ScanOptions = next;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::unsetScanOption(ScanOption option)
{
    if (!syncsToFileSystem())
        return true;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        const quint32 next = d->m_ScanOptions & ~static_cast<quint32>(option);
        if (next == d->m_ScanOptions)
            return true;
        if (!storeScanOptions(m_SpaceID, next))
            return false;
        d->m_ScanOptions = next;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::setScanInterval(quint64 interval)
{
    if (!syncsToFileSystem())
        return true;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (d->m_ScanInterval == interval)
            return true;
        if (!CDBAPI().updateSpaceValueUInt(m_SpaceID, QStringLiteral("ScanInterval"),
                                           static_cast<unsigned long long>(interval)))
            return false;
        d->m_ScanInterval = interval;
    }
    if (interval != 0)
        triggerScan(CScanJob(CScanJob::ST_Interval, interval, false));
    emit doSpaceModified(m_SpaceID);
    return true;
}

quint64 CSpace::getAutomaticScanInterval() const
{
    CSpaceManager* manager = CSpaceManager::instance();
    return manager ? manager->getAutomaticScanInterval() : 0;
}

quint64 CSpace::getLastFullScanTime() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_LastFullScanDuration;
}

QDateTime CSpace::getLastFullScanTimeStamp() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_LastFullScanTimeStamp;
}

void CSpace::setLastFullScanTime(const QDateTime& timeStamp, quint64 duration)
{
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_LastFullScanTimeStamp == timeStamp && d->m_LastFullScanDuration == duration)
            return;
        d->m_LastFullScanTimeStamp = timeStamp;
        d->m_LastFullScanDuration = duration;
    }
    // The manager derives one automatic scan interval from every active
    // Space's duration; asked without this Space's lock, as it visits all.
    if (CSpaceManager::exists())
        CSpaceManager::instance()->updateAutomaticScanInterval();
}

void CSpace::setForceLocalChanges(bool force, bool noScan)
{
    if (!syncsToFileSystem())
        return;
    if (m_ForceLocalChanges.exchange(force) == force || !force)
        return;
    if (getDelayedVersionsCount() != 0)
        scheduleArchiverAsap(true);
    if (!noScan)
        triggerScan(CScanJob(CScanJob::ST_Manual, 0, true));
}

// ---- Scan jobs ----------------------------------------------------------------------------

bool CSpace::checkScanJob(const CScanJob& job) const
{
    if (job.isNull())
        return false;
    if (job.getType() > CScanJob::ST_Manual) {
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    switch (getScanMode()) {
    case SM_Periodic:
        // No watcher runs, so nothing can report a change.
        if (job.getType() == CScanJob::ST_FSChange)
            return false;
        break;
    case SM_Automatic:
        if (job.getType() == CScanJob::ST_APIChange)
            return false;
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    if (job.getType() == CScanJob::ST_Initial) {
        if (getPhase() == P_ACTIVE_IMPORT_SPACE_FROM_FS)
            return true;
        CSettings* settings = CSettings::instance();
        return settings && settings->getSettingAsBool(CSetting::ScanEnabled) && hasScanOption(ScanOnStartUp);
    }
    return true;
}

void CSpace::triggerScan(const CScanJob& job)
{
    if (!syncsToFileSystem() || !isScannerRunnable() || !checkScanJob(job))
        return;
    KL_SPACE_LOCK(LK_Write);
    d->m_NextScanJob = job;
    if (!d->m_Scanning)
        setScanJobToProcess();
}

void CSpace::setScanJobToProcess()
{
    quint64 delay = 0;
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_CurrentScanJob == d->m_NextScanJob)
            return;
        d->m_CurrentScanJob = d->m_NextScanJob;
        delay = d->m_CurrentScanJob.getDelay();
    }
    if (delay != 0)
        scheduleScanner(delay);
    else
        scheduleScannerAsap();
}

void CSpace::enterPerformScan()
{
    KL_SPACE_LOCK(LK_Write);
    d->m_Scanning = true;
    d->m_NextScanJob.clear();
}

void CSpace::deferCurrentScanJob()
{
    KL_SPACE_LOCK(LK_Write);
    if (d->m_Scanning || d->m_CurrentScanJob.isNull())
        return;
    // Merging keeps the stronger of the two, as requests always merge.
    d->m_NextScanJob = d->m_CurrentScanJob;
    d->m_CurrentScanJob.clear();
}

void CSpace::resumeDeferredScanJob()
{
    if (!syncsToFileSystem() || !isScannerRunnable())
        return;
    bool reportsOnly = false;
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_Scanning || !d->m_CurrentScanJob.isNull())
            return;
        if (!d->m_NextScanJob.isNull()) {
            setScanJobToProcess();
            return;
        }
        reportsOnly = !d->m_FSNotifications.isEmpty();
    }
    if (reportsOnly)
        triggerScan(CScanJob(CScanJob::ST_FSChange, 0, forceLocalChanges()));
}

void CSpace::exitPerformScan()
{
    KL_SPACE_LOCK(LK_Write);
    d->m_Scanning = false;
    d->m_LastScanJob.clear();
    d->m_LastScanJob = d->m_CurrentScanJob;
    d->m_CurrentScanJob.clear();
    const bool afterRunning = d->m_WholeScanAfterRunning;
    d->m_WholeScanAfterRunning = false;
    if (!isScannerRunnable()) {
        d->m_NextScanJob.clear();
        return;
    }
    if (d->m_NextScanJob.isNull())
        return;
    // A full scan has just covered a full request made during it, unless
    // that request was for what the scan may have read before.
    if (d->m_LastScanJob.isFullScanJob() && d->m_NextScanJob.isFullScanJob() && !afterRunning)
        d->m_NextScanJob.clear();
    else
        setScanJobToProcess();
}

CScanJob CSpace::getLastScanJob() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_LastScanJob;
}

CScanJob CSpace::getCurrentScanJob() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_CurrentScanJob;
}

CScanJob CSpace::getNextScanJob() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_NextScanJob;
}

void CSpace::scanWholeAfterNow()
{
    {
        KL_SPACE_LOCK(LK_Write);
        if (d->m_Scanning)
            d->m_WholeScanAfterRunning = true;
    }
    toggleScannerTask();
}

void CSpace::toggleScannerTask()
{
    if (!syncsToFileSystem())
        return;
    if (isScannerRunnable()) {
        triggerScan(CScanJob(isInitialScanned() ? CScanJob::ST_Internal : CScanJob::ST_Initial, 0, false));
        return;
    }
    toggleTask(m_ScannerTask, false);
    KL_SPACE_LOCK(LK_Write);
    d->m_LastScanJob.clear();
    d->m_CurrentScanJob.clear();
    d->m_NextScanJob.clear();
    d->m_FSNotifications.getAll(true);
}

// ---- Notifications from the watcher ------------------------------------------------------

bool CSpace::setFSNotifications(const QList<CPath>& paths)
{
    if (!syncsToFileSystem())
        return true;
    bool added = false;
    bool pending = false;
    {
        KL_SPACE_LOCK(LK_Write);
        added = d->m_FSNotifications.add(paths);
        pending = !d->m_FSNotifications.isEmpty();
    }
    if (pending)
        triggerScan(CScanJob(CScanJob::ST_FSChange, 0, forceLocalChanges()));
    return added;
}

bool CSpace::setFSFileNotification(const CPath& folder, const QString& name)
{
    if (!syncsToFileSystem())
        return true;
    bool added = false;
    {
        KL_SPACE_LOCK(LK_Write);
        added = d->m_FSNotifications.addFile(folder, name);
    }
    triggerScan(CScanJob(CScanJob::ST_FSChange, 0, forceLocalChanges()));
    return added;
}

bool CSpace::hasFSNotifications() const
{
    if (!syncsToFileSystem())
        return false;
    KL_SPACE_LOCK(LK_Read);
    return !d->m_FSNotifications.isEmpty();
}

QList<CPath> CSpace::getFSNotifications()
{
    if (!syncsToFileSystem())
        return QList<CPath>();
    // Taking empties the buffer: a writer's change.
    KL_SPACE_LOCK(LK_Write);
    return d->m_FSNotifications.getAll(true);
}

void CSpace::takeFSNotifications(CFSNotificationBuffer& into)
{
    if (!syncsToFileSystem())
        return;
    KL_SPACE_LOCK(LK_Write);
    into.takeFrom(d->m_FSNotifications);
}

// ---- Rescan errors ------------------------------------------------------------------------

bool CSpace::hasAnyRescanError() const
{
    KL_SPACE_LOCK(LK_Read);
    return !d->m_RescanErrors.isEmpty();
}

bool CSpace::hasRescanError(const CTask* task) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_RescanErrors.contains(task);
}

bool CSpace::hasRescanError(const QString& pathAndName) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_RescanErrors.contains(CPath(pathAndName));
}

bool CSpace::hasRescanError(const CTask* task, const QByteArray& eventMD5) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_RescanErrors.contains(task, eventMD5);
}

bool CSpace::setRescanError(const CRescanErrorInfo& info)
{
    if (info.isNull()) {
        klPrintAssert("!error.isNull()", __FILE__, __LINE__);
        return false;
    }
    if (!syncsToFileSystem())
        return true;
    bool pathKnown = false;
    {
        KL_SPACE_LOCK(LK_Write);
        pathKnown = !info.getPathAndName().isEmpty() && d->m_RescanErrors.contains(info.getPathAndName());
        if (!d->m_RescanErrors.set(info))
            return false;
    }
    if (!pathKnown)
        triggerScan(CScanJob(CScanJob::ST_Error, 0, false));
    return true;
}

void CSpace::unsetRescanError(const CTask* task)
{
    if (!hasRescanError(task))
        return;
    KL_SPACE_LOCK(LK_Write);
    d->m_RescanErrors.unset(task);
}

void CSpace::unsetRescanError(const CTask* task, const QByteArray& eventMD5)
{
    if (!hasRescanError(task, eventMD5))
        return;
    KL_SPACE_LOCK(LK_Write);
    d->m_RescanErrors.unset(task, eventMD5);
}

void CSpace::unsetRescanError(const CTask* task, const QString& pathAndName)
{
    if (!hasRescanError(pathAndName))
        return;
    KL_SPACE_LOCK(LK_Write);
    d->m_RescanErrors.unset(task, pathAndName);
}
