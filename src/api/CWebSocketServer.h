// The WebSocket event server of the JSON API: browser pages logged in to the
// API keep a WebSocket open here and get every change the program announces
// on the switchboard as one JSON text message {"data": ..., "event": ...}.
// The server only speaks; what clients send is never read. A client may
// ping and close, nothing more: a data message (its first frame), a frame or
// message over kMaxIncomingBytes, or pings whose answers it leaves unread
// past the bound of its backlog (below) close it, and what a client's
// connection reads in at a time is kReadBufferBytes, so that what a client
// sends never makes the program hold more than these few bytes for it.
//
// Only clients with a live "api" session are served: the session named by
// the handshake's cookie is checked when the client connects, and again
// before the next messages whenever a session of the store has ended
// (logout, invalidation) or the client's own session's time may have run
// out, so a session that expires or is logged out ends its WebSocket at the
// next event. The server listens on the HTTP API's own address only, and
// reads each handshake's head itself before any WebSocket answer: one naming
// another host gets 421, one from a page of a foreign origin 403, one too
// large or too slow in coming the HTTP server's own errors, all as plain
// HTTP, and the connection is closed. Only a head that passes goes on to the
// WebSocket handshake.
//
// The events of a burst are written as batches: the switchboard's signals are
// taken into a CEventQueue at once and handled in short slices, each event's
// message is built once, and the messages of a slice (at most kBatchBytes)
// go to every client in one pass, which may go on over the next slices: a
// slice lasts a few milliseconds, writing included, so that requests are
// served between two slices however many clients there are.
//
// What waits unsent for a client is bounded as for the HTTP API's event
// streams: a client with more than CHttpLimits::m_MaxStreamBacklog unread, or
// one that has taken nothing of its backlog for the idle time-out, is dropped
// when the next batch comes or when its next input has been answered; and what all event clients hold together is
// bounded by CHttpStreamBudget, which drops the slowest first. The system's
// send buffer of a client's socket is CHttpLimits::m_StreamSendBuffer, so
// that what a client leaves unread waits under these bounds.
//
// A client leaves in one place (endClient), whatever signal brings its end:
// the lists are walked as copies, and a client that has gone is never touched
// again, even when its end arrives in the middle of a send to it.
#pragma once

#include "api/CEventBatchWriter.h"
#include "api/CEventQueue.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "platform/http/CHttpSslConfig.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>

class CHttpHeaders;
class QTcpSocket;
class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

class CWebSocketServer : public QObject
{
    Q_OBJECT

public:
    // Whether a handshake's Origin header (empty when none) may connect.
    using OriginCheck = std::function<bool(const QByteArray& origin)>;

    explicit CWebSocketServer(bool secure, QObject* parent = nullptr);
    ~CWebSocketServer() override;

    // The port web clients connect to: "http-websocket-port" when set, else
    // the HTTP API's port plus one (45456 beside the default 45455).
    static quint16 getPort();

    bool isSecure() const { return m_Secure; }
    // Where listen() listens (default: the loopback address), the pair the
    // secure mode presents, and the Origin check of handshakes (default: a
    // handshake without Origin only). The HTTP API sets all three to its own.
    void setListenAddress(const QHostAddress& address) { m_ListenAddress = address; }
    void setSslConfig(const CHttpSslConfig& config) { m_SslConfig = config; }
    void setOriginCheck(const OriginCheck& check) { m_OriginCheck = check; }

    // Starts listening at getPort(); whether it listens.
    virtual bool listen();
    // Stops listening and drops the open connections.
    virtual void close();
    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    int clientCount() const { return m_Clients.size(); }

    // A slice builds no more than this many bytes of messages before they
    // are written.
    static constexpr int kBatchBytes = 64 * 1024;
    // The largest frame and message a client may send (a ping or a close
    // has at most 125 bytes), and what its connection reads in at a time.
    static constexpr int kMaxIncomingBytes = 4 * 1024;
    static constexpr int kReadBufferBytes = 64 * 1024;
    // What the served clients' connections hold: unsent bytes and input
    // not yet taken.
    qint64 heldBytes() const;

    // Whether the client's handshake cookie names a live "api" session;
    // if not, the client is closed (1000, "Invalid/missing session"), leaves
    // the client list and is deleted later.
    bool checkSession(QWebSocket* client);
    // The HTTP status (0: none) that refuses a complete handshake head: 421
    // when its Host does not name this server as the HTTP API's allow-list
    // does, 403 when it comes from a page of a foreign origin.
    int refusalOf(const CHttpHeaders& headers) const;
    // The event message to every client whose session is still valid, with
    // the other messages of its burst; the others are closed and leave the
    // list.
    void sendEvent(const QString& event, const QVariant& data);
    // Handles the events taken so far and writes their messages now.
    void flushEvents();
    // Whether events taken are still to be handled or written.
    bool hasEventsPending() const { return !m_Events.isIdle(); }
    // The text of the event message.
    static QByteArray eventMessage(const QString& event, const QVariant& data);

public slots:
    void onNewConnection();
    void onDisconnect();
    void onFileEntryChanged(CDBFile fileEntry);
    void onSpaceModified(quint32 spaceID);
    void onNewActivities(quint32 spaceID);
    void onVersionEntryChanged(CDBVersion version);
    void onGotInvitation(bool newInvitation);
    void onInvitationFailed(quint32 spaceId, QString userNameOrEmail, QString message);
    void onUserModified(quint32 spaceID, quint32 userID);
    void onProfileChanged();
    void onSpaceSettingsChanged();

private slots:
    void onOriginAuthenticationRequired(QWebSocketCorsAuthenticator* authenticator);

private:
    class CListener;
    struct CPendingHead;

    void acceptConnection(qintptr socketDescriptor);
    // Reads what has come of a connection's handshake head without taking
    // it from the socket, and refuses or hands on the connection once the
    // head is complete.
    void readHead(QTcpSocket* socket);
    // A plain HTTP answer to a handshake head, after which the connection
    // closes.
    void refuseHead(QTcpSocket* socket, int status, const QByteArray& text);
    void onHeadTimeout(QTcpSocket* socket);
    // Forgets a connection that never became a WebSocket and deletes it later.
    void dropPending(QTcpSocket* socket);
    void abortPending();

    struct CClient;
    enum EndHow { EndGone, EndAbort, EndNoSession, EndSentData };
    // Messages, each with the number of its event.
    using Batch = QList<QPair<quint64, QString>>;

    // Checks the client's session afresh and notes until when the check holds.
    bool checkClientSession(CClient& client);
    // Whether the check still holds, else checks again; false (and the
    // client closed) when the session is gone.
    bool sessionHolds(CClient& client, quint64 endCount, const QDateTime& now);
    // Whether the client leaves too much unread, or for too long, to be
    // sent more.
    bool isBacklogged(CClient& client);
    void dropClient(QWebSocket* client);
    // The one place a client leaves the list: it is forgotten, closed as
    // how says and deleted later. Nothing of it is touched afterwards.
    void endClient(QWebSocket* socket, EndHow how);
    // After the input of a client's connection was handled (pings answered):
    // drops the client when the answers pile up past its bound.
    void onClientInput(QTcpSocket* transport);
    // Writes the messages built to every client, client after client, until
    // the deadline; true once every client has them.
    bool writeBatch(const QDeadlineTimer& deadline);
    // Writes the batch to one client and drops it when it leaves too much
    // unread.
    void writeTo(CClient& client, const Batch& batch, quint64 endCount, const QDateTime& now);

    const bool m_Secure = false;
    // Only upgrades the connections handed to it; it never listens itself.
    QWebSocketServer* m_Server = nullptr;
    CListener* m_Listener = nullptr;
    QSslConfiguration m_SslConfiguration;
    // Connections whose handshake head is still being read or whose refusal
    // is going out.
    QHash<QTcpSocket*, QSharedPointer<CPendingHead>> m_Pending;
    // The served clients in the order they connected, and each by its socket.
    QList<QSharedPointer<CClient>> m_Clients;
    QHash<QWebSocket*, QSharedPointer<CClient>> m_ClientOf;
    // Connections handed to the WebSocket handshake, until they are served
    // (or go), and the served clients by their connection.
    QList<QPointer<QTcpSocket>> m_Upgrading;
    QHash<QTcpSocket*, QSharedPointer<CClient>> m_ClientOfTransport;
    // The switchboard's events not yet handled; the messages built and being
    // written, and the size of those not yet being written.
    CEventQueue m_Events;
    CEventBatchWriter<Batch, QSharedPointer<CClient>> m_Writer;
    qint64 m_BatchBytes = 0;
    QHostAddress m_ListenAddress = QHostAddress(QHostAddress::LocalHost);
    CHttpSslConfig m_SslConfig;
    OriginCheck m_OriginCheck;
    QElapsedTimer m_Clock;
};
