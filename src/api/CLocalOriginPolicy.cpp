#include "api/CLocalOriginPolicy.h"

#include <QNetworkInterface>
#include <QUrl>

namespace {

// The header value as text when it is plain printable ASCII without spaces,
// which every Host and Origin a browser sends is; else a null text.
QString headerText(const QByteArray& value)
{
    const QByteArray trimmed = value.trimmed();
    for (const char c : trimmed)
        if (c <= ' ' || c >= 0x7F)
            return QString();
    return QString::fromLatin1(trimmed.constData(), trimmed.size());
}

} // namespace

CLocalOriginPolicy::CLocalOriginPolicy(const QHostAddress& listenAddress, quint16 port, bool secure)
    : m_ListenAddress(listenAddress)
    , m_Port(port)
    , m_Secure(secure)
{
}

bool CLocalOriginPolicy::isAllowedHost(const QByteArray& hostHeader) const
{
    const QString text = headerText(hostHeader);
    if (text.isEmpty())
        return false;
    QString host;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            portText = rest.mid(1);
        }
        // Only an IPv6 literal belongs in brackets.
        if (host.isEmpty() || !host.contains(QLatin1Char(':')))
            return false;
    } else {
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            // An unbracketed IPv6 literal is no valid Host header.
            if (text.indexOf(QLatin1Char(':'), colon + 1) >= 0)
                return false;
            host = text.left(colon);
            portText = text.mid(colon + 1);
        } else
            host = text;
    }
    quint16 port = m_Secure ? 443 : 80;
    if (!portText.isNull()) {
        bool ok = false;
        // Digits only, as a browser writes a port: no sign, no leading zero.
        if (portText.startsWith(QLatin1Char('0')))
            return false;
        for (const QChar c : portText)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        port = portText.toUShort(&ok);
        if (!ok || port == 0)
            return false;
    }
    return isAllowedHostAndPort(host, port);
}

bool CLocalOriginPolicy::isAllowedHostAndPort(const QString& host, quint16 port) const
{
    if (port != m_Port || m_Port == 0 || host.isEmpty())
        return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // A zone ("%eth0") is the machine's own business; an address with one is
    // never one of ours by text alone.
    if (host.contains(QLatin1Char('%')) || !address.setAddress(host))
        return false;
    // setAddress takes "1" or "0x7f.1" as IPv4 the way inet_aton does; only
    // the dotted-quad or colon form a browser would send is ours.
    if (address.protocol() == QAbstractSocket::IPv4Protocol && host.count(QLatin1Char('.')) != 3)
        return false;
    if (address.isLoopback())
        return true;
    if (address == m_ListenAddress)
        return true;
    return isThisMachine(address);
}

bool CLocalOriginPolicy::isThisMachine(const QHostAddress& address) const
{
    const bool allAddresses = m_ListenAddress == QHostAddress(QHostAddress::Any) ||
                              m_ListenAddress == QHostAddress(QHostAddress::AnyIPv4) ||
                              m_ListenAddress == QHostAddress(QHostAddress::AnyIPv6);
    if (!allAddresses)
        return false;
    if (m_ListenAddress == QHostAddress(QHostAddress::AnyIPv4) &&
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (QHostAddress candidate : own) {
        candidate.setScopeId(QString());
        if (candidate == address)
            return true;
    }
    return false;
}

bool CLocalOriginPolicy::isOwnOrigin(const QByteArray& origin) const
{
    const QString text = headerText(origin);
    if (text.isEmpty() || text == QLatin1String("null"))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != (m_Secure ? QLatin1String("https") : QLatin1String("http")))
        return false;
    // An origin is scheme, host and port only.
    if (!url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment())
        return false;
    const int port = url.port(m_Secure ? 443 : 80);
    if (port <= 0 || port > 65535)
        return false;
    return isAllowedHostAndPort(url.host(), static_cast<quint16>(port));
}

bool CLocalOriginPolicy::isOwnReferer(const QByteArray& referer) const
{
    const QUrl url(headerText(referer), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QByteArray origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                           QUrl::RemoveFragment)
                                  .toString(QUrl::FullyEncoded)
                                  .toLatin1();
    return url.userInfo().isEmpty() && isOwnOrigin(origin);
}

bool CLocalOriginPolicy::isFormContentType(const QByteArray& contentType)
{
    QByteArray essence = contentType;
    const int semicolon = essence.indexOf(';');
    if (semicolon >= 0)
        essence.truncate(semicolon);
    essence = essence.trimmed().toLower();
    return essence == "application/x-www-form-urlencoded" || essence == "multipart/form-data" ||
           essence == "text/plain";
}

bool CLocalOriginPolicy::isCrossSiteRequestAllowed(const QByteArray& method, const QByteArray& origin,
                                                   const QByteArray& referer, const QByteArray& contentType) const
{
    if (method == "GET" || method == "HEAD" || method == "OPTIONS")
        return true;
    if (!origin.trimmed().isEmpty())
        return isOwnOrigin(origin);
    if (method != "POST")
        return true;
    if (!referer.trimmed().isEmpty() && isOwnReferer(referer))
        return true;
    return !isFormContentType(contentType);
}
