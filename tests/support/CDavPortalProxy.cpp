#include "support/CDavPortalProxy.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kPiece = 16 * 1024;
constexpr int kSocketBuffer = 16 * 1024;

QByteArray answer(const QByteArray& contentType, const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return head + body;
}

} // namespace

// One client connection: reads one request, passes it to the server on a
// connection of its own, and hands the answer back piece by piece.
class CDavPortalConnection : public QObject
{
public:
    CDavPortalConnection(CDavPortalProxy* proxy, QTcpSocket* client)
        : QObject(proxy)
        , m_Proxy(proxy)
        , m_Client(client)
    {
        client->setParent(this);
        client->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBuffer);
        connect(client, &QTcpSocket::readyRead, this, [this] { onClientData(); });
        connect(client, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) { onWritten(bytes); });
        connect(client, &QTcpSocket::disconnected, this, [this] { finish(); });
    }

private:
    void onClientData()
    {
        if (m_Upstream)
            return;
        m_Request += m_Client->readAll();
        const int end = m_Request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = m_Request.left(end).split('\n');
        qint64 length = 0;
        QByteArray head = lines.value(0).trimmed() + "\r\n";
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "content-length")
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            if (name == "depth")
                m_Depth = line.mid(line.indexOf(':') + 1).trimmed();
            if (name == "cache-control")
                m_NoCache = line.mid(line.indexOf(':') + 1).trimmed().toLower().contains("no-cache");
            if (name == "connection" || name == "keep-alive")
                continue;
            if (name == "destination") {
                m_Destination = QString::fromUtf8(
                    QByteArray::fromPercentEncoding(line.mid(line.indexOf(':') + 1).trimmed()));
                // A MOVE's destination names this proxy: the server takes
                // only one of its own.
                QUrl destination(QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed()));
                destination.setHost(m_Proxy->m_Upstream.host());
                destination.setPort(m_Proxy->m_Upstream.port());
                head += "Destination: " + destination.toEncoded() + "\r\n";
                continue;
            }
            head += line + "\r\n";
        }
        if (m_Request.size() < end + 4 + length)
            return;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        m_Method = first.value(0);
        m_Path = QString::fromUtf8(QByteArray::fromPercentEncoding(first.value(1)));
        const QByteArray body = m_Request.mid(end + 4, int(length));
        if ((m_Method == "GET" || m_Method == "PROPFIND") && m_Path.contains(QLatin1String("/log/"))) {
            ++m_Proxy->m_LogReads;
            if (!m_NoCache)
                ++m_Proxy->m_LogReadsCacheable;
        }
        if (!m_Proxy->m_AroundMethod.isEmpty() && m_Method == m_Proxy->m_AroundMethod) {
            m_Proxy->m_AroundMethod.clear();
            m_After = std::move(m_Proxy->m_After);
            if (m_Proxy->m_Before)
                std::exchange(m_Proxy->m_Before, nullptr)();
        }
        const auto kept = m_Proxy->m_Replayed.constFind(replayKey());
        if (m_Proxy->m_Replay && kept != m_Proxy->m_Replayed.constEnd()) {
            ++m_Proxy->m_Replays;
            m_Answered = true;
            m_Answer = *kept;
            m_BodyStart = m_Answer.indexOf("\r\n\r\n") + 4;
            sendPiece();
            return;
        }
        m_Upstream = new QTcpSocket(this);
        const QByteArray forwarded = head + "Connection: close\r\n\r\n" + body;
        if (!m_Proxy->m_HoldMethod.isEmpty() && m_Method == m_Proxy->m_HoldMethod &&
            (m_Proxy->m_HoldDestination.isEmpty() ||
             QRegularExpression(m_Proxy->m_HoldDestination).match(m_Destination).hasMatch())) {
            m_Proxy->m_HoldMethod.clear();
            QPointer<CDavPortalConnection> self(this);
            m_Proxy->m_Release = [self, forwarded] {
                if (self)
                    self->forward(forwarded);
            };
            emit m_Proxy->requestHeld();
            return;
        }
        forward(forwarded);
    }

    void forward(const QByteArray& forwarded)
    {
        connect(m_Upstream, &QTcpSocket::connected, this, [this, forwarded] { m_Upstream->write(forwarded); });
        connect(m_Upstream, &QTcpSocket::readyRead, this, [this] { m_Answer += m_Upstream->readAll(); });
        connect(m_Upstream, &QTcpSocket::disconnected, this, [this] { onAnswer(); });
        connect(m_Upstream, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                onAnswer();
        });
        m_Upstream->connectToHost(m_Proxy->m_Upstream.host(), quint16(m_Proxy->m_Upstream.port()));
    }

    void onAnswer()
    {
        if (m_Answered)
            return;
        m_Answered = true;
        m_Answer += m_Upstream->readAll();
        if (m_After)
            std::exchange(m_After, nullptr)();
        const QList<QByteArray> status = m_Answer.left(m_Answer.indexOf("\r\n")).split(' ');
        if (status.value(1) == "404") {
            const QByteArray look = m_Proxy->lookAnswerFor(m_Method, m_Path);
            if (!look.isEmpty())
                m_Answer = look;
            const QByteArray substitute = m_Proxy->substituteFor(m_Method, m_Path);
            if (!substitute.isEmpty())
                m_Answer = substitute;
        }
        if (status.value(1) != "401") {
            const QByteArray overLong = m_Proxy->overLongFor(m_Method, m_Path);
            if (!overLong.isEmpty())
                m_Answer = overLong;
        }
        if (status.value(1) == "200")
            m_Answer = m_Proxy->damagedFor(m_Method, m_Path, m_Answer);
        m_Answer = m_Proxy->withShiftedDate(m_Answer);
        m_Answer = m_Proxy->withoutSizes(m_Method, m_Answer);
        m_Answer = m_Proxy->withoutFolderStamps(m_Method, m_Path, m_Depth, m_Answer);
        if (m_Proxy->m_Replay && (m_Method == "GET" || m_Method == "PROPFIND") && status.value(1) != "401" &&
            !m_Proxy->m_Replayed.contains(replayKey()))
            m_Proxy->m_Replayed.insert(replayKey(), m_Answer);
        m_BodyStart = m_Answer.indexOf("\r\n\r\n") + 4;
        // The challenge that a new client meets first is no fetch.
        m_Counted = m_Method == "GET" && status.value(1) != "401";
        if (m_Counted) {
            ++m_Proxy->m_Gets[m_Path];
            m_Proxy->m_GetTimes[m_Path] << m_Proxy->m_Clock.elapsed();
        }
        sendPiece();
    }

    QByteArray replayKey() const { return m_Method + ' ' + m_Path.toUtf8() + ' ' + m_Depth; }

    void sendPiece()
    {
        if (!m_Client || m_Client->state() != QAbstractSocket::ConnectedState)
            return;
        if (m_Sent >= m_Answer.size()) {
            m_Client->disconnectFromHost();
            return;
        }
        const QByteArray piece = m_Answer.mid(int(m_Sent), int(kPiece));
        m_Sent += piece.size();
        m_Client->write(piece);
    }

    void onWritten(qint64 bytes)
    {
        // Counted once the socket took them: what the client was sent.
        const qint64 before = m_Taken;
        m_Taken += bytes;
        const qint64 body = qMax<qint64>(0, m_Taken - qMax<qint64>(before, m_BodyStart));
        if (m_Counted && body > 0)
            m_Proxy->m_BodyBytes[m_Path] += body;
        if (m_Client->bytesToWrite() == 0)
            sendPiece();
    }

    void finish()
    {
        deleteLater();
    }

    CDavPortalProxy* m_Proxy;
    QPointer<QTcpSocket> m_Client;
    QTcpSocket* m_Upstream = nullptr;
    QByteArray m_Request;
    QByteArray m_Method;
    QString m_Path;
    QString m_Destination;
    QByteArray m_Depth;
    bool m_NoCache = false;
    std::function<void()> m_After;
    QByteArray m_Answer;
    bool m_Answered = false;
    bool m_Counted = false;
    qint64 m_BodyStart = 0;
    qint64 m_Sent = 0;
    qint64 m_Taken = 0;
};

CDavPortalProxy::CDavPortalProxy(const QUrl& upstream, QObject* parent)
    : QObject(parent)
    , m_Upstream(upstream)
{
    m_Clock.start();
    connect(&m_Server, &QTcpServer::newConnection, this, &CDavPortalProxy::onNewConnection);
    m_Server.listen(QHostAddress::LocalHost, 0);
}

CDavPortalProxy::~CDavPortalProxy() = default;

QUrl CDavPortalProxy::url(const QUrl& serverUrl) const
{
    QUrl result = serverUrl;
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(m_Server.serverPort());
    return result;
}

QByteArray CDavPortalProxy::lookAnswerFor(const QByteArray& method, const QString& path) const
{
    static const QRegularExpression slot(QStringLiteral("/\\d+L/\\d+M$"));
    if (m_LookAnswer == eLookAsServer || method != "PROPFIND" || !slot.match(path).hasMatch())
        return QByteArray();
    const QByteArray href = QUrl(path).toEncoded();
    const QByteArray response =
        m_LookAnswer == eLookNamedMissing
            ? "<D:response><D:href>" + href + "</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>"
            : "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:displayname>" +
                  href.mid(href.lastIndexOf('/') + 1) +
                  "</D:displayname></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + response + "</D:multistatus>\n";
    return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void CDavPortalProxy::onNewConnection()
{
    while (QTcpSocket* client = m_Server.nextPendingConnection())
        new CDavPortalConnection(this, client);
}

QByteArray CDavPortalProxy::substituteFor(const QByteArray& method, const QString& path)
{
    static const QRegularExpression slot(QStringLiteral("/\\d+L/\\d+M$"));
    if (m_Mode == ePassThrough || method != "GET" || !slot.match(path).hasMatch())
        return QByteArray();
    ++m_Substituted;
    switch (m_Mode) {
    case ePortalPage:
        return answer("text/html", "<html>portal</html>");
    case eEmptyAnswer:
        return answer(QByteArray(), QByteArray());
    case eForgedMessage: {
        // The header of a message file and a message's version word, then
        // bytes that open under no key.
        QByteArray bytes = "1.0,XX," + QByteArray(32, 'F') + ";" + QByteArray::fromHex("01004b4c");
        for (int i = 0; i < 96; ++i)
            bytes += char((i * 37 + 11) & 0xFF);
        return answer("application/octet-stream", bytes);
    }
    case ePassThrough:
        break;
    }
    return QByteArray();
}

QByteArray CDavPortalProxy::overLongFor(const QByteArray& method, const QString& path)
{
    if (m_OverLongTimes <= 0 || method != "GET" || m_OverLongSuffix.isEmpty() || !path.endsWith(m_OverLongSuffix))
        return QByteArray();
    --m_OverLongTimes;
    return answer("application/octet-stream", QByteArray(int(m_OverLongBytes), 'x'));
}

QByteArray CDavPortalProxy::withoutSizes(const QByteArray& method, const QByteArray& answer) const
{
    static const QRegularExpression size(
        QStringLiteral("<([A-Za-z0-9]+:)?getcontentlength\\b[^>]*(/>|>[^<]*</([A-Za-z0-9]+:)?getcontentlength>)"));
    return m_DropSizes && method == "PROPFIND" ? withoutMatches(answer, size) : answer;
}

QByteArray CDavPortalProxy::withoutFolderStamps(const QByteArray& method, const QString& path, const QByteArray& depth,
                                                const QByteArray& answer) const
{
    static const QRegularExpression folder(QStringLiteral("/\\d+L/$"));
    static const QRegularExpression stamps(QStringLiteral(
        "<([A-Za-z0-9]+:)?(getlastmodified|getetag)\\b[^>]*(/>|>[^<]*</([A-Za-z0-9]+:)?(getlastmodified|getetag)>)"));
    if ((!m_HideFolderStamps && !m_RenewFolderStamps) || method != "PROPFIND" || depth != "0" ||
        !folder.match(path).hasMatch())
        return answer;
    if (!m_HideFolderStamps && m_StampLooksAsServer > 0) {
        --m_StampLooksAsServer;
        return answer;
    }
    const QByteArray without = withoutMatches(answer, stamps);
    if (!m_RenewFolderStamps)
        return without;
    // The made-up stamp goes where the server's was: into the first prop.
    const int made = ++m_StampsMade;
    const QString time = QLocale::c().toString(
        QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(made), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    static const QRegularExpression prop(QStringLiteral("<([A-Za-z0-9]+:)?prop>"));
    const int end = without.indexOf("\r\n\r\n");
    QString body = QString::fromUtf8(without.mid(end + 4));
    const QRegularExpressionMatch match = prop.match(body);
    if (end < 0 || !match.hasMatch())
        return without;
    const QString ns = match.captured(1);
    body.insert(match.capturedEnd(), QStringLiteral("<%1getlastmodified>%2</%1getlastmodified><%1getetag>\"made-%3\"</%1getetag>")
                                         .arg(ns, time)
                                         .arg(made));
    QByteArray head;
    for (const QByteArray& line : without.left(end).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.toLower().startsWith("content-length"))
            head += trimmed + "\r\n";
    }
    const QByteArray bytes = body.toUtf8();
    return head + "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes;
}

QByteArray CDavPortalProxy::withoutMatches(const QByteArray& answer, const QRegularExpression& pattern)
{
    if (answer.indexOf("\r\n\r\n") < 0)
        return answer;
    // The body comes whole (the server closes the connection after it),
    // chunked or not; it goes on with its new length.
    QByteArray head;
    QByteArray body;
    split(answer, head, body);
    body = QString::fromUtf8(body).remove(pattern).toUtf8();
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray CDavPortalProxy::damagedFor(const QByteArray& method, const QString& path, const QByteArray& answer)
{
    if (m_DamageTimes <= 0 || method != "GET" || m_DamageSuffix.isEmpty() || !path.endsWith(m_DamageSuffix) ||
        answer.indexOf("\r\n\r\n") < 0)
        return answer;
    QByteArray head;
    QByteArray body;
    split(answer, head, body);
    if (body.size() < 3)
        return answer;
    --m_DamageTimes;
    ++m_Damaged;
    // The connection closes after what is sent: a cut body ends there.
    switch (m_Damage) {
    case eFlipByte:
        body[body.size() / 2] = char(body.at(body.size() / 2) ^ 0x20);
        return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    case eCutWithLength:
        return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
               body.left(body.size() * 2 / 3);
    case eCutWithoutLength:
        return head + "\r\n" + body.left(body.size() * 2 / 3);
    }
    return answer;
}

QByteArray CDavPortalProxy::withShiftedDate(const QByteArray& answer) const
{
    const int end = answer.indexOf("\r\n\r\n");
    if (m_DateShift == 0 || end < 0)
        return answer;
    static const QString format = QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    QByteArray head;
    for (const QByteArray& line : answer.left(end).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("date:")) {
            QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(trimmed.mid(5).trimmed()), format);
            date.setTimeSpec(Qt::UTC);
            head += "Date: " + QLocale::c().toString(date.addSecs(m_DateShift), format).toLatin1() + "\r\n";
            continue;
        }
        head += trimmed + "\r\n";
    }
    return head.left(head.size() - 2) + answer.mid(end);
}

void CDavPortalProxy::split(const QByteArray& answer, QByteArray& head, QByteArray& body)
{
    const int end = answer.indexOf("\r\n\r\n");
    body = answer.mid(end + 4);
    head.clear();
    bool chunked = false;
    for (const QByteArray& line : answer.left(end).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const QByteArray name = trimmed.left(trimmed.indexOf(':')).trimmed().toLower();
        if (name == "transfer-encoding") {
            chunked = trimmed.toLower().contains("chunked");
            continue;
        }
        if (name != "content-length")
            head += trimmed + "\r\n";
    }
    if (chunked) {
        QByteArray whole;
        int at = 0;
        for (;;) {
            const int lineEnd = body.indexOf("\r\n", at);
            bool ok = false;
            const int size =
                lineEnd < 0 ? 0 : body.mid(at, lineEnd - at).split(';').value(0).trimmed().toInt(&ok, 16);
            if (!ok || size <= 0)
                break;
            whole += body.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        body = whole;
    }
}

void CDavPortalProxy::release()
{
    if (m_Release)
        std::exchange(m_Release, nullptr)();
}

int CDavPortalProxy::gets(const QString& suffix) const
{
    int count = 0;
    for (auto it = m_Gets.constBegin(); it != m_Gets.constEnd(); ++it) {
        if (it.key().endsWith(suffix))
            count += it.value();
    }
    return count;
}

qint64 CDavPortalProxy::bodyBytes(const QString& suffix) const
{
    qint64 count = 0;
    for (auto it = m_BodyBytes.constBegin(); it != m_BodyBytes.constEnd(); ++it) {
        if (it.key().endsWith(suffix))
            count += it.value();
    }
    return count;
}

QList<qint64> CDavPortalProxy::getAges(const QString& suffix) const
{
    QList<qint64> times;
    for (auto it = m_GetTimes.constBegin(); it != m_GetTimes.constEnd(); ++it) {
        if (it.key().endsWith(suffix))
            times += it.value();
    }
    std::sort(times.begin(), times.end());
    const qint64 now = m_Clock.elapsed();
    for (qint64& time : times)
        time = now - time;
    return times;
}

int CDavPortalProxy::slotGetsFrom(int bound) const
{
    static const QRegularExpression slot(QStringLiteral("/\\d+L/(\\d+)M$"));
    int count = 0;
    for (auto it = m_Gets.constBegin(); it != m_Gets.constEnd(); ++it) {
        const QRegularExpressionMatch match = slot.match(it.key());
        if (match.hasMatch() && match.captured(1).toInt() >= bound)
            count += it.value();
    }
    return count;
}
