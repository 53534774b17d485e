#include "platform/http/CHttpServerResponse.h"

#include "kernel/CGlobal.h"
#include "platform/http/CHttpServerConnection.h"

#include <http_parser.h>

namespace {

bool statusAllowsBody(int statusCode)
{
    return statusCode >= 200 && statusCode != 204 && statusCode != 304;
}

} // namespace

CHttpServerResponse::CHttpServerResponse(CHttpServerConnection* connection, bool headRequest, int versionMinor,
                                         bool keepAlive)
    : QObject(connection)
    , m_Connection(connection)
    , m_HeadRequest(headRequest)
    , m_VersionMinor(versionMinor)
    , m_KeepAlive(keepAlive)
{
}

CHttpServerResponse::~CHttpServerResponse() = default;

QByteArray CHttpServerResponse::reasonPhrase(int statusCode)
{
    const char* text = http_status_str(static_cast<http_status>(statusCode));
    if (!text || *text == '<')
        return QByteArrayLiteral("Unknown");
    return QByteArray(text);
}

void CHttpServerResponse::setStatusCode(int statusCode)
{
    if (m_HeadWritten) {
        KL_WARNING << "HTTP status set after the response head was sent:" << statusCode;
        return;
    }
    if (statusCode < 100 || statusCode > 999) {
        KL_WARNING << "Invalid HTTP status code ignored:" << statusCode;
        return;
    }
    m_StatusCode = statusCode;
}

bool CHttpServerResponse::addHeader(const QByteArray& name, const QByteArray& value)
{
    if (m_HeadWritten) {
        KL_WARNING << "HTTP header set after the response head was sent:" << name;
        return false;
    }
    if (!CHttpHeaders::isValidName(name) || !CHttpHeaders::isValidValue(value)) {
        KL_WARNING << "Invalid HTTP header refused:" << name;
        return false;
    }
    m_Headers.set(name, value);
    return true;
}

CHttpServerConnection* CHttpServerResponse::connection() const
{
    return m_Connection && !m_Connection->isClosed() ? m_Connection.data() : nullptr;
}

void CHttpServerResponse::setStreaming(bool streaming)
{
    m_Streaming = streaming;
    if (!connection())
        return;
    if (streaming)
        m_Connection->enterStreamBudget();
    else
        m_Connection->leaveStreamBudget();
}

bool CHttpServerResponse::write(const QByteArray& data)
{
    if (m_Ended || !connection())
        return false;
    if (m_Streaming && m_Connection->dropIfBacklogged())
        return false;
    if (!m_HeadWritten)
        writeHead();
    if (data.isEmpty())
        return true; // an empty chunk would end a chunked body

    switch (m_BodyMode) {
    case BodyNone:
        break;
    case BodyFixed:
        if (data.size() > m_Remaining) {
            KL_WARNING << "HTTP response body longer than its Content-Length; cut by"
                       << (data.size() - m_Remaining) << "bytes";
            send(data.left(static_cast<int>(m_Remaining)));
            m_Remaining = 0;
        } else {
            send(data);
            m_Remaining -= data.size();
        }
        break;
    case BodyCallerFramed:
    case BodyUntilClose:
        send(data);
        break;
    case BodyChunked: {
        QByteArray chunk = QByteArray::number(data.size(), 16);
        chunk.reserve(chunk.size() + data.size() + 4);
        chunk += "\r\n";
        chunk += data;
        chunk += "\r\n";
        send(chunk);
        break;
    }
    }
    return true;
}

bool CHttpServerResponse::end(const QByteArray& data)
{
    if (m_Ended || !connection())
        return false;
    if (!m_HeadWritten && !m_Headers.contains("content-length") && !m_Headers.contains("transfer-encoding")
        && statusAllowsBody(m_StatusCode)) {
        // The whole body is known: say how long it is instead of chunking.
        m_Headers.set("Content-Length", QByteArray::number(data.size()));
    }
    write(data);
    if (m_BodyMode == BodyChunked)
        send(QByteArrayLiteral("0\r\n\r\n"));
    m_Ended = true;

    bool keepOpen = m_KeepAlive;
    if (m_BodyMode == BodyFixed && m_Remaining > 0) {
        // The client waits for bytes that never come; only closing tells it.
        KL_WARNING << "HTTP response ended" << m_Remaining << "bytes short of its Content-Length";
        keepOpen = false;
    }

    QPointer<CHttpServerResponse> self(this);
    QPointer<CHttpServerConnection> connection(m_Connection);
    finish(true);
    if (self && connection)
        connection->responseFinished(this, keepOpen);
    return true;
}

void CHttpServerResponse::writeHead()
{
    m_HeadWritten = true;

    if (m_HeadRequest || !statusAllowsBody(m_StatusCode)) {
        m_BodyMode = BodyNone;
    } else if (m_Headers.contains("content-length")) {
        bool ok = false;
        const qint64 length = m_Headers.value("content-length").trimmed().toLongLong(&ok);
        if (ok && length >= 0) {
            m_BodyMode = BodyFixed;
            m_Remaining = length;
        } else {
            KL_WARNING << "Invalid Content-Length in HTTP response dropped:" << m_Headers.value("content-length");
            m_Headers.remove("content-length");
        }
    }
    if (m_BodyMode != BodyNone && m_BodyMode != BodyFixed) {
        if (m_Headers.contains("transfer-encoding")) {
            m_BodyMode = BodyCallerFramed;
            if (m_VersionMinor < 1)
                m_KeepAlive = false;
        } else if (m_VersionMinor >= 1) {
            m_BodyMode = BodyChunked;
            m_Headers.set("Transfer-Encoding", "chunked");
        } else {
            m_BodyMode = BodyUntilClose;
            m_KeepAlive = false;
        }
    }

    if (m_Headers.hasToken("connection", "close"))
        m_KeepAlive = false;
    if (!m_KeepAlive && !m_Headers.hasToken("connection", "close"))
        m_Headers.set("Connection", "close");
    else if (m_KeepAlive && m_VersionMinor < 1)
        m_Headers.set("Connection", "keep-alive");

    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_StatusCode) + ' ' + reasonPhrase(m_StatusCode) + "\r\n";
    for (const CHttpHeaders::Entry& entry : m_Headers.entries())
        head += entry.first + ": " + entry.second + "\r\n";
    head += "\r\n";
    send(head);
}

void CHttpServerResponse::send(const QByteArray& bytes)
{
    if (CHttpServerConnection* c = connection())
        c->writeToSocket(bytes);
}

void CHttpServerResponse::finish(bool complete)
{
    if (m_Finished)
        return;
    m_Finished = true;
    emit done(complete);
}

void CHttpServerResponse::detach()
{
    m_Connection.clear();
    finish(false);
}
