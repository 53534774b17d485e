#include "support/CLoopbackResponder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The first port of the range the kernel picks ports from itself: for a
// server asked for port 0 and for the local end of every outgoing
// connection, of any process on the machine.
int loopbackEphemeralFloor()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 32768;
    bool ok = false;
    const int floor = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok);
    return ok ? floor : 32768;
}

// A port reserved for this process among all test processes of the
// machine: an exclusive lock on a file of its number, held until the process
// ends (the descriptor is closed on exec, so no child keeps it).
bool loopbackReservePort(quint16 port)
{
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("keldarine-test-ports"));
        QDir().mkpath(path);
        return path;
    }();
    const QByteArray file = QFile::encodeName(folder + QLatin1Char('/') + QString::number(port));
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

CLoopbackResponder::CLoopbackResponder(QObject* parent)
    : QObject(parent)
{
    connect(&m_Server, &QTcpServer::newConnection, this, &CLoopbackResponder::onNewConnection);
    m_Server.listen(QHostAddress::LocalHost, 0);
}

CLoopbackResponder::~CLoopbackResponder() = default;

QUrl CLoopbackResponder::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_Server.serverPort()).arg(path));
}

QUrl CLoopbackResponder::closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

quint16 CLoopbackResponder::freePortPair()
{
    // A pair picked by the kernel for a server on port 0 and let go could be
    // taken before the program binds it, under load often: its next port by
    // the next outgoing connection of any process, either port by another
    // test process's pick. The pair comes from below the kernel's own range,
    // reserved against every other test process for this process's life.
    const int floor = loopbackEphemeralFloor();
    const int lowest = 10000;
    if (floor - 2 <= lowest)
        return 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto first = static_cast<quint16>(QRandomGenerator::global()->bounded(lowest, floor - 1));
        if (!loopbackReservePort(first) || !loopbackReservePort(quint16(first + 1)))
            continue;
        QTcpServer probeFirst;
        QTcpServer probeSecond;
        if (probeFirst.listen(QHostAddress::LocalHost, first) &&
            probeSecond.listen(QHostAddress::LocalHost, quint16(first + 1)))
            return first;
    }
    return 0;
}

void CLoopbackResponder::answerPending()
{
    const QList<QTcpSocket*> pending = m_Pending;
    m_Pending.clear();
    for (QTcpSocket* socket : pending)
        answer(socket);
}

void CLoopbackResponder::onNewConnection()
{
    while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_Pending.removeAll(socket); });
    }
}

void CLoopbackResponder::onReadyRead(QTcpSocket* socket)
{
    // One request per connection, known complete at its blank line (the
    // clients here send no bodies).
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("counted").toBool())
        return;
    socket->setProperty("counted", true);
    ++m_RequestCount;
    m_RequestLines.append(head.left(head.indexOf("\r\n")));
    emit requestReceived();
    if (m_Silent)
        m_Pending.append(socket);
    else
        answer(socket);
}

void CLoopbackResponder::answer(QTcpSocket* socket)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + m_ContentType + "\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(m_Body.size()) + "\r\n\r\n" + m_Body);
    socket->disconnectFromHost();
}
