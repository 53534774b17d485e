// The GUI event filter under a real window manager (openbox on a display of
// its own): a close request from the window manager only puts the window
// away, and focus moving to another program's window and back makes the
// program a background and then an active one again.
#include "RegServerCom/CRegServer.h"
#include "app/CMobileApplicationState.h"
#include "app/KLApplicationEventFilter.h"
#include "kernel/CKernel.h"
#include "support/CDesktopActions.h"
#include "support/CDisplaySession.h"
#include "support/CTestHome.h"
#include "support/DesktopWait.h"
#include "support/TestHelperProcess.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kFilteredTitle = QStringLiteral("filtered program");
const QString kOtherTitle = QStringLiteral("other program");

QString mapState(quintptr window)
{
    const QByteArray info =
        CDesktopActions::run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const int at = info.indexOf("Map State:");
    return at < 0 ? QString() : QString::fromLatin1(info.mid(at + 10, info.indexOf('\n', at) - at - 10).trimmed());
}

void reportFilterStep(const char* step, bool ok)
{
    std::printf("%s=%d\n", step, int(ok));
    std::fflush(stdout);
}

// Another program's window, until the test ends it.
KL_TEST_HELPER(otherProgramWindow)
{
    QGuiApplication app(argc, argv);
    QWindow window;
    window.setTitle(kOtherTitle);
    window.setGeometry(600, 100, 300, 200);
    window.show();
    // A left-over helper must not outlive a failed test for long.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}

KL_TEST_HELPER(eventFilterUnderWindowManager)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    CRegServer* account = CKernel::sRegServer();
    CMobileApplicationState* state = CMobileApplicationState::instance();
    KLGuiApplicationEventFilter filter;
    QWindow window;
    window.setTitle(kFilteredTitle);
    window.setGeometry(100, 100, 300, 200);
    filter.setWindow(&window);
    filter.install();
    window.show();
    const quintptr id = CDesktopActions::waitForWindow(kFilteredTitle, 20000);
    reportFilterStep("shown", id != 0 && desktopWaitUntil([&] { return window.isActive(); }));

    bool ok = false;
    CDesktopActions::run(QStringLiteral("wmctrl"), {QStringLiteral("-c"), kFilteredTitle}, &ok);
    reportFilterStep("closeRequested", ok);
    reportFilterStep("hidden", desktopWaitUntil([&] { return !window.isVisible(); }));
    reportFilterStep("unmapped", desktopWaitUntil([&] { return mapState(id) == QLatin1String("IsUnMapped"); }));
    // Put away, not closed: the native window is still there to show again.
    reportFilterStep("kept", window.handle() != nullptr);

    window.show();
    reportFilterStep("shownAgain", desktopWaitUntil([&] { return window.isActive(); }));
    QProcess other;
    startTestHelper(other, QStringLiteral("otherProgramWindow"));
    const quintptr otherId = CDesktopActions::waitForWindow(kOtherTitle, 20000);
    CDesktopActions::run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::number(otherId)}, &ok);
    reportFilterStep("background", ok && desktopWaitUntil([&] {
                                        return state->appState() == CMobileApplicationState::Background &&
                                               account->isInBackground();
                                    }));
    CDesktopActions::run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::number(id)}, &ok);
    reportFilterStep("active", ok && desktopWaitUntil([&] {
                                    return state->appState() == CMobileApplicationState::Active &&
                                           !account->isInBackground();
                                }));
    other.kill();
    other.waitForFinished(10000);
    filter.uninstall();
    return 0;
}

TEST(ApplicationEventFilterDesktop, theWindowManagersCloseHidesTheWindowAndFocusElsewhereIsBackground)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("openbox"), QStringLiteral("wmctrl"),
                                                               QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CDisplaySession session;
    ASSERT_TRUE(session.start()) << session.errorString().toStdString();
    ASSERT_TRUE(session.startWindowManager()) << session.errorString().toStdString();

    QProcess helper;
    {
        const CScopedEnv display("DISPLAY", session.display().toLatin1());
        startTestHelper(helper, QStringLiteral("eventFilterUnderWindowManager"));
    }
    ASSERT_TRUE(helper.waitForFinished(120000));
    const QByteArray output = helper.readAllStandardOutput();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    for (const char* step : {"shown=1", "closeRequested=1", "hidden=1", "unmapped=1", "kept=1", "shownAgain=1", "background=1",
                             "active=1"})
        EXPECT_TRUE(output.contains(step)) << step << "\n" << output.toStdString();
    session.stop();
}

} // namespace
