// The incoming events of one Space that wait until they can be applied.
//
// An event whose operation ended in Delay is parked here, and so is every
// later incoming event that concerns the same file or the same place in the
// folder tree, so that the Space never applies changes out of order. The
// parked events live in tbl_eventdelayed, one row per event and delay group;
// the groups themselves (which files and paths are blocked, with reference
// counts) live in memory only. The table is never read back into groups:
// at start-up and on every reset of the Space the parked events go back to
// tbl_eventin under their original IDs, so no stored group ID outlives the
// memory that handed it out.
//
// Listeners learn which paths became delayed or free again through three
// signals, relayed queued to the switchboard.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

#include <atomic>

class CEvent;
class CSpace;
class CDelayedEventManagerPrivate;

// A place in a Space: the folder path as stored for files in the database,
// the entry's name, and whether the entry lies in the trash.
class CPathKey
{
public:
    CPathKey() = default;
    CPathKey(const QString& path, const QString& name, bool trashed)
        : m_Path(path), m_Name(name), m_Trashed(trashed)
    {
    }

    const QString& getPath() const { return m_Path; }
    const QString& getName() const { return m_Name; }
    bool isTrashed() const { return m_Trashed; }
    bool isValid() const { return !m_Path.isEmpty() && !m_Name.isEmpty(); }

    bool operator==(const CPathKey& other) const
    {
        return m_Trashed == other.m_Trashed && m_Path == other.m_Path && m_Name == other.m_Name;
    }
    bool operator!=(const CPathKey& other) const { return !(*this == other); }

private:
    QString m_Path;
    QString m_Name;
    bool m_Trashed = false;
};

// hash(path) ^ hash(name) ^ (trashed << 17), both string hashes with seed 0.
uint qHash(const CPathKey& key, uint seed = 0);

class CDelayedEventManager : public QObject
{
    Q_OBJECT

public:
    enum FileDelayType { FDT_None = 0, FDT_Locked = 1, FDT_InProcess = 2, FDT_Delayed = 4 };
    Q_ENUM(FileDelayType)

    explicit CDelayedEventManager(CSpace* space);
    ~CDelayedEventManager() override;
    CDelayedEventManager(const CDelayedEventManager&) = delete;
    CDelayedEventManager& operator=(const CDelayedEventManager&) = delete;

    // Moves every parked event of the Space back to tbl_eventin under its
    // original ID and forgets all groups; the synchroniser is scheduled when
    // at least one event went back.
    bool initialize();
    // Whether an incoming event must wait behind parked ones. Changes nothing.
    bool hasToBeDelayed(CEvent& event);
    // Parks an incoming event; its event ID is the tbl_eventin row ID.
    bool add(CEvent& event);
    // Refreshes the delay information of a parked event before its retry; its
    // event ID is the tbl_eventdelayed row ID.
    bool update(CEvent& event);
    // Drops a parked event that was handled, in every group it waits in; its
    // event ID is the tbl_eventdelayed row ID. Days whose activity entries
    // changed are added to changedDays (Julian day numbers).
    bool remove(CEvent& event, QSet<qint64>& changedDays);

    // How often initialize() was called; the Space's reset is seen by it.
    int getInitializeCount() const { return m_InitializeCount.load(); }

signals:
    void fileDelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                     CDelayedEventManager::FileDelayType delayType);
    void fileUndelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                       CDelayedEventManager::FileDelayType delayType);
    void fileAllUndelayed(quint32 spaceID, CDelayedEventManager::FileDelayType delayType);

private:
    // Every public operation holds it, once its argument checks passed,
    // until it returns. The private part runs only under it.
    QRecursiveMutex m_Mutex;
    CDelayedEventManagerPrivate* d;
    std::atomic<int> m_InitializeCount{0};

    friend class CDelayedEventManagerPrivate;
};
