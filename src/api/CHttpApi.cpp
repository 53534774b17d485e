#include "api/CHttpApi.h"

#include "IniFile/CVersionNumber.h"
#include "api/CApiResponse.h"
#include "api/CBackupApi.h"
#include "api/CFilesApi.h"
#include "api/CHttpResponse.h"
#include "api/CInboxApi.h"
#include "api/CJsonApi.h"
#include "api/CPreviewApi.h"
#include "api/CServerSideEventHub.h"
#include "api/CServerSideEvents.h"
#include "api/CWebGui.h"
#include "api/CWebGuiZip.h"
#include "api/CWebSocketServer.h"
#include "api/CZipApi.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CUtil.h"
#include "platform/http/CHttpServer.h"

#include <QStringList>
#include <QThread>

KL_DEFINE_SINGLETON(CHttpApi, klHttpApi)

const char* const CHttpApi::c_DefaultListenAddress = "127.0.0.1:45455";

namespace {

bool isDecimalPort(const QString& text, quint16* port)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 0xFFFF)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}

} // namespace

QPair<QHostAddress, quint16> splitServerAddress(const QString& addressText)
{
    const QStringList parts = addressText.split(QLatin1Char(':'));
    QHostAddress address(QHostAddress::Any);
    quint16 port = 0;
    if (parts.size() == 1) {
        if (addressText.contains(QLatin1Char('.')))
            address.setAddress(addressText);
        else
            port = static_cast<quint16>(addressText.toUShort());
    } else if (parts.size() == 2) {
        address.setAddress(parts.at(0));
        port = static_cast<quint16>(parts.at(1).toUShort());
    } else {
        const int close = addressText.indexOf(QLatin1String("]:"));
        if (close < 0)
            address.setAddress(addressText);
        else {
            QString host = addressText.left(close);
            if (host.startsWith(QLatin1Char('[')))
                host.remove(0, 1);
            address.setAddress(host);
            port = static_cast<quint16>(addressText.mid(close + 2).toUShort());
        }
    }
    return qMakePair(address, port);
}

CHttpApi::CHttpApi()
    : m_Routes(defaultRoutes())
{
}

CHttpApi::~CHttpApi()
{
    delete m_WebSocketServer;
    delete m_Server;
    if (m_EventHub && m_EventHub->parent() != this)
        delete m_EventHub;
}

CServerSideEventHub* CHttpApi::eventHub()
{
    // Made by the first stream, on the serving thread, where its streams
    // live; this object may have been made on another thread (by whichever
    // asked for it first), and a child must live on its parent's thread.
    if (!m_EventHub)
        m_EventHub = new CServerSideEventHub(thread() == QThread::currentThread() ? this : nullptr);
    return m_EventHub;
}

CHttpApi::Routes CHttpApi::defaultRoutes()
{
    Routes routes;
    routes.m_JsonApi = [](CHttpServerRequest* request, CHttpServerResponse* response, const QString& root,
                          CHttpApi* api, int apiType, bool isPipeRequest) {
        new CJsonApi(request, response, root, api, static_cast<CJsonApi::ApiType>(apiType), isPipeRequest);
    };
    routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        (new CFilesApi(request, response, api))->run();
    };
    routes.m_Inbox = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        (new CInboxApi(request, response, api))->run();
    };
    routes.m_Backup = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        (new CBackupApi(request, response, api))->run();
    };
    routes.m_Preview = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        (new CPreviewApi(request, response, api))->run();
    };
    routes.m_CsvExport = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        (new CCSVExportApi(request, response, api))->run();
    };
    routes.m_QrCode = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        (new CQRCodeApi(request, response, api))->run();
    };
    routes.m_Zip = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        (new CZipApi(request, response, api))->run();
    };
    routes.m_ServerSideEvents = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api) {
        new CServerSideEvents(request, response, api);
    };
    routes.m_WebSocketServer = [](bool secure) { return new CWebSocketServer(secure); };
    return routes;
}

bool CHttpApi::listen(bool useDefaultAddress)
{
    // The old server goes at once: whatever this attempt gives, nothing
    // listens on the old address any more.
    delete m_Server;
    m_Server = new CHttpServer();
    setListenState(QString(), false);
    // The event hub of a server that served on another thread went with
    // that server's streams; the streams of this one make theirs here.
    if (m_EventHub && m_EventHub->thread() != QThread::currentThread()) {
        CServerSideEventHub* old = m_EventHub;
        m_EventHub = nullptr;
        if (old->thread() && old->thread()->isRunning())
            old->deleteLater();
        else
            delete old;
    }

    const QString keyPath = sSettings()->getSettingAsString(CSetting::HttpApiPrivateKey);
    const QString certificatePath = sSettings()->getSettingAsString(CSetting::HttpApiCertificate);
    // TLS asked for but not to be had: the server stays shut rather than
    // serve in clear what the user meant to protect.
    bool tlsFailed = false;
    if (!keyPath.isEmpty() || !certificatePath.isEmpty()) {
        CHttpSslConfig config;
        if (!keyPath.isEmpty())
            config.m_Key = CHttpSslConfig::loadKey(keyPath, QSsl::Rsa);
        if (!certificatePath.isEmpty())
            config.m_Certificate = CHttpSslConfig::loadCertificate(certificatePath);
        if (config.isUsable())
            m_Server->setSslConfig(config);
        else {
            tlsFailed = true;
            KL_CRITICAL << "Failed to load SSL configuration";
            if (config.m_Key.isNull())
                KL_CRITICAL << "Failed to load SSL key:" << keyPath;
            if (config.m_Certificate.isNull())
                KL_CRITICAL << "Failed to load SSL certificate:" << certificatePath;
        }
    }

    QString addressText = sSettings()->getSettingAsString(CSetting::HttpApiPort);
    if (addressText.isEmpty() && useDefaultAddress)
        addressText = QString::fromLatin1(c_DefaultListenAddress);

    const bool secure = m_Server->isSecure();
    delete m_WebSocketServer;
    const Routes::WebSocketServer makeWebSocketServer =
        m_Routes.m_WebSocketServer ? m_Routes.m_WebSocketServer : defaultRoutes().m_WebSocketServer;
    m_WebSocketServer = makeWebSocketServer(secure);

    if (tlsFailed || addressText.isEmpty())
        return false;
    if (!internalListen(addressText))
        return false;
    setListenState(addressText, secure);
    if (!m_WebSocketServer)
        return false;
    // The event server is reached where the API is, with the API's pair,
    // and only by the API's own pages (or by programs, which send no Origin).
    m_WebSocketServer->setListenAddress(m_Server->serverAddress());
    m_WebSocketServer->setSslConfig(m_Server->sslConfig());
    m_WebSocketServer->setOriginCheck(
        [this](const QByteArray& origin) { return origin.isEmpty() || isOwnOrigin(origin); });
    return m_WebSocketServer->listen();
}

bool CHttpApi::internalListen(const QString& addressText)
{
    if (CTask::s_AppState != 0)
        return false;
    setListenState(QString(), false);
    KL_INFO << "Starting api on port" << addressText;

    bool listening = false;
    quint16 port = 0;
    if (isDecimalPort(addressText, &port) && port != 0)
        listening = m_Server->listen(port);
    else {
        QStringList parts = addressText.split(QLatin1Char(':'));
        const QString portText = parts.takeLast();
        QString host = parts.join(QLatin1Char(':'));
        // "[::1]:P" is how an IPv6 address and port are written everywhere
        // else; one pair of brackets is dropped.
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        QHostAddress address;
        if (!host.isEmpty() && address.setAddress(host) && isDecimalPort(portText, &port) && port != 0)
            listening = m_Server->listen(address, port);
    }
    if (!listening) {
        KL_CRITICAL << "Failed to listen to" << addressText;
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    // Handled on the serving thread, wherever this object was made: the
    // connection, its response and the streams the request may open all
    // live there, and every stream enters and leaves the stream budget on
    // that thread. With this object as the context, a first call of
    // instance() on another thread (a page opened from the window) would
    // have the requests handled there, and a stream's connection would
    // report and leave the budget from the serving thread.
    const bool ok = connect(m_Server, &CHttpServer::newRequest, m_Server,
                            [this](CHttpServerRequest* request, CHttpServerResponse* response) {
                                onNewRequest(request, response, false);
                            });
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return true;
}

void CHttpApi::setListenState(const QString& addressText, bool secure)
{
    QMutexLocker locker(&m_UrlMutex);
    m_ListenAddressText = addressText;
    m_Secure = secure;
}

QString CHttpApi::listenAddressText() const
{
    QMutexLocker locker(&m_UrlMutex);
    return m_ListenAddressText;
}

bool CHttpApi::isSecure() const
{
    QMutexLocker locker(&m_UrlMutex);
    return m_Secure;
}

bool CHttpApi::isListening() const
{
    return m_Server && m_Server->isListening();
}

QUrl CHttpApi::getLocalUrl(QString path) const
{
    const QPair<QHostAddress, quint16> server = splitServerAddress(listenAddressText());
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QString scheme = isSecure() ? QStringLiteral("https") : QStringLiteral("http");
    const QHostAddress& address = server.first;
    QString host;
    if (address == QHostAddress(QHostAddress::Any) || address == QHostAddress(QHostAddress::AnyIPv4))
        host = QHostAddress(QHostAddress::LocalHost).toString();
    else if (address == QHostAddress(QHostAddress::AnyIPv6))
        host = QLatin1Char('[') + QHostAddress(QHostAddress::LocalHostIPv6).toString() + QLatin1Char(']');
    else if (address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + address.toString() + QLatin1Char(']');
    else
        host = address.toString();
    return QUrl(QStringLiteral("%1://%2:%3/%4").arg(scheme, host).arg(server.second).arg(path), QUrl::TolerantMode);
}

CLocalOriginPolicy CHttpApi::originPolicy() const
{
    if (!isListening())
        return CLocalOriginPolicy(QHostAddress(), 0, false);
    return CLocalOriginPolicy(m_Server->serverAddress(), m_Server->serverPort(), isSecure());
}

void CHttpApi::shutdown()
{
    if (m_Server) {
        disconnect(m_Server, &CHttpServer::newRequest, nullptr, nullptr);
        m_Server->stopListening();
        CHttpServer* server = m_Server;
        m_Server = nullptr;
        delete server;
    }
    // The event stream must not outlive the server that announced it.
    if (m_WebSocketServer)
        m_WebSocketServer->close();
    emit finished();
}

void CHttpApi::refuse(CHttpServerRequest* request, CHttpServerResponse* response, quint16 status,
                      const QByteArray& text)
{
    request->setMaxBodySize(c_MaxBodySize);
    auto* answer = new CHttpResponse(request, response, this);
    answer->generateReply(status, text);
}

void CHttpApi::onNewRequest(CHttpServerRequest* request, CHttpServerResponse* response, bool isPipeRequest)
{
    if (CTask::s_AppState != 0)
        return;
    response->addHeader(QByteArrayLiteral("Server"),
                        QByteArrayLiteral("Keldarine/") + CVersionNumber().toExtendedKernelString().toLatin1());
    // What a page may do here depends on where it came from, so caches must
    // keep answers apart by origin.
    response->addHeader(QByteArrayLiteral("Vary"), QByteArrayLiteral("Origin"));

    if (!isPipeRequest) {
        const CHttpHeaders& headers = request->headers();
        const CLocalOriginPolicy policy = originPolicy();
        // A request without Host can only be HTTP/1.0; no browser sends one,
        // so no foreign page can make it.
        const bool hostAllowed = headers.contains(QByteArrayLiteral("host"))
                                     ? policy.isAllowedHost(headers.value(QByteArrayLiteral("host")))
                                     : request->httpVersion() == "1.0";
        if (!hostAllowed) {
            refuse(request, response, 421, QByteArrayLiteral("Misdirected Request"));
            return;
        }
        const QByteArray origin = headers.value(QByteArrayLiteral("origin"));
        const QByteArray method = request->methodString();
        if (method == "OPTIONS" && !origin.trimmed().isEmpty() && !policy.isOwnOrigin(origin)) {
            refuse(request, response, 403, QByteArrayLiteral("Forbidden"));
            return;
        }
        if (!policy.isCrossSiteRequestAllowed(method, origin, headers.value(QByteArrayLiteral("referer")),
                                              headers.value(QByteArrayLiteral("content-type")))) {
            refuse(request, response, 403, QByteArrayLiteral("Forbidden"));
            return;
        }
    }
    route(request, response, isPipeRequest);
}

void CHttpApi::route(CHttpServerRequest* request, CHttpServerResponse* response, bool isPipeRequest)
{
    QString path = request->url().path(QUrl::FullyDecoded);
    CUtil::removeDirChar(path);

    const Routes defaults = defaultRoutes();
    auto handler = [&](const Routes::Handler& handler, const Routes::Handler& fallback, bool upload) {
        if (!upload)
            request->setMaxBodySize(c_MaxBodySize);
        (handler ? handler : fallback)(request, response, this);
    };
    auto jsonApi = [&](const QString& root, int apiType) {
        request->setMaxBodySize(CJsonApi::c_MaxBodySize);
        (m_Routes.m_JsonApi ? m_Routes.m_JsonApi : defaults.m_JsonApi)(request, response, root, this, apiType,
                                                                       isPipeRequest);
    };
    const bool webPortal = sSettings()->isWebportalAgent();
    const int apiType = webPortal ? 1 : 0;
    auto startsWith = [&path](const char* prefix) { return path.startsWith(QLatin1String(prefix)); };

    if (startsWith("/api/"))
        jsonApi(QStringLiteral("/api/"), apiType);
    else if (startsWith("/web/"))
        jsonApi(QStringLiteral("/web/"), 1);
    else if (startsWith("/webdav") || startsWith("/files"))
        handler(m_Routes.m_Files, defaults.m_Files, true);
    else if (startsWith("/inboxUpload"))
        handler(m_Routes.m_Inbox, defaults.m_Inbox, true);
    else if (startsWith("/backup"))
        handler(m_Routes.m_Backup, defaults.m_Backup, false);
    else if (startsWith("/preview"))
        handler(m_Routes.m_Preview, defaults.m_Preview, false);
    else if (startsWith("/csvexport"))
        handler(m_Routes.m_CsvExport, defaults.m_CsvExport, false);
    else if (startsWith("/qrcode"))
        handler(m_Routes.m_QrCode, defaults.m_QrCode, false);
    else if (startsWith("/zip"))
        handler(m_Routes.m_Zip, defaults.m_Zip, false);
    else if (startsWith("/login") || startsWith("/getLoginInformation") ||
             startsWith("/performExternalAuthentication") || startsWith("/requestResetPassword") ||
             startsWith("/tempPasswordLogin") || startsWith("/requestActivationEmail"))
        jsonApi(QStringLiteral("/"), apiType);
    else if (path == QLatin1String("/sse"))
        handler(m_Routes.m_ServerSideEvents, defaults.m_ServerSideEvents, false);
    else if (path == QLatin1String("/webguizip") && webPortal) {
        request->setMaxBodySize(c_MaxBodySize);
        new CWebGuiZip(request, response, this);
    } else {
        request->setMaxBodySize(c_MaxBodySize);
        new CWebGui(request, response, this);
    }
}

void CHttpApi::onSpaceAddedForFuse(quint32)
{
}

void CHttpApi::onSpaceDeletedForFuse(quint32)
{
}

void CHttpApi::onVirtualSpaceChanged(quint32, bool)
{
}
