// A polling read/write lock for the low-level key code.
#pragma once

#include <mutex>

// Many readers or one writer. Waiters poll every 10 microseconds instead of
// sleeping on a condition; the holders are short.
class CSRWLock
{
public:
    CSRWLock() = default;
    virtual ~CSRWLock() = default;
    CSRWLock(const CSRWLock&) = delete;
    CSRWLock& operator=(const CSRWLock&) = delete;

    virtual void readLock();
    virtual void writeLock();
    // A writer leaves if one holds the lock, otherwise one reader leaves.
    virtual void unLock();

private:
    std::mutex m_guard; // guards the two fields below
    int m_readers = 0;
    bool m_writer = false;
};
