#include "kernel/CKernel.h"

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
