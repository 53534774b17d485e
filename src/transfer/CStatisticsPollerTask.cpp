#include "transfer/CStatisticsPollerTask.h"

CStatisticsPollerTask::CStatisticsPollerTask()
    : CTask(CTask::T_StatisticsPoller, QStringLiteral("CStatisticsPollerTask"), QStringLiteral("Space statistics"),
            -1)
{
}

void CStatisticsPollerTask::performTask()
{
    if (!isRunnable(false, true))
        return;
}
