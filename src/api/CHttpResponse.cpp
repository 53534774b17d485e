#include "api/CHttpResponse.h"

#include "RegServerCom/CRegServer.h"
#include "api/CApiReplyCache.h"
#include "api/CHttpApi.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <openssl/crypto.h>
#include <zlib.h>

#include <atomic>

namespace {

// Compares two secrets in a time that tells nothing about where they differ
// or how long they are.
bool secretsEqual(const QByteArray& a, const QByteArray& b)
{
    const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    return CRYPTO_memcmp(ha.constData(), hb.constData(), static_cast<size_t>(ha.size())) == 0;
}

void appendLittleEndian32(QByteArray& bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

CHttpResponse::CHttpResponse(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : m_Request(request)
    , m_Response(response)
    , m_Api(api)
{
    bool connect_result = request && connect(request, &CHttpServerRequest::end, this, &CHttpResponse::onEnd);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    connect_result = response && connect(response, &CHttpServerResponse::done, this, &QObject::deleteLater);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CHttpResponse::~CHttpResponse() = default;

void CHttpResponse::onEnd()
{
    if (m_Response)
        m_Response->end();
}

QByteArray CHttpResponse::requestHeader(const QByteArray& name) const
{
    return m_Request ? m_Request->headers().value(name) : QByteArray();
}

void CHttpResponse::addHeader(const QByteArray& name, const QByteArray& value)
{
    if (m_Response)
        m_Response->addHeader(name, value);
}

void CHttpResponse::setETag(const QByteArray& body)
{
    addHeader(QByteArrayLiteral("ETag"),
              "W/\"" + QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() + '"');
}

void CHttpResponse::noCache()
{
    addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache, no-store, must-revalidate"));
}

void CHttpResponse::setLastModified(const QDateTime& time)
{
    const QString text = QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    addHeader(QByteArrayLiteral("Last-Modified"), text.toLatin1() + " GMT");
}

void CHttpResponse::setContentTypeByFileName(const QString& fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName);
    QString name = type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
    if (fileName.endsWith(QLatin1String(".html")))
        name = QStringLiteral("text/html");
    addHeader(QByteArrayLiteral("Content-Type"), name.toUtf8());
}

void CHttpResponse::setContentLength(const QByteArray& body)
{
    addHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
}

void CHttpResponse::setNoSniff()
{
    addHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
}

void CHttpResponse::setContentSecurityPolicy(const QByteArray& policy)
{
    addHeader(QByteArrayLiteral("Content-Security-Policy"), policy);
}

void CHttpResponse::generateReply(quint16 status, const QByteArray& message)
{
    // The message often carries a path from the request; as markup it would
    // let a link run script in the server's origin.
    const QByteArray body =
        "<html><body>" + QString::fromUtf8(message).toHtmlEscaped().toUtf8() + "</body></html>";
    addHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8"));
    setNoSniff();
    setContentSecurityPolicy(QByteArrayLiteral("default-src 'none'"));
    setContentLength(body);
    if (!m_Response)
        return;
    m_Response->setStatusCode(status);
    m_Response->write(body);
}

void CHttpResponse::setAllowOrigin()
{
    const QByteArray origin = requestHeader(QByteArrayLiteral("origin"));
    if (origin.isEmpty() || !m_Api || !m_Api->isOwnOrigin(origin))
        return;
    addHeader(QByteArrayLiteral("Access-Control-Allow-Credentials"), QByteArrayLiteral("true"));
    addHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), origin);
}

QString CHttpResponse::getKnownHeader(QNetworkRequest::KnownHeaders header) const
{
    static const char* const names[] = {"content-type", "content-length", "location",  "last-modified", "cookie",
                                        "set-cookie",   "content-disposition", "user-agent", "server",
                                        "if-modified-since", "etag", "if-match", "if-none-match"};
    const int index = static_cast<int>(header);
    if (index < 0 || index >= static_cast<int>(sizeof(names) / sizeof(names[0]))) {
        klPrintAssert("false", __FILE__, __LINE__);
        return QString();
    }
    return QString::fromUtf8(requestHeader(QByteArray(names[index])));
}

bool CHttpResponse::isLocalRequest() const
{
    return isLoopbackAddressText(m_Request ? m_Request->remoteAddress() : QString());
}

bool CHttpResponse::isLoopbackAddressText(const QString& remoteAddress)
{
    QString text = remoteAddress;
    const int close = text.indexOf(QLatin1Char(']'));
    if (close >= 0)
        text = text.mid(1, close - 1);
    QHostAddress address;
    if (!address.setAddress(text)) {
        KL_ERROR << "Unable to parse host address" << remoteAddress;
        return false;
    }
    return address.isLoopback();
}

bool CHttpResponse::hasValidAuthorizationHeader() const
{
    const QString header = QString::fromUtf8(requestHeader(QByteArrayLiteral("authorization")));
    if (header.isEmpty() || !header.startsWith(QLatin1String("Basic "), Qt::CaseInsensitive))
        return false;
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).toUtf8());
    const int colon = decoded.indexOf(':');
    QString user;
    QString password;
    if (colon > 0) {
        user = QString::fromUtf8(decoded.left(colon));
        password = QString::fromUtf8(decoded.mid(colon + 1));
    } else
        password = QString::fromUtf8(decoded.mid(1));

    CRegServer* account = sRegServer();
    const QString configured = sSettings()->getSettingAsString(CSetting::HttpApiPassword);
    if (configured.isEmpty())
        return account && account->checkLoginNameAndPassword(user, password);
    if (configured == QLatin1String("*")) {
        // A password that lets anybody in would let every web page in; the
        // account's own password stands in for it.
        static std::atomic<bool> warned(false);
        if (!warned.exchange(true))
            KL_WARNING << "\"http-api-password\" \"*\" accepts no password; the account password is checked";
        return account && account->checkLoginNameAndPassword(user, password);
    }
    if (!account || user.compare(account->getLoginName(), Qt::CaseInsensitive) != 0)
        return false;
    return secretsEqual(password.toUtf8(), configured.toUtf8());
}

QStringList CHttpResponse::getBrowserLanguages() const
{
    return parseBrowserLanguages(requestHeader(QByteArrayLiteral("accept-language")));
}

QStringList CHttpResponse::parseBrowserLanguages(const QByteArray& acceptLanguage)
{
    QStringList languages;
    const QList<QByteArray> pieces = acceptLanguage.split(',');
    for (const QByteArray& piece : pieces) {
        QString text = QString::fromUtf8(piece);
        const int semicolon = text.indexOf(QLatin1Char(';'));
        if (semicolon >= 0)
            text.truncate(semicolon);
        languages.append(text.trimmed());
    }
    languages.removeAll(QStringLiteral("und"));
    return languages;
}

int CHttpResponse::guessUserAgent() const
{
    static const QRegularExpression device(QStringLiteral("iPhone|iPod|iPad"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression engine(QStringLiteral("AppleWebKit"), QRegularExpression::CaseInsensitiveOption);
    const QString agent = getKnownHeader(QNetworkRequest::UserAgentHeader);
    return device.match(agent).hasMatch() && engine.match(agent).hasMatch() ? 1 : 0;
}

QByteArray CHttpResponse::compressByteArray(const QByteArray& body)
{
    if (!sSettings()->getSettingAsBool(CSetting::HttpApiCompressReplies) || body.size() < c_MinCompressSize)
        return body;
    // From here the answer depends on what the client accepts.
    addHeader(QByteArrayLiteral("Vary"), QByteArrayLiteral("Origin, Accept-Encoding"));
    const QList<QByteArray> pieces = requestHeader(QByteArrayLiteral("accept-encoding")).split(',');
    for (const QByteArray& piece : pieces) {
        if (QString::fromUtf8(piece).trimmed().contains(QLatin1String("gzip"))) {
            // A listing kept between requests is compressed once.
            CApiReplyCache* replies = CApiReplyCache::current();
            const QByteArray compressed = replies ? replies->compressed(body, &CHttpResponse::gzip) : gzip(body);
            if (compressed.isEmpty())
                return body;
            addHeader(QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip"));
            return compressed;
        }
    }
    return body;
}

QByteArray CHttpResponse::gzip(const QByteArray& body)
{
    z_stream stream{};
    // Negative window bits: raw deflate data, without zlib's header and
    // Adler-32 trailer, which gzip frames in its own way.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x0B", 10);
    const uLong bound = deflateBound(&stream, static_cast<uLong>(body.size()));
    out.resize(10 + static_cast<int>(bound));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + 10);
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    out.resize(10 + static_cast<int>(produced));
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.constData()),
                            static_cast<uInt>(body.size()));
    appendLittleEndian32(out, static_cast<quint32>(crc));
    appendLittleEndian32(out, static_cast<quint32>(body.size()));
    return out;
}
