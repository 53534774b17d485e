// What the models ask of the screens. Until the screens are built the calls
// go to an installable service whose default does nothing.
#pragma once

#include "misc/CInstalledService.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <memory>

class CSystemTray;

typedef quint32 KLSpaceID;

class AScreenCalls
{
public:
    virtual ~AScreenCalls() = default;
    virtual void showAutoFileDownloadWarning(KLSpaceID spaceID) = 0;
};

class CNoScreenCalls : public AScreenCalls
{
public:
    void showAutoFileDownloadWarning(KLSpaceID) override {}
};

using CScreenCallsService = CInstalledService<AScreenCalls, CNoScreenCalls>;

// The window's screens listen to its signals; the one object lives in the
// application object's thread, wherever it is first asked for.
class CScreenManager : public QObject
{
    Q_OBJECT

public:
    // Whether the GUI is usable; the overlay, the shared actions and the tray
    // follow it.
    enum GUIState {
        GUIEnabled = 0,
        GUIDisabledGreyedOut = 1,
        GUIDisabledWithHint = 2,
        GUIDisabledWithoutHint = 3,
    };
    Q_ENUM(GUIState)

    static CScreenManager* instance();

    // Until the account data decides it, the state is what was last set;
    // every set announces guiStateChanged(), changed or not, as listeners
    // read the state again anyway.
    GUIState guiState() const { return m_GUIState; }
    void setGUIState(GUIState state);

    // The tray, only where the desktop offers one and the application object
    // can show widgets; true in every case. A tray held before is replaced.
    bool createSystemTray();
    CSystemTray* systemTray() const { return m_SystemTray.get(); }
    void showSystemTray();
    // Deletes the tray while the application object still lives: a shown
    // icon and its menu deleted after it end the process.
    void releaseSystemTray();

    // Hooks for desktops that mark a busy program or count on its icon; the
    // Linux desktops do neither.
    static void indicateAppBusy(bool busy) { Q_UNUSED(busy) }
    static void showAppBadge(bool show, const QString& text)
    {
        Q_UNUSED(show)
        Q_UNUSED(text)
    }

    static void showAutoFileDownloadWarning(KLSpaceID spaceID)
    {
        CScreenCallsService::current()->showAutoFileDownloadWarning(spaceID);
    }

    // The application window, once the main QML file has loaded.
    void setApplicationWindow(QWindow* window) { m_ApplicationWindow = window; }
    QWindow* applicationWindow() const { return m_ApplicationWindow; }

signals:
    void guiStateChanged();
    // The program is quitting from the GUI: the tray hides its icon.
    void quitApplication();
    // A click on a tray balloon asks for the activities.
    void showActivities();

    // Switch to the active or inactive Spaces screen, or the trash view, and
    // show the file's information at the path components (maps with the
    // keys SpaceID, FileID, Path and Name, from the root folder down).
    void showFileVersion(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID, quint32 versionID,
                         QVariantList pathComponents);

private:
    explicit CScreenManager(QObject* parent);
    ~CScreenManager() override;

    QPointer<QWindow> m_ApplicationWindow;
    GUIState m_GUIState = GUIEnabled;
    std::unique_ptr<CSystemTray> m_SystemTray;
};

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
