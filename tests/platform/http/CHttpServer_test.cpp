#include "HttpTestSupport.h"

#include "platform/http/CHttpServer.h"
#include "platform/http/CHttpServerConnection.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace httptest;

namespace {

class HttpServer : public HttpServerFixture
{
};

} // namespace

TEST_F(HttpServer, handsTheRequestOverWithLowerCaseHeaderNames)
{
    QByteArray method;
    QString path;
    QString query;
    CHttpHeaders headers;
    QString remoteAddress;
    bool sameConnection = false;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        method = request->methodString();
        path = request->url().path();
        query = request->url().query();
        headers = request->headers();
        remoteAddress = request->remoteAddress();
        sameConnection = request->socket() && request->connection() == response->connection();
        EXPECT_EQ(request->method(), CHttpServerRequest::MethodGet);
        QObject::connect(request, &CHttpServerRequest::end, response, [response] {
            response->addHeader("Content-Type", "text/plain");
            response->end("hello");
        });
    };

    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET /a%20b/c?x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Custom-Thing: Value\r\nACCEPT: */*\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));

    EXPECT_EQ(text(method), "GET");
    EXPECT_EQ(path, QStringLiteral("/a b/c"));
    EXPECT_EQ(query, QStringLiteral("x=1&y=2"));
    EXPECT_EQ(headers.names(), QList<QByteArray>({"host", "x-custom-thing", "accept"}));
    EXPECT_EQ(text(headers.value("x-custom-thing")), "Value");
    EXPECT_EQ(remoteAddress, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(sameConnection);
    const ParsedResponse& response = client.responses().first();
    EXPECT_EQ(response.m_Status, 200);
    EXPECT_EQ(text(response.m_Body), "hello");
    EXPECT_EQ(text(response.m_Headers.value("content-length")), "5");
    EXPECT_EQ(text(response.m_Headers.value("content-type")), "text/plain");
}

TEST_F(HttpServer, curlReadsAChunkedResponseWhole)
{
    const QByteArray middle(200000, 'x');
    m_Handler = [&](CHttpServerRequest*, CHttpServerResponse* response) {
        response->addHeader("Content-Type", "text/plain");
        response->write("first,");
        QTimer::singleShot(0, response, [response, middle] {
            response->write(middle);
            response->write(",last");
            response->end();
        });
    };
    QTemporaryDir dir;
    const QString headerFile = dir.filePath(QStringLiteral("headers"));
    const ProcessResult curl = runProcess(QStringLiteral("curl"), {"-sS", "--max-time", "30", "-D", headerFile, url("/c")});
    ASSERT_EQ(curl.m_ExitCode, 0) << text(curl.m_Errors);
    EXPECT_EQ(curl.m_Output, "first," + middle + ",last");
    QFile headers(headerFile);
    ASSERT_TRUE(headers.open(QIODevice::ReadOnly));
    EXPECT_TRUE(headers.readAll().toLower().contains("transfer-encoding: chunked"));
}

TEST_F(HttpServer, passesChunksFramedByTheWriterThrough)
{
    // Download handlers set the header and frame the chunks themselves.
    m_Handler = [](CHttpServerRequest*, CHttpServerResponse* response) {
        response->addHeader("Transfer-Encoding", "chunked");
        response->write("5\r\nhello\r\n");
        response->write("6\r\n world\r\n");
        response->write("0\r\n\r\n");
        response->end();
    };
    const ProcessResult curl = runProcess(QStringLiteral("curl"), {"-sS", "--max-time", "30", url("/f"), url("/f")});
    ASSERT_EQ(curl.m_ExitCode, 0) << text(curl.m_Errors);
    EXPECT_EQ(text(curl.m_Output), "hello worldhello world");
}

TEST_F(HttpServer, deliversBodyPiecesInOrderAndThenTheEnd)
{
    QByteArray received;
    int pieces = 0;
    bool ended = false;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        QObject::connect(request, &CHttpServerRequest::data, response, [&](const QByteArray& piece) {
            EXPECT_FALSE(ended);
            received += piece;
            ++pieces;
        });
        QObject::connect(request, &CHttpServerRequest::end, response, [&, request, response] {
            ended = true;
            EXPECT_TRUE(request->isComplete());
            response->end(QByteArray::number(received.size()));
        });
    };

    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    QByteArray expected;
    for (int i = 0; i < 10; ++i) {
        const QByteArray part(1000 + i, char('a' + i));
        expected += part;
        client.send(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
        ASSERT_TRUE(waitUntil([&] { return received.size() == expected.size(); }));
    }
    EXPECT_FALSE(ended);
    client.send("0\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));
    EXPECT_TRUE(ended);
    EXPECT_GE(pieces, 10);
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(client.responses().first().m_Body.toInt(), expected.size());
}

TEST_F(HttpServer, collectsAnUploadSentWithExpectContinue)
{
    // curl asks for "100 Continue" before a body of more than a mebibyte.
    QTemporaryDir dir;
    QByteArray upload;
    for (int i = 0; i < 3 * 1024 * 1024 / 16; ++i)
        upload += QByteArray::number(i).rightJustified(15, '0') + '\n';
    const QString uploadFile = dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile file(uploadFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(upload), upload.size());
    }
    QByteArray expect;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        expect = request->headers().value("expect");
        request->collectData();
        QObject::connect(request, &CHttpServerRequest::end, response, [request, response] {
            response->end(QCryptographicHash::hash(request->body(), QCryptographicHash::Sha256).toHex());
        });
    };
    const ProcessResult curl = runProcess(QStringLiteral("curl"), {"-sS", "--max-time", "30", "--expect100-timeout", "20",
                                                                   "-T", uploadFile, url("/put")});
    ASSERT_EQ(curl.m_ExitCode, 0) << text(curl.m_Errors);
    EXPECT_EQ(text(expect), "100-continue");
    EXPECT_EQ(text(curl.m_Output), text(QCryptographicHash::hash(upload, QCryptographicHash::Sha256).toHex()));
}

TEST_F(HttpServer, sendsContinueOnlyWhileTheHandlerHasNotAnswered)
{
    m_Handler = [](CHttpServerRequest* request, CHttpServerResponse* response) {
        if (request->url().path() == QLatin1String("/refuse")) {
            response->setStatusCode(403);
            response->end("no");
        } else {
            QObject::connect(request, &CHttpServerRequest::end, response, [response] { response->end("yes"); });
        }
    };

    RawClient accepted;
    ASSERT_TRUE(accepted.connectTo(port()));
    accepted.send("PUT /accept HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_TRUE(accepted.waitForResponses(1));
    EXPECT_EQ(accepted.responses().first().m_Status, 100);
    accepted.send("abc");
    ASSERT_TRUE(accepted.waitForResponses(2));
    EXPECT_EQ(text(accepted.responses().at(1).m_Body), "yes");

    RawClient refused;
    ASSERT_TRUE(refused.connectTo(port()));
    refused.send("PUT /refuse HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_TRUE(refused.waitForResponses(1));
    EXPECT_EQ(refused.responses().first().m_Status, 403);
}

TEST_F(HttpServer, answersPipelinedRequestsInOrder)
{
    QStringList seen;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        const QString path = request->url().path();
        seen << path;
        QObject::connect(request, &CHttpServerRequest::end, response, [path, response] {
            if (path == QLatin1String("/slow"))
                QTimer::singleShot(50, response, [response] { response->end("slow"); });
            else
                response->end("fast");
        });
    };

    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\nGET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(2));
    EXPECT_EQ(seen, QStringList({"/slow", "/fast"}));
    EXPECT_EQ(text(client.responses().at(0).m_Body), "slow");
    EXPECT_EQ(text(client.responses().at(1).m_Body), "fast");
    EXPECT_FALSE(client.isClosed());
}

TEST_F(HttpServer, readsTheRestOfABodyAnsweredEarlyAndGoesOn)
{
    m_Handler = [](CHttpServerRequest* request, CHttpServerResponse* response) {
        if (request->url().path() == QLatin1String("/early"))
            response->end("early");
        else
            QObject::connect(request, &CHttpServerRequest::end, response, [response] { response->end("next"); });
    };
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("POST /early HTTP/1.1\r\nContent-Length: 5\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));
    client.send("helloGET /next HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(2));
    EXPECT_EQ(text(client.responses().at(0).m_Body), "early");
    EXPECT_EQ(text(client.responses().at(1).m_Body), "next");
}

TEST_F(HttpServer, keepsTheConnectionOpenBetweenRequests)
{
    m_Handler = replyWhenReceived("ok");
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET /1 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));
    client.send("GET /2 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(2));
    EXPECT_FALSE(client.isClosed());
    EXPECT_EQ(m_Server->connectionCount(), 1);
    EXPECT_FALSE(client.responses().at(1).m_Headers.contains("connection"));

    const ProcessResult curl = runProcess(QStringLiteral("curl"), {"-sS", "--max-time", "30", "-w", "%{num_connects}",
                                                                   url("/a"), url("/b")});
    ASSERT_EQ(curl.m_ExitCode, 0) << text(curl.m_Errors);
    EXPECT_EQ(text(curl.m_Output), "ok1ok0"); // the second transfer reused the connection
}

TEST_F(HttpServer, closesAfterTheResponseWhenTheClientAsks)
{
    struct Case
    {
        const char* request;
        QByteArray body; // written in two pieces when non-empty, else end("ok")
        const char* expectedBody;
        const char* connectionHeader;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", {}, "ok", "close"},
        {"GET / HTTP/1.0\r\n\r\n", {}, "ok", "close"},
        // An HTTP/1.0 client knows no chunks: a body of unknown length runs
        // until the connection closes.
        {"GET / HTTP/1.0\r\n\r\n", "stream", "stream", "close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const QByteArray body = c.body;
        m_Handler = [body](CHttpServerRequest* request, CHttpServerResponse* response) {
            QObject::connect(request, &CHttpServerRequest::end, response, [response, body] {
                if (body.isEmpty()) {
                    response->end("ok");
                } else {
                    response->write(body.left(2));
                    response->write(body.mid(2));
                    response->end();
                }
            });
        };
        RawClient client;
        ASSERT_TRUE(client.connectTo(port()));
        client.send(c.request);
        ASSERT_TRUE(client.waitForClose());
        ASSERT_EQ(client.responses().size(), 1);
        EXPECT_EQ(text(client.responses().first().m_Body), c.expectedBody);
        EXPECT_EQ(text(client.responses().first().m_Headers.value("connection")), c.connectionHeader);
    }

    m_Handler = replyWhenReceived("ok");
    RawClient keepAlive10;
    ASSERT_TRUE(keepAlive10.connectTo(port()));
    keepAlive10.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    ASSERT_TRUE(keepAlive10.waitForResponses(1));
    EXPECT_EQ(text(keepAlive10.responses().first().m_Headers.value("connection")), "keep-alive");
    EXPECT_FALSE(keepAlive10.isClosed());
}

TEST_F(HttpServer, sendsNoBodyForHeadRequests)
{
    m_Handler = replyWhenReceived("twelve bytes");
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.reader().expectBodylessResponse();
    client.send("HEAD /x HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(2));
    EXPECT_EQ(text(client.responses().at(0).m_Headers.value("content-length")), "12");
    EXPECT_TRUE(client.responses().at(0).m_Body.isEmpty());
    EXPECT_EQ(text(client.responses().at(1).m_Body), "twelve bytes");
    EXPECT_FALSE(client.reader().hasError());
}

TEST_F(HttpServer, keepsResponsesToTheirContentLength)
{
    m_Handler = [](CHttpServerRequest* request, CHttpServerResponse* response) {
        response->addHeader("Content-Length", "4");
        if (request->url().path() == QLatin1String("/long")) {
            response->write("abcdef"); // cut to the announced length
            response->end();
        } else {
            response->write("ab"); // short: only a close tells the client
            response->end();
        }
    };
    RawClient longClient;
    ASSERT_TRUE(longClient.connectTo(port()));
    longClient.send("GET /long HTTP/1.1\r\n\r\nGET /long HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(longClient.waitForResponses(2));
    EXPECT_EQ(text(longClient.responses().at(0).m_Body), "abcd");
    EXPECT_EQ(text(longClient.responses().at(1).m_Body), "abcd");

    RawClient shortClient;
    ASSERT_TRUE(shortClient.connectTo(port()));
    shortClient.send("GET /short HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(shortClient.waitForClose());
    EXPECT_EQ(text(shortClient.received().right(2)), "ab");
}

TEST_F(HttpServer, refusesHeaderLinesThatWouldSplitTheResponse)
{
    bool accepted = true;
    m_Handler = [&](CHttpServerRequest*, CHttpServerResponse* response) {
        accepted = response->addHeader("X-Name", "a\r\nSet-Cookie: stolen=1");
        accepted = accepted || response->addHeader("Bad Name", "x");
        response->end("ok");
    };
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(client.responses().first().m_Headers.contains("set-cookie"));
    EXPECT_FALSE(client.responses().first().m_Headers.contains("x-name"));
}

TEST_F(HttpServer, endsTheResponseWhenTheClientGoesAway)
{
    QPointer<CHttpServerRequest> request;
    QPointer<CHttpServerResponse> response;
    std::unique_ptr<QSignalSpy> done;
    m_Handler = [&](CHttpServerRequest* r, CHttpServerResponse* s) {
        request = r;
        response = s;
        done.reset(new QSignalSpy(s, &CHttpServerResponse::done));
        s->addHeader("Content-Type", "text/event-stream");
        s->write("data: {}\n\n"); // a stream that never ends by itself
    };
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET /sse HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return client.received().contains("data: {}"); }));
    ASSERT_TRUE(response);
    EXPECT_NE(response->connection(), nullptr);

    client.socket().abort();
    ASSERT_TRUE(waitUntil([&] { return request.isNull() && response.isNull(); }));
    ASSERT_EQ(done->size(), 1);
    EXPECT_FALSE(done->first().first().toBool());
    EXPECT_TRUE(waitUntil([&] { return m_Server->connectionCount() == 0; }));
}

TEST_F(HttpServer, reportsDoneOnceAndDeletesTheExchangeAfterIt)
{
    QPointer<CHttpServerRequest> request;
    QPointer<CHttpServerResponse> response;
    std::unique_ptr<QSignalSpy> done;
    m_Handler = [&](CHttpServerRequest* r, CHttpServerResponse* s) {
        request = r;
        response = s;
        done.reset(new QSignalSpy(s, &CHttpServerResponse::done));
        QObject::connect(r, &CHttpServerRequest::end, s, [s] {
            EXPECT_TRUE(s->end("x"));
            EXPECT_FALSE(s->end("again"));
            EXPECT_FALSE(s->write("more"));
        });
    };
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));
    ASSERT_TRUE(waitUntil([&] { return request.isNull() && response.isNull(); }));
    ASSERT_EQ(done->size(), 1);
    EXPECT_TRUE(done->first().first().toBool());
    EXPECT_FALSE(client.isClosed());
}

TEST_F(HttpServer, refusesOversizedOrBrokenRequestsAndGoesOnServingOthers)
{
    CHttpLimits limits;
    limits.m_MaxBodySize = 1000;
    startServer(limits);
    m_Handler = replyWhenReceived("ok");

    QByteArray manyHeaders = "GET / HTTP/1.1\r\n";
    manyHeaders.reserve(6 * 1000 * 1000);
    for (int i = 0; i < 1000 * 1000; ++i)
        manyHeaders += "a:b\r\n";
    manyHeaders += "\r\n";

    struct Case
    {
        const char* name;
        QByteArray request;
        int status;
        bool mayCloseSilently; // the client is still sending when refused
    };
    const Case cases[] = {
        {"100 KiB header line", "GET / HTTP/1.1\r\nX-Big: " + QByteArray(100 * 1024, 'a') + "\r\n\r\n", 431, true},
        {"a million tiny headers", manyHeaders, 431, true},
        {"malformed request line", "GET\x01/ HTTP/1.1\r\n\r\n", 400, false},
        {"garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400, false},
        {"target too long", "GET /" + QByteArray(limits.m_MaxUrlLength, 'u') + " HTTP/1.1\r\n\r\n", 414, false},
        {"announced body too large", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", 413, false},
        {"chunked body too large",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + QByteArray(1000, 'b') + "\r\n1\r\nb\r\n", 413,
         false},
        {"unsupported version", "GET / HTTP/3.0\r\n\r\n", 505, false},
        {"length and chunked together", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
         400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.connectTo(port()));
        client.send(c.request);
        EXPECT_TRUE(client.waitForClose());
        if (!c.mayCloseSilently || !client.responses().isEmpty()) {
            ASSERT_EQ(client.responses().size(), 1);
            EXPECT_EQ(client.responses().first().m_Status, c.status);
            EXPECT_EQ(text(client.responses().first().m_Headers.value("connection")), "close");
        }

        RawClient next;
        ASSERT_TRUE(next.connectTo(port()));
        next.send("GET / HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(next.waitForResponses(1));
        EXPECT_EQ(text(next.responses().first().m_Body), "ok");
    }
    // One good request after each case, and the two bodies over the limit,
    // whose heads were fine; nothing else reached the handler.
    EXPECT_EQ(m_RequestCount, int(std::size(cases)) + 2);
}

TEST_F(HttpServer, letsTheHandlerBoundTheBody)
{
    m_Handler = [](CHttpServerRequest* request, CHttpServerResponse* response) {
        if (request->url().path() == QLatin1String("/limit"))
            request->setMaxBodySize(10);
        else
            request->collectData(10);
        QObject::connect(request, &CHttpServerRequest::end, response, [response] { response->end("ok"); });
    };
    struct Case
    {
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"POST /limit HTTP/1.1\r\nContent-Length: 11\r\n\r\n" + QByteArray(11, 'a'), 413},
        {"POST /limit HTTP/1.1\r\nContent-Length: 10\r\n\r\n" + QByteArray(10, 'a'), 200},
        {"POST /collect HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\nghijkl\r\n0\r\n\r\n", 413},
        {"POST /collect HTTP/1.1\r\nContent-Length: 10\r\n\r\n" + QByteArray(10, 'a'), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.left(40).constData());
        RawClient client;
        ASSERT_TRUE(client.connectTo(port()));
        client.send(c.request);
        ASSERT_TRUE(client.waitForResponses(1));
        EXPECT_EQ(client.responses().first().m_Status, c.status);
    }
}

TEST_F(HttpServer, closesIdleAndSlowClients)
{
    CHttpLimits limits;
    limits.m_HeadTimeoutMs = 300;
    limits.m_IdleTimeoutMs = 300;
    startServer(limits);
    m_Handler = replyWhenReceived("ok");

    RawClient idle;
    ASSERT_TRUE(idle.connectTo(port()));
    EXPECT_TRUE(idle.waitForClose(5000));
    EXPECT_TRUE(idle.received().isEmpty());

    RawClient slowHead;
    ASSERT_TRUE(slowHead.connectTo(port()));
    slowHead.send("GET / HTTP/1.1\r\nHost: ");
    EXPECT_TRUE(slowHead.waitForClose(5000));
    ASSERT_EQ(slowHead.responses().size(), 1);
    EXPECT_EQ(slowHead.responses().first().m_Status, 408);

    RawClient slowBody;
    ASSERT_TRUE(slowBody.connectTo(port()));
    slowBody.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_TRUE(slowBody.waitForClose(5000));
    ASSERT_EQ(slowBody.responses().size(), 1);
    EXPECT_EQ(slowBody.responses().first().m_Status, 408);

    // A keep-alive connection is closed quietly once idle.
    RawClient keptAlive;
    ASSERT_TRUE(keptAlive.connectTo(port()));
    keptAlive.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(keptAlive.waitForResponses(1));
    EXPECT_TRUE(keptAlive.waitForClose(5000));
    EXPECT_EQ(keptAlive.responses().size(), 1);
}

TEST_F(HttpServer, waitsForSlowHandlersWithoutATimeOut)
{
    CHttpLimits limits;
    limits.m_HeadTimeoutMs = 100;
    limits.m_IdleTimeoutMs = 100;
    startServer(limits);
    m_Handler = [](CHttpServerRequest* request, CHttpServerResponse* response) {
        QObject::connect(request, &CHttpServerRequest::end, response,
                         [response] { QTimer::singleShot(400, response, [response] { response->end("late"); }); });
    };
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));
    EXPECT_EQ(text(client.responses().first().m_Body), "late");
}

TEST_F(HttpServer, refusesConnectionsBeyondTheLimit)
{
    CHttpLimits limits;
    limits.m_MaxConnections = 1;
    startServer(limits);
    // The only connection is busy with a request, so there is none to drop
    // for the newcomer.
    QPointer<CHttpServerResponse> held;
    m_Handler = [&](CHttpServerRequest*, CHttpServerResponse* response) { held = response; };

    RawClient first;
    ASSERT_TRUE(first.connectTo(port()));
    first.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return !held.isNull(); }));
    RawClient second;
    second.connectTo(port());
    EXPECT_TRUE(second.waitForClose());

    held->end("ok");
    ASSERT_TRUE(first.waitForResponses(1));
    EXPECT_EQ(text(first.responses().first().m_Body), "ok");
}

TEST_F(HttpServer, stopsListeningButServesOpenConnections)
{
    m_Handler = replyWhenReceived("ok");
    RawClient open;
    ASSERT_TRUE(open.connectTo(port()));
    ASSERT_TRUE(waitUntil([&] { return m_Server->connectionCount() == 1; }));
    const quint16 oldPort = port();

    m_Server->stopListening();
    EXPECT_FALSE(m_Server->isListening());
    RawClient refused;
    EXPECT_FALSE(refused.connectTo(oldPort));

    open.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(open.waitForResponses(1));
    EXPECT_EQ(text(open.responses().first().m_Body), "ok");
}

TEST_F(HttpServer, endsOpenResponsesWhenDeleted)
{
    QPointer<CHttpServerResponse> response;
    std::unique_ptr<QSignalSpy> done;
    m_Handler = [&](CHttpServerRequest*, CHttpServerResponse* s) {
        response = s;
        done.reset(new QSignalSpy(s, &CHttpServerResponse::done));
        s->write("partial");
    };
    RawClient client;
    ASSERT_TRUE(client.connectTo(port()));
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return !response.isNull(); }));

    delete m_Server;
    m_Server = nullptr;
    ASSERT_EQ(done->size(), 1);
    EXPECT_FALSE(done->first().first().toBool());
    EXPECT_TRUE(waitUntil([&] { return response.isNull(); }));
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(HttpServer, listensOnIPv6AndOnAllAddresses)
{
    QString remoteAddress;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        remoteAddress = request->remoteAddress();
        QObject::connect(request, &CHttpServerRequest::end, response, [response] { response->end("ok"); });
    };

    CHttpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback here";
    probe.stopListening();

    startServer(CHttpLimits(), QHostAddress::LocalHostIPv6);
    {
        RawClient client;
        ASSERT_TRUE(client.connectTo(port(), QHostAddress::LocalHostIPv6));
        client.send("GET / HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(client.waitForResponses(1));
        EXPECT_EQ(remoteAddress, QStringLiteral("::1"));
    }
    // The same port number on IPv4 may be another test process's: what
    // matters is that this server never takes a connection there.
    remoteAddress.clear();
    RawClient wrongFamily;
    if (wrongFamily.connectTo(port(), QHostAddress::LocalHost)) {
        wrongFamily.send("GET / HTTP/1.1\r\n\r\n");
        wrongFamily.waitForResponses(1, 3000);
        EXPECT_TRUE(remoteAddress.isEmpty()) << qPrintable(remoteAddress);
    }

    startServer(CHttpLimits(), QHostAddress::Any);
    const struct
    {
        QHostAddress address;
        const char* seenAs;
    } peers[] = {{QHostAddress(QHostAddress::LocalHost), "127.0.0.1"}, {QHostAddress(QHostAddress::LocalHostIPv6), "::1"}};
    for (const auto& peer : peers) {
        RawClient client;
        ASSERT_TRUE(client.connectTo(port(), peer.address));
        client.send("GET / HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(client.waitForResponses(1));
        EXPECT_EQ(remoteAddress, QLatin1String(peer.seenAs));
    }
}

TEST_F(HttpServer, failsToListenOnATakenPort)
{
    CHttpServer second;
    EXPECT_FALSE(second.listen(QHostAddress::LocalHost, port()));
    EXPECT_FALSE(second.errorString().isEmpty());
    EXPECT_FALSE(second.isListening());
}
