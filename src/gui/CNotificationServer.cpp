#include "gui/CNotificationServer.h"

#include "misc/CStringHelper.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A notice waits for no slow server longer than this; the balloons are
// throttled to one every three seconds.
constexpr int kServerTimeoutMs = 1000;

} // namespace

const QString CNotificationServer::kBodyMarkup = QStringLiteral("body-markup");

bool CNotificationServer::trayUsesBus(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (!bus.interface()->isServiceRegistered(kWatcherService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kServerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

QStringList CNotificationServer::capabilities(const QDBusConnection& bus, bool* ok)
{
    if (ok)
        *ok = false;
    if (!bus.isConnected())
        return {};
    const QDBusMessage ask = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                            kNotificationsService,
                                                            QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kServerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    if (ok)
        *ok = true;
    return reply.arguments().constFirst().toStringList();
}

QString CNotificationServer::summary(const QString& title)
{
    return CStringHelper::shownText(title);
}

QString CNotificationServer::body(const QString& text, bool serverReadsMarkup)
{
    const QString shown = CStringHelper::shownText(text);
    if (!serverReadsMarkup)
        return shown;
    QString escaped;
    escaped.reserve(shown.size() + shown.size() / 8);
    for (const QChar c : shown) {
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QString CNotificationServer::bodyFor(const QDBusConnection& bus, const QString& text)
{
    bool answered = false;
    const QStringList can = capabilities(bus, &answered);
    return body(text, !answered || can.contains(kBodyMarkup));
}
