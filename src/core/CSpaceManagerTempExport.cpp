// The folder that exports of Spaces write into before they are handed on.
// Its place is a setting below the Spaces folder, which the user chooses
// (the home folder included), so a folder of that name may well be the
// user's own: the client marks the folder it makes and at start-up empties
// only a marked one.
#include "core/CSpaceManager.h"

#include "core/CLocking.h"
#include "core/CSpace.h"

#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QFile>
#include <QFileInfo>

namespace {

const char* const s_MarkerName = ".keldarine-temporary-export";

CPath markerOf(const CPath& folder)
{
    CPath marker = folder;
    marker.append(CPath(QString::fromLatin1(s_MarkerName)));
    return marker;
}

CPath temporaryExportPath()
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsCPath(CSetting::TemporaryExportPath) : CPath();
}

} // namespace

CPath CSpaceManager::createTemporaryExportFolder()
{
    const CPath folder = temporaryExportPath();
    if (folder.isEmpty())
        return CPath();
    const QString markerPath = markerOf(folder).absolutePathAndName(false, false);
    CDir dir(folder);
    if (!dir.exists(Qt::CaseSensitive)) {
        if (!dir.mkpath(folder)) {
            KL_CRITICAL << "failed to create the temporary export folder" << folder;
            return CPath();
        }
    } else if (!QFileInfo(markerPath).isFile()) {
        // Somebody else's folder of that name: it is not taken over.
        KL_WARNING << "temporary export folder exists without the client's marker, not used" << folder;
        return CPath();
    }
    QFile marker(markerPath);
    if (!marker.exists() && !marker.open(QIODevice::WriteOnly)) {
        KL_CRITICAL << "failed to mark the temporary export folder" << folder;
        return CPath();
    }
    return folder;
}

bool CSpaceManager::removeTemporaryExportFolder()
{
    const CPath folder = temporaryExportPath();
    const QFileInfo info(folder.absolutePathAndName(false, false));
    if (folder.isEmpty() || !info.exists())
        return true;
    if (info.isSymLink() || !info.isDir() || !QFileInfo(markerOf(folder).absolutePathAndName(false, false)).isFile()) {
        KL_WARNING << "temporary export folder is not the client's own, left as it is" << folder;
        return true;
    }
    if (!CDir().rmdir(folder, true, true)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return true;
}

CPath CSpaceManager::existingTemporaryExportFolder() const
{
    const CPath folder = temporaryExportPath();
    if (folder.isEmpty())
        return CPath();
    const QFileInfo info(folder.absolutePathAndName(false, false));
    if (info.isSymLink() || !info.isDir() || !QFileInfo(markerOf(folder).absolutePathAndName(false, false)).isFile())
        return CPath();
    return folder;
}

bool CSpaceManager::touchesSpaceRoot(const CPath& path) const
{
    if (path.isEmpty())
        return false;
    // Spaces taken out of use keep their folders until they are deleted.
    QList<QSharedPointer<CSpace>> spaces;
    {
        CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
        spaces = m_Spaces.values() + m_DeletedSpaces.values();
    }
    for (const QSharedPointer<CSpace>& space : qAsConst(spaces)) {
        const CPath root = space ? space->getSpaceRoot() : CPath();
        if (root.isEmpty())
            continue;
        if (path.isSubPath(root, Qt::CaseInsensitive) || root.isSubPath(path, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
