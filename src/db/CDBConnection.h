// The calling thread's database connection, the pool that hands each thread
// its own one, the process-wide database lock and the switches of the layer.
//
// Lock order: the database lock is taken before a statement cache's mutex or
// the pool's mutex; a connection's transaction mutex is taken before the
// database lock.
#pragma once

#include "db/CDBQuery.h"
#include "core/CLocking.h"

#include <QAtomicInt>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>

class CDBPreparedStatementCache;
class QThread;
struct sqlite3;

class CDBConnection : public QSqlDatabase
{
public:
    enum Type { QMYSQL = 0, QMARIADB, QSQLITE, QSQLITE2, QDB2, QIBASE, QOCI, QODBC, QPSQL, QTDS };
    enum ForUpdate { AlwaysForUpdate = 0, AutoForUpdate = 1, NeverForUpdate = 2 };

    CDBConnection(Type type, const QThread* thread = nullptr);
    ~CDBConnection();
    CDBConnection(const CDBConnection&) = delete;
    CDBConnection& operator=(const CDBConnection&) = delete;

    // ---- Pool, lock and process-wide switches ----
    static CDBConnection* aquire(Type type);
    static QSqlDriver* getDriver(Type type);
    static void release();
    static void releaseAll();
    // Number of pooled connections that are open.
    static int openConnectionCount();
    static void lockDatabase();
    static void unlockDatabase();
    // Whether the calling thread holds the database write lock.
    static bool holdsDatabaseLock();
    // For a thread that holds the database in batches, one transaction after
    // the other: called between two of them, it lets the threads that wait
    // for the database meanwhile have it first (for at most maxMs), instead
    // of taking it back before they wake. Does nothing while the calling
    // thread still holds the lock.
    static void letWaitersIn(int maxMs = 100);
    static void setDefaultType(Type type);
    static Type getDefaultType();
    static void setAutoForUpdate(bool on);
    static bool isAutoForUpdateEnabled();
    static void enablePreparedStatementCache(bool on);
    static bool isPreparedStatementCacheEnabled();
    static QString lastExecuteError();
    static void setLastExecuteError(const QString& text);
    static QString typeToString(Type type);
    static bool isSQLiteType(Type type) { return type == QSQLITE || type == QSQLITE2; }
    static bool isMySQLType(Type type) { return type == QMYSQL || type == QMARIADB; }
    static CDBQuery makeQuery(const QString& statement, bool prepared, ForUpdate forUpdate, bool* ok);
    // Changes whenever any connection of the process may have changed what a
    // read sees: a statement that is no SELECT (before and after it runs),
    // the end of a transaction, a connection opened. A reader that saw the
    // same value before and after its query may keep the result until the
    // value changes.
    static quint64 writeGeneration();
    static QString valueToStringFormatted(const QVariant& value, bool* ok);

    // ---- This connection ----
    Type getType() const { return m_Type; }
    bool isOpen() const { return QSqlDatabase::isOpen(); }
    bool isTransactionRunning() const { return m_TransactionCount.loadAcquire() > 0; }
    int transactionDepth() const { return m_TransactionCount.loadAcquire(); }
    bool openConnection();
    CDBQuery pragma(const QString& text, bool* ok);
    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();
    bool execute(CDBQuery& query, int* rows, bool* duplicateKeyError);
    bool checkLastError(const CDBQuery& query) const;
    bool isPrepared(const QSqlQuery& query) const;
    CDBPreparedStatementCache* preparedStatements() const { return m_PreparedStatements; }
    // The SQLite handle of an open SQLite connection, else null.
    sqlite3* sqliteHandle() const;

private:
    bool checkThread() const;
    bool isUniqueViolation() const;

    CDBPreparedStatementCache* m_PreparedStatements;
    Type m_Type;
    QAtomicInt m_TransactionCount;
    QMutex m_TransactionMutex;
    const QThread* m_Thread;
    // Set when an inner level rolled back: SQLite has no nested transactions,
    // so the whole transaction can only end in a rollback.
    bool m_RollbackOnly = false;

    static void noteWrite();

    static CReadWriteLock s_DatabaseLock;
    static bool s_PreparedStatementCacheEnabled;
    static bool s_AutoForUpdate;
    static Type s_DefaultType;
};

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
