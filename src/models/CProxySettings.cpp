#include "models/CProxySettings.h"

#include "RegServerCom/ALoginAccount.h"
#include "app/CUrlHelper.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"

#include <QMutex>
#include <QMutexLocker>

KL_DEFINE_SINGLETON(CProxySettings, s_ProxySettings)

namespace {

QMutex s_ProxyTestRunnerMutex;
CProxySettings::TestRunner s_ProxyTestRunner;

CProxySettings::TestRunner currentProxyTestRunner()
{
    QMutexLocker lock(&s_ProxyTestRunnerMutex);
    if (s_ProxyTestRunner)
        return s_ProxyTestRunner;
    return [](const CIniFileSettings::proxyConfig& config, QString& message) {
        return CNetworkSettings::instance()->runTest(config, message);
    };
}

// Hands a web page to the desktop's launcher as one argument.
bool openProxyHelpPage(const QUrl& url)
{
    return CUrlHelper::openUrl(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment));
}

} // namespace

CProxySettings::TestRunner CProxySettings::setTestRunner(TestRunner runner)
{
    QMutexLocker lock(&s_ProxyTestRunnerMutex);
    TestRunner previous = s_ProxyTestRunner;
    s_ProxyTestRunner = std::move(runner);
    return previous;
}

CProxySettings::CProxySettings() : QObject(nullptr)
{
    qRegisterMetaType<QNetworkProxy>("QNetworkProxy");
    qRegisterMetaType<CProxyTest::ProxyTestResult>("CProxyTest::ProxyTestResult");
    qRegisterMetaType<CIniFileSettings::TProxySettings>("CIniFileSettings::TProxySettings");
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    if (!connect(board, SIGNAL(networkSettingsChanged()), this, SLOT(init())))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (!connect(board, SIGNAL(doProxyAuthenticationRequired(QNetworkProxy, QString)), this,
                 SLOT(onProxyAuthenticationRequired(QNetworkProxy, QString))))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CProxySettings::~CProxySettings() = default;

// ---- Properties -------------------------------------------------------------------------------

void CProxySettings::setProxyType(CIniFileSettings::TProxySettings type)
{
    if (m_ProxyType == type)
        return;
    m_ProxyType = type;
    emit proxyTypeChanged(type);
}

void CProxySettings::setHostname(const QString& hostname)
{
    if (m_Hostname == hostname)
        return;
    m_Hostname = hostname;
    emit hostnameChanged(hostname);
}

void CProxySettings::setPort(ushort port)
{
    if (m_Port == port)
        return;
    m_Port = port;
    emit portChanged(port);
}

void CProxySettings::setUsername(const QString& username)
{
    if (m_Username == username)
        return;
    m_Username = username;
    emit usernameChanged(username);
}

void CProxySettings::setPassword(const QString& password)
{
    if (m_Password == password)
        return;
    m_Password = password;
    emit passwordChanged(password);
}

void CProxySettings::setPacFile(const QString& pacFile)
{
    if (m_PacFile == pacFile)
        return;
    m_PacFile = pacFile;
    emit pacFileChanged(pacFile);
}

CIniFileSettings::proxyConfig CProxySettings::getProxySettings() const
{
    return CNetworkSettings::instance()->getProxySettings(m_ProxyType, m_Hostname, m_Port, m_PacFile);
}

void CProxySettings::setProxySettings(const CIniFileSettings::proxyConfig& config)
{
    const QAuthenticator credentials = CProxyCredentials().getCredentials(config.proxy);
    setProxyType(config.type);
    setHostname(config.proxy.hostName());
    setPort(config.proxy.port() ? config.proxy.port() : 8080);
    setUsername(credentials.user());
    setPassword(credentials.password());
    setPacFile(config.pacFile);
}

bool CProxySettings::isOpenableWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// ---- Loading and applying ---------------------------------------------------------------------

void CProxySettings::init()
{
    // A reload that comes while a test runs would put the stored values over
    // the ones being applied, and a retest after entered credentials would
    // test those; a successful test writes the file and reloads after it.
    if (m_ProxyTestStatus == CProxyTest::Running) {
        KL_LOG << "proxy page not reloaded during its test";
        return;
    }
    CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    CIniFileSettings* file = settings ? settings->saved() : nullptr;
    if (file)
        setProxySettings(file->readIncompleteProxySettings());
    // The page takes its choice of type from this signal.
    emit proxyTypeChanged(m_ProxyType);
}

void CProxySettings::save(QString hostname, ushort port, QString username, QString password, QString pacFile)
{
    // The event loop runs during a test: a second apply would test and
    // write over the first one's result.
    if (m_ProxyTestStatus == CProxyTest::Running) {
        KL_WARNING << "A proxy test is running; the new proxy settings are not applied";
        return;
    }
    setHostname(hostname);
    setPort(port);
    setUsername(username);
    setPassword(password);
    setPacFile(pacFile);
    const CIniFileSettings::proxyConfig tested = getProxySettings();
    CNetworkSettings::instance()->askAgainForMissingCredentials();
    if (!tested.proxy.hostName().isEmpty())
        CProxyCredentials().setCredentials(tested.proxy, username, password);

    m_LastTestFailed = false;
    m_ProxyTestStatus = CProxyTest::Running;
    emit proxyTestStatusChanged(m_ProxyTestStatus);
    QString message;
    const CProxyTest::ProxyTestResult result = currentProxyTestRunner()(tested, message);
    m_ProxyTestStatus = result;
    emit proxyTestStatusChanged(result);
    onProxyTestFinished(result, message, tested);
}

void CProxySettings::onProxyTestFinished(CProxyTest::ProxyTestResult status, const QString& message,
                                         const CIniFileSettings::proxyConfig& tested)
{
    m_LastTestFailed = true;
    QString text = message;
    switch (status) {
    case CProxyTest::CompletedOK:
        m_LastTestFailed = false;
        writeSettings(tested);
        return;
    case CProxyTest::ProxyAuthenticationRequiredError:
        // The credential dialog takes over.
        return;
    case CProxyTest::UnknownWebSite: {
        // Show the operator's ping page, where the user sees what answers in
        // its place; an address that is no web page is only shown.
        const QUrl ping(ALoginAccount::current()->getPingUrl());
        if (isOpenableWebPage(ping))
            openProxyHelpPage(ping);
        else if (!ping.isEmpty())
            text += QStringLiteral("\n\n") + ping.toString(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        break;
    }
    default:
        break;
    }
    CNativeAlertManager::instance()->showAlertRequest(tr("Error"), text, CNativeButtonDialog::Ok,
                                                      CAlertRequest::Continuation());
}

void CProxySettings::writeSettings(const CIniFileSettings::proxyConfig& config)
{
    CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    CIniFileSettings* file = settings ? settings->saved() : nullptr;
    if (!file)
        return;
    file->writeProxySettings(config, true);
    file->sync();
    emit saved();
}

// ---- Credentials ------------------------------------------------------------------------------

bool CProxySettings::isPageProxy(const QNetworkProxy& proxy) const
{
    return m_ProxyType == CIniFileSettings::EManualProxy && !m_Hostname.isEmpty() &&
           proxy.hostName().compare(m_Hostname, Qt::CaseInsensitive) == 0 && proxy.port() == m_Port;
}

void CProxySettings::onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm)
{
    if (m_CredentialPrompt)
        return;
    if (CNetworkSettings::instance()->wasAuthCancelled(proxy))
        return;
    m_CredentialPrompt = true;

    QString user;
    QString secret;
    if (isPageProxy(proxy) && (!m_Username.isEmpty() || !m_Password.isEmpty())) {
        user = m_Username;
        secret = m_Password;
    } else {
        const QAuthenticator stored = CProxyCredentials().getCredentials(proxy);
        user = stored.user();
        secret = stored.password();
    }
    QString text = proxy.port() == 0 ? tr("Proxy: %1").arg(proxy.hostName())
                                     : tr("Proxy: %2:%1").arg(proxy.port()).arg(proxy.hostName());
    text += QStringLiteral("\n\n") + tr("This proxy requires username and password for \"%1\"").arg(realm);

    CAlertRequest request;
    request.setStyle(CNativeAlertDialog::UserNamePasswordInput);
    request.setTitle(tr("Proxy Authentication Required"));
    request.setText(text);
    request.setButtons(CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Ok) | CNativeButtonDialog::Cancel);
    request.setTextField(CNativeAlertDialog::UserName, user);
    request.setTextField(CNativeAlertDialog::Password, secret);
    request.setKey(QVariant::fromValue(proxy));
    const QPointer<CProxySettings> self(this);
    request.setContinuation([self](const CAlertResponse& response) {
        if (self)
            self->onEnteredProxyCredentials(response);
    });
    CNativeAlertManager::instance()->showAlert(request);
}

void CProxySettings::onEnteredProxyCredentials(CAlertResponse response)
{
    m_CredentialPrompt = false;
    if (response.dialogCode() == 0 && response.button() == CNativeButtonDialog::NoButton)
        return;
    if (response.button() != CNativeButtonDialog::Ok && response.button() != CNativeButtonDialog::Cancel) {
        klPrintAssert("(response.button() == CNativeButtonDialog::Ok) || (response.button() == "
                      "CNativeButtonDialog::Cancel)",
                      __FILE__, __LINE__);
        return;
    }
    const QVariant key = response.key();
    if (key.isNull() || !key.isValid() || !key.canConvert<QNetworkProxy>()) {
        klPrintAssert("!response.key().isNull() && response.key().isValid() && "
                      "response.key().canConvert<QNetworkProxy>()",
                      __FILE__, __LINE__);
        return;
    }
    if (response.button() == CNativeButtonDialog::Cancel) {
        CNetworkSettings::instance()->cancelAuthentication();
        return;
    }
    const QNetworkProxy proxy = key.value<QNetworkProxy>();
    const QString user = response.textFields().value(CNativeAlertDialog::UserName);
    const QString secret = response.textFields().value(CNativeAlertDialog::Password);
    CProxyCredentials().setCredentials(proxy, user, secret);
    if (!m_LastTestFailed)
        return;
    // Only the page's own proxy takes the entered values into the page;
    // credentials for another proxy stay with that one.
    if (isPageProxy(proxy)) {
        setUsername(user);
        setPassword(secret);
    }
    save(m_Hostname, m_Port, m_Username, m_Password, m_PacFile);
}
