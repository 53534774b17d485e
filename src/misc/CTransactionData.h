// The transactional base of records whose data is one implicitly shared
// block: the first begin keeps the block as it is (the next write detaches
// the current one), a rollback puts it back.
//
// Levels nest, but there is one snapshot: a rollback at any level undoes the
// whole transaction and ends it, so the commits of outer levels that follow
// fail instead of reporting changes that are gone.
#pragma once

#include "misc/CTransactionGuard.h"

#include <QMutex>
#include <QSharedDataPointer>

template <typename T>
class CTransactionData : public CTransactional
{
public:
    CTransactionData()
        : m_Data(new T)
    {
    }
    CTransactionData(const CTransactionData& other)
        : CTransactional()
        , m_Data(other.m_Data)
    {
    }
    CTransactionData& operator=(const CTransactionData& other)
    {
        m_Data = other.m_Data;
        return *this;
    }
    virtual ~CTransactionData() = default;

    bool beginTransaction() override
    {
        QMutexLocker lock(&m_TransactionMutex);
        if (m_Depth++ == 0)
            m_Backup = m_Data;
        return true;
    }

    bool commitTransaction() override
    {
        QMutexLocker lock(&m_TransactionMutex);
        if (m_Depth <= 0)
            return false;
        if (--m_Depth == 0)
            m_Backup = QSharedDataPointer<T>();
        return true;
    }

    bool rollbackTransaction() override
    {
        QMutexLocker lock(&m_TransactionMutex);
        if (m_Depth <= 0)
            return false;
        m_Depth = 0;
        m_Data = m_Backup;
        m_Backup = QSharedDataPointer<T>();
        return true;
    }

    bool isTransactionRunning() const override
    {
        QMutexLocker lock(&m_TransactionMutex);
        return m_Depth > 0;
    }

protected:
    const T* data() const { return m_Data.constData(); }
    const T* constData() const { return m_Data.constData(); }
    // Detaches from a snapshot or another copy before the caller writes.
    T* data() { return m_Data.data(); }

private:
    QSharedDataPointer<T> m_Data;
    // Shares the data of the first begin while a transaction runs.
    QSharedDataPointer<T> m_Backup;
    int m_Depth = 0;
    // Guards the depth and both pointers during the four operations.
    mutable QMutex m_TransactionMutex;
};
