// The process-wide map from thread to its own connection; a thread never uses
// another thread's connection. A thread's connection is released when the
// thread finishes: its QThread object may be deleted afterwards and a new
// thread's object may take the same address, and that thread must get a
// connection of its own, never the finished thread's.
#pragma once

#include "core/CLocking.h"
#include "db/CDBConnection.h"

#include <QHash>
#include <QMetaObject>

class QThread;

class CDBConnectionPool
{
public:
    CDBConnectionPool() = default;
    ~CDBConnectionPool();
    CDBConnectionPool(const CDBConnectionPool&) = delete;
    CDBConnectionPool& operator=(const CDBConnectionPool&) = delete;

    CDBConnection* aquire(CDBConnection::Type type);
    // The calling thread's connection.
    void release();
    // Destroys every pooled connection; the caller holds the database lock.
    void releaseAll();
    int openCount() const;

private:
    struct CEntry
    {
        CDBConnection* connection = nullptr;
        // The watch on the thread's end.
        QMetaObject::Connection finished;
    };

    // On the finishing thread itself, before its object can be deleted.
    void onThreadFinished(const QThread* thread);
    // Under the mutex: takes the thread's entry and the watch on its end out;
    // returns its connection for the caller to delete.
    CDBConnection* takeLocked(const QThread* thread);

    QHash<const QThread*, CEntry> m_Connections;
    mutable CMutex m_Mutex;
};
