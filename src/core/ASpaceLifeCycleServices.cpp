#include "core/ASpaceLifeCycleServices.h"

#include "core/CActivities.h"
#include "transfer/CTransferManager.h"

void ASpaceLifeCycleServices::stopCurrentTransfers(quint32 spaceID)
{
    // Never made here: a manager that does not exist runs no transfer.
    if (CTransferManager::isInitialized())
        CTransferManager::instance()->stopCurrentTransfers(spaceID);
}

void ASpaceLifeCycleServices::invalidateActivityCache(quint32 spaceID)
{
    CActivityFeedService::current()->invalidateCache(spaceID);
}
