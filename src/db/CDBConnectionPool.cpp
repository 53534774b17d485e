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
    // The watch goes too, here, while the thread object is still sure to
    // exist (its deletion and QThread::wait() both wait for the end of the
    // finished signal). A watch has the thread object as its receiver and so
    // keeps the thread's data alive: for a thread Qt did not start, that data
    // owns the thread object and goes with its last reference at the thread's
    // exit, right after this signal; a watch left on it would leak both.
    // Taking it off also keeps a QThread started again from gathering one
    // watch per run.
    CDBConnection* connection = nullptr;
    {
        CMutexLocker locker(&m_Mutex);
        connection = takeLocked(thread);
    }
    delete connection;
}

CDBConnection* CDBConnectionPool::takeLocked(const QThread* thread)
{
    const auto it = m_Connections.find(thread);
    if (it == m_Connections.end())
        return nullptr;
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
        connection = takeLocked(QThread::currentThread());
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
