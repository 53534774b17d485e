// The Linux engine of the file-system watcher, on the kernel's inotify
// facility. CLinuxWatcherImpl keeps one inotify instance with a watch on
// every folder of every watched Space root, reads and decodes the kernel's
// records, follows folders as they appear and vanish, and reports each
// change as the Space root plus the changed entry's relative path. The
// engine turns every report into "something changed in this folder" for the
// Space; the scanner finds out what.
//
// Everything here runs in the engine's thread: the implementation and its
// notifier are made there and its records are read by that thread's event
// loop, so the watch tables need no lock.
#pragma once

#include "sync/CFileSystemWatcher.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>

class QSocketNotifier;
class QTimer;
class CLinuxWatcherImpl;

class CLinuxFileSystemWatcherEngine : public CFileSystemWatcherEngine
{
    Q_OBJECT

public:
    CLinuxFileSystemWatcherEngine();
    ~CLinuxFileSystemWatcherEngine() override;

    bool isRunnable() override;
    bool spaceRunnabilityChanged(unsigned spaceID) override;
    bool initialize() override;
    bool finalize() override;
    bool process() override;
    bool addWatcher(const CWatchDescriptor& wd) override;
    bool removeWatcher(const CWatchDescriptor& wd) override;

    // The roots held (each completely watched).
    QList<CWatchDescriptor> getDescriptors() const { return m_Descriptors.values(); }
    CLinuxWatcherImpl* getImpl() const { return m_Watcher; }

public slots:
    // fileOnly: a file in a watched folder was written, made, given new
    // attributes or moved there, which is all the record says.
    void onNotification(CPath root, CPath relativePath, int mask, bool fileOnly);
    void onCheckSpaces();
    void onOverflow();
    // A folder that appeared in a watched root could not be watched.
    void onWatchFailed(CPath root);
    // The root folder itself was deleted, moved away or unmounted.
    void onRootGone(CPath root, bool unmounted);
    void onCheckAwaitedRoots();

    // The look for awaited roots runs while some Space waits for its root.
    bool isRootTimerActive() const;

private:
    void updateRootTimer();

    // Root path text -> descriptor; only roots whose add succeeded whole.
    QMap<QString, CWatchDescriptor> m_Descriptors;
    CLinuxWatcherImpl* m_Watcher = nullptr;
    // While a Space waits for its root, looks every few seconds whether it
    // is back: neither a disk mounted again nor a folder made anew above
    // the root says so through the watches.
    QTimer* m_RootTimer = nullptr;
    // A re-check is queued and has not started yet: further wake-ups need
    // no check of their own, since that one sees what they announced.
    std::atomic<bool> m_CheckQueued{false};
};

class CLinuxWatcherImpl : public QObject
{
    Q_OBJECT

public:
    // The one place where a folder watch is asked of the kernel; replaceable
    // so that refusals (no access, no watches left) can be tested.
    using AddWatchCall = int (*)(int fd, const char* path, unsigned int mask);
    static AddWatchCall setAddWatchCall(AddWatchCall call);

    static constexpr unsigned int kWatchMask = 0x020003C6;
    // The root folder's watch also tells when the root itself goes.
    static constexpr unsigned int kRootWatchMask = kWatchMask | 0x00000C00;
    static constexpr int kRootCheckMs = 2000;

    struct CRoot {
        int m_Id = -1;
        CPath m_Path;
        bool m_Recursive = false;
    };

    // `engine` supplies the file-name filter; without one the process-wide
    // filter is asked.
    explicit CLinuxWatcherImpl(CFileSystemWatcherEngine* engine, QObject* parent = nullptr);
    ~CLinuxWatcherImpl() override;

    bool isOpen() const { return m_Descriptor > 0; }

    // Watches the root and every folder below it. On failure no watch of
    // the root is kept and the root is not held.
    bool addWatchPath(const CPath& root, bool recursive);
    bool removeWatchPath(const CPath& root);
    // The folder's descriptor, -1 on failure; 0 for a folder below the root
    // that may not be read, which is left out with what lies below it.
    int addWatch(const CPath& relativePath, const CRoot& root);
    bool removeWatch(const CPath& relativePath, const CRoot& root);
    const CRoot& getRootById(int id) const;

    // Folders watched: relative paths of the root (empty for the root).
    QList<CPath> getWatchedFolders(const CPath& root) const;
    int getWatchCount() const { return m_Paths.size(); }

signals:
    // See CLinuxFileSystemWatcherEngine::onNotification.
    void notification(CPath root, CPath relativePath, int mask, bool fileOnly);
    void overflow();
    // The root was given up because a new folder in it could not be watched.
    void watchFailed(CPath root);
    // The root folder was deleted, moved or its disk unmounted; its watches
    // are gone.
    void rootGone(CPath root, bool unmounted);

public slots:
    void onReadyRead();

private:
    bool isFiltered(const CRoot& root, const CPath& relativePath) const;
    bool isWatchedFolder(const CRoot& root, const CPath& relativePath) const;
    // Drops the watches that belong to no held root.
    void removeOrphanWatches();
    // Keeps m_Paths and m_Folders in step.
    void notePath(int watchDescriptor, int rootId, const CPath& relativePath);
    void forgetPath(int watchDescriptor);

    CFileSystemWatcherEngine* m_Engine;
    QList<CRoot> m_Roots;
    // Watch descriptor -> (root ID, folder path relative to the root).
    QHash<int, QPair<int, CPath>> m_Paths;
    // The same, the other way and in order: (root ID, folder key) -> watch
    // descriptor, where a folder's key is its components each followed by
    // "/", so that a folder's subtree is one run of keys. A touched tree
    // (chmod -R, tar x) asks for every folder, and a moved one drops all
    // that lies below it: both cost a look-up here, not a walk of every
    // watch.
    QMap<QPair<int, QString>, int> m_Folders;
    int m_Descriptor = 0;
    QSocketNotifier* m_Notifier = nullptr;
};
