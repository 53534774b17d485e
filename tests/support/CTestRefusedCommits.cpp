#include "support/CTestRefusedCommits.h"

#include "db/CDBConnection.h"

#include <sqlite3.h>

CTestRefusedCommits::CTestRefusedCommits(int count) : m_ToRefuse(count)
{
    CDBConnection* connection = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!connection || (!connection->isOpen() && !connection->openConnection()))
        return;
    m_Handle = connection->sqliteHandle();
    if (m_Handle)
        sqlite3_commit_hook(m_Handle, &CTestRefusedCommits::onCommit, this);
}

CTestRefusedCommits::~CTestRefusedCommits()
{
    if (m_Handle)
        sqlite3_commit_hook(m_Handle, nullptr, nullptr);
}

int CTestRefusedCommits::onCommit(void* context)
{
    auto* self = static_cast<CTestRefusedCommits*>(context);
    if (self->m_Refused >= self->m_ToRefuse)
        return 0;
    ++self->m_Refused;
    return 1;
}
