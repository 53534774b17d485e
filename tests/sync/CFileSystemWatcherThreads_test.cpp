// The watcher's thread woken from three other threads while its engine reads
// the changes of a watched Space: real inotify in a real Space folder, the
// reports waited for in the Space's notification buffer with a deadline.
// Run under ThreadSanitizer by scripts/tsan.sh as well.
#include "CWatcherTestSupport.h"
#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "sync/CFileSystemWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Collects the Space's reports until `expected` is among them. Only a late
// report of `late` (the folder of the write before, whose last record may
// come after its first one was taken) may come along; anything else is a
// report that should not have been made.
bool reported(CSpace* space, const QString& expected, const QString& late = QString())
{
    QStringList seen;
    const bool found = waitFor([space, &seen, &expected] {
        if (space->hasFSNotifications())
            seen << texts(space->getFSNotifications());
        return seen.contains(expected);
    });
    seen.removeAll(expected);
    if (!late.isEmpty())
        seen.removeAll(late);
    return found && seen.isEmpty();
}

// Ends the program when the threads of a case are stuck, rather than
// hanging the suite.
class CWatchdog
{
public:
    explicit CWatchdog(int seconds)
        : m_Thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_Mutex);
              if (!m_Wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Done; })) {
                  std::fprintf(stderr, "watchdog: watcher threads stuck after %d s\n", seconds);
                  std::abort();
              }
          })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done = true;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Done = false;
    std::thread m_Thread;
};

} // namespace

// Each wake-up lets the engine check its watches again between reads; no
// report and no watch of a new folder may get lost on the way.
TEST(FileSystemWatcherThreads, wakeUpsFromThreeThreadsWhileTheEngineReadsChanges)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CTask::setTasksMayStart(true);
    CSpace* space = world.space();
    space->setEnabled(true);
    ASSERT_TRUE(space->isWatcherRunnable());

    CWatchdog watchdog(120);
    // The bit is cleared once the watch is in place; nothing made before
    // that could be reported.
    space->setSpaceError(CSpace::E_FS_MONITOR, false);
    CFileSystemWatcher watcher;
    ASSERT_TRUE(watcher.startUp());
    ASSERT_TRUE(waitFor([space] { return !space->hasSpaceError(CSpace::E_FS_MONITOR); }));
    space->getFSNotifications();

    std::atomic<bool> done{false};
    std::atomic<int> wakes{0};
    std::vector<std::thread> wakers;
    for (int t = 0; t < 3; ++t) {
        wakers.emplace_back([&watcher, &done, &wakes] {
            while (!done.load()) {
                watcher.spaceRunnabilityChanged(CFSDBWorld::kSpaceID);
                ++wakes;
            }
        });
    }
    // A new folder is reported in its parent; a file written in it is
    // reported in the folder itself, so its watch was added meanwhile.
    QStringList failures;
    QString previous;
    for (int i = 0; i < 20; ++i) {
        const QString folder = QStringLiteral("w%1").arg(i);
        if (!QDir().mkpath(world.root() + QLatin1Char('/') + folder) ||
            !reported(space, QStringLiteral("/"), previous)) {
            failures << folder;
            break;
        }
        previous = QLatin1Char('/') + folder;
        if (!world.writeFile(folder + QStringLiteral("/f.txt")) || !reported(space, previous)) {
            failures << folder + QStringLiteral("/f.txt");
            break;
        }
    }
    done = true;
    for (std::thread& thread : wakers)
        thread.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(wakes.load(), 0);
    EXPECT_TRUE(watcher.shutdown(true));
    EXPECT_TRUE(watcher.isFinished());
}
