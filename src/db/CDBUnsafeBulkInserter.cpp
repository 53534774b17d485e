#include "db/CDBUnsafeBulkInserter.h"

#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"

CDBUnsafeBulkInserter::CDBUnsafeBulkInserter()
{
    CDBConnection::lockDatabase();
    m_Locked = true;
}

CDBUnsafeBulkInserter::~CDBUnsafeBulkInserter()
{
    end();
    delete m_DB;
    m_DB = nullptr;
    if (m_Locked) {
        m_Locked = false;
        CDBConnection::unlockDatabase();
    }
}

bool CDBUnsafeBulkInserter::begin()
{
    if (!m_DB)
        m_DB = new CDBAPI;
    if (!m_Locked || m_Started) {
        klPrintAssert("m_Locked && !m_Started", __FILE__, __LINE__);
        return false;
    }
    bool ok = false;
    m_DB->pragma(QStringLiteral("synchronous=OFF"), &ok);
    m_Started = ok;
    return m_Started;
}

void CDBUnsafeBulkInserter::end()
{
    if (!m_Started)
        return;
    if (!m_Locked || !m_DB) {
        klPrintAssert("m_Locked && m_DB", __FILE__, __LINE__);
        return;
    }
    bool ok = false;
    m_DB->pragma(QStringLiteral("synchronous=FULL"), &ok);
    KL_ASSERT(ok);
    ok = false;
    m_DB->pragma(QStringLiteral("wal_checkpoint(PASSIVE)"), &ok);
    KL_ASSERT(ok);
    if (ok)
        m_Started = false;
}
