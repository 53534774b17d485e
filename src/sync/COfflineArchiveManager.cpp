#include "sync/COfflineArchiveManager.h"

#include "kernel/CSettings.h"

KL_DEFINE_SINGLETON(COfflineArchiveManager, klOfflineArchiveManager)

CPath COfflineArchiveManager::getLocalOfflineArchivePath() const
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getOfflineCacheFolder() : CPath();
}
