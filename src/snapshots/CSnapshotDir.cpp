// The Space's temporary snapshot folder and the names in it.
#include "snapshots/CSnapshot.h"

#include "core/CGlobalIDGenerator.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_HandlerMutex;
CSnapshot::CleanupSnapshotDirHandler s_Handler;

} // namespace

bool CSnapshot::isSafeID(const QByteArray& id)
{
    return CGlobalIDGenerator::isNameForm(id);
}

CPath CSnapshot::getTempSnapshotPathForSpace(const QByteArray& globalSpaceID)
{
    CSettings* settings = sSettings();
    if (!settings)
        return CPath();
    // A Space's global ID may come from another member's invitation: only the
    // generator's form names a folder, so that "", "." or "../x" never name
    // the snapshots folder itself, the data folder or anything beside them.
    const int zero = globalSpaceID.indexOf('\0');
    const QByteArray id = zero >= 0 ? globalSpaceID.left(zero) : globalSpaceID;
    if (!isSafeID(id))
        return CPath();
    CPath folder = settings->getDataPath();
    if (folder.isEmpty())
        return CPath();
    folder.append(CPath(QStringLiteral("snapshots")));
    folder.append(CPath(QString::fromLatin1(id)));
    return folder;
}

bool CSnapshot::cleanupSnapshotDir(const QByteArray& globalSpaceID, bool remove)
{
    CleanupSnapshotDirHandler handler;
    {
        QMutexLocker lock(&s_HandlerMutex);
        handler = s_Handler;
    }
    if (handler)
        return handler(globalSpaceID, remove);

    const CPath folder = getTempSnapshotPathForSpace(globalSpaceID);
    if (folder.isEmpty()) {
        KL_CRITICAL << "Refusing to clean up the snapshot directory of an invalid Space ID:" << globalSpaceID.size()
                    << "bytes";
        return false;
    }
    CDir dir(folder);
    bool ok = true;
    if (remove) {
        if (dir.exists())
            ok = dir.rmdir(folder, true, false);
    } else {
        ok = dir.exists() ? dir.mkempty(folder, false) : true;
    }
    if (!ok)
        KL_CRITICAL << "Failed to cleanup snapshot directory:" << folder;
    return ok;
}

CSnapshot::CleanupSnapshotDirHandler CSnapshot::setCleanupSnapshotDirHandler(CleanupSnapshotDirHandler handler)
{
    QMutexLocker lock(&s_HandlerMutex);
    CleanupSnapshotDirHandler previous = s_Handler;
    s_Handler = std::move(handler);
    return previous;
}
