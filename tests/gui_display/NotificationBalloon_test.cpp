// A desktop notice on a real tray (trayer on the test's display): the notice
// leaves the notification manager's queue, the switchboard relays it to the
// screen manager's tray, and Qt draws the balloon itself. A Space named like
// markup is shown as typed (a direction mark in it as its code), and the
// address in it is never fetched.
#include "gui/CGuiNotificationManager.h"

#include "gui/CScreenManager.h"
#include "gui/CSystemTray.h"
#include "kernel/CSwitchBoard.h"
#include "kernel/KLLabel.h"
#include "support/CDesktopActions.h"
#include "support/CLoopbackResponder.h"
#include "support/CScreenshot.h"
#include "support/CTrayHost.h"
#include "support/DesktopWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

QWidget* shownBalloon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && QLatin1String(widget->metaObject()->className()) == QLatin1String("QBalloonTip"))
            return widget;
    }
    return nullptr;
}

TEST(NotificationBalloon, aNoticeShowsAsABalloonWithNamesAsTyped)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("trayer"), QStringLiteral("import")});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CTrayHost host;
    ASSERT_TRUE(host.start()) << host.errorString().toStdString();
    CLoopbackResponder responder;
    ASSERT_TRUE(responder.isListening());

    CScreenManager* screens = CScreenManager::instance();
    ASSERT_TRUE(screens->createSystemTray());
    CSystemTray* tray = screens->systemTray();
    ASSERT_NE(tray, nullptr);
    screens->showSystemTray();
    const QRect panel = CTrayHost::panelArea(QGuiApplication::primaryScreen()->geometry());
    ASSERT_TRUE(desktopWaitUntil([&]() {
        const QRect icon = tray->trayIcon()->geometry();
        return !icon.isEmpty() && panel.contains(icon);
    }));

    CGuiNotificationManager* notices = CGuiNotificationManager::instance();
    ASSERT_NE(notices, nullptr);
    EXPECT_TRUE(notices->supportsTrayMessages());
    const QString spaceName =
        QStringLiteral("<img src=\"%1\">\u202Efdp.exe").arg(responder.url(QStringLiteral("/x")).toString());
    const QString title = QStringLiteral("Activity in Space '%1'").arg(spaceName);
    const QString message = QStringLiteral("<b>bob</b> added <i>report.txt</i>");
    QSignalSpy relayed(CSwitchBoard::instance(), &CSwitchBoard::showSystemTrayMessage);
    notices->showNotification(title, message, QString());
    ASSERT_TRUE(relayed.size() == 1 || relayed.wait(5000));
    EXPECT_EQ(relayed.at(0).at(0).toString(), title);

    QWidget* balloon = nullptr;
    ASSERT_TRUE(desktopWaitUntil([&]() { return (balloon = shownBalloon()) != nullptr; }));
    // Both labels show their text as typed, the direction mark of the
    // Space's name as its code, as the window shows it.
    const QString shownTitle = QStringLiteral("Activity in Space '<img src=\"%1\">[U+202E]fdp.exe'")
                                   .arg(responder.url(QStringLiteral("/x")).toString());
    QStringList shown;
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        shown.append(label->text());
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_TRUE(shown.contains(shownTitle)) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(message)) << shown.join(QLatin1Char('|')).toStdString();

    const QImage picture = balloon->grab().toImage();
    QString error;
    EXPECT_FALSE(CScreenshot::save(picture, QStringLiteral("balloon"), &error).isEmpty()) << error.toStdString();
    EXPECT_TRUE(CScreenshot::requireContent(picture));
    QImage screen;
    EXPECT_FALSE(CScreenshot::saveRoot(QStringLiteral("balloon on the screen"), &screen, &error).isEmpty())
        << error.toStdString();
    EXPECT_EQ(responder.requestCount(), 0);

    balloon->hide();
    screens->releaseSystemTray();
    host.stop();
}

} // namespace
