#include "transfer/CTransferUrl.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CSAES.h"
#include "kernel/CGlobal.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>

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

void CTransferUrl::setTypedUrl(const QString& text)
{
    parseUrl(text, QUrl::TolerantMode);
    deriveTypeFromScheme();
}

void CTransferUrl::parseUrl(const QString& text)
{
    parseUrl(text, QUrl::DecodedMode);
}

void CTransferUrl::parseUrl(const QString& text, QUrl::ParsingMode mode)
{
    m_Url.clear();
    static const QRegularExpression pattern(QStringLiteral(
        "^([^:]+)://(?:([^:]*)(?::([^@]*))?@)?((?:(?:\\[[^\\]]+\\])|(?:[^@:/]+)))(?::([0-9]+))?(/.*)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return;
    m_Url.setScheme(match.captured(1));
    m_Url.setUserName(match.captured(2), mode);
    m_Url.setPassword(match.captured(3), mode);
    m_Url.setHost(match.captured(4), QUrl::DecodedMode);
    bool ok = false;
    const unsigned int port = match.captured(5).toUInt(&ok, 10);
    if (!match.captured(5).isEmpty() && !ok)
        klPrintAssert("match.captured(5).isEmpty() || ok", __FILE__, __LINE__);
    if (ok && port != 0)
        m_Url.setPort(static_cast<int>(port));
    m_Url.setPath(match.captured(6), mode);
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
        // An https address stays https in its stored form: writing "http"
        // would turn it into a clear-text address when read back.
        return secure ? QStringLiteral("https") : QStringLiteral("http");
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
                              << int(url.getType()) << ')';
    return debug;
}

void CTransferUrl::setScheme(const QString& scheme)
{
    m_Url.setScheme(scheme);
    deriveTypeFromScheme();
}

void CTransferUrl::setScheme(const QString& scheme, TLogicalProtocolType type)
{
    setScheme(scheme);
    m_Type = type;
}

QPair<QString, QString> CTransferUrl::getQueryItem(const QString& key) const
{
    if (key.isEmpty()) {
        klPrintAssert("!key.isEmpty()", __FILE__, __LINE__);
        return QPair<QString, QString>();
    }
    const QUrlQuery query(m_Url);
    if (!query.hasQueryItem(key))
        return QPair<QString, QString>();
    return qMakePair(key, query.queryItemValue(key, QUrl::PrettyDecoded));
}

void CTransferUrl::setQueryItem(const QString& key, const QString& value)
{
    if (key.isEmpty()) {
        klPrintAssert("!key.isEmpty()", __FILE__, __LINE__);
        return;
    }
    if (value.isEmpty()) {
        klPrintAssert("!value.isEmpty()", __FILE__, __LINE__);
        return;
    }
    QUrlQuery query(m_Url);
    query.removeAllQueryItems(key);
    query.addQueryItem(key, value);
    m_Url.setQuery(query);
}

void CTransferUrl::resetQueryItems()
{
    m_Url.setQuery(QUrlQuery());
}

namespace {

const QString kRestoreId = QStringLiteral("P1RID");
const QString kSeekPos = QStringLiteral("SeekPos");
const QString kMaximumLength = QStringLiteral("MaximumLength");
const QString kRequestTag = QStringLiteral("vx-id");

bool isHostServerType(CTransferUrl::TLogicalProtocolType type)
{
    return type == CTransferUrl::eKL2 || type == CTransferUrl::eKLP;
}

bool isHttpType(CTransferUrl::TLogicalProtocolType type)
{
    return type == CTransferUrl::eKL1 || isHostServerType(type);
}

void removeItems(QUrl& url, const QString& key)
{
    QUrlQuery query(url);
    if (!query.hasQueryItem(key))
        return;
    query.removeAllQueryItems(key);
    url.setQuery(query);
}

} // namespace

void CTransferUrl::setRestoreID(qint64 restoreID)
{
    if (restoreID < 0) {
        klPrintAssert("(restoreID >= 0)", __FILE__, __LINE__);
        return;
    }
    if (isHostServerType(m_Type))
        setQueryItem(kRestoreId, QString::number(restoreID));
}

qint64 CTransferUrl::getRestoreID() const
{
    const QUrlQuery query(m_Url);
    if (!query.hasQueryItem(kRestoreId))
        return 0;
    if (!isHostServerType(m_Type)) {
        klPrintAssert("((m_Type == eKL2) || (m_Type == eKLP))", __FILE__, __LINE__);
        return 0;
    }
    bool ok = false;
    const qint64 restoreID = query.queryItemValue(kRestoreId).toLongLong(&ok, 10);
    if (!ok || restoreID < 0) {
        klPrintAssert("(ok && (restoreID >= 0))", __FILE__, __LINE__);
        return 0;
    }
    return restoreID;
}

void CTransferUrl::removeRestoreID()
{
    removeItems(m_Url, kRestoreId);
}

namespace {

const char* const kHttpTypeAssert = "((m_Type == eKL1) || (m_Type == eKL2) || (m_Type == eKLP))";

} // namespace

void CTransferUrl::setSeekPos(quint64 pos)
{
    if (!isHttpType(m_Type)) {
        klPrintAssert(kHttpTypeAssert, __FILE__, __LINE__);
        return;
    }
    setQueryItem(kSeekPos, QString::number(pos));
}

namespace {

quint64 unsignedItem(const QUrl& url, CTransferUrl::TLogicalProtocolType type, const QString& key)
{
    const QUrlQuery query(url);
    if (!query.hasQueryItem(key))
        return 0;
    if (!isHttpType(type)) {
        klPrintAssert(kHttpTypeAssert, __FILE__, __LINE__);
        return 0;
    }
    bool ok = false;
    const quint64 value = query.queryItemValue(key).toULongLong(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return 0;
    }
    return value;
}

} // namespace

quint64 CTransferUrl::getSeekPos() const
{
    return unsignedItem(m_Url, m_Type, kSeekPos);
}

void CTransferUrl::removeSeekPos()
{
    removeItems(m_Url, kSeekPos);
}

void CTransferUrl::setMaximumLength(quint64 length)
{
    if (!isHttpType(m_Type)) {
        klPrintAssert(kHttpTypeAssert, __FILE__, __LINE__);
        return;
    }
    setQueryItem(kMaximumLength, QString::number(length));
}

quint64 CTransferUrl::getMaximumLength() const
{
    return unsignedItem(m_Url, m_Type, kMaximumLength);
}

void CTransferUrl::setVXID(const QString& id)
{
    setQueryItem(kRequestTag, id.isEmpty() ? QStringLiteral("tt%1").arg(getRandomCookie()) : id);
}

QString CTransferUrl::getVXID() const
{
    if (!isHttpType(m_Type)) {
        klPrintAssert(kHttpTypeAssert, __FILE__, __LINE__);
        return QString();
    }
    return QUrlQuery(m_Url).queryItemValue(kRequestTag, QUrl::PrettyDecoded);
}

QString CTransferUrl::getRandomCookie() const
{
    static const qint64 constRandVal = QDateTime::currentMSecsSinceEpoch();
    const qint64 randVal = QDateTime::currentMSecsSinceEpoch() + qint64(quint32(CSAES::aes_get_rand()));
    if (constRandVal == randVal)
        klPrintAssert("constRandVal != randVal", __FILE__, __LINE__);
    QString cookie = QStringLiteral("%1%2").arg(randVal).arg(constRandVal);
    if (cookie.size() > 30) {
        klPrintAssert("(cookie.size() <= 30)", __FILE__, __LINE__);
        cookie.truncate(30);
    }
    return cookie;
}

QString CTransferUrl::mkRandomCookie()
{
    static const CTransferUrl empty;
    return empty.getRandomCookie();
}

QString CTransferUrl::toString(const QUrl& url, QUrl::FormattingOptions options)
{
    QString text = url.toString(options);
    if ((options & QUrl::RemoveScheme) && text.startsWith(QLatin1String("//")))
        text.remove(0, 2);
    return text;
}

bool CTransferUrl::isValid(const QUrl& url)
{
    if (url.isValid())
        return true;
    if (!url.isEmpty())
        KL_WARNING << QStringLiteral("Invalid URL: %1 - Reason: %2")
                          .arg(url.toString(QUrl::RemoveUserInfo), url.errorString());
    return false;
}

bool CTransferUrl::isValid(UrlComponents components) const
{
    if (!isValid())
        return false;
    if (components.testFlag(UserName) && m_Url.userName(QUrl::FullyDecoded).isEmpty())
        return false;
    if (components.testFlag(Password) && m_Url.password(QUrl::FullyDecoded).isEmpty())
        return false;
    if (components.testFlag(Host) && m_Url.host(QUrl::FullyDecoded).isEmpty())
        return false;
    if (components.testFlag(Port) && m_Url.port() < 0)
        return false;
    if (components.testFlag(Scheme) && m_Url.scheme().isEmpty())
        return false;
    if (components.testFlag(Path) && m_Url.path(QUrl::FullyDecoded).isEmpty())
        return false;
    if (components.testFlag(Query) && !m_Url.hasQuery())
        return false;
    if (components.testFlag(Fragment) && !m_Url.hasFragment())
        return false;
    return true;
}

bool CTransferUrl::equals(const CTransferUrl& other, UrlComponents components) const
{
    const QUrl& a = m_Url;
    const QUrl& b = other.m_Url;
    if (components.testFlag(UserName) && a.userName(QUrl::FullyDecoded) != b.userName(QUrl::FullyDecoded))
        return false;
    if (components.testFlag(Password) && a.password(QUrl::FullyDecoded) != b.password(QUrl::FullyDecoded))
        return false;
    if (components.testFlag(Host) && a.host(QUrl::FullyDecoded) != b.host(QUrl::FullyDecoded))
        return false;
    if (components.testFlag(Port) && a.port() != b.port())
        return false;
    if (components.testFlag(Scheme) && a.scheme() != b.scheme())
        return false;
    if (components.testFlag(Path) && a.path(QUrl::FullyDecoded) != b.path(QUrl::FullyDecoded))
        return false;
    if (components.testFlag(Query) && a.query(QUrl::PrettyDecoded) != b.query(QUrl::PrettyDecoded))
        return false;
    if (components.testFlag(Fragment) && a.fragment(QUrl::PrettyDecoded) != b.fragment(QUrl::PrettyDecoded))
        return false;
    return true;
}

bool CTransferUrl::operator<(const CTransferUrl& other) const
{
    if (*this == other)
        return false;
    if (m_Type == other.m_Type)
        return m_Url < other.m_Url;
    return m_Type < other.m_Type;
}

bool CTransferUrl::isSupportedProtocol(const QString& scheme)
{
    static const QStringList supported = {QStringLiteral("dav"), QStringLiteral("davs"), QStringLiteral("kl2"),
                                          QStringLiteral("klp"), QStringLiteral("http"), QStringLiteral("https")};
    return supported.contains(scheme.toLower());
}

CTransferUrl CTransferUrl::mkUpdateUrl(const QString& versionNumber, const QString& language,
                                       const QString& platform, const QString& distributor, quint32 deviceId)
{
    KL_ASSERT(!versionNumber.isEmpty());
    KL_ASSERT(!language.isEmpty());
    KL_ASSERT(!platform.isEmpty());
    KL_ASSERT(!distributor.isEmpty());
    CTransferUrl url;
    url.setEncodedUrl(ALoginAccount::current()->getUpdateProgramUrl().toUtf8());
    const auto setIfGiven = [&url](const char* key, const QString& value) {
        if (!value.isEmpty())
            url.setQueryItem(QLatin1String(key), value);
    };
    setIfGiven("uv", versionNumber);
    setIfGiven("ul", language);
    setIfGiven("uo", platform);
    setIfGiven("ud", distributor);
    if (deviceId != 0)
        url.setQueryItem(QStringLiteral("dev"), QString::number(deviceId));
    return url;
}

CTransferUrl CTransferUrl::mkLogFilesUrl()
{
    return fromEncoded(ALoginAccount::current()->getLogUploadUrl().toUtf8());
}

CTransferUrl CTransferUrl::setSpaceUrlFromServerUrl(const CTransferUrl& spaceUrl, const CTransferUrl& serverUrl)
{
    if (spaceUrl.getType() == eDAV) {
        CTransferUrl result(serverUrl);
        CTransferPath path = serverUrl.getPath();
        path.setIsDir(true);
        path.appendDir(CTransferPath(spaceUrl.getPath().last()));
        result.setPath(path);
        return result;
    }
    CTransferUrl result(spaceUrl);
    result.m_Url.setHost(serverUrl.m_Url.host(QUrl::FullyDecoded), QUrl::DecodedMode);
    result.m_Url.setPort(serverUrl.m_Url.port());
    return result;
}

CTransferUrl CTransferUrl::getServerUrlFromSpaceUrl(const CTransferUrl& spaceUrl)
{
    switch (spaceUrl.getType()) {
    case eDAV: {
        CTransferUrl result(spaceUrl);
        result.setPath(spaceUrl.getPath().parent());
        return result;
    }
    case eKL2:
    case eKLP: {
        QUrl url;
        url.setScheme(spaceUrl.m_Url.scheme());
        url.setHost(spaceUrl.m_Url.host(QUrl::FullyDecoded), QUrl::DecodedMode);
        url.setPort(spaceUrl.m_Url.port());
        return CTransferUrl(url, spaceUrl.getType());
    }
    default:
        KL_CRITICAL << "unsupported";
        return spaceUrl;
    }
}
