// The program's icon in the desktop's tray: one of six pictures (normal,
// offline or synchronising, each with or without the badge of unread
// invitations), the turning picture while files move, a tooltip with the
// status, the shared actions as its menu, balloon messages, and a click on
// the icon that opens the window.
#pragma once

#include "core/CNetworkState.h"

#include "misc/CInstalledService.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QSystemTrayIcon>

class QMenu;
class QMovie;

// Where the tray reads the counts it shows and hands the two commands of
// its menu. The default asks the transfer manager, the Space manager and
// the network state, each only while it exists.
class ATraySources
{
public:
    virtual ~ATraySources() = default;
    // (versions waiting for download, for upload) of all Spaces; flags gets
    // (downloads running, uploads running).
    virtual QPair<unsigned int, unsigned int> transferVersionCount(QPair<bool, bool>* flags) = 0;
    virtual quint32 delayedVersionsCount() = 0;
    // The setting "download-network-connection" as its choice number.
    virtual int downloadNetworkConnection() = 0;
    virtual void toggleSynchronization() = 0;
    virtual void commitLocalChanges() = 0;
};

class CEngineTraySources : public ATraySources
{
public:
    QPair<unsigned int, unsigned int> transferVersionCount(QPair<bool, bool>* flags) override;
    quint32 delayedVersionsCount() override;
    int downloadNetworkConnection() override;
    void toggleSynchronization() override;
    void commitLocalChanges() override;
};

using CTraySourcesService = CInstalledService<ATraySources, CEngineTraySources>;

class CSystemTray : public QObject
{
    Q_OBJECT

public:
    enum State {
        Normal = 0,
        NormalBadged = 1,
        Offline = 2,
        OfflineBadged = 3,
        Sync = 4,
        SyncBadged = 5,
    };
    Q_ENUM(State)

    // Made on the main thread of a widget application, with no parent; the
    // screen manager owns it.
    CSystemTray();
    ~CSystemTray() override;

    static bool isSystemTrayAvailable();
    static bool supportsMessages();

    State state() const { return m_State; }
    QSystemTrayIcon* trayIcon() const { return m_TrayIcon; }
    // Whether the balloons go to the desktop's notification server (which
    // may read their text as markup) rather than being drawn by Qt.
    bool balloonsThroughBus() const { return m_BalloonsThroughBus; }
    QMenu* contextMenu() const { return m_ContextMenu; }
    QMovie* animation() const { return m_Animation; }
    // Badged frames made so far, one per frame number.
    int badgedFrameCount() const { return m_BadgedFrames.size(); }
    QIcon stateIcon(State state) const { return m_Icons.value(state); }

signals:
    void messageClicked();

public slots:
    void show();
    void hide();
    void showMessage(const QString& title, const QString& msg,
                     QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon, int msecs = 10000);

    void onDelayedVersionCountChanged();
    void onTransfersChanged();
    void onNetworkStateChanged(CNetworkState::ENetworkState state);
    void onSyncStateChanged(CNetworkState::ESyncState state);
    void onUnreadInvitationsCountChanged(quint32 count);
    void onNewActivitiesCountChanged(quint32 count);
    void onDownloadNetworkConnectionSettingChanged();

private slots:
    void onGUIStateChanged();
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);
    void onFrameChanged(int frameNumber);
    void onToggleSynchronization();
    void onCommitLocalChanges();
    void onDarkModeChanged();

private:
    void createTrayContextMenu();
    bool makeConnections();
    void updateState();
    void setState(State state);
    void updateSyncStatus();
    void updateTransferInfo();
    void updateToolTip();
    void applyStateIcon();
    bool syncing() const { return m_State == Sync || m_State == SyncBadged; }

    QSystemTrayIcon* m_TrayIcon = nullptr;
    bool m_BalloonsThroughBus = false;
    QMenu* m_ContextMenu = nullptr;
    int m_NetworkState = CNetworkState::NS_Online;
    int m_SyncState = CNetworkState::SS_On;
    quint32 m_UnreadInvitations = 0;
    quint32 m_NewActivities = 0;
    bool m_UploadsRunning = false;
    bool m_DownloadsRunning = false;
    int m_UploadCount = 0;
    int m_DownloadCount = 0;
    quint32 m_DelayedVersions = 0;
    QMovie* m_Animation = nullptr;
    State m_State = Normal;
    QHash<int, QIcon> m_Icons;
    QHash<int, QIcon> m_BadgedFrames;
    QPixmap m_Badge;
};
