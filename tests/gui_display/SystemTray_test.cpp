// The tray on a real tray host (trayer on the test's display): its picture,
// tooltip and menu follow the counts and states it is told, its animation
// runs only while files move, a left click opens the window through the
// shared action, and a program on a desktop without a tray makes none.
#include "gui/CScreenManager.h"
#include "gui/CSystemTray.h"
#include "gui/KLActions.h"
#include "kernel/CSwitchBoard.h"
#include "kernel/KLLabel.h"
#include "IniFile/CVersionNumber.h"
#include "support/CDesktopActions.h"
#include "support/CScreenshot.h"
#include "support/CTestAccount.h"
#include "support/CTrayHost.h"
#include "support/DesktopWait.h"
#include "support/TestHelperProcess.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMovie>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Counts and commands as the engine would give them, set by each test.
class CTrayTestSources : public ATraySources
{
public:
    QPair<unsigned int, unsigned int> transferVersionCount(QPair<bool, bool>* flags) override
    {
        *flags = qMakePair(downloadsRunning, uploadsRunning);
        return qMakePair(downloadCount, uploadCount);
    }
    quint32 delayedVersionsCount() override { return delayed; }
    int downloadNetworkConnection() override { return downloadChoice; }
    void toggleSynchronization() override { ++toggles; }
    void commitLocalChanges() override { ++commits; }

    bool downloadsRunning = false;
    bool uploadsRunning = false;
    unsigned int downloadCount = 0;
    unsigned int uploadCount = 0;
    quint32 delayed = 0;
    int downloadChoice = 2;
    int toggles = 0;
    int commits = 0;
};

QAction* sharedAction(KLActions::Type type)
{
    return KLActions::instance()->action(type);
}

// The account behind each GUI state; the screen manager reads the state from
// it and announces the change.
void setTrayGuiState(CScreenManager::GUIState state)
{
    switch (state) {
    case CScreenManager::GUIDisabledGreyedOut:
        CTestAccount::set(CTestAccount::OnceOffLoginPending);
        break;
    case CScreenManager::GUIDisabledWithHint:
        CTestAccount::set(CTestAccount::UserDisabled);
        break;
    case CScreenManager::GUIDisabledWithoutHint:
        CTestAccount::set(CTestAccount::DeviceWipedOut);
        break;
    default:
        CTestAccount::set(CTestAccount::LoggedIn);
        break;
    }
}

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

class SystemTrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString missing =
                CDesktopActions::missingTools({QStringLiteral("trayer"), QStringLiteral("xdotool")});
            !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        m_Name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(klLabel(KLT_ApplicationName));
        m_Sources = std::make_shared<CTrayTestSources>();
        CTraySourcesService::install(m_Sources);
        setTrayGuiState(CScreenManager::GUIEnabled);
        m_Tray = std::make_unique<CSystemTray>();
    }

    void TearDown() override
    {
        m_Tray.reset();
        CTestAccount::reset();
        CTraySourcesService::install(nullptr);
        if (!m_Name.isEmpty())
            QCoreApplication::setApplicationName(m_Name);
        m_Host.stop();
    }

    QStringList toolTipLines() const { return m_Tray->trayIcon()->toolTip().split(QLatin1Char('\n')); }
    QString versionLine() const
    {
        return klLabel(KLT_ApplicationName) + QStringLiteral(" - ") + CVersionNumber().toGuiString(false);
    }

    void setTransfers(bool uploadsRunning, unsigned int uploads, bool downloadsRunning, unsigned int downloads)
    {
        m_Sources->uploadsRunning = uploadsRunning;
        m_Sources->uploadCount = uploads;
        m_Sources->downloadsRunning = downloadsRunning;
        m_Sources->downloadCount = downloads;
        m_Tray->onTransfersChanged();
    }

    // The icon shown and placed in the panel.
    ::testing::AssertionResult showInPanel()
    {
        m_Tray->show();
        const QRect panel = CTrayHost::panelArea(QGuiApplication::primaryScreen()->geometry());
        QSystemTrayIcon* icon = m_Tray->trayIcon();
        if (!desktopWaitUntil([&]() { return !icon->geometry().isEmpty() && panel.contains(icon->geometry()); }))
            return ::testing::AssertionFailure() << "the icon never reached the panel";
        return ::testing::AssertionSuccess();
    }

    // xdotool's synchronous move waits for the pointer to move: a click at
    // the place where the pointer already is would wait forever, so the
    // pointer leaves first.
    ::testing::AssertionResult clickIcon(int button)
    {
        const QPoint at = m_Tray->trayIcon()->geometry().center();
        if (!CDesktopActions::moveMouse(at + QPoint(0, 200)) || !CDesktopActions::click(at, button))
            return ::testing::AssertionFailure() << "xdotool could not click at " << at.x() << "," << at.y();
        return ::testing::AssertionSuccess();
    }

    CTrayHost m_Host;
    QString m_Name;
    std::shared_ptr<CTrayTestSources> m_Sources;
    std::unique_ptr<CSystemTray> m_Tray;
};

TEST_F(SystemTrayTest, beforeAnyInputItIsUpToDateWithTheCheckIcon)
{
    EXPECT_EQ(m_Tray->state(), CSystemTray::Normal);
    EXPECT_EQ(m_Tray->trayIcon()->icon().cacheKey(), m_Tray->stateIcon(CSystemTray::Normal).cacheKey());
    QAction* status = sharedAction(KLActions::SyncStatusInfo);
    EXPECT_EQ(status->text(), QStringLiteral("Up to date"));
    EXPECT_EQ(iconImage(status->icon()), iconImage(QIcon(QStringLiteral(":/assets/assets/check.png"))));
    EXPECT_EQ(toolTipLines(),
              QStringList({versionLine(), QStringLiteral("Up to date"), QStringLiteral("Automatic File Download On")}));
    EXPECT_EQ(sharedAction(KLActions::ToggleSynchronization)->text(), QStringLiteral("Disable Synchronization"));
    EXPECT_NE(m_Tray->animation()->state(), QMovie::Running);

    // The six pictures are distinct, and the badge changes what it covers.
    for (int a = CSystemTray::Normal; a <= CSystemTray::OfflineBadged; ++a)
        for (int b = a + 1; b <= CSystemTray::OfflineBadged; ++b)
            EXPECT_NE(iconImage(m_Tray->stateIcon(CSystemTray::State(a))),
                      iconImage(m_Tray->stateIcon(CSystemTray::State(b))))
                << a << " and " << b;

    m_Sources->downloadChoice = 0;
    m_Tray->onDownloadNetworkConnectionSettingChanged();
    EXPECT_EQ(toolTipLines().value(2), QStringLiteral("Automatic File Download Off"));
}

// Each row starts from a fresh tray and applies its inputs in this order.
struct CTrayCase
{
    const char* name;
    int network;
    int sync;
    quint32 invitations;
    CScreenManager::GUIState gui;
    bool uploadsRunning;
    unsigned int uploads;
    CSystemTray::State state;
    QStringList toolTipAfterVersion;
};

TEST_F(SystemTrayTest, pictureAndToolTipFollowTheInputs)
{
    const CTrayCase cases[] = {
        {"three invitations", 1, 1, 3, CScreenManager::GUIEnabled, false, 0, CSystemTray::NormalBadged,
         {"Up to date", "Automatic File Download On", "Invitations: 3 unread"}},
        {"user disabled with invitations", 1, 1, 3, CScreenManager::GUIDisabledWithHint, false, 0,
         CSystemTray::Offline, {"User Account Deactivated"}},
        {"server offline and sync off", 0, 0, 0, CScreenManager::GUIEnabled, false, 0, CSystemTray::Offline,
         {"Connecting...", "Automatic File Download On"}},
        {"server offline and sync off with invitations", 0, 0, 2, CScreenManager::GUIEnabled, false, 0,
         CSystemTray::OfflineBadged, {"Connecting...", "Automatic File Download On", "Invitations: 2 unread"}},
        {"sync off", 1, 0, 0, CScreenManager::GUIEnabled, false, 0, CSystemTray::Offline,
         {"Offline", "Automatic File Download On"}},
        {"two uploads running", 1, 1, 0, CScreenManager::GUIEnabled, true, 2, CSystemTray::Sync,
         {"Syncing...", "Automatic File Download On", "Upload: 2 file(s) remaining"}},
        {"uploads with invitations", 1, 1, 1, CScreenManager::GUIEnabled, true, 5, CSystemTray::SyncBadged,
         {"Syncing...", "Automatic File Download On", "Upload: 5 file(s) remaining", "Invitations: 1 unread"}},
        {"counts but nothing running", 1, 1, 0, CScreenManager::GUIEnabled, false, 4, CSystemTray::Normal,
         {"Automatic File Download On"}},
    };
    for (const CTrayCase& row : cases) {
        SCOPED_TRACE(row.name);
        m_Tray.reset();
        setTrayGuiState(CScreenManager::GUIEnabled);
        m_Tray = std::make_unique<CSystemTray>();
        m_Tray->onNetworkStateChanged(CNetworkState::ENetworkState(row.network));
        m_Tray->onSyncStateChanged(CNetworkState::ESyncState(row.sync));
        m_Tray->onUnreadInvitationsCountChanged(row.invitations);
        setTrayGuiState(row.gui);
        setTransfers(row.uploadsRunning, row.uploads, false, 0);

        EXPECT_EQ(m_Tray->state(), row.state);
        EXPECT_EQ(m_Tray->trayIcon()->icon().cacheKey(), m_Tray->stateIcon(row.state).cacheKey());
        EXPECT_EQ(m_Tray->animation()->state() == QMovie::Running,
                  row.state == CSystemTray::Sync || row.state == CSystemTray::SyncBadged);
        EXPECT_EQ(toolTipLines(), QStringList({versionLine()}) + row.toolTipAfterVersion);
        EXPECT_FALSE(sharedAction(KLActions::DownloadInfo)->isVisible());
        EXPECT_EQ(sharedAction(KLActions::UploadInfo)->isVisible(), row.uploadsRunning);
    }
    setTrayGuiState(CScreenManager::GUIEnabled);
}

TEST_F(SystemTrayTest, invitationsComeAndGoAndTransfersEnd)
{
    m_Tray->onUnreadInvitationsCountChanged(3);
    EXPECT_EQ(m_Tray->state(), CSystemTray::NormalBadged);
    EXPECT_TRUE(toolTipLines().contains(QStringLiteral("Invitations: 3 unread")));
    m_Tray->onUnreadInvitationsCountChanged(0);
    EXPECT_EQ(m_Tray->state(), CSystemTray::Normal);
    EXPECT_EQ(toolTipLines().size(), 3);

    m_Sources->delayed = 4;
    m_Tray->onDelayedVersionCountChanged();
    EXPECT_TRUE(toolTipLines().contains(QStringLiteral("Local Changes: 4 uncommited")));
    m_Tray->onNewActivitiesCountChanged(7);
    EXPECT_EQ(toolTipLines().last(), QStringLiteral("Activities: 7 new"));

    setTransfers(true, 2, true, 1);
    EXPECT_TRUE(toolTipLines().contains(QStringLiteral("Download: 1 file(s) remaining")));
    EXPECT_EQ(m_Tray->animation()->state(), QMovie::Running);
    setTransfers(false, 0, false, 0);
    EXPECT_EQ(m_Tray->state(), CSystemTray::Normal);
    EXPECT_EQ(m_Tray->animation()->state(), QMovie::Paused);
    EXPECT_EQ(sharedAction(KLActions::SyncStatusInfo)->text(), QStringLiteral("Up to date"));
    EXPECT_FALSE(sharedAction(KLActions::UploadInfo)->isVisible());
}

TEST_F(SystemTrayTest, thePicturesShareOneSizeAndTheAnimationItsTiming)
{
    const char* const pictures[] = {"tray_icon.png", "tray_icon_offline.png", "tray_icon_badge.png",
                                    "tray_icon_sync.webp", "wifi_alert.png", "check.png", "gear.png"};
    for (const char* name : pictures) {
        QImageReader reader(QStringLiteral(":/assets/assets/") + QLatin1String(name));
        const QImage first = reader.read();
        EXPECT_EQ(first.size(), QSize(256, 256)) << name << ": " << reader.errorString().toStdString();
        EXPECT_TRUE(first.hasAlphaChannel()) << name;
    }
    QImageReader animation(QStringLiteral(":/assets/assets/tray_icon_sync.webp"));
    EXPECT_EQ(animation.imageCount(), 37);
    EXPECT_EQ(animation.loopCount(), -1);
    QList<int> delays;
    while (animation.canRead() && !animation.read().isNull())
        delays.append(animation.nextImageDelay());
    EXPECT_EQ(delays, QVector<int>(37, 100).toList());
    // The badge lies in the upper right and leaves the rest clear.
    const QImage badge(QStringLiteral(":/assets/assets/tray_icon_badge.png"));
    EXPECT_GT(qAlpha(badge.pixel(200, 50)), 0);
    EXPECT_EQ(qAlpha(badge.pixel(60, 200)), 0);
}

TEST_F(SystemTrayTest, eachAnimationFrameIsBadgedOnceOverTwoLoops)
{
    m_Tray->onUnreadInvitationsCountChanged(1);
    QSignalSpy frames(m_Tray->animation(), &QMovie::frameChanged);
    // Connected after the tray's own slot, so it sees the icon the tray just
    // chose: a frame badged anew on its second showing has a new icon.
    QHash<int, qint64> firstIcons;
    int remade = 0;
    QObject::connect(m_Tray->animation(), &QMovie::frameChanged, [&](int frame) {
        const qint64 key = m_Tray->stateIcon(CSystemTray::SyncBadged).cacheKey();
        if (!firstIcons.contains(frame))
            firstIcons.insert(frame, key);
        else if (firstIcons.value(frame) != key)
            ++remade;
    });
    setTransfers(true, 1, false, 0);
    ASSERT_EQ(m_Tray->state(), CSystemTray::SyncBadged);
    EXPECT_EQ(m_Tray->animation()->frameCount(), 37);
    ASSERT_TRUE(desktopWaitUntil([&]() { return frames.count() >= 2 * 37 + 1; }, 30000)) << frames.count();
    EXPECT_EQ(m_Tray->badgedFrameCount(), 37);
    EXPECT_EQ(firstIcons.size(), 37);
    EXPECT_EQ(remade, 0);
    // The shown picture is the badged form of the frame now shown.
    EXPECT_EQ(m_Tray->trayIcon()->icon().cacheKey(), m_Tray->stateIcon(CSystemTray::SyncBadged).cacheKey());
    setTransfers(false, 0, false, 0);
    EXPECT_EQ(m_Tray->animation()->state(), QMovie::Paused);
    EXPECT_EQ(m_Tray->state(), CSystemTray::NormalBadged);
}

TEST_F(SystemTrayTest, actionsFollowTheGuiState)
{
    m_Sources->delayed = 0;
    m_Tray->onDelayedVersionCountChanged();
    setTrayGuiState(CScreenManager::GUIDisabledGreyedOut);
    for (int type = KLActions::RestoreApplicationWindow; type <= KLActions::MacPreferences; ++type) {
        const bool follows = (type >= KLActions::ToggleSynchronization && type <= KLActions::InviteMember) ||
                             type == KLActions::MacPreferences;
        if (follows)
            EXPECT_FALSE(sharedAction(KLActions::Type(type))->isEnabled()) << type;
    }
    EXPECT_TRUE(sharedAction(KLActions::RestoreApplicationWindow)->isEnabled());
    EXPECT_TRUE(sharedAction(KLActions::QuitApplication)->isEnabled());
    EXPECT_FALSE(sharedAction(KLActions::SyncStatusInfo)->isEnabled());

    setTrayGuiState(CScreenManager::GUIEnabled);
    EXPECT_TRUE(sharedAction(KLActions::ToggleSynchronization)->isEnabled());
    EXPECT_TRUE(sharedAction(KLActions::CommitLocalChanges)->isEnabled());
    EXPECT_TRUE(sharedAction(KLActions::MacPreferences)->isEnabled());
    // A later status update enables the commit only with delayed versions.
    m_Tray->onDownloadNetworkConnectionSettingChanged();
    EXPECT_FALSE(sharedAction(KLActions::CommitLocalChanges)->isEnabled());
    m_Sources->delayed = 2;
    m_Tray->onDelayedVersionCountChanged();
    EXPECT_TRUE(sharedAction(KLActions::CommitLocalChanges)->isEnabled());

    sharedAction(KLActions::ToggleSynchronization)->trigger();
    sharedAction(KLActions::CommitLocalChanges)->trigger();
    EXPECT_EQ(m_Sources->toggles, 1);
    EXPECT_EQ(m_Sources->commits, 1);
}

TEST_F(SystemTrayTest, aRightClickOpensTheMenuInItsOrder)
{
    ASSERT_TRUE(showInPanel());
    QMenu* menu = m_Tray->contextMenu();
    ASSERT_TRUE(clickIcon(3));
    ASSERT_TRUE(desktopWaitUntil([&]() { return menu->isVisible(); }));

    // Separators as null; the commit entry is in the menu, shown only where
    // Spaces sync to the file system.
    const QList<QAction*> expected = {
        sharedAction(KLActions::RestoreApplicationWindow), nullptr,
        sharedAction(KLActions::SyncStatusInfo), sharedAction(KLActions::AutoFileDownloadInfo),
        sharedAction(KLActions::ToggleSynchronization), sharedAction(KLActions::CommitLocalChanges),
        sharedAction(KLActions::UploadInfo), sharedAction(KLActions::DownloadInfo), nullptr,
        sharedAction(KLActions::CreateSpace), sharedAction(KLActions::ShowInvitations),
        sharedAction(KLActions::ShowActivities), sharedAction(KLActions::ShowAddressBook),
        sharedAction(KLActions::ShowSettings), nullptr,
        sharedAction(KLActions::QuitApplication)};
    QList<QAction*> shown;
    for (QAction* action : menu->actions())
        shown.append(action->isSeparator() ? nullptr : action);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(sharedAction(KLActions::RestoreApplicationWindow)->text(), QStringLiteral("&Open Keldarine"));
    EXPECT_FALSE(sharedAction(KLActions::ShowSettings)->icon().isNull());
    EXPECT_EQ(sharedAction(KLActions::SyncStatusInfo)->font().weight(), 75);

    QImage screen;
    QString error;
    ASSERT_FALSE(CScreenshot::saveRoot(QStringLiteral("tray menu"), &screen, &error).isEmpty())
        << error.toStdString();
    EXPECT_TRUE(CScreenshot::requireContent(screen));
    menu->hide();
}

TEST_F(SystemTrayTest, aLeftClickOpensTheWindowOnlyWhileThatActionIsEnabled)
{
    ASSERT_TRUE(showInPanel());
    QAction* restore = sharedAction(KLActions::RestoreApplicationWindow);
    QSignalSpy opened(restore, &QAction::triggered);
    QList<int> clicks;
    QObject::connect(m_Tray->trayIcon(), &QSystemTrayIcon::activated,
                     [&clicks](QSystemTrayIcon::ActivationReason reason) { clicks.append(reason); });

    // Two presses at one place in quick succession would make the second a
    // double click, which opens nothing.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int doubleClickInterval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(0);
    restore->setEnabled(false);
    ASSERT_TRUE(clickIcon(1));
    ASSERT_TRUE(desktopWaitUntil([&]() { return clicks.count() >= 1; }));
    EXPECT_EQ(clicks.first(), int(QSystemTrayIcon::Trigger));
    EXPECT_EQ(opened.count(), 0);

    restore->setEnabled(true);
    ASSERT_TRUE(clickIcon(1));
    ASSERT_TRUE(desktopWaitUntil([&]() { return opened.count() >= 1; }));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(clicks, QList<int>({QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger}));
    hints->setMouseDoubleClickInterval(doubleClickInterval);
}

TEST_F(SystemTrayTest, theScreenManagerFeedsItsTrayAndHidesItOnQuit)
{
    m_Tray.reset();
    CScreenManager* screens = CScreenManager::instance();
    ASSERT_TRUE(screens->createSystemTray());
    CSystemTray* tray = screens->systemTray();
    ASSERT_NE(tray, nullptr);
    QSignalSpy activities(screens, &CScreenManager::showActivities);

    emit CSwitchBoard::instance()->unreadInvitationsCountChanged(2);
    emit CSwitchBoard::instance()->newActivitiesCountChanged(5);
    EXPECT_EQ(tray->state(), CSystemTray::NormalBadged);
    EXPECT_TRUE(tray->trayIcon()->toolTip().endsWith(QStringLiteral("Invitations: 2 unread\nActivities: 5 new")));
    emit tray->trayIcon()->messageClicked();
    EXPECT_EQ(activities.count(), 1);

    screens->showSystemTray();
    EXPECT_TRUE(tray->trayIcon()->isVisible());
    emit screens->quitApplication();
    EXPECT_FALSE(tray->trayIcon()->isVisible());
    screens->releaseSystemTray();
    EXPECT_EQ(screens->systemTray(), nullptr);
}

// A program without a tray host: no tray, and the shared actions are gone
// once released.
KL_TEST_HELPER(trayWithoutHost)
{
    QApplication app(argc, argv);
    CScreenManager* screens = CScreenManager::instance();
    const bool created = screens->createSystemTray();
    std::printf("%d %d ", created ? 1 : 0, screens->systemTray() ? 1 : 0);
    KLActions::instance()->action(KLActions::QuitApplication);
    KLActions::release();
    std::printf("%d %d\n", KLActions::instance() ? 1 : 0, KLActions::isDestroyed() ? 1 : 0);
    return 0;
}

TEST(SystemTrayWithoutHost, noTrayIsMadeAndReleasedActionsStayGone)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("trayWithoutHost"));
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.readAllStandardOutput().trimmed(), QByteArray("1 0 0 1"));
}

} // namespace
