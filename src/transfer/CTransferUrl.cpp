#include "transfer/CTransferUrl.h"

#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "kernel/CGlobal.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>

CTransferUrl CTransferUrl::fromEncoded(const QByteArray& utf8)
{
    CTransferUrl url;
    url.setEncodedUrl(utf8);
    return url;
}

void CTransferUrl::setUrl(const QUrl& url)
{
    m_Url = url;
    deriveTypeFromScheme();
}

void CTransferUrl::setUrl(const QString& text)
{
    parseUrl(text);
    deriveTypeFromScheme();
}

void CTransferUrl::setEncodedUrl(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    m_Url = QUrl(text, QUrl::TolerantMode);
    if (!m_Url.isValid())
        parseUrl(text);
    deriveTypeFromScheme();
}

void CTransferUrl::parseUrl(const QString& text)
{
    m_Url.clear();
    static const QRegularExpression pattern(QStringLiteral(
        "^([^:]+)://(?:([^:]*)(?::([^@]*))?@)?((?:(?:\\[[^\\]]+\\])|(?:[^@:/]+)))(?::([0-9]+))?(/.*)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return;
    m_Url.setScheme(match.captured(1));
    m_Url.setUserName(match.captured(2), QUrl::DecodedMode);
    m_Url.setPassword(match.captured(3), QUrl::DecodedMode);
    m_Url.setHost(match.captured(4), QUrl::DecodedMode);
    bool ok = false;
    const unsigned int port = match.captured(5).toUInt(&ok, 10);
    if (!match.captured(5).isEmpty() && !ok)
        klPrintAssert("match.captured(5).isEmpty() || ok", __FILE__, __LINE__);
    if (ok && port != 0)
        m_Url.setPort(static_cast<int>(port));
    m_Url.setPath(match.captured(6), QUrl::DecodedMode);
    if (!m_Url.isValid())
        klPrintAssert("m_Url.isValid()", __FILE__, __LINE__);
}

void CTransferUrl::deriveTypeFromScheme()
{
    m_Type = eNone;
    const QString scheme = m_Url.scheme().toLower();
    struct Entry
    {
        const char* scheme;
        TLogicalProtocolType type;
        const char* network;
    };
    static const Entry entries[] = {
        {"dav", eDAV, "http"}, {"davs", eDAV, "https"}, {"kl2", eKL2, "http"},
        {"kl2s", eKL2, "https"}, {"klp", eKLP, "http"}, {"davo", eKLP, "https"},
    };
    for (const Entry& entry : entries) {
        if (scheme == QLatin1String(entry.scheme)) {
            m_Type = entry.type;
            m_Url.setScheme(QLatin1String(entry.network));
            return;
        }
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        m_Type = eKL1;
}

QString CTransferUrl::getLogicalProtocol() const
{
    const bool secure = m_Url.scheme() == QLatin1String("https");
    switch (m_Type) {
    case eKL2:
        return secure ? QStringLiteral("kl2s") : QStringLiteral("kl2");
    case eDAV:
        return secure ? QStringLiteral("davs") : QStringLiteral("dav");
    case eKLP:
        return secure ? QStringLiteral("davo") : QStringLiteral("klp");
    case eKL1:
    case eNone:
        return QStringLiteral("http");
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return QStringLiteral("http");
}

namespace {

// Every byte but the unreserved ones as %XX, so a password can hold "@"
// and ":" in the text form.
QString percentEncodedPassword(const QString& password)
{
    return QString::fromLatin1(password.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

} // namespace

QString CTransferUrl::asString(UrlComponents components, bool logicalProtocol, IsEncoded isEncoded) const
{
    const QUrl::ComponentFormattingOptions format =
        isEncoded == Encoded ? QUrl::ComponentFormattingOptions(QUrl::FullyEncoded) : QUrl::FullyDecoded;
    QString result;
    if (components.testFlag(Scheme) && !m_Url.scheme().isEmpty())
        result += (logicalProtocol ? getLogicalProtocol() : m_Url.scheme()) + QStringLiteral("://");
    if (components.testFlag(Password))
        components |= UserName;

    bool userInfo = false;
    const QString userName = m_Url.userName(QUrl::FullyDecoded);
    if (components.testFlag(UserName) && !userName.isEmpty()) {
        result += m_Url.userName(format);
        userInfo = true;
    }
    const QString password = m_Url.password(QUrl::FullyDecoded);
    if (components.testFlag(Password) && !password.isEmpty()) {
        if (!logicalProtocol && isEncoded != Unencoded && userName.isEmpty())
            klPrintAssert("logicalProtocol || (isEncoded == Unencoded) || !m_Url.userName().isEmpty()", __FILE__,
                          __LINE__);
        result += QLatin1Char(':') + (isEncoded == Encoded ? percentEncodedPassword(password) : password);
        userInfo = true;
    }

    const QString host = m_Url.host(QUrl::FullyDecoded);
    if (components.testFlag(Host) && !host.isEmpty()) {
        if (userInfo)
            result += QLatin1Char('@');
        const bool ipv6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
        result += ipv6 ? QStringLiteral("[%1]").arg(host) : host;
        if (components.testFlag(Port) && m_Url.port() >= 0)
            result += QStringLiteral(":%1").arg(m_Url.port());
    } else if (components.testFlag(Port) && m_Url.port() >= 0) {
        KL_WARNING << "requested Port without Host, Port will be ignored ...";
        klPrintAssert("false", __FILE__, __LINE__);
    }

    if (components.testFlag(Path) && !m_Url.path(QUrl::FullyDecoded).isEmpty()) {
        const QString path = m_Url.path(format);
        result += path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    }
    if (components.testFlag(Query) && m_Url.hasQuery()) {
        const QString query = m_Url.query(format);
        result += query.startsWith(QLatin1Char('?')) ? query : QLatin1Char('?') + query;
    }
    if (components.testFlag(Fragment) && m_Url.hasFragment()) {
        const QString fragment = m_Url.fragment(format);
        if (!fragment.isEmpty() && fragment != QLatin1String("#"))
            result += fragment.startsWith(QLatin1Char('#')) ? fragment : QLatin1Char('#') + fragment;
    }
    return result;
}

bool CTransferUrl::operator==(const CTransferUrl& other) const
{
    if (isEmpty() != other.isEmpty())
        return false;
    return m_Type == other.m_Type &&
           toLogicalProtocolString(AllComponents) == other.toLogicalProtocolString(AllComponents);
}

QByteArray CTransferUrl::toLocalEncrypted(const CTransferUrl& url, const QString& key)
{
    if (url.isEmpty() || key.isEmpty()) {
        klPrintAssert("!url.isEmpty() && !key.isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    CLocalCrypter crypter(key);
    QByteArray encrypted;
    const bool ok = crypter.encrypt(CTask::isApplicationRunning, url.toLogicalProtocolString(AllComponents).toUtf8(),
                                    encrypted);
    if (!ok || encrypted.isEmpty()) {
        klPrintAssert("ok && !encrypted.isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    return encrypted;
}

CTransferUrl CTransferUrl::fromLocalEncrypted(const QByteArray& data, const QString& key)
{
    if (data.isEmpty() || key.isEmpty()) {
        klPrintAssert("!data.isEmpty() && !key.isEmpty()", __FILE__, __LINE__);
        return CTransferUrl();
    }
    CLocalCrypter crypter(key);
    QByteArray plain;
    const bool ok = crypter.decrypt(CTask::isApplicationRunning, data, plain);
    CTransferUrl url;
    if (ok && !plain.isEmpty())
        url.setEncodedUrl(plain);
    if (url.isEmpty()) {
        klPrintAssert("ok && !url.isEmpty()", __FILE__, __LINE__);
        return CTransferUrl();
    }
    return url;
}

QDebug operator<<(QDebug debug, const CTransferUrl& url)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "CTransferUrl(\"" << url.getUrl().toString(QUrl::RemoveUserInfo) << "\" , "
                              << int(url.getType()) << ") ";
    return debug;
}
