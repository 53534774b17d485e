// One client connection of CHttpServer: reads requests off the socket, one at
// a time and in order (a pipelined request is taken up once the response
// before it is done and the client has read most of it), hands each out with
// its response, enforces the limits and time-outs, and closes on errors with
// a short 4xx/5xx answer. When the client goes away, the open response
// reports done(false) and the request and response are deleted.
//
// A handler runs inside the connection's own frames (readyRead, then the
// parser) and may spin a local event loop there while it waits for another
// server. The client may go meanwhile: the connection then counts as closed
// at once (the handler's answer goes nowhere), but it reports done(false)
// and deletes itself, its request and its response only once those frames
// have returned.
#pragma once

#include "platform/http/CHttpLimits.h"
#include "platform/http/CHttpRequestParser.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

class CHttpServerConnection : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of the socket, which must be connected (a TLS socket
    // may still be in its handshake).
    CHttpServerConnection(QTcpSocket* socket, const CHttpLimits& limits, QObject* parent = nullptr);
    ~CHttpServerConnection() override;

    QTcpSocket* socket() const { return m_Socket; }
    bool isEncrypted() const;
    const QString& remoteAddress() const { return m_RemoteAddress; }
    quint16 remotePort() const { return m_RemotePort; }
    bool isClosed() const { return m_Closed; }
    // True while the connection waits for the head of a request (the first
    // or a further one) and owes the client nothing: dropping it loses no
    // answer. headWaitMs() tells for how long it has waited.
    bool isWaitingForHead() const;
    qint64 headWaitMs() const { return m_HeadWait.elapsed(); }

    // Drops the connection at once; the open response reports done(false).
    void abort();

signals:
    void newRequest(CHttpServerRequest* request, CHttpServerResponse* response);
    // The connection is gone; the object deletes itself afterwards.
    void closed();

private:
    friend class CHttpServerRequest;
    friend class CHttpServerResponse;

    enum State { StateReadingHead, StateReadingBody, StateAwaitingResponse, StateClosing };

    // Marks the connection's frames on the stack while handlers may run.
    class CHandlerScope
    {
    public:
        explicit CHandlerScope(CHttpServerConnection* connection);
        ~CHandlerScope();
        CHandlerScope(const CHandlerScope&) = delete;
        CHandlerScope& operator=(const CHandlerScope&) = delete;

    private:
        CHttpServerConnection* m_Connection;
    };

    void processInput();
    void scheduleProcessInput();
    void startRequest();
    void finishRequest();
    void advance();
    void waitForHead();
    qint64 bodyTimeLeft() const;
    void armBodyTimer();
    void failRequest(int status, const QByteArray& text);
    void closeGracefully();
    void lingerOnceFlushed();
    void discardInput();
    qint64 pendingOutput() const;
    void tearDown();
    void finishTearDown();
    void releaseExchange(bool orphan);
    void restartTimer(int ms);
    void onTimeout();
    void onBytesWritten();

    // Used by the request and response of this connection.
    void writeToSocket(const QByteArray& bytes);
    void responseFinished(CHttpServerResponse* response, bool keepOpen);
    void requestBodyLimitChanged(CHttpServerRequest* request);
    // Drops a client that leaves more than the stream bound unread; true
    // when it was dropped.
    bool dropIfBacklogged();
    // The response is a long-lived stream: what it holds unsent counts
    // against the bound of all streams (CHttpStreamBudget) until it ends.
    void enterStreamBudget();
    void leaveStreamBudget();
    void reportToStreamBudget();
    void collectOverflow(CHttpServerRequest* request);

    QTcpSocket* m_Socket = nullptr;
    CHttpLimits m_Limits;
    CHttpRequestParser m_Parser;
    QString m_RemoteAddress;
    quint16 m_RemotePort = 0;
    QTimer m_Timer;
    State m_State = StateReadingHead;
    QByteArray m_Input;
    int m_InputOffset = 0;
    QPointer<CHttpServerRequest> m_Request;
    QPointer<CHttpServerResponse> m_Response;
    bool m_ResponseDone = false;
    bool m_KeepOpen = true;
    bool m_Processing = false;
    bool m_ProcessScheduled = false;
    bool m_Closed = false;
    bool m_Lingering = false;
    // Frames of this connection that may run handlers, and a tear-down that
    // waits for them to return.
    int m_HandlerDepth = 0;
    bool m_TearDownPending = false;
    // The last answer is still largely unsent; the next request waits.
    bool m_OutputBlocked = false;
    bool m_InStreamBudget = false;
    QElapsedTimer m_HeadWait;
    // Since the head of the request whose body is read; body bytes received
    // and when the last input arrived, on that clock.
    QElapsedTimer m_BodyClock;
    qint64 m_BodyBytes = 0;
    qint64 m_LastBodyInputMs = 0;
    qint64 m_Discarded = 0;
};
