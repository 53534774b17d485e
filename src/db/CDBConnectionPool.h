// The process-wide map from thread to its own connection; a thread never uses
// another thread's connection. An entry outlives its thread until released.
#pragma once

#include "db/CDBConnection.h"

#include <QHash>
#include <QMutex>

class QThread;

class CDBConnectionPool
{
public:
    CDBConnectionPool() = default;
    ~CDBConnectionPool();
    CDBConnectionPool(const CDBConnectionPool&) = delete;
    CDBConnectionPool& operator=(const CDBConnectionPool&) = delete;

    CDBConnection* aquire(CDBConnection::Type type);
    void release();
    // Destroys every pooled connection; the caller holds the database lock.
    void releaseAll();
    int openCount() const;

private:
    QHash<const QThread*, CDBConnection*> m_Connections;
    mutable QMutex m_Mutex;
};
