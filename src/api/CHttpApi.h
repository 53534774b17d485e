// The local HTTP server: the one door through which the web GUI in a browser,
// the file-manager shell extension and other local clients reach the client.
// It listens where the settings say (in web-GUI mode on 127.0.0.1:45455 by
// default), optionally over TLS, and hands each request by its path to a new
// answer object that serves it and deletes itself when done. Beside it runs
// the WebSocket event server of the JSON API.
//
// Any web page the user visits can send requests to this server, so before a
// request is routed its Host header must name this server (else 421), a
// request that would act must not come from a foreign page (else 403), and
// bodies are bounded (64 KiB, uploads excepted).
//
// The instance lives on the thread that first asks for it (the kernel thread
// in the program); the server, its requests and every answer live there too.
#pragma once

#include "api/CLocalOriginPolicy.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class CHttpServer;
class CHttpServerRequest;
class CHttpServerResponse;
class CServerSideEventHub;
class CWebSocketServer;

// Address and port of a listen address text, as getLocalUrl reads it: "P"
// alone is a port on all addresses, "A:P" an IPv4 address and port, "[A]:P"
// an IPv6 address and port; a part that does not parse stays Any or 0.
QPair<QHostAddress, quint16> splitServerAddress(const QString& addressText);

class CHttpApi : public QObject, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CHttpApi)

protected:
    CHttpApi();

public:
    ~CHttpApi() override;

    // The largest request body any route but the uploads accepts.
    static constexpr qint64 c_MaxBodySize = 64 * 1024;
    // Where the web GUI listens when no address is configured.
    static const char* const c_DefaultListenAddress;

    // The answer objects of the routes served by other parts of the server
    // (JSON API, file handlers, event streams) and the WebSocket server are
    // made through these, so that the router does not depend on them and a
    // test can see what it routed where. Each makes its answer object, which
    // serves the request and deletes itself. defaultRoutes() serves files,
    // previews and the event stream, answers the others with the JSON error
    // "Requested resource not found" (44, 404), makes the WebSocket server.
    struct Routes
    {
        using JsonApi = std::function<void(CHttpServerRequest* request, CHttpServerResponse* response,
                                           const QString& root, CHttpApi* api, int apiType, bool isPipeRequest)>;
        using Handler = std::function<void(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)>;
        using WebSocketServer = std::function<CWebSocketServer*(bool secure)>;

        JsonApi m_JsonApi;
        Handler m_Files;
        Handler m_Inbox;
        Handler m_Backup;
        Handler m_Preview;
        Handler m_CsvExport;
        Handler m_QrCode;
        Handler m_Zip;
        Handler m_ServerSideEvents;
        WebSocketServer m_WebSocketServer;
    };
    static Routes defaultRoutes();
    void setRoutes(const Routes& routes) { m_Routes = routes; }
    const Routes& routes() const { return m_Routes; }

    // (Re)starts the HTTP server and the WebSocket server on the configured
    // address ("http-api-port"; with useDefaultAddress and no setting, the
    // built-in one). False when nothing should listen (no address), the
    // address is not a numeric address and port, the port cannot be taken,
    // a configured TLS key or certificate does not load, or the WebSocket
    // server cannot listen.
    bool listen(bool useDefaultAddress);
    // The URL under which a browser on this machine reaches path.
    QUrl getLocalUrl(QString path) const;

    bool isListening() const;
    bool isSecure() const;
    // The address text the server listens on; empty while it does not.
    QString listenAddressText() const;
    CWebSocketServer* webSocketServer() const { return m_WebSocketServer; }
    // What carries the switchboard's signals to the "/sse" streams, made on
    // first use on this object's thread.
    CServerSideEventHub* eventHub();

    // The checks of the local origin policy for this server's address, port
    // and scheme; answers refuse everything while the server does not listen.
    CLocalOriginPolicy originPolicy() const;
    bool isOwnOrigin(const QByteArray& origin) const { return originPolicy().isOwnOrigin(origin); }

public slots:
    // Stops the HTTP server and the WebSocket server; finished() follows.
    void shutdown();
    void onNewRequest(CHttpServerRequest* request, CHttpServerResponse* response, bool isPipeRequest);
    // Hooks for a mounted virtual file system, which this client does not
    // have; nothing connects them.
    void onSpaceAddedForFuse(quint32 spaceID);
    void onSpaceDeletedForFuse(quint32 spaceID);
    void onVirtualSpaceChanged(quint32 spaceID, bool isVirtual);

signals:
    void finished();

private:
    bool internalListen(const QString& addressText);
    void setListenState(const QString& addressText, bool secure);
    void route(CHttpServerRequest* request, CHttpServerResponse* response, bool isPipeRequest);
    void refuse(CHttpServerRequest* request, CHttpServerResponse* response, quint16 status, const QByteArray& text);

    CHttpServer* m_Server = nullptr;
    CWebSocketServer* m_WebSocketServer = nullptr;
    CServerSideEventHub* m_EventHub = nullptr;
    // The screen manager builds local URLs on the main thread while the
    // server (re)starts on the kernel thread: the address text and the
    // scheme are read and written under this lock only.
    mutable QMutex m_UrlMutex;
    QString m_ListenAddressText;
    bool m_Secure = false;
    Routes m_Routes;
};
