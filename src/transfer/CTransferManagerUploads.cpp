// The upload queue: queueing a message with its blobs, handing entries to
// the transfer-out tasks, and what happens when a transfer ends.
#include "transfer/CTransferManager.h"

#include "transfer/CTransferManagerPrivate.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBSnapshot.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "snapshots/CSnapshot.h"
#include "sync/CArchiveManager.h"

bool CTransferManager::uploadMessageAndBlobs(unsigned int spaceID, QList<CUploadResource>& list)
{
    if (list.isEmpty()) {
        klPrintAssert("!list.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    for (const CUploadResource& entry : qAsConst(list)) {
        // Global IDs name files in the transfer-out folder and on the server.
        if (!isSafeGlobalID(entry.getGlobalID())) {
            klPrintAssert("isSafeGlobalID(entry.getGlobalID())", __FILE__, __LINE__);
            return false;
        }
        if (entry.getSpaceID() != spaceID || entry.getID() != 0) {
            klPrintAssert("entry.getSpaceID() == spaceID && !entry.getID()", __FILE__, __LINE__);
            return false;
        }
    }

    // The caller's list learns the row IDs only when the batch is stored.
    QList<CUploadResource> stored = list;
    const std::shared_ptr<ATransferManagerSources> sources = CTransferManagerSourcesService::current();
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        for (CUploadResource& entry : stored) {
            if (entry.getType() == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB) {
                bool ok = false;
                CDBSnapshot snapshot = CDBSnapshot::getEntryByResourceID(entry.getGlobalID(), &ok);
                if (!ok || !snapshot.isValid()) {
                    klPrintAssert("ok && s.isValid()", __FILE__, __LINE__);
                    return false;
                }
                snapshot.setPhase(CSnapshot::Uploading);
                if (!snapshot.commitDB())
                    return false;
            }
            // Queued by the message builder, a blob comes without its
            // versions: without them the list would count no file and
            // show no row for an upload until the next start loads it.
            fillUploadVersionIDs(entry, *sources);
            if (!entry.commitDB())
                return false;
        }
        if (!transaction.commit())
            return false;
        m_UploadResources[spaceID].append(stored);
        uploadsUpdated(spaceID);
    }
    list = stored;
    emit transferCountChanged();
    return true;
}

CUploadResource CTransferManager::getNextUpload(unsigned int spaceID, bool take, bool favouritesFirst)
{
    const QSharedPointer<CSpace> space = getSpace(spaceID);
    if (!space)
        return CUploadResource::s_Empty;
    const CSpace::SpaceFlags flags = space->getSpaceFlags();
    if (flags.testFlag(CSpace::SF_UploadsPaused))
        return CUploadResource::s_Empty;
    if (favouritesFirst && !flags.testFlag(CSpace::SF_Favorite) && hasFavoriteSpaceUpload())
        return CUploadResource::s_Empty;

    CMutexLocker<CRecursiveMutex> locker(this);
    const auto lists = m_UploadResources.constFind(spaceID);
    if (lists == m_UploadResources.constEnd())
        return CUploadResource::s_Empty;
    const QSet<unsigned int> handedOut = m_ActiveUploads.value(spaceID);
    for (const CUploadResource& entry : lists.value()) {
        if (handedOut.contains(entry.getID()))
            continue;
        const CDBTransferOutFlag::Flags entryFlags = entry.getFlags();
        if (entryFlags.testFlag(CDBTransferOutFlag::Delayed) || entryFlags.testFlag(CDBTransferOutFlag::UserDelayed))
            continue;
        if (take) {
            m_ActiveUploads[spaceID].insert(entry.getID());
            if (isBlobType(entry.getType())) {
                m_ActiveBlobUploads[spaceID].insert(entry.getGlobalID(), entry.getID());
                uploadsUpdated(spaceID);
                setHasActiveTransfers();
            }
        }
        return entry;
    }
    return CUploadResource::s_Empty;
}

bool CTransferManager::hasNextUpload(unsigned int spaceID, bool favouritesFirst)
{
    return getNextUpload(spaceID, false, favouritesFirst) != CUploadResource::s_Empty;
}

bool CTransferManager::hasFavoriteSpaceUpload()
{
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager)
        return false;
    const QList<quint32> favourites = manager->getActiveSpaces(true, true);
    for (const quint32 id : favourites) {
        if (getNextUpload(id, false, true) != CUploadResource::s_Empty)
            return true;
    }
    return false;
}

void CTransferManager::uploadInProgress(unsigned int spaceID, unsigned int transferID, CHostTransfer* transfer)
{
    {
        CMutexLocker<CRecursiveMutex> locker(this);
        const auto lookup = m_UploadResourceLookup.constFind(spaceID);
        if (lookup == m_UploadResourceLookup.constEnd() || !lookup->contains(transferID)) {
            klPrintAssert("m_UploadResourceLookup.value(spaceID).contains(transferID)", __FILE__, __LINE__);
            return;
        }
        if (!m_ActiveUploads.value(spaceID).contains(transferID))
            klPrintAssert("m_ActiveUploads.value(spaceID).contains(transferID)", __FILE__, __LINE__);
        m_UploadResources[spaceID][lookup->value(transferID)].setRunningTransfer(transfer);
    }
    emit activeTransfersChanged();
}

bool CTransferManager::updateUploadResource(CUploadResource& u)
{
    if (!u.getSpaceID()) {
        klPrintAssert("u.getSpaceID()", __FILE__, __LINE__);
        return false;
    }
    if (!u.getID()) {
        klPrintAssert("u.getID()", __FILE__, __LINE__);
        return false;
    }
    bool stored = false;
    {
        CDatabaseLock databaseLock;
        CMutexLocker<CRecursiveMutex> locker(this);
        const int index = m_UploadResourceLookup.value(u.getSpaceID()).value(u.getID(), -1);
        if (index < 0) {
            klPrintAssert("m_UploadResourceLookup.value(u.getSpaceID()).contains(u.getID())", __FILE__, __LINE__);
            return false;
        }
        CUploadResource& entry = m_UploadResources[u.getSpaceID()][index];
        entry = u;
        stored = entry.commitDB();
        u = entry;
        uploadsUpdated(u.getSpaceID());
    }
    if (!stored)
        return false;
    emit activeTransfersChanged();
    emit transferCountChanged();
    return true;
}

bool CTransferManager::uploadComplete(unsigned int spaceID, CTransferTypes::Type type, unsigned int transferID,
                                      const QByteArray& resourceID)
{
    enum Outcome { Failed, FailedAndReleased, Completed };
    const auto complete = [&]() -> Outcome {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return Failed;
        bool stepsDone = true;
        if (type == CTransferTypes::DB_TRANSFEROUT_BLOB || type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB)
            stepsDone = CArchiveManager::uploadComplete(spaceID, resourceID);
        if (stepsDone && type == CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB) {
            bool ok = false;
            CDBSnapshot dbSnapshot = CDBSnapshot::getEntryByResourceID(resourceID, &ok);
            if (!ok || !dbSnapshot.isValid()) {
                klPrintAssert("ok && !dbSnapshot.isEmpty()", __FILE__, __LINE__);
                stepsDone = false;
            } else {
                switch (dbSnapshot.getPhase()) {
                case CSnapshot::Uploading:
                    dbSnapshot.setPhase(CSnapshot::Uploaded);
                    break;
                case CSnapshot::Synced:
                    dbSnapshot.setPhase(CSnapshot::Uploaded_And_Synced);
                    break;
                default:
                    klPrintAssert("false", __FILE__, __LINE__);
                    break;
                }
                stepsDone = dbSnapshot.commitDB();
            }
        }

        CMutexLocker<CRecursiveMutex> locker(this);
        const int index = m_UploadResourceLookup.value(spaceID).value(transferID, -1);
        if (index < 0) {
            klPrintAssert("m_UploadResourceLookup.value(spaceID).contains(transferID)", __FILE__, __LINE__);
            return Failed;
        }
        if (!m_ActiveUploads.value(spaceID).contains(transferID))
            klPrintAssert("m_ActiveUploads.value(spaceID).contains(transferID)", __FILE__, __LINE__);

        // The row goes first and memory follows only after the commit: an
        // entry forgotten before a failed commit would come back, and be
        // sent again, only after a restart. On failure the entry stays
        // queued with its row and may be handed out again.
        CUploadResource row = m_UploadResources[spaceID].at(index);
        if (!stepsDone || !row.deleteDB() || !transaction.commit()) {
            releaseUpload(spaceID, transferID);
            return FailedAndReleased;
        }

        const CUploadResource entry = m_UploadResources[spaceID].takeAt(index);
        auto active = m_ActiveUploads.find(spaceID);
        if (active != m_ActiveUploads.end()) {
            active->remove(transferID);
            if (active->isEmpty())
                m_ActiveUploads.erase(active);
        }
        if (isBlobType(type)) {
            auto blobs = m_ActiveBlobUploads.find(spaceID);
            if (blobs == m_ActiveBlobUploads.end() || !blobs->contains(resourceID)) {
                klPrintAssert("m_ActiveBlobUploads.value(spaceID).contains(resourceID)", __FILE__, __LINE__);
            } else {
                blobs->remove(resourceID);
                if (blobs->isEmpty())
                    m_ActiveBlobUploads.erase(blobs);
            }
            addPastProgress(spaceID, CTransferTypes::Upload, entry);
        }
        uploadsUpdated(spaceID);
        setHasActiveTransfers();
        pastProgressUpdated(spaceID, CTransferTypes::Upload);
        return Completed;
    };

    switch (complete()) {
    case Failed:
        return false;
    case FailedAndReleased:
        emit activeTransfersChanged();
        return false;
    case Completed:
        break;
    }
    if (isBlobType(type)) {
        emit transferCountChanged();
        emit activeTransfersChanged();
    }
    return true;
}

void CTransferManager::releaseUpload(unsigned int spaceID, unsigned int transferID)
{
    const int index = m_UploadResourceLookup.value(spaceID).value(transferID, -1);
    if (index < 0)
        return;
    CUploadResource& entry = m_UploadResources[spaceID][index];
    entry.setRunningTransfer(nullptr);
    auto active = m_ActiveUploads.find(spaceID);
    if (active != m_ActiveUploads.end()) {
        active->remove(transferID);
        if (active->isEmpty())
            m_ActiveUploads.erase(active);
    }
    if (isBlobType(entry.getType())) {
        auto blobs = m_ActiveBlobUploads.find(spaceID);
        if (blobs != m_ActiveBlobUploads.end()) {
            blobs->remove(entry.getGlobalID());
            if (blobs->isEmpty())
                m_ActiveBlobUploads.erase(blobs);
        }
    }
    uploadsUpdated(spaceID);
    setHasActiveTransfers();
}

void CTransferManager::uploadStopped(unsigned int spaceID, unsigned int transferID)
{
    {
        CMutexLocker<CRecursiveMutex> locker(this);
        if (!m_UploadResourceLookup.value(spaceID).contains(transferID)) {
            klPrintAssert("m_UploadResourceLookup.value(spaceID).contains(transferID)", __FILE__, __LINE__);
            return;
        }
        releaseUpload(spaceID, transferID);
    }
    emit activeTransfersChanged();
}

bool CTransferManager::isBlobUploadScheduled(unsigned int spaceID, const QByteArray& globalID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    const auto blobs = m_BlobUploadLookup.constFind(spaceID);
    return blobs != m_BlobUploadLookup.constEnd() && blobs->contains(globalID);
}

void CTransferManager::setHeldBackForSize(unsigned int spaceID, const QByteArray& globalID, bool held)
{
    {
        CMutexLocker<CRecursiveMutex> locker(this);
        QSet<QByteArray>& blobs = m_HeldBackForSize[spaceID];
        if (blobs.contains(globalID) == held)
            return;
        if (held)
            blobs.insert(globalID);
        else
            blobs.remove(globalID);
        if (blobs.isEmpty())
            m_HeldBackForSize.remove(spaceID);
    }
    emit transferCountChanged();
}

QList<QByteArray> CTransferManager::blobsHeldBackForSize(const QList<unsigned int>& spaceIDs)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    QList<QByteArray> blobs;
    for (const unsigned int spaceID : spaceIDs) {
        const auto held = m_HeldBackForSize.constFind(spaceID);
        if (held != m_HeldBackForSize.constEnd())
            blobs += held->values();
    }
    return blobs;
}

bool CTransferManager::isHeldBackForSize(unsigned int spaceID, const QByteArray& globalID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    const auto held = m_HeldBackForSize.constFind(spaceID);
    return held != m_HeldBackForSize.constEnd() && held->contains(globalID);
}

bool CTransferManager::hasDelayedBlobsInTransferOut(const QList<unsigned int>& spaceIDs,
                                                    const QSet<CTransferTypes::Type>& types)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    for (const unsigned int spaceID : spaceIDs) {
        const auto list = m_UploadResources.constFind(spaceID);
        if (list == m_UploadResources.constEnd())
            continue;
        for (const CUploadResource& entry : list.value()) {
            if (entry.getFlags().testFlag(CDBTransferOutFlag::Delayed) && types.contains(entry.getType()))
                return true;
        }
    }
    return false;
}
