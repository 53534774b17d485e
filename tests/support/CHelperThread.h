// A helper thread for tests of locks and threads, and a wait until a thread
// is asleep in the kernel, so that threaded tests need no sleeps.
#pragma once

#include "core/CLocking.h"

#include <functional>
#include <thread>

// Generous: only a stuck test ever reaches it.
constexpr int kPatienceMs = 20000;

// The Linux thread ID of the calling thread.
int currentTid();
// Waits until the thread is asleep in the kernel (blocked on a lock here).
bool waitUntilBlocked(int tid, int milliseconds = kPatienceMs);

// Runs `fn` on a thread of its own; joined when the scope ends. A plain
// std::thread, so that a thread-sanitizer build sees the join.
class CHelperThread
{
public:
    explicit CHelperThread(std::function<void()> fn);
    ~CHelperThread();
    CHelperThread(const CHelperThread&) = delete;
    CHelperThread& operator=(const CHelperThread&) = delete;

    // True once `fn` has returned (the thread is joined then).
    bool join(int milliseconds = kPatienceMs);
    // The Linux thread ID, once the thread has started.
    int tid();

private:
    CMutex m_Mutex;
    CWaitCondition m_Changed;
    bool m_Started = false;
    bool m_Done = false;
    int m_Tid = 0;
    std::thread m_Thread;
};
