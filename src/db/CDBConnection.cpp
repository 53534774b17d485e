#include "db/CDBConnection.h"

#include <atomic>
#include <list>

#include "db/CDBCollations.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnectionPool.h"
#include "core/CTask.h"
#include "db/CDBGlobal.h"
#include "db/CDBPreparedStatementCache.h"
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QThread>

#include <sqlite3.h>

// Process-wide state, constructed in this order and destroyed in reverse: the
// pool's connections are gone before the lock they may still hold.
CReadWriteLock CDBConnection::s_DatabaseLock;
namespace {
CDBConnectionPool s_Connections;
QMutex s_LastExecuteErrorMutex;
QString s_LastExecuteErrorString;

// Takes the database lock. The main thread draws the window: a long wait
// there is logged with the thread that held the lock for writing when the
// wait began, since the window stands still meanwhile.
void takeDatabaseLock(const CReadWriteLock& lock, bool write)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        write ? lock.lockForWrite() : lock.lockForRead();
        return;
    }
    // Named now, while that thread is inside its locked section: once the
    // wait is over it may have ended and its object gone.
    const QThread* holder = lock.getWriter();
    const QString holderName = holder ? holder->objectName() : QStringLiteral("readers or a thread that came later");
    QElapsedTimer waited;
    waited.start();
    write ? lock.lockForWrite() : lock.lockForRead();
    if (waited.elapsed() >= 2000)
        KL_WARNING << "the main thread waited" << waited.elapsed() << "ms for the database, held by" << holderName;
}
} // namespace
bool CDBConnection::s_PreparedStatementCacheEnabled = true;
bool CDBConnection::s_AutoForUpdate = true;
CDBConnection::Type CDBConnection::s_DefaultType = CDBConnection::QSQLITE;

// ---- Pool, lock and switches ---------------------------------------------------

CDBConnection* CDBConnection::aquire(Type type)
{
    if (CTask::s_AppState.load() != 0)
        return nullptr;
    if (type == QSQLITE)
        type = s_DefaultType;
    return s_Connections.aquire(type);
}

QSqlDriver* CDBConnection::getDriver(Type type)
{
    CDBConnection* connection = aquire(type);
    return connection ? connection->driver() : nullptr;
}

void CDBConnection::release()
{
    s_DatabaseLock.lockForWrite();
    s_Connections.release();
    s_DatabaseLock.unlock();
}

void CDBConnection::releaseAll()
{
    s_DatabaseLock.lockForWrite();
    s_Connections.releaseAll();
    s_DatabaseLock.unlock();
}

int CDBConnection::openConnectionCount() { return s_Connections.openCount(); }

void CDBConnection::lockDatabase() { s_DatabaseLock.lockForWrite(); }
void CDBConnection::unlockDatabase() { s_DatabaseLock.unlock(); }
bool CDBConnection::holdsDatabaseLock() { return s_DatabaseLock.getWriter() == QThread::currentThread(); }

void CDBConnection::letWaitersIn(int maxMs)
{
    // The lock is not handed on: a waiter woken by the release would find it
    // taken again by the next transaction, and a thread that asks now and
    // then (the local server building an event) would wait out batch after
    // batch. Waiters count as gone once they hold it; the next transaction
    // then waits until they are done.
    if (holdsDatabaseLock() || s_DatabaseLock.waitingThreads() <= 0)
        return;
    QElapsedTimer waited;
    waited.start();
    while (s_DatabaseLock.waitingThreads() > 0 && waited.elapsed() < maxMs)
        QThread::usleep(100);
}
void CDBConnection::setDefaultType(Type type) { s_DefaultType = type; }
CDBConnection::Type CDBConnection::getDefaultType() { return s_DefaultType; }
void CDBConnection::setAutoForUpdate(bool on) { s_AutoForUpdate = on; }
bool CDBConnection::isAutoForUpdateEnabled() { return s_AutoForUpdate; }
void CDBConnection::enablePreparedStatementCache(bool on) { s_PreparedStatementCacheEnabled = on; }
bool CDBConnection::isPreparedStatementCacheEnabled() { return s_PreparedStatementCacheEnabled; }

QString CDBConnection::lastExecuteError()
{
    QMutexLocker locker(&s_LastExecuteErrorMutex);
    return s_LastExecuteErrorString;
}

void CDBConnection::setLastExecuteError(const QString& text)
{
    QMutexLocker locker(&s_LastExecuteErrorMutex);
    s_LastExecuteErrorString = text;
}

QString CDBConnection::typeToString(Type type)
{
    switch (type) {
    case QMYSQL: return QStringLiteral("QMYSQL");
    case QMARIADB: return QStringLiteral("QMARIADB");
    case QSQLITE: return QStringLiteral("QSQLITE");
    case QSQLITE2: return QStringLiteral("QSQLITE2");
    case QDB2: return QStringLiteral("QDB2");
    case QIBASE: return QStringLiteral("QIBASE");
    case QOCI: return QStringLiteral("QOCI");
    case QODBC: return QStringLiteral("QODBC");
    case QPSQL: return QStringLiteral("QPSQL");
    case QTDS: return QStringLiteral("QTDS");
    }
    return QString();
}

CDBQuery CDBConnection::makeQuery(const QString& statement, bool prepared, ForUpdate forUpdate, bool* ok)
{
    if (ok)
        *ok = false;
    CDBConnection* connection = aquire(QSQLITE);
    if (!connection) {
        if (CTask::s_AppState.load() == 0)
            printFatalMessage(__FILE__, __func__, __LINE__, "failed to makeQuery: no valid connection ...");
        return CDBQuery();
    }
    QString text = statement.trimmed();
    if (text.isEmpty()) {
        KL_CRITICAL << "failed to makeQuery: empty statement ...";
        return CDBQuery();
    }

    // Row locking exists on the server databases only; the text is not even
    // scanned for SQLite, where every statement passes through here.
    if (!isSQLiteType(connection->getType()) && forUpdate != NeverForUpdate) {
        const bool wanted = forUpdate == AlwaysForUpdate ||
                            (forUpdate == AutoForUpdate && s_AutoForUpdate && connection->isTransactionRunning());
        const bool eligible = text.contains(QLatin1String("SELECT "), Qt::CaseInsensitive) &&
                              !text.contains(QLatin1String("INSERT "), Qt::CaseInsensitive);
        if (wanted && eligible && !text.endsWith(QLatin1String("FOR UPDATE"), Qt::CaseInsensitive))
            text += QStringLiteral(" FOR UPDATE");
    }

    if (!connection->isOpen() && !connection->openConnection()) {
        KL_CRITICAL << "failed to makeQuery: Open connection failed...";
        return CDBQuery();
    }
    if (!prepared) {
        if (ok)
            *ok = true;
        return CDBQuery(*connection, text);
    }
    if (s_PreparedStatementCacheEnabled)
        return connection->m_PreparedStatements->get(text, connection, ok);

    CDBQuery query(*connection, text);
    if (!query.sqlQuery().prepare(text)) {
        connection->checkLastError(query);
        return CDBQuery();
    }
    query.setPrepared(true);
    if (ok)
        *ok = true;
    return query;
}

namespace {
bool isFormattableType(int type)
{
    switch (type) {
    case QVariant::Invalid:
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
    case QVariant::Char:
    case QVariant::String:
    case QVariant::ByteArray:
    case QVariant::Date:
    case QVariant::DateTime:
        return true;
    default:
        return false;
    }
}

QString formatOne(const QSqlDriver* driver, const QVariant& value)
{
    if (!isFormattableType(value.type()))
        return QString();
    QSqlField field(QString(), value.type());
    field.setValue(value);
    return driver->formatValue(field, false);
}
} // namespace

QString CDBConnection::valueToStringFormatted(const QVariant& value, bool* ok)
{
    if (ok)
        *ok = false;
    CDBConnection* connection = aquire(QSQLITE);
    const QSqlDriver* driver = connection ? connection->driver() : nullptr;
    if (!value.isValid() || !driver) {
        klPrintAssert("value.isValid() && driver", __FILE__, __LINE__);
        return QString();
    }
    QString text;
    const bool isValueList = qstrcmp(value.typeName(), "CValueList") == 0;
    if (isValueList || value.type() == QVariant::List || value.type() == QVariant::StringList) {
        const QVariantList list = value.toList();
        QStringList parts;
        for (const QVariant& element : list)
            parts.append(formatOne(driver, element));
        if (!parts.isEmpty())
            text = parts.join(QLatin1Char(','));
    } else {
        text = formatOne(driver, value);
    }
    if (ok)
        *ok = !text.isEmpty();
    return text;
}

// ---- A connection ---------------------------------------------------------------

CDBConnection::CDBConnection(Type type, const QThread* thread)
    : QSqlDatabase(typeToString(type)),
      m_PreparedStatements(new CDBPreparedStatementCache),
      m_Type(type),
      m_TransactionCount(0),
      m_Thread(thread ? thread : QThread::currentThread())
{
    KL_ASSERT(QSqlDatabase::isDriverAvailable(typeToString(type)));
    const CDBConnectOptions options = CDBConnectOptions::getDefault(type);
    setDatabaseName(options.getDatabaseName());
    setHostName(options.getHostName());
    setUserName(options.getUserName());
    setPassword(options.getPassword());
    setConnectOptions(options.getConnectOptions());
    if (options.getPort() > 0)
        setPort(options.getPort());
}

CDBConnection::~CDBConnection()
{
    if (m_TransactionCount.loadAcquire() != 0) {
        m_TransactionCount.storeRelease(0);
        if (!QSqlDatabase::rollback())
            CDBGlobal::checkSqlError(QSqlDatabase::lastError());
        // The transaction's level of the database lock belongs to the
        // connection's thread; only that thread can give it back.
        if (isSQLiteType(m_Type) && QThread::currentThread() == m_Thread)
            s_DatabaseLock.unlock();
    }
    m_PreparedStatements->clearCache();
    if (QSqlDatabase::isOpen())
        close();
    delete m_PreparedStatements;
}

bool CDBConnection::checkThread() const
{
    if (QThread::currentThread() == m_Thread)
        return true;
    klPrintAssert("QThread::currentThread() == m_Thread", __FILE__, __LINE__);
    return false;
}

sqlite3* CDBConnection::sqliteHandle() const
{
    if (!isSQLiteType(m_Type) || !QSqlDatabase::isOpen() || !driver())
        return nullptr;
    const QVariant handle = driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

namespace {
std::atomic<quint64> s_DatabaseWriteGeneration{1};
} // namespace

quint64 CDBConnection::writeGeneration() { return s_DatabaseWriteGeneration.load(std::memory_order_acquire); }

void CDBConnection::noteWrite() { s_DatabaseWriteGeneration.fetch_add(1, std::memory_order_acq_rel); }

bool CDBConnection::openConnection()
{
    noteWrite();
    if (!checkThread())
        return false;
    if (!QSqlDatabase::open() || isOpenError()) {
        KL_CRITICAL << "failed to open connection";
        CDBGlobal::checkSqlError(QSqlDatabase::lastError());
        return false;
    }
    // The schema names these collations; SQLite refuses any statement on such
    // a column before they are known.
    if (isSQLiteType(m_Type) && !CDBCollations::registerOn(sqliteHandle())) {
        KL_CRITICAL << "failed to register the collations UTF16 and UTF16CI";
        close();
        return false;
    }
    static const char* const pragmas[] = {"page_size=4096", "journal_mode=WAL", "synchronous=FULL",
                                          "cache_size=4096"};
    for (const char* text : pragmas) {
        bool ok = false;
        pragma(QString::fromLatin1(text), &ok);
        if (!ok) {
            // A connection a task opens while the program stops may meet the
            // database going away; the failure is reported to the caller.
            if (CTask::isApplicationRunning())
                klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

CDBQuery CDBConnection::pragma(const QString& text, bool* ok)
{
    CDBQuery query(*this, QStringLiteral("PRAGMA %1").arg(text));
    const bool result = query.execute();
    if (ok)
        *ok = result;
    if (!result)
        KL_CRITICAL << query.lastError().text();
    return query;
}

bool CDBConnection::isUniqueViolation() const
{
    sqlite3* handle = sqliteHandle();
    if (!handle)
        return false;
    const int code = sqlite3_extended_errcode(handle);
    return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

bool CDBConnection::execute(CDBQuery& query, int* rows, bool* duplicateKeyError)
{
    if (!checkThread())
        return false;
    if (!isValid()) {
        klPrintAssert("isValid()", __FILE__, __LINE__);
        return false;
    }
    if (CTask::s_AppState.load() != 0)
        return false;
    if (!QSqlDatabase::isOpen() && !openConnection())
        return false;

    const bool sqlite = isSQLiteType(m_Type);
    const bool takeLock = sqlite && !isTransactionRunning();
    if (takeLock)
        takeDatabaseLock(s_DatabaseLock, !query.isSelect());

    // A write is noted before it runs and again once it ran, so that a
    // reader on another connection that read in between reads again.
    const bool write = !query.isSelect();
    if (write)
        noteWrite();
    QSqlQuery& sql = query.sqlQuery();
    const bool executed = query.isPrepared() ? sql.exec() : sql.exec(query.getStatement());
    if (write)
        noteWrite();
    if (duplicateKeyError)
        *duplicateKeyError = false;

    bool duplicate = false;
    if (!executed) {
        const QString native = sql.lastError().nativeErrorCode();
        // Only a unique or primary-key violation is a duplicate; NOT NULL and
        // CHECK violations are failures, the row was never written.
        if (sqlite)
            duplicate = native == QLatin1String("19") && isUniqueViolation();
        else
            duplicate = native == QLatin1String("1062");
        if (!duplicate) {
            checkLastError(query);
            if (takeLock)
                s_DatabaseLock.unlock();
            return false;
        }
        if (duplicateKeyError)
            *duplicateKeyError = true;
        query.m_Rows = 0;
    }

    bool result = true;
    if (!duplicate && sqlite && query.isSelect())
        result = query.fetchAll();
    if (rows)
        *rows = query.getRows();
    if (takeLock)
        s_DatabaseLock.unlock();
    return result;
}

bool CDBConnection::checkLastError(const CDBQuery& query) const
{
    const QSqlError connectionError = QSqlDatabase::lastError();
    const QSqlError queryError = query.lastError();
    const bool connectionOk = CDBGlobal::checkSqlError(connectionError);
    const bool queryOk = CDBGlobal::checkSqlError(queryError);
    if (isMySQLType(m_Type) && (connectionError.nativeErrorCode() == QLatin1String("-5180") ||
                                queryError.nativeErrorCode() == QLatin1String("-5180"))) {
        KL_WARNING << "found reconnect, clearing prepared statement cache ...";
        m_PreparedStatements->clearCache();
    }
    if (connectionOk && queryOk)
        return true;
    setLastExecuteError(!queryOk ? queryError.text() : connectionError.text());
    // A damaged file is no fault of the statement that meets it: it is said
    // once, in words, where the damage is noted, not once more per statement.
    if (!CDBGlobal::isDamage(queryError) && !CDBGlobal::isDamage(connectionError))
        klPrintAssert("connectionOk && queryOk", __FILE__, __LINE__);
    return false;
}

bool CDBConnection::isPrepared(const QSqlQuery& query) const
{
    return m_PreparedStatements->isCached(query.lastQuery());
}

// ---- Transactions ----------------------------------------------------------------
// Only the outermost level talks to the driver. An inner rollback cannot undo
// its own part alone, so it marks the transaction rollback-only: every later
// commit fails, and the outermost level ends in a rollback.

bool CDBConnection::beginTransaction()
{
    if (!checkThread())
        return false;
    if (!isValid()) {
        klPrintAssert("isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!QSqlDatabase::isOpen() && !openConnection())
        return false;

    QMutexLocker locker(&m_TransactionMutex);
    if (m_RollbackOnly && m_TransactionCount.loadAcquire() > 0) {
        KL_CRITICAL << "begin refused: the running transaction was rolled back by an inner level";
        return false;
    }
    if (m_TransactionCount.fetchAndAddOrdered(1) != 0)
        return true;
    const bool sqlite = isSQLiteType(m_Type);
    if (sqlite)
        takeDatabaseLock(s_DatabaseLock, true);
    if (!QSqlDatabase::transaction()) {
        m_TransactionCount.storeRelease(0);
        if (sqlite)
            s_DatabaseLock.unlock();
        CDBGlobal::checkSqlError(QSqlDatabase::lastError());
        return false;
    }
    m_RollbackOnly = false;
    return true;
}

namespace {
bool checkTransactionPreconditions(const CDBConnection& c)
{
    if (!c.driver() || !c.driver()->hasFeature(QSqlDriver::Transactions)) {
        klPrintAssert("driver()->hasFeature(QSqlDriver::Transactions)", __FILE__, __LINE__);
        return false;
    }
    if (!c.isValid()) {
        klPrintAssert("isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!c.isOpen()) {
        klPrintAssert("isOpen()", __FILE__, __LINE__);
        return false;
    }
    return true;
}
} // namespace

bool CDBConnection::commitTransaction()
{
    if (!checkThread() || !checkTransactionPreconditions(*this))
        return false;
    const int depth = m_TransactionCount.loadAcquire();
    if (depth == 0)
        return true;
    const bool sqlite = isSQLiteType(m_Type);
    if (m_RollbackOnly) {
        KL_CRITICAL << "commit refused: an inner level rolled the transaction back";
        if (depth > 1)
            return false; // this level ends with its own rollback
        QMutexLocker locker(&m_TransactionMutex);
        m_TransactionCount.storeRelease(0);
        m_RollbackOnly = false;
        if (!QSqlDatabase::rollback())
            CDBGlobal::checkSqlError(QSqlDatabase::lastError());
        noteWrite();
        if (sqlite)
            s_DatabaseLock.unlock();
        return false;
    }
    if (m_TransactionCount.fetchAndSubOrdered(1) > 1)
        return true;
    const bool committed = QSqlDatabase::commit();
    if (!committed) {
        CDBGlobal::checkSqlError(QSqlDatabase::lastError());
        // Do not leave SQLite's transaction open behind a released lock.
        QSqlDatabase::rollback();
    }
    noteWrite();
    if (sqlite)
        s_DatabaseLock.unlock();
    return committed;
}

bool CDBConnection::rollbackTransaction()
{
    if (!checkThread() || !checkTransactionPreconditions(*this))
        return false;
    QMutexLocker locker(&m_TransactionMutex);
    const int depth = m_TransactionCount.loadAcquire();
    if (depth == 0)
        return true;
    if (depth > 1) {
        m_TransactionCount.fetchAndSubOrdered(1);
        m_RollbackOnly = true;
        return true;
    }
    m_TransactionCount.storeRelease(0);
    m_RollbackOnly = false;
    const bool rolledBack = QSqlDatabase::rollback();
    noteWrite();
    if (isSQLiteType(m_Type))
        s_DatabaseLock.unlock();
    if (!rolledBack) {
        CDBGlobal::checkSqlError(QSqlDatabase::lastError());
        return false;
    }
    return true;
}

// ---- Statement cache ----------------------------------------------------------

struct CDBPreparedStatementCache::CState
{
    struct CEntry
    {
        CDBQuery* query = nullptr;
        std::list<QString>::iterator use;
        // The copies handed out since the statement's result was last let go.
        std::weak_ptr<void> reader;
        quint64 id = 0;
    };

    // The entry is forgotten and its query deleted; a copy still held keeps
    // the statement alive until it is gone too.
    void drop(QHash<QString, CEntry>::iterator it)
    {
        delete it->query;
        uses.erase(it->use);
        entries.erase(it);
    }

    mutable QMutex mutex;
    QHash<QString, CEntry> entries;
    // Most recently used first.
    std::list<QString> uses;
    quint64 nextID = 1;
};

namespace {
// Called when the last copy handed out for a cached statement is gone.
void letResultGo(QSqlQuery& query, const std::weak_ptr<CDBPreparedStatementCache::CState>& weakState,
                 const QString& statement, quint64 id)
{
    // A cache already gone went with its connection, whose driver may be
    // closed: nothing is left to release there.
    const std::shared_ptr<CDBPreparedStatementCache::CState> state = weakState.lock();
    if (!state || !query.isActive())
        return;
    // The rows read so far stay in the query's own buffer until it runs
    // again; a result past a few rows is not worth keeping for that. The
    // look goes at most that far past what the reader read.
    const bool many = query.isSelect() && query.seek(CDBPreparedStatementCache::kMaxKeptRows);
    query.finish();
    if (!many)
        return;
    QMutexLocker locker(&state->mutex);
    const auto it = state->entries.find(statement);
    if (it != state->entries.end() && it->id == id)
        state->drop(it);
}
} // namespace

CDBPreparedStatementCache::CDBPreparedStatementCache() : m_State(std::make_shared<CState>()) {}

CDBPreparedStatementCache::~CDBPreparedStatementCache() { clearCache(); }

CDBQuery CDBPreparedStatementCache::get(const QString& statement, CDBConnection* connection, bool* ok)
{
    QMutexLocker locker(&m_State->mutex);
    if (ok)
        *ok = false;
    if (!connection) {
        KL_CRITICAL << "failed to prepare: no valid connection ...";
        return CDBQuery();
    }
    if (!connection->isOpen() && !connection->openConnection())
        return CDBQuery();
    if (statement.isEmpty()) {
        KL_CRITICAL << "failed to prepare: empty statement ...";
        return CDBQuery();
    }
    auto it = m_State->entries.find(statement);
    if (it == m_State->entries.end()) {
        auto* query = new CDBQuery(*connection, statement);
        if (!query->sqlQuery().prepare(statement)) {
            connection->checkLastError(*query);
            delete query;
            return CDBQuery();
        }
        query->setPrepared(true);
        m_State->uses.push_front(statement);
        CState::CEntry entry;
        entry.query = query;
        entry.use = m_State->uses.begin();
        entry.id = m_State->nextID++;
        it = m_State->entries.insert(statement, entry);
        while (m_State->entries.size() > kMaxStatements)
            m_State->drop(m_State->entries.find(m_State->uses.back()));
    } else if (it->use != m_State->uses.begin()) {
        m_State->uses.splice(m_State->uses.begin(), m_State->uses, it->use);
    }
    // The reader points at nothing: whether one lives is told by its count.
    // Taken for gone while a copy still held it, a second reader would let
    // the statement's result go when that copy went, under the query handed
    // out now (a paging reader's next page).
    std::shared_ptr<void> reader = it->reader.lock();
    if (reader.use_count() == 0) {
        QSqlQuery shared = it->query->sqlQuery();
        std::weak_ptr<CState> state = m_State;
        const quint64 id = it->id;
        reader = std::shared_ptr<void>(nullptr, [shared, state, statement, id](void*) mutable {
            letResultGo(shared, state, statement, id);
            // The block that held this deleter may outlive it (the entry
            // watches it): it keeps no share of the result.
            shared = QSqlQuery();
        });
        it->reader = reader;
    }
    if (ok)
        *ok = it->query->sqlQuery().lastQuery() == statement;
    CDBQuery query = *it->query;
    query.m_Reader = std::move(reader);
    return query;
}

bool CDBPreparedStatementCache::isCached(const QString& statement) const
{
    QMutexLocker locker(&m_State->mutex);
    return m_State->entries.contains(statement);
}

int CDBPreparedStatementCache::size() const
{
    QMutexLocker locker(&m_State->mutex);
    return m_State->entries.size();
}

void CDBPreparedStatementCache::clearCache()
{
    QMutexLocker locker(&m_State->mutex);
    for (const CState::CEntry& entry : qAsConst(m_State->entries))
        delete entry.query;
    m_State->entries.clear();
    m_State->uses.clear();
}
