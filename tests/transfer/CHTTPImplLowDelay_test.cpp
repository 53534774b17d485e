// The HTTP client's connections send small writes at once: a request body
// written after its header must not wait for the server's delayed
// acknowledgement.
#include "transfer/CHTTPImpl.h"

#include "support/CScriptedResponder.h"
#include "support/CTestSettings.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int noDelayOf(int fd)
{
    int value = -1;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0)
        return -1;
    return value;
}

// TCP_NODELAY of every socket of this process connected to the port.
QList<int> noDelayOfConnectionsTo(quint16 port)
{
    QList<int> values;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return values;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        values.append(noDelayOf(int(fd)));
    }
    ::closedir(folder);
    return values;
}

bool connectTo(QTcpSocket& socket, const QTcpServer& server)
{
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    return socket.waitForConnected(10000);
}

} // namespace

TEST(HttpLowDelay, switchesOnlyConnectionsToThePortAndEachOnce)
{
    QTcpServer server;
    QTcpServer other;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    QTcpSocket first;
    QTcpSocket second;
    QTcpSocket elsewhere;
    ASSERT_TRUE(connectTo(first, server));
    ASSERT_TRUE(connectTo(second, server));
    ASSERT_TRUE(connectTo(elsewhere, other));
    ASSERT_EQ(noDelayOf(int(first.socketDescriptor())), 0);

    EXPECT_EQ(CHTTPImpl::lowerSendDelay(server.serverPort()), 2);
    EXPECT_EQ(noDelayOf(int(first.socketDescriptor())), 1);
    EXPECT_EQ(noDelayOf(int(second.socketDescriptor())), 1);
    EXPECT_EQ(noDelayOf(int(elsewhere.socketDescriptor())), 0);
    // The listening socket and the accepted ends have other peers.
    EXPECT_EQ(noDelayOf(int(server.socketDescriptor())), 0);

    // Already switched: nothing more to do; a new connection is found.
    EXPECT_EQ(CHTTPImpl::lowerSendDelay(server.serverPort()), 0);
    QTcpSocket third;
    ASSERT_TRUE(connectTo(third, server));
    EXPECT_EQ(CHTTPImpl::lowerSendDelay(server.serverPort()), 1);
    EXPECT_EQ(noDelayOf(int(third.socketDescriptor())), 1);

    for (int port : {0, -1, 70000})
        EXPECT_EQ(CHTTPImpl::lowerSendDelay(port), 0) << port;
}

TEST(HttpLowDelay, theClientsKeptConnectionSendsAtOnce)
{
    CTestSettings settings;
    settings.load();
    CScriptedResponder server;
    ASSERT_TRUE(server.isListening());
    CScriptedResponder::CResponse answer;
    answer.status = 207;
    answer.body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"/>";
    server.setResponse("/dav/", answer);

    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(CTransferUrl(server.url(QStringLiteral("/dav/")), CTransferUrl::eDAV));
    // Qt now and then closes a connection whose answer came before it saw
    // its own body written; the requests go on until one stays open.
    QList<int> values;
    for (int i = 0; i < 8 && (i < 2 || values.isEmpty()); ++i) {
        spy.clear();
        client.propfind(CHTTPImpl::eQueryProperties, 1);
        ASSERT_TRUE(spy.wait(30000));
        EXPECT_FALSE(spy.first().first().toBool());
        // The body came whole although it was written after the header.
        EXPECT_TRUE(server.requests().last().body.startsWith("<?xml")) << i;
        values = noDelayOfConnectionsTo(server.port());
    }
    ASSERT_FALSE(values.isEmpty());
    for (int value : values)
        EXPECT_EQ(value, 1);
}
#endif
