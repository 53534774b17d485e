#include "db/CDBCollations.h"
#include "db/CDBConnection.h"
#include "core/CTask.h"
#include "db/CDBPreparedStatementCache.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBUnsafeBulkInserter.h"

#include "DBTestHelpers.h"
#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"

#include <QPoint>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <thread>

namespace {

// Runs a function on its own thread; finished() tells when it returned.
class CWorker : public QThread
{
public:
    explicit CWorker(std::function<void()> work) : m_Work(std::move(work)) {}
    ~CWorker() override { wait(); }

protected:
    // The thread's connection is released when the thread finishes.
    void run() override { m_Work(); }

private:
    std::function<void()> m_Work;
};

// A reader outside the program's lock, to see what is committed.
int committedRows(const QString& file, const char* table)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        !CDBCollations::registerOn(db)) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table;
    int count = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

class CDBConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_DB.isValid());
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
            "CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE UTF16 NOT NULL UNIQUE, "
            "Size INTEGER CHECK (Size >= 0))")));
    }
    void TearDown() override { CTask::s_AppState = 0; }

    static bool insert(const QString& name, bool* duplicate = nullptr, int* rows = nullptr)
    {
        CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO t (Name, Size) VALUES (?, ?)"));
        query.bindValue(0, name);
        query.bindValue(1, 1);
        return query.execute(rows, duplicate);
    }

    CTestDatabase m_DB;
};

} // namespace

TEST_F(CDBConnectionTest, firstStatementOpensTheConnectionWithItsPragmas)
{
    CDBConnection* connection = CDBConnection::aquire(CDBConnection::QSQLITE);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->isOpen());
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA page_size")).toInt(), 4096);
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA cache_size")).toInt(), 4096);
    // Whatever type is asked for, a thread keeps its one connection.
    EXPECT_EQ(CDBConnection::aquire(CDBConnection::QPSQL), connection);

    CDBConnection* other = nullptr;
    CWorker worker([&] { other = CDBConnection::aquire(CDBConnection::QSQLITE); });
    worker.start();
    worker.wait();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, connection);
}

TEST_F(CDBConnectionTest, duplicateKeyIsNoFailure)
{
    ASSERT_TRUE(insert(QStringLiteral("a")));
    CDBConnection::setLastExecuteError(QStringLiteral("earlier"));
    CLogCapture log;
    bool duplicate = false;
    int rows = -1;
    EXPECT_TRUE(insert(QStringLiteral("a"), &duplicate, &rows));
    EXPECT_TRUE(duplicate);
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
    EXPECT_EQ(CDBConnection::lastExecuteError(), QStringLiteral("earlier"));

    // The same for a primary key.
    CDBQuery byId = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO t (ID, Name) VALUES (?, ?)"));
    byId.bindValue(0, 1);
    byId.bindValue(1, QStringLiteral("other"));
    EXPECT_TRUE(byId.execute(nullptr, &duplicate));
    EXPECT_TRUE(duplicate);
}

TEST_F(CDBConnectionTest, otherConstraintViolationsFail)
{
    struct Case {
        const char* what;
        QVariant name;
        QVariant size;
    };
    const Case cases[] = {
        {"NOT NULL", QVariant(QVariant::String), 1},
        {"CHECK", QStringLiteral("negative"), -1},
    };
    for (const Case& c : cases) {
        CDBConnection::setLastExecuteError(QString());
        CLogCapture log;
        CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO t (Name, Size) VALUES (?, ?)"));
        query.bindValue(0, c.name);
        query.bindValue(1, c.size);
        bool duplicate = true;
        EXPECT_FALSE(query.execute(nullptr, &duplicate)) << c.what;
        EXPECT_FALSE(duplicate) << c.what;
        EXPECT_TRUE(logged(log, QStringLiteral("execute failed:"))) << c.what;
        EXPECT_TRUE(CDBConnection::lastExecuteError().contains(QStringLiteral("constraint failed"))) << c.what;
    }
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 0);
}

TEST_F(CDBConnectionTest, failedStatementReportsAndFreesTheLock)
{
    CLogCapture log;
    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("SELEC nonsense"));
    EXPECT_FALSE(query.execute());
    EXPECT_TRUE(logged(log, QStringLiteral("execute failed:")));
    EXPECT_TRUE(CDBConnection::lastExecuteError().contains(QStringLiteral("syntax error")));

    bool written = false;
    CWorker worker([&] { written = insert(QStringLiteral("from worker")); });
    QSignalSpy done(&worker, &QThread::finished);
    worker.start();
    EXPECT_TRUE(done.count() > 0 || done.wait(10000)); // it may have ended before the wait
    EXPECT_TRUE(written);
}

TEST_F(CDBConnectionTest, transactionKeepsOtherThreadsOut)
{
    ASSERT_TRUE(insert(QStringLiteral("a")));
    CDBTransactionGuard guard;
    ASSERT_TRUE(guard.begin());
    ASSERT_TRUE(insert(QStringLiteral("b")));

    int seen = -1;
    CWorker reader([&] { seen = CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(); });
    QSignalSpy done(&reader, &QThread::finished);
    reader.start();
    EXPECT_FALSE(done.wait(300)); // still waiting for the lock
    ASSERT_TRUE(guard.commit());
    EXPECT_TRUE(done.count() > 0 || done.wait(10000)); // it may have ended before the wait
    EXPECT_EQ(seen, 2);
}

namespace {
QSemaphore s_Entered;
QSemaphore s_Release;
void blockingFunction(sqlite3_context* context, int, sqlite3_value**)
{
    s_Entered.release();
    s_Release.acquire();
    sqlite3_result_int(context, 1);
}
} // namespace

TEST_F(CDBConnectionTest, readersRunTogether)
{
    ASSERT_TRUE(insert(QStringLiteral("a")));
    // Opening a connection writes its pragmas; both readers open theirs first.
    QSemaphore secondOpen;
    QSemaphore secondGo;
    int seen = -1;
    CWorker second([&] {
        CDBConnection::aquire(CDBConnection::QSQLITE)->openConnection();
        secondOpen.release();
        secondGo.acquire();
        seen = CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt();
    });
    QSignalSpy secondDone(&second, &QThread::finished);
    second.start();
    secondOpen.acquire();

    bool firstOk = false;
    CWorker first([&] {
        CDBConnection* c = CDBConnection::aquire(CDBConnection::QSQLITE);
        c->openConnection();
        sqlite3_create_function(c->sqliteHandle(), "block_here", 0, SQLITE_UTF8, nullptr, &blockingFunction, nullptr,
                                nullptr);
        firstOk = CTestDatabase::scalar(QStringLiteral("SELECT block_here() FROM t")).toInt() == 1;
    });
    first.start();
    s_Entered.acquire(); // the first reader holds the lock for reading now

    secondGo.release();
    EXPECT_TRUE(secondDone.count() > 0 || secondDone.wait(10000)); // it may have ended before the wait
    EXPECT_EQ(seen, 1);

    s_Release.release();
    first.wait();
    EXPECT_TRUE(firstOk);
}

TEST_F(CDBConnectionTest, ownTransactionOrLockNeverBlocksItself)
{
    CDBConnection::lockDatabase();
    EXPECT_TRUE(insert(QStringLiteral("locked")));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 1);
    {
        CDBTransactionGuard guard;
        ASSERT_TRUE(guard.begin());
        EXPECT_TRUE(insert(QStringLiteral("in transaction")));
        EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 2);
        EXPECT_TRUE(guard.commit());
    }
    CDBConnection::unlockDatabase();
}

TEST_F(CDBConnectionTest, nestedBeginsCommitOnceAtTheOutermostLevel)
{
    CDBConnection* c = CDBConnection::aquire(CDBConnection::QSQLITE);
    ASSERT_TRUE(c->beginTransaction());
    ASSERT_TRUE(c->beginTransaction());
    ASSERT_TRUE(insert(QStringLiteral("a")));
    EXPECT_TRUE(c->commitTransaction());
    EXPECT_EQ(committedRows(m_DB.fileName(), "t"), 0);
    EXPECT_TRUE(c->commitTransaction());
    EXPECT_EQ(committedRows(m_DB.fileName(), "t"), 1);
    EXPECT_FALSE(c->isTransactionRunning());
    // A commit without a transaction changes nothing.
    EXPECT_TRUE(c->commitTransaction());
    EXPECT_EQ(c->transactionDepth(), 0);
}

TEST_F(CDBConnectionTest, innerRollbackDoomsTheWholeTransaction)
{
    CDBConnection* c = CDBConnection::aquire(CDBConnection::QSQLITE);
    ASSERT_TRUE(c->beginTransaction());
    ASSERT_TRUE(insert(QStringLiteral("outer")));
    ASSERT_TRUE(c->beginTransaction());
    ASSERT_TRUE(insert(QStringLiteral("inner")));
    EXPECT_TRUE(c->rollbackTransaction());
    EXPECT_TRUE(c->isTransactionRunning());
    EXPECT_FALSE(c->beginTransaction()); // nothing nests into a doomed transaction

    CLogCapture log;
    EXPECT_FALSE(c->commitTransaction());
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, QStringLiteral("commit refused")));
    EXPECT_FALSE(c->isTransactionRunning());
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 0);

    // The next transaction is a fresh one.
    ASSERT_TRUE(c->beginTransaction());
    ASSERT_TRUE(insert(QStringLiteral("fresh")));
    EXPECT_TRUE(c->commitTransaction());
    EXPECT_EQ(committedRows(m_DB.fileName(), "t"), 1);
}

TEST_F(CDBConnectionTest, failedBeginLeavesTheConnectionUsable)
{
    CDBConnection* c = CDBConnection::aquire(CDBConnection::QSQLITE);
    ASSERT_TRUE(c->openConnection());
    // A transaction the driver does not know about makes its BEGIN fail.
    ASSERT_EQ(sqlite3_exec(c->sqliteHandle(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(c->beginTransaction());
    EXPECT_FALSE(c->beginTransaction());
    EXPECT_TRUE(c->rollbackTransaction());
    ASSERT_EQ(sqlite3_exec(c->sqliteHandle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(c->beginTransaction());
    EXPECT_TRUE(c->commitTransaction());

    // And the database lock was given back each time.
    bool written = false;
    CWorker worker([&] { written = insert(QStringLiteral("after")); });
    QSignalSpy done(&worker, &QThread::finished);
    worker.start();
    EXPECT_TRUE(done.count() > 0 || done.wait(10000)); // it may have ended before the wait
    EXPECT_TRUE(written);
}

TEST_F(CDBConnectionTest, preparedStatementsAreSharedPerTextAndThread)
{
    CDBConnection* c = CDBConnection::aquire(CDBConnection::QSQLITE);
    const QString text = QStringLiteral("SELECT Name FROM t WHERE Name = ?");
    bool ok = false;
    CDBQuery first = CDBQuery::mkPrepared(QStringLiteral("  ") + text + QStringLiteral("\n"), &ok);
    EXPECT_TRUE(ok);
    CDBQuery second = CDBQuery::mkPrepared(text, &ok);
    EXPECT_TRUE(c->preparedStatements()->isCached(text));
    ASSERT_TRUE(insert(QStringLiteral("x")));
    second.bindValue(0, QStringLiteral("x"));
    EXPECT_EQ(first.boundValue(0).toString(), QStringLiteral("x"));

    CDBConnection::enablePreparedStatementCache(false);
    const QString uncached = QStringLiteral("SELECT ID FROM t");
    CDBQuery fresh = CDBQuery::mkPrepared(uncached, &ok);
    CDBConnection::enablePreparedStatementCache(true);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fresh.isPrepared());
    EXPECT_FALSE(c->preparedStatements()->isCached(uncached));
}

TEST_F(CDBConnectionTest, blankStatementGivesEmptyQuery)
{
    CLogCapture log;
    bool ok = true;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("   "), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(query.getConnection(), nullptr);
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, QStringLiteral("failed to makeQuery: empty statement ...")));
    EXPECT_FALSE(query.execute());
}

TEST_F(CDBConnectionTest, shuttingDownRefusesStatementsSilently)
{
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("SELECT COUNT(*) FROM t"));
    CTask::s_AppState = 1;
    CLogCapture log;
    EXPECT_EQ(CDBConnection::aquire(CDBConnection::QSQLITE), nullptr);
    EXPECT_FALSE(query.execute());
    bool ok = true;
    EXPECT_EQ(CDBQuery::mkQuery(QStringLiteral("SELECT 1"), &ok).getConnection(), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(CDBConnectionTest, valuesFormattedAsSqlLiterals)
{
    bool ok = false;
    EXPECT_EQ(CDBConnection::valueToStringFormatted(QStringList{QStringLiteral("a"), QStringLiteral("b'c")}, &ok),
              QStringLiteral("'a','b''c'"));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(CDBConnection::valueToStringFormatted(QVariantList(), &ok).isNull());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CDBConnection::valueToStringFormatted(QVariant(QPoint(1, 2)), &ok).isNull());
    EXPECT_FALSE(ok);
    EXPECT_EQ(CDBConnection::typeToString(CDBConnection::QSQLITE), QStringLiteral("QSQLITE"));
    EXPECT_TRUE(CDBConnection::typeToString(static_cast<CDBConnection::Type>(10)).isNull());
}

TEST_F(CDBConnectionTest, bulkInserterSwitchesDurabilityOffAndBack)
{
    {
        CDBUnsafeBulkInserter inserter;
        EXPECT_TRUE(inserter.isLocked());
        ASSERT_TRUE(inserter.begin());
        EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 0);
        EXPECT_TRUE(insert(QStringLiteral("bulk")));
    }
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);
    EXPECT_EQ(committedRows(m_DB.fileName(), "t"), 1);
}

// A thread's connection goes when the thread ends, before its QThread object
// can be deleted and its address given to a new thread: that thread must get
// a connection of its own. Threads Qt did not start end the same way, and a
// transaction a thread left open is rolled back and frees the lock.
TEST_F(CDBConnectionTest, aFinishedThreadsConnectionGoesWithIt)
{
    ASSERT_TRUE(insert(QStringLiteral("a")));
    const int before = CDBConnection::openConnectionCount();
    int seen = -1;
    int during = -1;
    const auto work = [&] {
        seen = CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt();
        during = CDBConnection::openConnectionCount();
    };
    {
        CWorker worker(work);
        worker.start();
        ASSERT_TRUE(worker.wait(60000));
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(during, before + 1);
        EXPECT_EQ(CDBConnection::openConnectionCount(), before);
    }

    seen = during = -1;
    std::thread plain(work);
    plain.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(CDBConnection::openConnectionCount(), before);

    const auto leaveOpen = [] {
        ASSERT_TRUE(CDBConnection::aquire(CDBConnection::QSQLITE)->beginTransaction());
        ASSERT_TRUE(insert(QStringLiteral("left open")));
    };
    CWorker careless(leaveOpen);
    careless.start();
    ASSERT_TRUE(careless.wait(60000));
    // Another thread gets the lock (a failure here would hang: the ctest
    // time-out reports it).
    bool inserted = false;
    CWorker next([&] { inserted = insert(QStringLiteral("b")); });
    next.start();
    ASSERT_TRUE(next.wait(60000));
    EXPECT_TRUE(inserted);

    std::thread carelessPlain(leaveOpen);
    carelessPlain.join();
    EXPECT_EQ(CDBConnection::openConnectionCount(), before);
    inserted = false;
    std::thread nextPlain([&] { inserted = insert(QStringLiteral("c")); });
    nextPlain.join();
    EXPECT_TRUE(inserted);

    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE Name = 'left open'")).toInt(), 0);
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 3);
}

// The main thread draws the window: a long wait for the database there is
// logged with the thread that held it; a short one is not.
TEST_F(CDBConnectionTest, theMainThreadSaysWhoKeptItWaitingForTheDatabase)
{
    CLogCapture log;
    for (const int holdMs : {2300, 100}) {
        QSemaphore held;
        CWorker holder([&] {
            CDatabaseLock lock;
            held.release();
            QThread::msleep(holdMs);
        });
        holder.setObjectName(QStringLiteral("holder-%1").arg(holdMs));
        holder.start();
        held.acquire();
        ASSERT_TRUE(insert(QStringLiteral("after %1 ms").arg(holdMs)));
        holder.wait();
    }
    const QList<CCapturedRecord> waits = log.containing(QStringLiteral("the main thread waited"));
    ASSERT_EQ(waits.size(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waits.first().message.contains(QStringLiteral("holder-2300"))) << waits.first().message.toStdString();
}

TEST_F(CDBConnectionTest, theStatementCacheKeepsTheLastUsedAndLetsTheirResultsGo)
{
    CDBConnection* c = CDBConnection::aquire(CDBConnection::QSQLITE);
    CDBPreparedStatementCache* cache = c->preparedStatements();
    const int most = CDBPreparedStatementCache::kMaxStatements;

    // Texts that carry values, one each: only the last used are kept, and a
    // statement used among them all along stays.
    const QString used = QStringLiteral("SELECT Name FROM t WHERE ID = ?");
    ASSERT_TRUE(CDBQuery::mkPrepared(used).isPrepared());
    for (int i = 0; i < most + 50; ++i) {
        ASSERT_TRUE(CDBQuery::mkPrepared(QStringLiteral("SELECT Name FROM t WHERE ID = %1").arg(i)).isPrepared());
        if (i % 100 == 0)
            CDBQuery::mkPrepared(used);
    }
    EXPECT_EQ(cache->size(), most);
    EXPECT_TRUE(cache->isCached(used));
    EXPECT_FALSE(cache->isCached(QStringLiteral("SELECT Name FROM t WHERE ID = 0")));
    EXPECT_TRUE(cache->isCached(QStringLiteral("SELECT Name FROM t WHERE ID = %1").arg(most + 49)));

    // A reader that stopped after one row: while a copy of it lives its row
    // is there; once the last is gone the statement no longer holds a read
    // of the database open, and it is still kept.
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(insert(QString::fromLatin1(name)));
    const QString few = QStringLiteral("SELECT Name FROM t ORDER BY Name");
    {
        CDBQuery reader = CDBQuery::mkPrepared(few);
        ASSERT_TRUE(reader.execute());
        ASSERT_TRUE(reader.next());
        CDBQuery copy = reader;
        reader = CDBQuery::mkPrepared(few);
        EXPECT_TRUE(copy.isActive());
        EXPECT_EQ(copy.valueAsString(0), QStringLiteral("a"));
    }
    EXPECT_FALSE(CDBQuery::mkPrepared(few).isActive());
    EXPECT_TRUE(cache->isCached(few));

    // A result past the few rows worth keeping goes with its statement, read
    // whole or not; the next use prepares it again and reads it all.
    for (int i = 0; i < CDBPreparedStatementCache::kMaxKeptRows; ++i)
        ASSERT_TRUE(insert(QStringLiteral("n%1").arg(i)));
    for (const bool whole : {true, false}) {
        {
            CDBQuery reader = CDBQuery::mkPrepared(few);
            ASSERT_TRUE(reader.execute());
            ASSERT_TRUE(reader.next());
            while (whole && reader.next()) {
            }
        }
        EXPECT_FALSE(cache->isCached(few)) << whole;
    }
    CDBQuery again = CDBQuery::mkPrepared(few);
    ASSERT_TRUE(again.execute());
    int rows = 0;
    while (again.next())
        ++rows;
    EXPECT_EQ(rows, CDBPreparedStatementCache::kMaxKeptRows + 3);

    // Pages of one statement, each read while the query of the page before
    // is still held and replaced by it only then (as a paging reader does):
    // the page before going takes nothing of the next with it. Small pages,
    // whose statement is kept, and pages too large to keep.
    const QString page = QStringLiteral("SELECT Name FROM t WHERE Name > ? ORDER BY Name LIMIT ?");
    for (const int size : {5, CDBPreparedStatementCache::kMaxKeptRows + 1}) {
        CDBQuery current;
        QString last = QStringLiteral("");
        int read = 0;
        int pages = 0;
        for (;;) {
            CDBQuery next = CDBQuery::mkPrepared(page);
            next.bindValue(0, last);
            next.bindValue(1, size);
            ASSERT_TRUE(next.execute());
            current = next;
            next = CDBQuery();
            int onPage = 0;
            while (current.next()) {
                last = current.valueAsString(0);
                ++onPage;
            }
            read += onPage;
            ++pages;
            if (onPage < size)
                break;
        }
        EXPECT_EQ(read, CDBPreparedStatementCache::kMaxKeptRows + 3) << size;
        EXPECT_GE(pages, 2) << size;
    }
}
