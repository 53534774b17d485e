// The kernel's start-up object: boots the process-wide services in a fixed
// order on the kernel thread KERN, brings the account's services up once a
// login is usable, quits when nobody logs in in time, and stops everything
// again in a fixed order. The process creates exactly one, of the GUI
// subclass, on the main thread and moves it to KERN before it boots.
//
// The application state of the task gate ties the stop together: the boot
// and the start before login run only in state 0; the stop runs once and
// ends in state 3.
#pragma once

#include "kernel/CKernel.h"

#include <QMetaType>
#include <QObject>
#include <QScopedPointer>
#include <QString>

#include <atomic>

class CLoginDialogImpl;
class KLControlImpl;
class CPath;
class CPhrase;
class QtLockedFile;
class QTimer;

// A login control's callback with its receiver and the dialog logic, handed
// to the start-up object so that it runs on the kernel thread.
using KLControlImplPtr = KLControlImpl*;
using KLLoginDialogImplPtr = CLoginDialogImpl*;
using KLControlFunctionPtr = void (*)(KLControlImpl*, CLoginDialogImpl*);
Q_DECLARE_OPAQUE_POINTER(KLControlImpl*)
Q_DECLARE_OPAQUE_POINTER(CLoginDialogImpl*)
Q_DECLARE_METATYPE(KLControlImplPtr)
Q_DECLARE_METATYPE(KLLoginDialogImplPtr)
Q_DECLARE_METATYPE(KLControlFunctionPtr)

class CMemoryTrim;

class CStartUp : public QObject, private CKernel
{
    Q_OBJECT

public:
    CStartUp();
    ~CStartUp() override;

    // The running start-up object; set by the constructor, cleared by the
    // destructor.
    static CStartUp* s_Self;

    // Platform hook of the process entry; nothing to fix here.
    static bool fixKL3Home();
    // Installs the translation of a language (empty: the setting "language").
    static bool loadTranslations(const QString& language);

    // Seeds the random source and loads the settings from the command line.
    bool initKL();
    // Takes the write lock on a data folder's lock file: up to five tries,
    // 100 ms apart. The file goes away when the object holding the lock is
    // deleted.
    bool checkDataDirLock(QScopedPointer<QtLockedFile>& lockFile, const CPath& path);
    // Locks the lock file ".lock" of the data folder for this object.
    bool lockDataDirectory();
    // Makes the home and the data folder when missing and keeps them and
    // what the program keeps in them for the user alone (0700 folders,
    // 0600 files); false with the folder that cannot be made. With
    // `everything` all they hold is gone through, not only what older
    // versions left open.
    bool makePrivateFolders(CPath& failed, bool everything = false);
    bool loadRegistrationData(CPhrase& error);
    bool initDataModels();

    // Starts the database once; the text receives "<title>: <detail>." on
    // failure.
    bool startDataBase(QString& error);
    void watchForDatabaseDamage();
    void stopDatabase();
    void stopLogging();

    void startBackgroundTasks(bool autostart);
    void enableBackgroundTasks();
    bool checkDiskFreeSpace();
    bool isLoginRequired(bool askServer);

    bool dataBaseStarted() const { return m_DatabaseStarted; }
    // The database was tried and could not be started (as opposed to a
    // start that ended before it came to the database).
    bool dataBaseStartFailed() const { return m_DatabaseStartFailed; }
    // Set on KERN, read by the fetchers on FETCH.
    bool dataModelsInitialized() const { return m_DataModelsInitialized.load(); }
    bool isRegistrationBooted() const { return m_RegistrationBooted; }
    bool spaceTasksStarted() const { return m_SpaceTasksStarted; }
    // The text of the last failure meant for the user.
    QString lastErrorText() const { return m_LastErrorText; }
    // Whether this object holds the lock of a data folder.
    bool holdsDataDirLock() const;

    // Progress of the start; the base writes it to the log.
    virtual void showStartupMessage(QString text);
    // A failure of the start; the base writes the text to the log.
    virtual void showErrorMessage(const QString& title, const QString& text);
    virtual bool bootApplication();
    virtual bool startApplication();
    virtual void stopApplication();
    virtual bool loadLibraries();
    // Moves the data folder when a move is pending and finishes a pending
    // cleanup of an old one; false with the error text set on failure.
    virtual bool moveDataDir();

signals:
    void initializeDataModels();

public slots:
    void loginStatusChanged();
    void onEnableSpaceTasks();
    virtual void onAboutToQuit();
    static void quit();
    void checkIdleTimeout();
    // Calls func(c, d) here, on the start-up object's thread; a null
    // function does nothing.
    void callControlFunction(KLControlFunctionPtr func, KLControlImplPtr c, KLLoginDialogImplPtr d);

protected:
    QString m_LastErrorText;

private:
    QScopedPointer<QtLockedFile> m_DataDirLock;
    QString m_DatabaseServerVersion;
    bool m_DatabaseStarted = false;
    bool m_DatabaseStartFailed = false;
    bool m_RegistrationBooted = false;
    bool m_SpaceTasksStarted = false;
    std::atomic<bool> m_DataModelsInitialized{false};
    // Set once the boot ran: a start-up object that never booted has started
    // nothing the destructor would have to stop.
    bool m_BootAttempted = false;
    QTimer* m_IdleTimer = nullptr;
    QTimer* m_AutostartTimer = nullptr;
    CMemoryTrim* m_MemoryTrim = nullptr;
};
