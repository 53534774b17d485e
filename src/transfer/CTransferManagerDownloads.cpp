// The download queue: requests for blobs, the order and back-off in which
// the downloaders get them, and how each download ends.
#include "transfer/CTransferManager.h"

#include "transfer/CTransferManagerPrivate.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "db/CDBAPI.h"
#include "db/CDBPackage.h"
#include "db/CDBSnapshot.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "kernel/CGlobal.h"
#include "snapshots/CSnapshot.h"
#include "transfer/CHostTransfer.h"

namespace {

bool phaseTakesDownloads(CSpace::Phase phase)
{
    return CSpacePhaseUtils::isPreActive(phase) || phase == CSpace::P_ACTIVE ||
           phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS || phase == CSpace::P_PIT_RECOVERED;
}

} // namespace

bool CTransferManager::downloadBlobs(unsigned int spaceID, const QMap<QByteArray, qint64>& resources,
                                     CTransferTypes::Type type, CDBTransferLoadFlag::Flags flags, bool scheduleNow,
                                     bool* ok)
{
    if (ok)
        *ok = false;
    if (resources.isEmpty()) {
        klPrintAssert("!resources.isEmpty()", __FILE__, __LINE__);
        return true;
    }
    for (auto it = resources.constBegin(); it != resources.constEnd(); ++it) {
        // The resource ID names the downloaded file in the transfer-in
        // folder and the blob on the server.
        if (!isSafeGlobalID(it.key())) {
            klPrintAssert("isSafeGlobalID(resourceID)", __FILE__, __LINE__);
            return false;
        }
    }
    const QSharedPointer<CSpace> space = getSpace(spaceID);
    if (!space || !phaseTakesDownloads(space->getPhase()))
        return false;
    if (type == CTransferTypes::DB_TRANSFEROUT_BLOB && ALoginAccount::current()->iAmInboxUser()) {
        klPrintAssert("(type != CTransferTypes::DB_TRANSFEROUT_BLOB) || !regServer()->iAmInboxUser()", __FILE__,
                      __LINE__);
        return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool storageFull = (space->getSpaceStatus(CSpace::SST_All) & 0x10) != 0;

    bool changed = false;
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;

        // Memory changes only once the whole request is stored.
        QHash<int, CDownloadResource> updated;
        QList<CDownloadResource> added;
        const QHash<QByteArray, int> lookup = m_DownloadResourceLookup.value(spaceID);
        for (auto it = resources.constBegin(); it != resources.constEnd(); ++it) {
            const QByteArray& resourceID = it.key();
            const int index = lookup.value(resourceID, -1);
            if (index >= 0) {
                CDownloadResource entry = m_DownloadResources.value(spaceID).at(index);
                if (flags.testFlag(CDBTransferLoadFlag::UserRequested) &&
                    !entry.getFlags().testFlag(CDBTransferLoadFlag::UserRequested)) {
                    CDBTransferLoadFlag::Flags entryFlags = entry.getFlags();
                    entryFlags |= CDBTransferLoadFlag::UserRequested;
                    entryFlags &= ~CDBTransferLoadFlag::Flags(CDBTransferLoadFlag::UserDelayed);
                    entry.setFlags(entryFlags);
                    if (!entry.commitDB())
                        return false;
                    updated.insert(index, entry);
                }
                continue;
            }
            if (!flags.testFlag(CDBTransferLoadFlag::UserRequested) &&
                !shouldBeDownloadedNow(spaceID, resourceID, now, storageFull))
                continue;

            CDownloadResource entry;
            entry.setID(0);
            entry.setGlobalID(resourceID);
            entry.setSpaceID(spaceID);
            if (type == CTransferTypes::DB_TRANSFEROUT_BLOB)
                entry.setVersionIDs(CTransferManagerSourcesService::current()->getVersionsInPackage(resourceID));
            entry.setSize(it.value());
            entry.setType(type);
            entry.setFlags(flags);
            if (!entry.commitDB())
                return false;

            bool found = false;
            const CDBPackage package = CDBPackage::getEntryByResourceID(resourceID, &found);
            if (!found)
                return false;
            if (!package.isValid()) {
                CDBPackage fresh;
                const double nowMs = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
                fresh.setSpaceID(spaceID);
                fresh.setResourceID(resourceID);
                fresh.setSize(0);
                fresh.setStatus(CVersionCache::S_ON_SERVER);
                fresh.setStatusUpdateTimeDouble(nowMs);
                fresh.setAccessTimeDouble(nowMs);
                if (!fresh.commitDB()) {
                    KL_CRITICAL << "failed to insertPackage:" << spaceID << resourceID;
                    return false;
                }
            }
            added.append(entry);
        }
        if (!transaction.commit())
            return false;

        changed = !updated.isEmpty() || !added.isEmpty();
        if (changed) {
            QList<CDownloadResource>& list = m_DownloadResources[spaceID];
            for (auto it = updated.constBegin(); it != updated.constEnd(); ++it)
                list[it.key()] = it.value();
            list.append(added);
            downloadsUpdated(spaceID);
            setHasActiveTransfers();
        }
    }
    if (changed) {
        emit activeTransfersChanged();
        emit transferCountChanged();
    }
    if (ok)
        *ok = true;
    if (scheduleNow)
        space->scheduleDownloaderAsap();
    return true;
}

bool CTransferManager::downloadBlob(unsigned int spaceID, const QByteArray& resourceID, qint64 size,
                                    CTransferTypes::Type type, CDBTransferLoadFlag::Flags flags, bool scheduleNow,
                                    bool* ok)
{
    QMap<QByteArray, qint64> resources;
    resources.insert(resourceID, size);
    return downloadBlobs(spaceID, resources, type, flags, scheduleNow, ok);
}

bool CTransferManager::downloadVersion(CDBVersion& version)
{
    const bool queued = downloadBlob(version.getSpaceID(), version.getResourceID(), version.getSize(),
                                     CTransferTypes::DB_TRANSFEROUT_BLOB, CDBTransferLoadFlag::UserRequested, true);
    if (queued)
        emit versionEntryChanged(version);
    return queued;
}

bool CTransferManager::shouldBeDownloadedNow(unsigned int spaceID, const QByteArray& resourceID, const QDateTime& now,
                                             bool storageFull)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    const auto errors = m_ErrorResources.constFind(spaceID);
    if (errors == m_ErrorResources.constEnd() || !errors->contains(resourceID))
        return true;
    const ErrorEntry error = errors->value(resourceID);
    qint64 wait = 86400;
    if (!storageFull && now < error.second.addSecs(86400))
        wait = errors->size() < 10 ? 900 : 3600;
    switch (error.first) {
    case CVersionCache::ES_ResourceNotFound:
    case CVersionCache::ES_DecryptionFailed:
        return error.second.secsTo(now) >= wait;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return true;
    }
}

bool CTransferManager::isMissingOnServer(unsigned int spaceID, const QByteArray& resourceID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    const auto errors = m_ErrorResources.constFind(spaceID);
    return errors != m_ErrorResources.constEnd() && errors->contains(resourceID) &&
           errors->value(resourceID).first == CVersionCache::ES_ResourceNotFound;
}

CDownloadResource CTransferManager::getNextDownload(unsigned int spaceID, bool take, bool favouritesFirst)
{
    const QSharedPointer<CSpace> space = getSpace(spaceID);
    if (!space)
        return CDownloadResource::s_Empty;
    const CSpace::SpaceFlags flags = space->getSpaceFlags();
    if (flags.testFlag(CSpace::SF_DownloadsPaused))
        return CDownloadResource::s_Empty;
    if (favouritesFirst && !flags.testFlag(CSpace::SF_Favorite) && hasFavoriteSpaceDownload())
        return CDownloadResource::s_Empty;

    CMutexLocker<CRecursiveMutex> locker(this);
    const bool automatic = space->getDownloadNetworkConnection(true) != CNetworkState::NC_None;
    const auto list = m_DownloadResources.constFind(spaceID);
    if (list == m_DownloadResources.constEnd())
        return CDownloadResource::s_Empty;
    const QSet<QByteArray> running = m_ActiveDownloads.value(spaceID);
    for (const CDownloadResource& entry : list.value()) {
        if (running.contains(entry.getGlobalID()))
            continue;
        if (entry.getFlags().testFlag(CDBTransferLoadFlag::UserDelayed))
            continue;
        if (!automatic && !entry.getFlags().testFlag(CDBTransferLoadFlag::UserRequested) &&
            entry.getType() != CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB)
            continue;
        if (take) {
            m_ActiveDownloads[spaceID].insert(entry.getGlobalID());
            downloadsUpdated(spaceID);
            setHasActiveTransfers();
        }
        return entry;
    }
    return CDownloadResource::s_Empty;
}

bool CTransferManager::hasNextDownload(unsigned int spaceID, bool favouritesFirst)
{
    return getNextDownload(spaceID, false, favouritesFirst) != CDownloadResource::s_Empty;
}

bool CTransferManager::hasFavoriteSpaceDownload()
{
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager)
        return false;
    const QList<quint32> favourites = manager->getActiveSpaces(true, true);
    for (const quint32 id : favourites) {
        if (getNextDownload(id, false, true) != CDownloadResource::s_Empty)
            return true;
    }
    return false;
}

void CTransferManager::downloadInProgress(unsigned int spaceID, const QByteArray& resourceID, CHostTransfer* transfer)
{
    {
        CMutexLocker<CRecursiveMutex> locker(this);
        const int index = m_DownloadResourceLookup.value(spaceID).value(resourceID, -1);
        if (index < 0) {
            // A download cancelled while it ran is gone from the queue when
            // its runner gives the entry up: nothing is left to clear.
            if (transfer)
                klPrintAssert("m_DownloadResourceLookup.value(spaceID).contains(resourceID)", __FILE__, __LINE__);
            return;
        }
        if (!m_ActiveDownloads.value(spaceID).contains(resourceID))
            klPrintAssert("m_ActiveDownloads.value(spaceID).contains(resourceID)", __FILE__, __LINE__);
        m_DownloadResources[spaceID][index].setRunningTransfer(transfer);
    }
    emit activeTransfersChanged();
}

void CTransferManager::releaseDownload(unsigned int spaceID, const QByteArray& resourceID)
{
    const int index = m_DownloadResourceLookup.value(spaceID).value(resourceID, -1);
    if (index >= 0)
        m_DownloadResources[spaceID][index].setRunningTransfer(nullptr);
    auto running = m_ActiveDownloads.find(spaceID);
    if (running != m_ActiveDownloads.end()) {
        running->remove(resourceID);
        if (running->isEmpty())
            m_ActiveDownloads.erase(running);
    }
    downloadsUpdated(spaceID);
    setHasActiveTransfers();
}

void CTransferManager::downloadAborted(unsigned int spaceID, const QByteArray& resourceID)
{
    {
        CMutexLocker<CRecursiveMutex> locker(this);
        if (!m_DownloadResourceLookup.value(spaceID).contains(resourceID))
            return;
        if (!m_ActiveDownloads.value(spaceID).contains(resourceID))
            klPrintAssert("m_ActiveDownloads.value(spaceID).contains(resourceID)", __FILE__, __LINE__);
        releaseDownload(spaceID, resourceID);
    }
    emit activeTransfersChanged();
}

bool CTransferManager::downloadComplete(unsigned int spaceID, const QByteArray& resourceID, bool success,
                                        bool decryptionFailed)
{
    enum Outcome { Failed, FailedAndReleased, Requeued, Ended };
    CTransferTypes::Type type = CTransferTypes::DB_TRANSFER_NONE;
    const auto complete = [&]() -> Outcome {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        int index = m_DownloadResourceLookup.value(spaceID).value(resourceID, -1);
        if (index < 0) {
            klPrintAssert("m_DownloadResourceLookup.value(spaceID).contains(resourceID)", __FILE__, __LINE__);
            return Failed;
        }
        if (!m_ActiveDownloads.value(spaceID).contains(resourceID))
            klPrintAssert("m_ActiveDownloads.value(spaceID).contains(resourceID)", __FILE__, __LINE__);

        CDownloadResource& entry = m_DownloadResources[spaceID][index];
        type = entry.getType();
        CVersionCache::ErrorStatus error = CVersionCache::ES_None;
        if (!success) {
            if (decryptionFailed)
                error = CVersionCache::ES_DecryptionFailed;
            else if (const CHostTransfer* transfer = entry.getRunningTransfer().data())
                error = transfer->m_Result.isResourceNotFound() ? CVersionCache::ES_ResourceNotFound
                                                                : CVersionCache::ES_None;
        }
        entry.setRunningTransfer(nullptr);
        entry.setFailuresInARow(success ? 0 : entry.getFailuresInARow() + 1);

        Outcome outcome = Ended;
        if (!success && entry.getFailuresInARow() == 1) {
            entry.setRetries(entry.getRetries() + 1);
            outcome = Requeued;
        } else {
            CDBTransactionGuard transaction;
            bool stored = transaction.begin();
            if (stored && type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB && error != CVersionCache::ES_None) {
                bool found = false;
                CDBSnapshot snapshot = CDBSnapshot::getEntryByResourceID(resourceID, &found);
                if (found && snapshot.isValid()) {
                    snapshot.setPhase(CSnapshot::DownloadFailed);
                    stored = snapshot.commitDB();
                }
            }
            CDownloadResource row = entry;
            stored = stored && row.deleteDB();
            stored = stored && CDBAPI().updatePackageErrorStatusByResourceID(resourceID, error);
            stored = stored && transaction.commit();
            if (!stored) {
                // Rolled back: the entry stays queued with its row, and no
                // longer counts as running, so that it is tried again.
                releaseDownload(spaceID, resourceID);
                return FailedAndReleased;
            }
            if (isBlobType(type))
                addPastProgress(spaceID, CTransferTypes::Download, entry);
            m_DownloadResources[spaceID].removeAt(index);
            if (error == CVersionCache::ES_None) {
                auto errors = m_ErrorResources.find(spaceID);
                if (errors != m_ErrorResources.end()) {
                    errors->remove(resourceID);
                    if (errors->isEmpty())
                        m_ErrorResources.erase(errors);
                }
            } else {
                m_ErrorResources[spaceID].insert(resourceID, qMakePair(error, QDateTime::currentDateTimeUtc()));
            }
        }
        auto running = m_ActiveDownloads.find(spaceID);
        if (running != m_ActiveDownloads.end()) {
            running->remove(resourceID);
            if (running->isEmpty())
                m_ActiveDownloads.erase(running);
        }
        downloadsUpdated(spaceID);
        setHasActiveTransfers();
        pastProgressUpdated(spaceID, CTransferTypes::Download);
        return outcome;
    };

    const Outcome outcome = complete();
    switch (outcome) {
    case Failed:
        return false;
    case FailedAndReleased:
        emit activeTransfersChanged();
        return false;
    case Requeued:
        break;
    case Ended:
        // Only an entry that ends for good ends the waiting: a first failure
        // is tried again, and a snapshot waits for its blob's success.
        if (type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB) {
            if (success) {
                if (const QSharedPointer<CSpace> space = getSpace(spaceID))
                    space->scheduleSnapshotAsap();
            }
        } else {
            CTransferManagerSourcesService::current()->guiEventDownloadComplete(spaceID, resourceID, success);
        }
        break;
    }
    emit activeTransfersChanged();
    emit transferCountChanged();
    return true;
}

bool CTransferManager::updateDownloadResource(CDownloadResource& d)
{
    if (!d.getSpaceID()) {
        klPrintAssert("d.getSpaceID()", __FILE__, __LINE__);
        return false;
    }
    if (!d.getID()) {
        klPrintAssert("d.getID()", __FILE__, __LINE__);
        return false;
    }
    bool stored = false;
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        const int index = m_DownloadResourceLookup.value(d.getSpaceID()).value(d.getGlobalID(), -1);
        if (index < 0) {
            klPrintAssert("m_DownloadResourceLookup.value(d.getSpaceID()).contains(d.getGlobalID())", __FILE__,
                          __LINE__);
            return false;
        }
        CDownloadResource& entry = m_DownloadResources[d.getSpaceID()][index];
        entry = d;
        stored = entry.commitDB();
        d = entry;
    }
    if (!stored)
        return false;
    emit activeTransfersChanged();
    emit transferCountChanged();
    return true;
}

int CTransferManager::getTransferStatus(unsigned int spaceID, const QByteArray& resourceID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    if (m_DownloadResourceLookup.value(spaceID).contains(resourceID))
        return m_ActiveDownloads.value(spaceID).contains(resourceID) ? 4 : 3;
    if (m_BlobUploadLookup.value(spaceID).contains(resourceID))
        return m_ActiveBlobUploads.value(spaceID).contains(resourceID) ? 2 : 1;
    return 0;
}

bool CTransferManager::isDownloading(unsigned int spaceID, const QByteArray& resourceID)
{
    const QSharedPointer<CSpace> space = getSpace(spaceID);
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return false;
    }
    const bool automatic = space->getDownloadNetworkConnection(true) != CNetworkState::NC_None;
    CMutexLocker<CRecursiveMutex> locker(this);
    const int index = m_DownloadResourceLookup.value(spaceID).value(resourceID, -1);
    if (index < 0)
        return false;
    if (m_ActiveDownloads.value(spaceID).contains(resourceID) || automatic)
        return true;
    return m_DownloadResources.value(spaceID).at(index).getFlags().testFlag(CDBTransferLoadFlag::UserRequested);
}

bool CTransferManager::resetErrorResourceList(unsigned int spaceID)
{
    CDatabaseLock databaseLock;
    CMutexLocker<CRecursiveMutex> locker(this);
    const bool reset = CDBAPI().updatePackageErrorStatusBySpaceID(spaceID, CVersionCache::ES_None);
    if (reset)
        m_ErrorResources.remove(spaceID);
    return reset;
}
