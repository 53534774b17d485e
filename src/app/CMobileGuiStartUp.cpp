#include "app/CMobileGuiStartUp.h"

#include "core/CTask.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include <QCoreApplication>
#include <QNetworkReply>

CMobileGuiStartUp::CMobileGuiStartUp(bool autostart, bool webGuiClient)
    : m_Autostart(autostart)
    , m_WebGuiClient(webGuiClient)
{
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    if (!m_WebGuiClient) {
        const bool connect_result = connect(CSwitchBoard::instance(), SIGNAL(doRegistrationStatusChanged()), this,
                                            SLOT(onRegistrationStatusChanged()));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
        // The screen manager's "introFinished()" reaches onIntroFinished()
        // here, queued, once the screen manager exists.
    }
    // "booted()" and "started()" reach the screen manager, and its
    // "quitApplication()" reaches shutDown(), queued, once it exists.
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
    // With a screen lock the registration client starts in the locked
    // screen (once-off login step 8) here once it exists.
    if (!m_WebGuiClient) {
        showStartupMessage(tr("Checking registration data"));
        if (isLoginRequired(true)) {
            // The login dialog runs here, and the start goes on in
            // onLoginFinished(), once the login dialog exists.
            return true;
        }
    }
    return postLoginStart();
}

void CMobileGuiStartUp::onLoginFinished()
{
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
    // An integrity check decides here whether the next start recovers the
    // database, once the statement catalogue has it.
    showErrorMessage(tr("Error"), tr("Failed to initialize Keldarine. Please try again.\n%1").arg(dbError));
    return false;
}

bool CMobileGuiStartUp::checkConsistency()
{
    // The desktop's autostart entry is looked at here once it exists.
    return true;
}

bool CMobileGuiStartUp::initApplication()
{
    showStartupMessage(tr("Initializing application"));
    // The registration client and the Space manager are created, and the
    // local HTTP server listens, here once they exist; until then nothing
    // listens and nothing fails.
    const bool listening = true;
    if (!m_WebGuiClient)
        return true;
    if (!listening)
        return false;
    if (m_Autostart)
        return true;
    // The browser opens the local web GUI here once the screen manager
    // exists.
    return true;
}

void CMobileGuiStartUp::onRegistrationStatusChanged()
{
    // The login dialog runs again for the statuses that need a login (0, 1,
    // 2, 6 and 7) once the login dialog exists.
}

void CMobileGuiStartUp::onAboutToQuit()
{
    if (CTask::getApplicationState() == CTask::AS_Stopped)
        return;
    CTask::setApplicationState(CTask::AS_GuiQuitting);
    // The local HTTP server shuts down, and a running login dialog stops its
    // timer, here once they exist.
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
    // The screen manager (web-GUI mode) or the alert manager (QML window)
    // shows the alert; the QML window quits once it is dismissed.
    KL_CRITICAL << "alert:" << title << text;
    emit alertRequested(title, text);
}

void CMobileGuiStartUp::shutDown()
{
    quit();
}

void CMobileGuiStartUp::onErrorShown()
{
    quit();
}
