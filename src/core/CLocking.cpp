#include "core/CLocking.h"

#include "kernel/CGlobal.h"

#include <QThread>

CReadWriteLock::CReadWriteLock() = default;

void CReadWriteLock::lockForRead() const
{
    if (m_Writer.load() == QThread::currentThread()) {
        ++m_LockCount;
        return;
    }
    ++m_Waiting;
#ifdef KL_STD_LOCKS
    m_Lock.lock_shared();
#else
    m_Lock.lockForRead();
#endif
    --m_Waiting;
}

void CReadWriteLock::lockForWrite() const
{
    QThread* self = QThread::currentThread();
    if (m_Writer.load() == self) {
        ++m_LockCount;
        return;
    }
    ++m_Waiting;
#ifdef KL_STD_LOCKS
    m_Lock.lock();
#else
    m_Lock.lockForWrite();
#endif
    --m_Waiting;
    m_LockCount = 1;
    m_Writer = self;
}

void CReadWriteLock::unlock() const
{
    if (m_Writer.load() != QThread::currentThread()) {
        // A read hold of this thread.
#ifdef KL_STD_LOCKS
        m_Lock.unlock_shared();
#else
        m_Lock.unlock();
#endif
        return;
    }
    if (m_LockCount.load() <= 0)
        klPrintAssert("m_LockCount > 0", __FILE__, __LINE__);
    if (--m_LockCount > 0)
        return;
    m_Writer = nullptr;
    m_LockCount = 0;
    m_Lock.unlock();
}

QThread* CReadWriteLock::getWriter() const
{
    return m_Writer.load();
}

int CReadWriteLock::getDepth() const
{
    return m_LockCount.load();
}

// ---- CWriteLocker ---------------------------------------------------------

CWriteLocker::CWriteLocker(const CReadWriteLock* lock)
    : m_Value(reinterpret_cast<quintptr>(lock))
{
    Q_ASSERT_X((m_Value & quintptr(1)) == 0, "CWriteLocker", "lock must be at least 2-byte aligned");
    relock();
}

CWriteLocker::~CWriteLocker()
{
    unlock();
}

void CWriteLocker::unlock()
{
    if (m_Value & quintptr(1)) {
        m_Value &= ~quintptr(1);
        readWriteLock()->unlock();
    }
}

void CWriteLocker::relock()
{
    if (m_Value && !(m_Value & quintptr(1))) {
        readWriteLock()->lockForWrite();
        m_Value |= quintptr(1);
    }
}

const CReadWriteLock* CWriteLocker::readWriteLock() const
{
    return reinterpret_cast<const CReadWriteLock*>(m_Value & ~quintptr(1));
}
