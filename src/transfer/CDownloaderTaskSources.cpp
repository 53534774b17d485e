#include "transfer/CDownloaderTaskSources.h"

#include "sync/CArchiveManager.h"
#include "transfer/CTransferManager.h"

CTransferManager* ADownloaderTaskSources::queue()
{
    return CTransferManager::instance();
}

bool ADownloaderTaskSources::packageExists(quint32 spaceID, const QByteArray& resourceID)
{
    return CArchiveManager::instance()->packageExists(spaceID, resourceID);
}

bool ADownloaderTaskSources::downloadComplete(std::function<bool()> isRunning, quint32 spaceID,
                                              const QByteArray& resourceID, quint64 delay, bool& badBlob)
{
    return CArchiveManager::instance()->downloadComplete(std::move(isRunning), spaceID, resourceID, true, delay,
                                                         badBlob);
}
