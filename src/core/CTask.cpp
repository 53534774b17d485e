#include "core/CTask.h"

#include "kernel/CGlobal.h"

std::atomic<int> CTask::s_AppState{0};

bool CTask::isApplicationRunning()
{
    return s_AppState.load() == 0;
}

void CTask::setApplicationState(ApplicationState state)
{
    KL_INFO << "old:" << s_AppState.load() << "new:" << state;
    s_AppState.exchange(state);
}
