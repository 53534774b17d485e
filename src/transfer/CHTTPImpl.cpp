#include "transfer/CHTTPImpl.h"

#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpLimits.h"
#include "transfer/ATransfer.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CMultipartFormData.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"
#include "transfer/CZODa3Args.h"

#include <QCryptographicHash>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>
#include <QThread>

CNAMPool CHTTPImpl::s_NAMPool;
QMutex CHTTPImpl::s_Mutex;
QSet<QByteArray> CHTTPImpl::s_LoggedCerts;

namespace {

// What Qt reads an upload's body through. A server may answer before the
// body is sent (413 for a body over its limit): the request has ended, and
// its owner closes and deletes the device, while Qt's network thread may
// still ask the reply for more of the body. Through this forwarder, which
// lives as long as the reply, such late reads find the device gone and end,
// instead of reading a deleted object.
class CUploadBodyForwarder : public QIODevice
{
public:
    explicit CUploadBodyForwarder(QIODevice* source) : m_Source(source)
    {
        // Unbuffered: every read goes to the source at this device's own
        // position, which Qt moves with seek() when it sends a body again.
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QIODevice::seek(source->pos());
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_Source && m_Source->isOpen() ? m_Source->size() : 0; }
    bool seek(qint64 pos) override
    {
        return m_Source && m_Source->isOpen() && m_Source->seek(pos) && QIODevice::seek(pos);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!m_Source || !m_Source->isOpen())
            return -1;
        if (m_Source->pos() != pos() && !m_Source->seek(pos()))
            return -1;
        return m_Source->read(data, maxSize);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QPointer<QIODevice> m_Source;
};

const int kPhraseUnknownNetworkError = 212;
const int kPhraseTimeout = 213;

const QByteArray kPropfindDisplayName =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:displayname/></D:prop>"
    "</D:propfind>";
const QByteArray kPropfindProperties =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:displayname/>"
    "<D:getcontentlength/><D:getcontenttype/><D:resourcetype/></D:prop></D:propfind>";
const QByteArray kPropfindListing =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:displayname/>"
    "<D:getcontentlength/><D:getlastmodified/><D:resourcetype/></D:prop></D:propfind>";
const QByteArray kPropfindFolderStamp =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getlastmodified/>"
    "<D:getetag/><D:resourcetype/></D:prop></D:propfind>";

// The text of a URL for the log: never its user name or password.
QString logText(const QUrl& url)
{
    return redactZODa3Secrets(url.toString(QUrl::RemoveUserInfo));
}

// Whether a reply that Qt finished without an error brought less body than
// its Content-Length announced: a connection closed mid-body can end that
// way. Only where the length counts the bytes delivered: not for HEAD, for
// bodiless statuses or for a body Qt unpacked.
bool endedShort(QNetworkReply* reply, const QString& method, qint64 bodyBytes)
{
    if (reply->error() != QNetworkReply::NoError || method == QLatin1String("HEAD"))
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status == 204 || status == 304)
        return false;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 && bodyBytes + reply->bytesAvailable() < length;
}

} // namespace

// ---- network-manager pool ----

CNAMPool::~CNAMPool()
{
    // The managers belong to threads that may be gone by now; they stay
    // reachable from the map until the process ends.
    QMutexLocker lock(&m_Mutex);
    m_Released = true;
}

QNetworkAccessManager* CNAMPool::aquire(const QByteArray& credentialKey)
{
    if (!CTask::isApplicationRunning())
        return nullptr;
    QMutexLocker lock(&m_Mutex);
    if (m_Released)
        return nullptr;
    QThread* thread = QThread::currentThread();
    const QPair<QThread*, QByteArray> key(thread, credentialKey);
    QNetworkAccessManager* manager = m_Managers.value(key);
    if (!manager) {
        manager = new QNetworkAccessManager();
        new CProxyCredentials(manager);
        m_Managers.insert(key, manager);
        // A finished thread's address may come back for a new thread: its
        // manager goes with it.
        QObject::connect(
            thread, &QThread::finished, manager,
            [this, key, manager] {
                {
                    QMutexLocker inner(&m_Mutex);
                    if (m_Managers.value(key) == manager)
                        m_Managers.remove(key);
                }
                // Deleted as the thread finishes, after this signal.
                manager->deleteLater();
            },
            Qt::DirectConnection);
    }
    return manager;
}

void CNAMPool::release()
{
    QMutexLocker lock(&m_Mutex);
    QThread* thread = QThread::currentThread();
    for (auto it = m_Managers.begin(); it != m_Managers.end();) {
        if (it.key().first == thread) {
            it.value()->deleteLater();
            it = m_Managers.erase(it);
        } else {
            ++it;
        }
    }
}

void CNAMPool::releaseAll()
{
    QMutexLocker lock(&m_Mutex);
    m_Released = true;
    for (QNetworkAccessManager* manager : qAsConst(m_Managers))
        manager->deleteLater();
    m_Managers.clear();
}

void CNAMPool::reopen()
{
    QMutexLocker lock(&m_Mutex);
    m_Released = false;
}

// ---- client ----

CHTTPImpl::CHTTPImpl()
{
    qRegisterMetaType<CHTTPImpl::CStatus>("CHTTPImpl::CStatus");
    qRegisterMetaType<ATransfer>("ATransfer");
    qRegisterMetaType<ATransfer::HostServerStatus>("ATransfer::HostServerStatus");
    m_Buffer.setBuffer(&m_BufferBytes);
    m_Timeout.setSingleShot(true);
    m_Timeout.setInterval(timeoutValue(eInitialTimeout));
    connect(&m_Timeout, &QTimer::timeout, this, &CHTTPImpl::onTimeout);
    m_RateTimer.setSingleShot(true);
    connect(&m_RateTimer, &QTimer::timeout, this, &CHTTPImpl::onRateCheck);
    bindManager(manager());
}

void CHTTPImpl::bindManager(QNetworkAccessManager* nam)
{
    if (nam == m_BoundManager)
        return;
    if (m_BoundManager)
        m_BoundManager->disconnect(this);
    m_BoundManager = nam;
    if (nam) {
        connect(nam, &QNetworkAccessManager::authenticationRequired, this, &CHTTPImpl::onAuthenticationRequired);
        connect(nam, &QObject::destroyed, this, &CHTTPImpl::onReplyDestroyed, Qt::DirectConnection);
    }
}

QByteArray CHTTPImpl::credentialKey() const
{
    if (m_Authenticator.user().isEmpty() && m_Authenticator.password().isEmpty())
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_CredentialOrigin.toUtf8());
    hash.addData("\n", 1);
    hash.addData(m_Authenticator.user().toUtf8());
    hash.addData("\n", 1);
    hash.addData(m_Authenticator.password().toUtf8());
    return hash.result();
}

CHTTPImpl::~CHTTPImpl()
{
    m_Timeout.disconnect(this);
    m_RateTimer.disconnect(this);
    if (m_BoundManager)
        m_BoundManager->disconnect(this);
    if (m_OwnManager && !CTask::isApplicationRunning()) {
        m_OwnManager->disconnect(this);
        m_OwnManager->setParent(nullptr);
        m_OwnManager->deleteLater();
        m_OwnManager = nullptr;
    }
    releaseReply();
}

int CHTTPImpl::timeoutValue(TimeoutValue kind)
{
    qint64 setting = 0;
    if (CSettings::exists())
        setting = CSettings::instance()->getSettingAsInt(CSetting::HttpTimeout);
    return timeoutValue(kind, setting);
}

int CHTTPImpl::timeoutValue(TimeoutValue kind, qint64 httpTimeoutSetting)
{
    qint64 full = httpTimeoutSetting == 0 ? 120000 : httpTimeoutSetting;
    if (full < 10000)
        full = 10000;
    if (full > std::numeric_limits<int>::max())
        full = std::numeric_limits<int>::max();
    switch (kind) {
    case eProgressTimeout:
        return int(full);
    case eInitialTimeout:
        return int(full / 4);
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return 120000;
}

QByteArray CHTTPImpl::hostHeaderFor(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() >= 0 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

QString CHTTPImpl::originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host(QUrl::FullyDecoded).toLower()).arg(port);
}

void CHTTPImpl::setRequestURL(const CTransferUrl& url)
{
    if (url.isEmpty())
        klPrintAssert("!url.isEmpty()", __FILE__, __LINE__);
    m_RequestURL = url;
    if (!m_Authenticator.isNull() && m_CredentialOrigin.isEmpty() && !url.isEmpty())
        m_CredentialOrigin = originOf(url.getUrl());
}

void CHTTPImpl::addAuthorization(const QString& user, const QString& password)
{
    if (user.isEmpty() && password.isEmpty())
        return;
    m_Authenticator = QAuthenticator();
    m_Authenticator.setUser(user);
    m_Authenticator.setPassword(password);
    m_CredentialOrigin = m_RequestURL.isEmpty() ? QString() : originOf(m_RequestURL.getUrl());
}

void CHTTPImpl::setTimeout(int ms)
{
    m_Timeout.setInterval(ms == 0 ? timeoutValue(eInitialTimeout) : ms);
}

void CHTTPImpl::setRateFloor(qint64 bytesPerSecond, int graceMs)
{
    m_MinimumRate = qMax<qint64>(0, bytesPerSecond);
    m_RateGraceMs = qMax(0, graceMs);
}

void CHTTPImpl::setProxy(const CIniFileSettings::proxyConfig& config)
{
    if (m_OwnManager)
        m_OwnManager->deleteLater();
    m_OwnManager = new QNetworkAccessManager(this);
    new CProxyCredentials(m_OwnManager);
    switch (config.type) {
    case CIniFileSettings::EFindProxy:
    case CIniFileSettings::EManualProxy:
        m_OwnManager->setProxy(config.proxy);
        break;
    case CIniFileSettings::ENoProxy:
        m_OwnManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case CIniFileSettings::EPacFile: {
        // The manager owns the factory; without a script it keeps Qt's
        // default.
        CNetworkSettings* settings = CNetworkSettings::instance();
        if (CAutoConfigProxyFactory* factory = settings ? settings->getProxyFactoryForPacfile(config.pacFile) : nullptr)
            m_OwnManager->setProxyFactory(factory);
        break;
    }
    default:
        break;
    }
}

QNetworkAccessManager* CHTTPImpl::manager() const
{
    if (!CTask::isApplicationRunning())
        return nullptr;
    if (m_OwnManager)
        return m_OwnManager;
    return s_NAMPool.aquire(credentialKey());
}

void CHTTPImpl::releaseNAMPool()
{
    s_NAMPool.releaseAll();
}

void CHTTPImpl::releaseThreadNAM()
{
    s_NAMPool.release();
}

void CHTTPImpl::reopenNAMPool()
{
    s_NAMPool.reopen();
}

void CHTTPImpl::releaseReply()
{
    if (!m_Reply)
        return;
    QNetworkReply* reply = m_Reply;
    m_Reply = nullptr;
    reply->disconnect(this);
    disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

QNetworkRequest CHTTPImpl::initRequest(const QString& method)
{
    m_Method = method;
    if (receivers(SIGNAL(requestFinished(bool))) != 1)
        klPrintAssert("receivers(SIGNAL(requestFinished(bool))) == 1", __FILE__, __LINE__);
    if (m_RequestURL.isEmpty() || !m_RequestURL.isValid())
        klPrintAssert("!m_RequestURL.isEmpty() && m_RequestURL.isValid()", __FILE__, __LINE__);
    if (m_Timeout.isActive())
        klPrintAssert("!m_Timeout.isActive()", __FILE__, __LINE__);

    m_DownloadBuffer = nullptr;
    m_Buffer.close();
    m_BufferBytes.clear();
    m_ErrorBody.clear();
    m_KeptBody.clear();
    m_Upload.clear();
    m_SslErrors.clear();
    m_TimedOut = false;
    m_Refusal = eNoRefusal;
    m_RefusalText.clear();
    m_RedirectRefusal.clear();
    m_BodyLimit = m_NextBodyLimit > 0 ? qMin(m_NextBodyLimit, s_MemoryBodyLimit) : s_MemoryBodyLimit;
    m_NextBodyLimit = 0;
    m_SentBytes = 0;
    m_ReceivedBytes = 0;
    m_RateTimer.stop();
    m_PartialRequest = false;
    m_Unsent = false;
    m_Running = false;
    ++m_Serial;
    m_ActualDownloadedBytes = 0;
    m_BodyBytes = 0;
    m_ShortBody = false;
    m_Timeout.stop();
    releaseReply();

    // Qt would send the URL's user information by itself: the request URL
    // never carries it, credentials go only through the challenge handler.
    QUrl url = m_RequestURL.getUrl();
    url.setUserInfo(QString());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Host", hostHeaderFor(url));
    // Nothing we fetch gains from compression (blobs and messages are
    // encrypted, listings are small), and Qt would unpack a coded body
    // without any bound: named here, the coding stays off and a server that
    // codes all the same is refused.
    request.setRawHeader("Accept-Encoding", "identity");
    if (CSettings* settings = CSettings::instance()) {
        const QString agent = settings->getSettingAsString(CSetting::HttpUserAgent);
        if (!agent.isEmpty())
            request.setRawHeader("User-Agent", agent.toUtf8());
    }
    for (const auto& header : qAsConst(m_NextHeaders))
        request.setRawHeader(header.first, header.second);
    m_NextHeaders.clear();
    m_Timeout.start();
    return request;
}

void CHTTPImpl::failUnsent(QNetworkReply::NetworkError error, const QString& text)
{
    m_Unsent = true;
    m_UnsentError = error;
    m_UnsentText = text;
    m_Running = true;
    const quint64 serial = m_Serial;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial == m_Serial && m_Running)
                finish(m_UnsentError);
        },
        Qt::QueuedConnection);
}

void CHTTPImpl::send(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body, const QByteArray* bytes)
{
    QNetworkAccessManager* nam = manager();
    if (!nam) {
        if (CTask::isApplicationRunning())
            klPrintAssert("nam", __FILE__, __LINE__);
        failUnsent(QNetworkReply::UnknownNetworkError, QStringLiteral("no network manager"));
        return;
    }
    bindManager(nam);
    QNetworkReply* reply = nullptr;
    if (verb == "GET")
        reply = nam->get(request);
    else if (verb == "HEAD")
        reply = nam->head(request);
    else if (bytes)
        reply = nam->sendCustomRequest(request, verb, *bytes);
    else if (body) {
        auto* forwarder = new CUploadBodyForwarder(body);
        reply = nam->sendCustomRequest(request, verb, forwarder);
        forwarder->setParent(reply);
    } else
        reply = nam->sendCustomRequest(request, verb, static_cast<QIODevice*>(nullptr));
    m_Reply = reply;
    m_Running = true;
    // Qt reads no further ahead than the limit, so a large download does
    // not pile up in memory while its device is slower than the network. A
    // body kept for getData is taken out of the reply as it arrives as well
    // (onReadyRead): Qt's network thread, once held back, hands over more
    // only when the reply is read, and may stop short of any bound we set
    // it (with a chunked body it does), so only our own count can tell
    // when the bound is passed.
    reply->setReadBufferSize(s_ReadAheadLimit);
    // Qt's network thread learns of the bound only from a change made once
    // the request has started there (the start is queued behind this call):
    // until then it reads the socket as fast as the server sends and queues
    // everything for this thread. Said again then, the bound holds there too.
    QMetaObject::invokeMethod(
        reply, [reply]() { reply->setReadBufferSize(reply->readBufferSize()); }, Qt::QueuedConnection);
    m_Clock.start();
    scheduleRateCheck();
    connect(reply, &QNetworkReply::downloadProgress, this, &CHTTPImpl::onDownloadProgress);
    connect(reply, &QNetworkReply::uploadProgress, this, &CHTTPImpl::onUploadProgress);
    connect(reply, &QNetworkReply::finished, this, &CHTTPImpl::onRequestFinished);
    connect(reply, &QNetworkReply::sslErrors, this, &CHTTPImpl::onSSLErrors);
    connect(reply, &QIODevice::readyRead, this, &CHTTPImpl::onReadyRead);
    connect(reply, &QObject::destroyed, this, &CHTTPImpl::onReplyDestroyed, Qt::DirectConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this, &CHTTPImpl::onMetaData);
    connect(reply, &QNetworkReply::metaDataChanged, this, &CHTTPImpl::metaDataChanged);
}

void CHTTPImpl::onMetaData()
{
    // A body kept in memory whose announced length passes its bound is
    // refused on its headers, before any of it is read.
    if (!m_Reply || m_Refusal != eNoRefusal || (m_DownloadBuffer && m_DownloadBuffer != &m_Buffer) ||
        m_Method == QLatin1String("HEAD"))
        return;
    bool ok = false;
    const qint64 length = m_Reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (ok && length > m_BodyLimit)
        refuse(eTooLarge,
               QStringLiteral("refused answer of more than %1 bytes (%2 announced)").arg(m_BodyLimit).arg(length));
}

void CHTTPImpl::head()
{
    send(initRequest(QStringLiteral("HEAD")), "HEAD", nullptr);
}

void CHTTPImpl::get(const CDownloadRange& range, QIODevice* dest)
{
    QNetworkRequest request = initRequest(QStringLiteral("GET"));
    if (range.m_Length != 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-%2")
                                          .arg(range.m_SeekPos)
                                          .arg(range.m_SeekPos + range.m_Length - 1)
                                          .toLatin1());
    else if (range.m_SeekPos != 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(range.m_SeekPos).toLatin1());
    m_PartialRequest = range.m_SeekPos != 0 || range.m_Length != 0;
    if (dest) {
        if (!dest->isOpen())
            klPrintAssert("dest->isOpen()", __FILE__, __LINE__);
        m_DownloadBuffer = dest;
    } else {
        m_Buffer.open(QIODevice::ReadWrite);
        m_DownloadBuffer = &m_Buffer;
    }
    send(request, "GET", nullptr);
}

void CHTTPImpl::get(quint64 seekpos, quint64 blocksize, QIODevice* dest)
{
    get(CDownloadRange(seekpos, blocksize), dest);
}

void CHTTPImpl::put(const QByteArray& content, bool overwrite)
{
    if (content.isEmpty())
        klPrintAssert("!content.isEmpty()", __FILE__, __LINE__);
    QNetworkRequest request = initRequest(QStringLiteral("PUT"));
    request.setRawHeader("Overwrite", overwrite ? "T" : "F");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    m_Upload = content;
    send(request, "PUT", nullptr, &m_Upload);
}

void CHTTPImpl::put(QIODevice* content, bool overwrite)
{
    if (!content || !content->isOpen())
        klPrintAssert("content && content->isOpen()", __FILE__, __LINE__);
    QNetworkRequest request = initRequest(QStringLiteral("PUT"));
    if (!content) {
        failUnsent(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("no content"));
        return;
    }
    request.setRawHeader("Overwrite", overwrite ? "T" : "F");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    send(request, "PUT", content);
}

void CHTTPImpl::post(const QByteArray& content)
{
    QNetworkRequest request = initRequest(QStringLiteral("POST"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    m_Upload = content;
    send(request, "POST", nullptr, &m_Upload);
}

void CHTTPImpl::post(QIODevice* content)
{
    if (!content || !content->isOpen())
        klPrintAssert("content && content->isOpen()", __FILE__, __LINE__);
    QNetworkRequest request = initRequest(QStringLiteral("POST"));
    if (!content) {
        failUnsent(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("no content"));
        return;
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    send(request, "POST", content);
}

void CHTTPImpl::post(const CMultipartFormData& multipart)
{
    QNetworkRequest request = initRequest(QStringLiteral("POST"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, CMultipartFormData::contentType());
    m_Upload = multipart.data();
    send(request, "POST", nullptr, &m_Upload);
}

void CHTTPImpl::move(const CTransferUrl& url, bool overwrite)
{
    if (url == m_RequestURL)
        klPrintAssert("url != m_RequestURL", __FILE__, __LINE__);
    QNetworkRequest request = initRequest(QStringLiteral("MOVE"));
    request.setRawHeader("Destination", url.getUrl().toEncoded(QUrl::RemoveUserInfo));
    request.setRawHeader("Overwrite", overwrite ? "T" : "F");
    send(request, "MOVE", nullptr);
}

void CHTTPImpl::propfind(CPropfindQuery query, int depth)
{
    if (depth != 0 && depth != 1)
        klPrintAssert("(depth == 0) || (depth == 1)", __FILE__, __LINE__);
    QNetworkRequest request = initRequest(QStringLiteral("PROPFIND"));
    m_BodyLimit = qMin(m_BodyLimit, s_ListingBodyLimit);
    request.setRawHeader("Depth", QByteArray::number(depth));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    m_Upload = query == eQueryDisplayName ? kPropfindDisplayName
               : query == eQueryListing   ? kPropfindListing
               : query == eQueryFolderStamp ? kPropfindFolderStamp
                                          : kPropfindProperties;
    send(request, "PROPFIND", nullptr, &m_Upload);
}

void CHTTPImpl::del()
{
    send(initRequest(QStringLiteral("DELETE")), "DELETE", nullptr);
}

void CHTTPImpl::mkcol()
{
    QNetworkRequest request = initRequest(QStringLiteral("MKCOL"));
    if (!m_RequestURL.getUrl().path().endsWith(QLatin1Char('/'))) {
        klPrintAssert("m_RequestURL.getPath().isDir()", __FILE__, __LINE__);
        // Finished all the same: a caller waiting for the signal must not
        // wait for ever.
        failUnsent(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("collection path without \"/\""));
        return;
    }
    send(request, "MKCOL", nullptr);
}

void CHTTPImpl::lock(int timeoutSeconds, int depth)
{
    QNetworkRequest request = initRequest(QStringLiteral("LOCK"));
    request.setRawHeader("Depth", depth == s_DepthInfinity ? QByteArrayLiteral("infinity") : QByteArrayLiteral("0"));
    request.setRawHeader("Timeout", "Second-" + QByteArray::number(timeoutSeconds));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    m_Upload = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
                                 "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
                                 "<D:locktype><D:write/></D:locktype></D:lockinfo>");
    send(request, "LOCK", nullptr, &m_Upload);
}

void CHTTPImpl::unlock(const QByteArray& lockToken)
{
    QNetworkRequest request = initRequest(QStringLiteral("UNLOCK"));
    request.setRawHeader("Lock-Token", lockToken);
    send(request, "UNLOCK", nullptr);
}

void CHTTPImpl::hostServerGet(const CDownloadRange& range)
{
    m_RequestURL.setSeekPos(range.m_SeekPos);
    m_RequestURL.setMaximumLength(range.m_Length);
    QNetworkRequest request = initRequest(QStringLiteral("GET"));
    request.setRawHeader("Seek-Pos", QByteArray::number(range.m_SeekPos));
    request.setRawHeader("Maximum-Length", QByteArray::number(range.m_Length));
    request.setRawHeader("Redirect", "T");
    m_PartialRequest = range.m_SeekPos != 0 || range.m_Length != 0;
    send(request, "GET", nullptr);
}

void CHTTPImpl::hostServerPost(const QByteArray& content)
{
    if (content.isEmpty())
        klPrintAssert("!content.isEmpty()", __FILE__, __LINE__);
    QNetworkRequest request = initRequest(QStringLiteral("POST"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    m_KL2Sessions.get(m_RequestURL).process(request);
    m_Upload = content;
    send(request, "POST", nullptr, &m_Upload);
}

void CHTTPImpl::initHostServerPutRequest(QNetworkRequest& request, const QByteArray& hash, qint64 specialBlobSeekPos)
{
    if (!hash.isEmpty())
        request.setRawHeader("P1MD5Check", hash.toHex().toLower());
    if (specialBlobSeekPos > 0)
        request.setRawHeader("Seek-Pos", QByteArray::number(specialBlobSeekPos));
    else if (specialBlobSeekPos == -1)
        request.setRawHeader("Seek-Pos", "EOF");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    m_KL2Sessions.get(m_RequestURL).process(request);
}

namespace {

void setSeekItem(CTransferUrl& url, qint64 specialBlobSeekPos)
{
    if (specialBlobSeekPos <= 0)
        url.removeSeekPos();
    else
        url.setSeekPos(quint64(specialBlobSeekPos));
}

} // namespace

void CHTTPImpl::hostServerPut(const QByteArray& content, const QByteArray& hash, qint64 specialBlobSeekPos)
{
    setSeekItem(m_RequestURL, specialBlobSeekPos);
    QNetworkRequest request = initRequest(QStringLiteral("PUT"));
    initHostServerPutRequest(request, hash, specialBlobSeekPos);
    request.setHeader(QNetworkRequest::ContentLengthHeader, content.size());
    m_Upload = content;
    send(request, "PUT", nullptr, &m_Upload);
}

void CHTTPImpl::hostServerPut(QIODevice* device, const QByteArray& hash, qint64 specialBlobSeekPos)
{
    setSeekItem(m_RequestURL, specialBlobSeekPos);
    QNetworkRequest request = initRequest(QStringLiteral("PUT"));
    if (!device || !device->isOpen()) {
        klPrintAssert("device && device->isOpen()", __FILE__, __LINE__);
        failUnsent(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("no content"));
        return;
    }
    initHostServerPutRequest(request, hash, specialBlobSeekPos);
    request.setHeader(QNetworkRequest::ContentLengthHeader, device->size() - device->pos());
    send(request, "PUT", device);
}

void CHTTPImpl::abort()
{
    if (!m_Reply)
        return;
    if (!m_Reply->isFinished())
        KL_LOG << "aborted";
    m_Reply->abort();
}

void CHTTPImpl::onTimeout()
{
    m_TimedOut = true;
    if (m_Reply) {
        KL_LOG << "killing current network request to" << logText(m_Reply->url());
        m_Reply->abort();
    }
}

bool CHTTPImpl::isSuccessStatus() const
{
    const int code = getLastStatusCode();
    return code >= 200 && code <= 299;
}

void CHTTPImpl::refuse(ERefusal why, const QString& text)
{
    m_Refusal = why;
    m_RefusalText = text;
    if (why == eTooSlow)
        m_TimedOut = true;
    if (m_Reply) {
        KL_WARNING << text << "from" << logText(m_Reply->url());
        m_Reply->abort();
    }
}

bool CHTTPImpl::acceptBody(qint64 inMemory, bool kept)
{
    if (m_Refusal != eNoRefusal)
        return false;
    const QByteArray coding = m_Reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (kept && !coding.isEmpty() && coding != "identity") {
        refuse(eCoded, QStringLiteral("refused answer with content coding \"%1\"")
                           .arg(QString::fromLatin1(coding.left(40))));
        return false;
    }
    if (inMemory > m_BodyLimit) {
        refuse(eTooLarge, QStringLiteral("refused answer of more than %1 bytes").arg(m_BodyLimit));
        return false;
    }
    return true;
}

void CHTTPImpl::onReadyRead()
{
    if (!m_Reply) {
        klPrintAssert("m_Reply", __FILE__, __LINE__);
        return;
    }
    if (!m_DownloadBuffer) {
        // The body is kept for getData, whatever its status: checked against
        // its bound before a byte is taken, so no more than the bound is
        // ever held here.
        m_ReceivedBytes = qMax(m_ReceivedBytes, m_BodyBytes + m_Reply->bytesAvailable());
        if (!acceptBody(m_BodyBytes + m_Reply->bytesAvailable(), true))
            return;
        const QByteArray bytes = m_Reply->readAll();
        m_BodyBytes += bytes.size();
        m_KeptBody += bytes;
        return;
    }
    if (!m_DownloadBuffer->isOpen()) {
        klPrintAssert("m_DownloadBuffer->isOpen()", __FILE__, __LINE__);
        return;
    }
    const bool success = isSuccessStatus();
    const bool errorPage = !success && m_AlsoDownloadErrors && m_DownloadBuffer != &m_Buffer;
    const bool inMemory = m_DownloadBuffer == &m_Buffer || errorPage;
    // Checked before a byte is taken: a refused body never reaches the
    // caller's device.
    if (!acceptBody(inMemory ? m_BodyBytes + m_Reply->bytesAvailable() : 0,
                    success || m_AlsoDownloadErrors || inMemory))
        return;
    const QByteArray bytes = m_Reply->readAll();
    m_BodyBytes += bytes.size();
    m_ReceivedBytes = qMax(m_ReceivedBytes, m_BodyBytes);
    if (errorPage) {
        // An error page is no part of the resource: it stays readable
        // through getData but never enters the caller's file.
        m_ErrorBody += bytes;
        return;
    }
    if (success || m_AlsoDownloadErrors) {
        const qint64 written = m_DownloadBuffer->write(bytes);
        if (written > 0)
            m_ActualDownloadedBytes += written;
        // A device that takes no more (a full disk) ends the request: the
        // rest of the body could only be thrown away.
        if (written < bytes.size())
            refuse(eWriteFailed, QStringLiteral("error writing to device (%1 of %2 bytes written: %3)")
                                     .arg(qMax<qint64>(written, 0))
                                     .arg(bytes.size())
                                     .arg(m_DownloadBuffer->errorString()));
        return;
    }
    if (m_DownloadBuffer != &m_Buffer && getLastStatusCode() == 416)
        m_Reply->abort();
}

QByteArray CHTTPImpl::getData()
{
    // A refused body is no answer, not even its first part.
    if (m_Refusal != eNoRefusal)
        return QByteArray();
    if (m_DownloadBuffer) {
        if (m_TimedOut)
            return QByteArray();
        if (m_DownloadBuffer != &m_Buffer && m_AlsoDownloadErrors && m_Reply && !isSuccessStatus())
            return m_ErrorBody + m_Reply->readAll();
        m_DownloadBuffer->reset();
        return m_DownloadBuffer->readAll();
    }
    if (m_TimedOut || !m_Reply)
        return QByteArray();
    m_Buffer.close();
    m_Buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QByteArray rest = m_Reply->readAll();
    m_BodyBytes += rest.size();
    m_Buffer.write(m_KeptBody);
    m_Buffer.write(rest);
    m_KeptBody.clear();
    m_Buffer.close();
    m_Buffer.open(QIODevice::ReadWrite);
    m_DownloadBuffer = &m_Buffer;
    return m_BufferBytes;
}

qint64 CHTTPImpl::getCompleteSizeFromHeaders(bool* ok) const
{
    if (ok)
        *ok = false;
    QString text;
    const QString range = getLastStatusHeader(QByteArrayLiteral("Content-Range"));
    const int slash = range.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text = range.mid(slash + 1).trimmed();
    if (text.isEmpty())
        text = getLastStatusHeader(QByteArrayLiteral("P1Length")).trimmed();
    // Content-Length is the size of the whole resource only when the whole
    // resource was asked for; for a part it is the part's length.
    if (text.isEmpty() && !m_PartialRequest)
        text = getLastStatusHeader(QByteArrayLiteral("Content-Length")).trimmed();
    if (text.isEmpty())
        return 0;
    bool converted = false;
    const qint64 size = text.toLongLong(&converted);
    if (ok)
        *ok = converted;
    return converted ? size : 0;
}

int CHTTPImpl::getLastStatusCode() const
{
    return m_Reply ? m_Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QString CHTTPImpl::getLastStatusHeader(const QByteArray& name) const
{
    if (!m_Reply)
        return QStringLiteral("");
    if (!m_Reply->hasRawHeader(name))
        return QString();
    QByteArray value = m_Reply->rawHeader(name);
    const int nul = value.indexOf('\0');
    if (nul >= 0)
        value.truncate(nul);
    return QString::fromUtf8(value);
}

QVariant CHTTPImpl::getLastStatusHeader(QNetworkRequest::KnownHeaders header) const
{
    return m_Reply ? m_Reply->header(header) : QVariant();
}

QVariant CHTTPImpl::getLastAttribute(QNetworkRequest::Attribute attribute) const
{
    return m_Reply ? m_Reply->attribute(attribute) : QVariant();
}

QNetworkReply::NetworkError CHTTPImpl::error() const
{
    if (!m_Reply)
        return m_Unsent ? m_UnsentError : QNetworkReply::UnknownNetworkError;
    if (m_Refusal == eTooSlow)
        return QNetworkReply::TimeoutError;
    if (m_Refusal != eNoRefusal)
        return QNetworkReply::ProtocolFailure;
    if (m_ShortBody)
        return QNetworkReply::RemoteHostClosedError;
    const QNetworkReply::NetworkError error = m_Reply->error();
    if (error == QNetworkReply::OperationCanceledError && m_TimedOut)
        return QNetworkReply::TimeoutError;
    return error;
}

QPair<int, QString> CHTTPImpl::phraseID() const
{
    if (!m_Reply)
        return m_Unsent ? qMakePair(0, m_UnsentText) : qMakePair(kPhraseUnknownNetworkError, QString());
    if (m_Refusal != eNoRefusal)
        return qMakePair(0, m_RefusalText);
    if (m_TimedOut && m_Reply->error() == QNetworkReply::OperationCanceledError)
        return qMakePair(kPhraseTimeout, QString());
    if (m_ShortBody)
        return qMakePair(0, QStringLiteral("Connection closed before the whole body arrived"));
    // This client never follows a redirect by itself: a request that ends on
    // one (its caller did not or would not go on) says where it was sent,
    // not Qt's "Unknown error" of a reply without an error.
    const int status = getLastStatusCode();
    if (m_Reply->error() == QNetworkReply::NoError && status >= 300 && status <= 399)
        return qMakePair(0, redirectText());
    return qMakePair(0, removeCredentials(m_Reply->errorString()));
}

QString CHTTPImpl::redirectText() const
{
    const QString status = QString::number(getLastStatusCode());
    const QVariant attribute = getLastAttribute(QNetworkRequest::RedirectionTargetAttribute);
    QUrl target = attribute.userType() == QMetaType::QUrl ? attribute.toUrl() : QUrl();
    if (target.isRelative() && target.isValid() && m_Reply)
        target = m_Reply->url().resolved(target);
    const QString scheme = target.scheme().toLower();
    QString text;
    if (!target.isValid() || target.host().isEmpty()) {
        text = QStringLiteral("redirect (%1) without a usable target not followed").arg(status);
    } else {
        const QString origin = scheme == QLatin1String("http") || scheme == QLatin1String("https")
                                   ? originOf(target)
                                   : target.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                                     QUrl::RemoveFragment)
                                         .toString();
        text = QStringLiteral("redirect (%1) to %2 not followed").arg(status, origin);
    }
    if (!m_RedirectRefusal.isEmpty())
        text += QStringLiteral(": ") + m_RedirectRefusal;
    return text;
}

QString CHTTPImpl::errorString() const
{
    const QPair<int, QString> phrase = phraseID();
    if (!phrase.second.isEmpty() || phrase.first == 0)
        return phrase.second;
    return CPhrase(phrase.first, QString(), 0, true).toString();
}

CHTTPImpl::CStatus CHTTPImpl::getLastStatus() const
{
    return CStatus(error(), getLastStatusCode(), m_Method, m_SslErrors, errorString());
}

bool CHTTPImpl::isRunning() const
{
    return m_Reply && m_Reply->isRunning();
}

void CHTTPImpl::finish(QNetworkReply::NetworkError error)
{
    m_Timeout.stop();
    m_RateTimer.stop();
    m_Running = false;
    if (receivers(SIGNAL(requestFinished(bool))) > 1)
        klPrintAssert("receivers(SIGNAL(requestFinished(bool))) <= 1", __FILE__, __LINE__);
    emit requestFinished(error != QNetworkReply::NoError && error != QNetworkReply::UnknownContentError);
}

void CHTTPImpl::onRequestFinished()
{
    if (!m_Running)
        return;
    if (m_Reply) {
        // Only the destruction handler stays, so that results remain
        // readable and a reply deleted under us is noticed.
        disconnect(m_Reply, nullptr, this, nullptr);
        m_ShortBody = endedShort(m_Reply, m_Method, m_BodyBytes);
        if (m_ShortBody)
            KL_WARNING << "connection closed before the whole body arrived:" << m_BodyBytes + m_Reply->bytesAvailable()
                       << "of" << m_Reply->rawHeader("Content-Length") << "bytes from" << logText(m_Reply->url());
        m_KL2Sessions.get(m_RequestURL).process(m_Reply, m_Method);
        // The connection stays open for the next request, whose body must
        // not wait for the server's delayed acknowledgement.
        const QUrl url = m_Reply->url();
        lowerSendDelay(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    }
    finish(error());
}

void CHTTPImpl::onReplyDestroyed()
{
    if (!m_Running)
        return;
    KL_WARNING << "deleting active request";
    m_Reply = nullptr;
    finish(QNetworkReply::UnknownNetworkError);
}

void CHTTPImpl::onDownloadProgress(qint64 bytes, qint64 total)
{
    m_ReceivedBytes = qMax(m_ReceivedBytes, bytes);
    m_Timeout.setInterval(timeoutValue(eProgressTimeout));
    m_Timeout.start();
    if (!isSuccessStatus()) {
        emit downloadProgress(0, 1);
        return;
    }
    bool ok = false;
    const qint64 size = getCompleteSizeFromHeaders(&ok);
    emit downloadProgress(bytes, ok ? size : total);
}

void CHTTPImpl::onUploadProgress(qint64 bytes, qint64 total)
{
    m_SentBytes = qMax(m_SentBytes, bytes);
    m_Timeout.setInterval(timeoutValue(eProgressTimeout));
    m_Timeout.start();
    emit uploadProgress(bytes, total);
}

qint64 CHTTPImpl::movedBytes() const
{
    qint64 received = m_ReceivedBytes;
    if (m_Reply)
        received = qMax(received, m_BodyBytes + m_Reply->bytesAvailable());
    return m_SentBytes + received;
}

void CHTTPImpl::scheduleRateCheck()
{
    if (m_MinimumRate <= 0 || !m_Reply || !m_Clock.isValid())
        return;
    // Time earned so far: the grace plus one second per m_MinimumRate bytes.
    // Without a grace of its own, a request gets the full time-out, or the
    // longer one its caller gave it.
    const qint64 grace =
        m_RateGraceMs > 0 ? m_RateGraceMs : qMax<qint64>(timeoutValue(eProgressTimeout), m_Timeout.interval());
    const qint64 moved = movedBytes();
    const qint64 earned = grace + CHttpLimits::earnedMs(moved, m_MinimumRate);
    const qint64 left = earned - m_Clock.elapsed();
    if (left <= 0) {
        refuse(eTooSlow, QStringLiteral("too slow: %1 bytes in %2 ms").arg(moved).arg(m_Clock.elapsed()));
        return;
    }
    // Bytes that arrive meanwhile only earn more time: the check comes again
    // when the time earned so far runs out.
    m_RateTimer.start(int(qMin<qint64>(left, std::numeric_limits<int>::max())));
}

void CHTTPImpl::onRateCheck()
{
    if (m_Running && m_Reply && !m_Reply->isFinished())
        scheduleRateCheck();
}

void CHTTPImpl::onSSLErrors(const QList<QSslError>& errors)
{
    if (!m_Reply || m_Reply->error() == QNetworkReply::SslHandshakeFailedError)
        klPrintAssert("m_Reply && m_Reply->error() != QNetworkReply::SslHandshakeFailedError", __FILE__, __LINE__);
    if (!m_Reply)
        return;
    // Read for every error, so that a changed setting counts at once.
    CSettings* settings = CSettings::instance();
    if (settings && settings->getSettingAsBool(CSetting::IgnoreSslErrors)) {
        m_Reply->ignoreSslErrors();
        return;
    }
    m_SslErrors = errors;
    QMutexLocker lock(&s_Mutex);
    for (const QSslError& error : errors) {
        KL_CRITICAL << "SSL error:" << error.errorString() << "for" << logText(m_Reply->url());
        const QSslCertificate certificate = error.certificate();
        if (certificate.isNull())
            continue;
        const QByteArray text = certificate.toText().toUtf8();
        const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper();
        if (s_LoggedCerts.contains(digest))
            continue;
        s_LoggedCerts.insert(digest);
        KL_CRITICAL << QStringLiteral("associated certificate: %1").arg(QString::fromLatin1(digest));
        KL_CRITICAL << text;
    }
}

void CHTTPImpl::onAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator)
{
    if (!reply || !authenticator) {
        klPrintAssert("reply && authenticator", __FILE__, __LINE__);
        return;
    }
    if (reply != m_Reply)
        return;
    if (m_Authenticator.user().isEmpty() && m_Authenticator.password().isEmpty()) {
        KL_LOG << "no credentials supplied";
        // Left unanswered, the challenge ends the reply with 401 by itself.
        // Aborting it (inside its own signal, or later while Qt still
        // finishes it) would end it twice.
        return;
    }
    if (originOf(reply->url()) != m_CredentialOrigin) {
        // The credentials belong to the server they came with.
        KL_WARNING << "challenge of another server left unanswered:" << logText(reply->url());
        return;
    }
    if (!m_Authenticator.isNull() && m_Authenticator == *authenticator) {
        KL_LOG << "wrong credentials supplied";
        return;
    }
    authenticator->setUser(m_Authenticator.user());
    authenticator->setPassword(m_Authenticator.password());
    m_Authenticator = *authenticator;
}

bool CHTTPImpl::followRedirect(bool checkLastSegment)
{
    const QVariant attribute = getLastAttribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!attribute.canConvert<QUrl>() || attribute.userType() != QMetaType::QUrl)
        return false;
    QUrl target = attribute.toUrl();
    if (!target.isValid()) {
        KL_WARNING << "invalid redirect url" << logText(target);
        m_RedirectRefusal = QStringLiteral("invalid target");
        return false;
    }
    const QUrl current = m_RequestURL.getUrl();
    if (target.isRelative())
        target = current.resolved(target);
    if (checkLastSegment) {
        const QStringList currentPath = current.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QStringList targetPath = target.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!currentPath.isEmpty() && !targetPath.isEmpty() && currentPath.size() != targetPath.size() &&
            currentPath.last() != targetPath.last()) {
            KL_WARNING << "invalid incompatible url" << logText(target);
            m_RedirectRefusal = QStringLiteral("the target names another file");
            return false;
        }
    }
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        KL_WARNING << "invalid redirect url" << logText(target);
        m_RedirectRefusal = QStringLiteral("neither http nor https");
        return false;
    }
    if (current.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
        KL_WARNING << "invalid redirect url, https must not become http:" << logText(target);
        m_RedirectRefusal = QStringLiteral("https must not become http");
        return false;
    }
    if (originOf(target) != originOf(current)) {
        // Another server never gets this server's credentials.
        target.setUserInfo(QString());
        if (!m_CredentialOrigin.isEmpty() && originOf(target) != m_CredentialOrigin) {
            m_Authenticator = QAuthenticator();
            m_CredentialOrigin.clear();
        }
    } else if (target.userInfo().isEmpty()) {
        target.setUserInfo(current.userInfo());
    }
    m_RequestURL = CTransferUrl(target, m_RequestURL.getType());
    KL_TRACE << "redirected to" << logText(target);
    return true;
}

QString removeCredentials(const QString& text)
{
    QStringList parts = text.split(QLatin1Char(' '));
    for (QString& part : parts) {
        const CTransferUrl url = CTransferUrl::fromEncoded(part.toUtf8());
        if (url.getUrl().isValid() && !url.getScheme().isEmpty() && !url.getHost().isEmpty())
            part = url.asString(CTransferUrl::Scheme | CTransferUrl::Host | CTransferUrl::Port | CTransferUrl::Path |
                                    CTransferUrl::Query,
                                false, CTransferUrl::Unencoded);
    }
    // ZODa3 requests carry their codes and link secrets in the path.
    return redactZODa3Secrets(parts.join(QLatin1Char(' ')));
}

QDebug operator<<(QDebug debug, const CHTTPImpl::CStatus& status)
{
    QDebugStateSaver saver(debug);
    const QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char* name = errors.valueToKey(status.m_Error);
    debug.nospace().noquote() << "Status(" << (name ? QString::fromLatin1(name) : QString::number(status.m_Error))
                              << ", " << status.m_StatusCode << ")";
    return debug;
}
