#include "db/CDBConnectionPool.h"

#include "db/CDBGlobal.h"
#include "kernel/CGlobal.h"

#include <QThread>

CDBConnectionPool::~CDBConnectionPool()
{
    CMutexLocker locker(&m_Mutex);
    for (const CEntry& entry : qAsConst(m_Connections)) {
        QObject::disconnect(entry.finished);
        delete entry.connection;
    }
    m_Connections.clear();
}

CDBConnection* CDBConnectionPool::aquire(CDBConnection::Type type)
{
    QThread* thread = QThread::currentThread();
    CMutexLocker locker(&m_Mutex);
    const auto existing = m_Connections.constFind(thread);
    if (existing != m_Connections.constEnd())
        return existing->connection;
    auto* connection = new CDBConnection(type, thread);
    if (!connection->isValid()) {
        CDBGlobal::checkSqlError(connection->lastError());
        printFatalMessage(__FILE__, __func__, __LINE__, "failed to aquire connection: no valid connection ...");
    }
    CEntry entry;
    entry.connection = connection;
    // Without a receiver the call is direct: it runs on the finishing
    // thread, also for threads Qt did not start (at their end).
    entry.finished = QObject::connect(thread, &QThread::finished, [this, thread] { onThreadFinished(thread); });
    m_Connections.insert(thread, entry);
    return connection;
}

void CDBConnectionPool::onThreadFinished(const QThread* thread)
{
    // Without the database lock: no other thread uses this connection, and
    // the thread may still hold a level of the lock through a transaction
    // it left open, which the connection rolls back and gives back when it
    // is deleted here, on its own thread.
    // The watch stays: it goes with the thread object, and a thread started
    // again finds no entry of its earlier run. (Taking it off here, inside the
    // thread's own end, would race with the deletion of the object that
    // QThread::wait() allows.)
    CDBConnection* connection = nullptr;
    {
        CMutexLocker locker(&m_Mutex);
        connection = takeLocked(thread, false);
    }
    delete connection;
}

CDBConnection* CDBConnectionPool::takeLocked(const QThread* thread, bool unwatch)
{
    const auto it = m_Connections.find(thread);
    if (it == m_Connections.end())
        return nullptr;
    if (unwatch)
        QObject::disconnect(it->finished);
    CDBConnection* connection = it->connection;
    m_Connections.erase(it);
    return connection;
}

void CDBConnectionPool::release()
{
    CDBConnection* connection = nullptr;
    {
        CMutexLocker locker(&m_Mutex);
        connection = takeLocked(QThread::currentThread(), true);
    }
    delete connection;
}

void CDBConnectionPool::releaseAll()
{
    // Also under the pool's mutex, so a late aquire() cannot meet a half-emptied map.
    CMutexLocker locker(&m_Mutex);
    for (const CEntry& entry : qAsConst(m_Connections)) {
        QObject::disconnect(entry.finished);
        delete entry.connection;
    }
    m_Connections.clear();
}

int CDBConnectionPool::openCount() const
{
    CMutexLocker locker(&m_Mutex);
    int n = 0;
    for (const CEntry& entry : m_Connections)
        n += entry.connection->isOpen() ? 1 : 0;
    return n;
}
