// The locks of the program's shared data: plain and recursive mutexes, a
// wait condition, and the read/write lock of the database, each Space and
// the caches. Everything that threads share in the task system and the
// Spaces locks through these classes rather than through Qt's directly.
//
// Why: ThreadSanitizer sees a lock only when it sees the calls that take it.
// Qt's mutexes take their contended path through a futex inside the
// (uninstrumented) Qt library, so a thread-sanitizer build would report
// races between code that is correctly locked. Built with
// -fsanitize=thread, this header maps every lock to its std counterpart,
// whose pthread calls the sanitizer intercepts; every other build keeps
// Qt's faster uncontended paths. The behaviour is the same either way.
#pragma once

#include <QtGlobal>

#if defined(__SANITIZE_THREAD__)
#define KL_STD_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KL_STD_LOCKS 1
#endif
#endif

#include <qnamespace.h>

#include <pthread.h>

#ifdef KL_STD_LOCKS
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#else
#include <QMutex>
#include <QReadWriteLock>
#include <QThread>
#include <QWaitCondition>
#endif

#include <atomic>

class QThread;

// The calling thread's handle, the same value as QThread::currentThreadId()
// (which is pthread_self() on this platform, reached through two library
// calls). Asked several times per task run, so it is read directly.
inline Qt::HANDLE klCurrentThreadId()
{
    return reinterpret_cast<Qt::HANDLE>(pthread_self());
}

#ifndef KL_STD_LOCKS
// How often a lock is tried before the thread sleeps on it.
constexpr int c_SpinCount = 64;
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
#endif

// A non-recursive mutex: locking it twice from one thread deadlocks.
class CMutex
{
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

#ifdef KL_STD_LOCKS
    void lock() { m_Mutex.lock(); }
    void unlock() { m_Mutex.unlock(); }
    bool tryLock() { return m_Mutex.try_lock(); }
#else
    // The inline paths of the non-recursive mutex, after a short spin: the
    // task system's critical sections are a few instructions long, and a
    // thread put to sleep on the futex costs far more than waiting them out.
    void lock()
    {
        QBasicMutex& mutex = m_Mutex;
        for (int i = 0; i < c_SpinCount; ++i) {
            if (mutex.tryLock())
                return;
            spinPause();
        }
        mutex.lock();
    }
    void unlock() { static_cast<QBasicMutex&>(m_Mutex).unlock(); }
    bool tryLock() { return static_cast<QBasicMutex&>(m_Mutex).tryLock(); }
#endif

private:
    friend class CWaitCondition;
#ifdef KL_STD_LOCKS
    std::mutex m_Mutex;
#else
    QMutex m_Mutex;
#endif
};

// A mutex the holding thread may lock again; it is free once that thread has
// unlocked as often as it locked. Taking it again from the holding thread
// costs no atomic operation.
class CRecursiveMutex
{
public:
    CRecursiveMutex() = default;
    CRecursiveMutex(const CRecursiveMutex&) = delete;
    CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

#ifdef KL_STD_LOCKS
    void lock() { m_Mutex.lock(); }
    void unlock() { m_Mutex.unlock(); }
    bool tryLock() { return m_Mutex.try_lock(); }
#else
    void lock()
    {
        const Qt::HANDLE self = klCurrentThreadId();
        // Only this thread ever stores its own ID here.
        if (m_Owner.load(std::memory_order_relaxed) == self) {
            ++m_Depth;
            return;
        }
        bool locked = m_Mutex.tryLock();
        for (int i = 0; !locked && i < c_SpinCount; ++i) {
            spinPause();
            locked = m_Mutex.tryLock();
        }
        if (!locked)
            m_Mutex.lock();
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
    }
    void unlock()
    {
        if (--m_Depth == 0) {
            m_Owner.store(nullptr, std::memory_order_relaxed);
            m_Mutex.unlock();
        }
    }
    bool tryLock()
    {
        const Qt::HANDLE self = klCurrentThreadId();
        if (m_Owner.load(std::memory_order_relaxed) == self) {
            ++m_Depth;
            return true;
        }
        if (!m_Mutex.tryLock())
            return false;
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
        return true;
    }
#endif

private:
#ifdef KL_STD_LOCKS
    std::recursive_mutex m_Mutex;
#else
    QBasicMutex m_Mutex;
    std::atomic<Qt::HANDLE> m_Owner{nullptr};
    // Touched only by the holder.
    int m_Depth = 0;
#endif
};

// Holds a CMutex or CRecursiveMutex for a scope: CMutexLocker locker(&m_Mutex);
// A null mutex is allowed and locks nothing.
template <class Mutex>
class CMutexLocker
{
public:
    explicit CMutexLocker(Mutex* mutex)
        : m_Mutex(mutex)
    {
        relock();
    }
    ~CMutexLocker() { unlock(); }
    CMutexLocker(const CMutexLocker&) = delete;
    CMutexLocker& operator=(const CMutexLocker&) = delete;

    void unlock()
    {
        if (m_Mutex && m_Locked) {
            m_Locked = false;
            m_Mutex->unlock();
        }
    }
    // Takes the mutex again, unless this locker holds it already.
    void relock()
    {
        if (m_Mutex && !m_Locked) {
            m_Mutex->lock();
            m_Locked = true;
        }
    }
    Mutex* mutex() const { return m_Mutex; }

private:
    Mutex* m_Mutex;
    bool m_Locked = false;
};

// Waits for a condition that other threads signal while holding a CMutex.
class CWaitCondition
{
public:
    CWaitCondition() = default;
    CWaitCondition(const CWaitCondition&) = delete;
    CWaitCondition& operator=(const CWaitCondition&) = delete;

    // The caller holds `mutex`; it is released while waiting and held again
    // on return. False when the time ran out. Wake-ups without a signal are
    // possible: callers check their condition again.
    bool wait(CMutex* mutex, unsigned long milliseconds)
    {
#ifdef KL_STD_LOCKS
        std::unique_lock<std::mutex> held(mutex->m_Mutex, std::adopt_lock);
        const bool signalled =
            m_Condition.wait_for(held, std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
        held.release();
        return signalled;
#else
        return m_Condition.wait(&mutex->m_Mutex, milliseconds);
#endif
    }
    void wakeOne()
    {
#ifdef KL_STD_LOCKS
        m_Condition.notify_one();
#else
        m_Condition.wakeOne();
#endif
    }
    void wakeAll()
    {
#ifdef KL_STD_LOCKS
        m_Condition.notify_all();
#else
        m_Condition.wakeAll();
#endif
    }

private:
#ifdef KL_STD_LOCKS
    std::condition_variable m_Condition;
#else
    QWaitCondition m_Condition;
#endif
};

// The read/write lock of the program's shared data (the database, each
// Space, caches). Unlike QReadWriteLock, the thread that holds the write lock
// may lock again, for reading or writing, as often as it likes; the lock is
// free again once that thread has unlocked as often as it locked. Other
// threads may nest read locks.
//
// A thread that holds only read locks must not ask for the write lock: the
// upgrade would wait for its own read locks for ever. Release them first.
class CReadWriteLock
{
public:
    CReadWriteLock();
    CReadWriteLock(const CReadWriteLock&) = delete;
    CReadWriteLock& operator=(const CReadWriteLock&) = delete;

    // All operations are const so that const objects can guard themselves.
    void lockForRead() const;
    void lockForWrite() const;
    // Releases one level taken by the calling thread.
    void unlock() const;

    // The thread holding the write lock, or null.
    QThread* getWriter() const;
    // How often the writer has locked (reads and writes) and not unlocked.
    int getDepth() const;
    // The threads waiting for the lock (or just taking it): one that takes
    // it again and again in long turns lets them in between
    // (CDBConnection::letWaitersIn).
    int waitingThreads() const { return m_Waiting.load(); }

private:
#ifdef KL_STD_LOCKS
    // glibc's read/write lock prefers readers, so a reader may nest its
    // read locks while a writer waits, as with QReadWriteLock::Recursive.
    mutable std::shared_mutex m_Lock;
#else
    mutable QReadWriteLock m_Lock{QReadWriteLock::Recursive};
#endif
    // Written only by the thread holding the write lock; read by every caller
    // to learn whether it is the writer, hence atomic.
    mutable std::atomic<QThread*> m_Writer{nullptr};
    mutable std::atomic<int> m_LockCount{0};
    mutable std::atomic<int> m_Waiting{0};
};

// Holds the write lock for a scope.
class CWriteLocker
{
public:
    explicit CWriteLocker(const CReadWriteLock* lock);
    ~CWriteLocker();
    CWriteLocker(const CWriteLocker&) = delete;
    CWriteLocker& operator=(const CWriteLocker&) = delete;

    void unlock();
    // Takes the write lock again, unless this locker holds it already.
    void relock();
    const CReadWriteLock* readWriteLock() const;

private:
    // The lock's address with the lowest bit set while this locker holds it.
    quintptr m_Value;
};
