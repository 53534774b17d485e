// A client on 127.0.0.1 that reads nothing: its receive buffers are small
// (4 KiB in the system and in Qt), so what a server sends it soon backs up
// into the server instead of filling megabytes of system buffers. It can
// leave by a reset (RST, as a crashed or killed client does) or by closing.
#pragma once

#include <QByteArray>
#include <QTcpSocket>

class CLazySocket
{
public:
    CLazySocket() = default;
    ~CLazySocket();
    CLazySocket(const CLazySocket&) = delete;
    CLazySocket& operator=(const CLazySocket&) = delete;

    bool connectTo(quint16 port);
    void send(const QByteArray& bytes) { m_Socket.write(bytes); }
    // Leaves with a reset: the server's next write to it fails.
    void reset();
    // Leaves with an orderly close of its sending half (FIN): the server
    // sees the end of its input.
    void close();
    bool isClosed() const { return m_Socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket& socket() { return m_Socket; }

private:
    QTcpSocket m_Socket;
};
