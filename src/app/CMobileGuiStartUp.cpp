#include "app/CMobileGuiStartUp.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApi.h"
#include "app/ALoginDialogRunner.h"
#include "app/AStartUpAlert.h"
#include "app/CUrlHelper.h"
#include "core/CTask.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "system/CAutoStart.h"
#include "transfer/CTransferUrl.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <cstdio>

namespace {

// The steps whose services come later: the registration client, the Space
// manager and the database's integrity check. Until each exists its steps do
// nothing and fail nothing. The login dialog is the QML window's, run through
// the runner the window installs.
// A protected program starts locked; this runs on KERN, where the
// registration client lives.
void lockScreenUntilPinEntered()
{
    if (CRegServer* regServer = CKernel::sRegServer())
        regServer->setOnceOffLogin(CRegServer::OOL_ScreenLocked);
}
void runLoginDialog(CMobileGuiStartUp* startUp)
{
    CLoginDialogRunnerService::current()->runLoginDialog(startUp);
}
void disconnectLoginDialog(CMobileGuiStartUp* startUp)
{
    CLoginDialogRunnerService::current()->disconnectLoginDialog(startUp);
}
// Statuses 0, 1, 2, 6 and 7 need a login.
void runLoginDialogAgain(CMobileGuiStartUp* startUp)
{
    const CRegServer* regServer = CKernel::sRegServer();
    if (!regServer)
        return;
    switch (regServer->getRegistrationStatus()) {
    case CRegServer::S_NotRegistered:
    case CRegServer::S_NotActivated:
    case CRegServer::S_PasswordWrong:
    case CRegServer::S_SuperPinLocked:
    case CRegServer::S_OnceOffLogin:
        CLoginDialogRunnerService::current()->runLoginDialogAgain(startUp);
        break;
    default:
        break;
    }
}
void stopLoginDialogTimer()
{
    CLoginDialogRunnerService::current()->stopLoginDialogTimer();
}
bool databaseShouldRecover()
{
    return false;
}
void createRegServerAndSpaceManager() {}
bool listenHttpApi(bool useDefaultAddress)
{
    return CHttpApi::instance()->listen(useDefaultAddress);
}
void shutdownHttpApi()
{
    if (CHttpApi* api = CHttpApi::instance())
        api->shutdown();
}
// The screen manager hands the address to the desktop's browser, when there
// is a desktop; the console says it as well, for a machine without one: in
// web-GUI mode the page is all a user has.
bool openWebGuiInBrowser()
{
    const CHttpApi* api = CHttpApi::instance();
    if (!api || !api->isListening())
        return false;
    const QByteArray line = "Keldarine is ready: open " + api->getLocalUrl(QString()).toEncoded() +
                            " in a web browser.\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    // Without a desktop session there is no browser to open it in, only a
    // launcher's errors on the console.
    if (CUrlHelper::hasDesktopSession())
        CStartUpWebGuiService::current()->openWebGui();
    return true;
}
void showAlertInScreenManager(const QString& title, const QString& text)
{
    CStartUpWebGuiService::current()->showAlertMessage(title, text);
}
// Dismissing the alert ends the program (onErrorShown()).
void showAlertInAlertManager(CMobileGuiStartUp* startUp, const QString& title, const QString& text)
{
    CStartUpAlertService::current()->showAlert(QPointer<QObject>(startUp), QByteArrayLiteral("1onErrorShown()"), title,
                                               text);
}

} // namespace

CMobileGuiStartUp::CMobileGuiStartUp(bool autostart, bool webGuiClient)
    : m_Autostart(autostart)
    , m_WebGuiClient(webGuiClient)
{
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    qRegisterMetaType<CTransferUrl>("CTransferUrl");
    if (!m_WebGuiClient) {
        const bool connect_result = connect(CSwitchBoard::instance(), SIGNAL(doRegistrationStatusChanged()), this,
                                            SLOT(onRegistrationStatusChanged()));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    // The screen manager, which the engine does not know, is connected by
    // the entry (connectScreenManager).
}

CMobileGuiStartUp::~CMobileGuiStartUp() = default;

void CMobileGuiStartUp::startUp()
{
    boot();
    if (m_WebGuiClient)
        preLoginStart();
}

void CMobileGuiStartUp::onIntroFinished()
{
    if (m_IntroFinished)
        return;
    m_IntroFinished = true;
    preLoginStart();
}

void CMobileGuiStartUp::boot()
{
    m_LastErrorText.clear();
    if (!bootApplication()) {
        const CTask::ApplicationState state = CTask::getApplicationState();
        stopApplication();
        if (state == CTask::AS_Running)
            showAlertMessage();
    }
    m_LastErrorText.clear();
}

void CMobileGuiStartUp::preLoginStart()
{
    m_LastErrorText.clear();
    if (!startApplication()) {
        const CTask::ApplicationState state = CTask::getApplicationState();
        stopApplication();
        if (state == CTask::AS_Running)
            showAlertMessage();
    }
    m_LastErrorText.clear();
}

bool CMobileGuiStartUp::bootApplication()
{
    if (!QCoreApplication::instance()) {
        klPrintAssert("qApp", __FILE__, __LINE__);
        return false;
    }
    if (!initKL())
        return false;
    CSettings::instance()->setSyncToFileSystemSupported(true);
    if (!CStartUp::bootApplication())
        return false;
    emit booted();
    return true;
}

bool CMobileGuiStartUp::startApplication()
{
    if (!QCoreApplication::instance()) {
        klPrintAssert("qApp", __FILE__, __LINE__);
        return false;
    }
    if (!CStartUp::startApplication())
        return false;
    if (CSettings::instance()->protectionModeSet())
        lockScreenUntilPinEntered();
    if (!m_WebGuiClient) {
        // From here on a status that needs a login brings the dialog back.
        m_LoginDecided = true;
        showStartupMessage(tr("Checking registration data"));
        // The start goes on in onLoginFinished().
        if (isLoginRequired(true)) {
            runLoginDialog(this);
            return true;
        }
    }
    return postLoginStart();
}

void CMobileGuiStartUp::onLoginFinished()
{
    disconnectLoginDialog(this);
    if (!postLoginStart()) {
        const CTask::ApplicationState state = CTask::getApplicationState();
        stopApplication();
        if (state == CTask::AS_Running)
            showAlertMessage();
    }
}

bool CMobileGuiStartUp::postLoginStart()
{
    checkConsistency();
    if (!m_WebGuiClient)
        initDataModels();
    if (!initApplication())
        return false;
    const QString dbError = CDBConnection::lastExecuteError();
    if (dbError.isEmpty()) {
        showStartupMessage(tr("Complete..."));
        emit started();
        startBackgroundTasks(m_Autostart);
        return true;
    }
    if (databaseShouldRecover())
        CSettings::instance()->setSetting(CSetting::PerformDbRecovery, true);
    showErrorMessage(tr("Error"), tr("Failed to initialize Keldarine. Please try again.\n%1").arg(dbError));
    return false;
}

bool CMobileGuiStartUp::checkConsistency()
{
    // Looking clears duplicate entries, which would start the program twice.
    CAutoStart().isActive();
    return true;
}

bool CMobileGuiStartUp::initApplication()
{
    showStartupMessage(tr("Initializing application"));
    createRegServerAndSpaceManager();
    const bool listening = listenHttpApi(m_WebGuiClient);
    if (!m_WebGuiClient)
        return true;
    if (!listening)
        return false;
    if (m_Autostart)
        return true;
    return openWebGuiInBrowser();
}

void CMobileGuiStartUp::onRegistrationStatusChanged()
{
    // Before the start reached its login, the status changes of the boot
    // are no reason to show the pages over the splash screen: the start
    // decides then.
    if (!m_LoginDecided)
        return;
    runLoginDialogAgain(this);
}

void CMobileGuiStartUp::onAboutToQuit()
{
    if (CTask::getApplicationState() == CTask::AS_Stopped)
        return;
    CTask::setApplicationState(CTask::AS_GuiQuitting);
    shutdownHttpApi();
    stopLoginDialogTimer();
    CStartUp::onAboutToQuit();
}

void CMobileGuiStartUp::stopApplication()
{
    CStartUp::stopApplication();
    emit stopped();
}

void CMobileGuiStartUp::showErrorMessage(const QString& title, const QString& text)
{
    m_LastErrorText = text;
    CStartUp::showErrorMessage(title, text);
}

void CMobileGuiStartUp::showAlertMessage()
{
    const QString text =
        m_LastErrorText.isEmpty() ? tr("Failed to initialize Keldarine.\nPlease try again.") : m_LastErrorText;
    const QString title = tr("Error");
    KL_CRITICAL << "alert:" << title << text;
    emit alertRequested(title, text);
    // The QML window quits once the alert is dismissed (onErrorShown()).
    if (!m_WebGuiClient) {
        showAlertInAlertManager(this, title, text);
        return;
    }
    // Without a window nobody could dismiss a box: the console gets the
    // reason. A program without its database can do nothing at all, so it
    // ends with a failure rather than neither listening nor ending, and a
    // service manager sees it.
    const QByteArray line = (title + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    if (dataBaseStartFailed())
        CStartUpWebGuiService::current()->endFailedStart(1);
    else
        showAlertInScreenManager(title, text);
}

void CMobileGuiStartUp::shutDown()
{
    quit();
}

void CMobileGuiStartUp::onErrorShown()
{
    quit();
}
