// The one object through which the QML window and the program agree on what
// the user sees: the application window with its geometry, the current screen
// with a history for going back, the stack of shown pages and dialogs, the
// start sequence from the splash to the list of Spaces, whether the GUI is
// usable, the tray and the shared actions, and the shut-down from the GUI.
// Everything runs on the main thread; QML reaches it as "_screenManager".
#pragma once

#include "misc/CInstalledService.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWindow>
#include <QtGlobal>

#include <memory>

class CMobileGuiStartUp;
class CSoftLock;
class CSystemTray;
class KLGuiApplicationEventFilter;
class QQuickWindow;

typedef quint32 KLSpaceID;

// What the models ask of the screens: the warning that files made available
// offline will not come by themselves. The default is the screen manager's;
// model tests install a recorder in its place.
class AScreenCalls
{
public:
    virtual ~AScreenCalls() = default;
    // The main thread or FETCH.
    virtual void showAutoFileDownloadWarning(KLSpaceID spaceID) = 0;
};

class CScreenManagerCalls : public AScreenCalls
{
public:
    void showAutoFileDownloadWarning(KLSpaceID spaceID) override;
};

using CScreenCallsService = CInstalledService<AScreenCalls, CScreenManagerCalls>;

class CScreenManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentScreen READ currentScreen WRITE setCurrentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(QQuickItem* topQuickItem READ topQuickItem WRITE setTopQuickItem NOTIFY topQuickItemChanged)
    Q_PROPERTY(bool showCreateSpaceTutorialScreen READ showCreateSpaceTutorialScreen WRITE
                   setShowCreateSpaceTutorialScreen NOTIFY showCreateSpaceTutorialScreenChanged)
    Q_PROPERTY(bool scenegraphContextAvailable READ scenegraphContextAvailable WRITE setScenegraphContextAvailable
                   NOTIFY scenegraphContextAvailableChanged)
    Q_PROPERTY(bool softwareRenderingEnabled READ softwareRenderingEnabled CONSTANT)
    Q_PROPERTY(bool quick2DRendererEnabled READ quick2DRendererEnabled CONSTANT)
    Q_PROPERTY(GUIState guiState READ guiState NOTIFY guiStateChanged)

public:
    // Whether the GUI is usable; the overlay, the shared actions and the tray
    // follow it.
    enum GUIState {
        GUIEnabled = 0,
        // The super-PIN encryption is locked or a once-off login step waits.
        GUIDisabledGreyedOut = 1,
        // The user account is deactivated.
        GUIDisabledWithHint = 2,
        // The device is being wiped out.
        GUIDisabledWithoutHint = 3,
    };
    Q_ENUM(GUIState)

    // Client-area sizes of the window.
    static constexpr int kMinimumPortraitWidth = 289;
    static constexpr int kMinimumLandscapeWidth = 476;
    static constexpr int kMinimumLandscapePanelWidth = 765;
    static constexpr int kMinimumHeight = 683;

    // Made on the first call (thread-safe), living in the application
    // object's thread; null once released.
    static CScreenManager* instance();
    static bool exists();
    static bool isDestroyed();
    // Deletes the object, its tray and its filter while the application
    // object still lives: a shown tray icon and its menu deleted after it
    // end the process. The entry calls it after the QML engine has gone.
    static void release();

    // Computed at every read from the account: wiped out, user disabled,
    // super PIN locked or a once-off login step, in that order.
    GUIState guiState() const;

    QString currentScreen() const { return m_CurrentScreen; }
    QStringList screenHistory() const { return m_ScreenHistory; }
    QQuickItem* topQuickItem() const { return m_TopItem; }
    void setTopQuickItem(QQuickItem* item);
    QList<QQuickItem*> quickItems() const { return m_Items; }
    bool showCreateSpaceTutorialScreen() const { return m_ShowCreateSpaceTutorialScreen; }
    void setShowCreateSpaceTutorialScreen(bool show);
    bool scenegraphContextAvailable() const { return m_ScenegraphContextAvailable; }
    void setScenegraphContextAvailable(bool on);
    static bool softwareRenderingEnabled();
    static bool quick2DRendererEnabled();
    bool isPanelShown() const { return m_PanelShown; }

    // The tray, only where the desktop offers one; true in every case. A tray
    // held before is replaced.
    bool createSystemTray();
    CSystemTray* systemTray() const { return m_SystemTray.get(); }
    void showSystemTray();
    // Deletes the tray now (release() does it as well).
    void releaseSystemTray();
    // Wires the shared actions to the window's slots and signals (to the
    // web-GUI pages in web-GUI mode); whether the last one, quit, was wired.
    bool setupKLActions();

    // The application window, once the main QML file has loaded: takes the
    // stored geometry and state.
    void setApplicationWindow(QQuickWindow* window);
    QWindow* applicationWindow() const { return m_ApplicationWindow; }
    void showAppWindow();
    // Applies the minimum size for the landscape mode and the panel, and the
    // saved client rectangle when it still fits the desktop and the minimums,
    // else a centred default.
    void setApplicationWindowGeometry(const QRect& saved, bool landscape);
    // The saved client rectangle moved into `area` (the virtual desktop) and
    // cut to it; margins are the window frame's.
    static QRect getRect(const QRect& saved, const QRect& area, const QMargins& margins);
    static QMargins getAppWindowFrameMargins(const QWindow* window);

    KLGuiApplicationEventFilter* appEventFilter() const { return m_EventFilter.get(); }

    // Hooks for desktops that mark a busy program or count on its icon, and
    // for the shell extension; the Linux desktops need none of them.
    static void indicateAppBusy(bool busy) { Q_UNUSED(busy) }
    static void showAppBadge(bool show, const QString& text)
    {
        Q_UNUSED(show)
        Q_UNUSED(text)
    }
    static void startShellExt() {}

    // The models' entry, through the installed screen calls.
    static void showAutoFileDownloadWarning(KLSpaceID spaceID)
    {
        CScreenCallsService::current()->showAutoFileDownloadWarning(spaceID);
    }
    // The warning itself, once per user: when the Space may download over no
    // connection, or over WiFi while the network is not WiFi, an "Info"
    // alert is queued. The main thread or FETCH; returns at once.
    void queueAutoFileDownloadWarning(KLSpaceID spaceID);

    // The logger's crash flag: the earlier run left crash dumps.
    Q_INVOKABLE bool hasCrashReport() const;
    Q_INVOKABLE void checkCrashReport() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void onGuiStateChanged() {}
    void onSplashScreenFinished();
    void onIntroFinished();
    void onTutorialFinished();
    void onShowTopLevel();
    void onSpaceListScreenLoaded();
    void onApplicationBooted();
    void onApplicationStarted();
    void setCurrentScreen(const QString& name);
    // Back to the screen before; with no history the screen stays.
    void showLastScreen();
    void pushQuickItem(QQuickItem* item);
    void popQuickItem(QQuickItem* item);
    void setStatusBarHidden(bool hidden) { Q_UNUSED(hidden) }
    void onRestoreApplicationWindow();
    void onShutDownApplication();
    void onWindowDestroyed() {}
    void onHideApplication() {}
    void onCreateSpaceAction();
    void onConvertToSpace(const QString& path);
    void onLandscapeModeChanged(bool on);

    // A later start of the program asks this one for something.
    void onMessageReceived(const QString& message);
    void onUnreadInvitationsCountChanged(uint count);

    // The pages of the browser's GUI in web-GUI mode, opened by the desktop;
    // false outside web-GUI mode, for a missing Space ID, file ID or path,
    // and when the desktop could not open the address.
    bool onShowWebGui();
    bool onShowWebGuiInvitations();
    bool onShowWebGuiSettings();
    bool onShowWebGuiActivities();
    bool onShowWebGuiAddressBook();
    bool onShowWebGuiInviteMember(uint spaceID);
    bool onShowWebGuiCreateSpace(const QString& path, bool fromExistingFolder);
    bool onShowWebGuiSpaceInfo(uint spaceID);
    bool onShowWebGuiFileInfo(uint spaceID, bool isInactiveScreen, bool isInTrash, uint fileID,
                              const QVariantList& pathComponents);
    bool onShowWebGuiFileVersionComment(uint spaceID, bool isInactiveScreen, bool isInTrash, uint fileID,
                                        uint versionID, uint commentID, const QVariantList& pathComponents);
    // A start failure in web-GUI mode: a message box of its own, not modal.
    void onShowAlertMessage(const QString& title, const QString& text);
    // The service's help page in the desktop's browser.
    void showWebHelp();

protected slots:
    // Desktop notices of other members' soft locks, when locked files are
    // among the notification types.
    void onSoftLockSet(uint spaceID, const CSoftLock& lock);
    void onSoftLockRemoved(uint spaceID, const CSoftLock& lock);

private slots:
    void onItemDestroyed(QObject* object);
    void onFuseNotAvailable() {}

signals:
    void splashScreenFinished();
    void introFinished();
    void tutorialFinished();
    void showTopLevel();
    void currentScreenChanged();
    void currentScreenDarkThemeChanged();
    void topQuickItemChanged();
    void showIntroductionChanged(bool show);
    void showCreateSpaceTutorialScreenChanged(bool show);
    void guiStateChanged();
    // The program is quitting from the GUI: the start-up object stops it and
    // the tray hides its icon.
    void quitApplication();
    void createSpace(const QString& path, bool fromExistingFolder);
    void showInvitations();
    void showSettings();
    void showActivities();
    void showAddressBook();
    void showSupportPage();
    void showProfile();
    void scenegraphContextAvailableChanged(bool on);
    // Switch to the active or inactive Spaces screen, or the trash view, and
    // show the file's information at the path components (maps with the
    // keys SpaceID, FileID, Path and Name, from the root folder down).
    void showFileVersion(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID, quint32 versionID,
                         QVariantList pathComponents);

protected:
    CScreenManager();
    ~CScreenManager() override;

private:
    void notifySoftLock(uint spaceID, const CSoftLock& lock, bool set);
    void checkForIntro();
    void checkForTutorial();
    void checkForSpaceList();
    void setAppEventFilter();
    int minimumWidth(bool landscape) const;

    QString m_CurrentScreen;
    QStringList m_ScreenHistory;
    QPointer<QWindow> m_ApplicationWindow;
    QList<QQuickItem*> m_Items;
    QQuickItem* m_TopItem = nullptr;
    std::unique_ptr<CSystemTray> m_SystemTray;
    std::unique_ptr<KLGuiApplicationEventFilter> m_EventFilter;
    bool m_SplashFinished = false;
    bool m_IntroFinished = false;
    bool m_TutorialFinished = false;
    bool m_SpaceListLoaded = false;
    bool m_Booted = false;
    bool m_Started = false;
    bool m_ShowCreateSpaceTutorialScreen = true;
    bool m_Landscape = false;
    bool m_PanelShown = false;
    bool m_ScenegraphContextAvailable = true;
};

class CScreenManagerSingleton final : public CScreenManager
{
public:
    ~CScreenManagerSingleton() override;
};

// The item property a page gives to the device's rotation lock; desktops
// do not rotate.
inline void setAllowScreenRotationOnDevice(bool allow)
{
    Q_UNUSED(allow)
}

// The start-up object on KERN and the screen manager on the main thread,
// queued both ways: booted() and started() start the screens' steps, the
// end of the introduction continues the start (not in web-GUI mode), and a
// quit from the GUI stops the program. False when a connection failed.
bool connectScreenManager(CMobileGuiStartUp* startUp, bool webGuiClient);

// The folder picker. The default opens the widget dialog only under a
// widget application object; under any other a widget dialog would end the
// process, so it answers no folder, as a cancelled dialog does.
class AFolderPicker
{
public:
    virtual ~AFolderPicker() = default;
    // options: QFileDialog::Options as int.
    virtual QString getExistingDirectory(const QString& caption, const QString& startFolder, int options) = 0;
};

class CWidgetFolderPicker : public AFolderPicker
{
public:
    QString getExistingDirectory(const QString& caption, const QString& startFolder, int options) override;
};

using CFolderPickerService = CInstalledService<AFolderPicker, CWidgetFolderPicker>;
