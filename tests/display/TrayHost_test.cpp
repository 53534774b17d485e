// The tray on the display: absent until a tray host runs, then a shown icon
// sits in its panel at the top right and a right click on it opens the
// icon's menu; gone again once the host ends.
#include "support/CDesktopActions.h"
#include "support/CScreenshot.h"
#include "support/CTrayHost.h"
#include "support/DesktopWait.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());

    CTrayHost host;
    ASSERT_TRUE(host.start()) << host.errorString().toStdString();
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    QSystemTrayIcon icon(squareIcon(Qt::blue));
    icon.setContextMenu(&menu);
    icon.show();
    const QRect panel = CTrayHost::panelArea(QGuiApplication::primaryScreen()->geometry());
    ASSERT_TRUE(desktopWaitUntil([&]() { return panel.contains(icon.geometry()) && !icon.geometry().isEmpty(); }))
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

    icon.hide();
    host.stop();
    EXPECT_TRUE(desktopWaitUntil([]() { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
}

} // namespace
