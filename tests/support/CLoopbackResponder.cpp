#include "support/CLoopbackResponder.h"

#include <QTcpSocket>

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
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0))
            return 0;
        QTcpServer second;
        if (first.serverPort() < 65535 && second.listen(QHostAddress::LocalHost, first.serverPort() + 1))
            return first.serverPort();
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
