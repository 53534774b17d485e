#include "platform/http/CHttpServerRequest.h"

#include "platform/http/CHttpRequestParser.h"
#include "platform/http/CHttpServerConnection.h"

#include <http_parser.h>

namespace {

constexpr bool sameNumber(CHttpServerRequest::Method ours, http_method parsers)
{
    return static_cast<int>(ours) == static_cast<int>(parsers);
}

// An origin-form target ("/path?query") is a path and a query, never an
// authority: parsed as a whole URL, "//evil.example/admin" would name the
// host "evil.example" and the path "/admin", and the handler would see a URL
// other than the one sent. Other forms ("*", an absolute URL, CONNECT's
// host:port) are parsed as they stand.
QUrl urlOfTarget(const QByteArray& target)
{
    if (!target.startsWith('/'))
        return QUrl::fromEncoded(target, QUrl::TolerantMode);

    QByteArray path = target;
    QByteArray fragment;
    QByteArray query;
    const int hash = path.indexOf('#');
    if (hash >= 0) {
        fragment = path.mid(hash + 1);
        path.truncate(hash);
    }
    const int question = path.indexOf('?');
    if (question >= 0) {
        query = path.mid(question + 1);
        path.truncate(question);
    }
    QUrl url;
    url.setPath(QString::fromUtf8(path), QUrl::TolerantMode);
    if (question >= 0)
        url.setQuery(QString::fromUtf8(query), QUrl::TolerantMode);
    if (hash >= 0)
        url.setFragment(QString::fromUtf8(fragment), QUrl::TolerantMode);
    return url;
}

} // namespace

static_assert(sameNumber(CHttpServerRequest::MethodDelete, HTTP_DELETE)
              && sameNumber(CHttpServerRequest::MethodGet, HTTP_GET)
              && sameNumber(CHttpServerRequest::MethodHead, HTTP_HEAD)
              && sameNumber(CHttpServerRequest::MethodPost, HTTP_POST)
              && sameNumber(CHttpServerRequest::MethodPut, HTTP_PUT)
              && sameNumber(CHttpServerRequest::MethodConnect, HTTP_CONNECT)
              && sameNumber(CHttpServerRequest::MethodOptions, HTTP_OPTIONS)
              && sameNumber(CHttpServerRequest::MethodTrace, HTTP_TRACE)
              && sameNumber(CHttpServerRequest::MethodCopy, HTTP_COPY)
              && sameNumber(CHttpServerRequest::MethodLock, HTTP_LOCK)
              && sameNumber(CHttpServerRequest::MethodMkcol, HTTP_MKCOL)
              && sameNumber(CHttpServerRequest::MethodMove, HTTP_MOVE)
              && sameNumber(CHttpServerRequest::MethodPropfind, HTTP_PROPFIND)
              && sameNumber(CHttpServerRequest::MethodProppatch, HTTP_PROPPATCH)
              && sameNumber(CHttpServerRequest::MethodSearch, HTTP_SEARCH)
              && sameNumber(CHttpServerRequest::MethodUnlock, HTTP_UNLOCK)
              && sameNumber(CHttpServerRequest::MethodPatch, HTTP_PATCH),
              "request methods are numbered as the parser numbers them");

CHttpServerRequest::CHttpServerRequest(CHttpServerConnection* connection, const CHttpRequestHead& head,
                                       qint64 maxBodySize, qint64 maxCollectSize)
    : QObject(connection)
    , m_Connection(connection)
    , m_Method(head.m_Method)
    , m_VersionMajor(head.m_VersionMajor)
    , m_VersionMinor(head.m_VersionMinor)
    , m_RawUrl(head.m_Target)
    , m_Url(urlOfTarget(head.m_Target))
    , m_Headers(head.m_Headers)
    , m_RemoteAddress(connection->remoteAddress())
    , m_RemotePort(connection->remotePort())
    , m_MaxCollectSize(maxCollectSize)
    , m_MaxBodySize(maxBodySize)
{
}

CHttpServerRequest::~CHttpServerRequest() = default;

QByteArray CHttpServerRequest::methodString() const
{
    return QByteArray(http_method_str(static_cast<http_method>(m_Method)));
}

QByteArray CHttpServerRequest::httpVersion() const
{
    return QByteArray::number(m_VersionMajor) + '.' + QByteArray::number(m_VersionMinor);
}

CHttpServerConnection* CHttpServerRequest::connection() const
{
    return m_Connection && !m_Connection->isClosed() ? m_Connection.data() : nullptr;
}

QTcpSocket* CHttpServerRequest::socket() const
{
    CHttpServerConnection* c = connection();
    return c ? c->socket() : nullptr;
}

void CHttpServerRequest::collectData(qint64 maxBytes)
{
    // A byte array cannot grow past 2 GiB; no bound, or a larger one, is
    // held at 1 GiB.
    const qint64 kLargestBody = qint64(1) << 30;
    const qint64 limit = maxBytes < 0 ? m_MaxCollectSize : maxBytes;
    m_Collecting = true;
    m_CollectLimit = limit < 0 || limit > kLargestBody ? kLargestBody : limit;
    if (m_Body.size() > m_CollectLimit && m_Connection)
        m_Connection->collectOverflow(this);
}

void CHttpServerRequest::setMaxBodySize(qint64 maxBodySize)
{
    m_MaxBodySize = maxBodySize;
    if (m_Connection)
        m_Connection->requestBodyLimitChanged(this);
}

bool CHttpServerRequest::receiveData(const QByteArray& piece)
{
    if (m_Collecting) {
        if (m_Body.size() + static_cast<qint64>(piece.size()) > m_CollectLimit)
            return false;
        m_Body += piece;
    }
    emit data(piece);
    return true;
}

void CHttpServerRequest::receiveEnd()
{
    m_Complete = true;
    emit end();
}

void CHttpServerRequest::detach()
{
    m_Connection.clear();
}
