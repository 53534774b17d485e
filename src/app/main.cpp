// The process entry: one running client per user. A later process hands its
// wish to the running one and ends; the first one starts logging, hands the
// start-up object to the kernel thread KERN, runs the event loop, and at the
// end stops KERN and destroys what it made, in a fixed order.
#include "IniFile/CIniFileSettings.h"
#include "app/CMobileApplicationState.h"
#include "app/CMobileGuiStartUp.h"
#include "app/COpenGLConfig.h"
#include "app/KLMobileMain.h"
#include "app/KLProgramArguments.h"
#include "core/CNotificationManager.h"
#include "gui/CGuiEventsFinishedTriggerManager.h"
#include "gui/CGuiNotificationManager.h"
#include "gui/CKeyboardHelper.h"
#include "gui/CNativeStartUpAlert.h"
#include "gui/CNativeAlertManager.h"
#include "gui/CNativeChoiceManager.h"
#include "gui/CNativeFileExport.h"
#include "gui/CQmlManager.h"
#include "gui/CScreenLockManager.h"
#include "gui/CQrcHelper.h"
#include "gui/CScreenManager.h"
#include "gui/KLActions.h"
#include "kernel/CGlobal.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "IniFile/CVersionNumber.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/KLLabel.h"
#include "misc/CCrashHandler.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CFormatsLocale.h"
#include "misc/CStringHelper.h"
#include "models/CAbstractListModel.h"
#include "models/CAddressListModel.h"
#include "models/CModelDataFetcherController.h"
#include "models/CCacheContext.h"
#include "models/CCurrentUser.h"
#include "models/CSettingsContext.h"
#include "models/CErrorList.h"
#include "models/CFetchKeyMetaTypes.h"
#include "models/CInvitationListModel.h"
#include "models/CInviteNewMemberListModel.h"
#include "models/CProxySettings.h"
#include "models/CServerListModel.h"
#include "models/CReadConfirmationListModel.h"
#include "models/CSpaceFileListModel.h"
#include "models/CSpaceListModel.h"
#include "models/CFileListModel.h"
#include "models/CSpaceModelKey.h"
#include "models/CSupportPage.h"
#include "models/CTransferActivityListModel.h"
#include "models/CUserListModel.h"
#include "platform/singleapp/CSingleInstanceApplication.h"
#include "transfer/CProxyTest.h"
#include "transfer/CTransferUrl.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QMetaType>
#include <QNetworkReply>
#include <QPair>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <qqml.h>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QTime>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

using CApplication = CSingleInstanceApplication<QApplication>;

const int kMessageTimeoutMs = 500;
const QString kOrganization = QStringLiteral("keldarine");
// The operator's web domain.
const QString kOrganizationDomain = QStringLiteral("keldarine.net");

QString clockText()
{
    return QTime::currentTime().toString(QStringLiteral("[mm:ss zzz]"));
}

// What the lock of the running instance says about it: its process and, once
// known, its data folder.
void describeThisInstance(CSingleInstance* instance, const QString& dataFolder)
{
    QString note = QStringLiteral("process %1").arg(QCoreApplication::applicationPid());
    if (!dataFolder.isEmpty())
        note += QStringLiteral(", data folder %1").arg(dataFolder);
    instance->setHolderNote(note);
}

// A later start ends at once: one line on the console says why and what
// the running instance was handed.
void tellAboutRunningInstance(const QString& note, const QString& wish, bool handed)
{
    QString line = QStringLiteral("Keldarine is already running");
    if (!note.isEmpty())
        line += QStringLiteral(" (%1)").arg(note);
    line += handed ? QStringLiteral(": handed it %1.\n").arg(wish)
                   : QStringLiteral(": it did not take %1.\n").arg(wish);
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The screen manager's steps of the start. The tray needs a widget
// application: under any other no tray is made.
void createSystemTray()
{
    CScreenManager::instance()->createSystemTray();
}
void setupKLActions()
{
    CScreenManager::instance()->setupKLActions();
}
// False once the window reported a scene-graph error while it loaded.
bool scenegraphContextAvailable()
{
    return CScreenManager::instance()->scenegraphContextAvailable();
}
void showAppWindow()
{
    CScreenManager::instance()->showAppWindow();
}
void showSystemTray()
{
    CScreenManager::instance()->showSystemTray();
}

// What the entry has made, released in the tear-down's order.
struct CEntryObjects
{
    CCrashHandler* crashHandler = nullptr;
    QThread* kernelThread = nullptr;
    COpenGLConfig* openGLConfig = nullptr;
    CApplication* app = nullptr;
    QStringList* arguments = nullptr;
    CMobileGuiStartUp* startUp = nullptr;
    QQmlEngine* qmlEngine = nullptr;

    int finish(int exitCode)
    {
        if (kernelThread && kernelThread->isRunning()) {
            kernelThread->quit();
            // The stop on KERN may queue work back to this thread while it
            // ends: keep serving it.
            while (kernelThread->isRunning()) {
                QCoreApplication::processEvents();
                kernelThread->quit();
                kernelThread->wait(100);
            }
        }
        delete arguments;
        arguments = nullptr;
        delete openGLConfig;
        openGLConfig = nullptr;
        delete kernelThread;
        kernelThread = nullptr;
        // A dialog still on screen goes while the engine it was made in
        // lives; questions still waiting go unanswered.
        CNativeAlertManager::release();
        CNativeChoiceManager::release();
        delete qmlEngine;
        qmlEngine = nullptr;
        // The GUI's singletons go after the engine and before the
        // application object: a shown tray icon, its menu and the actions
        // deleted after it end the process.
        CScreenManager::release();
        KLActions::release();
        CQmlManager::releaseInstance();
        CKeyboardHelper::release();
        CMobileApplicationState::release();
        CScreenLockManager::release();
        CGuiEventsFinishedTriggerManager::release();
        CGuiNotificationManager::release();
        // Its entries go with it; the copies they own are removed then.
        CNativeFileExport::release();
        delete startUp;
        startUp = nullptr;
        delete app;
        app = nullptr;
        delete crashHandler;
        crashHandler = nullptr;
        return exitCode;
    }
};

// The engine's thread and the start-up object that lives there, from the
// moment the thread runs until the event loop has returned; taken by the
// first thread that sees the display go.
std::atomic<QThread*> s_KernelThread{nullptr};
std::atomic<CMobileGuiStartUp*> s_StartUp{nullptr};
// Set by the first thread that sees the display go; the process ends with it.
std::atomic<bool> s_DisplayLossStopping{false};
// How long the engine's stop may take once the display is gone: it waits for
// what the engine is doing (a start loading its account, a database being
// opened) to end first.
const int kDisplayLossStopMs = 60000;

// A thread that must wait for the engine's stop. The main thread serves the
// calls the engine makes to it and waits for (the start sets texts and
// items of the window that way): they find a window that only draws no more.
// Nothing else of the main thread runs: its display is gone.
bool waitForTheStop(QSemaphore* stopped, int timeoutMs)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return stopped->tryAcquire(1, timeoutMs);
    QElapsedTimer waited;
    waited.start();
    while (!stopped->tryAcquire(1, 20)) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    return true;
}

// Qt ends a program whose X server went away with exit(), right after it has
// said so, on whichever thread met the broken connection: the event loop on
// the main thread, or Xlib's I/O error handler on the thread of the call
// that failed (a render thread, the connection's reader). Static objects
// would then go while the window, the threads and the database still use
// them, and the process would crash on its way out. This watches from the
// first line of the entry on, so that the display may go at any moment of
// the start. The first thread that says so stops the engine in its own order
// (transfers, tasks, database, log, data folder lock) and ends the process
// without the static destructors; every other thread that says so meanwhile
// waits for that end instead of calling exit() under the stop. The stop runs
// on KERN, where the start-up object lives, after what KERN is doing; what
// the window would need of the main thread it no longer gets.
void stopWhenTheDisplayIsLost(QtMsgType type, const QString& text)
{
    if (type != QtWarningMsg || !text.startsWith(QLatin1String("The X11 connection broke")))
        return;
    if (s_DisplayLossStopping.exchange(true)) {
        QSemaphore never;
        for (;;)
            waitForTheStop(&never, kDisplayLossStopMs);
    }
    QThread* kernelThread = s_KernelThread.exchange(nullptr);
    CMobileGuiStartUp* startUp = s_StartUp.exchange(nullptr);
    const auto stop = [startUp] {
        KL_CRITICAL << "The display is gone: Keldarine stops.";
        startUp->onAboutToQuit();
    };
    if (!startUp || !kernelThread || !kernelThread->isRunning()) {
        // Before the engine runs, and once its normal stop has been asked
        // for, there is nothing to stop but the process; the log may not
        // run (yet, or any more).
        std::fputs("The display is gone: Keldarine stops.\n", stderr);
    } else if (QThread::currentThread() == kernelThread) {
        stop();
    } else {
        auto stopped = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            startUp,
            [stop, stopped] {
                stop();
                stopped->release();
            },
            Qt::QueuedConnection);
        if (!waitForTheStop(stopped.get(), kDisplayLossStopMs))
            std::fputs("The stop after the display went away did not end in time.\n", stderr);
    }
    std::fflush(nullptr);
    ::_exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    // A write into a connection whose other end is gone (the display's, a
    // browser's) fails as a write; it does not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Until the logger runs, and again after it stops, the console shows
    // warnings in the log's own form; both tell the watcher of the display.
    qInstallMessageHandler(&CLog::consoleMessageHandler);
    CLog::setMessageWatcher(&stopWhenTheDisplayIsLost);

    CEntryObjects objects;

    // 1. Types that travel through queued connections.
    qRegisterMetaType<CIniFileSettings::TProxySettings>("CIniFileSettings::TProxySettings");
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    qRegisterMetaType<CTransferUrl>("CTransferUrl");

    // 2. Written to the log once it runs: the console is for what a person
    // must read.
    QElapsedTimer clock;
    clock.start();
    const QString startedAt = clockText();

    // 3.
    objects.crashHandler = new CCrashHandler();
    CCrashHandler::installProcessHandler();
    CCrashHandler::installThreadHandler();

    // 4.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    // 5.
    objects.kernelThread = new QThread();
    objects.kernelThread->setObjectName(QStringLiteral("KERN"));

    // The switchboard lives in the main thread; the settings relay their
    // changes through it from their first use on.
    CSwitchBoard::instance();

    // 6. Kept until the application object is gone: it holds the argument
    // vector the application object reads.
    KLProgramArguments args;
    args.parse(argc, argv);
    const bool webGui = args.has(KLProgramArguments::F_WebGui);
    const bool shutdownRequest = args.has(KLProgramArguments::F_Shutdown);

    // 7. A shut-down request never becomes the window's instance, so it
    // leaves the window's OpenGL alone: a shared context would be made with
    // the application object, which on a display that does not answer (or
    // goes away meanwhile) holds the request up or ends it before it is sent,
    // and the running instance would never hear it.
    if (webGui) {
        CSettings::instance()->setIsWebGuiClient();
        CSettings::instance()->setSyncToFileSystemSupported(true);
    } else if (!shutdownRequest) {
        args.append("--single-process");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        const bool softwareContext = args.has(KLProgramArguments::F_SoftwareContext);
        objects.openGLConfig =
            new COpenGLConfig(kOrganization, klLabel(KLT_ApplicationName),
                              softwareContext ? COpenGLConfig::OGL_SoftwareSceneGraph : COpenGLConfig::OGL_Default,
                              !softwareContext);
        objects.openGLConfig->init();
        switch (objects.openGLConfig->mode()) {
        case COpenGLConfig::OGL_Default:
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
            QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
            break;
        case COpenGLConfig::OGL_SoftwareOpenGL:
            args.append("--disable-gpu");
            args.append("--disable-logging");
            QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
            break;
        case COpenGLConfig::OGL_SoftwareSceneGraph:
            args.append("--disable-gpu");
            args.append("--disable-logging");
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
            break;
        default:
            break;
        }
    }

    // Web-GUI mode and a shut-down request show no window: on a machine
    // without a display they run on Qt's off-screen platform.
    if ((webGui || shutdownRequest) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // 8.
    objects.app = new CApplication(klLabel(KLT_ApplicationName), args.argc(), args.argv());
    QCoreApplication::setApplicationName(klLabel(KLT_ApplicationName));
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    QCoreApplication::setOrganizationName(kOrganization);

    // 9. Secrets given as settings on the command line stay out of the log.
    objects.arguments = new QStringList(QCoreApplication::arguments());
    QGuiApplication::setQuitOnLastWindowClosed(true);
    const QString argumentsForLog = KLProgramArguments::maskedForLog(*objects.arguments).join(QLatin1Char(' '));

    // 10. A later start's wishes go to the screen manager.
    QObject::connect(objects.app->singleInstance(), &CSingleInstance::messageReceived, CScreenManager::instance(),
                     &CScreenManager::onMessageReceived);

    // 11. A shut-down request never starts an instance and never waits.
    if (shutdownRequest) {
        if (!objects.app->isRunning())
            return objects.finish(0);
        return objects.finish(objects.app->sendMessage(QStringLiteral("SHUT_DOWN"), kMessageTimeoutMs) ? 0 : 1);
    }

    // 12.
    if (args.m_StartDelay != 0)
        QThread::msleep(args.m_StartDelay);
    if (objects.app->isRunning()) {
        const QString wish = args.messageForRunningInstance();
        const bool handed = objects.app->sendMessage(wish, kMessageTimeoutMs);
        tellAboutRunningInstance(objects.app->singleInstance()->holderNote(), wish, handed);
        return objects.finish(handed ? 0 : 1);
    }

    // 13. This process is the first instance.
    CStartUp::fixKL3Home();

    // 14. Logging below the default home until the boot knows the data
    // folder.
    CPath logs = CSettings::getDefaultKeldarineHome();
    logs.append(CPath(QStringLiteral("logs")));
    CLog::instance()->reinitializeLogging(logs, CLog::LL_Debug, CLog::LC_File, false);
    KL_INFO << startedAt << "main()";
    KL_INFO << "arguments:" << argumentsForLog;

    // 15. The language, and Qt's default locale with its formats for Qt's
    // own uses (QML's Qt.locale(), locale-aware comparison): set here,
    // once, before the engine's threads start, as Qt copies the default
    // without a lock. A later change of language reaches the formats
    // through CFormatsLocale alone.
    CStartUp::loadTranslations(QSettings().value(QStringLiteral("qml/language")).toString());
    QLocale::setDefault(CFormatsLocale::locale());

    // 16. Made here, booted on KERN. The window's program notifies through
    // the desktop form of the notification manager, which the start-up
    // object makes in place of the plain one.
    if (!webGui)
        CGuiNotificationManager::installAsProgramManager();
    else
        CStartUpWebGuiService::install(std::make_shared<CScreenManagerStartUpWebGui>());
    objects.startUp = new CMobileGuiStartUp(args.has(KLProgramArguments::F_Autostart), webGui);
    connectScreenManager(objects.startUp, webGui);
    objects.startUp->moveToThread(objects.kernelThread);
    objects.kernelThread->start(QThread::InheritPriority);
    s_StartUp = objects.startUp;
    s_KernelThread = objects.kernelThread;
    // The tear-down stops the engine in the normal way; a display lost from
    // then on only ends the process.
    const auto finishRunning = [&objects](int exitCode) {
        s_StartUp = nullptr;
        s_KernelThread = nullptr;
        return objects.finish(exitCode);
    };

    // 17.
    createSystemTray();
    setupKLActions();

    // 18.
    if (!CSettings::instance()->isWebGuiClient()) {
        initWebEngine();
        objects.openGLConfig->setValid(false);
        objects.qmlEngine = setupQmlEngine();
        if (!objects.qmlEngine) {
            klPrintAssert("!qmlEngine.isNull()", __FILE__, __LINE__);
            return finishRunning(42);
        }
        if (!scenegraphContextAvailable()) {
            klPrintAssert("scenegraphContextAvailable", __FILE__, __LINE__);
            return finishRunning(43);
        }
        objects.openGLConfig->setValid(true);
        if (!args.has(KLProgramArguments::F_Autostart))
            showAppWindow();
    }

    // 19.
    showSystemTray();

    // 20. Queued: the start-up object lives in KERN.
    QMetaObject::invokeMethod(objects.startUp, "startUp", Qt::AutoConnection);

    // 21.
    KL_INFO << clockText() << "calling app.exec() after" << clock.elapsed() << "msec";

    // 22.
    // A later start of the same user, from another home too, reaches this
    // instance: it can tell its user which process runs and on which data
    // folder. The folder is known once the boot has read the settings, on
    // KERN, which may have done so before this thread came here.
    const auto describeWithFolder = [&objects] {
        describeThisInstance(objects.app->singleInstance(),
                             CSettings::instance()->getDataPath().absolutePathAndName());
    };
    QObject::connect(CSettings::instance(), &CSettings::settingsReset, objects.app, describeWithFolder);
    if (CSettings::instance()->resetDone())
        describeWithFolder();
    else
        describeThisInstance(objects.app->singleInstance(), QString());
    return finishRunning(QGuiApplication::exec());
}
