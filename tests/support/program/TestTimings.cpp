// Linked into the program built for the tests only (never into the one that
// ships). Waits of the program that a test of whole programs shortens for
// the programs it starts, each named by a variable of their environment;
// without it the program keeps its own:
//
//   KL_TEST_WRITE_WINDOW_MS     how long a missing WebDAV log slot with later
//                               slots behind it is waited for (60 s)
//   KL_TEST_FULL_DISK_CHECK_MS  how often the free space is checked again
//                               while a volume is full (30 s)
//   KL_TEST_END_OF_LOG_WAIT_MS  how long a Space on a host server of the
//                               newer protocol that read to the end of its
//                               log waits before it asks again (60 s)
#include "core/CDiskFreeSpaceCheck.h"
#include "transfer/CDAV2.h"
#include "transfer/CMultiGetLogTask.h"

#include <QCoreApplication>

namespace {

void applyTestTimings()
{
    bool ok = false;
    const int window = qEnvironmentVariableIntValue("KL_TEST_WRITE_WINDOW_MS", &ok);
    if (ok && window > 0)
        CDavSlotAges::setWriteWindowMs(window);
    const int fullCheck = qEnvironmentVariableIntValue("KL_TEST_FULL_DISK_CHECK_MS", &ok);
    if (ok && fullCheck > 0)
        CDiskFreeSpaceCheckTask::setFullIntervalMs(quint64(fullCheck));
    const int endOfLog = qEnvironmentVariableIntValue("KL_TEST_END_OF_LOG_WAIT_MS", &ok);
    if (ok && endOfLog > 0)
        CMultiGetLogTask::setEndOfLogWaitMs(endOfLog);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(applyTestTimings)
