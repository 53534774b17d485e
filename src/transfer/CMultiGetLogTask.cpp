#include "transfer/CMultiGetLogTask.h"

CMultiGetLogTask::CMultiGetLogTask(CSpaceManager* manager)
    : CTask(CTask::T_MultiGetLog, QStringLiteral("CMultiGetLogTask"), QStringLiteral("Log polling of all Spaces"), -1)
    , m_Manager(manager)
{
}

void CMultiGetLogTask::performTask()
{
    if (!isRunnable(false, true) || !m_Manager)
        return;
}
