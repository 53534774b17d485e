// The real program on the test's display with a tray: its window opens
// centred at the minimum size, and a shut-down request from a second start
// stores the window's place and ends the program cleanly, its GUI objects
// released before the application object.
#include "support/CDesktopActions.h"
#include "support/CKeldarineWorld.h"

#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(ScreenManagerProgram, windowOpensCentredAndAShutDownStoresItsPlaceAndEndsCleanly)
{
    if (const QString missing = CDesktopActions::missingTools(
            {QStringLiteral("trayer"), QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CKeldarineWorld world;
    ASSERT_TRUE(world.isValid());
    QString error;
    ASSERT_TRUE(world.useDesktop(true, &error)) << error.toStdString();

    // The software scene graph: the OpenGL rasteriser's generated code and
    // the sanitizer's exact stacks, which the world asks for, lock each
    // other up in the render thread.
    // This world has no distributor file: the boot's failure closes the log,
    // often before the main thread notes its event loop, so the window is
    // the sign the program is up.
    QProcess* first = world.start({QStringLiteral("--device=softwarecontext")});
    const quintptr window = CDesktopActions::waitForWindow(QStringLiteral("Moravelle"), 90000);
    ASSERT_NE(window, 0u) << world.output(first).toStdString();
    const QRect centred(722, 198, 476, 683);
    EXPECT_EQ(CDesktopActions::windowGeometry(window), centred);

    int exitCode = -1;
    QString second;
    ASSERT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode, &second));
    EXPECT_EQ(exitCode, 0) << second.toStdString() << world.output(first).toStdString();
    ASSERT_TRUE(world.waitForEnd(first));
    const QString output = world.output(first);
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(first->exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("Sanitizer"))) << output.toStdString();

    QSettings stored(world.homeFile(QStringLiteral(".config/keldarine/Moravelle.conf")), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("qml/qmlGeometry")).toRect(), centred);
    EXPECT_EQ(stored.value(QStringLiteral("qml/qmlState")).toInt(), 0);
    EXPECT_TRUE(stored.contains(QStringLiteral("qml/qmlState")));
}

} // namespace
