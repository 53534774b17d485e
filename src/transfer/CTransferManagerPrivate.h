// Helpers shared by the source files of the transfer manager.
#pragma once

#include "db/CDBConnection.h"

// Holds the process-wide database lock for a scope; unlock() releases it
// early, once.
class CDatabaseLock
{
public:
    CDatabaseLock() { CDBConnection::lockDatabase(); }
    ~CDatabaseLock() { unlock(); }
    CDatabaseLock(const CDatabaseLock&) = delete;
    CDatabaseLock& operator=(const CDatabaseLock&) = delete;

    void unlock()
    {
        if (m_Locked) {
            m_Locked = false;
            CDBConnection::unlockDatabase();
        }
    }

private:
    bool m_Locked = true;
};
