#include "platform/http/CHttpServerConnection.h"

#include "kernel/CGlobal.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "platform/http/CHttpStreamBudget.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>

#include <http_parser.h>
#include <sys/socket.h>

#include <climits>
#include <limits>

namespace {

// Bytes taken off the socket at a time; with the socket's own read buffer of
// the same size this bounds what a connection holds of unparsed input, also
// when a client pipelines far ahead of the responses.
const qint64 kReadChunk = 64 * 1024;
// How long, and for how many bytes, a closing connection goes on reading
// what the client still sends after our last answer.
const int kLingerMs = 2000;
const qint64 kLingerDiscardLimit = 1024 * 1024;

QString numericPeerAddress(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

} // namespace

CHttpServerConnection::CHttpServerConnection(QTcpSocket* socket, const CHttpLimits& limits, QObject* parent)
    : QObject(parent)
    , m_Socket(socket)
    , m_Limits(limits)
    , m_Parser(limits)
    , m_RemoteAddress(numericPeerAddress(socket->peerAddress()))
    , m_RemotePort(socket->peerPort())
{
    m_Socket->setParent(this);
    m_Socket->setReadBufferSize(kReadChunk);
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, &CHttpServerConnection::onTimeout);
    connect(m_Socket, &QTcpSocket::readyRead, this, &CHttpServerConnection::processInput);
    connect(m_Socket, &QTcpSocket::bytesWritten, this, &CHttpServerConnection::onBytesWritten);
    connect(m_Socket, &QTcpSocket::disconnected, this, &CHttpServerConnection::tearDown);
    if (QSslSocket* ssl = qobject_cast<QSslSocket*>(m_Socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &CHttpServerConnection::onBytesWritten);
    connect(m_Socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A closing peer is followed by disconnected(); any other error
        // (reset, failed handshake, broken pipe) ends the connection here.
        if (error != QAbstractSocket::RemoteHostClosedError)
            abort();
    });

    m_HeadWait.start();
    restartTimer(m_Limits.m_HeadTimeoutMs);
    if (m_Socket->state() != QAbstractSocket::ConnectedState)
        tearDown();
    else if (m_Socket->bytesAvailable() > 0)
        scheduleProcessInput();
}

CHttpServerConnection::~CHttpServerConnection()
{
    if (m_Closed)
        return;
    // Deleted while open (its server went): the request and response must not
    // go down with this object while a handler may still hold them, so they
    // are detached and deleted on the next pass of the event loop.
    m_Closed = true;
    m_State = StateClosing;
    m_Timer.stop();
    leaveStreamBudget();
    disconnect(m_Socket, nullptr, this, nullptr);
    releaseExchange(true);
    m_Socket->abort();
}

bool CHttpServerConnection::isEncrypted() const
{
    const QSslSocket* ssl = qobject_cast<const QSslSocket*>(m_Socket);
    return ssl && ssl->isEncrypted();
}

bool CHttpServerConnection::isWaitingForHead() const
{
    return !m_Closed && m_State == StateReadingHead && !m_OutputBlocked && pendingOutput() == 0;
}

void CHttpServerConnection::abort()
{
    if (m_Closed)
        return;
    m_Socket->abort();
    tearDown();
}

CHttpServerConnection::CHandlerScope::CHandlerScope(CHttpServerConnection* connection)
    : m_Connection(connection)
{
    ++m_Connection->m_HandlerDepth;
}

CHttpServerConnection::CHandlerScope::~CHandlerScope()
{
    if (--m_Connection->m_HandlerDepth == 0 && m_Connection->m_TearDownPending)
        m_Connection->finishTearDown();
}

void CHttpServerConnection::scheduleProcessInput()
{
    if (m_ProcessScheduled || m_Closed)
        return;
    m_ProcessScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_ProcessScheduled = false;
        processInput();
    }, Qt::QueuedConnection);
}

void CHttpServerConnection::processInput()
{
    if (m_Closed || m_Processing)
        return;
    if (m_State == StateClosing) {
        if (m_Lingering)
            discardInput();
        return;
    }
    // Handlers run below; this object outlives them.
    CHandlerScope scope(this);
    m_Processing = true;

    while (!m_Closed && (m_State == StateReadingHead || m_State == StateReadingBody)) {
        // The next request waits until the client has taken the last answer;
        // its bytes stay in the socket, whose bounded buffer then holds the
        // client back.
        if (m_State == StateReadingHead && m_OutputBlocked)
            break;
        bool bodyInput = false;
        if (m_InputOffset >= m_Input.size()) {
            m_Input = m_Socket->read(kReadChunk);
            m_InputOffset = 0;
            if (m_Input.isEmpty())
                break;
            if (m_State == StateReadingBody) {
                m_LastBodyInputMs = m_BodyClock.elapsed();
                bodyInput = true;
            }
        }

        qint64 used = 0;
        const CHttpRequestParser::Status status =
            m_Parser.feed(m_Input.constData() + m_InputOffset, m_Input.size() - m_InputOffset, &used);
        m_InputOffset += static_cast<int>(used);

        const QList<QByteArray> pieces = m_Parser.takeBodyPieces();
        for (const QByteArray& piece : pieces) {
            if (m_Closed)
                break;
            if (m_State == StateClosing)
                break;
            m_BodyBytes += piece.size();
            if (m_Request && !m_Request->receiveData(piece))
                failRequest(413, "request body too large to keep");
        }
        if (m_Closed || m_State == StateClosing)
            break;
        if (m_State == StateReadingBody && (bodyInput || !pieces.isEmpty()))
            armBodyTimer();

        switch (status) {
        case CHttpRequestParser::StatusNeedMore:
            break;
        case CHttpRequestParser::StatusHead:
            startRequest();
            break;
        case CHttpRequestParser::StatusMessageEnd:
            finishRequest();
            break;
        case CHttpRequestParser::StatusError:
            failRequest(m_Parser.errorStatus(), m_Parser.errorText());
            break;
        }
    }

    m_Processing = false;
}

void CHttpServerConnection::startRequest()
{
    const CHttpRequestHead& head = m_Parser.head();
    m_State = StateReadingBody;
    m_ResponseDone = false;
    m_KeepOpen = head.m_KeepAlive;

    auto* request = new CHttpServerRequest(this, head, m_Limits.m_MaxBodySize, m_Limits.m_MaxCollectSize);
    auto* response = new CHttpServerResponse(this, head.m_Method == HTTP_HEAD, head.m_VersionMinor, head.m_KeepAlive);
    m_Request = request;
    m_Response = response;
    m_BodyClock.start();
    m_BodyBytes = 0;
    m_LastBodyInputMs = 0;
    armBodyTimer();

    emit newRequest(request, response);
    if (m_Closed || m_State != StateReadingBody)
        return;

    // The handler may have set its own body limit; a body announced larger
    // is refused before it is read.
    if (!m_Parser.bodyFitsLimit()) {
        failRequest(413, "request body too large");
        return;
    }
    if (head.m_ExpectContinue && m_Response && !m_Response->isHeadWritten())
        writeToSocket(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
}

void CHttpServerConnection::finishRequest()
{
    m_State = StateAwaitingResponse;
    m_Timer.stop();
    if (m_Request)
        m_Request->receiveEnd();
    if (m_Closed || m_State != StateAwaitingResponse)
        return;

    if (m_ResponseDone) {
        advance();
    } else if (!m_Response) {
        // The response was deleted unanswered; nothing will ever answer.
        closeGracefully();
    } else if (pendingOutput() > 0) {
        restartTimer(m_Limits.m_IdleTimeoutMs);
    }
}

void CHttpServerConnection::responseFinished(CHttpServerResponse* response, bool keepOpen)
{
    if (m_Closed || response != m_Response)
        return;
    m_ResponseDone = true;
    // An ended stream holds only its last bytes, which go out as any answer's.
    leaveStreamBudget();
    if (!keepOpen)
        m_KeepOpen = false;

    if (m_State == StateAwaitingResponse) {
        advance();
    } else if (m_State == StateReadingBody && !m_KeepOpen) {
        // Answered before the body was read, and no further request follows:
        // reading the rest would serve nobody.
        closeGracefully();
    }
    // Otherwise the rest of the body is read (and dropped once the handler is
    // gone) so that the next request on this connection starts in the right
    // place.
}

void CHttpServerConnection::advance()
{
    releaseExchange(false);
    if (m_Closed)
        return;

    if (!m_KeepOpen) {
        closeGracefully();
        return;
    }
    m_State = StateReadingHead;
    waitForHead();
}

void CHttpServerConnection::waitForHead()
{
    // A client that sends requests and never reads the answers would have
    // them pile up in the socket's write buffer: the next request is taken
    // up once the last answer has mostly gone out. A client that stopped
    // reading is cut off after the idle time-out.
    if (pendingOutput() > m_Limits.m_MaxPendingOutput) {
        m_OutputBlocked = true;
        restartTimer(m_Limits.m_IdleTimeoutMs);
        return;
    }
    m_OutputBlocked = false;
    m_HeadWait.start();
    restartTimer(m_Limits.m_HeadTimeoutMs);
    if (!m_Processing)
        scheduleProcessInput();
}

qint64 CHttpServerConnection::bodyTimeLeft() const
{
    const qint64 now = m_BodyClock.elapsed();
    qint64 left = std::numeric_limits<qint64>::max();
    if (m_Limits.m_IdleTimeoutMs > 0)
        left = m_LastBodyInputMs + m_Limits.m_IdleTimeoutMs - now;
    if (m_Limits.m_MinBodyRate > 0) {
        // The time the body may have taken for what it has sent so far;
        // progress on the framing alone (chunk sizes, extensions) earns none.
        const qint64 earned = CHttpLimits::earnedMs(m_BodyBytes, m_Limits.m_MinBodyRate);
        left = qMin(left, qMax(0, m_Limits.m_BodyGraceMs) + earned - now);
    }
    return left;
}

void CHttpServerConnection::armBodyTimer()
{
    const qint64 left = bodyTimeLeft();
    if (left == std::numeric_limits<qint64>::max())
        m_Timer.stop();
    else
        m_Timer.start(static_cast<int>(qBound<qint64>(0, left, INT_MAX)));
}

void CHttpServerConnection::failRequest(int status, const QByteArray& text)
{
    if (m_Closed || m_State == StateClosing)
        return;
    KL_WARNING << "Refusing HTTP request from" << m_RemoteAddress << "with" << status << text;

    const bool canAnswer = !m_Response || !m_Response->isHeadWritten();
    if (canAnswer) {
        const QByteArray reason = CHttpServerResponse::reasonPhrase(status);
        const QByteArray body = reason + ": " + text + "\n";
        writeToSocket("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                      + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    closeGracefully();
}

void CHttpServerConnection::closeGracefully()
{
    if (m_Closed || m_State == StateClosing)
        return;
    m_State = StateClosing;
    releaseExchange(false);
    if (m_Closed)
        return;
    // What was written still goes out; a client that does not take it within
    // the idle time-out is cut off.
    restartTimer(m_Limits.m_IdleTimeoutMs);
    lingerOnceFlushed();
}

void CHttpServerConnection::lingerOnceFlushed()
{
    if (m_Closed || m_Lingering || pendingOutput() > 0)
        return;
    if (m_Socket->state() != QAbstractSocket::ConnectedState) {
        abort();
        return;
    }
    // Closing a socket that still holds unread input makes the system reset
    // the connection, and a client may then lose the answer we just sent
    // (a 413 to an upload, say). So only our side is shut; what the client
    // still sends is read and dropped until it closes, for a short while.
    m_Lingering = true;
    ::shutdown(static_cast<int>(m_Socket->socketDescriptor()), SHUT_WR);
    restartTimer(kLingerMs);
    discardInput();
}

void CHttpServerConnection::discardInput()
{
    while (!m_Closed) {
        const QByteArray dropped = m_Socket->read(kReadChunk);
        if (dropped.isEmpty())
            break;
        m_Discarded += dropped.size();
        if (m_Discarded > kLingerDiscardLimit) {
            abort();
            break;
        }
    }
}

qint64 CHttpServerConnection::pendingOutput() const
{
    qint64 pending = m_Socket->bytesToWrite();
    if (const QSslSocket* ssl = qobject_cast<const QSslSocket*>(m_Socket))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}

void CHttpServerConnection::tearDown()
{
    if (m_Closed)
        return;
    m_Closed = true;
    m_State = StateClosing;
    m_Timer.stop();
    leaveStreamBudget();
    if (m_HandlerDepth > 0) {
        // A handler below waits in a local event loop, which is where the
        // client's close arrived: deleting now (or letting the handler's
        // objects go in that loop) would pull its frames from under it.
        m_TearDownPending = true;
        return;
    }
    finishTearDown();
}

void CHttpServerConnection::finishTearDown()
{
    m_TearDownPending = false;
    releaseExchange(false);
    emit closed();
    deleteLater();
}

void CHttpServerConnection::releaseExchange(bool orphan)
{
    // The response reports done(false) if it had not ended; both objects are
    // deleted on the next pass of the event loop, after the handlers that
    // react to done() have let go of them.
    QPointer<CHttpServerRequest> request = m_Request;
    QPointer<CHttpServerResponse> response = m_Response;
    m_Request.clear();
    m_Response.clear();
    if (request) {
        if (orphan)
            request->setParent(nullptr);
        request->detach();
        request->deleteLater();
    }
    if (response) {
        if (orphan)
            response->setParent(nullptr);
        response->detach();
        if (response)
            response->deleteLater();
    }
}

void CHttpServerConnection::restartTimer(int ms)
{
    if (ms > 0)
        m_Timer.start(ms);
    else
        m_Timer.stop();
}

void CHttpServerConnection::onTimeout()
{
    switch (m_State) {
    case StateReadingHead:
        if (m_OutputBlocked) {
            KL_WARNING << "HTTP client" << m_RemoteAddress << "stopped reading;" << pendingOutput()
                       << "bytes waiting, closing the connection";
            abort();
        } else if (m_Parser.isInsideMessage())
            failRequest(408, "request head not received in time");
        else
            closeGracefully(); // an idle keep-alive connection
        break;
    case StateReadingBody:
        if (bodyTimeLeft() > 0) {
            armBodyTimer(); // a coarse timer may fire a little early
        } else if (m_Response && m_Response->isHeadWritten()) {
            abort();
        } else {
            const bool stalled = m_BodyClock.elapsed() - m_LastBodyInputMs >= m_Limits.m_IdleTimeoutMs
                && m_Limits.m_IdleTimeoutMs > 0;
            failRequest(408, stalled ? "request body stalled" : "request body too slow");
        }
        break;
    case StateAwaitingResponse:
        if (pendingOutput() > 0) {
            KL_WARNING << "HTTP client" << m_RemoteAddress << "stopped reading;" << pendingOutput()
                       << "bytes waiting, closing the connection";
            abort();
        }
        break;
    case StateClosing:
        abort();
        break;
    }
}

void CHttpServerConnection::onBytesWritten()
{
    reportToStreamBudget();
    if (m_State == StateReadingHead && m_OutputBlocked) {
        if (pendingOutput() > m_Limits.m_MaxPendingOutput)
            restartTimer(m_Limits.m_IdleTimeoutMs);
        else
            waitForHead();
    } else if (m_State == StateAwaitingResponse) {
        if (pendingOutput() > 0)
            restartTimer(m_Limits.m_IdleTimeoutMs);
        else
            m_Timer.stop();
    } else if (m_State == StateClosing && !m_Lingering) {
        if (pendingOutput() > 0)
            restartTimer(m_Limits.m_IdleTimeoutMs);
        else
            lingerOnceFlushed();
    }
}

void CHttpServerConnection::writeToSocket(const QByteArray& bytes)
{
    if (m_Closed)
        return;
    m_Socket->write(bytes);
    if (m_State == StateAwaitingResponse && !m_Timer.isActive())
        restartTimer(m_Limits.m_IdleTimeoutMs);
    if (m_InStreamBudget) {
        // A stream's piece goes to the system at once: left for the write
        // notification, each of many streams would cost the serving thread a
        // pass of its loop. The flush may end the connection.
        m_Socket->flush();
        if (m_Closed)
            return;
    }
    reportToStreamBudget();
}

bool CHttpServerConnection::dropIfBacklogged()
{
    if (m_Closed)
        return true;
    // What the system takes is no longer ours to hold; only what stays
    // queued here counts.
    m_Socket->flush();
    const qint64 pending = pendingOutput();
    if (pending <= m_Limits.m_MaxStreamBacklog)
        return false;
    KL_WARNING << "HTTP client" << m_RemoteAddress << "does not read its stream;" << pending
               << "bytes waiting, closing the connection";
    abort();
    return true;
}

void CHttpServerConnection::enterStreamBudget()
{
    if (m_Closed || m_InStreamBudget)
        return;
    m_InStreamBudget = true;
    if (m_Limits.m_StreamSendBuffer > 0)
        m_Socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, m_Limits.m_StreamSendBuffer);
    const QPointer<CHttpServerConnection> guard(this);
    CHttpStreamBudget::instance().add(this, QStringLiteral("%1:%2").arg(m_RemoteAddress).arg(m_RemotePort), [guard]() {
        if (guard)
            guard->abort();
    });
    reportToStreamBudget();
}

void CHttpServerConnection::leaveStreamBudget()
{
    if (!m_InStreamBudget)
        return;
    m_InStreamBudget = false;
    CHttpStreamBudget::instance().remove(this);
}

void CHttpServerConnection::reportToStreamBudget()
{
    if (m_InStreamBudget && !m_Closed)
        CHttpStreamBudget::instance().report(this, pendingOutput());
}

void CHttpServerConnection::requestBodyLimitChanged(CHttpServerRequest* request)
{
    if (request == m_Request && m_State == StateReadingBody)
        m_Parser.setMaxBodySize(request->maxBodySize());
}

void CHttpServerConnection::collectOverflow(CHttpServerRequest* request)
{
    if (request == m_Request)
        failRequest(413, "request body too large to keep");
}
