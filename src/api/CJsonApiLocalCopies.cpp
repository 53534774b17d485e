// The requests that act on this machine rather than on the Space's shared
// state: freeing and fetching again the local copies of files kept offline,
// opening a file with the desktop's application and showing a path in the
// file manager. The last two start programs, so they take only paths that
// stay inside the Space's root folder, also once links are followed.
#include "api/CJsonApi.h"

#include "app/CFileBrowser.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "sync/COfflineArchiveManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Whether a path relative to the Space root names nothing above it: no "."
// or ".." component and no control character.
bool jsonApiLocalCopiesIsPlainRelativePath(const QString& path)
{
    for (const QString& component : path.split(QLatin1Char('/'))) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
        for (const QChar c : component)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;
    }
    return true;
}

// The path under the Space root, or an empty text when it (or, once links
// are resolved, what it points to) lies outside the root. A path that does
// not exist yet is judged by its text alone.
QString jsonApiLocalCopiesInsideRoot(const CPath& root, const QString& relative)
{
    if (!jsonApiLocalCopiesIsPlainRelativePath(relative))
        return QString();
    const QString rootText = QDir::cleanPath(root.absolutePathAndName());
    const QString target = QDir::cleanPath(rootText + QLatin1Char('/') + relative);
    const QFileInfo targetInfo(target);
    if (!targetInfo.exists())
        return target;
    const QString canonicalRoot = QFileInfo(rootText).canonicalFilePath();
    const QString canonicalTarget = targetInfo.canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonicalTarget.isEmpty())
        return QString();
    if (canonicalTarget != canonicalRoot && !canonicalTarget.startsWith(canonicalRoot + QLatin1Char('/')))
        return QString();
    return target;
}

} // namespace

QVariant CJsonApi::removeLocallyFile()
{
    return setLocalCopiesKept(false);
}

QVariant CJsonApi::restoreLocallyFile()
{
    return setLocalCopiesKept(true);
}

QVariant CJsonApi::setLocalCopiesKept(bool offline)
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    const COptional<bool> recursive = getParameter<bool>(QStringLiteral("recursive"));
    return getFileByID(id ? *id : 0u, [this, offline, recursive](const CDBFile& file) -> QVariant {
        if (!CIsAllowed::purgeUnpurge(CSpaceActionValidator(file.getSpaceID())))
            return missingRightsError();
        COfflineArchiveManager* archive = CKernel::sOfflineArchiveManager();
        return boolToVariant(archive &&
                             archive->setOfflineFileAccess(file.getID(), offline, recursive && *recursive, true));
    });
}

QVariant CJsonApi::openLocalFile()
{
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    if (!spaceId || *spaceId == 0)
        return jsonError(MissingParameter, tr("Missing Space id", "SPACEFOLDER"));
    const COptional<unsigned int> fileId = getParameter<unsigned int>(QStringLiteral("fileId"));
    if (!fileId || *fileId == 0)
        return jsonError(MissingParameter, tr("Missing file id"));
    const unsigned int wantedSpace = *spaceId;
    const unsigned int wantedFile = *fileId;
    return getSpaceNoLockByID(wantedSpace, [this, wantedSpace, wantedFile](const QSharedPointer<CSpace>& space) {
        return getFileByID(wantedFile, [this, wantedSpace, &space](const CDBFile& file) -> QVariant {
            // The path is built from this Space's root: a file of another
            // Space would be looked for in the wrong folder, and marked read
            // there.
            if (file.getSpaceID() != wantedSpace)
                return jsonError(InvalidFileKey, tr("File not found"));
            // Names come from every member; one that walks up must not open
            // something beside the Space.
            const QString path = jsonApiLocalCopiesInsideRoot(space->getSpaceRoot(), file.getPath() + file.getName());
            if (path.isEmpty())
                return jsonError(InvalidParameter, tr("Invalid path"));
            const bool opened = CFileBrowser().openFile(CPath(path), false);
            if (opened) {
                // The version in the local folder is the one the user sees.
                CGuiItemCache* cache = CGuiItemCache::instance();
                if (cache && file.getCurrentVersionIDInFS() != 0)
                    markFileRead(cache->getVersion(file.getCurrentVersionIDInFS(), true));
            }
            return boolToVariant(opened);
        });
    });
}

QVariant CJsonApi::showInFileSystem()
{
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    if (!spaceId || *spaceId == 0)
        return jsonError(MissingParameter, tr("Missing Space id", "SPACEFOLDER"));
    const COptional<QString> relative = getStringParameter(QStringLiteral("path"));
    if (!relative)
        return jsonError(MissingParameter, tr("Missing path"));
    const QString given = *relative;
    return getSpaceNoLockByID(*spaceId, [this, given](const QSharedPointer<CSpace>& space) -> QVariant {
        const QString path = jsonApiLocalCopiesInsideRoot(space->getSpaceRoot(), given);
        if (path.isEmpty())
            return jsonError(InvalidParameter, tr("Invalid path"));
        return boolToVariant(CFileBrowser().revealInFileSystem(CPath(path)));
    });
}
