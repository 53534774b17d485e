#include "snapshots/CSnapshot.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_HandlerMutex;
CSnapshot::CleanupSnapshotDirHandler s_Handler;

} // namespace

bool CSnapshot::cleanupSnapshotDir(const QByteArray& globalSpaceID, bool remove)
{
    CleanupSnapshotDirHandler handler;
    {
        QMutexLocker lock(&s_HandlerMutex);
        handler = s_Handler;
    }
    // No snapshot is kept in a local folder yet: nothing to remove or make.
    return handler ? handler(globalSpaceID, remove) : true;
}

CSnapshot::CleanupSnapshotDirHandler CSnapshot::setCleanupSnapshotDirHandler(CleanupSnapshotDirHandler handler)
{
    QMutexLocker lock(&s_HandlerMutex);
    CleanupSnapshotDirHandler previous = s_Handler;
    s_Handler = std::move(handler);
    return previous;
}
