#include "misc/CTransactionGuard.h"

#include "kernel/CGlobal.h"

CTransactionGuard::CTransactionGuard(CTransactional* object)
    : m_Object(object)
{
    KL_ASSERT(m_Object);
}

CTransactionGuard::~CTransactionGuard()
{
    rollback();
}

bool CTransactionGuard::begin()
{
    if (m_Started)
        return true;
    if (!m_Object) {
        m_Started = false;
        return false;
    }
    if (m_Object->beginTransaction()) {
        m_Started = true;
        m_Completed = false;
        return true;
    }
    m_Started = false;
    return false;
}

bool CTransactionGuard::commit()
{
    if (!(m_Started && !m_Completed)) {
        KL_ASSERT((m_Started && !m_Completed));
        return false;
    }
    if (!m_Object)
        return false;
    if (!m_Object->commitTransaction())
        return false;
    m_Started = false;
    m_Completed = true;
    return true;
}

bool CTransactionGuard::rollback()
{
    if (!m_Started || m_Completed || !m_Object)
        return false;
    if (!m_Object->rollbackTransaction())
        return false;
    m_Started = false;
    m_Completed = true;
    return true;
}

bool CTransactionGuard::commitAndBegin()
{
    return commit() && begin();
}

bool CTransactionGuard::rollbackAndBegin()
{
    return rollback() && begin();
}

bool CTransactionGuard::isTransactionRunning() const
{
    return m_Object && m_Object->isTransactionRunning();
}
