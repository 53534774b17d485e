#include "kernel/CKernel.h"

#include "kernel/CLog.h"

CLog* CKernel::sLogger()
{
    return CLog::instance();
}
