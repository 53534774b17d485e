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
#include <QStringList>
#include <QWeakPointer>

#include <atomic>

class CDBQuery;
class QDomElement;
class CEvent;
class CScanJob;
class CGuiEventManager;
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
    // Whether the Spaces of the account have been read from the database:
    // until then the manager holds none, which says nothing about how many
    // there are. Any thread.
    bool spacesRead() const { return m_SpacesRead.load(); }
    // Set by the reading; a test sets it back to stand for a start-up that
    // has not read them yet.
    void setSpacesRead(bool read) { m_SpacesRead.store(read); }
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
    // The Space is in memory now; nothing is loaded.
    bool holdsSpace(quint32 spaceID) const;
    // The deleted Spaces of the logged-in account whose member was removed
    // by another and has not dismissed the notice yet: listed beside the
    // Spaces, with the words their state says.
    QList<quint32> getRemovedSpaceIDs() const;
    // The person has read the notice of a removal: the entry leaves the
    // lists. False when the Space is no such entry or the row stays.
    bool dismissRemovedSpace(quint32 spaceID);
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

    // ---- Space folders and scans (CSpaceManagerFolders.cpp) ---------------------------------

    // Checks every Space root (decorating the folders that exist when asked)
    // and lists the Spaces whose check failed.
    void checkAllSpaceRoots(QList<uint>& missing, bool decorate);
    // False for an empty root without touching the file system.
    bool spaceRootExists(uint spaceID) const;
    // The Space's incoming or outgoing transfer path of the name, its folder
    // created; empty for an unknown Space.
    CPath getTransferPathForSpace(uint spaceID, bool in, const QString& name) const;
    // The active or pre-active Spaces of the kind whose root lies at or
    // below path (every one of them for an empty path).
    QSet<uint> getActiveOrPreActiveSpacesInPath(const CPath& path, bool virtualSpaces) const;
    // The Space whose root holds the path (case-sensitive), an active or
    // point-in-time one before any other; 0 for none.
    uint getSpaceIDByFileSystemPath(const CPath& path) const;
    // Checks the roots of the Spaces on network drives, renews their
    // watches, and schedules the phase task in 30 s when a root is missing.
    void checkNetworkVolumeSpaces();
    // Restores the non-virtual Spaces below the old Spaces folder into the
    // new one of the settings, then moves a backup folder that was inside it.
    bool moveSpacesToDefaultSpacesPath(const CPath& oldSpacesPath, const CPath& oldBackupPath);
    bool moveVirtualSpacesToDefaultVirtualSpacesPath();
    // Recomputes the interval of automatic full scans from the active
    // Spaces' last scan durations (at least five minutes) and, when it
    // changed, reschedules the Spaces that cannot rely on notifications.
    void updateAutomaticScanInterval();
    void setScanOnStartUp(bool on);
    void triggerScan(uint spaceID, const CScanJob& job);
    // For ID 0 every active Space with transfers enabled.
    void commitLocalChanges(uint spaceID, bool noScan);
    // Rewrites the secrets the database holds (Space URLs and keys, server
    // and host URLs, keys and short URLs of published files) under the
    // installation's current key. False when a value stayed under an old
    // key. Uses no member of the manager: the re-encryption chain may call
    // it before any manager exists.
    static bool reencryptDatabase();
    // Plugs reencryptDatabase() into the re-encryption chain; done at boot,
    // before any login can encrypt.
    static void installReencryptHook();
    // The weight of a Space's last full-scan duration in the interval.
    static float scanIntervalFactor(CSpace::ScanMode mode, bool networkDrive, bool watcherError);
    // How long until the next interval scan of a Space whose last full scan
    // ended at lastScan: what is left of the interval, the full interval
    // when that is over or the time stamp is ahead, at least 2 s.
    static quint64 automaticScanDelay(const QDateTime& lastScan, const QDateTime& now, quint64 interval);

    // ---- The temporary export folder (CSpaceManagerTempExport.cpp) --------------------------

    // Makes the folder of "temporary-export-path" with the client's marker
    // file in it; empty when it cannot, or when an unmarked folder of that
    // name is there already.
    CPath createTemporaryExportFolder();
    // At start-up: removes that folder with its content only when it bears
    // the marker; an unmarked one is logged and left. False when a marked
    // folder could not be removed.
    bool removeTemporaryExportFolder();
    // That folder when it exists and bears the marker; empty otherwise.
    // Creates nothing.
    CPath existingTemporaryExportFolder() const;
    // Whether the path lies at or below the root folder of a Space held
    // here, or holds such a root below it (components compared without
    // regard to case). What the client keeps for itself (exported copies,
    // clean-ups) must stay out of every Space: a file there would be synced
    // to every member, a removal there would delete members' files.
    bool touchesSpaceRoot(const CPath& path) const;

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
    // Applies a server address another member sent (a change-server
    // message) to the server record: only when senderUserName (the sender's
    // registration user name) is the server's owner or an active
    // administrator of every listed Space on the server, and the address
    // keeps the server's protocol and TLS. Refusals are logged and give
    // false.
    bool setServerAccessInServers(const QString& serverGlobalID, const CTransferUrl& url,
                                  const QString& senderUserName, const QList<QByteArray>& globalSpaceIDs);
    QList<quint32> getServerIds(bool filterByProtocol) const;
    CServerIterator getServerIterator(bool filterByProtocol) const;
    // The server of the ID, or for 0 or an unknown ID the default one (the
    // server marked as personal cloud, else the first enabled one); locked,
    // null when there is none.
    QSharedPointer<CServer> getServerOrDefault(quint32 serverID) const;
    // ---- Host servers (CSpaceManagerServers.cpp) ----------------------------------------------
    //
    // Servers are visited from a copy of the map and each is locked after
    // m_Mutex is released; no server lock is taken inside a transaction
    // (a server's lock comes before the database lock).

    // A server the user typed in; its name is stored as given.
    bool createServer(quint32& serverID, const QString& name, const CTransferUrl& url, quint32 logPageSize);
    // Imports a server access file; name receives the stored name.
    bool createServerFromFile(const CPath& file, QString& name);
    // A Depot of the registration server's list.
    bool creatDepotFromRegServer(const QByteArray& data, CServer::Flags flags, QString& name, bool replaceByName);
    // Stores the server of a backup's "Server" element. One of the same
    // global ID known already is kept as it is, under its ID (*isNew false,
    // name its stored name); a name taken by another server gets "-2",
    // "-3", ... appended. name: wished name in, stored name out.
    bool createServerFromXml(const QDomElement& element, QString& name, bool writeBackup, bool* isNew);
    bool createServerInternal(CServer& server, QString& name, bool replaceByName, bool writeBackup, bool* isNew);
    // Deletes the server and writes the activity entry of the removal;
    // addressID is who removed the access.
    bool deleteServer(quint32 serverID, quint32 addressID);
    // Leaves at most one server marked as default (IsMyCloudServer): the
    // one named when given, else the configured, marked or first one.
    void setDefaultServer(const QString& name);
    QString getDefaultServer() const;
    QSharedPointer<CServer> getServerById(quint32 serverID) const;
    QSharedPointer<CServer> getServerByName(const QString& name) const;
    QSharedPointer<CServer> getServerByGlobalID(const QByteArray& globalID) const;
    QString getServerNameByID(quint32 serverID) const;
    QString getServerNameByGlobalID(const QByteArray& globalID) const;
    quint32 getServerIDByRepositoryID(quint32 repositoryID, const QString& url) const;
    bool haveRegServerDepot() const;
    QList<quint32> getSpaceIDsByServerGlobalID(const QString& serverGlobalID) const;
    // Stores a host record (unless one of the key exists, or force) and
    // ties the Spaces to it.
    bool setHostInfo(const QString& encodedServerString, const QList<quint32>& spaceIDs, CDBHost& info,
                     bool& changed, bool force);
    // Pings a kl2 host and takes its server version; other hosts are left.
    bool updateServerVersionNumber(CDBHost& info, bool& changed);
    // Points every Space of the server at the address; always true.
    bool setServerAccessInSpaces(const QByteArray& serverGlobalID, const CTransferUrl& serverUrl,
                                 bool recordKeyChange, bool flag);
    // The same for the listed Spaces of a change-server message, under the
    // checks of setServerAccessInServers; Spaces on other servers are
    // skipped. False when refused.
    bool setServerAccessInSpaces(const QByteArray& serverGlobalID, const QList<QByteArray>& globalSpaceIDs,
                                 const CTransferUrl& serverUrl, const QString& senderUserName);
    CSpaceStatistics getStatisticsForServer(const QByteArray& serverGlobalID, bool onlyOwnSpaces) const;
    CSpaceStatistics getStatisticsForMyCloudServer() const;
    bool handleDepotLimitReached(const QByteArray& serverGlobalID, const COptional<bool>& v3Status, bool reached);

    // ---- Host information --------------------------------------------------------------------

    CDBHost getHostInfo(const QString& encodedServerString) const;
    QHash<QString, CDBHost> getHostInfos() const;
    QList<QString> getHostInfoKeys() const;
    bool removeHostInfo(const QString& encodedServerString);

    // ---- Space operations (CSpaceManagerOperations.cpp) -------------------------------------

    // The manager's start after login, on the kernel thread: host records,
    // Spaces and servers from the database, temporary pins dropped, the
    // client's temporary export folder emptied, the Space roots checked and
    // the watcher made (not started); then doSpaceManagerInitialized. A
    // failing step is logged and the start goes on.
    void initSpaces();
    // Moves the Space to P_DELETE_SERVER(_DELINFS); the phase task deletes
    // it on its server and here. True without a change where the Space is
    // gone already; false for an unknown Space, one whose retention guard
    // forbids deletion, or a phase that could not be stored.
    bool deleteSpaceOnServer(uint spaceID, bool deleteLocalFiles);
    // Moves the Space to P_USER_LEFT_DELETE(_DELINFS): it leaves this device
    // without a leave event.
    bool deleteSpaceWithoutLeaving(uint spaceID, bool deleteLocalFiles);
    // The phase task's last step: the Space's rows go (or are reset for an
    // archive), the caches forget it, and it ends in P_INIT_RECOVER (archive
    // and reenter), P_ARCHIVED (archive) or P_DELETED (taken from the map).
    // True for an unknown Space.
    bool deleteSpace(uint spaceID, bool archive, bool reenter, bool deleteCache, bool kicked);
    // A new Space through the Space creator (versionCount 0: the setting
    // "default-server-version-count"); with fromExistingFolder, spacePath is
    // the folder that holds the existing folder named name. False with error
    // filled; networkError tells whether a failed server request was the
    // network's fault, spaceID receives the new Space's ID.
    bool createSpace(const QString& name, const CPath& spacePath, quint32 serverID, bool fromExistingFolder,
                     bool inviteOwnDevices, quint32 versionCount, CSpace::WebAccess webAccess,
                     CSpace::DefaultJoinMode defaultJoinMode, quint32 dataRetentionPeriod, bool dataRetentionAutoTrash,
                     bool dataRetentionDeleteGuard, const COptional<bool>& offlineAvailable,
                     const COptional<bool>& virtualSpace, QString& error, bool& networkError, quint32& spaceID);
    bool restoreSpace(uint spaceID, const QString& name, const CPath& spacePath, const CPath& backupPath,
                      const COptional<bool>& offlineAvailable, const COptional<bool>& virtualSpace,
                      bool skipLoadSnapshot, quint64 pitSnapshotID, bool exportSpace, QString& error);
    // Every Space is visited; allWipedOut tells whether all ended wiped out.
    bool wipeOutSpaces(bool& allWipedOut);

    // Per-Space triggers: nothing happens for an unknown Space.
    void scheduleMessageBuilderAsap(uint spaceID);
    void scheduleLogPollerAsap(uint spaceID);
    void scheduleDownloaderAsap(uint spaceID);
    void scheduleTransferOutAsap(uint spaceID);
    void scheduleOfflineAvailableSpaceTaskAsap(uint spaceID);
    void scheduleSnapshotTaskAsap(uint spaceID);
    void scheduleReadConfirmationTaskAsap(uint spaceID);
    void guiEventDownloadComplete(uint spaceID, const QByteArray& blobID, bool ok);
    // True for an unknown Space.
    bool setTransferChanged(bool enabled, uint spaceID);
    void signalAllSpacesModified();

    // Per-Space accessors: false (the out value untouched unless said) for
    // an unknown Space.
    bool getLocalUserForSpace(uint spaceID, uint& user);  // user = 0 then
    bool getSpaceOwner(uint spaceID, uint& owner);
    bool getTransferEnabledForSpace(uint spaceID, bool& enabled);
    bool getModeForSpace(uint spaceID, CSpace::Mode& mode);
    bool getSpaceFlagsForSpace(uint spaceID, QFlags<CSpace::SpaceFlag>& flags);
    bool getPhaseForSpace(const uint& spaceID, CSpace::Phase& phase);
    bool getGlobalIDForSpace(uint spaceID, QString& id);
    QString getSpaceNameForSpace(uint spaceID, bool* found = nullptr);
    bool getOriginalSpaceNameForSpace(uint spaceID, QString& name);
    bool getLocalUserRights(uint spaceID, CRightMap::ERightFlags& rights, bool ownerAsAdministrator);
    // "Unknown Space: <id>" with I_ERROR for an unknown Space.
    QString getStatusTextForSpace(uint spaceID, CSpace::Icon& icon);
    CFSVolumeInfo getVolumeInfoForSpace(uint spaceID);
    // Local names of the existing Spaces, in list order.
    QStringList getSpaceNamesByID(const QList<uint>& ids);
    bool isWebDAV(uint spaceID);
    // For 0 the sum over the active Spaces with transfers enabled.
    int getDelayedVersionsCount(uint spaceID);
    // The Space keeps ownership.
    CGuiEventManager* getGuiEventManager(uint spaceID);
    uint getTrashExpiry(uint spaceID);
    uint getFirstSpaceID();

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
    void fileSpace(const QSharedPointer<CSpace>& space, bool deleted) const;
    QList<quint32> spaceIDsInOrder() const;
    // restoreSpace into another parent folder; a failure is only logged.
    void restoreSpaceInto(uint spaceID, const CPath& parent);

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
    std::atomic<bool> m_SpacesRead{false};
};
