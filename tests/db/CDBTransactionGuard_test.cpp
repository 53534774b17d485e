#include "core/CTask.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"

#include "DBTestHelpers.h"
#include "support/CTestDatabase.h"

#include <gtest/gtest.h>

namespace {

class CDBTransactionGuardTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE TABLE g (V INTEGER)"))); }

    static void add(int v)
    {
        CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO g (V) VALUES (?)"));
        query.bindValue(0, v);
        ASSERT_TRUE(query.execute());
    }
    static int rows() { return CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM g")).toInt(); }

    CTestDatabase m_DB;
};

} // namespace

TEST_F(CDBTransactionGuardTest, destroyedWithoutCommitRollsBack)
{
    add(1);
    {
        CDBTransactionGuard guard;
        ASSERT_TRUE(guard.begin());
        EXPECT_TRUE(guard.begin()); // once only
        EXPECT_EQ(CDBConnection::aquire(CDBConnection::QSQLITE)->transactionDepth(), 1);
        add(2);
        EXPECT_EQ(rows(), 2);
    }
    EXPECT_EQ(rows(), 1);
}

TEST_F(CDBTransactionGuardTest, committedGuardDoesNothingMore)
{
    {
        CDBTransactionGuard guard;
        ASSERT_TRUE(guard.begin());
        add(1);
        EXPECT_TRUE(guard.commit());
        EXPECT_FALSE(guard.rollback());
    }
    EXPECT_EQ(rows(), 1);
}

TEST_F(CDBTransactionGuardTest, nestedGuardsCommitAtTheOutermost)
{
    CDBTransactionGuard outer;
    ASSERT_TRUE(outer.begin());
    {
        CDBTransactionGuard inner;
        ASSERT_TRUE(inner.begin());
        add(1);
        EXPECT_TRUE(inner.commit());
        EXPECT_TRUE(outer.isTransactionRunning());
    }
    add(2);
    EXPECT_TRUE(outer.commit());
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(outer.isTransactionRunning());
}

TEST_F(CDBTransactionGuardTest, innerRollbackMakesTheOuterCommitFail)
{
    add(0);
    CDBTransactionGuard outer;
    ASSERT_TRUE(outer.begin());
    add(1);
    {
        CDBTransactionGuard inner;
        ASSERT_TRUE(inner.begin());
        add(2);
    } // destroyed without commit
    CLogCapture log;
    EXPECT_FALSE(outer.commit());
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, QStringLiteral("commit refused")));
    EXPECT_EQ(rows(), 1);

    CDBTransactionGuard next;
    ASSERT_TRUE(next.begin());
    add(3);
    EXPECT_TRUE(next.commit());
    EXPECT_EQ(rows(), 2);
}

TEST_F(CDBTransactionGuardTest, commitAndBeginKeepsEarlierRows)
{
    {
        CDBTransactionGuard guard;
        ASSERT_TRUE(guard.begin());
        add(1);
        EXPECT_TRUE(guard.commitAndBegin());
        add(2);
    }
    EXPECT_EQ(rows(), 1);
}

TEST_F(CDBTransactionGuardTest, commitWithoutBeginAsserts)
{
    CDBTransactionGuard guard;
    CLogCapture log;
    EXPECT_FALSE(guard.commit());
    EXPECT_TRUE(logged(log, QStringLiteral("ASSERT:")));
    EXPECT_FALSE(guard.rollback());
    EXPECT_EQ(guard.getMaxTransactionalInsertCount(), 1000);
}

// A program that stops hands out no connection any more: a guard made then
// fails to begin and commits nothing, without an assertion; while it runs,
// a guard without a connection is a fault and says so.
TEST_F(CDBTransactionGuardTest, aGuardMadeWhileTheProgramStopsFailsQuietly)
{
    const struct
    {
        CTask::ApplicationState state;
        int assertions;
    } cases[] = {{CTask::AS_Stopping, 0}, {CTask::AS_Stopped, 0}, {CTask::AS_Running, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        CLogCapture log;
        {
            CTask::setApplicationState(c.state);
            CDBTransactionGuard guard(c.state == CTask::AS_Running ? nullptr
                                                                   : CDBConnection::aquire(CDBConnection::QSQLITE));
            CTask::setApplicationState(CTask::AS_Running);
            EXPECT_FALSE(guard.begin());
            EXPECT_FALSE(guard.isTransactionRunning());
        }
        EXPECT_EQ(log.assertions(QStringLiteral("m_Connection")), c.assertions);
    }
}
