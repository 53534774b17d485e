// The tray on the display: absent until a tray host runs, then a shown icon
// sits in its panel at the top right and a right click on it opens the
// icon's menu; gone again once the host ends.
#include "support/CDesktopActions.h"
#include "support/CScreenshot.h"
#include "support/CTrayHost.h"
#include "support/DesktopWait.h"
#include "support/TestHelperProcess.h"

#include <QApplication>

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Whether a program started now finds a tray: "1" or "0". (A running
// program learns of a tray going away only while it shows an icon in it.)
KL_TEST_HELPER(trayAvailable)
{
    QApplication app(argc, argv);
    std::printf("%d\n", QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0);
    return 0;
}

QByteArray trayInANewProgram()
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("trayAvailable"));
    if (!helper.waitForFinished(30000))
        return "no answer";
    return helper.readAllStandardOutput().trimmed();
}

QIcon squareIcon(const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

TEST(TrayHost, anIconInThePanelOpensItsMenuOnARightClick)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("trayer"), QStringLiteral("xdotool")});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    EXPECT_EQ(trayInANewProgram(), QByteArray("0"));

    CTrayHost host;
    ASSERT_TRUE(host.start()) << host.errorString().toStdString();
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(trayInANewProgram(), QByteArray("1"));

    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    QSystemTrayIcon icon(squareIcon(Qt::blue));
    icon.setContextMenu(&menu);
    icon.show();
    const QRect panel = CTrayHost::panelArea(QGuiApplication::primaryScreen()->geometry());
    const auto placed = [&]() { return panel.contains(icon.geometry()) && !icon.geometry().isEmpty(); };
    // On a loaded machine the panel may own the tray before its window takes
    // an icon (the X server answers BadWindow to Qt's embedding, which Qt
    // does not try again): shown anew, the icon is embedded anew.
    if (!desktopWaitUntil(placed)) {
        icon.hide();
        icon.show();
    }
    ASSERT_TRUE(desktopWaitUntil(placed))
        << "icon at " << icon.geometry().x() << "," << icon.geometry().y() << " " << icon.geometry().width() << "x"
        << icon.geometry().height();

    ASSERT_TRUE(CDesktopActions::click(icon.geometry().center(), 3));
    ASSERT_TRUE(desktopWaitUntil([&]() { return menu.isVisible(); }));
    EXPECT_FALSE(menu.actions().isEmpty());
    QImage screen;
    QString error;
    ASSERT_FALSE(CScreenshot::saveRoot(QStringLiteral("tray menu"), &screen, &error).isEmpty()) << error.toStdString();
    EXPECT_TRUE(CScreenshot::requireContent(screen));
    menu.hide();

    host.stop();
    EXPECT_EQ(trayInANewProgram(), QByteArray("0"));
}

} // namespace
