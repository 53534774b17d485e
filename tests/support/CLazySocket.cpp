#include "support/CLazySocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

CLazySocket::~CLazySocket()
{
    QObject::disconnect(&m_Socket, nullptr, nullptr, nullptr);
    m_Socket.abort();
}

bool CLazySocket::connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int receiveBuffer = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The listening socket completes the handshake by itself.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        !m_Socket.setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    m_Socket.setReadBufferSize(4096);
    return true;
}

void CLazySocket::reset()
{
    const qintptr fd = m_Socket.socketDescriptor();
    if (fd >= 0) {
        // Closing with a zero linger time sends RST instead of FIN.
        const linger noLinger = {1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &noLinger, sizeof(noLinger));
    }
    m_Socket.abort();
}

void CLazySocket::close()
{
    // Only the sending half: closing the socket itself with unread input
    // would send a reset.
    const qintptr fd = m_Socket.socketDescriptor();
    if (fd >= 0)
        ::shutdown(int(fd), SHUT_WR);
}
