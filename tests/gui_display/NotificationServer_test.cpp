// A balloon that the desktop's notification server shows (where Qt's tray
// goes through D-Bus): another member's text in its body reaches a server
// that reads markup as entities, so that server draws the characters typed;
// a server without markup gets the text as it stands. In the title (a
// Space's name) and the text alike, a mark that steers the direction of
// text shows as its code, as the window shows it.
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
                                         "&amp; <a href=\"http://127.0.0.1:9/\">R&D</a> 1 < 2 > 0.txt "
                                         "invoice\u202Efdp.exe");
    // What the window shows of it: the direction mark as its code.
    const QString shown = QStringLiteral("<b>bob</b> added <img src=\"http://127.0.0.1:9/x.png\"> "
                                         "&amp; <a href=\"http://127.0.0.1:9/\">R&D</a> 1 < 2 > 0.txt "
                                         "invoice[U+202E]fdp.exe");
    // A Space's name in the title, with every kind of mark that steers the
    // direction of text, and look-alikes that stay as they are.
    const QString title = QStringLiteral("Activity in Space '\u202A\u202B\u202C\u202D\u202E \u2066\u2067\u2068\u2069 "
                                         "\u200E\u200F\u061C \u05E9\u05DC\u05D5\u05DD \u0627\u0644 \u00E4\u5831\U0001F389 "
                                         "\u200D\u202F'");
    const QString shownTitle = QStringLiteral(
        "Activity in Space '[U+202A][U+202B][U+202C][U+202D][U+202E] [U+2066][U+2067][U+2068][U+2069] "
        "[U+200E][U+200F][U+061C] \u05E9\u05DC\u05D5\u05DD \u0627\u0644 \u00E4\u5831\U0001F389 \u200D\u202F'");
    EXPECT_EQ(CNotificationServer::summary(title), shownTitle);
    EXPECT_EQ(CNotificationServer::summary(QStringLiteral("General Activity")), QStringLiteral("General Activity"));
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
            EXPECT_EQ(body, shown);
            continue;
        }
        // No tag is left for the server to act on, and read as markup the
        // body is the typed text again.
        EXPECT_FALSE(body.contains(QLatin1Char('<'))) << body.toStdString();
        QTextDocument asMarkup;
        asMarkup.setHtml(body);
        EXPECT_EQ(asMarkup.toPlainText(), shown);
        if (!c.server)
            continue;
        // Handed on as Qt's tray hands it: the server receives that body.
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        notify << QStringLiteral("keldarine") << 0u << QString() << CNotificationServer::summary(title) << body
               << QStringList() << QVariantMap() << 10000;
        const QDBusMessage reply = client.call(notify, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_FALSE(desktop.notificationServer()->notices().isEmpty());
        EXPECT_EQ(desktop.notificationServer()->notices().constLast().body, body);
        EXPECT_EQ(desktop.notificationServer()->notices().constLast().summary, shownTitle);
    }
}
