// The world the real program gets in desktop mode: this test program's
// display and X platform, no desktop to reach, the recorders first on PATH,
// a tray when asked, and Chromium's sandbox off only for a root run.
#include "support/CDesktopActions.h"
#include "support/CDisplaySession.h"
#include "support/CKeldarineWorld.h"
#include "support/CLauncherRecorder.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(KeldarineDesktop, theProgramRunsOnTheTestsDisplayWithRecordersAndATray)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("trayer")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    CKeldarineWorld world;
    ASSERT_TRUE(world.isValid());
    // A desktop the test program might have inherited stays out of reach.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");

    const QProcessEnvironment headless = world.environment();
    EXPECT_EQ(headless.value(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("offscreen"));
    EXPECT_FALSE(headless.contains(QStringLiteral("DISPLAY")));
    EXPECT_FALSE(headless.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")));

    QString error;
    ASSERT_TRUE(world.useDesktop(true, &error)) << error.toStdString();
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    const QProcessEnvironment desktop = world.environment();
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(desktop.value(QStringLiteral("DISPLAY")), CDisplaySession::current()->display());
    EXPECT_EQ(desktop.value(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("xcb"));
    for (const QString& name : CDisplaySession::desktopVariables())
        EXPECT_FALSE(desktop.contains(name)) << name.toStdString();
    EXPECT_EQ(desktop.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
              CDisplaySession::noSessionBus(world.runtimeDir()));
    EXPECT_TRUE(desktop.value(QStringLiteral("PATH")).startsWith(recorder.folder() + QLatin1Char(':')));
    EXPECT_EQ(desktop.value(QStringLiteral("HOME")), world.home());
    EXPECT_EQ(desktop.value(QStringLiteral("XDG_RUNTIME_DIR")), world.runtimeDir());
    EXPECT_EQ(desktop.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")), ::geteuid() == 0);
}

} // namespace
