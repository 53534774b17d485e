// The desktop's notification server (org.freedesktop.Notifications on the
// session bus), as far as the tray's balloons reach it. Where a
// StatusNotifier host is registered on the bus, Qt's tray hands its balloons
// to that server instead of drawing them: the title becomes the notice's
// summary, which the protocol keeps plain, and the text its body, which a
// server that announces "body-markup" reads as markup. A body holding
// another member's names must then say "<", ">" and "&" as entities, or a
// name could style the notice or make the server fetch a picture. A server
// without markup shows the body as it stands, so there it goes unchanged.
#pragma once

#include <QString>
#include <QStringList>

class QDBusConnection;

class CNotificationServer
{
public:
    // The capability by which a server says it reads the body as markup.
    static const QString kBodyMarkup;

    // Whether Qt's tray on this bus shows its balloons through the server
    // (the test Qt makes when it creates a tray): a StatusNotifier watcher
    // with a host registered.
    static bool trayUsesBus(const QDBusConnection& bus);
    // What the server says it can do; ok (if given) is false where no
    // server answered in time.
    static QStringList capabilities(const QDBusConnection& bus, bool* ok = nullptr);
    // The title as the notice's summary: plain text, with the marks that
    // steer the direction of text shown as their codes, as the window shows
    // them (CStringHelper::shownText). Qt's own balloon takes it the same.
    static QString summary(const QString& title);
    // The text as the body the server is to show as typed: the direction
    // marks as their codes, and escaped where the server reads markup.
    static QString body(const QString& text, bool serverReadsMarkup);
    // The same, asking the server; a server that does not answer is taken to
    // read markup (at worst an entity shows as it is written).
    static QString bodyFor(const QDBusConnection& bus, const QString& text);
};
