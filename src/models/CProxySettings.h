// The one object behind the proxy page: the proxy type, host, port, user
// name, password and PAC file the page shows and edits. save() stores the
// credentials, tests the configuration against the operator's ping service
// and writes the group "ProxySettings" of the settings file only when that
// test passed, and with the configuration that was tested, whatever the
// page or a reload changed meanwhile. It also answers every proxy's request
// for credentials with a dialog.
//
// Credentials go to no proxy they were not given for: the dialog is
// prefilled from the store entry of the asking host and port, and with the
// page's values only when the asker is the page's manual proxy.
//
// Main thread only; save() serves the event loop while its test runs.
#pragma once

#include "IniFile/CIniFileSettings.h"
#include "gui/CNativeDialogs.h"
#include "kernel/CSingleton.h"
#include "transfer/CProxyTest.h"

#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class CProxySettings : public QObject
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CProxySettings)
    Q_PROPERTY(CIniFileSettings::TProxySettings proxyType READ proxyType WRITE setProxyType NOTIFY proxyTypeChanged)
    Q_PROPERTY(QString hostname READ hostname WRITE setHostname NOTIFY hostnameChanged)
    Q_PROPERTY(ushort port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString pacFile READ pacFile WRITE setPacFile NOTIFY pacFileChanged)
    Q_PROPERTY(CProxyTest::ProxyTestResult proxyTestStatus READ proxyTestStatus NOTIFY proxyTestStatusChanged)

protected:
    CProxySettings();

public:
    ~CProxySettings() override;

    // Runs the test of a configuration and waits for its end; the default
    // is CNetworkSettings::runTest. Tests put their own in and get the
    // previous one back.
    using TestRunner = std::function<CProxyTest::ProxyTestResult(const CIniFileSettings::proxyConfig&, QString&)>;
    static TestRunner setTestRunner(TestRunner runner);

    CIniFileSettings::TProxySettings proxyType() const { return m_ProxyType; }
    QString hostname() const { return m_Hostname; }
    ushort port() const { return m_Port; }
    QString username() const { return m_Username; }
    QString password() const { return m_Password; }
    QString pacFile() const { return m_PacFile; }
    CProxyTest::ProxyTestResult proxyTestStatus() const { return m_ProxyTestStatus; }

    void setProxyType(CIniFileSettings::TProxySettings type);
    void setHostname(const QString& hostname);
    void setPort(ushort port);
    void setUsername(const QString& username);
    void setPassword(const QString& password);
    void setPacFile(const QString& pacFile);

    // The configuration of the current properties.
    CIniFileSettings::proxyConfig getProxySettings() const;
    // The properties from a configuration and the credentials stored for
    // its proxy; a proxy without port shows 8080.
    void setProxySettings(const CIniFileSettings::proxyConfig& config);

    // The page's address of a browser page: only http or https with a host.
    static bool isOpenableWebPage(const QUrl& url);

signals:
    void proxyTypeChanged(CIniFileSettings::TProxySettings proxyType);
    void hostnameChanged(QString hostname);
    void portChanged(ushort port);
    void usernameChanged(QString username);
    void passwordChanged(QString password);
    void pacFileChanged(QString pacFile);
    void proxyTestStatusChanged(CProxyTest::ProxyTestResult status);
    void saved();

public slots:
    // The page's values from the settings file; not while a test runs.
    void init();
    // Applies and tests; refused while a test runs.
    void save(QString hostname, ushort port, QString username, QString password, QString pacFile);
    void onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm);
    void onEnteredProxyCredentials(CAlertResponse response);

private:
    // The result of the test of `tested`; only that configuration is written.
    void onProxyTestFinished(CProxyTest::ProxyTestResult status, const QString& message,
                             const CIniFileSettings::proxyConfig& tested);
    void writeSettings(const CIniFileSettings::proxyConfig& config);
    // The asking proxy is the manual proxy the page names.
    bool isPageProxy(const QNetworkProxy& proxy) const;

    CIniFileSettings::TProxySettings m_ProxyType = CIniFileSettings::ENoProxy;
    QString m_Hostname;
    ushort m_Port = 0;
    QString m_Username;
    QString m_Password;
    QString m_PacFile;
    CProxyTest::ProxyTestResult m_ProxyTestStatus = CProxyTest::NotStarted;
    bool m_LastTestFailed = false;
    bool m_CredentialPrompt = false;
};
