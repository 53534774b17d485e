// Holds the database lock for writing and switches the connection's
// durability off for a bulk load: commits do not wait for the disk until
// end(). Transactions committed meanwhile can be lost, or the file damaged,
// if the system fails before the data reaches the disk.
#pragma once

class CDBAPI;

class CDBUnsafeBulkInserter
{
public:
    CDBUnsafeBulkInserter();
    ~CDBUnsafeBulkInserter();
    CDBUnsafeBulkInserter(const CDBUnsafeBulkInserter&) = delete;
    CDBUnsafeBulkInserter& operator=(const CDBUnsafeBulkInserter&) = delete;

    bool begin();
    void end();
    bool isLocked() const { return m_Locked; }

private:
    bool m_Locked = false;
    CDBAPI* m_DB = nullptr;
    bool m_Started = false;
};
