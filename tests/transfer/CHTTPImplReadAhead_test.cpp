// How much of a download body the HTTP client holds in memory, and how it
// ends a body that stops short: a large body goes into a slow device without
// piling up ahead of it, a body kept for getData is never held back, and a
// connection closed before the announced length is an error, never a short
// success.
#include "CHttpRequestWait.h"
#include "transfer/CHTTPImpl.h"

#include "support/CScriptedResponder.h"
#include "support/CTestSettings.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Response = CScriptedResponder::CResponse;

char byteAt(qint64 i)
{
    return char((i * 7 + i / 4099) & 0xff);
}

// The body's bytes repeat after 4099 * 256 of them (both terms of byteAt
// wrap there), so one period computed once serves every offset: the pump
// sends from it and the sink compares with it, where a byte-by-byte loop
// over 64 MiB in the unoptimised test code took most of the test's time,
// and several times that on a busy machine.
const QByteArray& bodyPeriod()
{
    static const QByteArray period = [] {
        QByteArray bytes(4099 * 256, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes.data()[i] = byteAt(i);
        return bytes;
    }();
    return period;
}

// The body's bytes from offset on, at most size of them, as they lie in
// one period: fewer than size where the period ends first.
const char* bodyAt(qint64 offset, qint64* size)
{
    const QByteArray& period = bodyPeriod();
    const qint64 start = offset % period.size();
    *size = std::min<qint64>(*size, period.size() - start);
    return period.constData() + start;
}

// Whether data holds the body's bytes from offset on.
bool isBodyAt(const char* data, qint64 offset, qint64 size)
{
    while (size > 0) {
        qint64 piece = size;
        const char* expected = bodyAt(offset, &piece);
        if (std::memcmp(data, expected, size_t(piece)) != 0)
            return false;
        data += piece;
        offset += piece;
        size -= piece;
    }
    return true;
}

// Answers one GET with a body of the given size on its own thread, as fast as
// the client takes it. It counts what the kernel accepted and tells when the
// kernel accepts no more, that is when nobody reads the connection.
class CBodyPump
{
public:
    explicit CBodyPump(qint64 size) : m_Size(size)
    {
        m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_Listen < 0 || ::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_Listen, 1) != 0 ||
            ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { serve(); });
    }

    ~CBodyPump()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listen >= 0)
            ::close(m_Listen);
    }

    quint16 port() const { return m_Port; }
    qint64 sent() const { return m_Sent; }
    // What the kernel holds of a connection at most: the server's send
    // buffer and the largest receive buffer the client's side may grow to.
    qint64 kernelAllowance() const { return m_SendBuffer + receiveBufferMax(); }

    // Waits until the server cannot hand the kernel more or has sent all;
    // false when neither happened within the limit.
    bool waitStalledOrDone(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Wake.wait_for(lock, limit, [this] { return m_Stalled || m_Done; });
    }

private:
    static qint64 receiveBufferMax()
    {
        QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
        if (!file.open(QIODevice::ReadOnly))
            return 64 * 1024 * 1024;
        const QList<QByteArray> values = file.readAll().simplified().split(' ');
        return values.size() == 3 ? values[2].toLongLong() : 64 * 1024 * 1024;
    }

    // Waits for the socket to become ready; false when the pump stops.
    bool ready(int fd, short events)
    {
        pollfd entry{fd, events, 0};
        while (!m_Stop) {
            if (::poll(&entry, 1, 100) > 0)
                return true;
        }
        return false;
    }

    void setStalled(bool stalled)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stalled = stalled;
        }
        m_Wake.notify_all();
    }

    bool sendAll(int fd, const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= n;
                m_Sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (n < 0 && errno == EINTR)
                continue;
            setStalled(true);
            const bool writable = ready(fd, POLLOUT);
            setStalled(false);
            if (!writable)
                return false;
        }
        return true;
    }

    void serve()
    {
        int fd = -1;
        if (ready(m_Listen, POLLIN))
            fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            int sendBuffer = 256 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
            socklen_t length = sizeof(sendBuffer);
            if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length) == 0)
                m_SendBuffer = sendBuffer;
            QByteArray request;
            while (!request.contains("\r\n\r\n") && ready(fd, POLLIN)) {
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
                if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                    break;
                if (n > 0)
                    request.append(chunk, int(n));
            }
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                    QByteArray::number(m_Size) + "\r\nConnection: close\r\n\r\n";
            bool going = request.contains("\r\n\r\n") && sendAll(fd, head.constData(), head.size());
            m_Sent = 0;
            for (qint64 offset = 0; going && offset < m_Size;) {
                qint64 size = std::min<qint64>(64 * 1024, m_Size - offset);
                const char* chunk = bodyAt(offset, &size);
                going = sendAll(fd, chunk, size);
                offset += size;
            }
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done = true;
        }
        m_Wake.notify_all();
    }

    const qint64 m_Size;
    int m_Listen = -1;
    quint16 m_Port = 0;
    int m_SendBuffer = 0;
    std::thread m_Thread;
    std::atomic<qint64> m_Sent{0};
    std::atomic<bool> m_Stop{false};
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stalled = false;
    bool m_Done = false;
};

// A device slower than the network: every write waits until the server can
// hand the kernel nothing more, so whatever the client reads ahead of the
// device shows as bytes sent but not yet taken.
class CSlowSink : public QIODevice
{
public:
    explicit CSlowSink(CBodyPump& pump) : m_Pump(pump) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    qint64 m_Taken = 0;
    qint64 m_LargestWrite = 0;
    qint64 m_MostAhead = 0;
    bool m_Intact = true;
    bool m_PumpStuck = false;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_Intact = m_Intact && isBodyAt(data, m_Taken, size);
        m_Taken += size;
        m_LargestWrite = std::max(m_LargestWrite, size);
        if (!m_Pump.waitStalledOrDone(std::chrono::seconds(60)))
            m_PumpStuck = true;
        m_MostAhead = std::max(m_MostAhead, m_Pump.sent() - m_Taken);
        return size;
    }

private:
    CBodyPump& m_Pump;
};

class HttpReadAhead : public ::testing::Test
{
protected:
    void SetUp() override { m_Settings.load(); }

    static bool finished(QSignalSpy& spy, bool* error = nullptr) { return requestFinished(spy, 120000, error); }

    CTestSettings m_Settings;
};

} // namespace

TEST_F(HttpReadAhead, aLargeBodyWaitsForItsSlowDevice)
{
    const qint64 size = 64 * 1024 * 1024;
    CBodyPump pump(size);
    ASSERT_NE(pump.port(), 0);
    // Qt's socket also takes one read's worth past the reply's limit before
    // it stops reading (seen up to 128 KiB on a loaded machine).
    const qint64 socketRead = 256 * 1024;
    const qint64 bound = 2 * CHTTPImpl::s_ReadAheadLimit + pump.kernelAllowance() + socketRead;
    if (bound >= size - 8 * 1024 * 1024)
        GTEST_SKIP() << "the kernel's buffers alone may hold the body:" << bound;

    CSlowSink sink(pump);
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    QUrl url(QStringLiteral("http://127.0.0.1/big"));
    url.setPort(pump.port());
    client.setRequestURL(CTransferUrl(url, CTransferUrl::eKL1));
    client.get(0, 0, &sink);
    bool error = true;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error) << client.errorString().toStdString();
    EXPECT_FALSE(sink.m_PumpStuck);
    EXPECT_EQ(sink.m_Taken, size);
    EXPECT_TRUE(sink.m_Intact);
    EXPECT_EQ(client.getActualDownloadedBytes(), size);
    // What was sent but not taken sits in the kernel's buffers and, at most
    // the limit of it and one socket read, in the client.
    EXPECT_LE(sink.m_MostAhead, bound) << "largest write " << sink.m_LargestWrite;
}

// Bodies nobody takes before the end (a device taken away when the reply
// turned out to be an envelope, or no device at all) arrive whole, however
// far beyond the read-ahead limit they go.
TEST_F(HttpReadAhead, aBodyKeptForTheEndIsNeverHeldBack)
{
    QByteArray blob(int(3 * CHTTPImpl::s_ReadAheadLimit + 17), Qt::Uninitialized);
    for (qint64 offset = 0; offset < blob.size();) {
        qint64 size = blob.size() - offset;
        std::memcpy(blob.data() + offset, bodyAt(offset, &size), size_t(size));
        offset += size;
    }
    CScriptedResponder server;
    Response response;
    response.body = blob;
    response.headers = {{"Content-Type", "application/json"}};
    server.setResponse("/envelope", response);

    for (const bool takenAway : {true, false}) {
        CHTTPImpl client;
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(CTransferUrl(server.url(QStringLiteral("/envelope")), CTransferUrl::eKL1));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        if (takenAway) {
            QObject::connect(&client, &CHTTPImpl::metaDataChanged, &client,
                             [&client] { client.setTargetDevice(nullptr); });
            client.get(CHTTPImpl::CDownloadRange(), &target);
        } else {
            client.hostServerGet(CHTTPImpl::CDownloadRange());
        }
        bool error = true;
        ASSERT_TRUE(finished(spy, &error)) << takenAway;
        EXPECT_FALSE(error) << takenAway << client.errorString().toStdString();
        EXPECT_TRUE(target.data().isEmpty()) << takenAway;
        EXPECT_TRUE(client.getData() == blob) << takenAway;
    }
}

TEST_F(HttpReadAhead, aBodyCutShortIsAnErrorNeverAShortSuccess)
{
    const QByteArray blob(4 * 1024 * 1024, 'c');
    struct Case
    {
        const char* what;
        qint64 sentBytes; // -1: the whole body
        bool toDevice;
        bool error;
    };
    const Case cases[] = {
        {"whole, into a device", -1, true, false},
        {"whole, into the client", -1, false, false},
        {"half, into a device", blob.size() / 2, true, true},
        {"one byte short, into a device", blob.size() - 1, true, true},
        {"half, into the client", blob.size() / 2, false, true},
        {"headers only", 0, true, true},
    };
    CScriptedResponder server;
    for (const Case& c : cases) {
        Response response;
        response.body = blob;
        response.stallAfter = c.sentBytes;
        response.closeEarly = c.sentBytes >= 0;
        server.setResponse("/blob", response);
        CHTTPImpl client;
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(CTransferUrl(server.url(QStringLiteral("/blob")), CTransferUrl::eKL1));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        client.get(CHTTPImpl::CDownloadRange(), c.toDevice ? &target : nullptr);
        bool error = !c.error;
        ASSERT_TRUE(finished(spy, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(client.getLastStatus().m_Error != QNetworkReply::NoError, c.error) << c.what;
        if (c.error) {
            EXPECT_EQ(client.error(), QNetworkReply::RemoteHostClosedError) << c.what;
            EXPECT_FALSE(client.errorString().isEmpty()) << c.what;
        } else {
            EXPECT_TRUE((c.toDevice ? target.data() : client.getData()) == blob) << c.what;
        }
    }
    server.closeAll();
}
