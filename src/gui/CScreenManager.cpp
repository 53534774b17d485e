#include "gui/CScreenManager.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApiSignals.h"
#include "app/CMobileGuiStartUp.h"
#include "app/KLApplicationEventFilter.h"
#include "core/CSoftLocks.h"
#include "gui/CSystemTray.h"
#include "gui/KLActions.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CSettingsContext.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QScreen>
#include <QVariant>

#include <algorithm>
#include <mutex>

namespace {

const char kScreenSplash[] = "splash";
const char kScreenIntro[] = "intro";
const char kScreenTutorial[] = "tutorial";
const char kScreenSpaces[] = "spaces";

struct CScreenManagerHolder
{
    std::mutex mutex;
    std::unique_ptr<CScreenManagerSingleton> manager;
    bool destroyed = false;

    ~CScreenManagerHolder()
    {
        std::lock_guard<std::mutex> lock(mutex);
        manager.reset();
        destroyed = true;
    }
};

CScreenManagerHolder& screenManagerHolder()
{
    static CScreenManagerHolder holder;
    return holder;
}

bool screenWebGui()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->isWebGuiClient();
}

bool screenSettingBool(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings && settings->getSettingAsBool(id);
}

void screenStoreSetting(CSetting::ID id, bool value)
{
    if (CSettings* settings = CSettings::instance())
        settings->setSetting(id, value);
}

// The account as the registration client holds it; none before the boot made
// it (asking must not make it on this thread).
CRegServer* screenAccount()
{
    return CRegServer::exists() && !CRegServer::isDestroyed() ? CRegServer::instance() : nullptr;
}

bool itemIsPanel(const QQuickItem* item)
{
    return item && item->property("isPanel").toBool();
}

void handRotationOf(const QQuickItem* item)
{
    setAllowScreenRotationOnDevice(item && item->property("allowScreenRotationOnDevice").toBool());
}

} // namespace

// The window icon lies among the tray's pictures, resources of this static
// library: kept by name.
static void initScreenManagerAssets()
{
    Q_INIT_RESOURCE(TrayAssets);
}

// ---- Singleton ------------------------------------------------------------------

CScreenManagerSingleton::~CScreenManagerSingleton() = default;

CScreenManager* CScreenManager::instance()
{
    CScreenManagerHolder& holder = screenManagerHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (holder.destroyed)
        return nullptr;
    if (!holder.manager) {
        holder.manager = std::make_unique<CScreenManagerSingleton>();
        if (QCoreApplication* app = QCoreApplication::instance())
            holder.manager->moveToThread(app->thread());
    }
    return holder.manager.get();
}

bool CScreenManager::exists()
{
    CScreenManagerHolder& holder = screenManagerHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.manager != nullptr;
}

bool CScreenManager::isDestroyed()
{
    CScreenManagerHolder& holder = screenManagerHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.destroyed;
}

void CScreenManager::release()
{
    CScreenManagerHolder& holder = screenManagerHolder();
    std::unique_ptr<CScreenManagerSingleton> manager;
    {
        std::lock_guard<std::mutex> lock(holder.mutex);
        manager = std::move(holder.manager);
        holder.destroyed = true;
    }
}

// ---- Construction ---------------------------------------------------------------

CScreenManager::CScreenManager() : QObject(nullptr), m_CurrentScreen(QLatin1String(kScreenSplash))
{
    bool connect_result = true;
    const auto check = [&connect_result](bool ok) {
        if (!ok) {
            klPrintAssert("connect_result", __FILE__, __LINE__);
            connect_result = false;
        }
    };
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        check(connect(board, &CSwitchBoard::doRegistrationStatusChanged, this, &CScreenManager::guiStateChanged));
        check(connect(board, &CSwitchBoard::superPinStateChanged, this, &CScreenManager::guiStateChanged));
        check(connect(board, &CSwitchBoard::doUserDeactivated, this, &CScreenManager::guiStateChanged));
        check(connect(board, &CSwitchBoard::doUserReactivated, this, &CScreenManager::guiStateChanged));
        check(connect(board, &CSwitchBoard::doDeviceWipeOut, this, &CScreenManager::guiStateChanged));
        // After a remote wipe-out the window's state and geometry stay as
        // they were stored: the quit goes straight out.
        check(connect(board, &CSwitchBoard::doDeviceWipeOutFinished, this, &CScreenManager::quitApplication));
        check(connect(board, &CSwitchBoard::softLockSet, this, &CScreenManager::onSoftLockSet));
        check(connect(board, &CSwitchBoard::softLockRemoved, this, &CScreenManager::onSoftLockRemoved));
        check(connect(board, &CSwitchBoard::landscapeModeChanged, this, &CScreenManager::onLandscapeModeChanged));
        check(connect(board, &CSwitchBoard::setCurrentScreen, this, &CScreenManager::setCurrentScreen));
    }
    if (screenWebGui()) {
        if (CHttpApiSignals* api = CHttpApiSignals::instance()) {
            check(connect(api, &CHttpApiSignals::showActivities, this, &CScreenManager::onShowWebGuiActivities));
            check(connect(api, &CHttpApiSignals::showInvitations, this, &CScreenManager::onShowWebGuiInvitations));
            check(connect(api, &CHttpApiSignals::inviteMember, this, &CScreenManager::onShowWebGuiInviteMember));
            check(connect(api, &CHttpApiSignals::showSpaceInfo, this,
                          [this](quint32 spaceID, bool, bool) { onShowWebGuiSpaceInfo(spaceID); }));
            check(connect(api, &CHttpApiSignals::showFileInfo, this, &CScreenManager::onShowWebGuiFileInfo));
            check(connect(api, &CHttpApiSignals::showFileVersionComment, this,
                          &CScreenManager::onShowWebGuiFileVersionComment));
            check(connect(api, &CHttpApiSignals::createSpace, this, &CScreenManager::onShowWebGuiCreateSpace));
        }
    }
    // Only a GUI application object has a window icon.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        initScreenManagerAssets();
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/assets/app_icon.png")));
    }
}

CScreenManager::~CScreenManager()
{
    // The filter and the tray go first; the window and the QML items are
    // the engine's.
    m_EventFilter.reset();
    m_SystemTray.reset();
}

// ---- GUI state ------------------------------------------------------------------

CScreenManager::GUIState CScreenManager::guiState() const
{
    const CRegServer* account = screenAccount();
    if (!account)
        return GUIEnabled;
    if (account->isDeviceWipedOut())
        return GUIDisabledWithoutHint;
    if (account->isUserDisabled())
        return GUIDisabledWithHint;
    const CRegServer::Status status = account->getRegistrationStatus();
    if (status == CRegServer::S_SuperPinLocked || status == CRegServer::S_OnceOffLogin)
        return GUIDisabledGreyedOut;
    return GUIEnabled;
}

// ---- Properties -----------------------------------------------------------------

void CScreenManager::setTopQuickItem(QQuickItem* item)
{
    if (m_TopItem == item)
        return;
    m_TopItem = item;
    emit topQuickItemChanged();
}

void CScreenManager::setShowCreateSpaceTutorialScreen(bool show)
{
    if (m_ShowCreateSpaceTutorialScreen == show)
        return;
    m_ShowCreateSpaceTutorialScreen = show;
    emit showCreateSpaceTutorialScreenChanged(show);
}

void CScreenManager::setScenegraphContextAvailable(bool on)
{
    if (m_ScenegraphContextAvailable == on)
        return;
    m_ScenegraphContextAvailable = on;
    emit scenegraphContextAvailableChanged(on);
}

bool CScreenManager::softwareRenderingEnabled()
{
    return QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL);
}

bool CScreenManager::quick2DRendererEnabled()
{
    return QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}

// ---- Tray and shared actions ---------------------------------------------------

bool CScreenManager::createSystemTray()
{
    if (!CSystemTray::isSystemTrayAvailable())
        return true;
    m_SystemTray.reset();
    m_SystemTray = std::make_unique<CSystemTray>();
    CSystemTray* tray = m_SystemTray.get();
    bool connect_result = connect(this, &CScreenManager::quitApplication, tray, &CSystemTray::hide);
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        connect_result = connect(board, &CSwitchBoard::unreadInvitationsCountChanged, tray,
                                 &CSystemTray::onUnreadInvitationsCountChanged) &&
                         connect_result;
        connect_result = connect(board, &CSwitchBoard::newActivitiesCountChanged, tray,
                                 &CSystemTray::onNewActivitiesCountChanged) &&
                         connect_result;
        connect_result = connect(board, &CSwitchBoard::showSystemTrayMessage, tray,
                                 [tray](const QString& title, const QString& msg) { tray->showMessage(title, msg); }) &&
                         connect_result;
    }
    connect_result = connect(tray, &CSystemTray::messageClicked, this, &CScreenManager::showActivities) && connect_result;
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    return true;
}

void CScreenManager::showSystemTray()
{
    if (m_SystemTray)
        m_SystemTray->show();
}

void CScreenManager::releaseSystemTray()
{
    m_SystemTray.reset();
}

bool CScreenManager::setupKLActions()
{
    KLActions* actions = KLActions::instance();
    const bool webGui = screenWebGui();
    bool ok = false;
    // One row per action: its short name for the log, then the QML mode's and
    // the web-GUI mode's receivers (none: not wired in that mode).
    const auto wire = [&](KLActions::Type type, const char* name, void (CScreenManager::*qmlTarget)(),
                          bool (CScreenManager::*webTarget)()) {
        QAction* action = actions ? actions->action(type) : nullptr;
        if (!action)
            klPrintAssert(name, __FILE__, __LINE__);
        ok = false;
        if (!webGui && qmlTarget)
            ok = action && connect(action, &QAction::triggered, this, qmlTarget);
        else if (webGui && webTarget)
            ok = action && connect(action, &QAction::triggered, this, webTarget);
        else
            return;
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
    };
    wire(KLActions::RestoreApplicationWindow, "restore", &CScreenManager::onRestoreApplicationWindow,
         &CScreenManager::onShowWebGui);
    wire(KLActions::CreateSpace, "createSpace", &CScreenManager::onCreateSpaceAction, nullptr);
    wire(KLActions::ShowInvitations, "showInvitations", &CScreenManager::showInvitations,
         &CScreenManager::onShowWebGuiInvitations);
    wire(KLActions::ShowActivities, "showActivities", &CScreenManager::showActivities,
         &CScreenManager::onShowWebGuiActivities);
    wire(KLActions::UploadInfo, "uploadInfo", &CScreenManager::showActivities, nullptr);
    wire(KLActions::DownloadInfo, "downloadInfo", &CScreenManager::showActivities, nullptr);
    wire(KLActions::ShowAddressBook, "showAddressBook", &CScreenManager::showAddressBook,
         &CScreenManager::onShowWebGuiAddressBook);
    wire(KLActions::ShowSettings, "showSettings", &CScreenManager::showSettings,
         &CScreenManager::onShowWebGuiSettings);
    QAction* quit = actions ? actions->action(KLActions::QuitApplication) : nullptr;
    if (!quit)
        klPrintAssert("quit", __FILE__, __LINE__);
    ok = quit && connect(quit, &QAction::triggered, this, &CScreenManager::onShutDownApplication);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return ok;
}

// ---- Window ---------------------------------------------------------------------

void CScreenManager::setApplicationWindow(QQuickWindow* window)
{
    m_ApplicationWindow = window;
    if (!window)
        return;
    connect(window, &QObject::destroyed, this, &CScreenManager::onWindowDestroyed);
    window->setIcon(QGuiApplication::windowIcon());
    CSettingsContext* settings = CSettingsContext::instance();
    settings->enableLandscapeModeChange();
    setApplicationWindowGeometry(settings->windowGeometry(), settings->landscapeMode());
    window->setWindowState(settings->windowState());
}

void CScreenManager::showAppWindow()
{
    if (!m_ApplicationWindow) {
        klPrintAssert("m_ApplicationWindow", __FILE__, __LINE__);
        return;
    }
    onRestoreApplicationWindow();
}

QMargins CScreenManager::getAppWindowFrameMargins(const QWindow* window)
{
    if (!window) {
        klPrintAssert("window", __FILE__, __LINE__);
        return QMargins();
    }
    return window->isVisible() ? window->frameMargins() : QMargins();
}

int CScreenManager::minimumWidth(bool landscape) const
{
    if (!landscape)
        return kMinimumPortraitWidth;
    return m_PanelShown ? kMinimumLandscapePanelWidth : kMinimumLandscapeWidth;
}

QRect CScreenManager::getRect(const QRect& saved, const QRect& area, const QMargins& margins)
{
    int left = saved.left() - margins.left();
    if (left < area.left() || saved.left() > area.right() + 1)
        left = area.left();
    int top = saved.top() - margins.top();
    if (top < area.top() || saved.top() > area.bottom() + 1)
        top = area.top();
    const QRect frame(left, top, saved.width() + margins.left() + margins.right(),
                      saved.height() + margins.top() + margins.bottom());
    const QRect inside = frame.intersected(area);
    return QRect(inside.left() + margins.left(), inside.top() + margins.top(),
                 inside.width() - margins.left() - margins.right(),
                 inside.height() - margins.top() - margins.bottom());
}

void CScreenManager::setApplicationWindowGeometry(const QRect& saved, bool landscape)
{
    QWindow* window = m_ApplicationWindow;
    if (!window) {
        klPrintAssert("m_ApplicationWindow", __FILE__, __LINE__);
        return;
    }
    m_Landscape = landscape;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect virtualArea = screen ? screen->availableVirtualGeometry() : QRect();
    const QMargins margins = getAppWindowFrameMargins(window);

    int width = minimumWidth(landscape);
    int height = kMinimumHeight;
    const int usableWidth = available.width() - margins.left() - margins.right();
    const int usableHeight = available.height() - margins.top() - margins.bottom();
    width = qMin(width, usableWidth);
    height = qMin(height, usableHeight);

    QRect chosen(margins.left() + (usableWidth - width) / 2, margins.top() + (usableHeight - height) / 2, width,
                 height);
    if (saved.isValid()) {
        const QRect clamped = getRect(saved, virtualArea, margins);
        if (clamped.width() >= width && clamped.height() >= height)
            chosen = clamped;
    }
    window->setMinimumWidth(width);
    window->setMinimumHeight(height);
    window->setGeometry(chosen);
}

void CScreenManager::onLandscapeModeChanged(bool on)
{
    QWindow* window = m_ApplicationWindow;
    if (!window)
        return;
    if (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QRect rect = window->geometry();
    rect.setWidth(qMax(rect.width(), minimumWidth(on)));
    rect.setHeight(qMax(rect.height(), kMinimumHeight));
    setApplicationWindowGeometry(rect, on);
}

void CScreenManager::onRestoreApplicationWindow()
{
    QWindow* window = m_ApplicationWindow;
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowState(Qt::WindowNoState);
    if (!window->isVisible())
        window->setVisible(true);
    window->raise();
    window->requestActivate();
}

void CScreenManager::onShutDownApplication()
{
    if (QWindow* window = m_ApplicationWindow) {
        CSettingsContext* settings = CSettingsContext::instance();
        const int state = int(window->windowStates()) & ~int(Qt::WindowMinimized | Qt::WindowActive);
        settings->setWindowState(Qt::WindowState(state));
        window->setOpacity(0);
        window->setWindowState(Qt::WindowNoState);
        settings->setWindowGeometry(window->geometry());
        window->hide();
    }
    emit quitApplication();
}

// ---- Screens --------------------------------------------------------------------

void CScreenManager::setCurrentScreen(const QString& name)
{
    m_ScreenHistory.append(m_CurrentScreen);
    m_CurrentScreen = name;
    emit currentScreenChanged();
}

void CScreenManager::showLastScreen()
{
    // A screen reached without setCurrentScreen has nothing to go back to:
    // it stays, and QML hears of no change.
    if (m_ScreenHistory.isEmpty()) {
        KL_WARNING << "no screen to go back to from" << m_CurrentScreen;
        return;
    }
    m_CurrentScreen = m_ScreenHistory.takeLast();
    emit currentScreenChanged();
}

// ---- Item stack -----------------------------------------------------------------

void CScreenManager::pushQuickItem(QQuickItem* item)
{
    if (!item)
        return;
    connect(item, &QObject::destroyed, this, &CScreenManager::onItemDestroyed, Qt::UniqueConnection);
    m_Items.append(item);
    m_TopItem = item;
    handRotationOf(item);
    if (itemIsPanel(item)) {
        m_PanelShown = true;
        if (m_Landscape)
            onLandscapeModeChanged(true);
    }
    emit topQuickItemChanged();
}

void CScreenManager::popQuickItem(QQuickItem* item)
{
    if (!item)
        return;
    m_Items.removeAll(item);
    m_TopItem = m_Items.isEmpty() ? nullptr : m_Items.last();
    handRotationOf(m_TopItem);
    if (itemIsPanel(item)) {
        m_PanelShown = false;
        if (m_Landscape)
            onLandscapeModeChanged(true);
    }
    emit topQuickItemChanged();
}

void CScreenManager::onItemDestroyed(QObject* object)
{
    // The item is past its own destructor here: it is compared, never used.
    const auto sameObject = [object](QQuickItem* item) { return static_cast<QObject*>(item) == object; };
    const bool wasTop = m_TopItem && sameObject(m_TopItem);
    m_Items.erase(std::remove_if(m_Items.begin(), m_Items.end(), sameObject), m_Items.end());
    if (!wasTop)
        return;
    m_TopItem = m_Items.isEmpty() ? nullptr : m_Items.last();
    handRotationOf(m_TopItem);
    emit topQuickItemChanged();
}

bool CScreenManager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_TopItem && watched != m_TopItem) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Back || key == Qt::Key_Escape) {
            // A page without the handler swallows the key as well.
            QVariant handled(true);
            QMetaObject::invokeMethod(m_TopItem, "backKeyPressed", Q_RETURN_ARG(QVariant, handled));
            if (handled.toBool()) {
                event->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- Start sequence -------------------------------------------------------------

void CScreenManager::onSplashScreenFinished()
{
    m_SplashFinished = true;
    checkForIntro();
}

void CScreenManager::onApplicationBooted()
{
    m_Booted = true;
    checkForIntro();
}

void CScreenManager::checkForIntro()
{
    if (!m_Booted)
        return;
    if (screenWebGui()) {
        onIntroFinished();
        return;
    }
    if (!m_SplashFinished)
        return;
    if (screenSettingBool(CSetting::ShowIntroduction))
        setCurrentScreen(QLatin1String(kScreenIntro));
    else
        onIntroFinished();
}

void CScreenManager::onIntroFinished()
{
    m_IntroFinished = true;
    screenStoreSetting(CSetting::ShowIntroduction, false);
    emit introFinished();
}

void CScreenManager::onApplicationStarted()
{
    m_Started = true;
    checkForTutorial();
}

void CScreenManager::checkForTutorial()
{
    if (!m_Started)
        return;
    if (screenWebGui()) {
        onTutorialFinished();
        return;
    }
    if (!m_IntroFinished)
        return;
    if (!screenSettingBool(CSetting::ShowTutorial)) {
        onTutorialFinished();
        return;
    }
    const CRegServer* account = screenAccount();
    if ((account && account->isDefaultToLogin()) || !CSpaceActionValidator(KLSpaceID(0)).isCreateSpaceEnabled())
        setShowCreateSpaceTutorialScreen(false);
    setCurrentScreen(QLatin1String(kScreenTutorial));
}

void CScreenManager::onTutorialFinished()
{
    m_TutorialFinished = true;
    screenStoreSetting(CSetting::ShowTutorial, false);
    emit tutorialFinished();
    checkForSpaceList();
}

void CScreenManager::onSpaceListScreenLoaded()
{
    m_SpaceListLoaded = true;
    checkForSpaceList();
}

void CScreenManager::checkForSpaceList()
{
    if (screenWebGui()) {
        setAppEventFilter();
        return;
    }
    if (!m_TutorialFinished || !m_SpaceListLoaded)
        return;
    setCurrentScreen(QLatin1String(kScreenSpaces));
    setShowCreateSpaceTutorialScreen(CSpaceActionValidator(KLSpaceID(0)).isCreateSpaceEnabled());
    setAppEventFilter();
}

void CScreenManager::setAppEventFilter()
{
    if (!QCoreApplication::instance()) {
        klPrintAssert("qApp", __FILE__, __LINE__);
        return;
    }
    if (m_EventFilter)
        klPrintAssert("m_EventFilter.isNull()", __FILE__, __LINE__);
    m_EventFilter = std::make_unique<KLGuiApplicationEventFilter>();
    m_EventFilter->setWindow(m_ApplicationWindow);
    m_EventFilter->setMinimizeWindowOnClose(quick2DRendererEnabled());
    QGuiApplication::setQuitOnLastWindowClosed(!CSystemTray::isSystemTrayAvailable());
    if (!m_EventFilter) {
        klPrintAssert("!m_EventFilter.isNull()", __FILE__, __LINE__);
        return;
    }
    m_EventFilter->install();
}

// ---- Requests from the GUI ------------------------------------------------------

void CScreenManager::onCreateSpaceAction()
{
    emit createSpace(QString(), false);
}

void CScreenManager::onConvertToSpace(const QString& path)
{
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return;
    }
    emit createSpace(path, true);
}

void CScreenManager::onShowTopLevel()
{
    emit showTopLevel();
}

// ---- The start-up object ---------------------------------------------------------

bool connectScreenManager(CMobileGuiStartUp* startUp, bool webGuiClient)
{
    CScreenManager* screens = CScreenManager::instance();
    if (!startUp || !screens)
        return false;
    bool connect_result = true;
    const auto check = [&connect_result](bool ok) {
        if (!ok) {
            klPrintAssert("connect_result", __FILE__, __LINE__);
            connect_result = false;
        }
    };
    check(QObject::connect(startUp, &CMobileGuiStartUp::booted, screens, &CScreenManager::onApplicationBooted,
                           Qt::QueuedConnection));
    check(QObject::connect(startUp, &CMobileGuiStartUp::started, screens, &CScreenManager::onApplicationStarted,
                           Qt::QueuedConnection));
    check(QObject::connect(screens, &CScreenManager::quitApplication, startUp, &CMobileGuiStartUp::shutDown,
                           Qt::QueuedConnection));
    if (!webGuiClient)
        check(QObject::connect(screens, &CScreenManager::introFinished, startUp, &CMobileGuiStartUp::onIntroFinished,
                               Qt::QueuedConnection));
    return connect_result;
}

// ---- Folder picker --------------------------------------------------------------

QString CWidgetFolderPicker::getExistingDirectory(const QString& caption, const QString& startFolder, int options)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        KL_WARNING << "No folder dialog without a widget application:" << caption;
        return QString();
    }
    return QFileDialog::getExistingDirectory(nullptr, caption, startFolder, QFileDialog::Options(options));
}
