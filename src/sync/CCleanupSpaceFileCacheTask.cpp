#include "sync/CCleanupSpaceFileCacheTask.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "sync/CSpaceFileCache.h"

CCleanupSpaceFileCacheTask::CCleanupSpaceFileCacheTask(CSpaceFileCacheManager* manager)
    : QObject(nullptr)
    , CTask(T_CleanupSpaceFileCache, QStringLiteral("CCleanupSpaceFileCacheTask"), QString(), -1)
    , m_Manager(manager)
{
}

void CCleanupSpaceFileCacheTask::performTask()
{
    if (!m_Manager) {
        KL_ASSERT(m_Manager);
        return;
    }
    bool allClean = true;
    const QList<unsigned> spaceIDs = m_Manager->getCleanupList();
    for (const unsigned spaceID : spaceIDs) {
        if (!isRunnable(false, true))
            return;
        // A Space that is gone (or never had a cache) has nothing left to clean.
        CSpaceManager* spaces = CSpaceManager::instance();
        const QSharedPointer<CSpace> space =
            spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        CSpaceFileCache* cache = space ? space->getSpaceFileCache() : nullptr;
        if (!cache)
            m_Manager->removeFromCleanupList(spaceID);
        else if (!cache->cleanup())
            allClean = false;
        else if (!cache->holdsFiles())
            // Copies still kept stay on the list, to go at a later run once
            // kept long enough.
            m_Manager->removeFromCleanupList(spaceID);
    }
    schedule(allClean ? kCleanInterval : kRetryInterval);
}
