// Removing and detaching Space folders. A recursive removal takes a user's
// files with it, so it is confined: only a real folder (no link, and none
// on the way when resolved) that is none of the folders the program keeps
// or puts Spaces in.
#include "core/CSpacePhaseUtils.h"

#include "core/CPathValidator.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "system/CFolderDecoration.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool sameFolder(const CPath& a, const CPath& b)
{
    return !a.isEmpty() && !b.isEmpty() &&
           QDir::cleanPath(a.absolutePathAndName()) == QDir::cleanPath(b.absolutePathAndName());
}

} // namespace

bool CSpacePhaseUtils::isSafeToDeleteSpaceFolder(const CPath& folder)
{
    if (folder.isEmpty() || !folder.hasRoot() || folder.isRootOnly())
        return false;
    const QString text = folder.absolutePathAndName();
    const QFileInfo info(text);
    if (info.isSymLink() || !info.exists() || !info.isDir())
        return false;
    // The folder as it is reached without any link on the way: its real
    // parent and its own name must give the same text.
    const QString parent = QFileInfo(folder.parent().absolutePathAndName()).canonicalFilePath();
    if (parent.isEmpty() || QDir::cleanPath(parent + QLatin1Char('/') + folder.name()) != QDir::cleanPath(text))
        return false;
    if (CArchiveManager::isProtectedPath(folder))
        return false;
    CSettings* settings = CSettings::instance();
    if (settings &&
        (sameFolder(folder, settings->getSpacesPath()) || sameFolder(folder, settings->getVirtualSpacesPath())))
        return false;
    // Neither one of the program's own folders nor a folder that holds one.
    CPathValidator internal(folder, false);
    return internal.checkSomeKLInternalPathes(CPathValidator::CTO_Equal | CPathValidator::CTO_Contains,
                                              QList<CSetting::ID>());
}

bool CSpacePhaseUtils::deleteSpaceInFS(QSharedPointer<CSpace> space, bool keepBackupRoot)
{
    if (space.isNull() || !fileSyncSupported())
        return true;
    const CPath previous = space->getPreviousSpaceRoot();
    const CPath folder = previous.isEmpty() ? space->getSpaceRoot() : previous;
    KL_INFO << "delete Space in FS" << space->getSpaceID() << folder;
    const QFileInfo info(folder.absolutePathAndName());
    if (!folder.isEmpty() && (info.exists() || info.isSymLink())) {
        if (!isSafeToDeleteSpaceFolder(folder)) {
            KL_CRITICAL << "refusing to delete the folder of Space" << space->getSpaceID() << folder;
            return false;
        }
        // The remover deals differently with a folder that resisted before.
        quint32& attempts = space->getDeleteState()[s_SpaceFolderAttempts];
        const bool removed = CArchiveManager::exists()
                                 ? CArchiveManager::instance()->getRidOfDirectory(folder, static_cast<int>(attempts), true)
                                 : CDir().rmdir(folder, true, false);
        if (!removed) {
            ++attempts;
            return false;
        }
    }
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (!keepBackupRoot && !space->setBackupSpaceRootInDB(CPath()))
        return false;
    if (!space->setPreviousSpaceRootInDB(CPath()))
        return false;
    return transaction.commit();
}

void CSpacePhaseUtils::disconnectSpaceFolder(const CPath& root)
{
    if (!fileSyncSupported() || root.isEmpty())
        return;
    resetFolderDecoration(root);
    // Case-sensitive: on this platform /s/foo and /s/Foo are two folders.
    CSettings* settings = CSettings::instance();
    const CPath spacesPath = settings ? settings->getSpacesPath() : CPath();
    if (spacesPath.isEmpty() || root.isSubPath(spacesPath, Qt::CaseSensitive) || !CDir(root).exists())
        return;
    CPath link = spacesPath;
    link.append(CPath(root.name()));
    deleteShellLink(link);
}
