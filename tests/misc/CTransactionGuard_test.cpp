#include "misc/CTransactionData.h"
#include "misc/CTransactionGuard.h"

#include "support/CLogCapture.h"

#include <QSharedData>

#include <gtest/gtest.h>

namespace {
struct CAccountData : public QSharedData
{
    QString name = QStringLiteral("initial");
    int logins = 0;
};

// A record built the way the account records are: its data is one shared
// block, changed only through the transactional base.
class CAccount : public CTransactionData<CAccountData>
{
public:
    QString name() const { return data()->name; }
    int logins() const { return data()->logins; }
    void setName(const QString& name) { data()->name = name; }
    void countLogin() { ++data()->logins; }
};

// Counts the calls the guard makes and answers as told.
class CCountingTransactional : public CTransactional
{
public:
    bool beginTransaction() override
    {
        ++begins;
        running = beginResult;
        return beginResult;
    }
    bool commitTransaction() override
    {
        ++commits;
        if (commitResult)
            running = false;
        return commitResult;
    }
    bool rollbackTransaction() override
    {
        ++rollbacks;
        running = false;
        return true;
    }
    bool isTransactionRunning() const override { return running; }

    int begins = 0;
    int commits = 0;
    int rollbacks = 0;
    bool beginResult = true;
    bool commitResult = true;
    bool running = false;
};
} // namespace

TEST(CTransactionGuard, rollsBackOnceWhenLeftUncommitted)
{
    CCountingTransactional object;
    {
        CTransactionGuard guard(&object);
        EXPECT_TRUE(guard.begin());
        EXPECT_TRUE(guard.begin()); // never a second level
        EXPECT_TRUE(guard.isTransactionRunning());
    }
    EXPECT_EQ(object.begins, 1);
    EXPECT_EQ(object.commits, 0);
    EXPECT_EQ(object.rollbacks, 1);
}

TEST(CTransactionGuard, committedGuardLeavesQuietly)
{
    CCountingTransactional object;
    {
        CTransactionGuard guard(&object);
        ASSERT_TRUE(guard.begin());
        EXPECT_TRUE(guard.commit());
        EXPECT_FALSE(guard.rollback());
    }
    EXPECT_EQ(object.commits, 1);
    EXPECT_EQ(object.rollbacks, 0);
}

TEST(CTransactionGuard, commitWithoutTransactionIsReported)
{
    CCountingTransactional object;
    CLogCapture catcher;
    {
        CTransactionGuard guard(&object);
        EXPECT_FALSE(guard.commit());
        EXPECT_FALSE(guard.rollback()); // silent
    }
    EXPECT_EQ(catcher.assertions(QStringLiteral("(m_Started && !m_Completed)")), 1);
    EXPECT_EQ(catcher.assertions(), 1);
    EXPECT_EQ(object.commits + object.rollbacks + object.begins, 0);
}

TEST(CTransactionGuard, chainedOperationsStayRunning)
{
    CCountingTransactional object;
    CTransactionGuard guard(&object);
    ASSERT_TRUE(guard.begin());
    EXPECT_TRUE(guard.commitAndBegin());
    EXPECT_EQ(object.commits, 1);
    EXPECT_EQ(object.begins, 2);
    EXPECT_TRUE(guard.rollbackAndBegin());
    EXPECT_EQ(object.rollbacks, 1);
    EXPECT_EQ(object.begins, 3);
    EXPECT_TRUE(guard.commit());
}

TEST(CTransactionGuard, failedCommitKeepsTheTransactionForRollback)
{
    CCountingTransactional object;
    object.commitResult = false;
    {
        CTransactionGuard guard(&object);
        ASSERT_TRUE(guard.begin());
        EXPECT_FALSE(guard.commit());
        EXPECT_FALSE(guard.commitAndBegin());
        EXPECT_EQ(object.begins, 1);
    }
    EXPECT_EQ(object.rollbacks, 1);
}

TEST(CTransactionGuard, failedBeginLeavesNothingToUndo)
{
    CCountingTransactional object;
    object.beginResult = false;
    {
        CTransactionGuard guard(&object);
        EXPECT_FALSE(guard.begin());
    }
    EXPECT_EQ(object.rollbacks, 0);
}

TEST(CTransactionGuard, nullObjectAnswersFalse)
{
    CLogCapture catcher;
    CTransactionGuard guard(nullptr);
    EXPECT_EQ(catcher.assertions(QStringLiteral("m_Object")), 1);
    EXPECT_FALSE(guard.begin());
    EXPECT_FALSE(guard.rollback());
    EXPECT_FALSE(guard.isTransactionRunning());
}

TEST(CTransactionData, rollbackRestoresTheDataOfTheFirstBegin)
{
    CAccount account;
    {
        CTransactionGuard guard(&account);
        ASSERT_TRUE(guard.begin());
        account.setName(QStringLiteral("changed"));
        account.countLogin();
        EXPECT_EQ(account.name(), QStringLiteral("changed"));
    }
    EXPECT_EQ(account.name(), QStringLiteral("initial"));
    EXPECT_EQ(account.logins(), 0);
    EXPECT_FALSE(account.isTransactionRunning());

    {
        CTransactionGuard guard(&account);
        ASSERT_TRUE(guard.begin());
        account.setName(QStringLiteral("kept"));
        EXPECT_TRUE(guard.commit());
    }
    EXPECT_EQ(account.name(), QStringLiteral("kept"));
}

TEST(CTransactionData, nestedCommitsKeepChangesUntilTheOutermost)
{
    CAccount account;
    CTransactionGuard outer(&account);
    ASSERT_TRUE(outer.begin());
    account.countLogin();
    {
        CTransactionGuard inner(&account);
        ASSERT_TRUE(inner.begin());
        account.countLogin();
        EXPECT_TRUE(inner.commit());
    }
    EXPECT_TRUE(account.isTransactionRunning());
    EXPECT_TRUE(outer.rollback());
    EXPECT_EQ(account.logins(), 0);
}

TEST(CTransactionData, innerRollbackEndsTheTransactionAndOuterCommitFails)
{
    CAccount account;
    CTransactionGuard outer(&account);
    ASSERT_TRUE(outer.begin());
    account.setName(QStringLiteral("outer"));
    {
        CTransactionGuard inner(&account);
        ASSERT_TRUE(inner.begin());
        account.setName(QStringLiteral("inner"));
    } // rolls back the whole transaction
    EXPECT_FALSE(account.isTransactionRunning());
    EXPECT_EQ(account.name(), QStringLiteral("initial"));
    // The outer level's changes are gone: its commit must not say otherwise.
    EXPECT_FALSE(outer.commit());
    EXPECT_FALSE(account.isTransactionRunning());
    // And the depth did not go below zero: a new transaction works normally.
    CTransactionGuard again(&account);
    ASSERT_TRUE(again.begin());
    account.setName(QStringLiteral("again"));
    EXPECT_TRUE(again.commit());
    EXPECT_FALSE(account.isTransactionRunning());
    EXPECT_EQ(account.name(), QStringLiteral("again"));
}

TEST(CTransactionData, commitOrRollbackWithoutTransactionChangesNothing)
{
    CAccount account;
    account.setName(QStringLiteral("here"));
    EXPECT_FALSE(account.commitTransaction());
    EXPECT_FALSE(account.rollbackTransaction());
    EXPECT_FALSE(account.isTransactionRunning());
    EXPECT_EQ(account.name(), QStringLiteral("here"));
}
