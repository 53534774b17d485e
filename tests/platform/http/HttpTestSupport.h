// Clients for the HTTP server tests: a raw socket client that reads the
// server's responses with an independent parser, curl and openssl run as
// processes, and a wait that runs the event loop until a condition holds.
#pragma once

#include "platform/http/CHttpHeaders.h"
#include "platform/http/CHttpServer.h"

#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QTcpSocket>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <http_parser.h>

namespace httptest {

// Runs the event loop (deferred deletes included) until the condition holds
// or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
// Runs pending deferred deletes, as the event loop would.
void flushDeletes();

struct ParsedResponse
{
    int m_Status = 0;
    CHttpHeaders m_Headers; // names in lower case
    QByteArray m_Body;
};

// Splits what a server sent into responses.
class ResponseReader
{
public:
    ResponseReader();
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;

    // The next response answers a HEAD request and has no body.
    void expectBodylessResponse() { m_Bodyless.append(true); }
    void feed(const QByteArray& bytes);
    // The connection closed: ends a body that runs until the close.
    void finish();

    const QList<ParsedResponse>& responses() const { return m_Responses; }
    bool hasError() const { return m_Error; }

private:
    static int onStatus(http_parser* parser, const char* at, size_t length);
    static int onHeaderField(http_parser* parser, const char* at, size_t length);
    static int onHeaderValue(http_parser* parser, const char* at, size_t length);
    static int onHeadersComplete(http_parser* parser);
    static int onBody(http_parser* parser, const char* at, size_t length);
    static int onMessageComplete(http_parser* parser);

    http_parser m_Parser;
    http_parser_settings m_Settings;
    ParsedResponse m_Current;
    QByteArray m_Field;
    QByteArray m_Value;
    bool m_InValue = false;
    QList<bool> m_Bodyless;
    QList<ParsedResponse> m_Responses;
    bool m_Error = false;
};

class RawClient
{
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool connectTo(quint16 port, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    void send(const QByteArray& bytes);
    // Waits until this many responses (100 Continue included) have arrived.
    bool waitForResponses(int count, int timeoutMs = 10000);
    bool waitForClose(int timeoutMs = 10000);
    bool isClosed() const { return m_Socket.state() == QAbstractSocket::UnconnectedState; }

    const QList<ParsedResponse>& responses() const { return m_Reader.responses(); }
    const QByteArray& received() const { return m_Received; }
    ResponseReader& reader() { return m_Reader; }
    QTcpSocket& socket() { return m_Socket; }

private:
    void readAvailable();

    ResponseReader m_Reader;
    QByteArray m_Received;
    bool m_Finished = false;
    QTcpSocket m_Socket;
};

struct ProcessResult
{
    int m_ExitCode = -1;
    QByteArray m_Output;
    QByteArray m_Errors;
};

// Runs a program to its end while the event loop (and so the server) runs.
ProcessResult runProcess(const QString& program, const QStringList& arguments, int timeoutMs = 60000);

// Peak resident memory of this process since the last reset, in KiB, and the
// reset of that mark; -1 where /proc does not tell.
qint64 peakResidentKiB();
bool resetPeakResident();
qint64 currentResidentKiB();

} // namespace httptest

namespace httptest {

using Handler = std::function<void(CHttpServerRequest* request, CHttpServerResponse* response)>;

// A server on 127.0.0.1 at a free port whose requests go to m_Handler.
class HttpServerFixture : public ::testing::Test
{
protected:
    void SetUp() override { startServer(CHttpLimits()); }
    void TearDown() override;

    void startServer(const CHttpLimits& limits, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return m_Server->serverPort(); }
    QString url(const QString& path) const;

    CHttpServer* m_Server = nullptr;
    Handler m_Handler;
    int m_RequestCount = 0;
};

// A handler that answers every request with the text once it has arrived.
Handler replyWhenReceived(const QByteArray& text);

// Bytes as a string for GoogleTest's messages.
inline std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace httptest
