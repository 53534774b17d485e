// Qt's HTTP client writes a request's header and its body in two writes on
// a socket that keeps Nagle's algorithm on, and it offers no way to switch
// it off. A server answering requests on a kept-alive connection delays its
// acknowledgements (40 ms on Linux), so the body of every request that has
// one (PROPFIND, LOCK, the tail of a PUT) waits for that timer before it
// leaves: a WebDAV upload of six requests lost 30-55 ms that way. The
// connections are Qt's, so they are found among the process's sockets by
// their peer port and told to send at once.
#include "transfer/CHTTPImpl.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

namespace {

#ifdef Q_OS_LINUX
// Sockets already switched, by inode: each is looked at once. Inodes no
// longer open are forgotten at the next scan, so a reused number is looked
// at again.
QMutex s_LowDelayMutex;
QSet<quint64> s_LowDelaySockets;

int peerPortOf(int fd)
{
    sockaddr_storage address;
    socklen_t length = sizeof(address);
    std::memset(&address, 0, sizeof(address));
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

bool isStreamSocket(int fd)
{
    int type = 0;
    socklen_t length = sizeof(type);
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}
#endif

} // namespace

int CHTTPImpl::lowerSendDelay(int peerPort)
{
#ifdef Q_OS_LINUX
    if (peerPort <= 0 || peerPort > 65535)
        return 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    const int own = ::dirfd(folder);
    QMutexLocker lock(&s_LowDelayMutex);
    QSet<quint64> open;
    int switched = 0;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        char target[64];
        const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + entry->d_name;
        const ssize_t size = ::readlink(path.constData(), target, sizeof(target) - 1);
        if (size <= 0)
            continue;
        target[size] = '\0';
        // "socket:[<inode>]"
        if (std::strncmp(target, "socket:[", 8) != 0)
            continue;
        const quint64 inode = std::strtoull(target + 8, nullptr, 10);
        open.insert(inode);
        if (s_LowDelaySockets.contains(inode))
            continue;
        // Another thread may close the descriptor meanwhile; the worst is
        // that some other connection of this process sends without delay.
        if (!isStreamSocket(int(fd)) || peerPortOf(int(fd)) != peerPort)
            continue;
        const int one = 1;
        if (::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0) {
            s_LowDelaySockets.insert(inode);
            ++switched;
        }
    }
    ::closedir(folder);
    s_LowDelaySockets.intersect(open);
    return switched;
#else
    Q_UNUSED(peerPort)
    return 0;
#endif
}
