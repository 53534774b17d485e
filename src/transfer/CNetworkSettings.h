// The process-wide proxy choice. From the proxy configuration in the user's
// settings file it installs Qt's application proxy or proxy factory, which
// every network manager of the process uses: no proxy, the system's
// configuration, a manual HTTP proxy, or a proxy auto-config (PAC) script
// loaded from a web server or a file, cached and reloaded every 15 minutes.
//
// It also keeps the state of proxy authentication for the settings screens:
// which proxy waits for credentials, and which prompts the user cancelled
// (not raised again for a day per host and port). That state is used from
// the object's own thread, the GUI and the local JSON API; one mutex guards
// all of it.
#pragma once

#include "IniFile/CIniFileSettings.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "transfer/CProxyTest.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QReadWriteLock>
#include <QScopedPointer>
#include <QTimer>

#include <functional>

class CAutoConfigProxyFactory;
class QEventLoop;
class QThread;

class CNetworkSettings : public QObject, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CNetworkSettings)

protected:
    CNetworkSettings();

public:
    ~CNetworkSettings() override;

    // Reload of a loaded PAC script, and retry of one that failed to load.
    static constexpr int s_PacReloadMs = 900000;
    static constexpr int s_PacRetryMs = 300000;
    static constexpr int s_PacDownloadTimeoutMs = 5000;
    static constexpr int s_ProxyTestTimeoutMs = 30000;

    // A new factory holding the script of the PAC location (URL or path), or
    // null when it cannot be loaded; the caller owns it. Any thread.
    CAutoConfigProxyFactory* getProxyFactoryForPacfile(const QString& pacFile);
    void clearPacCache();

    static QNetworkProxy findSystemProxy();
    // The first HTTP proxy with a host and a port above 1 among the system's
    // answer, else no proxy.
    static QNetworkProxy pickSystemProxy(const QList<QNetworkProxy>& answer);

    CIniFileSettings::proxyConfig getProxySettings(CIniFileSettings::TProxySettings type, const QString& host,
                                                   quint16 port, const QString& pacFile) const;

    static bool isEqualNetworkProxy(const QNetworkProxy& a, const QNetworkProxy& b);
    static QString proxyTypeToString(int type);

    // ---- Authentication state
    bool isAuthRequired() const;
    QNetworkProxy getUnauthenticatedProxy(QString& realm) const;
    void resetAuthentication();
    void cancelAuthentication();
    bool wasAuthCancelled(const QNetworkProxy& proxy);
    void askAgainForMissingCredentials();
    CProxyTest::ProxyTestResult authenticate(const QString& user, const QString& password, QString& text);

    CProxyTest::ProxyTestResult runTest(const CIniFileSettings::proxyConfig& config, QString& text);
    // How long runTest waits before the test ends as timed out
    // (s_ProxyTestTimeoutMs); tests shorten it. Returns the previous limit.
    static int setProxyTestTimeLimit(int ms);

    // The delay of the pending PAC reload or retry; -1 when none is pending.
    int pendingPacReloadMs() const;
    // The clock of the cancelled prompts (UTC); a null function restores the
    // system clock. For tests.
    void setClock(std::function<QDateTime()> clock);

signals:
    void networkSettingsChanged();

public slots:
    void reinit();
    void onReinitPac();
    void onRequestFinished(bool error);
    void onProxyAuthenticationRequired(const QNetworkProxy& proxy, const QString& realm);

private:
    using ProxyKey = QPair<QString, quint16>;

    bool loadPacScript(const QString& pacFile, QString& script);
    bool downloadPacScript(const QString& pacFile, QString& script);
    CAutoConfigProxyFactory* factoryFromCache(const QString& pacFile) const;
    void schedulePacReload(int delayMs);
    QDateTime now() const;
    bool wasAuthCancelledLocked(const QNetworkProxy& proxy);

    // Guards m_EventLoop and m_LoadingThread, which a nested call and the
    // finished download read from other threads.
    mutable QMutex m_LoopMutex;
    QEventLoop* m_EventLoop = nullptr;
    QThread* m_LoadingThread = nullptr;

    QMap<QString, QString> m_PacCache;
    mutable QReadWriteLock m_PacCacheLock{QReadWriteLock::Recursive};

    mutable QMutex m_AuthMutex;
    QScopedPointer<QNetworkProxy> m_UnauthenticatedProxy;
    QString m_UnauthenticatedRealm;
    QMap<ProxyKey, QDateTime> m_CancelledProxies;
    std::function<QDateTime()> m_Clock;

    QTimer m_PacTimer;
};
