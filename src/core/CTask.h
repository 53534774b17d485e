// The unit of background work. For now only the process-wide application
// state that long local work asks whether to go on; the task system adds the
// rest.
#pragma once

#include <atomic>

class CTask
{
public:
    // 0 running (the initial value), 1 the GUI is quitting, 2 the kernel is
    // shutting down, 3 stopped. Nothing sets 0 again.
    typedef int ApplicationState;

    // The go-on condition of long local work: true while the state is 0.
    static bool isApplicationRunning();
    static void setApplicationState(ApplicationState state);

    static std::atomic<int> s_AppState;
};
