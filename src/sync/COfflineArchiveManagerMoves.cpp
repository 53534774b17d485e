// The offline copies of a file's versions carry the file's name, so they are
// renamed with the file.
#include "sync/COfflineArchiveManager.h"

#include "kernel/CGlobal.h"

#include <QFile>
#include <QFileInfo>

bool COfflineArchiveManager::moveOfflineArchived(unsigned int fileID, const QString& oldName, const QString& newName)
{
    if (oldName == newName)
        return true;
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::getEntries(fileID, CDBVersionFlag::VF_All, &ok);
    if (!ok)
        return false;
    bool allMoved = true;
    for (const CDBVersion& version : versions) {
        if (version.getGlobalID().isEmpty())
            continue;
        const CPath from = getOfflineArchiveFile(version.getSpaceID(), version.getGlobalID(), oldName, false);
        if (from.isEmpty())
            continue; // a name no copy can carry
        const QString fromText = from.absolutePathAndName(false, false);
        const QFileInfo fromInfo(fromText);
        if (!fromInfo.exists() || fromInfo.isSymLink())
            continue;
        const CPath to = getOfflineArchiveFile(version.getSpaceID(), version.getGlobalID(), newName, false);
        if (to.isEmpty()) {
            // The new name cannot carry a copy; the old one stays for a
            // rename back.
            KL_WARNING << "offline copy keeps its name, the new one cannot carry it:" << fromText;
            continue;
        }
        const QString toText = to.absolutePathAndName(false, false);
        // The folder of a version holds only its copy: a stale copy under
        // the new name is replaced.
        if (QFileInfo(toText).exists() || QFileInfo(toText).isSymLink())
            QFile::remove(toText);
        if (!QFile::rename(fromText, toText)) {
            KL_WARNING << "failed to rename offline copy" << fromText << "to" << toText;
            allMoved = false;
        }
    }
    return allMoved;
}
