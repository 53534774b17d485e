// The screen manager with a real window on the test's display: the window's
// size and place from what is stored (read back with xwininfo), the panel
// width, the stack of shown pages, the Back and Escape keys sent by xdotool,
// the GUI state read from the account, the shared actions, the instance
// messages, the screen history, and the application event filter it installs.
#include "gui/CScreenManager.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApiSignals.h"
#include "app/CMobileApplicationState.h"
#include "app/KLApplicationEventFilter.h"
#include "gui/KLActions.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CDesktopActions.h"
#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/CTestAccount.h"
#include "support/DesktopWait.h"
#include "support/TestHelperProcess.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

CScreenManager* screens()
{
    return CScreenManager::instance();
}

// The stored window values as the settings context keeps them; a negative
// landscape value stores none.
void storeWindowValues(const QRect& geometry, int landscape, int state = 0)
{
    QSettings store;
    store.remove(QStringLiteral("qml"));
    store.beginGroup(QStringLiteral("qml"));
    if (geometry.isValid())
        store.setValue(QStringLiteral("qmlGeometry"), geometry);
    if (state != 0)
        store.setValue(QStringLiteral("qmlState"), state);
    if (landscape >= 0)
        store.setValue(QStringLiteral("qmlLandscapeMode"), landscape != 0);
}

QVariant storedWindowValue(const char* key)
{
    QSettings store;
    store.beginGroup(QStringLiteral("qml"));
    return store.value(QLatin1String(key));
}

class ScreenManagerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString missing =
                CDesktopActions::missingTools({QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
            !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        storeWindowValues(QRect(), -1);
    }

    void TearDown() override
    {
        screens()->setApplicationWindow(nullptr);
        for (QQuickItem* item : screens()->quickItems())
            screens()->popQuickItem(item);
        m_Pages.clear();
        m_Window.reset();
        storeWindowValues(QRect(), -1);
    }

    // A fresh window handed to the screen manager, not yet shown.
    QQuickWindow* newWindow(const QString& title)
    {
        screens()->setApplicationWindow(nullptr);
        m_Window = std::make_unique<QQuickWindow>();
        m_Window->setTitle(title);
        screens()->setApplicationWindow(m_Window.get());
        return m_Window.get();
    }

    // Shows the window and waits until the X server has it in place.
    quintptr showAndFind()
    {
        m_Window->show();
        return CDesktopActions::waitForWindow(m_Window->title());
    }

    // An item made from QML text inside the window's content.
    QQuickItem* makeItem(const QByteArray& qml)
    {
        QQmlComponent component(&m_Engine);
        component.setData("import QtQuick 2.15\n" + qml, QUrl());
        auto* item = qobject_cast<QQuickItem*>(component.create());
        if (!item) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        item->setParentItem(m_Window->contentItem());
        m_Pages.emplace_back(item);
        return item;
    }

    QQmlEngine m_Engine;
    std::unique_ptr<QQuickWindow> m_Window;
    std::vector<std::unique_ptr<QQuickItem>> m_Pages;
};

TEST_F(ScreenManagerWindowTest, windowTakesTheStoredOrTheCentredDefaultGeometry)
{
    struct Case
    {
        const char* name;
        QRect stored;
        int landscape;
        QSize minimum;
        QRect geometry;
    };
    // The display is 1920x1080 without a window manager: no frame margins.
    const Case cases[] = {
        {"nothing stored: landscape", QRect(), -1, QSize(476, 683), QRect(722, 198, 476, 683)},
        {"portrait", QRect(), 0, QSize(289, 683), QRect(815, 198, 289, 683)},
        {"stored too low", QRect(100, 100, 300, 500), 1, QSize(476, 683), QRect(722, 198, 476, 683)},
        {"stored off the desktop", QRect(5000, 3000, 600, 700), 1, QSize(476, 683), QRect(0, 0, 600, 700)},
        {"stored and fitting", QRect(100, 50, 800, 900), 1, QSize(476, 683), QRect(100, 50, 800, 900)},
        {"stored across the right edge: cut", QRect(1200, 100, 800, 900), 1, QSize(476, 683),
         QRect(1200, 100, 720, 900)},
        {"cut below the minimum width", QRect(1500, 100, 800, 900), 1, QSize(476, 683),
         QRect(722, 198, 476, 683)},
    };
    int index = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        storeWindowValues(row.stored, row.landscape);
        QQuickWindow* window = newWindow(QStringLiteral("screen manager geometry %1").arg(index++));
        EXPECT_EQ(window->minimumSize(), row.minimum);
        EXPECT_EQ(window->geometry(), row.geometry);
        const quintptr id = showAndFind();
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(desktopWaitUntil([&] { return CDesktopActions::windowGeometry(id) == row.geometry; }))
            << "xwininfo: " << CDesktopActions::windowGeometry(id).x() << ","
            << CDesktopActions::windowGeometry(id).y() << " " << CDesktopActions::windowGeometry(id).width()
            << "x" << CDesktopActions::windowGeometry(id).height();
    }
}

TEST_F(ScreenManagerWindowTest, panelPageWidensTheLandscapeWindowAndPoppingKeepsTheWidth)
{
    storeWindowValues(QRect(), 1);
    QQuickWindow* window = newWindow(QStringLiteral("screen manager panel"));
    const quintptr id = showAndFind();
    ASSERT_NE(id, 0u);
    QQuickItem* page = makeItem("Item { property bool isPanel: true }");
    QQuickItem* dialog = makeItem("Item { }");
    ASSERT_TRUE(page && dialog);

    screens()->pushQuickItem(dialog);
    EXPECT_EQ(window->width(), 476);
    screens()->pushQuickItem(page);
    EXPECT_EQ(window->minimumWidth(), 765);
    EXPECT_EQ(window->width(), 765);
    EXPECT_TRUE(desktopWaitUntil([&] { return CDesktopActions::windowGeometry(id).width() == 765; }));

    screens()->popQuickItem(page);
    EXPECT_FALSE(screens()->isPanelShown());
    EXPECT_EQ(window->minimumWidth(), 476);
    EXPECT_EQ(window->width(), 765);

    // Maximised, a landscape switch leaves the geometry alone.
    window->showMaximized();
    const QRect maximised = window->geometry();
    screens()->onLandscapeModeChanged(false);
    EXPECT_EQ(window->geometry(), maximised);
    EXPECT_EQ(window->minimumWidth(), 476);
}

TEST_F(ScreenManagerWindowTest, pagesStackAndLeaveByPopOrDestruction)
{
    newWindow(QStringLiteral("screen manager stack"));
    QQuickItem* first = makeItem("Item { }");
    QQuickItem* second = makeItem("Item { }");
    ASSERT_TRUE(first && second);
    QSignalSpy topChanged(screens(), &CScreenManager::topQuickItemChanged);

    // The same page twice is there twice; one pop takes both.
    screens()->pushQuickItem(first);
    screens()->pushQuickItem(first);
    EXPECT_EQ(screens()->quickItems(), QList<QQuickItem*>({first, first}));
    screens()->popQuickItem(first);
    EXPECT_TRUE(screens()->quickItems().isEmpty());
    EXPECT_EQ(screens()->topQuickItem(), nullptr);
    EXPECT_EQ(topChanged.count(), 3);

    // A page destroyed below the top leaves quietly; the top one tells.
    screens()->pushQuickItem(first);
    screens()->pushQuickItem(second);
    topChanged.clear();
    m_Pages.front().reset();
    EXPECT_EQ(screens()->quickItems(), QList<QQuickItem*>({second}));
    EXPECT_EQ(screens()->topQuickItem(), second);
    EXPECT_EQ(topChanged.count(), 0);
    m_Pages.back().reset();
    EXPECT_TRUE(screens()->quickItems().isEmpty());
    EXPECT_EQ(screens()->topQuickItem(), nullptr);
    EXPECT_EQ(topChanged.count(), 1);

    // Writing the property only moves the top item.
    QQuickItem* third = makeItem("Item { }");
    screens()->setProperty("topQuickItem", QVariant::fromValue(third));
    screens()->setProperty("topQuickItem", QVariant::fromValue(third));
    EXPECT_EQ(screens()->topQuickItem(), third);
    EXPECT_TRUE(screens()->quickItems().isEmpty());
    EXPECT_EQ(topChanged.count(), 2);
    screens()->setTopQuickItem(nullptr);
}

TEST_F(ScreenManagerWindowTest, backAndEscapeGoToTheTopPageFirst)
{
    struct Case
    {
        const char* name;
        const char* key;
        QByteArray page;
        bool reachesContent;
        int handlerCalls;
    };
    const Case cases[] = {
        {"Escape, page without a handler: swallowed", "Escape", "Item { property int calls: 0 }", false, 0},
        {"Escape, page handles it", "Escape",
         "Item { property int calls: 0\n function backKeyPressed() { calls++; return true } }", false, 1},
        {"Escape, page declines it", "Escape",
         "Item { property int calls: 0\n function backKeyPressed() { calls++; return false } }", true, 1},
        {"Back, page handles it", "XF86Back",
         "Item { property int calls: 0\n function backKeyPressed() { calls++; return true } }", false, 1},
    };
    newWindow(QStringLiteral("screen manager keys"));
    m_Window->installEventFilter(screens());
    // The focused content records every key that reaches it.
    QQuickItem* content = makeItem("Item { anchors.fill: parent; focus: true\n"
                                   " property var keys: []\n"
                                   " Keys.onPressed: keys = keys.concat([event.key]) }");
    ASSERT_TRUE(content);
    content->forceActiveFocus();
    const quintptr id = showAndFind();
    ASSERT_NE(id, 0u);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QQuickItem* page = makeItem(row.page);
        ASSERT_TRUE(page);
        screens()->pushQuickItem(page);
        content->setProperty("keys", QVariantList());
        // The "a" after the key shows that everything before it arrived.
        ASSERT_TRUE(CDesktopActions::key(QString::fromLatin1(row.key), id));
        ASSERT_TRUE(CDesktopActions::key(QStringLiteral("a"), id));
        ASSERT_TRUE(desktopWaitUntil([&] { return content->property("keys").toList().contains(int(Qt::Key_A)); }));
        const QVariantList keys = content->property("keys").toList();
        const int sent = QByteArray(row.key) == "Escape" ? int(Qt::Key_Escape) : int(Qt::Key_Back);
        EXPECT_EQ(keys.contains(sent), row.reachesContent);
        EXPECT_EQ(page->property("calls").toInt(), row.handlerCalls);
        screens()->popQuickItem(page);
    }
    m_Window->removeEventFilter(screens());
}

TEST_F(ScreenManagerWindowTest, instanceMessagesRestoreOrQuit)
{
    storeWindowValues(QRect(), 1);
    QQuickWindow* window = newWindow(QStringLiteral("screen manager messages"));
    ASSERT_NE(showAndFind(), 0u);
    QSignalSpy quit(screens(), &CScreenManager::quitApplication);

    // A second start wakes a hidden window.
    window->hide();
    screens()->onMessageReceived(QStringLiteral("WAKE_UP"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowStates() & Qt::WindowMinimized);

    {
        CLogCapture log(CLog::LL_Debug);
        screens()->onMessageReceived(QStringLiteral("SHOW_SOMETHING_NEW"));
        EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1);
        EXPECT_EQ(quit.count(), 0);
    }

    // Quitting stores the state without the minimised and active bits, and
    // the geometry, and hides the window.
    window->setGeometry(QRect(300, 120, 500, 700));
    window->setWindowStates(Qt::WindowMinimized);
    screens()->onMessageReceived(QStringLiteral("SHUT_DOWN"));
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(storedWindowValue("qmlState").toInt(), 0);
    EXPECT_EQ(storedWindowValue("qmlGeometry").toRect().size(), QSize(500, 700));

    // After a remote wipe-out the quit goes out without storing anything.
    window->show();
    window->setGeometry(QRect(40, 40, 600, 800));
    emit CSwitchBoard::instance()->doDeviceWipeOutFinished();
    EXPECT_EQ(quit.count(), 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(storedWindowValue("qmlGeometry").toRect().size(), QSize(500, 700));
}

TEST(ScreenManager, guiStateFollowsTheAccountAndEveryChangeIsAnnounced)
{
    struct Case
    {
        const char* name;
        CTestAccount::State account;
        CScreenManager::GUIState state;
    };
    const Case cases[] = {
        {"no account", CTestAccount::NotRegistered, CScreenManager::GUIEnabled},
        {"logged in", CTestAccount::LoggedIn, CScreenManager::GUIEnabled},
        {"user disabled", CTestAccount::UserDisabled, CScreenManager::GUIDisabledWithHint},
        {"device wiped out", CTestAccount::DeviceWipedOut, CScreenManager::GUIDisabledWithoutHint},
        {"super PIN locked", CTestAccount::SuperPinLocked, CScreenManager::GUIDisabledGreyedOut},
        {"once-off login step", CTestAccount::OnceOffLoginPending, CScreenManager::GUIDisabledGreyedOut},
    };
    // Made first: the announcement of each row reaches every action.
    for (int type = KLActions::RestoreApplicationWindow; type <= KLActions::MacPreferences; ++type)
        ASSERT_NE(KLActions::instance()->action(KLActions::Type(type)), nullptr);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CTestAccount::set(row.account);
        EXPECT_EQ(screens()->guiState(), row.state);
        EXPECT_EQ(screens()->property("guiState").toInt(), int(row.state));
        for (int type = KLActions::RestoreApplicationWindow; type <= KLActions::MacPreferences; ++type) {
            const bool follows = (type >= KLActions::ToggleSynchronization && type <= KLActions::InviteMember) ||
                                 type == KLActions::MacPreferences;
            // A hidden action is never enabled.
            QAction* action = KLActions::instance()->action(KLActions::Type(type));
            if (follows && (row.state != CScreenManager::GUIEnabled || action->isVisible()))
                EXPECT_EQ(action->isEnabled(), row.state == CScreenManager::GUIEnabled) << type;
        }
    }

    // Unfiltered: the same state five times is five announcements.
    CTestAccount::set(CTestAccount::LoggedIn);
    QSignalSpy changed(screens(), &CScreenManager::guiStateChanged);
    for (int i = 0; i < 5; ++i)
        emit CSwitchBoard::instance()->doRegistrationStatusChanged();
    EXPECT_EQ(changed.count(), 5);
    CTestAccount::reset();
}

TEST(ScreenManager, sharedActionsReachTheWindowsSignals)
{
    ASSERT_TRUE(screens()->setupKLActions());
    struct Case
    {
        KLActions::Type type;
        const char* signal;
    };
    const Case cases[] = {
        {KLActions::ShowInvitations, SIGNAL(showInvitations())},
        {KLActions::ShowActivities, SIGNAL(showActivities())},
        {KLActions::UploadInfo, SIGNAL(showActivities())},
        {KLActions::DownloadInfo, SIGNAL(showActivities())},
        {KLActions::ShowAddressBook, SIGNAL(showAddressBook())},
        {KLActions::ShowSettings, SIGNAL(showSettings())},
        {KLActions::CreateSpace, SIGNAL(createSpace(QString, bool))},
        {KLActions::QuitApplication, SIGNAL(quitApplication())},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(int(row.type));
        QSignalSpy spy(screens(), row.signal);
        KLActions::instance()->action(row.type)->trigger();
        EXPECT_EQ(spy.count(), 1);
        if (row.type == KLActions::CreateSpace && spy.count() == 1)
            EXPECT_EQ(spy.first(), QVariantList({QString(), false}));
    }

    // Converting a folder names it; an empty path asks for nothing.
    QSignalSpy create(screens(), &CScreenManager::createSpace);
    CLogCapture log;
    screens()->onConvertToSpace(QString());
    EXPECT_EQ(log.assertions(QStringLiteral("!path.isEmpty()")), 1);
    screens()->onConvertToSpace(QStringLiteral("/home/a/folder"));
    ASSERT_EQ(create.count(), 1);
    EXPECT_EQ(create.first(), QVariantList({QStringLiteral("/home/a/folder"), true}));
}

TEST(ScreenManager, screenHistoryGoesBackAndStopsAtItsStart)
{
    QSignalSpy changed(screens(), &CScreenManager::currentScreenChanged);
    const QString before = screens()->currentScreen();
    screens()->setCurrentScreen(QStringLiteral("activities"));
    screens()->setCurrentScreen(QStringLiteral("activities"));
    EXPECT_EQ(screens()->screenHistory().mid(screens()->screenHistory().size() - 2),
              QStringList({before, QStringLiteral("activities")}));
    EXPECT_EQ(changed.count(), 2);
    screens()->showLastScreen();
    EXPECT_EQ(screens()->currentScreen(), QStringLiteral("activities"));
    screens()->showLastScreen();
    EXPECT_EQ(screens()->currentScreen(), before);

    while (!screens()->screenHistory().isEmpty())
        screens()->showLastScreen();
    const QString first = screens()->currentScreen();
    changed.clear();
    CLogCapture log(CLog::LL_Debug);
    screens()->showLastScreen();
    EXPECT_EQ(screens()->currentScreen(), first);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(log.records().size(), 1);
}

// The filter the screen manager installs keeps the program when the window
// closes, and tells the account and the application state where it runs.
TEST_F(ScreenManagerWindowTest, applicationFilterPutsTheWindowAwayAndFollowsTheApplicationState)
{
    QQuickWindow* window = newWindow(QStringLiteral("screen manager filter"));
    ASSERT_NE(showAndFind(), 0u);
    CRegServer* account = CKernel::sRegServer();
    KLGuiApplicationEventFilter filter;
    filter.setWindow(window);
    filter.install();

    for (const bool minimize : {false, true}) {
        SCOPED_TRACE(minimize ? "minimise on close" : "hide on close");
        window->showNormal();
        filter.setMinimizeWindowOnClose(minimize);
        QCloseEvent close;
        QCoreApplication::sendEvent(window, &close);
        EXPECT_EQ(window->isVisible(), minimize);
        EXPECT_EQ(bool(window->windowStates() & Qt::WindowMinimized), minimize);
        if (!minimize)
            EXPECT_FALSE(close.isAccepted());
    }

    CMobileApplicationState* state = CMobileApplicationState::instance();
    state->setAppState(CMobileApplicationState::Active);
    QSignalSpy stateChanged(state, &CMobileApplicationState::appStateChanged);
    for (const Qt::ApplicationState change : {Qt::ApplicationHidden, Qt::ApplicationInactive}) {
        QApplicationStateChangeEvent event(change);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
    EXPECT_EQ(state->appState(), CMobileApplicationState::Background);
    EXPECT_EQ(stateChanged.count(), 1);
    EXPECT_TRUE(account->isInBackground());
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &active);
    EXPECT_EQ(state->appState(), CMobileApplicationState::Active);
    EXPECT_FALSE(account->isInBackground());
    filter.uninstall();
}

// In web-GUI mode (one per process): the shared actions and the local API's
// requests go to the browser's pages, the introduction and the tutorial are
// skipped as soon as booted and started come, and the application filter is
// installed without a window.
KL_TEST_HELPER(screenManagerInWebGuiMode)
{
    QApplication app(argc, argv);
    CSettings::instance()->setIsWebGuiClient();
    CLauncherRecorder recorder;
    CLogCapture log(CLog::LL_Debug);
    CScreenManager* manager = CScreenManager::instance();
    QSignalSpy intro(manager, &CScreenManager::introFinished);
    QSignalSpy tutorial(manager, &CScreenManager::tutorialFinished);
    QSignalSpy settings(manager, &CScreenManager::showSettings);
    const bool wired = manager->setupKLActions();
    KLActions::instance()->action(KLActions::RestoreApplicationWindow)->trigger();
    KLActions::instance()->action(KLActions::ShowSettings)->trigger();
    emit CHttpApiSignals::instance()->showSpaceInfo(7, false, false);
    manager->onApplicationBooted();
    manager->onApplicationStarted();
    // The three pages went to the desktop's launcher.
    const int pages = recorder.waitForCalls(3).size();
    std::printf("wired=%d pages=%d settingsSignal=%d intro=%d tutorial=%d filter=%d window=%d screen=%s "
                "assertions=%d\n",
                int(wired), pages, int(settings.count()), int(intro.count()), int(tutorial.count()),
                int(manager->appEventFilter() != nullptr),
                int(manager->appEventFilter() && manager->appEventFilter()->window() != nullptr),
                qPrintable(manager->currentScreen()), log.assertions());
    std::fflush(stdout);
    CScreenManager::release();
    KLActions::release();
    return 0;
}

TEST(ScreenManager, webGuiModeSendsRequestsToTheBrowsersPagesAndSkipsTheWindowsSteps)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("screenManagerInWebGuiMode"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    const QByteArray output = helper.readAllStandardOutput();
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains("wired=1 pages=3 settingsSignal=0 intro=1 tutorial=1 filter=1 window=0 "
                                "screen=splash assertions=0"))
        << output.toStdString();

    // Outside web-GUI mode the pages refuse.
    CLogCapture log;
    EXPECT_FALSE(screens()->onShowWebGuiSpaceInfo(7));
    EXPECT_EQ(log.assertions(QStringLiteral("CKernel::sSettings()->isWebGuiClient()")), 1);
}

} // namespace
