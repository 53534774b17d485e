#include "transfer/CTransferManager.h"

#include "core/CGlobalIDGenerator.h"
#include "transfer/CTransferManagerPrivate.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "db/CDBPackage.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "sync/COfflineArchiveManager.h"
#include "transfer/ATransferManager.h"
#include "transfer/CHostTransfer.h"

#include <QMetaType>
#include <QPointer>

#include <algorithm>

KL_DEFINE_SINGLETON(CTransferManager, klTransferManager)

namespace {

// What the Spaces ask of the transfer manager, answered by one manager
// object for as long as it lives.
class CTransferManagerServiceAdapter : public ATransferManager
{
public:
    explicit CTransferManagerServiceAdapter(CTransferManager* manager) : m_Manager(manager) {}

    void stopCurrentDownloads(quint32 spaceID) override
    {
        if (CTransferManager* manager = m_Manager.data())
            manager->stopCurrentDownloads(spaceID);
    }
    void cancelDownloads(quint32 spaceID, const QList<QByteArray>& resourceIDs) override
    {
        if (CTransferManager* manager = m_Manager.data())
            manager->cancelDownloads(spaceID, resourceIDs);
    }
    void transferEnabled(quint32 spaceID, bool enabled) override
    {
        if (CTransferManager* manager = m_Manager.data())
            manager->transferEnabled(spaceID, enabled);
    }
    void removeTransfersBySpaceID(quint32 spaceID, bool resetErrors) override
    {
        if (CTransferManager* manager = m_Manager.data())
            manager->removeTransfersBySpaceID(spaceID, resetErrors);
    }
    bool setUploadDelayed(const QList<quint32>& spaceIDs, bool delayed) override
    {
        // A manager that is gone has nothing queued to hold.
        CTransferManager* manager = m_Manager.data();
        return !manager || manager->setUploadDelayed(spaceIDs, delayed);
    }
    bool serves(const CTransferManager* manager) const { return m_Manager.data() == manager; }

private:
    QPointer<CTransferManager> m_Manager;
};

QString activityIDText(const CTransferActivityID& id) { return id.toString(); }

} // namespace

// ---- The sources' defaults ------------------------------------------------------------------------

QVector<unsigned int> ATransferManagerSources::getVersionsInPackage(const QByteArray& resourceID)
{
    return CDBAPI().getVersionIDsByResourceID(resourceID).second;
}

void ATransferManagerSources::guiEventDownloadComplete(unsigned int spaceID, const QByteArray& resourceID,
                                                       bool successful)
{
    // Never creates the Space manager during shut-down.
    if (CSpaceManager::exists() && !CSpaceManager::isDestroyed())
        CSpaceManager::instance()->guiEventDownloadComplete(spaceID, resourceID, successful);
}

bool ATransferManagerSources::setFilesNotOfflineAvailable(const CDBFileList& files)
{
    // Runs inside the caller's transaction; the offline manager must not
    // cancel downloads itself here, the caller is doing just that.
    CDBFileList changed = files;
    return COfflineArchiveManager::instance()->setFilesOfflineAvailable(changed, false, false, false);
}

// ---- Construction -----------------------------------------------------------------------------------

bool CTransferManager::isInitialized() { return exists() && !isDestroyed(); }

CTransferManager::CTransferManager()
{
    qRegisterMetaType<CTransferActivityID>("CTransferActivityID");
    qRegisterMetaType<CTransferActivityIDList>("CTransferActivityIDList");
    const int idType = qMetaTypeId<CTransferActivityID>();
    if (!QMetaType::hasRegisteredComparators(idType)) {
        const bool ok = QMetaType::registerComparators<CTransferActivityID>();
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
    }
    if (!QMetaType::hasRegisteredConverterFunction(idType, QMetaType::QString)) {
        const bool ok = QMetaType::registerConverter<CTransferActivityID, QString>(activityIDText);
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
    }

    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        bool connect_result = static_cast<bool>(
            connect(this, &CTransferManager::versionEntryChanged, board, &CSwitchBoard::versionEntryChanged,
                    Qt::QueuedConnection));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
        connect_result = static_cast<bool>(
            connect(board, &CSwitchBoard::doSyncStateChanged, this, &CTransferManager::onSyncStateChanged));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
        connect_result = static_cast<bool>(
            connect(board, &CSwitchBoard::doSpaceManagerInitialized, this, &CTransferManager::initialize));
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }

    if (CKernel::isSpaceManagerInitialized())
        initialize();
}

void CTransferManager::installAsService()
{
    CTransferManagerService::install(std::make_shared<CTransferManagerServiceAdapter>(this));
}

CTransferManager::~CTransferManager()
{
    const auto adapter = std::dynamic_pointer_cast<CTransferManagerServiceAdapter>(CTransferManagerService::current());
    if (adapter && adapter->serves(this))
        CTransferManagerService::install(nullptr);
}

// ---- Small helpers --------------------------------------------------------------------------------

bool CTransferManager::isSafeGlobalID(const QByteArray& id)
{
    return CGlobalIDGenerator::isNameForm(id);
}

QSharedPointer<CSpace> CTransferManager::getSpace(unsigned int spaceID)
{
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager || spaceID == 0)
        return QSharedPointer<CSpace>();
    return manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
}

void CTransferManager::abortTransfer(const QPointer<CHostTransfer>& transfer)
{
    if (CHostTransfer* running = transfer.data())
        running->abort();
}

void CTransferManager::scheduleTask(unsigned int spaceID, CTransferTypes::Direction direction)
{
    const QSharedPointer<CSpace> space = getSpace(spaceID);
    if (!space)
        return;
    if (direction == CTransferTypes::Upload)
        space->scheduleTransferOutAsap();
    else if (direction == CTransferTypes::Download)
        space->scheduleDownloaderAsap();
}

bool CTransferManager::activeTransfers() const
{
    CMutexLocker<CRecursiveMutex> locker(const_cast<CTransferManager*>(this));
    return m_HasActiveTransfers;
}

void CTransferManager::setHasActiveTransfers()
{
    bool active = false;
    for (auto it = m_ActiveDownloads.constBegin(); !active && it != m_ActiveDownloads.constEnd(); ++it)
        active = !it.value().isEmpty();
    for (auto it = m_ActiveBlobUploads.constBegin(); !active && it != m_ActiveBlobUploads.constEnd(); ++it)
        active = !it.value().isEmpty();
    m_HasActiveTransfers = active;
}

// ---- Loading ------------------------------------------------------------------------------------------

void CTransferManager::initialize()
{
    CDatabaseLock databaseLock;
    CMutexLocker<CRecursiveMutex> locker(this);

    const bool hadEntries = !m_UploadResources.isEmpty() || !m_DownloadResources.isEmpty();
    // A reload may come while the transfer tasks run: at start-up the queues
    // are loaded directly and again when the Space manager's queued signal
    // arrives, by which time a task may hold an entry. Forgetting that would
    // hand the same entry out a second time and leave its end unaccounted.
    const CHandedOut running = handedOut();
    m_UploadResources.clear();
    m_DownloadResources.clear();
    m_ErrorResources.clear();
    m_DetailsRequested.clear();
    m_ActiveDownloads.clear();
    m_ActiveUploads.clear();
    m_ActiveBlobUploads.clear();
    m_UploadResourceLookup.clear();
    m_DownloadResourceLookup.clear();
    m_BlobUploadLookup.clear();
    setHasActiveTransfers();

    CSpaceManager* spaceManager = CSpaceManager::instance();
    const QSet<unsigned int> spaceIDs = spaceManager ? spaceManager->getAllSpaceIDs() : QSet<unsigned int>();
    if (!spaceIDs.isEmpty()) {
        loadDownloads(spaceIDs);
        if (!loadUploads(spaceIDs)) {
            rebuildAllLookups();
            keepHandedOut(running);
            return;
        }
    }

    bool ok = false;
    const QList<CDBPackage> failed = CDBPackage::getEntriesWithError(&ok);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    for (const CDBPackage& package : failed) {
        const ErrorEntry error(package.getErrorStatus(), package.getStatusUpdateTime());
        m_ErrorResources[package.getSpaceID()].insert(package.getResourceID(), error);
    }

    rebuildAllLookups();
    keepHandedOut(running);
    const bool hasEntries = !m_UploadResources.isEmpty() || !m_DownloadResources.isEmpty();
    locker.unlock();
    databaseLock.unlock();

    emit activeTransfersChanged();
    if (hadEntries || hasEntries)
        emit transferCountChanged();
}

CTransferManager::CHandedOut CTransferManager::handedOut() const
{
    CHandedOut result;
    for (auto it = m_ActiveUploads.constBegin(); it != m_ActiveUploads.constEnd(); ++it) {
        const QList<CUploadResource> list = m_UploadResources.value(it.key());
        const QHash<unsigned int, int> lookup = m_UploadResourceLookup.value(it.key());
        for (const unsigned int id : *it) {
            const int index = lookup.value(id, -1);
            if (index >= 0 && index < list.size())
                result.uploads[it.key()].append(list.at(index));
        }
    }
    for (auto it = m_ActiveDownloads.constBegin(); it != m_ActiveDownloads.constEnd(); ++it) {
        const QList<CDownloadResource> list = m_DownloadResources.value(it.key());
        const QHash<QByteArray, int> lookup = m_DownloadResourceLookup.value(it.key());
        for (const QByteArray& id : *it) {
            const int index = lookup.value(id, -1);
            if (index >= 0 && index < list.size())
                result.downloads[it.key()].append(list.at(index));
        }
    }
    return result;
}

void CTransferManager::keepHandedOut(const CHandedOut& before)
{
    // An entry whose row is gone is not loaded again and so not kept: the
    // running sets hold queued entries only.
    for (auto it = before.uploads.constBegin(); it != before.uploads.constEnd(); ++it) {
        const unsigned int spaceID = it.key();
        for (const CUploadResource& was : *it) {
            const int index = m_UploadResourceLookup.value(spaceID).value(was.getID(), -1);
            if (index < 0)
                continue;
            CUploadResource& entry = m_UploadResources[spaceID][index];
            entry.setRunningTransfer(was.getRunningTransfer().data());
            entry.setBytesDone(was.getBytesDone());
            entry.setBytesTotal(was.getBytesTotal());
            m_ActiveUploads[spaceID].insert(entry.getID());
            if (isBlobType(entry.getType()))
                m_ActiveBlobUploads[spaceID].insert(entry.getGlobalID(), entry.getID());
        }
    }
    for (auto it = before.downloads.constBegin(); it != before.downloads.constEnd(); ++it) {
        const unsigned int spaceID = it.key();
        for (const CDownloadResource& was : *it) {
            const int index = m_DownloadResourceLookup.value(spaceID).value(was.getGlobalID(), -1);
            if (index < 0)
                continue;
            CDownloadResource& entry = m_DownloadResources[spaceID][index];
            entry.setRunningTransfer(was.getRunningTransfer().data());
            entry.setBytesDone(was.getBytesDone());
            entry.setBytesTotal(was.getBytesTotal());
            m_ActiveDownloads[spaceID].insert(entry.getGlobalID());
        }
    }
    setHasActiveTransfers();
}

void CTransferManager::loadDownloads(const QSet<unsigned int>& spaceIDs)
{
    CDBAPI api;
    const std::shared_ptr<ATransferManagerSources> sources = CTransferManagerSourcesService::current();
    const QList<QPair<CTransferTypes::Type, bool>> groups = {{CTransferTypes::DB_TRANSFEROUT_BLOB, true},
                                                             {CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB, false}};
    for (const auto& group : groups) {
        CDBQuery query = api.getAllTransferResources(spaceIDs, {group.first}, group.second, false);
        while (query.isActive() && query.next()) {
            CDownloadResource entry;
            if (!entry.fromQuery(query)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                continue;
            }
            if (!isSafeGlobalID(entry.getGlobalID())) {
                // The resource ID names a file in the transfer-in folder; a
                // name from elsewhere must not reach outside it.
                KL_CRITICAL << "skipping a download of an unusable resource ID:" << entry.getID()
                            << entry.getSpaceID();
                continue;
            }
            QList<CDownloadResource>& list = m_DownloadResources[entry.getSpaceID()];
            const bool queued = std::any_of(list.constBegin(), list.constEnd(), [&](const CDownloadResource& other) {
                return other.getGlobalID() == entry.getGlobalID();
            });
            if (queued)
                continue;
            if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_BLOB)
                entry.setVersionIDs(sources->getVersionsInPackage(entry.getGlobalID()));
            list.append(entry);
        }
    }
}

CDBVersion CTransferManager::fillUploadVersionIDs(CUploadResource& entry, ATransferManagerSources& sources)
{
    CDBVersion version;
    if (!entry.getVersionIDs().isEmpty())
        return version;
    if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB) {
        version = CDBVersion::getEntryByGlobalID(entry.getGlobalID());
        if (version.isValid())
            entry.setVersionIDs({version.getID()});
        else
            klPrintAssert("v.isValid()", __FILE__, __LINE__);
    } else if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_BLOB) {
        entry.setVersionIDs(sources.getVersionsInPackage(entry.getGlobalID()));
    }
    return version;
}

bool CTransferManager::loadUploads(const QSet<unsigned int>& spaceIDs)
{
    CDBAPI api;
    const std::shared_ptr<ATransferManagerSources> sources = CTransferManagerSourcesService::current();
    const QList<QList<CTransferTypes::Type>> groups = {
        {CTransferTypes::DB_TRANSFEROUT_BLOB},
        {CTransferTypes::DB_TRANSFEROUT_MESSAGE, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB,
         CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE, CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB,
         CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA, CTransferTypes::DB_TRANSFERDEL_BLOB,
         CTransferTypes::DB_TRANSFERDEL_SNAPSHOTBLOB, CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB}};
    QHash<unsigned int, QSharedPointer<CSpace>> spaces;
    for (const QList<CTransferTypes::Type>& types : groups) {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBQuery query = api.getAllTransferResources(spaceIDs, types, false, true);
        while (query.isActive() && query.next()) {
            CUploadResource entry;
            if (!entry.fromQuery(query)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                continue;
            }
            if (!isSafeGlobalID(entry.getGlobalID())) {
                // The global ID names the message or blob file in the
                // transfer-out folder and a path on the server.
                KL_CRITICAL << "skipping an upload of an unusable global ID:" << entry.getID() << entry.getSpaceID();
                continue;
            }
            const CTransferTypes::Type type = entry.getType();
            const CDBVersion version = fillUploadVersionIDs(entry, *sources);
            if (entry.getSize() < 1 && type >= CTransferTypes::DB_TRANSFEROUT_BLOB &&
                type <= CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB) {
                if (!spaces.contains(entry.getSpaceID()))
                    spaces.insert(entry.getSpaceID(), getSpace(entry.getSpaceID()));
                const QSharedPointer<CSpace> space = spaces.value(entry.getSpaceID());
                const QByteArray name = entry.getGlobalID();
                qint64 size = 0;
                const CFileInfo info(space ? space->getTransferOutPath(QString::fromLatin1(name.constData()))
                                           : CPath(),
                                     false);
                if (space && info.exists())
                    size = info.size();
                else if (type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB && version.isValid())
                    size = version.getSize();
                if (size > 0) {
                    entry.setSize(size);
                    if (!entry.commitDB())
                        klPrintAssert("ok", __FILE__, __LINE__);
                }
            }
            m_UploadResources[entry.getSpaceID()].append(entry);
        }
        if (!transaction.commit())
            return false;
    }
    return true;
}

void CTransferManager::rebuildAllLookups()
{
    const QList<unsigned int> downloadSpaces = m_DownloadResources.keys();
    for (const unsigned int spaceID : downloadSpaces)
        downloadsUpdated(spaceID);
    const QList<unsigned int> uploadSpaces = m_UploadResources.keys();
    for (const unsigned int spaceID : uploadSpaces)
        uploadsUpdated(spaceID);
}

// ---- Lookups -----------------------------------------------------------------------------------------

bool CTransferManager::downloadSortOrder(const CDownloadResource& a, const CDownloadResource& b)
{
    const bool aUser = a.getFlags().testFlag(CDBTransferLoadFlag::UserRequested);
    const bool bUser = b.getFlags().testFlag(CDBTransferLoadFlag::UserRequested);
    if (aUser != bUser)
        return aUser;
    if (a.getRetries() != b.getRetries())
        return a.getRetries() < b.getRetries();
    return a.getSize() < b.getSize();
}

void CTransferManager::uploadsUpdated(unsigned int spaceID)
{
    if (m_UploadResources.value(spaceID).isEmpty()) {
        m_UploadResources.remove(spaceID);
        m_UploadResourceLookup.remove(spaceID);
        m_ActiveUploads.remove(spaceID);
        m_ActiveBlobUploads.remove(spaceID);
        m_BlobUploadLookup.remove(spaceID);
        auto past = m_PastProgress.find(spaceID);
        if (past != m_PastProgress.end()) {
            past->remove(CTransferTypes::Upload);
            if (past->isEmpty())
                m_PastProgress.erase(past);
        }
        return;
    }
    const QList<CUploadResource>& list = m_UploadResources[spaceID];
    QHash<unsigned int, int>& lookup = m_UploadResourceLookup[spaceID];
    lookup.clear();
    QMultiHash<QByteArray, unsigned int> blobs;
    for (int i = 0; i < list.size(); ++i) {
        const CUploadResource& entry = list.at(i);
        lookup.insert(entry.getID(), i);
        if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_BLOB ||
            entry.getType() == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB)
            blobs.insert(entry.getGlobalID(), entry.getID());
    }
    if (blobs.isEmpty())
        m_BlobUploadLookup.remove(spaceID);
    else
        m_BlobUploadLookup.insert(spaceID, blobs);
    if (m_ActiveBlobUploads.value(spaceID).isEmpty())
        m_ActiveBlobUploads.remove(spaceID);
    if (m_ActiveUploads.value(spaceID).isEmpty())
        m_ActiveUploads.remove(spaceID);
}

void CTransferManager::downloadsUpdated(unsigned int spaceID)
{
    if (m_DownloadResources.value(spaceID).isEmpty()) {
        m_DownloadResources.remove(spaceID);
        m_DownloadResourceLookup.remove(spaceID);
        m_ActiveDownloads.remove(spaceID);
        auto past = m_PastProgress.find(spaceID);
        if (past != m_PastProgress.end()) {
            past->remove(CTransferTypes::Download);
            if (past->isEmpty())
                m_PastProgress.erase(past);
        }
        return;
    }
    QList<CDownloadResource>& list = m_DownloadResources[spaceID];
    std::stable_sort(list.begin(), list.end(), downloadSortOrder);
    QHash<QByteArray, int>& lookup = m_DownloadResourceLookup[spaceID];
    lookup.clear();
    for (int i = 0; i < list.size(); ++i)
        lookup.insert(list.at(i).getGlobalID(), i);
    if (m_ActiveDownloads.value(spaceID).isEmpty())
        m_ActiveDownloads.remove(spaceID);
}

// ---- Diagnosis ------------------------------------------------------------------------------------------

QString CTransferManager::invariantViolation()
{
    CMutexLocker<CRecursiveMutex> locker(this);
    bool anyRunning = false;
    for (auto it = m_UploadResources.constBegin(); it != m_UploadResources.constEnd(); ++it) {
        const unsigned int spaceID = it.key();
        if (it->isEmpty())
            return QStringLiteral("empty upload list of %1").arg(spaceID);
        const QHash<unsigned int, int> lookup = m_UploadResourceLookup.value(spaceID);
        if (lookup.size() != it->size())
            return QStringLiteral("upload lookup size of %1").arg(spaceID);
        QMultiHash<QByteArray, unsigned int> blobs;
        for (int i = 0; i < it->size(); ++i) {
            const CUploadResource& entry = it->at(i);
            if (lookup.value(entry.getID(), -1) != i)
                return QStringLiteral("upload lookup of %1 at %2").arg(spaceID).arg(i);
            if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_BLOB ||
                entry.getType() == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB)
                blobs.insert(entry.getGlobalID(), entry.getID());
        }
        const QMultiHash<QByteArray, unsigned int> queued = m_BlobUploadLookup.value(spaceID);
        if (queued.size() != blobs.size())
            return QStringLiteral("blob lookup of %1").arg(spaceID);
        for (auto blob = blobs.constBegin(); blob != blobs.constEnd(); ++blob) {
            if (!queued.contains(blob.key(), blob.value()))
                return QStringLiteral("blob lookup of %1").arg(spaceID);
        }
    }
    for (auto it = m_DownloadResources.constBegin(); it != m_DownloadResources.constEnd(); ++it) {
        const unsigned int spaceID = it.key();
        if (it->isEmpty())
            return QStringLiteral("empty download list of %1").arg(spaceID);
        const QHash<QByteArray, int> lookup = m_DownloadResourceLookup.value(spaceID);
        if (lookup.size() != it->size())
            return QStringLiteral("download lookup size of %1").arg(spaceID);
        for (int i = 0; i < it->size(); ++i) {
            if (lookup.value(it->at(i).getGlobalID(), -1) != i)
                return QStringLiteral("download lookup of %1 at %2").arg(spaceID).arg(i);
            if (i > 0 && downloadSortOrder(it->at(i), it->at(i - 1)))
                return QStringLiteral("download order of %1 at %2").arg(spaceID).arg(i);
        }
    }
    if (m_UploadResourceLookup.size() != m_UploadResources.size() ||
        m_DownloadResourceLookup.size() != m_DownloadResources.size())
        return QStringLiteral("lookup keys");
    for (auto it = m_ActiveUploads.constBegin(); it != m_ActiveUploads.constEnd(); ++it) {
        if (it->isEmpty())
            return QStringLiteral("empty running uploads of %1").arg(it.key());
        for (const unsigned int id : *it) {
            if (!m_UploadResourceLookup.value(it.key()).contains(id))
                return QStringLiteral("running upload %1 not queued").arg(id);
        }
    }
    for (auto it = m_ActiveDownloads.constBegin(); it != m_ActiveDownloads.constEnd(); ++it) {
        if (it->isEmpty())
            return QStringLiteral("empty running downloads of %1").arg(it.key());
        anyRunning = true;
        for (const QByteArray& id : *it) {
            if (!m_DownloadResourceLookup.value(it.key()).contains(id))
                return QStringLiteral("running download not queued in %1").arg(it.key());
        }
    }
    for (auto it = m_ActiveBlobUploads.constBegin(); it != m_ActiveBlobUploads.constEnd(); ++it) {
        if (it->isEmpty())
            return QStringLiteral("empty running blob uploads of %1").arg(it.key());
        anyRunning = true;
        for (auto blob = it->constBegin(); blob != it->constEnd(); ++blob) {
            if (!m_ActiveUploads.value(it.key()).contains(blob.value()))
                return QStringLiteral("running blob upload %1 not handed out").arg(blob.value());
        }
    }
    for (auto it = m_BlobUploadLookup.constBegin(); it != m_BlobUploadLookup.constEnd(); ++it) {
        if (it->isEmpty())
            return QStringLiteral("empty blob lookup of %1").arg(it.key());
    }
    if (anyRunning != m_HasActiveTransfers)
        return QStringLiteral("active transfers flag");
    return QString();
}
