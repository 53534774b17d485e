// Runs a piece of a test on a thread of its own, as a worker of the task
// system would, and waits for it. A run that does not end in time ends the
// program with a message, so that a deadlock fails the test run instead of
// hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

inline void runOnWorkerThread(const std::function<void()>& work, std::chrono::seconds limit = std::chrono::seconds(120))
{
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!wake.wait_for(lock, limit, [&] { return done; })) {
            std::fprintf(stderr, "watchdog: worker thread stuck after %lld s\n",
                         static_cast<long long>(limit.count()));
            std::abort();
        }
    });
    std::thread worker(work);
    worker.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    watchdog.join();
}
