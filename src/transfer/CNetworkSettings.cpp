#include "transfer/CNetworkSettings.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CTask.h"
#include "fs/CFile.h"
#include "kernel/CCallStack.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CProxyCredentials.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <atomic>

KL_DEFINE_SINGLETON(CNetworkSettings, klNetworkSettings)

namespace {

constexpr int s_DownloadFinished = 42;

// Host and port only: a proxy's user and password never reach the log.
QString proxyText(const QNetworkProxy& proxy)
{
    return QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
}

// A PAC location as it may be logged: a URL without its user info.
QString pacText(const QString& pacFile)
{
    const QUrl url(pacFile);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        return url.toString(QUrl::RemoveUserInfo);
    return pacFile;
}

bool hasScheme(const QString& location, const QRegularExpression& scheme)
{
    return scheme.match(location).hasMatch();
}

QString scriptText(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

CNetworkSettings::CNetworkSettings()
{
    m_PacTimer.setSingleShot(true);
    connect(&m_PacTimer, &QTimer::timeout, this, &CNetworkSettings::onReinitPac);

    bool connected = true;
    // The switchboard belongs to the main thread: it is not made here.
    if (CSwitchBoard* board = CSwitchBoard::exists() ? CSwitchBoard::instance() : nullptr) {
        connected = connected && bool(connect(board, &CSwitchBoard::proxySettingsChanged, this,
                                              &CNetworkSettings::reinit, Qt::QueuedConnection));
        connected = connected && bool(connect(board, &CSwitchBoard::doProxyAuthenticationRequired, this,
                                              &CNetworkSettings::onProxyAuthenticationRequired));
        connected = connected && bool(connect(this, &CNetworkSettings::networkSettingsChanged, board,
                                              &CSwitchBoard::networkSettingsChanged, Qt::QueuedConnection));
    }
    if (CSettings* settings = sSettings())
        connected = connected && bool(connect(settings, &CSettings::settingsReset, this, &CNetworkSettings::reinit));
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CNetworkSettings::~CNetworkSettings() = default;

void CNetworkSettings::reinit()
{
    if (!CTask::isApplicationRunning())
        return;
    CSettings* settings = sSettings();
    CIniFileSettings* saved = settings ? settings->saved() : nullptr;
    if (!saved)
        return;
    CIniFileSettings::proxyConfig config = saved->readIncompleteProxySettings();
    // A reload is pending only while a PAC script is in use.
    if (config.type != CIniFileSettings::EPacFile)
        m_PacTimer.stop();

    switch (config.type) {
    case CIniFileSettings::EFindProxy: {
        const QNetworkProxy found = findSystemProxy();
        if (!isEqualNetworkProxy(found, config.proxy)) {
            KL_INFO << "automatic updating Proxy" << proxyText(config.proxy) << "->" << proxyText(found);
            config.proxy = found;
            // Not announced: the announcement would only bring us back here.
            saved->writeProxySettings(config, false);
            saved->sync();
        }
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        break;
    }
    case CIniFileSettings::ENoProxy:
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case CIniFileSettings::EManualProxy: {
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, config.proxy.hostName(), config.proxy.port(),
                            config.proxy.user(), config.proxy.password());
        QNetworkProxy::setApplicationProxy(proxy);
        break;
    }
    case CIniFileSettings::EPacFile:
        if (CAutoConfigProxyFactory* factory = getProxyFactoryForPacfile(config.pacFile)) {
            // Qt takes ownership of the factory.
            QNetworkProxyFactory::setApplicationProxyFactory(factory);
            schedulePacReload(s_PacReloadMs);
        } else {
            QNetworkProxyFactory::setUseSystemConfiguration(true);
            schedulePacReload(s_PacRetryMs);
        }
        break;
    }

    resetAuthentication();
    emit networkSettingsChanged();
    KL_INFO << "Application Proxy-Settings [Proxy=" << proxyText(config.proxy) << "PAC=" << pacText(config.pacFile)
            << "]";
}

void CNetworkSettings::onReinitPac()
{
    clearPacCache();
    reinit();
}

void CNetworkSettings::schedulePacReload(int delayMs)
{
    // One pending reload at a time, however often reinit runs.
    m_PacTimer.start(delayMs);
}

int CNetworkSettings::pendingPacReloadMs() const
{
    return m_PacTimer.isActive() ? m_PacTimer.interval() : -1;
}

void CNetworkSettings::onRequestFinished(bool)
{
    QMutexLocker lock(&m_LoopMutex);
    if (m_EventLoop)
        m_EventLoop->exit(s_DownloadFinished);
}

CAutoConfigProxyFactory* CNetworkSettings::factoryFromCache(const QString& pacFile) const
{
    const auto it = m_PacCache.constFind(pacFile);
    if (it == m_PacCache.constEnd())
        return nullptr;
    auto* factory = new CAutoConfigProxyFactory;
    factory->setScript(it.value());
    return factory;
}

CAutoConfigProxyFactory* CNetworkSettings::getProxyFactoryForPacfile(const QString& pacFile)
{
    bool nested;
    {
        QMutexLocker lock(&m_LoopMutex);
        nested = m_EventLoop && m_LoadingThread == QThread::currentThread();
    }
    if (nested) {
        // This thread holds the write lock while it waits for a download:
        // taking the lock again would only hide the recursion.
        if (CAutoConfigProxyFactory* factory = factoryFromCache(pacFile))
            return factory;
        KL_CRITICAL << "internal error: recursive getProxyFactoryForPacfile." << CCallStack();
        return nullptr;
    }

    m_PacCacheLock.lockForRead();
    CAutoConfigProxyFactory* factory = factoryFromCache(pacFile);
    m_PacCacheLock.unlock();
    if (factory)
        return factory;

    QWriteLocker write(&m_PacCacheLock);
    // Another thread may have loaded it while we waited for the lock.
    if ((factory = factoryFromCache(pacFile)))
        return factory;
    QString script;
    if (!loadPacScript(pacFile, script))
        return nullptr;
    m_PacCache.insert(pacFile, script);
    return factoryFromCache(pacFile);
}

bool CNetworkSettings::loadPacScript(const QString& pacFile, QString& script)
{
    static const QRegularExpression s_Http(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression s_File(QStringLiteral("^file://"), QRegularExpression::CaseInsensitiveOption);
    if (hasScheme(pacFile, s_Http))
        return downloadPacScript(pacFile, script);

    const QString localPath = hasScheme(pacFile, s_File) ? QUrl(pacFile).toLocalFile() : pacFile;
    CFile file{CPath(localPath)};
    if (!file.open(QIODevice::ReadOnly)) {
        KL_WARNING << QStringLiteral("failed to read local pac file \"%1\" \"%2\" %3")
                          .arg(pacText(pacFile), localPath, file.errorString());
        return false;
    }
    script = scriptText(file.readAll());
    return true;
}

bool CNetworkSettings::downloadPacScript(const QString& pacFile, QString& script)
{
    CHttpProtocol downloader;
    CIniFileSettings::proxyConfig direct;
    direct.type = CIniFileSettings::ENoProxy;
    direct.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    downloader.setProxy(direct);
    const QUrl url(pacFile);
    QEventLoop loop;
    // Delivered on the loading thread: the object's own thread may itself be
    // waiting for the cache lock this thread holds.
    if (!connect(&downloader, &CHttpProtocol::requestFinished, &loop,
                 [this](bool error) { onRequestFinished(error); }, Qt::QueuedConnection))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    {
        QMutexLocker lock(&m_LoopMutex);
        m_EventLoop = &loop;
        m_LoadingThread = QThread::currentThread();
    }
    downloader.download(CTransferUrl(url, CTransferUrl::eKL1), CHTTPImpl::CDownloadRange(), s_PacDownloadTimeoutMs);
    const int code = loop.exec(QEventLoop::ExcludeUserInputEvents);
    {
        QMutexLocker lock(&m_LoopMutex);
        m_EventLoop = nullptr;
        m_LoadingThread = nullptr;
    }
    if (code != s_DownloadFinished) {
        downloader.abort();
        return false;
    }
    if (downloader.isRunning())
        klPrintAssert("!downloader.isRunning()", __FILE__, __LINE__);

    const QList<ATransfer> results = downloader.getLastResults(ATransfer::eGetBlob);
    if (!results.isEmpty() && results.first().hasError()) {
        QStringList texts;
        for (const ATransfer& result : results)
            texts << result.toString();
        KL_WARNING << "failed to download pac file" << url.toString(QUrl::RemoveUserInfo) << texts;
        return false;
    }
    script = scriptText(downloader.getLastContent());
    return true;
}

void CNetworkSettings::clearPacCache()
{
    QWriteLocker write(&m_PacCacheLock);
    m_PacCache.clear();
}

QNetworkProxy CNetworkSettings::pickSystemProxy(const QList<QNetworkProxy>& answer)
{
    QNetworkProxy result(QNetworkProxy::NoProxy);
    bool picked = false;
    for (const QNetworkProxy& proxy : answer) {
        KL_INFO << "found Proxy-Settings" << proxyTypeToString(proxy.type()) << proxyText(proxy);
        if (!picked && proxy.type() == QNetworkProxy::HttpProxy && !proxy.hostName().isEmpty() && proxy.port() > 1) {
            result = proxy;
            picked = true;
        }
    }
    return result;
}

QNetworkProxy CNetworkSettings::findSystemProxy()
{
    const QUrl ping(ALoginAccount::current()->getPingUrl());
    const QString address = ping.toString(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    KL_INFO << QStringLiteral("querying system proxy for: \"%1\"").arg(address);
    return pickSystemProxy(QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(address))));
}

CIniFileSettings::proxyConfig CNetworkSettings::getProxySettings(CIniFileSettings::TProxySettings type,
                                                                 const QString& host, quint16 port,
                                                                 const QString& pacFile) const
{
    CIniFileSettings::proxyConfig config;
    CSettings* settings = sSettings();
    if (settings && settings->saved())
        config = settings->saved()->readIncompleteProxySettings();
    config.proxy.setHostName(host);
    config.proxy.setPort(host.isEmpty() ? 0 : port);
    config.pacFile = pacFile;
    config.type = type;
    switch (type) {
    case CIniFileSettings::EFindProxy:
        config.proxy = findSystemProxy();
        break;
    case CIniFileSettings::ENoProxy:
    case CIniFileSettings::EPacFile:
        config.proxy.setType(QNetworkProxy::NoProxy);
        break;
    case CIniFileSettings::EManualProxy:
        config.proxy.setType(QNetworkProxy::HttpProxy);
        break;
    }
    return config;
}

bool CNetworkSettings::isEqualNetworkProxy(const QNetworkProxy& a, const QNetworkProxy& b)
{
    return a.hostName() == b.hostName() && a.password() == b.password() && a.port() == b.port()
        && a.user() == b.user();
}

QString CNetworkSettings::proxyTypeToString(int type)
{
    switch (type) {
    case QNetworkProxy::DefaultProxy:
        return QStringLiteral("DefaultProxy");
    case QNetworkProxy::Socks5Proxy:
        return QStringLiteral("Socks5Proxy");
    case QNetworkProxy::NoProxy:
        return QStringLiteral("NoProxy");
    case QNetworkProxy::HttpProxy:
        return QStringLiteral("HttpProxy");
    case QNetworkProxy::HttpCachingProxy:
        return QStringLiteral("HttpCachingProxy");
    case QNetworkProxy::FtpCachingProxy:
        return QStringLiteral("FtpCachingProxy");
    case 6:
        return QStringLiteral("PacProxy");
    default:
        return QStringLiteral("Unknown");
    }
}

// ---- Authentication state

void CNetworkSettings::onProxyAuthenticationRequired(const QNetworkProxy& proxy, const QString& realm)
{
    QMutexLocker lock(&m_AuthMutex);
    if (wasAuthCancelledLocked(proxy))
        return;
    m_UnauthenticatedProxy.reset(new QNetworkProxy(proxy));
    m_UnauthenticatedRealm = realm;
}

bool CNetworkSettings::isAuthRequired() const
{
    QMutexLocker lock(&m_AuthMutex);
    return !m_UnauthenticatedProxy.isNull();
}

QNetworkProxy CNetworkSettings::getUnauthenticatedProxy(QString& realm) const
{
    QMutexLocker lock(&m_AuthMutex);
    if (!m_UnauthenticatedProxy)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    realm = m_UnauthenticatedRealm;
    return *m_UnauthenticatedProxy;
}

void CNetworkSettings::resetAuthentication()
{
    QMutexLocker lock(&m_AuthMutex);
    m_UnauthenticatedProxy.reset();
    m_UnauthenticatedRealm.clear();
}

void CNetworkSettings::cancelAuthentication()
{
    QMutexLocker lock(&m_AuthMutex);
    if (m_UnauthenticatedProxy)
        m_CancelledProxies.insert(ProxyKey(m_UnauthenticatedProxy->hostName(), m_UnauthenticatedProxy->port()),
                                  now());
    m_UnauthenticatedProxy.reset();
    m_UnauthenticatedRealm.clear();
}

bool CNetworkSettings::wasAuthCancelled(const QNetworkProxy& proxy)
{
    QMutexLocker lock(&m_AuthMutex);
    return wasAuthCancelledLocked(proxy);
}

bool CNetworkSettings::wasAuthCancelledLocked(const QNetworkProxy& proxy)
{
    const auto it = m_CancelledProxies.find(ProxyKey(proxy.hostName(), proxy.port()));
    if (it == m_CancelledProxies.end())
        return false;
    if (it.value().addDays(1) < now()) {
        m_CancelledProxies.erase(it);
        return false;
    }
    return true;
}

void CNetworkSettings::askAgainForMissingCredentials()
{
    QMutexLocker lock(&m_AuthMutex);
    m_CancelledProxies.clear();
}

CProxyTest::ProxyTestResult CNetworkSettings::authenticate(const QString& user, const QString& password,
                                                           QString& text)
{
    askAgainForMissingCredentials();
    QNetworkProxy proxy;
    {
        QMutexLocker lock(&m_AuthMutex);
        if (!m_UnauthenticatedProxy)
            return CProxyTest::CompletedOK;
        proxy = *m_UnauthenticatedProxy;
    }
    CProxyCredentials().setCredentials(proxy, user, password);
    CIniFileSettings::proxyConfig config;
    CSettings* settings = sSettings();
    if (settings && settings->saved())
        config = settings->saved()->readIncompleteProxySettings();
    config.proxy = proxy;
    return runTest(config, text);
}

namespace {
std::atomic<int> s_ProxyTestTimeLimitMs{CNetworkSettings::s_ProxyTestTimeoutMs};
} // namespace

int CNetworkSettings::setProxyTestTimeLimit(int ms)
{
    return s_ProxyTestTimeLimitMs.exchange(ms);
}

CProxyTest::ProxyTestResult CNetworkSettings::runTest(const CIniFileSettings::proxyConfig& config, QString& text)
{
    CProxyTest test;
    // The ping completes through this thread's events: serve them until the
    // result is final, and end the test after the time limit.
    QEventLoop loop;
    if (!connect(&test, &CProxyTest::doStatusChanged, &loop, [&loop](CProxyTest::ProxyTestResult status) {
            if (CProxyTest::isFinal(status))
                loop.quit();
        }))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    QTimer limit;
    limit.setSingleShot(true);
    if (!connect(&limit, &QTimer::timeout, &test, &CProxyTest::timedOut))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    test.startTest(config);
    if (!CProxyTest::isFinal(test.status())) {
        limit.start(s_ProxyTestTimeLimitMs.load());
        loop.exec();
    }
    text = test.message();
    return test.status();
}

void CNetworkSettings::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&m_AuthMutex);
    m_Clock = std::move(clock);
}

QDateTime CNetworkSettings::now() const
{
    return m_Clock ? m_Clock() : QDateTime::currentDateTimeUtc();
}
