// The start-up makes the notification manager on the application's thread
// before initializeDataModels() reaches it, also when the start-up itself
// runs on the kernel thread.
#include "app/CStartUp.h"

#include "core/CNotificationManager.h"
#include "kernel/CSwitchBoard.h"
#include "support/TestHelperProcess.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

// A fresh process, so that no manager exists yet: the start-up is made and
// asked to initialise the data models on a second thread, as the program
// does on KERN. Prints what the application's thread saw.
KL_TEST_HELPER(startUpOnAnotherThread)
{
    QCoreApplication app(argc, argv);
    CSwitchBoard* board = CSwitchBoard::instance();
    // Connected before the manager exists: runs before the manager's init.
    bool existedAtSignal = false;
    bool signalled = false;
    QObject::connect(board, &CSwitchBoard::initializeDataModels, board, [&]() {
        signalled = true;
        existedAtSignal = CNotificationManager::exists();
    });

    QThread kernel;
    kernel.start();
    CStartUp* startUp = nullptr;
    QObject anchor;
    anchor.moveToThread(&kernel);
    QMetaObject::invokeMethod(
        &anchor,
        [&startUp]() {
            startUp = new CStartUp;
            startUp->initDataModels();
        },
        Qt::BlockingQueuedConnection);
    // The start-up's own construction on KERN made no manager there.
    const bool existedBeforeEvents = CNotificationManager::exists();

    serveEventsUntil([&signalled] { return signalled; }, 30000, 100);
    const bool onAppThread =
        CNotificationManager::exists() && CNotificationManager::instance()->thread() == app.thread();

    QMetaObject::invokeMethod(&anchor, [startUp]() { delete startUp; }, Qt::BlockingQueuedConnection);
    kernel.quit();
    kernel.wait();
    std::cout << "signalled=" << signalled << " before=" << existedBeforeEvents << " atSignal=" << existedAtSignal
              << " appThread=" << onAppThread << std::endl;
    return 0;
}

TEST(StartUpNotifications, theManagerIsMadeOnTheApplicationThread)
{
    {
        CStartUp startUp;
        ASSERT_TRUE(CNotificationManager::exists());
        EXPECT_EQ(CNotificationManager::instance()->thread(), QCoreApplication::instance()->thread());
    }
    // The manager outlives the start-up object.
    EXPECT_TRUE(CNotificationManager::exists());
}

TEST(StartUpNotifications, aStartUpOnAnotherThreadStillMakesTheManagerFirst)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("startUpOnAnotherThread"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    // A clean exit too: the process-wide services end without a fault after
    // a start-up that ran on another thread.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().constData();
    const QByteArray out = helper.readAllStandardOutput();
    EXPECT_TRUE(out.contains("signalled=1 before=0 atSignal=1 appThread=1")) << out.constData();
}
