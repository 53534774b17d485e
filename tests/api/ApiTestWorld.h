// The local server under test: CHttpApi listening on a free 127.0.0.1 port,
// with recording answers on the routes whose handlers live elsewhere, and the
// clients that talk to it (a raw socket, curl and python3 as processes).
#pragma once

#include "api/CHttpApi.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

class CHttpResponse;

namespace apitest {

// Runs the event loop (deferred deletes included) until the condition holds
// or the time is up; returns the condition. The default limit only ends a
// hang: on two busy cores a login through the registration stand-in alone
// took more than ten seconds.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

// A port that was free a moment ago.
quint16 freePort();

// A new session of the web GUI's API in the session store, as a login
// opens it: its "name=value", for a Cookie header.
QByteArray apiSessionCookie();

struct Reply
{
    bool m_Complete = false;
    int m_Status = 0;
    QMap<QByteArray, QByteArray> m_Headers; // names in lower case
    QByteArray m_Body;                      // chunked framing removed
    QByteArray m_Raw;
    QByteArray header(const char* name) const { return m_Headers.value(QByteArray(name)); }
    bool hasHeader(const char* name) const { return m_Headers.contains(QByteArray(name)); }
};

// Sends the bytes as they are and reads until the server closes (or the
// time is up, which only ends a hang). The request should ask for
// "Connection: close".
Reply rawRequest(quint16 port, const QByteArray& request,
                 const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), int timeoutMs = 60000);

// A request sent at once whose reply is read while the event loop runs, so
// that a test can keep several requests open at the same time.
class PendingRequest
{
public:
    PendingRequest(quint16 port, const QByteArray& request);
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    // The server has closed the connection.
    bool isDone() const;
    // The reply as far as it came.
    Reply reply() const;

private:
    struct SState;
    std::unique_ptr<SState> m_State;
};

struct ProcessResult
{
    int m_ExitCode = -1;
    QByteArray m_Output;
    QByteArray m_Errors;
};
// Runs a program to its end while the event loop (and so the server) runs.
ProcessResult runProcess(const QString& program, const QStringList& arguments, int timeoutMs = 60000,
                         const QByteArray& input = QByteArray());

struct RoutedRequest
{
    QString m_Route;
    QString m_Root;
    int m_ApiType = -1;
};

class ApiServerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static CHttpApi* api() { return CHttpApi::instance(); }
    // The real routes, and the account "alice" logged in on device 42 with
    // the API password "pw" for Basic authorization.
    static void logInAsAlice();
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(m_Port); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_Port).arg(path); }
    // A GET with "Connection: close" and the Host of the server, plus the
    // given header lines ("Name: value").
    Reply get(const QByteArray& path, const QList<QByteArray>& headers = {}) const;
    Reply request(const QByteArray& method, const QByteArray& path, const QList<QByteArray>& headers,
                  const QByteArray& body = QByteArray()) const;
    // curl with the given arguments; the result's output is the body.
    ProcessResult curl(const QStringList& arguments) const;

    // Restarts the server on this address text; listen's result.
    bool listenOn(const QString& addressText);
    // Listens on every address, on ports of its own: a port free on the
    // loopback address may be the local end of another program's connection
    // on the machine's other addresses, so a few pairs are tried.
    bool listenOnAllAddresses();

    quint16 m_Port = 0;
    quint16 m_WebSocketPort = 0;
    // What the recording answers saw, in order.
    QList<RoutedRequest> m_Routed;
    // When set, requests under "/files" are answered by an object this
    // makes (a probe of the response base), and are not recorded.
    std::function<void(CHttpServerRequest*, CHttpServerResponse*, CHttpApi*)> m_FilesHandler;
};

} // namespace apitest
