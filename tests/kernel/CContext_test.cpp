#include "kernel/CContext.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

TEST(CContext, threadWithoutStepsHasAnEmptyStack)
{
    EXPECT_TRUE(CContext::getStack().isEmpty());
}

TEST(CContext, nestedStepsInnermostFirstAndPoppedByScope)
{
    {
        CContext outer("../../../../src/sync/CFSDBOperations", "insertEventOut", 120);
        {
            CContext inner("src/sync/CScanner.cpp", "scan", 7);
            EXPECT_EQ(CContext::getStack(),
                      QStringList({"CScanner:scan:7", "CFSDBOperations:insertEventOut:120"}));
        }
        EXPECT_EQ(CContext::getStack(), QStringList({"CFSDBOperations:insertEventOut:120"}));
    }
    EXPECT_TRUE(CContext::getStack().isEmpty());
}

TEST(CContext, emptyEntriesAreNeverPushed)
{
    CContext outer("A", "f", 1);
    {
        CContext empty(nullptr, nullptr, 0);
        EXPECT_EQ(CContext::getStack(), QStringList({"A:f:1"}));
    }
    // The empty one's end did not pop the real entry.
    EXPECT_EQ(CContext::getStack(), QStringList({"A:f:1"}));
}

// Each thread sees only its own steps, even while others have steps open.
TEST(CContext, stacksArePerThread)
{
    CContext mine("Main", "test", 1);
    QSemaphore pushed, checked;
    QStringList seenByWorker, seenByWorkerAfter;
    QThread* worker = QThread::create([&] {
        CContext theirs("Worker", "run", 2);
        seenByWorker = CContext::getStack();
        pushed.release();
        checked.acquire();
        {
            CContext deeper("Worker", "deeper", 3);
            seenByWorkerAfter = CContext::getStack();
        }
    });
    worker->start();
    pushed.acquire();
    EXPECT_EQ(CContext::getStack(), QStringList({"Main:test:1"}));
    checked.release();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    EXPECT_EQ(seenByWorker, QStringList({"Worker:run:2"}));
    EXPECT_EQ(seenByWorkerAfter, QStringList({"Worker:deeper:3", "Worker:run:2"}));
    EXPECT_EQ(CContext::getStack(), QStringList({"Main:test:1"}));
}
