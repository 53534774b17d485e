#include "core/CLocking.h"

#include "support/CLogCapture.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

#include <functional>

namespace {

// A worker that runs fn once started; joined when the scope ends.
class CWorker
{
public:
    explicit CWorker(std::function<void()> fn)
        : m_Thread(QThread::create(std::move(fn)))
    {
        m_Thread->start();
    }
    ~CWorker()
    {
        m_Thread->wait();
        delete m_Thread;
    }
    bool join() { return m_Thread->wait(10000); }
    QThread* thread() const { return m_Thread; }

private:
    QThread* m_Thread;
};

// How long a test watches for something that must not happen.
constexpr int kQuietMs = 50;
constexpr int kLockPatienceMs = 10000;

} // namespace

TEST(CReadWriteLock, writerReentersForReadAndWriteUntilLastUnlock)
{
    const CReadWriteLock lock;
    lock.lockForWrite();
    lock.lockForRead();
    lock.lockForWrite();
    EXPECT_EQ(lock.getWriter(), QThread::currentThread());
    EXPECT_EQ(lock.getDepth(), 3);

    QSemaphore reading;
    CWorker reader([&] {
        lock.lockForRead();
        reading.release();
        lock.unlock();
    });

    for (int remaining = 2; remaining >= 1; --remaining) {
        EXPECT_FALSE(reading.tryAcquire(1, kQuietMs));
        lock.unlock();
        EXPECT_EQ(lock.getDepth(), remaining);
        EXPECT_EQ(lock.getWriter(), QThread::currentThread());
    }
    EXPECT_FALSE(reading.tryAcquire(1, kQuietMs));
    lock.unlock();
    EXPECT_TRUE(reading.tryAcquire(1, kLockPatienceMs));
    EXPECT_TRUE(reader.join());
    EXPECT_EQ(lock.getWriter(), nullptr);
    EXPECT_EQ(lock.getDepth(), 0);
}

TEST(CReadWriteLock, readersShareTheLock)
{
    const CReadWriteLock lock;
    QSemaphore firstHolds, secondHolds, release;
    CWorker first([&] {
        lock.lockForRead();
        firstHolds.release();
        release.acquire();
        lock.unlock();
    });
    ASSERT_TRUE(firstHolds.tryAcquire(1, kLockPatienceMs));
    CWorker second([&] {
        lock.lockForRead();
        lock.lockForRead(); // reads of one thread nest
        secondHolds.release();
        lock.unlock();
        lock.unlock();
    });
    EXPECT_TRUE(secondHolds.tryAcquire(1, kLockPatienceMs));
    EXPECT_EQ(lock.getWriter(), nullptr);
    EXPECT_EQ(lock.getDepth(), 0);
    release.release();
    EXPECT_TRUE(first.join());
    EXPECT_TRUE(second.join());
}

TEST(CReadWriteLock, writerWaitsForReadersOfOtherThreads)
{
    const CReadWriteLock lock;
    lock.lockForRead();
    QSemaphore writing;
    QThread* writerThread = nullptr;
    CWorker writer([&] {
        lock.lockForWrite();
        writerThread = lock.getWriter();
        writing.release();
        lock.unlock();
    });
    EXPECT_FALSE(writing.tryAcquire(1, kQuietMs));
    lock.unlock();
    EXPECT_TRUE(writing.tryAcquire(1, kLockPatienceMs));
    EXPECT_TRUE(writer.join());
    EXPECT_EQ(writerThread, writer.thread());
}

TEST(CWriteLocker, holdsForItsScopeAndRelocksOnlyWhenReleased)
{
    const CReadWriteLock lock;
    {
        CWriteLocker locker(&lock);
        EXPECT_EQ(locker.readWriteLock(), &lock);
        EXPECT_EQ(lock.getDepth(), 1);
        locker.relock(); // already held: nothing
        EXPECT_EQ(lock.getDepth(), 1);
        locker.unlock();
        EXPECT_EQ(lock.getWriter(), nullptr);
        locker.unlock(); // not held: nothing
        locker.relock();
        EXPECT_EQ(lock.getWriter(), QThread::currentThread());
        EXPECT_EQ(lock.getDepth(), 1);
    }
    EXPECT_EQ(lock.getWriter(), nullptr);
    EXPECT_EQ(lock.getDepth(), 0);

    CWriteLocker none(nullptr);
    none.relock();
    EXPECT_EQ(none.readWriteLock(), nullptr);
}
