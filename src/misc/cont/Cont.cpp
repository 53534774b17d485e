#include "misc/cont/Cont.h"
#include "misc/cont/ContVariant.h"

#include "core/CTask.h"
#include "kernel/CGlobal.h"

namespace ContPrivate {

void logGuardLost()
{
    KL_WARNING << "Stopping Monad/Cont/callback chain, guard pointer no longer valid";
}

bool applicationStopping()
{
    return CTask::s_AppState.load() != 0;
}

} // namespace ContPrivate
