// The sixteen actions that the tray's menu and the window share: one QAction
// per type, made on first request, so a click anywhere runs the same code.
// Which of them are usable follows the screen manager's GUI state.
#pragma once

#include <QHash>
#include <QObject>

class QAction;

class KLActions : public QObject
{
    Q_OBJECT
    friend class KLActionsSingleton;

public:
    enum Type {
        RestoreApplicationWindow = 0,
        SyncStatusInfo = 1,
        AutoFileDownloadInfo = 2,
        ToggleSynchronization = 3,
        CommitLocalChanges = 4,
        UploadInfo = 5,
        DownloadInfo = 6,
        CreateSpace = 7,
        ShowInvitations = 8,
        ShowActivities = 9,
        ShowAddressBook = 10,
        ShowSettings = 11,
        InviteMember = 12,
        QuitApplication = 13,
        MacQuitApplication = 14,
        MacPreferences = 15,
    };
    Q_ENUM(Type)

    // Made on the first call (on the main thread); null once released.
    static KLActions* instance();
    static bool exists();
    static bool isDestroyed();
    // Deletes the actions while the application object still lives; the
    // program's entry calls it before it deletes the application. At exit
    // whatever is left goes anyway.
    static void release();

    // The one action of the type, made and set up on first request; null
    // only for a value outside the type.
    QAction* action(Type type);

public slots:
    void onGUIStateChanged();

protected:
    KLActions();
    ~KLActions() override;

private:
    void initAction(QAction* action, Type type);

    QHash<int, QAction*> m_Actions;
};
