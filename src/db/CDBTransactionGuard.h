// The scoped transaction: begin, run statements, commit; leaving the scope
// without a commit rolls back. Guards nest through the connection's depth.
#pragma once

class CDBConnection;

class CDBTransactionGuard
{
public:
    CDBTransactionGuard();
    explicit CDBTransactionGuard(CDBConnection* connection);
    ~CDBTransactionGuard();
    CDBTransactionGuard(const CDBTransactionGuard&) = delete;
    CDBTransactionGuard& operator=(const CDBTransactionGuard&) = delete;

    bool isTransactionRunning() const;
    bool begin();
    bool commit();
    bool rollback();
    bool commitAndBegin();
    bool rollbackAndBegin();
    // Rows per transaction in long loops: commitAndBegin() each time the count
    // of handled rows reaches a multiple of it. 0 without a connection.
    int getMaxTransactionalInsertCount() const;

private:
    bool m_Started = false;
    bool m_Completed = false;
    CDBConnection* m_Connection = nullptr;
};
