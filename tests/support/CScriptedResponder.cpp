#include "support/CScriptedResponder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

class CScriptedResponder::CServer : public QTcpServer
{
public:
    CServer(CScriptedResponder* owner, bool tls)
        : m_Owner(owner)
        , m_Tls(tls)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* socket = nullptr;
        if (m_Tls) {
            auto* ssl = new QSslSocket(m_Owner);
            ssl->setLocalCertificate(m_Owner->m_Certificate);
            ssl->setPrivateKey(m_Owner->m_Key);
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket = ssl;
        } else {
            socket = new QTcpSocket(m_Owner);
        }
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        m_Owner->onConnection(socket, m_Tls);
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            ssl->startServerEncryption();
    }

private:
    CScriptedResponder* m_Owner;
    bool m_Tls;
};

CScriptedResponder::CScriptedResponder(const QHostAddress& address, QObject* parent)
    : QObject(parent)
    , m_Address(address)
    , m_Plain(new CServer(this, false))
{
    m_Plain->setParent(this);
    m_Plain->listen(address, 0);
}

CScriptedResponder::~CScriptedResponder()
{
    closeAll();
}

bool CScriptedResponder::isListening() const
{
    return m_Plain->isListening();
}

quint16 CScriptedResponder::port() const
{
    return m_Plain->serverPort();
}

quint16 CScriptedResponder::tlsPort() const
{
    return m_Tls ? m_Tls->serverPort() : 0;
}

QUrl CScriptedResponder::url(const QString& pathAndQuery, const QString& scheme) const
{
    return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme, host()).arg(port()).arg(pathAndQuery));
}

QUrl CScriptedResponder::tlsUrl(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("https://%1:%2%3").arg(host()).arg(tlsPort()).arg(pathAndQuery));
}

bool CScriptedResponder::startTls()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(host()), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:%1").arg(host())});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return false;
    QFile certFile(cert);
    QFile keyFile(key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    m_Certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    m_Key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    if (m_Certificate.isNull() || m_Key.isNull())
        return false;
    m_Tls = new CServer(this, true);
    m_Tls->setParent(this);
    return m_Tls->listen(m_Address, 0);
}

void CScriptedResponder::addResponse(const QByteArray& path, const CResponse& response)
{
    m_Script[path].append(response);
}

void CScriptedResponder::setResponse(const QByteArray& path, const CResponse& response)
{
    m_Script[path] = {response};
}

void CScriptedResponder::redirect(const QByteArray& path, const QByteArray& location, int status)
{
    CResponse response;
    response.status = status;
    response.headers.append({"Location", location});
    addResponse(path, response);
}

int CScriptedResponder::requestCount(const QByteArray& path) const
{
    int count = 0;
    for (const CRequest& request : m_Requests)
        count += (path.isEmpty() || request.path == path) ? 1 : 0;
    return count;
}

QByteArray CScriptedResponder::jsonLines() const
{
    QByteArray lines;
    for (const CRequest& request : m_Requests) {
        QJsonObject headers;
        for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
            headers.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
        QJsonObject object{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                           {QStringLiteral("target"), QString::fromLatin1(request.target)},
                           {QStringLiteral("tls"), request.tls},
                           {QStringLiteral("headers"), headers},
                           {QStringLiteral("body"), QString::fromLatin1(request.body.toBase64())}};
        lines += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    return lines;
}

void CScriptedResponder::closeAll()
{
    const QList<QTcpSocket*> sockets = m_Sockets;
    m_Sockets.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void CScriptedResponder::onConnection(QTcpSocket* socket, bool tls)
{
    m_Sockets.append(socket);
    socket->setProperty("tls", tls);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_Sockets.removeAll(socket);
        socket->deleteLater();
    });
}

void CScriptedResponder::onReadyRead(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        CRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        request.path = request.target.left(request.target.indexOf('?') >= 0 ? request.target.indexOf('?')
                                                                            : request.target.size());
        request.tls = socket->property("tls").toBool();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < end + 4 + length)
            break;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        m_Requests.append(request);
        emit requestReceived();
        respond(socket, request);
    }
    socket->setProperty("buffer", buffer);
}

void CScriptedResponder::respond(QTcpSocket* socket, const CRequest& request)
{
    CResponse response;
    auto it = m_Script.find(request.path);
    if (it == m_Script.end() || it->isEmpty()) {
        response.status = 404;
        response.body = "not found";
    } else {
        response = it->size() > 1 ? it->takeFirst() : it->first();
    }
    if (response.delayMs > 0) {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delayMs, this, [this, guarded, request, response] {
            if (guarded)
                write(guarded, request, response);
        });
        return;
    }
    write(socket, request, response);
}

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

void CScriptedResponder::write(QTcpSocket* socket, const CRequest& request, const CResponse& scripted)
{
    CResponse response = scripted;
    QList<QPair<QByteArray, QByteArray>> headers = response.headers;
    if (!response.basicUser.isEmpty()) {
        const QByteArray expected = "Basic " + (response.basicUser + ':' + response.basicPassword).toBase64();
        if (request.headers.value("authorization") != expected) {
            response.status = 401;
            response.body = "authenticate";
            headers = {{"WWW-Authenticate", "Basic realm=\"space\""}};
            response.ranges = NoRanges;
            response.stallAfter = -1;
        }
    }
    QByteArray body = response.body;
    const QByteArray range = request.headers.value("range");
    static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch match = rangePattern.match(QString::fromLatin1(range));
    if (response.ranges != NoRanges && response.status == 200 && match.hasMatch()) {
        const qint64 total = body.size();
        const qint64 from = match.captured(1).toLongLong();
        const qint64 to = match.captured(2).isEmpty() ? total - 1 : qMin(total - 1, match.captured(2).toLongLong());
        if (from >= total) {
            response.status = 416;
            headers.append({"Content-Range", "bytes */" + QByteArray::number(total)});
            body.clear();
        } else {
            body = body.mid(int(from), int(to - from + 1));
            if (response.ranges == ContentRange) {
                response.status = 206;
                headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) +
                                                     '/' + QByteArray::number(total)});
            } else if (response.ranges == P1LengthOnly) {
                headers.append({"P1Length", QByteArray::number(total)});
            }
        }
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    for (const auto& header : qAsConst(headers))
        head += header.first + ": " + header.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    const bool sendAll = response.stallAfter < 0;
    if (sendAll)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    socket->write(head);
    if (request.method == "HEAD")
        return;
    if (sendAll) {
        socket->write(body);
        return;
    }
    socket->write(body.left(int(response.stallAfter)));
    if (response.closeEarly) {
        socket->flush();
        socket->disconnectFromHost();
    }
}
