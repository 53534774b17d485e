// Clients that try to wear the server down: pipelining without reading the
// answers, filling the connections with heads that never end, trickling a
// body, leaving while a handler waits, and request targets that look like an
// authority.
#include "HttpTestSupport.h"

#include "platform/http/CHttpServer.h"
#include "platform/http/CHttpServerConnection.h"
#include "platform/http/CHttpStreamBudget.h"
#include "support/CHelperThread.h"
#include "support/CLazySocket.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace httptest;

namespace {

class HttpHostileClients : public HttpServerFixture
{
protected:
    // The server answers every request with an event stream that stays open,
    // announced with one frame, and keeps each in `streams`.
    void serveStreams(QList<QPointer<CHttpServerResponse>>& streams)
    {
        m_Handler = [&streams](CHttpServerRequest*, CHttpServerResponse* response) {
            response->setStreaming(true);
            response->addHeader("Content-Type", "text/event-stream");
            response->write("data: {}\n\n");
            streams << response;
        };
    }

    // Connects `client`, asks for a stream, and waits until the server holds it.
    template <typename Client>
    void openStream(Client& client, const QList<QPointer<CHttpServerResponse>>& streams)
    {
        const int before = streams.size();
        ASSERT_TRUE(client.connectTo(port()));
        client.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return streams.size() == before + 1; }));
    }
};

// A client that sends its requests and reads the answers only once told to.
// Its receive buffer is made small before it connects, so that what it leaves
// unread backs up into the server after a few answers instead of filling
// megabytes of system buffers.
class LazyReader
{
public:
    bool connectTo(quint16 port) { return m_Lazy.connectTo(port); }
    void send(const QByteArray& bytes) { m_Lazy.send(bytes); }

    void startReading()
    {
        QTcpSocket& socket = m_Lazy.socket();
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { m_Reader.feed(m_Lazy.socket().readAll()); });
        socket.setReadBufferSize(0);
        m_Reader.feed(socket.readAll());
    }

    bool isClosed() const { return m_Lazy.isClosed(); }
    const ResponseReader& reader() const { return m_Reader; }

private:
    CLazySocket m_Lazy;
    ResponseReader m_Reader;
};

// Sends a byte of `bytes` every few milliseconds, over and over, until the
// server closes the connection.
class Trickler
{
public:
    Trickler(RawClient& client, const QByteArray& bytes)
        : m_Client(client)
        , m_Bytes(bytes)
    {
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            if (m_Client.isClosed())
                m_Timer.stop();
            else
                m_Client.send(m_Bytes.mid(m_Sent++ % m_Bytes.size(), 1));
        });
        m_Timer.start(20);
    }

private:
    RawClient& m_Client;
    QByteArray m_Bytes;
    int m_Sent = 0;
    QTimer m_Timer;
};

} // namespace

TEST_F(HttpHostileClients, takesUpPipelinedRequestsOnlyAsTheClientReadsTheAnswers)
{
    const int requestCount = 300;
    const qint64 outputLimit = CHttpLimits().m_MaxPendingOutput;
    const int answerSize = 64 * 1024;

    QPointer<QTcpSocket> serverSocket;
    int handedOut = 0;
    qint64 mostUnsentAtHandOut = 0;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        ++handedOut;
        serverSocket = request->socket();
        mostUnsentAtHandOut = qMax(mostUnsentAtHandOut, serverSocket->bytesToWrite());
        QByteArray answer = request->url().path().toUtf8() + ':';
        answer += QByteArray(answerSize - answer.size(), 'a');
        response->end(answer);
    };

    LazyReader client;
    ASSERT_TRUE(client.connectTo(port()));
    QByteArray requests;
    for (int i = 0; i < requestCount; ++i)
        requests += "GET /" + QByteArray::number(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    client.send(requests);

    // The answers back up until the server holds more than its bound unsent;
    // from then on it must take up no further request, however long the
    // client does not read.
    ASSERT_TRUE(waitUntil([&] { return serverSocket && serverSocket->bytesToWrite() > outputLimit; }, 30000));
    EXPECT_FALSE(waitUntil([&] { return handedOut == requestCount; }, 1000));
    EXPECT_LT(handedOut, requestCount);
    EXPECT_LE(mostUnsentAtHandOut, outputLimit);
    ASSERT_TRUE(serverSocket);
    EXPECT_LE(serverSocket->bytesToWrite(), outputLimit + 2 * answerSize);

    client.startReading();
    ASSERT_TRUE(waitUntil([&] { return client.reader().responses().size() == requestCount || client.isClosed(); },
                          60000));
    ASSERT_FALSE(client.reader().hasError());
    ASSERT_EQ(client.reader().responses().size(), requestCount);
    for (int i = 0; i < requestCount; ++i) {
        const ParsedResponse& response = client.reader().responses().at(i);
        ASSERT_EQ(response.m_Status, 200) << i;
        ASSERT_EQ(response.m_Body.size(), answerSize) << i;
        ASSERT_TRUE(response.m_Body.startsWith("/" + QByteArray::number(i) + ':')) << i;
    }
    EXPECT_EQ(handedOut, requestCount);
    EXPECT_LE(mostUnsentAtHandOut, outputLimit);
    EXPECT_FALSE(client.isClosed());
}

// A stream whose clients do not read holds no more than its bound for each:
// the next piece written past it drops the client. One that reads is served
// all the while.
TEST_F(HttpHostileClients, dropsStreamClientsThatDoNotRead)
{
    CHttpLimits limits;
    limits.m_MaxStreamBacklog = 64 * 1024;
    startServer(limits);
    QList<QPointer<CHttpServerResponse>> streams;
    serveStreams(streams);
    LazyReader idle[3];
    for (LazyReader& client : idle)
        ASSERT_NO_FATAL_FAILURE(openStream(client, streams));
    RawClient reader;
    ASSERT_NO_FATAL_FAILURE(openStream(reader, streams));
    const QPointer<CHttpServerResponse> read = streams.last();

    const QByteArray frame = "data: " + QByteArray(4000, 'x') + "\n\n";
    const auto idleLeft = [&] {
        int left = 0;
        for (int i = 0; i < 3; ++i)
            left += streams.at(i) ? 1 : 0;
        return left;
    };
    int rounds = 0;
    // Far beyond what the system buffers hold for a client that takes nothing.
    while (idleLeft() > 0 && rounds < 20000) {
        for (const QPointer<CHttpServerResponse>& stream : qAsConst(streams)) {
            if (stream)
                stream->write(frame);
        }
        ++rounds;
        QCoreApplication::processEvents();
        flushDeletes();
    }
    EXPECT_EQ(idleLeft(), 0) << rounds << " rounds";
    ASSERT_TRUE(read);
    EXPECT_TRUE(waitUntil([&] { return reader.received().count("data: x") == rounds; }, 30000));
    EXPECT_FALSE(reader.isClosed());
    EXPECT_TRUE(waitUntil([&] { return m_Server->connectionCount() == 1; }));
}

// The system's buffer of a stream's socket is bounded too: left to grow, it
// takes megabytes for a client that reads nothing, each byte copied by the
// serving thread, before the stream's own bound ever acts.
TEST_F(HttpHostileClients, dropsAStreamClientThatDoesNotReadAfterLittleMoreThanItsBound)
{
    const CHttpLimits limits;
    startServer(limits);
    QList<QPointer<CHttpServerResponse>> streams;
    serveStreams(streams);
    LazyReader idle;
    ASSERT_NO_FATAL_FAILURE(openStream(idle, streams));

    const QByteArray frame = "data: " + QByteArray(4000, 'x') + "\n\n";
    qint64 written = 0;
    for (int round = 0; streams.first() && round < 20000; ++round) {
        if (streams.first()->write(frame))
            written += frame.size();
        // As a burst's slices do: the loop runs between two writes.
        QCoreApplication::processEvents();
        flushDeletes();
    }
    EXPECT_FALSE(streams.first());
    EXPECT_LT(written, limits.m_MaxStreamBacklog + 8 * limits.m_StreamSendBuffer) << written << " bytes written";
}

// What all streams hold unsent together has one bound: once they pass it,
// the stream holding most is dropped first (logged once), then the next,
// while those that read are served all the while. Each stream's own bound is
// set far above here, so only the shared one acts.
TEST_F(HttpHostileClients, dropsTheStreamsHoldingMostOnceAllTogetherHoldTooMuch)
{
    CHttpLimits limits;
    limits.m_MaxStreamBacklog = 64 * 1024 * 1024;
    startServer(limits);
    CHttpStreamBudget& budget = CHttpStreamBudget::instance();
    struct RestoreLimit
    {
        qint64 m_Limit = CHttpStreamBudget::instance().limit();
        ~RestoreLimit() { CHttpStreamBudget::instance().setLimit(m_Limit); }
    } restoreLimit;
    QList<QPointer<CHttpServerResponse>> streams;
    serveStreams(streams);
    const QByteArray frame = "data: " + QByteArray(4000, 'x') + "\n\n";
    const auto writeToAll = [&] {
        for (const QPointer<CHttpServerResponse>& stream : qAsConst(streams)) {
            if (stream)
                stream->write(frame);
        }
        budget.enforce();
        QCoreApplication::processEvents();
        flushDeletes();
    };

    // The first client has taken nothing for a while when the others come.
    CLazySocket first;
    ASSERT_NO_FATAL_FAILURE(openStream(first, streams));
    const qint64 shared = 128 * 1024;
    for (int rounds = 0; budget.total() <= shared && rounds < 20000; ++rounds)
        writeToAll();
    ASSERT_GT(budget.total(), shared);
    CLazySocket others[2];
    for (CLazySocket& client : others)
        ASSERT_NO_FATAL_FAILURE(openStream(client, streams));
    RawClient reader;
    ASSERT_NO_FATAL_FAILURE(openStream(reader, streams));
    ASSERT_EQ(budget.streamCount(), 4);

    CLogCapture log;
    budget.setLimit(shared);
    writeToAll();
    EXPECT_FALSE(streams.at(0)) << "the stream holding most goes first";
    EXPECT_TRUE(streams.at(1) && streams.at(2) && streams.at(3));
    EXPECT_EQ(log.count(QStringLiteral("among the slowest")), 1);
    int rounds = 1;
    while ((streams.at(1) || streams.at(2)) && rounds < 20000) {
        writeToAll();
        ++rounds;
    }
    EXPECT_FALSE(streams.at(1) || streams.at(2)) << rounds << " rounds";
    EXPECT_EQ(log.count(QStringLiteral("among the slowest")), 3);
    ASSERT_TRUE(streams.at(3));
    EXPECT_TRUE(waitUntil([&] { return reader.received().count("data: x") == rounds; }, 30000));
    EXPECT_FALSE(reader.isClosed());
    EXPECT_TRUE(waitUntil([&] { return m_Server->connectionCount() == 1 && budget.streamCount() == 1; }));
}

// Every stream lives on the serving thread, which alone enters, reports,
// drops and removes them: from another thread nothing of the budget changes
// while streams are held (each attempt logged as a fault), and the serving
// thread's own enforce drops through the stream's own function.
TEST(HttpStreamBudgetThreads, keepsEveryStreamOnTheServingThread)
{
    CHttpStreamBudget& budget = CHttpStreamBudget::instance();
    ASSERT_EQ(budget.streamCount(), 0);
    const qint64 limit = budget.limit();
    QObject here;
    QObject there;
    int dropped = 0;
    budget.add(&here, QStringLiteral("here"), [&]() {
        ++dropped;
        budget.remove(&here);
    });
    budget.report(&here, 1000);
    budget.setLimit(10);
    {
        CLogCapture log;
        CHelperThread other([&]() {
            budget.add(&there, QStringLiteral("there"), []() {});
            budget.report(&here, 5);
            budget.remove(&here);
            budget.enforce();
        });
        ASSERT_TRUE(other.join());
        EXPECT_EQ(log.count(QStringLiteral("all streams on one thread")), 4);
    }
    EXPECT_EQ(budget.streamCount(), 1);
    EXPECT_EQ(budget.total(), 1000);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(budget.enforce(), 1);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(budget.streamCount(), 0);
    budget.setLimit(limit);
}

TEST_F(HttpHostileClients, dropsTheLongestWaitingHeadForANewcomer)
{
    CHttpLimits limits;
    limits.m_MaxConnections = 4;
    limits.m_HeadTimeoutMs = 120000;
    startServer(limits);
    QPointer<CHttpServerResponse> held;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        if (request->url().path() == QLatin1String("/hold"))
            held = response;
        else
            response->end("ok");
    };

    // One connection busy with a request, three that never finish their heads.
    RawClient busy;
    ASSERT_TRUE(busy.connectTo(port()));
    busy.send("GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return !held.isNull(); }));
    RawClient slow[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(slow[i].connectTo(port()));
        slow[i].send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        ASSERT_TRUE(waitUntil([&] { return m_Server->connectionCount() == i + 2; }));
    }

    RawClient newcomer;
    ASSERT_TRUE(newcomer.connectTo(port()));
    newcomer.send("GET /new HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(newcomer.waitForResponses(1));
    EXPECT_EQ(text(newcomer.responses().first().m_Body), "ok");
    EXPECT_TRUE(slow[0].waitForClose());
    EXPECT_FALSE(slow[1].isClosed());
    EXPECT_FALSE(slow[2].isClosed());
    EXPECT_EQ(m_Server->connectionCount(), 4);

    // The busy connection was left alone and still gets its answer.
    ASSERT_TRUE(held);
    held->end("held");
    ASSERT_TRUE(busy.waitForResponses(1));
    EXPECT_EQ(text(busy.responses().first().m_Body), "held");
    EXPECT_FALSE(busy.isClosed());
}

TEST_F(HttpHostileClients, closesHeadsAndBodiesThatTrickleIn)
{
    CHttpLimits limits;
    limits.m_HeadTimeoutMs = 500;
    limits.m_IdleTimeoutMs = 120000; // every byte is progress: only the totals may end these
    limits.m_MinBodyRate = 100;
    limits.m_BodyGraceMs = 300;
    startServer(limits);
    m_Handler = replyWhenReceived("ok");

    struct Case
    {
        const char* name;
        QByteArray start;   // sent at once
        QByteArray trickle; // then one byte every 20 ms, round and round
    };
    const Case cases[] = {
        {"head", "GET / HTTP/1.1\r\nX-Slow: ", "a"},
        {"body of a given length", "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "b"},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nc\r\n"},
        // Framing alone carries no body.
        {"chunk extension", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.connectTo(port()));
        client.send(c.start);
        Trickler trickler(client, c.trickle);
        EXPECT_TRUE(client.waitForClose(30000));
        ASSERT_EQ(client.responses().size(), 1);
        EXPECT_EQ(client.responses().first().m_Status, 408);
    }

    // A body that arrives at once is well within the rate.
    RawClient fast;
    ASSERT_TRUE(fast.connectTo(port()));
    fast.send("POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, 'f'));
    ASSERT_TRUE(fast.waitForResponses(1));
    EXPECT_EQ(text(fast.responses().first().m_Body), "ok");
}

// A handler that waits for another server in a local event loop (as calls to
// the registration server do) while its client leaves: after a pipelined
// first request, the client half-closes or closes at once. The handler keeps
// its request and response until it returns, its late answer goes nowhere,
// and the server goes on serving.
TEST_F(HttpHostileClients, keepsAWaitingHandlersObjectsWhenItsClientLeaves)
{
    for (const bool halfClose : {true, false}) {
        SCOPED_TRACE(halfClose ? "half-close" : "close");
        bool objectsKept = false;
        bool lateAnswerRefused = false;
        bool handlerReturned = false;
        QList<bool> done;
        m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
            if (request->url().path() != QLatin1String("/wait")) {
                QObject::connect(request, &CHttpServerRequest::end, response, [response] { response->end("first"); });
                return;
            }
            QObject::connect(response, &CHttpServerResponse::done, m_Server, [&done](bool complete) { done << complete; });
            QObject::connect(request, &CHttpServerRequest::end, response, [&, request, response] {
                QPointer<CHttpServerRequest> keptRequest(request);
                QPointer<CHttpServerResponse> keptResponse(response);
                QEventLoop loop;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (!keptResponse || !keptResponse->connection())
                        loop.quit();
                });
                poll.start(5);
                QTimer::singleShot(20000, &loop, &QEventLoop::quit);
                loop.exec();
                objectsKept = keptRequest && keptResponse;
                lateAnswerRefused = keptResponse && !keptResponse->end("late");
                handlerReturned = true;
            });
        };

        RawClient client;
        ASSERT_TRUE(client.connectTo(port()));
        client.send("GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                    "POST /wait HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
        ASSERT_TRUE(client.socket().flush());
        if (halfClose)
            ASSERT_EQ(::shutdown(static_cast<int>(client.socket().socketDescriptor()), SHUT_WR), 0);
        else
            client.socket().abort();

        ASSERT_TRUE(waitUntil([&] { return handlerReturned; }, 30000));
        EXPECT_TRUE(objectsKept);
        EXPECT_TRUE(lateAnswerRefused);
        EXPECT_TRUE(waitUntil([&] { return done.size() == 1 && m_Server->connectionCount() == 0; }));
        EXPECT_EQ(done, QList<bool>{false});

        RawClient fresh;
        ASSERT_TRUE(fresh.connectTo(port()));
        fresh.send("GET /fresh HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(fresh.waitForResponses(1));
        EXPECT_EQ(text(fresh.responses().first().m_Body), "first");
    }
}

TEST_F(HttpHostileClients, takesAnOriginFormTargetAsAPathOnly)
{
    QUrl url;
    QByteArray rawUrl;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        url = request->url();
        rawUrl = request->rawUrl();
        response->end("ok");
    };
    struct Case
    {
        QByteArray target;
        QString host;
        QString path;
        QString query;
    };
    const Case cases[] = {
        {"//evil.example/admin/x", {}, "//evil.example/admin/x", {}},
        {"//user@evil.example:8080/a?x=1", {}, "//user@evil.example:8080/a", "x=1"},
        {"///three/slashes", {}, "///three/slashes", {}},
        {"/a%20b/c?x=1&y=2", {}, "/a b/c", "x=1&y=2"},
        // An absolute target names its host, as it should.
        {"http://host.example/abs?y=2", "host.example", "/abs", "y=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.constData());
        RawClient client;
        ASSERT_TRUE(client.connectTo(port()));
        client.send("GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(client.waitForResponses(1));
        EXPECT_EQ(text(rawUrl), text(c.target));
        EXPECT_EQ(url.host(), c.host);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.query(), c.query);
    }
}
