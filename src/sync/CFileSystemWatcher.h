// The inotify watcher of all Space folders. For now its engine thread only
// waits until it is asked to stop: the watching comes with local change
// capture.
#pragma once

#include <QThread>
#include <QtGlobal>

#include <atomic>

class CFileSystemWatcherEngine : public QThread
{
public:
    // Counted each time the engine is told to read its Spaces again.
    std::atomic<int> m_RunnabilityChanges{0};

protected:
    void run() override;
};

class CFileSystemWatcher
{
public:
    CFileSystemWatcher();
    ~CFileSystemWatcher();
    CFileSystemWatcher(const CFileSystemWatcher&) = delete;
    CFileSystemWatcher& operator=(const CFileSystemWatcher&) = delete;

    // Starts the engine thread; false when it is already running.
    bool startUp();
    // The engine thread runs and was not asked to stop.
    bool isRunning() const;
    bool isFinished() const;
    // Asks the engine thread to stop and, when asked, waits for it.
    void shutdown(bool wait);
    // The engine reads again which Spaces it watches.
    bool spaceRunnabilityChanged(quint32 spaceID);
    int getRunnabilityChangeCount() const { return m_Engine->m_RunnabilityChanges.load(); }

private:
    CFileSystemWatcherEngine* m_Engine;
};
