#include "gui/CSystemTray.h"

#include "IniFile/CVersionNumber.h"
#include "core/CSpaceManager.h"
#include "gui/CNotificationServer.h"
#include "gui/CScreenManager.h"
#include "gui/KLActions.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/CTransferManager.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QMenu>
#include <QMovie>
#include <QPainter>

// The pictures live in the GUI library, a static one: naming the resource
// here keeps its object in every program that makes a tray.
static void klInitTrayAssets()
{
    Q_INIT_RESOURCE(TrayAssets);
}

namespace {

const QString kTrayIconPath = QStringLiteral(":/assets/assets/tray_icon.png");
const QString kTrayOfflinePath = QStringLiteral(":/assets/assets/tray_icon_offline.png");
const QString kTrayBadgePath = QStringLiteral(":/assets/assets/tray_icon_badge.png");
const QString kTraySyncPath = QStringLiteral(":/assets/assets/tray_icon_sync.webp");
const QString kWifiAlertPath = QStringLiteral(":/assets/assets/wifi_alert.png");
const QString kCheckPath = QStringLiteral(":/assets/assets/check.png");
const QString kGearPath = QStringLiteral(":/assets/assets/gear.png");

QPixmap trayBlend(const QPixmap& first, const QPixmap& second)
{
    QPixmap result(first.width(), first.height());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, first);
    painter.drawPixmap(0, 0, second);
    painter.end();
    return result;
}

QAction* trayAction(KLActions::Type type, const char* name)
{
    KLActions* actions = KLActions::instance();
    QAction* action = actions ? actions->action(type) : nullptr;
    if (!action)
        klPrintAssert(name, __FILE__, __LINE__);
    return action;
}

CScreenManager::GUIState trayGuiState()
{
    CScreenManager* screens = CScreenManager::instance();
    return screens ? screens->guiState() : CScreenManager::GUIEnabled;
}

} // namespace

QPair<unsigned int, unsigned int> CEngineTraySources::transferVersionCount(QPair<bool, bool>* flags)
{
    if (!CTransferManager::isInitialized()) {
        *flags = qMakePair(false, false);
        return qMakePair(0u, 0u);
    }
    return CTransferManager::instance()->getTransferVersionCount(0, flags);
}

quint32 CEngineTraySources::delayedVersionsCount()
{
    if (!CSpaceManager::exists())
        return 0;
    const int count = CSpaceManager::instance()->getDelayedVersionsCount(0);
    return count > 0 ? quint32(count) : 0;
}

int CEngineTraySources::downloadNetworkConnection()
{
    if (!CSettings::exists())
        return CNetworkState::NC_Any;
    return int(CSettings::instance()->getSettingAsInt(CSetting::DownloadNetworkConnection));
}

void CEngineTraySources::toggleSynchronization()
{
    if (CNetworkState::exists())
        CNetworkState::instance()->toggleSynchronization();
}

void CEngineTraySources::commitLocalChanges()
{
    if (CSpaceManager::exists())
        CSpaceManager::instance()->commitLocalChanges(0, true);
}

CSystemTray::CSystemTray() : QObject(nullptr)
{
    klInitTrayAssets();
    // 1.
    m_TrayIcon = new QSystemTrayIcon(this);
    // Qt decides once, as its tray is made, whether the desktop's
    // notification server shows the balloons: the same test, once.
    m_BalloonsThroughBus = CNotificationServer::trayUsesBus(QDBusConnection::sessionBus());
    // 2.
    m_Badge = QPixmap(kTrayBadgePath);
    const QPixmap normal(kTrayIconPath);
    const QPixmap offline(kTrayOfflinePath);
    if (m_Badge.isNull() || normal.isNull() || offline.isNull())
        KL_WARNING << "The tray's pictures are missing from the resources";
    m_Animation = new QMovie(kTraySyncPath, QByteArray(), this);
    // 3.
    m_Icons.insert(Normal, QIcon(normal));
    m_Icons.insert(Offline, QIcon(offline));
    m_Icons.insert(NormalBadged, QIcon(trayBlend(normal, m_Badge)));
    m_Icons.insert(OfflineBadged, QIcon(trayBlend(offline, m_Badge)));
    // 4.
    m_Animation->setCacheMode(QMovie::CacheAll);
    m_Animation->jumpToFrame(0);
    const QPixmap frame = m_Animation->currentPixmap();
    m_Icons.insert(Sync, QIcon(frame));
    m_BadgedFrames.insert(m_Animation->currentFrameNumber(), QIcon(trayBlend(frame, m_Badge)));
    m_Icons.insert(SyncBadged, m_BadgedFrames.value(m_Animation->currentFrameNumber()));
    // 5.
    m_Animation->stop();
    applyStateIcon();
    // 6.
    createTrayContextMenu();
    // 7.
    if (!makeConnections())
        klPrintAssert("connect_result", __FILE__, __LINE__);
    // 8.
    updateSyncStatus();
    updateToolTip();
    updateState();
}

CSystemTray::~CSystemTray()
{
    // The actions belong to KLActions and outlive the menu.
    if (m_TrayIcon)
        m_TrayIcon->setContextMenu(nullptr);
    delete m_ContextMenu;
    m_ContextMenu = nullptr;
    delete m_Animation;
    m_Animation = nullptr;
    delete m_TrayIcon;
    m_TrayIcon = nullptr;
}

bool CSystemTray::isSystemTrayAvailable()
{
    // The icon's menu is a widget: without a widget application there is no
    // tray to speak of.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

bool CSystemTray::supportsMessages()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::supportsMessages();
}

bool CSystemTray::makeConnections()
{
    bool ok = true;
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        ok = connect(board, &CSwitchBoard::doSyncStateChanged, this, &CSystemTray::onSyncStateChanged) && ok;
        ok = connect(board, &CSwitchBoard::doRegserverStateChanged, this, &CSystemTray::onNetworkStateChanged) && ok;
        ok = connect(board, &CSwitchBoard::downloadNetworkConnectionSettingChanged, this,
                     &CSystemTray::onDownloadNetworkConnectionSettingChanged) &&
             ok;
        ok = connect(board, &CSwitchBoard::delayedVersionCountChanged, this,
                     &CSystemTray::onDelayedVersionCountChanged) &&
             ok;
        ok = connect(board, &CSwitchBoard::doSpaceManagerInitialized, this,
                     &CSystemTray::onDelayedVersionCountChanged) &&
             ok;
        ok = connect(board, &CSwitchBoard::darkModeChanged, this, &CSystemTray::onDarkModeChanged) && ok;
    }
    ok = connect(m_TrayIcon, &QSystemTrayIcon::activated, this, &CSystemTray::onIconActivated) && ok;
    // Only an existing manager: a tray made before the engine's start (or in
    // a program without transfers) must not bring one up.
    if (CTransferManager::isInitialized()) {
        CTransferManager* transfers = CTransferManager::instance();
        ok = connect(transfers, &CTransferManager::activeTransfersChanged, this, &CSystemTray::onTransfersChanged) &&
             ok;
        ok = connect(transfers, &CTransferManager::transferCountChanged, this, &CSystemTray::onTransfersChanged) && ok;
    }
    ok = connect(m_Animation, &QMovie::frameChanged, this, &CSystemTray::onFrameChanged) && ok;
    if (CScreenManager* screens = CScreenManager::instance())
        ok = connect(screens, &CScreenManager::guiStateChanged, this, &CSystemTray::onGUIStateChanged) && ok;
    ok = connect(m_TrayIcon, &QSystemTrayIcon::messageClicked, this, &CSystemTray::messageClicked) && ok;
    return ok;
}

void CSystemTray::createTrayContextMenu()
{
    if (m_ContextMenu)
        return;
    m_ContextMenu = new QMenu();
    auto add = [this](KLActions::Type type, const char* name) {
        QAction* action = trayAction(type, name);
        if (action)
            m_ContextMenu->addAction(action);
        return action;
    };
    // 1.
    add(KLActions::RestoreApplicationWindow, "restore");
    m_ContextMenu->addSeparator();
    // 2.
    add(KLActions::SyncStatusInfo, "syncStatus");
    add(KLActions::AutoFileDownloadInfo, "autoFileDownloadInfo");
    // 3.
    if (QAction* toggle = add(KLActions::ToggleSynchronization, "toggleSync")) {
        toggle->setEnabled(true);
        if (!connect(toggle, &QAction::triggered, this, &CSystemTray::onToggleSynchronization))
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    // 4.
    if (QAction* commit = add(KLActions::CommitLocalChanges, "commitLocalChanges")) {
        commit->setVisible(fileSyncSupported());
        if (!connect(commit, &QAction::triggered, this, &CSystemTray::onCommitLocalChanges))
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    // 5.
    add(KLActions::UploadInfo, "uploadInfo");
    add(KLActions::DownloadInfo, "downloadInfo");
    m_ContextMenu->addSeparator();
    // 6.
    if (!(CSettings::exists() && CSettings::instance()->isWebGuiClient()))
        add(KLActions::CreateSpace, "createSpace");
    // 7.
    add(KLActions::ShowInvitations, "showInvitations");
    add(KLActions::ShowActivities, "showActivities");
    add(KLActions::ShowAddressBook, "showAddressBook");
    if (QAction* settings = add(KLActions::ShowSettings, "showSettings"))
        settings->setIcon(QIcon(kGearPath));
    m_ContextMenu->addSeparator();
    // 8.
    add(KLActions::QuitApplication, "quit");
    m_TrayIcon->setContextMenu(m_ContextMenu);
}

void CSystemTray::show()
{
    if (m_TrayIcon)
        m_TrayIcon->show();
}

void CSystemTray::hide()
{
    if (m_TrayIcon)
        m_TrayIcon->hide();
}

void CSystemTray::showMessage(const QString& title, const QString& msg, QSystemTrayIcon::MessageIcon icon, int msecs)
{
    if (!m_TrayIcon)
        return;
    // Title and text carry other members' names (a Space's, a file's): both
    // show the marks that steer the direction of text as their codes, as
    // the window does; the title goes as the plain summary either way, the
    // text escaped for a server that reads it as markup.
    const QString body = m_BalloonsThroughBus ? CNotificationServer::bodyFor(QDBusConnection::sessionBus(), msg)
                                              : CNotificationServer::body(msg, false);
    m_TrayIcon->showMessage(CNotificationServer::summary(title), body, icon, msecs);
}

void CSystemTray::updateState()
{
    const bool badged = m_UnreadInvitations > 0;
    if (trayGuiState() == CScreenManager::GUIDisabledWithHint)
        setState(Offline);
    else if (m_NetworkState != CNetworkState::NS_Online || m_SyncState != CNetworkState::SS_On)
        setState(badged ? OfflineBadged : Offline);
    else if (m_UploadsRunning || m_DownloadsRunning)
        setState(badged ? SyncBadged : Sync);
    else
        setState(badged ? NormalBadged : Normal);
}

void CSystemTray::setState(State state)
{
    if (state == m_State)
        return;
    const bool wasSyncing = syncing();
    m_State = state;
    const bool nowSyncing = syncing();
    if (!wasSyncing && nowSyncing) {
        if (m_Animation->state() == QMovie::Paused)
            m_Animation->setPaused(false);
        else
            m_Animation->start();
    } else if (wasSyncing && !nowSyncing) {
        m_Animation->setPaused(true);
    }
    CScreenManager::indicateAppBusy(nowSyncing);
    applyStateIcon();
}

void CSystemTray::applyStateIcon()
{
    m_TrayIcon->setIcon(m_Icons.value(m_State));
}

void CSystemTray::updateSyncStatus()
{
    QAction* status = trayAction(KLActions::SyncStatusInfo, "syncStatus");
    QAction* autoDownload = trayAction(KLActions::AutoFileDownloadInfo, "autoFileDownloadInfo");
    QAction* toggle = trayAction(KLActions::ToggleSynchronization, "toggleSync");
    QAction* commit = trayAction(KLActions::CommitLocalChanges, "commitLocalChanges");

    const bool busy = m_DownloadsRunning || m_UploadsRunning;
    QString text;
    QString iconPath;
    if (m_NetworkState != CNetworkState::NS_Online) {
        text = tr("Connecting...");
        iconPath = kWifiAlertPath;
    } else if (m_SyncState != CNetworkState::SS_On) {
        text = tr("Offline");
    } else if (busy) {
        text = tr("Syncing...");
    } else {
        text = tr("Up to date");
        iconPath = kCheckPath;
    }
    if (autoDownload) {
        const int choice = CTraySourcesService::current()->downloadNetworkConnection();
        autoDownload->setText(choice != CNetworkState::NC_None ? tr("Automatic File Download On")
                                                                 : tr("Automatic File Download Off"));
        autoDownload->setVisible(true);
    }
    if (toggle)
        toggle->setText(m_SyncState == CNetworkState::SS_On ? tr("Disable Synchronization")
                                                             : tr("Enable Synchronization"));
    if (status) {
        status->setText(text);
        if (!iconPath.isEmpty())
            status->setIcon(QIcon(iconPath));
        status->setVisible(busy || (m_UploadCount == 0 && m_DownloadCount == 0));
    }
    if (commit)
        commit->setEnabled(m_DelayedVersions > 0);
}

void CSystemTray::updateTransferInfo()
{
    QAction* upload = trayAction(KLActions::UploadInfo, "uploadInfo");
    QAction* download = trayAction(KLActions::DownloadInfo, "downloadInfo");
    const bool running = m_UploadsRunning || m_DownloadsRunning;
    if (upload) {
        upload->setText(tr("Upload: %n file(s) remaining", nullptr, m_UploadCount));
        upload->setVisible(running && m_UploadCount != 0);
    }
    if (download) {
        download->setText(tr("Download: %n file(s) remaining", nullptr, m_DownloadCount));
        download->setVisible(running && m_DownloadCount != 0);
    }
}

void CSystemTray::updateToolTip()
{
    QStringList lines;
    lines << QStringLiteral("%1 - %2").arg(QCoreApplication::applicationName(), CVersionNumber().toGuiString(false));
    if (trayGuiState() == CScreenManager::GUIDisabledWithHint) {
        lines << tr("User Account Deactivated");
    } else {
        const KLActions::Type shown[] = {KLActions::SyncStatusInfo, KLActions::AutoFileDownloadInfo,
                                         KLActions::UploadInfo, KLActions::DownloadInfo};
        KLActions* actions = KLActions::instance();
        for (KLActions::Type type : shown) {
            QAction* action = actions ? actions->action(type) : nullptr;
            if (action && action->isVisible() && !action->text().isEmpty())
                lines << action->text();
        }
        if (m_DelayedVersions > 0)
            lines << tr("Local Changes: %1 uncommited").arg(m_DelayedVersions);
        if (m_UnreadInvitations > 0)
            lines << tr("Invitations: %1 unread").arg(m_UnreadInvitations);
        if (m_NewActivities > 0)
            lines << tr("Activities: %1 new").arg(m_NewActivities);
    }
    m_TrayIcon->setToolTip(lines.join(QLatin1Char('\n')));
}

void CSystemTray::onDelayedVersionCountChanged()
{
    const quint32 count = CTraySourcesService::current()->delayedVersionsCount();
    if (count == m_DelayedVersions)
        return;
    m_DelayedVersions = count;
    updateSyncStatus();
    updateToolTip();
}

void CSystemTray::onTransfersChanged()
{
    QPair<bool, bool> flags(false, false);
    const QPair<unsigned int, unsigned int> counts = CTraySourcesService::current()->transferVersionCount(&flags);
    const int downloads = int(counts.first);
    const int uploads = int(counts.second);
    if (downloads == m_DownloadCount && uploads == m_UploadCount && flags.first == m_DownloadsRunning &&
        flags.second == m_UploadsRunning)
        return;
    m_DownloadCount = downloads;
    m_UploadCount = uploads;
    m_DownloadsRunning = flags.first;
    m_UploadsRunning = flags.second;
    updateSyncStatus();
    updateTransferInfo();
    updateToolTip();
    updateState();
}

void CSystemTray::onNetworkStateChanged(CNetworkState::ENetworkState state)
{
    if (int(state) == m_NetworkState)
        return;
    m_NetworkState = state;
    updateSyncStatus();
    updateToolTip();
    updateState();
}

void CSystemTray::onSyncStateChanged(CNetworkState::ESyncState state)
{
    if (int(state) == m_SyncState)
        return;
    m_SyncState = state;
    updateSyncStatus();
    updateToolTip();
    updateState();
}

void CSystemTray::onUnreadInvitationsCountChanged(quint32 count)
{
    if (count == m_UnreadInvitations)
        return;
    m_UnreadInvitations = count;
    updateToolTip();
    updateState();
    CScreenManager::showAppBadge(count > 0, QString::number(count));
}

void CSystemTray::onNewActivitiesCountChanged(quint32 count)
{
    if (count == m_NewActivities)
        return;
    m_NewActivities = count;
    updateToolTip();
}

void CSystemTray::onDownloadNetworkConnectionSettingChanged()
{
    updateSyncStatus();
    updateToolTip();
}

void CSystemTray::onGUIStateChanged()
{
    updateToolTip();
    updateState();
}

void CSystemTray::onIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    KLActions* actions = KLActions::instance();
    QAction* restore = actions ? actions->action(KLActions::RestoreApplicationWindow) : nullptr;
    if (restore && restore->isEnabled())
        restore->activate(QAction::Trigger);
}

void CSystemTray::onFrameChanged(int frameNumber)
{
    const QPixmap frame = m_Animation->currentPixmap();
    m_Icons.insert(Sync, QIcon(frame));
    if (!m_BadgedFrames.contains(frameNumber))
        m_BadgedFrames.insert(frameNumber, QIcon(trayBlend(frame, m_Badge)));
    m_Icons.insert(SyncBadged, m_BadgedFrames.value(frameNumber));
    applyStateIcon();
}

void CSystemTray::onToggleSynchronization()
{
    CTraySourcesService::current()->toggleSynchronization();
}

void CSystemTray::onCommitLocalChanges()
{
    CTraySourcesService::current()->commitLocalChanges();
}

void CSystemTray::onDarkModeChanged() {}
