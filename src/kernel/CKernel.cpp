#include "kernel/CKernel.h"

#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CNetworkState.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "core/CUserManager.h"
#include "RegServerCom/CRegServer.h"
#include "fs/CFSFilter.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CSpaceFileCache.h"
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

CUserManager* CKernel::sUserManager()
{
    return CUserManager::instance();
}

CAppDataManager* CKernel::sAppDataManager()
{
    return CAppDataManager::instance();
}

CSpaceFileCacheManager* CKernel::sSpaceFileCacheManager()
{
    return CSpaceFileCacheManager::instance();
}

bool CKernel::isSpaceManagerInitialized()
{
    return CSpaceManager::exists();
}

bool CKernel::isUserManagerInitialized()
{
    return CUserManager::exists();
}

bool CKernel::isWorkingCacheManagerInitialized()
{
    return CWorkingCacheManager::exists();
}

CSpacePathLockManager* CKernel::sSpacePathLockManager()
{
    return CSpacePathLockManager::instance();
}

CDiskFreeSpaceCheck* CKernel::sDiskFreeSpaceCheck()
{
    return CDiskFreeSpaceCheck::instance();
}
