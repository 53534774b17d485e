// The activity feed's first read of the notifications, as the window starts
// it: on FETCH, so the thread that asks never waits for the feed's lock.
#include "CActivityWorld.h"

#include "models/CModelDataFetcherController.h"

#include <QSemaphore>

#include <atomic>
#include <thread>

namespace {

class CActivityFeedStartTest : public CActivityWorld
{
protected:
    void TearDown() override
    {
        CActivityFeedForwarder::setWorker(CActivityFeedForwarder::Worker());
        CActivityWorld::TearDown();
    }
};

} // namespace

TEST_F(CActivityFeedStartTest, theFirstReadGoesToFetchWhileAnotherThreadHoldsTheFeed)
{
    write(3, localAt(-1, QTime(9, 0)));
    CModelDataFetcherController::handFeedWorkToFetch();

    QSemaphore locked;
    QSemaphore letGo;
    std::atomic<bool> released{false};
    std::thread holder([&]() {
        QMutexLocker lock(m_Feed);
        locked.release();
        // Only a guard against a hang: a read on the asking thread would
        // wait here until then, and the check below would see the release.
        letGo.tryAcquire(1, 20000);
        released.store(true);
    });
    locked.acquire();

    CActivityFeedService::current()->initNotifications({0, 3, 5});
    EXPECT_FALSE(released.load());

    letGo.release();
    holder.join();
    // The read itself still happens, on FETCH, once the lock is free.
    EXPECT_TRUE(drainFetch());
}
