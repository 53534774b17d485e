// Moving a Space folder aside instead of deleting it, free names for such
// backups, the per-Space transfer folders and caches, and the link that
// stands in the Spaces folder for a Space folder kept elsewhere.
#include "core/CSpacePhaseUtils.h"

#include "core/CBackup.h"
#include "core/CRemovedSpaceNotice.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshot.h"
#include "sync/CArchiveManager.h"
#include "system/CFolderDecoration.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

bool entryExists(const CPath& path)
{
    const QFileInfo info(path.absolutePathAndName(false, false));
    return info.exists() || info.isSymLink();
}

CPath withLastName(const CPath& path, const QString& name)
{
    CPath result = path.parent();
    result.append(CPath(name));
    return result;
}

bool removeFolder(const CPath& folder, int attempts)
{
    if (!entryExists(folder))
        return true;
    if (CArchiveManager::exists())
        return CArchiveManager::instance()->getRidOfDirectory(folder, attempts, true);
    return !CArchiveManager::isProtectedPath(folder) && CDir().rmdir(folder, true, false);
}

} // namespace

void CSpacePhaseUtils::updateFavoritesShortcut(const CPath& folder)
{
    CSettings* settings = CSettings::instance();
    if (!settings || settings->runsAsPortableApp() ||
        !settings->getSettingAsBool(CSetting::EnableCreateFavoriteLinkToSpaces))
        return;
    // The desktops of this platform keep no favourites list to link into.
    Q_UNUSED(folder);
}

void CSpacePhaseUtils::resetFolderDecoration(const CPath& folder)
{
    if (!fileSyncSupported())
        return;
    if (!CFolderDecoration().resetDecoration(folder))
        KL_WARNING << "Cannot remove folder decoration" << folder;
}

bool CSpacePhaseUtils::deleteShellLink(const CPath& path)
{
    const QFileInfo info(path.absolutePathAndName(false, false));
    if (!info.isSymLink())
        return false;
    // Only the link goes, never what it points at.
    if (CArchiveManager::exists())
        return CArchiveManager::instance()->getRidOfFile(path);
    return QFile::remove(info.absoluteFilePath());
}

CPath CSpacePhaseUtils::makeDirectoryUnique(const CPath& path, const QString& suffix)
{
    const QString base = path.name().isEmpty() ? path.absolutePathAndName() : path.name();
    CPath candidate = path;
    candidate.appendToLast(QStringLiteral("_%1").arg(suffix));
    for (int counter = 1; entryExists(candidate);) {
        ++counter;
        candidate = withLastName(path, QStringLiteral("%1_%2_%3").arg(base, suffix).arg(counter));
    }
    return candidate;
}

bool CSpacePhaseUtils::renameFolderToBackup(const CPath& source, const CPath& targetBase, CPath& backup)
{
    KL_INFO << "making a backup of" << source;
    if (!CDir(source).exists(Qt::CaseSensitive))
        return true;
    const CPath target = makeDirectoryUnique(targetBase, QStringLiteral("backup"));
    const CFSVolumeInfo from = CFSVolumeInfo::getVolumeInfoByPath(source, false);
    const CFSVolumeInfo to = CFSVolumeInfo::getVolumeInfoByPath(target.parent(), false);
    if (from.serialNumber() == to.serialNumber()) {
        if (!CDir().rename(source, target)) {
            KL_WARNING << "Failed to rename" << source << target;
            return false;
        }
    } else if (!CDir().moveRecursive(source, target)) {
        KL_WARNING << "Failed to move recursively" << source << target;
        return false;
    }
    backup = target;
    return true;
}

bool CSpacePhaseUtils::renameFileToBackup(const CPath& source, CPath& backup)
{
    const QFileInfo info(source.absolutePathAndName(false, false));
    if (!info.exists())
        return true;
    const QString base = info.baseName();
    const QString suffix = info.completeSuffix();
    CPath candidate;
    for (int n = 2;; ++n) {
        QString name = QStringLiteral("%1_copy_%2").arg(base).arg(n);
        if (!suffix.isEmpty())
            name += QStringLiteral(".%1").arg(suffix);
        candidate = withLastName(source, name);
        if (!entryExists(candidate))
            break;
    }
    if (!QFile::rename(info.absoluteFilePath(), candidate.absolutePathAndName(false, false)))
        return false;
    backup = candidate;
    return true;
}

CPath CSpacePhaseUtils::virtualSpaceBackupBase(const QString& spaceName)
{
    // Members set the Space name; it may name no other folder than one of
    // its own in the Spaces folder.
    CSettings* settings = CSettings::instance();
    const CPath spacesPath = settings ? settings->getSpacesPath() : CPath();
    if (spacesPath.isEmpty())
        return CPath();
    CPath base = spacesPath;
    base.append(CPath(CBackup::safeFileNameComponent(spaceName, QStringLiteral("_"))));
    if (base.parent().absolutePathAndName() != spacesPath.absolutePathAndName() ||
        !base.isSubPath(spacesPath, Qt::CaseSensitive))
        return CPath();
    return base;
}

bool CSpacePhaseUtils::moveToBackup(QSharedPointer<CSpace> space, CPath& backup)
{
    const CPath previous = space->getPreviousSpaceRoot();
    const CPath source = previous.isEmpty() ? space->getSpaceRoot() : previous;
    if (source.isEmpty())
        return true;
    const CPath targetBase = space->isVirtualSpace() ? virtualSpaceBackupBase(space->getSpaceName())
                                                     : space->getSpaceRoot();
    const QFileInfo info(source.absolutePathAndName(false, false));
    if (!info.exists())
        return true;
    if (info.isDir()) {
        if (targetBase.isEmpty())
            return false;
        disconnectSpaceFolder(source);
        return renameFolderToBackup(source, targetBase, backup);
    }
    return renameFileToBackup(source, backup);
}

bool CSpacePhaseUtils::backupSpaceInFS(QSharedPointer<CSpace> space)
{
    if (space.isNull())
        return false;
    if (!fileSyncSupported())
        return true;
    CPath backup;
    if (moveToBackup(space, backup)) {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        if (space->getBackupSpaceRoot().isEmpty() && !space->setBackupSpaceRootInDB(backup))
            return false;
        if (!space->setPreviousSpaceRootInDB(CPath()))
            return false;
        // A member removed by another is told where its folder went: the
        // backup root may still name a folder of an earlier restore.
        if (space->getPhase() == CSpace::P_KICKED_DELETE_DELINFS &&
            !removedSpaceNotice::keepBackupFolder(space->getSpaceID(), backup))
            return false;
        return transaction.commit();
    }
    const bool ok = space->addLocalTemporaryError(
        QCoreApplication::translate("CSpacePhaseUtils", "Failed to rename Space folder.", "SPACEFOLDER"),
        QCoreApplication::translate("CSpacePhaseUtils", "Please close all open files and folders.", "SPACEFOLDER"));
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return false;
}

bool CSpacePhaseUtils::deleteOfflineCache(QSharedPointer<CSpace> space)
{
    CArchiveManager* archive = CKernel::sArchiveManager();
    return archive && archive->deleteSpaceOfflineArchive(space);
}

bool CSpacePhaseUtils::deleteCache(QSharedPointer<CSpace> space)
{
    CArchiveManager* archive = CKernel::sArchiveManager();
    return archive && archive->deleteSpaceCache(space);
}

bool CSpacePhaseUtils::updateCacheForRestore(QSharedPointer<CSpace> space)
{
    CArchiveManager* archive = CKernel::sArchiveManager();
    return archive && archive->updateCacheForRestore(space);
}

bool CSpacePhaseUtils::deleteTransferFolders(QSharedPointer<CSpace> space)
{
    CSettings* settings = CSettings::instance();
    if (space.isNull() || !settings)
        return false;
    std::array<quint32, 5>& counters = space->getDeleteState();
    const quint32 spaceID = space->getSpaceID();
    const bool in = removeFolder(settings->getLocalTransferInFolder(spaceID),
                                 static_cast<int>(counters[s_IncomingFolderAttempts]));
    if (!in)
        ++counters[s_IncomingFolderAttempts];
    // The outgoing folder is tried whatever became of the incoming one.
    const bool out = removeFolder(settings->getLocalTransferOutFolder(spaceID),
                                  static_cast<int>(counters[s_OutgoingFolderAttempts]));
    if (!out)
        ++counters[s_OutgoingFolderAttempts];
    return in && out;
}

bool CSpacePhaseUtils::deleteSnapshotFolder(QSharedPointer<CSpace> space)
{
    if (space.isNull())
        return false;
    return CSnapshot::cleanupSnapshotDir(space->getGlobalSpaceID(), true);
}
