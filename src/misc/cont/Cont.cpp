#include "misc/cont/Cont.h"

#include "kernel/CGlobal.h"

namespace ContPrivate {

void logGuardLost()
{
    KL_WARNING << "Stopping Monad/Cont/callback chain, guard pointer no longer valid";
}

} // namespace ContPrivate
