// Groups of changes to in-memory records that are kept or undone as a whole.
// CTransactional is what such a record offers; CTransactionGuard sits on the
// stack around the changes and undoes them unless they were committed.
#pragma once

class CTransactional
{
public:
    // Starts a transaction or a nested level of one.
    virtual bool beginTransaction() = 0;
    // Ends the innermost level and keeps its changes.
    virtual bool commitTransaction() = 0;
    // Undoes the changes of the whole transaction.
    virtual bool rollbackTransaction() = 0;
    virtual bool isTransactionRunning() const = 0;

protected:
    // Records are never destroyed through this interface.
    ~CTransactional() = default;
};

class CTransactionGuard
{
public:
    explicit CTransactionGuard(CTransactional* object);
    ~CTransactionGuard();
    CTransactionGuard(const CTransactionGuard&) = delete;
    CTransactionGuard& operator=(const CTransactionGuard&) = delete;

    // Begins once; a second call while running changes nothing.
    bool begin();
    bool commit();
    bool rollback();
    bool commitAndBegin();
    bool rollbackAndBegin();
    // Asks the object, so it also sees transactions of other guards.
    bool isTransactionRunning() const;

private:
    bool m_Started = false;
    bool m_Completed = false;
    CTransactional* m_Object = nullptr;
};
