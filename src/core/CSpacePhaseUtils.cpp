#include "core/CSpacePhaseUtils.h"

#include "fs/CDir.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "system/CFolderDecoration.h"

#include <QDir>

namespace {

bool isEmptyFolder(const CPath& path)
{
    const QDir folder(path.absolutePathAndName(false, false));
    return folder.exists() &&
           folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

} // namespace

CPath CSpacePhaseUtils::findNonExistingPath(const CPath& path, bool removeEmpty)
{
    if (path.isEmpty())
        return path;
    for (int number = 1;; ++number) {
        CPath candidate = path;
        if (number > 1)
            candidate.appendToLast(QStringLiteral("_%1").arg(number));
        const QFileInfo info(candidate.absolutePathAndName(false, false));
        if (!info.exists() && !info.isSymLink())
            return candidate;
        if (removeEmpty && info.isDir() && !info.isSymLink() && isEmptyFolder(candidate) &&
            QDir().rmdir(candidate.absolutePathAndName(false, false)))
            return candidate;
    }
}

bool CSpacePhaseUtils::createSpaceParentFolder(const CPath& path)
{
    if (!fileSyncSupported())
        return true;
    CSettings* settings = CSettings::instance();
    const CPath folder = path.isEmpty() ? settings->getSpacesPath() : path;
    if (folder.isEmpty())
        return false;
    CDir dir(folder);
    if (!dir.exists() && !dir.mkpath(folder)) {
        KL_CRITICAL << "failed to create the Spaces folder" << folder;
        return false;
    }
    CFolderDecoration().setDecoration(folder, CFolderDecoration::DT_SpacesFolder);
    return true;
}

bool CSpacePhaseUtils::createSpaceFolder(const CPath& root, CSpace::Phase phase, CSpace::Mode mode)
{
    if (!fileSyncSupported() || mode == CSpace::M_Archived)
        return true;
    if (phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) {
        CDir dir(root);
        if (root.isEmpty() || (!dir.exists() && !dir.mkpath(root))) {
            KL_CRITICAL << "failed to to create space parent" << root;
            return false;
        }
    }
    CFolderDecoration().setDecoration(root, CFolderDecoration::DT_Space);
    return true;
}

bool CSpacePhaseUtils::hasLiveFolder(CSpace::Phase phase)
{
    switch (phase) {
    case CSpace::P_UNPURGE_SPACE_IN_FS:
    case CSpace::P_KICKED_DELETE_DELINFS:
    case CSpace::P_DELETE_SERVER:
    case CSpace::P_DELETE_SERVER_DELINFS:
    case CSpace::P_SERVER_DELETED:
    case CSpace::P_SERVER_DELETED_DELINFS:
    case CSpace::P_SERVER_GONE:
    case CSpace::P_CANCEL_JOINING:
    case CSpace::P_DELETED:
    case CSpace::P_WIPEING_OUT:
    case CSpace::P_WIPED_OUT:
        return false;
    default:
        return true;
    }
}

bool CSpacePhaseUtils::isPreActive(CSpace::Phase phase)
{
    switch (phase) {
    case CSpace::P_INIT_JOIN:
    case CSpace::P_INIT_RECOVER:
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_UNPURGE_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
    case CSpace::P_JOINING_FROM_SNAPSHOT:
    case CSpace::P_RECOVERING_FROM_SNAPSHOT:
        return true;
    default:
        return false;
    }
}
