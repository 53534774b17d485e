// The file-system watcher of all Spaces of the process. Its engine runs in a
// thread of its own ("WATCH"), keeps one watch per Space that may be
// watched, hands the folders in which something changed to their Space
// (which queues a change scan) and marks a Space whose watch could not be
// set up with the Space error bit 0x200, so that the Space is scanned at
// intervals instead.
//
// Other threads reach the engine only through CFileSystemWatcher, which
// wakes the engine's thread and lets it re-check every Space.
//
// Locks: the owner's mutex, then the engine's mutex; the engine never
// asks for Space or Space-manager locks while it holds its own.
#pragma once

#include "core/CLocking.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

#include <QList>
#include <QSet>
#include <QThread>

class QDebug;
class CFileSystemWatcher;
class CFileSystemWatcherEngine;

// What one watch covers: a Space and its root folder.
class CWatchDescriptor
{
public:
    CWatchDescriptor() = default;
    CWatchDescriptor(unsigned spaceID, const CPath& rootPath, bool recursive)
        : m_SpaceID(spaceID), m_RootPath(rootPath), m_Recursive(recursive)
    {
    }

    unsigned getSpaceID() const { return m_SpaceID; }
    CPath getRootPath() const { return m_RootPath; }
    bool isRecursive() const { return m_Recursive; }
    // A root path is needed; the Space ID is not checked.
    bool isValid() const { return !m_RootPath.isEmpty(); }

    bool operator==(const CWatchDescriptor& other) const
    {
        return m_SpaceID == other.m_SpaceID && m_RootPath == other.m_RootPath && m_Recursive == other.m_Recursive;
    }
    bool operator!=(const CWatchDescriptor& other) const { return !(*this == other); }

    // [7] "/home/alice/Spaces/Plans" (recursive)
    QString toString() const;

private:
    unsigned m_SpaceID = 0;
    CPath m_RootPath;
    bool m_Recursive = false;
};

QDebug operator<<(QDebug dbg, const CWatchDescriptor& wd);

// The platform-neutral part of the engine: the thread loop and the steps
// that bring the watches in line with the Spaces.
class CFileSystemWatcherEngine : public QThread, public CKernel
{
    Q_OBJECT

public:
    CFileSystemWatcherEngine();
    ~CFileSystemWatcherEngine() override;

    // Whether the engine should still be watching.
    virtual bool isRunnable() = 0;
    // A Space may have become watchable or not watchable.
    virtual bool spaceRunnabilityChanged(unsigned spaceID) = 0;
    // Sets up the platform watcher; false stops the thread.
    virtual bool initialize() = 0;
    virtual bool finalize() = 0;
    // Delivers changes until told to stop.
    virtual bool process() = 0;
    // True only when the Space's whole folder tree is watched.
    virtual bool addWatcher(const CWatchDescriptor& wd) = 0;
    virtual bool removeWatcher(const CWatchDescriptor& wd) = 0;

    // Moves the engine into its own thread and starts that thread.
    bool startThread();
    // The caller runs in an engine's thread. That thread must never wait
    // for the watcher's owner (whose shutdown waits for the thread); it
    // re-checks its watches by itself after it changed a Space.
    static bool onEngineThread();
    // Ends an idle wait of the thread at once, then lets the engine re-check
    // the Spaces.
    bool interruptEngine(unsigned spaceID);

    bool isFiltered(const CWatchDescriptor& wd, const CPath& path) const;
    bool setNotifications(const CWatchDescriptor& wd, const QList<CPath>& folders);
    // Only the file `name` in `folder` was written, made, given new
    // attributes or moved there.
    bool setFileNotification(const CWatchDescriptor& wd, const CPath& folder, const QString& name);
    void setSpaceError(unsigned spaceID);
    void unsetSpaceError(unsigned spaceID);
    void checkResetSpaceError(unsigned spaceID, bool ok);
    bool addAndRemoveWatchers();
    bool addAndRemoveWatcher(unsigned spaceID);
    bool isAnyWatcherRunnable();
    void setSpaceErrorAllSpaces();
    bool triggerRescan(const CWatchDescriptor& wd);
    // The root of a watched Space went away (the engine no longer watches
    // it): the Space learns it at once. True when the root is there again,
    // having been renamed back before the word was read; the Space is then
    // watched again and scanned whole.
    bool spaceRootGone(const CWatchDescriptor& wd, bool unmounted);
    // Some Space waits for its root folder to come back.
    bool isAnySpaceRootAwaited();
    // Lets each Space that waits for its root look whether it is back; one
    // that finds it resumes (its watch and a whole scan follow).
    void checkAwaitedSpaceRoots();

protected:
    void run() override;

private:
    // The step of addAndRemoveWatchers for one Space.
    void checkSpace(unsigned spaceID, const CPath& root, bool watchable);

    // Guards m_WakeRequested; the idle wait of the loop waits on it.
    CMutex m_Mutex;
    CWaitCondition m_WaitCondition;
    // A wake-up that came while the loop was not waiting yet.
    bool m_WakeRequested = false;
    // The Spaces whose folder is watched now, and those watched at some time
    // in this engine's life: a watch set up again after one was given up.
    // Used by checkSpace on the engine's thread only.
    QSet<unsigned> m_Watched;
    QSet<unsigned> m_EverWatched;
};

class CFileSystemWatcherPrivate
{
public:
    explicit CFileSystemWatcherPrivate(CFileSystemWatcher* owner);
    virtual ~CFileSystemWatcherPrivate();

    void initialize();
    void finalize();

    CFileSystemWatcher* m_Owner;
    CFileSystemWatcherEngine* m_Engine = nullptr;

private:
    static CFileSystemWatcherEngine* createEngine();
};

class CFileSystemWatcher
{
public:
    CFileSystemWatcher();
    ~CFileSystemWatcher();
    CFileSystemWatcher(const CFileSystemWatcher&) = delete;
    CFileSystemWatcher& operator=(const CFileSystemWatcher&) = delete;

    bool startUp();
    // Asks the engine thread to stop; with `wait`, waits up to about ten
    // seconds for it.
    bool shutdown(bool wait);
    bool isRunning();
    bool isFinished();
    bool spaceRunnabilityChanged(unsigned spaceID);

    CFileSystemWatcherEngine* getEngine() const;

private:
    CFileSystemWatcherPrivate* d;
    CMutex m_Mutex;
};
