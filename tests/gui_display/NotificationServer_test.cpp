// A balloon that the desktop's notification server shows (where Qt's tray
// goes through D-Bus): another member's text in its body reaches a server
// that reads markup as entities, so that server draws the characters typed;
// a server without markup gets the text as it stands.
#include "gui/CNotificationServer.h"

#include "support/CSessionBusStandIn.h"

#include <QDBusMessage>
#include <QTextDocument>

#include <gtest/gtest.h>

TEST(NotificationServer, aServerThatReadsMarkupIsHandedTheTextAsTyped)
{
    CSessionBusStandIn desktop;
    if (!desktop.start())
        GTEST_SKIP() << desktop.errorString().toStdString();
    QDBusConnection client = desktop.clientConnection();
    ASSERT_TRUE(client.isConnected());

    // Qt's tray draws its own balloons until a StatusNotifier host is there.
    EXPECT_FALSE(CNotificationServer::trayUsesBus(client));
    ASSERT_TRUE(desktop.offerTrayWatcher());
    EXPECT_TRUE(CNotificationServer::trayUsesBus(client));

    const QString typed = QStringLiteral("<b>bob</b> added <img src=\"http://127.0.0.1:9/x.png\"> "
                                         "&amp; <a href=\"http://127.0.0.1:9/\">R&D</a> 1 < 2 > 0.txt");
    const struct
    {
        const char* what;
        bool server;
        QStringList capabilities;
        bool escaped;
    } cases[] = {
        {"a server with markup and pictures", true,
         {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("body-images"),
          QStringLiteral("body-hyperlinks")},
         true},
        {"a server with markup alone", true, {QStringLiteral("body-markup")}, true},
        {"a server without markup", true, {QStringLiteral("body"), QStringLiteral("actions")}, false},
        {"no server that answers", false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.server)
            ASSERT_TRUE(desktop.offerNotificationServer(c.capabilities));
        else
            ASSERT_TRUE(desktop.withdrawNotificationServer());
        bool answered = false;
        EXPECT_EQ(CNotificationServer::capabilities(client, &answered), c.capabilities);
        EXPECT_EQ(answered, c.server);

        const QString body = CNotificationServer::bodyFor(client, typed);
        if (!c.escaped) {
            EXPECT_EQ(body, typed);
            continue;
        }
        // No tag is left for the server to act on, and read as markup the
        // body is the typed text again.
        EXPECT_FALSE(body.contains(QLatin1Char('<'))) << body.toStdString();
        QTextDocument asMarkup;
        asMarkup.setHtml(body);
        EXPECT_EQ(asMarkup.toPlainText(), typed);
        if (!c.server)
            continue;
        // Handed on as Qt's tray hands it: the server receives that body.
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        notify << QStringLiteral("keldarine") << 0u << QString() << QStringLiteral("Activity in Space 'x'")
               << body << QStringList() << QVariantMap() << 10000;
        const QDBusMessage reply = client.call(notify, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_FALSE(desktop.notificationServer()->notices().isEmpty());
        EXPECT_EQ(desktop.notificationServer()->notices().constLast().body, body);
    }
}
