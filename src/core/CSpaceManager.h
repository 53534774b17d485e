// The owner of every Space and every host server of the logged-in account.
// It keeps them as shared pointers by their local IDs and hands them out
// locked as asked (debug_getSpace, debug_getServer), loading a Space from
// its row when it is not in memory; it keeps the host information of the
// storage servers, owns the tasks that serve all Spaces at once (the phase
// task, the multi-Space log poller, the statistics poller) and the
// file-system watcher, and offers the operations on all Spaces: loading
// them, switching their tasks and looking them up.
//
// Lock order: the database lock before m_Mutex, m_Mutex before nothing
// else. m_Mutex guards only the maps; no Space or server lock is awaited
// while it is held (servers in setServerAccessInServers are locked after it
// was released). One object per Space: a Space still alive in a task's
// hands is filed again, reloaded, instead of being built a second time.
#pragma once

#include "core/CLocking.h"
#include "core/CServer.h"
#include "core/CSpace.h"
#include "db/CDBHost.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

#include <atomic>

class CDBQuery;
class QDomElement;
class CEvent;
class CFileSystemWatcher;
class CMultiGetLogTask;
class CSpaceManager;
class CSpacePhaseTask;
class CStatisticsPollerTask;

// The Spaces of a fixed list of IDs, visited in list order.
class CSpaceIterator
{
public:
    CSpaceIterator(const CSpaceManager* manager, const QList<quint32>& ids) : m_Manager(manager), m_IDs(ids) {}
    virtual ~CSpaceIterator() = default;

    // Steps to the next ID whose Space exists and puts it, locked as asked,
    // into space; false at the end (space keeps the last one found). The
    // caller unlocks what it got.
    bool debug_next(QSharedPointer<CSpace>& space, CSpace::LockType type, const char* file, unsigned int line);
    int size() const { return m_IDs.size(); }

private:
    const CSpaceManager* m_Manager;
    int m_Index = -1;
    QList<quint32> m_IDs;
};

// The host servers of a fixed list of IDs; each comes locked.
class CServerIterator
{
public:
    CServerIterator(const CSpaceManager* manager, const QList<quint32>& ids) : m_Manager(manager), m_IDs(ids) {}
    virtual ~CServerIterator() = default;

    // At the end server becomes null and the result false.
    bool next(QSharedPointer<CServer>& server);
    int size() const { return m_IDs.size(); }

private:
    const CSpaceManager* m_Manager;
    int m_Index = -1;
    QList<quint32> m_IDs;
};

class CSpaceManager : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CSpaceManager)

public:
    // ---- Start-up, database and stop --------------------------------------------------

    // Puts the postponed incoming events back (and forgets the file-system
    // events); the result is the transaction's.
    bool initEventTables();
    void refreshHostInfosFromDB();
    // Files every Space of the account anew from tbl_space; a Space still
    // alive is reloaded and kept as the one object of its ID.
    void refreshSpacesFromDB(bool& hasVirtualSpaces);
    void refreshServersFromDB();
    // Enables every Space, starts the watcher, schedules the statistics
    // poller and the phase task; reports missing Space folders once.
    void initSpaceTasks();
    void closeVersionCaches();
    // Writes the backup file of servers and Spaces when "perform-backup" is
    // on.
    void writeBackupFile();

    // ---- Tasks of all Spaces ------------------------------------------------------------

    void schedulePhaseTaskAsap();
    void schedulePhaseTask(quint64 delay);
    void scheduleMultiGetLogTaskAsap();
    void scheduleStatisticsPollerAsap();
    void toggleSpaceTasks();
    void toggleTransferTasks();
    void toggleDownloaderAndOfflineAvailableTask();
    void toggleScannerTasks();
    void unscheduleTransferTasks();
    CSpacePhaseTask* getPhaseTask() const { return m_PhaseTask; }
    CMultiGetLogTask* getMultiGetLogTask() const { return m_MultiGetLogTask; }
    CStatisticsPollerTask* getStatisticsPollerTask() const { return m_StatisticsPollerTask; }

    // ---- The file-system watcher ----------------------------------------------------------

    bool isWatcherRunning();
    bool isWatcherFinished();
    // Stops the watcher (waiting when asked) and deletes it once finished.
    void shutdownWatcher(bool wait);
    bool setWatcherSpaceRunabilityChanged(quint32 spaceID);
    bool hasWatcher();

    // ---- Lookups -----------------------------------------------------------------------------

    QSet<quint32> getAllSpaceIDs() const;
    int getSpaceCount() const;
    QSet<quint32> getAllNonArchivedSpaceIDs() const;
    QSet<quint32> getNotificationEnabledSpaceIDs() const;
    QList<quint32> getActiveSpaces(bool transferEnabledOnly, bool favouritesOnly) const;
    QList<quint32> getActiveSpacesInFs() const;
    QSet<quint32> getActiveOrPreActiveSpaces(const QSet<quint32>& excluded, const COptional<bool>& virtualOnly) const;
    QList<quint32> getSpaceIDByLocalName(const QString& name) const;
    QList<quint32> getSpaceIDByName(const QString& name) const;
    quint32 getSpaceIDByGlobalID(const QString& globalID) const;
    bool getSpaceIDByGlobalID(const QString& globalID, quint32& spaceID) const;
    QSharedPointer<CSpace> getSpaceByGlobalID(const QString& globalID) const;
    QHash<QByteArray, quint32> getAllSpaceGlobalIDsAndIDs() const;
    CSpaceIterator getSpaceIterator(const QString& encodedServerString) const;
    // An empty list visits every Space in memory at the time of the call.
    CSpaceIterator getSpaceIterator(const QList<quint32>& ids) const;
    quint64 getAutomaticScanInterval() const { return m_AutomaticScanInterval.load(); }

    // The global ID of the local device in the Space; empty when no such
    // Space is held.
    QString getLocalDeviceGlobalID(unsigned int spaceID);
    // The global ID of the Space with this local ID as the Latin-1 bytes of
    // its text; empty with *found false when there is no such Space.
    QByteArray getGlobalIDForSpace(unsigned int spaceID, bool* found = nullptr) const;
    CPath getSpaceRoot(unsigned int spaceID) const;

    // ---- Spaces and servers ---------------------------------------------------------------

    // The Space locked as asked, loaded from its row when not in memory;
    // null for ID 0 (without a query) or an unknown Space.
    QSharedPointer<CSpace> debug_getSpace(quint32 spaceID, CSpace::LockType type, const char* file,
                                          unsigned int line) const;
    // The Space in memory, or built from the row when one is given.
    QSharedPointer<CSpace> debug_getSpacePointer(quint32 spaceID, CSpace::LockType type, CDBQuery* row,
                                                 const char* file, unsigned int line) const;
    QSharedPointer<CServer> debug_getServerPointer(quint32 serverID, CDBQuery* row, const char* file,
                                                   unsigned int line) const;
    QSharedPointer<CServer> debug_getServer(quint32 serverID, const char* file, unsigned int line) const;
    // Takes the Space out of use: still found by its ID, no longer listed.
    void removeSpace(quint32 spaceID);
    void removeDeletedSpace(quint32 spaceID);
    bool setServerAccessInServers(const QString& serverGlobalID, const CTransferUrl& url);
    QList<quint32> getServerIds(bool filterByProtocol) const;
    CServerIterator getServerIterator(bool filterByProtocol) const;
    // The server of the ID, or for 0 or an unknown ID the default one (the
    // server marked as personal cloud, else the first enabled one); locked,
    // null when there is none.
    QSharedPointer<CServer> getServerOrDefault(quint32 serverID) const;
    // Stores the server of a backup's "Server" element. One of the same
    // global ID is replaced by it (*created stays false); a name taken by
    // another server gets "-2", "-3", ... appended.
    bool createServerFromXml(const QDomElement& element, QString& errorText, bool writeBackup, bool* created);

    // ---- Host information --------------------------------------------------------------------

    CDBHost getHostInfo(const QString& encodedServerString) const;
    QHash<QString, CDBHost> getHostInfos() const;
    QList<QString> getHostInfoKeys() const;
    bool removeHostInfo(const QString& encodedServerString);

    // ---- Outgoing events ---------------------------------------------------------------------

    // Queues the event's database form for upload by a Space in normal mode:
    // snapshot events in the snapshot queue, every other in the message
    // queue. False for a null Space, another mode or a failed insert.
    bool insertEventOut(CSpace* space, CEvent& event);

signals:
    void doSpaceDeleted(quint32 space_id);
    void doSpacesNotFound();
    void doSpaceManagerInitialized();
    void hostInfoChanged();
    void fuseNotAvailable();

protected:
    CSpaceManager();
    ~CSpaceManager() override;

private:
    // The Space of the ID in the maps, or null; under m_Mutex.
    QSharedPointer<CSpace> findSpace(quint32 spaceID) const;
    // Builds (or reloads a live object of) the Space from the row and files
    // it; the caller holds the database lock and not m_Mutex.
    QSharedPointer<CSpace> buildSpace(quint32 spaceID, CDBQuery& row) const;
    void fileSpace(const QSharedPointer<CSpace>& space) const;
    QList<quint32> spaceIDsInOrder() const;

    mutable CRecursiveMutex m_Mutex;
    mutable CRecursiveMutex m_HostInfoMutex;
    mutable QMap<quint32, QSharedPointer<CSpace>> m_Spaces;
    mutable QMap<quint32, QSharedPointer<CSpace>> m_DeletedSpaces;
    mutable QMap<quint32, QSharedPointer<CServer>> m_Servers;
    // Every Space object alive, filed or not, so none is built twice.
    mutable QHash<quint32, QWeakPointer<CSpace>> m_LiveSpaces;
    QHash<QString, CDBHost> m_HostInfos;
    CSpacePhaseTask* m_PhaseTask = nullptr;
    CMultiGetLogTask* m_MultiGetLogTask = nullptr;
    CStatisticsPollerTask* m_StatisticsPollerTask = nullptr;
    CRecursiveMutex m_WatcherMutex;
    CFileSystemWatcher* m_FileSystemWatcher = nullptr;
    std::atomic<quint64> m_AutomaticScanInterval{0};
};
