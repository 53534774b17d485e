// Work that waits for the engine: a trigger runs once the GUI event group it
// was registered under has been processed with success, and a file marked
// for opening opens once it has been written to the local Space folder.
//
// The manager lives in the application object's thread; registering may be
// done from any thread.
#pragma once

#include "db/CDBFile.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

class CGuiEventsFinishedTrigger
{
public:
    virtual ~CGuiEventsFinishedTrigger() = default;
    // Main thread, once the group succeeded.
    virtual void execute() = 0;
};

// Opens a local file that a group wrote (an exported version), read-only
// when asked, with the follow-up the Space's read confirmation wants.
class CGuiEventsFinishedOpenFileTrigger : public CGuiEventsFinishedTrigger
{
public:
    CGuiEventsFinishedOpenFileTrigger(const CPath& pathAndName, unsigned int spaceID, unsigned int versionID,
                                      bool readOnly);
    void execute() override;

protected:
    CPath m_PathAndName;
    unsigned int m_SpaceID = 0;
    unsigned int m_VersionID = 0;
    bool m_ReadOnly = false;
};

// The same through the launcher, the user's application left to the desktop.
class CGuiEventsFinishedOpenFileWithApplicationTrigger : public CGuiEventsFinishedOpenFileTrigger
{
public:
    using CGuiEventsFinishedOpenFileTrigger::CGuiEventsFinishedOpenFileTrigger;
    void execute() override;
};

// Shows each path in turn in the desktop's file manager (the folder of a
// file, or the folder itself).
class CGuiEventsFinishedShowInFileSystemTrigger : public CGuiEventsFinishedTrigger
{
public:
    explicit CGuiEventsFinishedShowInFileSystemTrigger(const QList<CPath>& paths);
    void execute() override;

protected:
    QList<CPath> m_Paths;
};

class CGuiEventsFinishedTriggerManager : public QObject
{
    Q_OBJECT

public:
    enum FileOpenMode { FileOpenDefault = 0, FileOpenWithApplication = 1 };
    Q_ENUM(FileOpenMode)

    // Made on the first call, in the application object's thread (the QML
    // set-up asks first); null once released.
    static CGuiEventsFinishedTriggerManager* instance();
    static bool exists();
    static bool isDestroyed();
    // The entry releases the manager after the QML engine and before the
    // application object; waiting triggers go unrun.
    static void release();

    // Appends to the group's triggers.
    void addTrigger(const QByteArray& eventGroupGlobalID, const QSharedPointer<CGuiEventsFinishedTrigger>& trigger);
    // The file opens in the mode once it is in the local folder; a later
    // call replaces the mode.
    void addFileOpenTrigger(const QByteArray& fileGlobalID, FileOpenMode mode);
    // Forgets a file's opening that can no longer come (its download was
    // never asked for), so that it does not open much later by surprise.
    void removeFileOpenTrigger(const QByteArray& fileGlobalID);
    bool hasFileOpenTrigger(const QByteArray& fileGlobalID) const;
    bool hasTriggers(const QByteArray& eventGroupGlobalID) const;

public slots:
    // A group's triggers run in the order added when it succeeded, and are
    // dropped either way.
    void onGuiEventGroupProcessingFinished(const QByteArray& eventGroupGlobalID, bool result);
    void onFileUnpurged(const CDBFile& file, const CPath& fileSystemPathAndName);

protected:
    // The process-wide holder makes the one the program uses.
    CGuiEventsFinishedTriggerManager();
    ~CGuiEventsFinishedTriggerManager() override;

private:

    mutable QMutex m_Mutex;
    QHash<QByteArray, QList<QSharedPointer<CGuiEventsFinishedTrigger>>> m_Triggers;
    QHash<QByteArray, FileOpenMode> m_FileOpenModes;
};

// The class the process-wide holder makes.
class CGuiEventsFinishedTriggerManagerSingleton : public CGuiEventsFinishedTriggerManager
{
    Q_OBJECT

public:
    CGuiEventsFinishedTriggerManagerSingleton() = default;
    ~CGuiEventsFinishedTriggerManagerSingleton() override;
};
