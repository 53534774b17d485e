#include "core/CTask.h"

#include "kernel/CGlobal.h"

std::atomic<int> CTask::s_AppState{CTask::AS_Running};
std::atomic<bool> CTask::s_TasksMayStart{false};

bool CTask::isApplicationRunning()
{
    return s_AppState.load() == AS_Running;
}

CTask::ApplicationState CTask::getApplicationState()
{
    return s_AppState.load();
}

void CTask::setApplicationState(ApplicationState state)
{
    const int old = s_AppState.exchange(state);
    KL_INFO << "old:" << old << "new:" << state;
}

bool CTask::getTasksMayStart()
{
    return s_TasksMayStart.load();
}

void CTask::setTasksMayStart(bool mayStart)
{
    s_TasksMayStart.store(mayStart);
}
