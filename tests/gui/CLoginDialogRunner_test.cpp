// The start-up's login dialog in the QML window: one dialog at a time, a
// child of the start-up object, whose end reaches the start-up queued until
// the start-up lets it go. Without a window the dialog only logs that its
// pages are missing; what is tested here is who owns and hears it.
#include "gui/CLoginDialog.h"
#include "gui/CLoginDialogRunner.h"

#include "support/CTestDatabase.h"
#include "support/CLogCapture.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

class CLoginRunnerStartUp : public QObject
{
    Q_OBJECT

public:
    int m_Finished = 0;

public slots:
    void onLoginFinished() { ++m_Finished; }
};

} // namespace

TEST(LoginDialogRunner, eachRunReplacesTheDialogAndItsEndReachesTheStartUpQueued)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    CLogCapture log;
    CLoginDialogRunner runner;
    CLoginRunnerStartUp startUp;
    runner.runLoginDialog(&startUp);
    QPointer<CLoginDialog> first = runner.dialog();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent(), &startUp);
    EXPECT_TRUE(first->isRunning());

    runner.runLoginDialog(&startUp);
    EXPECT_TRUE(first.isNull());
    CLoginDialog* second = runner.dialog();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isRunning());

    second->quit();
    EXPECT_EQ(startUp.m_Finished, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(startUp.m_Finished, 1);

    // Once the start has gone on, a later end is nobody's business there.
    runner.disconnectLoginDialog(&startUp);
    runner.runLoginDialogAgain(&startUp);
    EXPECT_EQ(runner.dialog(), second);
    EXPECT_TRUE(second->isRunning());
    second->quit();
    QCoreApplication::processEvents();
    EXPECT_EQ(startUp.m_Finished, 1);
}

TEST(LoginDialogRunner, runningAgainLeavesARunningDialogAloneAndMakesOneWhenThereIsNone)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    CLogCapture log;
    CLoginDialogRunner runner;
    {
        CLoginRunnerStartUp startUp;
        runner.stopLoginDialogTimer(); // nothing to stop yet
        runner.runLoginDialogAgain(&startUp);
        CLoginDialog* made = runner.dialog();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->parent(), &startUp);
        EXPECT_TRUE(made->isRunning());
        made->startTimer(60);
        EXPECT_TRUE(made->isTimerActive());

        runner.runLoginDialogAgain(&startUp);
        EXPECT_EQ(runner.dialog(), made);
        runner.stopLoginDialogTimer();
        EXPECT_FALSE(made->isTimerActive());
        // A dialog made this way has no start waiting for its end.
        made->quit();
        QCoreApplication::processEvents();
        EXPECT_EQ(startUp.m_Finished, 0);
    }
    // The dialog went with its start-up object.
    EXPECT_EQ(runner.dialog(), nullptr);
    runner.stopLoginDialogTimer();
}

#include "CLoginDialogRunner_test.moc"
