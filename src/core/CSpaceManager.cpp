#include "core/CSpaceManager.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/ABackupWriter.h"
#include "core/CSpacePhaseTask.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CSpaceValidatorSources.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CFileSystemWatcher.h"
#include "transfer/CMultiGetLogTask.h"
#include "transfer/CStatisticsPollerTask.h"

#include <algorithm>

KL_DEFINE_SINGLETON(CSpaceManager, klSpaceManager)

using CManagerLocker = CMutexLocker<CRecursiveMutex>;

namespace {

quint32 registrationID()
{
    return ALoginAccount::current()->getRegistrationID();
}

// Holds the process-wide database lock for a scope.
class CDatabaseLocker
{
public:
    CDatabaseLocker() { CDBConnection::lockDatabase(); }
    ~CDatabaseLocker() { CDBConnection::unlockDatabase(); }
    CDatabaseLocker(const CDatabaseLocker&) = delete;
    CDatabaseLocker& operator=(const CDatabaseLocker&) = delete;
};

} // namespace

// ---- Iterators ---------------------------------------------------------------------------

bool CSpaceIterator::debug_next(QSharedPointer<CSpace>& space, CSpace::LockType type, const char* file,
                                unsigned int line)
{
    while (++m_Index < m_IDs.size()) {
        space = m_Manager->debug_getSpace(m_IDs.at(m_Index), type, file, line);
        if (space)
            return true;
    }
    return false;
}

bool CServerIterator::next(QSharedPointer<CServer>& server)
{
    while (++m_Index < m_IDs.size()) {
        server = m_Manager->debug_getServer(m_IDs.at(m_Index), __FILE__, __LINE__);
        if (server)
            return true;
    }
    server.clear();
    return false;
}

// ---- Construction -------------------------------------------------------------------------

CSpaceManager::CSpaceManager()
    : QObject(nullptr)
{
    m_PhaseTask = CTask::create<CSpacePhaseTask>(this);
    m_MultiGetLogTask = CTask::create<CMultiGetLogTask>(this);
    m_StatisticsPollerTask = CTask::create<CStatisticsPollerTask>();

    // The action validators ask real Spaces from now on.
    CActionValidatorSources::install(std::make_shared<CSpaceValidatorSources>());

    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    const auto relay = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    relay(connect(this, &CSpaceManager::doSpaceDeleted, board, &CSwitchBoard::doSpaceDeleted, Qt::QueuedConnection));
    relay(connect(this, &CSpaceManager::doSpacesNotFound, board, &CSwitchBoard::doSpacesNotFound,
                  Qt::QueuedConnection));
    relay(connect(this, &CSpaceManager::doSpaceManagerInitialized, board, &CSwitchBoard::doSpaceManagerInitialized,
                  Qt::QueuedConnection));
    relay(connect(this, &CSpaceManager::hostInfoChanged, board, &CSwitchBoard::hostInfoChanged, Qt::QueuedConnection));
    relay(connect(this, &CSpaceManager::fuseNotAvailable, board, &CSwitchBoard::fuseNotAvailable,
                  Qt::QueuedConnection));
}

CSpaceManager::~CSpaceManager()
{
    shutdownWatcher(true);
    {
        CManagerLocker lock(&m_WatcherMutex);
        delete m_FileSystemWatcher;
        m_FileSystemWatcher = nullptr;
    }
    delete m_StatisticsPollerTask;
    delete m_MultiGetLogTask;
    delete m_PhaseTask;
    QMap<quint32, QSharedPointer<CSpace>> spaces;
    QMap<quint32, QSharedPointer<CSpace>> deleted;
    {
        CManagerLocker lock(&m_Mutex);
        m_HostInfos.clear();
        m_Servers.clear();
        deleted.swap(m_DeletedSpaces);
        spaces.swap(m_Spaces);
        m_LiveSpaces.clear();
    }
}

// ---- Start-up, database and stop ------------------------------------------------------------

bool CSpaceManager::initEventTables()
{
    CDBAPI api;
    if (fileSyncSupported() && !api.deleteAllEventFs())
        KL_WARNING << "Unable to delete all events from tbl_eventfs";
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (!api.copyAllEventDelayedToEventIn() || !api.deleteAllEventDelayed())
        return false;
    return transaction.commit();
}

void CSpaceManager::refreshHostInfosFromDB()
{
    CSettings* settings = CSettings::instance();
    const QString https = settings ? settings->getSettingAsString(CSetting::EnableHttpsHostserver) : QString();
    const int forced = https == QLatin1String("false") ? 0 : https == QLatin1String("true") ? 1 : -1;
    const QString userName = ALoginAccount::current()->getRegUserName();

    CDatabaseLocker database;
    CManagerLocker lock(&m_HostInfoMutex);
    bool ok = false;
    const QList<CDBHost> hosts = CDBHost::getList(CDBAPI().getAllHostInfosDesc(registrationID()), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    m_HostInfos.clear();
    for (CDBHost host : hosts) {
        if (forced >= 0) {
            host.setFlag(CDBHostFlag::HttpsUsedByClients, forced == 1);
            host.setFlag(CDBHostFlag::UseHttpsForPublish, forced == 1);
            host.commitDB();
        }
        const QString key =
            userName.isEmpty() ? QString() : host.getUrl(userName).asString(CTransferUrl::ServerComponents, true,
                                                                              CTransferUrl::Encoded);
        if (key.isEmpty())
            continue;
        if (!m_HostInfos.contains(key)) {
            m_HostInfos.insert(key, host);
        } else {
            // Newer rows come first: this one is an older row of the same host.
            host.deleteDB();
        }
    }
}

void CSpaceManager::refreshSpacesFromDB(bool& hasVirtualSpaces)
{
    QMap<quint32, QSharedPointer<CSpace>> spaces;
    QMap<quint32, QSharedPointer<CSpace>> deleted;
    {
        CManagerLocker lock(&m_Mutex);
        spaces.swap(m_Spaces);
        deleted.swap(m_DeletedSpaces);
    }
    // The manager's references go outside its mutex: the last one may take
    // the Space and its tasks with it.
    spaces.clear();
    deleted.clear();

    hasVirtualSpaces = false;
    CDBQuery rows = CDBAPI().getAllSpacesAsc(registrationID());
    while (rows.isActive() && rows.next()) {
        const quint32 id = rows.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        const QSharedPointer<CSpace> space =
            debug_getSpacePointer(id, CSpace::LK_DatabaseWrite, &rows, __FILE__, __LINE__);
        if (!space)
            continue;
        if (space->isVirtualSpace())
            hasVirtualSpaces = true;
        space->unlockSpace();
    }
    m_SpacesRead.store(true);
}

void CSpaceManager::refreshServersFromDB()
{
    QMap<quint32, QSharedPointer<CServer>> servers;
    CDBQuery rows = CDBAPI().getAllServers(registrationID());
    while (rows.isActive() && rows.next()) {
        const quint32 id = rows.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        QSharedPointer<CServer> server(new CServer(id, CServer::None));
        if (server->setServerDetails(rows))
            servers.insert(id, server);
    }
    {
        CManagerLocker lock(&m_Mutex);
        m_Servers.swap(servers);
    }
    // The old map's servers go outside the mutex; the default mark lives in
    // memory and is chosen anew.
    servers.clear();
    setDefaultServer(QString());
}

void CSpaceManager::initSpaceTasks()
{
    int missing = 0;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (space->hasSpaceError(CSpace::E_ROOT_MISSING))
            ++missing;
        space->setEnabled(true);
    }
    if (fileSyncSupported()) {
        CManagerLocker lock(&m_WatcherMutex);
        if (!m_FileSystemWatcher)
            m_FileSystemWatcher = new CFileSystemWatcher();
        m_FileSystemWatcher->startUp();
    }
    scheduleStatisticsPollerAsap();
    schedulePhaseTaskAsap();
    if (missing != 0)
        emit doSpacesNotFound();
}

void CSpaceManager::closeVersionCaches()
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->closeVersionCache();
}

void CSpaceManager::writeBackupFile()
{
    CSettings* settings = CSettings::instance();
    if (settings && settings->getSettingAsBool(CSetting::PerformBackup))
        CBackupWriterService::current()->backupSpacesAndServers();
}

// ---- Tasks of all Spaces ----------------------------------------------------------------------

void CSpaceManager::schedulePhaseTaskAsap()
{
    m_PhaseTask->scheduleAsap(false);
}

void CSpaceManager::schedulePhaseTask(quint64 delay)
{
    m_PhaseTask->schedule(delay);
}

void CSpaceManager::scheduleMultiGetLogTaskAsap()
{
    m_MultiGetLogTask->scheduleAsap(false);
}

void CSpaceManager::scheduleStatisticsPollerAsap()
{
    m_StatisticsPollerTask->scheduleAsap(false);
}

void CSpaceManager::toggleSpaceTasks()
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->toggleTasks(false, false);
}

void CSpaceManager::toggleTransferTasks()
{
    scheduleStatisticsPollerAsap();
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->toggleTransferTasks();
}

void CSpaceManager::toggleDownloaderAndOfflineAvailableTask()
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->toggleDownloaderAndOfflineAvailableTask();
}

void CSpaceManager::toggleScannerTasks()
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->toggleScannerTask();
}

void CSpaceManager::unscheduleTransferTasks()
{
    m_MultiGetLogTask->unschedule();
    m_StatisticsPollerTask->unschedule();
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__))
        space->unscheduleTransferTasks();
}

// ---- The file-system watcher --------------------------------------------------------------------

bool CSpaceManager::isWatcherRunning()
{
    if (!fileSyncSupported())
        return false;
    CManagerLocker lock(&m_WatcherMutex);
    return m_FileSystemWatcher && m_FileSystemWatcher->isRunning();
}

bool CSpaceManager::isWatcherFinished()
{
    if (!fileSyncSupported())
        return true;
    CManagerLocker lock(&m_WatcherMutex);
    return !m_FileSystemWatcher || m_FileSystemWatcher->isFinished();
}

void CSpaceManager::shutdownWatcher(bool wait)
{
    if (!fileSyncSupported())
        return;
    CManagerLocker lock(&m_WatcherMutex);
    if (!m_FileSystemWatcher)
        return;
    if (isWatcherRunning())
        m_FileSystemWatcher->shutdown(wait);
    if (isWatcherFinished()) {
        delete m_FileSystemWatcher;
        m_FileSystemWatcher = nullptr;
    }
}

bool CSpaceManager::setWatcherSpaceRunabilityChanged(quint32 spaceID)
{
    if (spaceID == 0) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return false;
    }
    if (!fileSyncSupported())
        return false;
    // The watcher's own thread checks its watches after what it changed.
    if (CFileSystemWatcherEngine::onEngineThread())
        return true;
    CManagerLocker lock(&m_WatcherMutex);
    return m_FileSystemWatcher && m_FileSystemWatcher->spaceRunnabilityChanged(spaceID);
}

bool CSpaceManager::hasWatcher()
{
    CManagerLocker lock(&m_WatcherMutex);
    return m_FileSystemWatcher != nullptr;
}

// ---- Lookups ------------------------------------------------------------------------------------

QList<quint32> CSpaceManager::spaceIDsInOrder() const
{
    CManagerLocker lock(&m_Mutex);
    return m_Spaces.keys();
}

QSet<quint32> CSpaceManager::getAllSpaceIDs() const
{
    const QList<quint32> ids = spaceIDsInOrder();
    return QSet<quint32>(ids.begin(), ids.end());
}

bool CSpaceManager::holdsSpace(quint32 spaceID) const
{
    CManagerLocker lock(&m_Mutex);
    return m_Spaces.contains(spaceID);
}

int CSpaceManager::getSpaceCount() const
{
    CManagerLocker lock(&m_Mutex);
    return m_Spaces.size();
}

QSet<quint32> CSpaceManager::getAllNonArchivedSpaceIDs() const
{
    QSet<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (space->getPhase() != CSpace::P_ARCHIVED)
            ids.insert(space->getSpaceID());
    }
    return ids;
}

QSet<quint32> CSpaceManager::getNotificationEnabledSpaceIDs() const
{
    QSet<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        switch (space->getPhase()) {
        case CSpace::P_INIT_JOIN:
        case CSpace::P_INIT_RECOVER:
        case CSpace::P_JOINING:
        case CSpace::P_RECOVERING:
        case CSpace::P_ARCHIVED:
        case CSpace::P_JOINING_FROM_SNAPSHOT:
        case CSpace::P_RECOVERING_FROM_SNAPSHOT:
        case CSpace::P_PIT_RECOVERED:
            break;
        default:
            ids.insert(space->getSpaceID());
        }
    }
    return ids;
}

QList<quint32> CSpaceManager::getActiveSpaces(bool transferEnabledOnly, bool favouritesOnly) const
{
    QList<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        const CSpace::Phase phase = space->getPhase();
        if (phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS)
            continue;
        if (transferEnabledOnly && !space->getTransferEnabled(true))
            continue;
        if (favouritesOnly && !space->hasSpaceFlag(CSpace::SF_Favorite))
            continue;
        ids.append(space->getSpaceID());
    }
    return ids;
}

QList<quint32> CSpaceManager::getActiveSpacesInFs() const
{
    QList<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        const CSpace::Phase phase = space->getPhase();
        if ((phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS ||
             phase == CSpace::P_PIT_RECOVERED) &&
            space->getTransferEnabled(true))
            ids.append(space->getSpaceID());
    }
    return ids;
}

QSet<quint32> CSpaceManager::getActiveOrPreActiveSpaces(const QSet<quint32>& excluded,
                                                        const COptional<bool>& virtualOnly) const
{
    QSet<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (excluded.contains(space->getSpaceID()))
            continue;
        if (virtualOnly && space->isVirtualSpace() != *virtualOnly)
            continue;
        const CSpace::Phase phase = space->getPhase();
        if (phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS ||
            CSpacePhaseUtils::isPreActive(phase))
            ids.insert(space->getSpaceID());
    }
    return ids;
}

QList<quint32> CSpaceManager::getSpaceIDByLocalName(const QString& name) const
{
    QList<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (space->getLocalName() == name)
            ids.append(space->getSpaceID());
    }
    return ids;
}

QList<quint32> CSpaceManager::getSpaceIDByName(const QString& name) const
{
    QList<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (space->getSpaceName() == name)
            ids.append(space->getSpaceID());
    }
    return ids;
}

namespace {

// The global ID read as UTF-8 up to its first zero byte.
QString globalIDText(const QByteArray& globalID)
{
    const int zero = globalID.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? globalID : globalID.left(zero));
}

} // namespace

quint32 CSpaceManager::getSpaceIDByGlobalID(const QString& globalID) const
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        const bool match = globalIDText(space->getGlobalSpaceID()) == globalID;
        space->unlockSpace();
        if (match)
            return space->getSpaceID();
    }
    return 0;
}

bool CSpaceManager::getSpaceIDByGlobalID(const QString& globalID, quint32& spaceID) const
{
    const QSharedPointer<CSpace> space = getSpaceByGlobalID(globalID);
    if (!space)
        return false;
    spaceID = space->getSpaceID();
    return true;
}

QSharedPointer<CSpace> CSpaceManager::getSpaceByGlobalID(const QString& globalID) const
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (globalIDText(space->getGlobalSpaceID()) == globalID)
            return space;
    }
    return QSharedPointer<CSpace>();
}

QHash<QByteArray, quint32> CSpaceManager::getAllSpaceGlobalIDsAndIDs() const
{
    QHash<QByteArray, quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        ids.insert(space->getGlobalSpaceID(), space->getSpaceID());
        space->unlockSpace();
    }
    return ids;
}

CSpaceIterator CSpaceManager::getSpaceIterator(const QString& encodedServerString) const
{
    QList<quint32> ids;
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        if (space->getEncodedServerString() == encodedServerString)
            ids.append(space->getSpaceID());
        space->unlockSpace();
    }
    return CSpaceIterator(this, ids);
}

CSpaceIterator CSpaceManager::getSpaceIterator(const QList<quint32>& ids) const
{
    return CSpaceIterator(this, ids.isEmpty() ? spaceIDsInOrder() : ids);
}

QString CSpaceManager::getLocalDeviceGlobalID(unsigned int spaceID)
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space ? space->getLocalDeviceGlobalID() : QString();
}

QByteArray CSpaceManager::getGlobalIDForSpace(unsigned int spaceID, bool* found) const
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (found)
        *found = !space.isNull();
    return space ? QString::fromLatin1(space->getGlobalSpaceID()).toLatin1() : QByteArray();
}

CPath CSpaceManager::getSpaceRoot(unsigned int spaceID) const
{
    const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    return space ? space->getSpaceRoot() : CPath();
}

// ---- Spaces and servers -------------------------------------------------------------------------

QSharedPointer<CSpace> CSpaceManager::findSpace(quint32 spaceID) const
{
    QSharedPointer<CSpace> space = m_Spaces.value(spaceID);
    if (!space)
        space = m_DeletedSpaces.value(spaceID);
    return space;
}

void CSpaceManager::fileSpace(const QSharedPointer<CSpace>& space, bool deleted) const
{
    const quint32 id = space->getSpaceID();
    if (deleted)
        m_DeletedSpaces.insert(id, space);
    else
        m_Spaces.insert(id, space);
    for (auto it = m_LiveSpaces.begin(); it != m_LiveSpaces.end();) {
        if (it.value().isNull())
            it = m_LiveSpaces.erase(it);
        else
            ++it;
    }
    m_LiveSpaces.insert(id, space.toWeakRef());
}

QSharedPointer<CSpace> CSpaceManager::buildSpace(quint32 spaceID, CDBQuery& row) const
{
    // Builders serialise on the database lock, which they take before the
    // manager's mutex: a thread in a transaction may ask the manager for a
    // Space at any time, so the mutex is never held while the database lock
    // is awaited.
    CDatabaseLocker database;
    QSharedPointer<CSpace> live;
    {
        CManagerLocker lock(&m_Mutex);
        if (QSharedPointer<CSpace> filed = findSpace(spaceID))
            return filed;
        live = m_LiveSpaces.value(spaceID).toStrongRef();
    }
    QSharedPointer<CSpace> space;
    if (live) {
        // A Space a task still holds stays the one object of its ID.
        if (!live->reinitFromRow(row))
            return QSharedPointer<CSpace>();
        space = live;
    } else {
        space = QSharedPointer<CSpace>(new CSpace(spaceID));
        space->setSpaceDetails(row);
        space->initVersionCache();
    }
    // The phase is read before the mutex is taken: a Space a task still
    // holds may be locked by a thread that asks the manager for a Space.
    const bool deleted = space->getPhase() == CSpace::P_DELETED;
    CManagerLocker lock(&m_Mutex);
    fileSpace(space, deleted);
    return space;
}

QSharedPointer<CSpace> CSpaceManager::debug_getSpacePointer(quint32 spaceID, CSpace::LockType type, CDBQuery* row,
                                                            const char* file, unsigned int line) const
{
    QSharedPointer<CSpace> space;
    {
        CManagerLocker lock(&m_Mutex);
        space = findSpace(spaceID);
    }
    if (!space && row)
        space = buildSpace(spaceID, *row);
    // The Space's lock is awaited only after the manager's mutex is free.
    if (space)
        space->debug_lockSpace(type, file, line);
    return space;
}

QSharedPointer<CSpace> CSpaceManager::debug_getSpace(quint32 spaceID, CSpace::LockType type, const char* file,
                                                     unsigned int line) const
{
    if (spaceID == 0)
        return QSharedPointer<CSpace>();
    if (QSharedPointer<CSpace> space = debug_getSpacePointer(spaceID, type, nullptr, file, line))
        return space;
    CDBQuery row = CDBAPI().getOneSpace(spaceID, registrationID());
    if (!row.isActive() || !row.first())
        return QSharedPointer<CSpace>();
    return debug_getSpacePointer(spaceID, type, &row, file, line);
}

QSharedPointer<CServer> CSpaceManager::debug_getServerPointer(quint32 serverID, CDBQuery* row, const char* file,
                                                              unsigned int line) const
{
    QSharedPointer<CServer> server;
    bool made = false;
    {
        CManagerLocker lock(&m_Mutex);
        server = m_Servers.value(serverID);
        if (!server && row) {
            QSharedPointer<CServer> fresh(new CServer(serverID, CServer::None));
            if (fresh->setServerDetails(*row)) {
                m_Servers.insert(serverID, fresh);
                server = fresh;
                made = true;
            }
        }
    }
    if (!server)
        return server;
    server->debug_lockServer(file, line);
    if (made)
        const_cast<CSpaceManager*>(this)->schedulePhaseTaskAsap();
    return server;
}

QSharedPointer<CServer> CSpaceManager::debug_getServer(quint32 serverID, const char* file, unsigned int line) const
{
    if (QSharedPointer<CServer> server = debug_getServerPointer(serverID, nullptr, file, line))
        return server;
    CDBQuery row = CDBAPI().getOneServer(serverID);
    if (!row.isActive() || !row.first())
        return QSharedPointer<CServer>();
    return debug_getServerPointer(serverID, &row, file, line);
}

void CSpaceManager::removeSpace(quint32 spaceID)
{
    CManagerLocker lock(&m_Mutex);
    const QSharedPointer<CSpace> space = m_Spaces.take(spaceID);
    if (space)
        m_DeletedSpaces.insert(spaceID, space);
}

void CSpaceManager::removeDeletedSpace(quint32 spaceID)
{
    QSharedPointer<CSpace> deleted;
    QSharedPointer<CSpace> used;
    {
        CManagerLocker lock(&m_Mutex);
        deleted = m_DeletedSpaces.take(spaceID);
        used = m_Spaces.take(spaceID);
    }
    // The references go outside the mutex.
}

QList<quint32> CSpaceManager::getServerIds(bool filterByProtocol) const
{
    QMap<quint32, QSharedPointer<CServer>> servers;
    {
        CManagerLocker lock(&m_Mutex);
        servers = m_Servers;
    }
    CSettings* settings = CSettings::instance();
    QList<quint32> ids;
    for (auto it = servers.cbegin(); it != servers.cend(); ++it) {
        const CTransferUrl::TLogicalProtocolType type = it.value()->getServerURL().getType();
        if (type == CTransferUrl::eNone)
            continue;
        if (filterByProtocol && settings) {
            bool enabled = true;
            if (type == CTransferUrl::eKL1 || type == CTransferUrl::eKL2)
                enabled = settings->getSettingAsBool(CSetting::EnableEnterpriseServer);
            else if (type == CTransferUrl::eDAV)
                enabled = settings->getSettingAsBool(CSetting::EnableWebdav);
            if (!enabled)
                continue;
        }
        ids.append(it.key());
    }
    return ids;
}

CServerIterator CSpaceManager::getServerIterator(bool filterByProtocol) const
{
    return CServerIterator(this, getServerIds(filterByProtocol));
}

// ---- Host information ------------------------------------------------------------------------------

CDBHost CSpaceManager::getHostInfo(const QString& encodedServerString) const
{
    if (encodedServerString.isEmpty()) {
        klPrintAssert("!encodedServerString.isEmpty()", __FILE__, __LINE__);
        return CDBHost();
    }
    CManagerLocker lock(&m_HostInfoMutex);
    return m_HostInfos.value(encodedServerString);
}

QHash<QString, CDBHost> CSpaceManager::getHostInfos() const
{
    CManagerLocker lock(&m_HostInfoMutex);
    return m_HostInfos;
}

QList<QString> CSpaceManager::getHostInfoKeys() const
{
    CManagerLocker lock(&m_HostInfoMutex);
    return m_HostInfos.keys();
}

bool CSpaceManager::removeHostInfo(const QString& encodedServerString)
{
    if (encodedServerString.isEmpty()) {
        klPrintAssert("!encodedServerString.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    {
        CManagerLocker lock(&m_HostInfoMutex);
        if (!m_HostInfos.contains(encodedServerString))
            return true;
    }
    CDatabaseLocker database;
    CManagerLocker lock(&m_HostInfoMutex);
    auto it = m_HostInfos.find(encodedServerString);
    if (it == m_HostInfos.end())
        return true;
    if (!it.value().deleteDB())
        return false;
    m_HostInfos.erase(it);
    return true;
}

bool CSpaceManager::insertEventOut(CSpace* space, CEvent& event)
{
    if (!space) {
        KL_RETURN_ASSERT(space, "false");
        return false;
    }
    if (space->getMode() != CSpace::M_Normal) {
        KL_RETURN_ASSERT(space->getMode() == CSpace::M_Normal, "false");
        return false;
    }
    const CEvent::EventType type = event.getEventType();
    const CTransferTypes::Type queue =
        (type == CEvent::ET_CreateSnapshot || type == CEvent::ET_DeleteSnapshot)
            ? CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE
            : CTransferTypes::DB_TRANSFERIN_MESSAGE;
    const QByteArray form = event.storeForDB();
    if (form.isNull() || !CDBAPI().insertEventOut(space->getSpaceID(), form, queue)) {
        KL_CRITICAL << "Failed to insert an event?" << space->getSpaceID();
        return false;
    }
    return true;
}
