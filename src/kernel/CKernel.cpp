#include "kernel/CKernel.h"

#include "core/CNetworkState.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "fs/CFSFilter.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"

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

bool CKernel::isSpaceManagerInitialized()
{
    return CSpaceManager::exists();
}
