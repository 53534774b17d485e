// The read/write lock of the program's shared data (the database, each
// Space, caches). Unlike QReadWriteLock, the thread that holds the write lock
// may lock again, for reading or writing, as often as it likes; the lock is
// free again once that thread has unlocked as often as it locked.
//
// A thread that holds only read locks must not ask for the write lock: the
// upgrade would wait for its own read locks for ever. Release them first.
#pragma once

#include <QReadWriteLock>

#include <atomic>

class QThread;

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

private:
    mutable QReadWriteLock m_Lock{QReadWriteLock::Recursive};
    // Written only by the thread holding the write lock; read by every caller
    // to learn whether it is the writer, hence atomic.
    mutable std::atomic<QThread*> m_Writer{nullptr};
    mutable std::atomic<int> m_LockCount{0};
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
