#include "kernel/CKernel.h"

#include "core/CDiskFreeSpaceCheck.h"
#include "core/CNetworkState.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "RegServerCom/CRegServer.h"
#include "fs/CFSFilter.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CWorkingCacheManager.h"
#include "misc/CSpacePathLockManager.h"

CLog* CKernel::sLogger()
{
    return CLog::instance();
}

CSettings* CKernel::sSettings()
{
    return CSettings::instance();
}

CFSFilter* CKernel::sFsFilter()
{
    return CFSFilter::instance();
}

CNetworkState* CKernel::sNetworkState()
{
    return CNetworkState::instance();
}

CTaskManager* CKernel::sTaskManager()
{
    return CTaskManager::instance();
}

CSpaceManager* CKernel::sSpaceManager()
{
    return CSpaceManager::instance();
}

CRegServer* CKernel::sRegServer()
{
    return CRegServer::instance();
}

CArchiveManager* CKernel::sArchiveManager()
{
    return CArchiveManager::instance();
}

COfflineArchiveManager* CKernel::sOfflineArchiveManager()
{
    return COfflineArchiveManager::instance();
}

CWorkingCacheManager* CKernel::sWorkingCacheManager()
{
    return CWorkingCacheManager::instance();
}

bool CKernel::isSpaceManagerInitialized()
{
    return CSpaceManager::exists();
}

CSpacePathLockManager* CKernel::sSpacePathLockManager()
{
    return CSpacePathLockManager::instance();
}

CDiskFreeSpaceCheck* CKernel::sDiskFreeSpaceCheck()
{
    return CDiskFreeSpaceCheck::instance();
}
