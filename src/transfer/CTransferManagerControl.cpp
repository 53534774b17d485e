// Holding back, releasing, interrupting and withdrawing queued transfers:
// user pauses of an entry or a Space's direction, the system delay of blob
// uploads, stopping what runs, cancelling entries, dropping a Space's
// queues and switching a Space's transfers.
#include "transfer/CTransferManager.h"

#include "transfer/CTransferManagerPrivate.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "transfer/CHostTransfer.h"

#include <algorithm>

namespace {

bool checkEntryArguments(unsigned int spaceID, CTransferTypes::Direction type, unsigned int id,
                         const QByteArray& resourceID)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return false;
    }
    if (type == CTransferTypes::None) {
        klPrintAssert("type != CTransferTypes::None", __FILE__, __LINE__);
        return false;
    }
    if (!id) {
        klPrintAssert("id", __FILE__, __LINE__);
        return false;
    }
    if (resourceID.isEmpty()) {
        klPrintAssert("!resourceID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool checkDirectionArguments(unsigned int spaceID, CTransferTypes::Direction type)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return false;
    }
    if (type == CTransferTypes::None) {
        klPrintAssert("type != CTransferTypes::None", __FILE__, __LINE__);
        return false;
    }
    return true;
}

CSpace::SpaceFlag pausedFlag(CTransferTypes::Direction type)
{
    return type == CTransferTypes::Download ? CSpace::SF_DownloadsPaused : CSpace::SF_UploadsPaused;
}

// Sets or clears the direction's pause flag of the Space; the database lock
// is held by the caller, the Space's lock only in here.
bool setDirectionPaused(unsigned int spaceID, CTransferTypes::Direction type, bool paused)
{
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager)
        return false;
    const CSpaceUnlockingPointer space(manager->debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__));
    if (space.isNull())
        return false;
    CSpace::SpaceFlags flags = space->getSpaceFlags();
    flags.setFlag(pausedFlag(type), paused);
    return space->setSpaceFlags(flags);
}

} // namespace

// ---- Pausing and resuming -----------------------------------------------------------------------------

bool CTransferManager::pause(unsigned int spaceID, CTransferTypes::Direction type, unsigned int id,
                             const QByteArray& resourceID)
{
    if (!checkEntryArguments(spaceID, type, id, resourceID))
        return false;
    CDatabaseLock databaseLock;
    CMutexLocker<CRecursiveMutex> locker(this);
    bool stored = false;
    if (type == CTransferTypes::Upload) {
        const int index = m_UploadResourceLookup.value(spaceID).value(id, -1);
        if (index < 0) {
            klPrintAssert("m_UploadResourceLookup.value(spaceID).contains(id)", __FILE__, __LINE__);
            return false;
        }
        CUploadResource& entry = m_UploadResources[spaceID][index];
        abortTransfer(entry.getRunningTransfer());
        if (entry.getFlags().testFlag(CDBTransferOutFlag::UserDelayed))
            return true;
        entry.setFlags(entry.getFlags() | CDBTransferOutFlag::UserDelayed);
        stored = entry.commitDB();
    } else {
        const int index = m_DownloadResourceLookup.value(spaceID).value(resourceID, -1);
        if (index < 0) {
            klPrintAssert("m_DownloadResourceLookup.value(spaceID).contains(resourceID)", __FILE__, __LINE__);
            return false;
        }
        CDownloadResource& entry = m_DownloadResources[spaceID][index];
        abortTransfer(entry.getRunningTransfer());
        if (entry.getFlags().testFlag(CDBTransferLoadFlag::UserDelayed))
            return true;
        CDBTransferLoadFlag::Flags flags = entry.getFlags() | CDBTransferLoadFlag::UserDelayed;
        flags &= ~CDBTransferLoadFlag::Flags(CDBTransferLoadFlag::UserRequested);
        entry.setFlags(flags);
        stored = entry.commitDB();
    }
    if (!stored)
        return false;
    emit activeTransfersChanged();
    emit transferCountChanged();
    return true;
}

bool CTransferManager::pauseAll(unsigned int spaceID, CTransferTypes::Direction type)
{
    if (!checkDirectionArguments(spaceID, type))
        return false;
    CDatabaseLock databaseLock;
    if (!setDirectionPaused(spaceID, type, true))
        return false;
    CMutexLocker<CRecursiveMutex> locker(this);
    if (type == CTransferTypes::Download) {
        const QHash<QByteArray, int> lookup = m_DownloadResourceLookup.value(spaceID);
        const QSet<QByteArray> running = m_ActiveDownloads.value(spaceID);
        for (auto it = lookup.constBegin(); it != lookup.constEnd(); ++it) {
            if (running.contains(it.key()))
                abortTransfer(m_DownloadResources.value(spaceID).at(it.value()).getRunningTransfer());
        }
    } else {
        // Only blob uploads are interrupted; a message being sent goes on.
        const QHash<QByteArray, unsigned int> blobs = m_ActiveBlobUploads.value(spaceID);
        const QSet<unsigned int> handedOut = m_ActiveUploads.value(spaceID);
        for (auto it = blobs.constBegin(); it != blobs.constEnd(); ++it) {
            const int index = m_UploadResourceLookup.value(spaceID).value(it.value(), -1);
            if (handedOut.contains(it.value()) && index >= 0)
                abortTransfer(m_UploadResources.value(spaceID).at(index).getRunningTransfer());
        }
    }
    emit activeTransfersChanged();
    emit transferCountChanged();
    return true;
}

bool CTransferManager::pauseTransfer(const CTransferActivityID& id)
{
    if (id.isGroup())
        return pauseAll(id.getSpaceID(), id.getType());
    return pause(id.getSpaceID(), id.getType(), id.getTransferID(), id.getGlobalID());
}

bool CTransferManager::resume(unsigned int spaceID, CTransferTypes::Direction type, unsigned int id,
                              const QByteArray& resourceID)
{
    if (!checkEntryArguments(spaceID, type, id, resourceID))
        return false;
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        if (type == CTransferTypes::Upload) {
            const int index = m_UploadResourceLookup.value(spaceID).value(id, -1);
            if (index < 0) {
                klPrintAssert("m_UploadResourceLookup.value(spaceID).contains(id)", __FILE__, __LINE__);
                return false;
            }
            CUploadResource& entry = m_UploadResources[spaceID][index];
            if (!entry.getFlags().testFlag(CDBTransferOutFlag::UserDelayed))
                return true;
            entry.setFlags(entry.getFlags() & ~CDBTransferOutFlag::Flags(CDBTransferOutFlag::UserDelayed));
            if (!entry.commitDB())
                return false;
            uploadsUpdated(spaceID);
        } else {
            const int index = m_DownloadResourceLookup.value(spaceID).value(resourceID, -1);
            if (index < 0) {
                klPrintAssert("m_DownloadResourceLookup.value(spaceID).contains(resourceID)", __FILE__, __LINE__);
                return false;
            }
            CDownloadResource& entry = m_DownloadResources[spaceID][index];
            if (!entry.getFlags().testFlag(CDBTransferLoadFlag::UserDelayed))
                return true;
            entry.setFlags(entry.getFlags() & ~CDBTransferLoadFlag::Flags(CDBTransferLoadFlag::UserDelayed));
            if (!entry.commitDB())
                return false;
            downloadsUpdated(spaceID);
        }
        setHasActiveTransfers();
    }
    emit activeTransfersChanged();
    emit transferCountChanged();
    scheduleTask(spaceID, type);
    return true;
}

bool CTransferManager::resumeAll(unsigned int spaceID, CTransferTypes::Direction type)
{
    if (!checkDirectionArguments(spaceID, type))
        return false;
    {
        CDatabaseLock databaseLock;
        if (!setDirectionPaused(spaceID, type, false))
            return false;
        CMutexLocker<CRecursiveMutex> locker(this);
        if (!CDBAPI().userDelayTransferBlobs({spaceID}, type, false))
            return false;
        // The statement freed every blob row of the direction; memory
        // follows for the same entries. (Listing the freed rows by their
        // flag values would miss a download whose flags are now 0.)
        if (type == CTransferTypes::Upload) {
            auto list = m_UploadResources.find(spaceID);
            if (list != m_UploadResources.end()) {
                for (CUploadResource& entry : *list) {
                    if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_BLOB &&
                        entry.getFlags().testFlag(CDBTransferOutFlag::UserDelayed)) {
                        entry.setFlags(entry.getFlags() & ~CDBTransferOutFlag::Flags(CDBTransferOutFlag::UserDelayed));
                    }
                }
            }
            uploadsUpdated(spaceID);
        } else {
            auto list = m_DownloadResources.find(spaceID);
            if (list != m_DownloadResources.end()) {
                for (CDownloadResource& entry : *list) {
                    if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_BLOB &&
                        entry.getFlags().testFlag(CDBTransferLoadFlag::UserDelayed))
                        entry.setFlags(entry.getFlags() &
                                       ~CDBTransferLoadFlag::Flags(CDBTransferLoadFlag::UserDelayed));
                }
            }
            downloadsUpdated(spaceID);
        }
        setHasActiveTransfers();
    }
    emit activeTransfersChanged();
    emit transferCountChanged();
    scheduleTask(spaceID, type);
    return true;
}

bool CTransferManager::resumeTransfer(const CTransferActivityID& id)
{
    if (id.isGroup())
        return resumeAll(id.getSpaceID(), id.getType());
    return resume(id.getSpaceID(), id.getType(), id.getTransferID(), id.getGlobalID());
}

bool CTransferManager::setUploadDelayed(const QList<unsigned int>& spaceIDs, bool delayed)
{
    if (spaceIDs.isEmpty())
        return true;
    {
        CDatabaseLock databaseLock;
        if (!CDBAPI().delayTransferOutBlobs(spaceIDs, delayed))
            return false;
        // The statement changed the rows of blobs, snapshot blobs, publish
        // blobs and publish metas; memory follows for the same four types,
        // so that none of them goes on uploading while delayed, or stays
        // blocked after the release.
        CMutexLocker<CRecursiveMutex> locker(this);
        for (const unsigned int spaceID : spaceIDs) {
            auto list = m_UploadResources.find(spaceID);
            if (list == m_UploadResources.end())
                continue;
            for (CUploadResource& entry : *list) {
                switch (entry.getType()) {
                case CTransferTypes::DB_TRANSFEROUT_BLOB:
                case CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB:
                case CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB:
                case CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA:
                    if (entry.getFlags().testFlag(CDBTransferOutFlag::Delayed) != delayed) {
                        CDBTransferOutFlag::Flags flags = entry.getFlags();
                        flags.setFlag(CDBTransferOutFlag::Delayed, delayed);
                        entry.setFlags(flags);
                    }
                    break;
                default:
                    break;
                }
            }
        }
    }
    emit activeTransfersChanged();
    emit transferCountChanged();
    return true;
}

// ---- Stopping ----------------------------------------------------------------------------------------

void CTransferManager::stopCurrentUploads(unsigned int spaceID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    const QList<unsigned int> spaces = spaceID ? QList<unsigned int>{spaceID} : m_UploadResources.keys();
    for (const unsigned int id : spaces) {
        for (const CUploadResource& entry : m_UploadResources.value(id))
            abortTransfer(entry.getRunningTransfer());
    }
}

void CTransferManager::stopCurrentDownloads(unsigned int spaceID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    const QList<unsigned int> spaces = spaceID ? QList<unsigned int>{spaceID} : m_DownloadResources.keys();
    for (const unsigned int id : spaces) {
        for (const CDownloadResource& entry : m_DownloadResources.value(id))
            abortTransfer(entry.getRunningTransfer());
    }
}

void CTransferManager::stopCurrentTransfers(unsigned int spaceID)
{
    stopCurrentUploads(spaceID);
    stopCurrentDownloads(spaceID);
}

void CTransferManager::onSyncStateChanged(CNetworkState::ESyncState state)
{
    if (static_cast<int>(state) == 0)
        stopCurrentTransfers();
}

// ---- Cancelling ----------------------------------------------------------------------------------------

void CTransferManager::cancelBlobUploads(unsigned int spaceID, const QList<QByteArray>& globalIDs)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return;
    }
    bool committed = false;
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        const QMultiHash<QByteArray, unsigned int> blobs = m_BlobUploadLookup.value(spaceID);
        QList<unsigned int> ids;
        if (globalIDs.isEmpty()) {
            ids = blobs.values();
        } else {
            for (const QByteArray& globalID : globalIDs)
                ids.append(blobs.values(globalID));
        }
        if (ids.isEmpty())
            return;
        // Highest index first, so that removing one leaves the indexes of
        // the others valid.
        const QHash<unsigned int, int> lookup = m_UploadResourceLookup.value(spaceID);
        std::sort(ids.begin(), ids.end(),
                  [&lookup](unsigned int a, unsigned int b) { return lookup.value(a, 0) > lookup.value(b, 0); });
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return;
        QList<CUploadResource>& list = m_UploadResources[spaceID];
        for (const unsigned int id : qAsConst(ids)) {
            const int index = lookup.value(id, -1);
            if (index < 0 || index >= list.size())
                continue;
            CUploadResource entry = list.at(index);
            abortTransfer(entry.getRunningTransfer());
            CUploadResource row = entry;
            if (!row.deleteDB())
                klPrintAssert("ok", __FILE__, __LINE__);
            auto active = m_ActiveUploads.find(spaceID);
            if (active != m_ActiveUploads.end())
                active->remove(id);
            auto running = m_ActiveBlobUploads.find(spaceID);
            if (running != m_ActiveBlobUploads.end())
                running->remove(entry.getGlobalID());
            auto queued = m_BlobUploadLookup.find(spaceID);
            if (queued != m_BlobUploadLookup.end())
                queued->remove(entry.getGlobalID());
            list.removeAt(index);
        }
        committed = transaction.commit();
        // The lookups follow the list on every way out, also after a failed
        // commit: indexes past the end would mislead every later call.
        uploadsUpdated(spaceID);
        setHasActiveTransfers();
    }
    if (committed) {
        emit activeTransfersChanged();
        emit transferCountChanged();
    }
}

void CTransferManager::cancelDownloads(unsigned int spaceID, const QList<QByteArray>& resourceIDs)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return;
    }
    bool committed = false;
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        const QHash<QByteArray, int> lookup = m_DownloadResourceLookup.value(spaceID);
        QList<QByteArray> ids = resourceIDs.isEmpty() ? lookup.keys() : resourceIDs;
        if (ids.isEmpty())
            return;
        std::sort(ids.begin(), ids.end(), [&lookup](const QByteArray& a, const QByteArray& b) {
            return lookup.value(a, 0) > lookup.value(b, 0);
        });
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return;
        QList<CDownloadResource>& list = m_DownloadResources[spaceID];
        for (const QByteArray& resourceID : qAsConst(ids)) {
            const int index = lookup.value(resourceID, -1);
            if (index < 0)
                continue;
            if (index < list.size())
                abortTransfer(list.at(index).getRunningTransfer());
            if (index < list.size()) {
                CDownloadResource row = list.at(index);
                if (!row.deleteDB())
                    klPrintAssert("ok", __FILE__, __LINE__);
            }
            bool ok = false;
            const CDBFileList files = CDBFile::getEntriesByResourceID(resourceID, &ok);
            if (!ok)
                klPrintAssert("ok", __FILE__, __LINE__);
            else if (!CTransferManagerSourcesService::current()->setFilesNotOfflineAvailable(files))
                klPrintAssert("ok", __FILE__, __LINE__);
            auto running = m_ActiveDownloads.find(spaceID);
            if (running != m_ActiveDownloads.end())
                running->remove(resourceID);
            if (index < list.size())
                list.removeAt(index);
        }
        committed = transaction.commit();
        downloadsUpdated(spaceID);
        setHasActiveTransfers();
    }
    if (!committed)
        return;
    if (const QSharedPointer<CSpace> space = getSpace(spaceID))
        space->scheduleOfflineAvailableSpaceTaskAsap();
    emit activeTransfersChanged();
    emit transferCountChanged();
}

void CTransferManager::cancelTransfer(const CTransferActivityID& id)
{
    if (id.getType() != CTransferTypes::Download) {
        klPrintAssert("id.getType() == CTransferTypes::Download", __FILE__, __LINE__);
        return;
    }
    cancelDownloads(id.getSpaceID(), id.isGroup() ? QList<QByteArray>() : QList<QByteArray>{id.getGlobalID()});
}

// ---- A Space's queues as a whole -------------------------------------------------------------------------

void CTransferManager::removeTransfersBySpaceID(unsigned int spaceID, bool resetErrors)
{
    bool hadEntries = false;
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        const bool hadDownloads = m_DownloadResources.contains(spaceID);
        const bool hadUploads = m_UploadResources.contains(spaceID);
        hadEntries = hadDownloads || hadUploads;
        m_ActiveDownloads.remove(spaceID);
        m_ActiveUploads.remove(spaceID);
        m_ActiveBlobUploads.remove(spaceID);
        m_BlobUploadLookup.remove(spaceID);
        m_HeldBackForSize.remove(spaceID);
        m_DownloadResources.remove(spaceID);
        m_UploadResources.remove(spaceID);
        m_PastProgress.remove(spaceID);
        if (resetErrors)
            resetErrorResourceList(spaceID);
        if (hadDownloads)
            downloadsUpdated(spaceID);
        if (hadUploads)
            uploadsUpdated(spaceID);
        setHasActiveTransfers();
        pastProgressUpdated(spaceID, CTransferTypes::Download);
        pastProgressUpdated(spaceID, CTransferTypes::Upload);
    }
    if (hadEntries) {
        emit activeTransfersChanged();
        emit transferCountChanged();
    }
}

void CTransferManager::transferEnabled(unsigned int spaceID, bool enabled)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return;
    }
    if (enabled) {
        resumeAll(spaceID, CTransferTypes::Upload);
        resumeAll(spaceID, CTransferTypes::Download);
    } else {
        pauseAll(spaceID, CTransferTypes::Upload);
        pauseAll(spaceID, CTransferTypes::Download);
        resetErrorResourceList(spaceID);
    }
}
