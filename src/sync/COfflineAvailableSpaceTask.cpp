#include "sync/COfflineAvailableSpaceTask.h"

#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTaskCoordinator.h"
#include "fs/CDir.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <quazip/quazip.h>

#include <QCoreApplication>
#include <QFileInfo>

COfflineAvailableSpaceTask::COfflineAvailableSpaceTask(quint32 spaceID)
    : CSpaceOfflineAvailableTask(CTask::T_OfflineAvailableSpace, spaceID,
                                 QStringLiteral("COfflineAvailableSpaceTask"),
                                 QCoreApplication::translate("COfflineAvailableSpaceTask",
                                                             "Handle offline available files"),
                                 120000)
{
}

bool COfflineAvailableSpaceTask::isRunnable(bool checkExpiry, bool fromPerform)
{
    if (!CSpaceOfflineAvailableTask::isRunnable(checkExpiry, fromPerform))
        return false;
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    return m_TaskSpace->isOfflineAvailableSpaceTaskRunnable();
}

void COfflineAvailableSpaceTask::setRescheduleInterval(RescheduleInterval interval)
{
    if (m_Reschedule == RescheduleNone || interval == RescheduleAsap)
        m_Reschedule = interval;
}

bool COfflineAvailableSpaceTask::failAndReschedule()
{
    setRescheduleInterval(RescheduleOneMinute);
    return false;
}

bool COfflineAvailableSpaceTask::handleStatus(CFSDBOperations::Status status)
{
    switch (status) {
    case CFSDBOperations::Abort:
        return false;
    case CFSDBOperations::Error:
    case CFSDBOperations::Delay:
    case CFSDBOperations::WaitForDownload:
        setRescheduleInterval(RescheduleOneMinute);
        return true;
    case CFSDBOperations::Rescan:
        m_Rescan = true;
        return true;
    default:
        return true;
    }
}

void COfflineAvailableSpaceTask::clearCaches()
{
    m_DelayedVersionFiles.clear();
    m_OfflineAvailablePaths.clear();
    m_OfflineAvailablePathsRead = false;
}

void COfflineAvailableSpaceTask::loadExportNames()
{
    m_ExportNames = CExportEntryNames();
    const QString path = m_TaskSpace->getExportFile().absolutePathAndName(false, false);
    // A fresh archive is no more than its end record and holds no names.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 22)
        return;
    QuaZip reader(path);
    reader.setZip64Enabled(true);
    if (!reader.open(QuaZip::mdUnzip)) {
        KL_WARNING << "export archive not readable for its entry names:" << path << reader.getZipError();
        return;
    }
    if (!m_ExportNames.load(reader))
        KL_WARNING << "export archive entry names not read:" << path << reader.getZipError();
    reader.close();
}

void COfflineAvailableSpaceTask::performTask()
{
    if (!m_TaskSpace) {
        klPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return;
    }
    if (!isRunnable(false, true)) {
        if (CTaskCoordinator* coordinator = m_TaskSpace->getSyncCoordinator())
            coordinator->removeFromCoordinator(this);
        return;
    }
    CTaskCoordinatorGuard guard(m_TaskSpace->getSyncCoordinator(), this);
    if (!guard.lockCoordinator())
        return;

    m_Reschedule = RescheduleNone;
    m_Rescan = false;
    m_Done = true;

    // 5. A backup folder with no file left has given all it had.
    if (m_TaskSpace->getPhase() == CSpace::P_UNPURGING_SPACE_FROM_BACKUP) {
        const CPath backup = m_TaskSpace->getBackupSpaceRoot();
        bool holdsFiles = true;
        if (!backup.isEmpty()) {
            const CDir folder(backup);
            holdsFiles = folder.exists(Qt::CaseSensitive) && folder.contains(QDir::Files, true);
        }
        if (!holdsFiles) {
            bool changed = false;
            const CSpace::PhaseOptions options =
                m_TaskSpace->getPhaseOptions() & ~CSpace::PhaseOptions(CSpace::PF_MoveFilesFromBackupInFS);
            if (!m_TaskSpace->setPhaseAndOptions(CSpace::P_UNPURGING_SPACE_IN_FS, options, changed)) {
                KL_CRITICAL << "failed to set space phase active";
                setRescheduleInterval(RescheduleOneMinute);
                scheduleNext(false);
                return;
            }
            m_LastUnpurgedFileID = 0;
        }
    }

    // 6. The export archive, with the names it holds already.
    QSharedPointer<QuaZip> zip;
    if (m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export)) {
        loadExportNames();
        zip = m_TaskSpace->getExportArchive(false);
        if (!zip) {
            setRescheduleInterval(RescheduleOneMinute);
            scheduleNext(false);
            return;
        }
    }
    const bool exporting = !zip.isNull();

    // 7. and 8.
    bool ok = downloadMissingOfflineFiles();
    if (!goOn())
        return;
    ok = removeFromOfflineCache() && ok;
    if (!goOn())
        return;

    // 9. The Space folder.
    CSettings* settings = sSettings();
    const bool syncToFS = settings && settings->isSyncToFileSystemSupported();
    if (syncToFS && !m_TaskSpace->hasSpaceError(CSpace::E_ROOT_MISSING)) {
        clearCaches();
        if (!exporting) {
            const bool cached = cacheFilesWithDelayedVersion();
            const bool purged = purgeFiles();
            ok = ok && cached && purged;
        }
        if (!goOn())
            return;
        if (!exporting) {
            ok = purgeDirs() && ok;
            if (!goOn()) {
                clearCaches();
                return;
            }
        }
        ok = unpurgeDirs(zip) && ok;
        clearCaches();
        if (!goOn())
            return;
    }

    // 10.
    const bool unpurged = unpurgeFilesOrCopyToOfflineCache(zip);
    ok = ok && unpurged;

    // 11. A complete, successful unpurge pass ends its phase.
    const CSpace::Phase phase = m_TaskSpace->getPhase();
    const bool pitr = m_TaskSpace->getMode() == CSpace::M_PointInTimeRecovery;
    if ((phase == CSpace::P_UNPURGING_SPACE_IN_FS || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP) && unpurged &&
        m_LastUnpurgedFileID == 0 && (phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP || !pitr || m_Done)) {
        const CSpace::Phase newPhase = phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP
                                           ? CSpace::P_UNPURGING_SPACE_IN_FS
                                           : (pitr ? CSpace::P_PIT_RECOVERED : CSpace::P_ACTIVE);
        KL_TRACE << "oldPhase:" << CSpace::phaseName(phase) << "newPhase:" << CSpace::phaseName(newPhase);
        const bool leavesUnpurge = newPhase == CSpace::P_ACTIVE || newPhase == CSpace::P_PIT_RECOVERED;
        if (leavesUnpurge && !cleanupOfflineArchiveCache()) {
            setRescheduleInterval(hasExpired() ? RescheduleAsap : RescheduleOneMinute);
            ok = false;
        } else {
            bool changed = false;
            const CSpace::PhaseOptions options =
                m_TaskSpace->getPhaseOptions() & ~CSpace::PhaseOptions(CSpace::PF_MoveFilesFromBackupInFS);
            // The archive is released before the Space leaves its export.
            if (leavesUnpurge)
                zip.reset();
            if (!m_TaskSpace->setPhaseAndOptions(newPhase, options, changed)) {
                KL_CRITICAL << "failed to set space phase active";
                setRescheduleInterval(RescheduleOneMinute);
            }
            if (changed) {
                if (leavesUnpurge) {
                    m_TaskSpace->toggleTasks(false, false);
                    if (CKernel::isSpaceManagerInitialized())
                        sSpaceManager()->schedulePhaseTaskAsap();
                } else {
                    setRescheduleInterval(RescheduleAsap);
                }
            }
            ok = true;
        }
    }

    // 12.
    if (!goOn())
        return;
    scheduleNext(ok);
}

void COfflineAvailableSpaceTask::scheduleNext(bool ok)
{
    if (m_Rescan)
        m_TaskSpace->triggerScan(CScanJob(CScanJob::ST_Error, 0, false));
    else
        m_TaskSpace->unsetRescanError(this);

    if (m_Reschedule == RescheduleAsap || hasExpired()) {
        KL_INFO << "scheduleAsap -"
                << "ok:" << ok << "m_Reschedule:" << int(m_Reschedule) << "hasExpired:" << hasExpired();
        scheduleAsap(false);
    } else if (m_Reschedule == RescheduleOneMinute || !ok || m_Rescan || !m_Done) {
        KL_INFO << "schedule ONE_MINUTE -"
                << "ok:" << ok << "m_Done:" << m_Done << "m_Reschedule:" << int(m_Reschedule)
                << "m_Rescan:" << m_Rescan;
        schedule(60000);
    } else {
        schedule(300000);
    }
}
