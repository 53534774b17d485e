#include "core/CSpacePhaseTask.h"

CSpacePhaseTask::CSpacePhaseTask(CSpaceManager* manager)
    : CTask(CTask::T_SpacePhase, QStringLiteral("CSpacePhaseTask"), QStringLiteral("Space phases"), -1)
    , m_Manager(manager)
{
}

void CSpacePhaseTask::performTask()
{
    if (!isRunnable(false, true) || !m_Manager)
        return;
}
