// The Space manager's share of the local folders: where the Space roots
// are, which Space a file-system path belongs to, the Spaces on network
// drives, moving all Spaces to a new Spaces folder, and the one interval of
// automatic full scans that every Space without reliable file-system
// notifications follows.
//
// Every look-up goes through the iterators with lock type 0; nothing here
// holds a Space lock while it asks the manager for another Space.
#include "core/CSpaceManager.h"

#include "core/CCreateNewSpace.h"
#include "core/CScanJob.h"
#include "fs/CDir.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QDateTime>

namespace {

bool isActive(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

bool onNetworkDrive(const CSpace& space)
{
    return space.getVolumeInfo().driveType() == CFSVolumeInfo::NetworkDrive;
}

} // namespace

void CSpaceManager::checkAllSpaceRoots(QList<uint>& missing, bool decorate)
{
    missing.clear();
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!space->checkSpaceRoot(false, decorate))
            missing.append(space->getSpaceID());
    }
}

bool CSpaceManager::spaceRootExists(uint spaceID) const
{
    const CPath root = getSpaceRoot(spaceID);
    return !root.isEmpty() && CDir(root).exists(Qt::CaseSensitive);
}

CPath CSpaceManager::getTransferPathForSpace(uint spaceID, bool in, const QString& name) const
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return CPath();
    return in ? space->getTransferInPath(name) : space->getTransferOutPath(name);
}

QSet<uint> CSpaceManager::getActiveOrPreActiveSpacesInPath(const CPath& path, bool virtualSpaces) const
{
    QSet<uint> ids;
    const QSet<quint32> candidates = getActiveOrPreActiveSpaces(QSet<quint32>(), COptional<bool>(virtualSpaces));
    for (quint32 id : candidates) {
        if (path.isEmpty()) {
            ids.insert(id);
            continue;
        }
        const QSharedPointer<CSpace> space = debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
        if (!space)
            continue;
        const CPath root = space->getSpaceRoot();
        if (!root.isEmpty() && root.isSubPath(path, Qt::CaseSensitive))
            ids.insert(id);
    }
    return ids;
}

uint CSpaceManager::getSpaceIDByFileSystemPath(const CPath& path) const
{
    if (path.isEmpty())
        return 0;
    uint found = 0;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        const CPath root = space->getSpaceRoot();
        // Linux file systems tell "Foo" from "foo": a Space at /s/foo does
        // not own /s/Foo/x, which may be another Space or no Space at all.
        if (root.isEmpty() || !path.isSubPath(root, Qt::CaseSensitive))
            continue;
        const CSpace::Phase phase = space->getPhase();
        if (isActive(phase) || phase == CSpace::P_PIT_RECOVERED)
            return space->getSpaceID();
        found = space->getSpaceID();
    }
    return found;
}

void CSpaceManager::checkNetworkVolumeSpaces()
{
    bool failed = false;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!onNetworkDrive(*space))
            continue;
        if (!space->checkSpaceRoot(false, false))
            failed = true;
        if (space->hasSpaceError(CSpace::E_FS_MONITOR) && space->isWatcherRunnable())
            setWatcherSpaceRunabilityChanged(space->getSpaceID());
    }
    if (failed)
        schedulePhaseTask(30000);
}

bool CSpaceManager::moveSpacesToDefaultSpacesPath(const CPath& oldSpacesPath, const CPath& oldBackupPath)
{
    if (oldSpacesPath.isEmpty()) {
        KL_CRITICAL << "!oldPath.isEmpty()";
        return false;
    }
    CSettings* settings = CSettings::instance();
    const CPath newPath = settings ? settings->getSpacesPath() : CPath();
    if (newPath.isEmpty()) {
        KL_CRITICAL << "!newPath.isEmpty()";
        return false;
    }
    const CPath newBackupPath = settings->getSettingAsCPath(CSetting::BackupPath);
    if (newBackupPath.isEmpty()) {
        KL_CRITICAL << "!newBackupPath.isEmpty()";
        return false;
    }
    const QSet<uint> ids = getActiveOrPreActiveSpacesInPath(oldSpacesPath, false);
    for (uint id : ids)
        restoreSpaceInto(id, newPath);

    if (oldBackupPath.isEmpty() || !oldBackupPath.isSubPath(oldSpacesPath, Qt::CaseSensitive))
        return true;
    CDir oldBackup(oldBackupPath);
    if (!oldBackup.exists(Qt::CaseSensitive))
        return true;
    bool ok = oldBackup.copy(newBackupPath, false, true);
    if (ok) {
        writeBackupFile();
        ok = CDir().rmdir(oldBackupPath, true, false);
    }
    if (!ok) {
        KL_CRITICAL << "ok";
        return false;
    }
    return true;
}

bool CSpaceManager::moveVirtualSpacesToDefaultVirtualSpacesPath()
{
    CSettings* settings = CSettings::instance();
    const CPath newPath = settings ? settings->getVirtualSpacesPath() : CPath();
    if (newPath.isEmpty()) {
        KL_CRITICAL << "!newPath.isEmpty()";
        return false;
    }
    const QSet<quint32> ids = getActiveOrPreActiveSpaces(QSet<quint32>(), COptional<bool>(true));
    for (quint32 id : ids)
        restoreSpaceInto(id, newPath);
    return true;
}

void CSpaceManager::restoreSpaceInto(uint spaceID, const CPath& parent)
{
    // Restoring a Space into another parent folder moves its folder there;
    // one that cannot be moved stays where it is and the others still go.
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    QString error = QStringLiteral("Unknown Space");
    bool ok = false;
    if (space) {
        CCreateNewSpace creator;
        ok = creator.restoreOrActivateSpace(space, QString(), parent, CPath(), COptional<bool>(), COptional<bool>(),
                                            false, 0, false);
        error = creator.getErrorMsg();
    }
    if (!ok)
        KL_CRITICAL << "failed to restore" << spaceID << error;
}

float CSpaceManager::scanIntervalFactor(CSpace::ScanMode mode, bool networkDrive, bool watcherError)
{
    if (mode == CSpace::SM_Periodic)
        return 1.5f;
    if (networkDrive)
        return watcherError ? 2.0f : 3.0f;
    return watcherError ? 1.5f : 1.0f;
}

quint64 CSpaceManager::automaticScanDelay(const QDateTime& lastScan, const QDateTime& now, quint64 interval)
{
    const qint64 elapsed = lastScan.isValid() ? lastScan.msecsTo(now) : 0;
    // Compared as unsigned numbers: a time stamp in the future gives a huge
    // value, so such a Space, like one long overdue, waits a full interval.
    quint64 delay = static_cast<quint64>(elapsed) <= interval ? interval - static_cast<quint64>(elapsed) : interval;
    return qMax<quint64>(delay, 2000);
}

void CSpaceManager::updateAutomaticScanInterval()
{
    static const quint64 s_MinimumInterval = 300000;
    quint64 sum = 0;
    QList<QSharedPointer<CSpace>> active;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!isActive(space->getPhase()))
            continue;
        active.append(space);
        const float factor = scanIntervalFactor(space->getScanMode(), onNetworkDrive(*space),
                                                space->hasSpaceError(CSpace::E_FS_MONITOR));
        // Single precision and truncation after each Space, so every client
        // computes the same interval from the same durations.
        const float total = static_cast<float>(sum) + static_cast<float>(space->getLastFullScanTime()) * factor;
        sum = static_cast<quint64>(total);
    }
    const quint64 interval = qMax(sum, s_MinimumInterval);
    if (m_AutomaticScanInterval.exchange(interval) == interval)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QSharedPointer<CSpace>& each : active) {
        if (each->getScanMode() != CSpace::SM_Automatic || each->hasFSNotifications())
            continue;
        if (!each->hasSpaceError(CSpace::E_FS_MONITOR) && !onNetworkDrive(*each))
            continue;
        each->triggerScan(
            CScanJob(CScanJob::ST_Interval, automaticScanDelay(each->getLastFullScanTimeStamp(), now, interval), false));
    }
}

void CSpaceManager::setScanOnStartUp(bool on)
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (on)
            space->setScanOption(CSpace::ScanOnStartUp);
        else
            space->unsetScanOption(CSpace::ScanOnStartUp);
    }
}

void CSpaceManager::triggerScan(uint spaceID, const CScanJob& job)
{
    if (!fileSyncSupported())
        return;
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (space)
        space->triggerScan(job);
}

void CSpaceManager::commitLocalChanges(uint spaceID, bool noScan)
{
    if (!fileSyncSupported())
        return;
    const QList<quint32> ids = spaceID ? QList<quint32>{spaceID} : getActiveSpaces(true, false);
    for (quint32 id : ids) {
        const QSharedPointer<CSpace> space = debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
        if (space)
            space->setForceLocalChanges(true, noScan);
    }
}
