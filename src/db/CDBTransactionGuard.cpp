#include "db/CDBTransactionGuard.h"

#include "core/CTask.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"

CDBTransactionGuard::CDBTransactionGuard() : CDBTransactionGuard(CDBConnection::aquire(CDBConnection::QSQLITE)) {}

CDBTransactionGuard::CDBTransactionGuard(CDBConnection* connection) : m_Connection(connection)
{
    // While the program stops (a SIGTERM during an upload) no connection is
    // handed out any more: the guard's begin fails and the caller stops, as
    // it does on any failed transaction. Only a running program lacks one
    // by a fault.
    if (!m_Connection && CTask::isApplicationRunning())
        klPrintAssert("m_Connection", __FILE__, __LINE__);
}

CDBTransactionGuard::~CDBTransactionGuard() { rollback(); }

bool CDBTransactionGuard::isTransactionRunning() const
{
    return m_Connection && m_Connection->isTransactionRunning();
}

bool CDBTransactionGuard::begin()
{
    if (m_Started)
        return true;
    if (m_Connection && m_Connection->beginTransaction()) {
        m_Started = true;
        m_Completed = false;
        return true;
    }
    m_Started = false;
    return false;
}

bool CDBTransactionGuard::commit()
{
    if (!m_Started || m_Completed) {
        klPrintAssert("m_Started && !m_Completed", __FILE__, __LINE__);
        return false;
    }
    if (!m_Connection)
        return false;
    // A failed commit leaves the guard begun, so its destruction still rolls
    // the level back.
    if (!m_Connection->commitTransaction())
        return false;
    m_Started = false;
    m_Completed = true;
    return true;
}

bool CDBTransactionGuard::rollback()
{
    if (!m_Started || m_Completed)
        return false;
    if (!m_Connection)
        return false;
    if (!m_Connection->rollbackTransaction())
        return false;
    m_Started = false;
    m_Completed = true;
    return true;
}

bool CDBTransactionGuard::commitAndBegin() { return commit() && begin(); }

bool CDBTransactionGuard::rollbackAndBegin() { return rollback() && begin(); }

int CDBTransactionGuard::getMaxTransactionalInsertCount() const
{
    if (m_Connection && m_Connection->getType() < CDBConnection::QDB2)
        return 1000;
    return 0;
}
