// The unit of background work. For now the process-wide gate that every task
// and every long local work asks: the application state and whether tasks
// may start. The task system adds the rest.
#pragma once

#include <atomic>

class CTask
{
public:
    // 0 running (the initial value), 1 the GUI is quitting, 2 the kernel is
    // shutting down, 3 stopped. Nothing sets 0 again.
    typedef int ApplicationState;
    enum : ApplicationState {
        AS_Running = 0,
        AS_GuiQuitting = 1,
        AS_Stopping = 2,
        AS_Stopped = 3,
    };

    // The go-on condition of long local work: true while the state is 0.
    static bool isApplicationRunning();
    static ApplicationState getApplicationState();
    // Logs the old and the new value. Any state but 0 keeps tasks from being
    // scheduled or run.
    static void setApplicationState(ApplicationState state);

    // Set once the registration client has let the background tasks start;
    // false again only when it takes that back.
    static bool getTasksMayStart();
    static void setTasksMayStart(bool mayStart);

    static std::atomic<int> s_AppState;

private:
    static std::atomic<bool> s_TasksMayStart;
};
