#include "models/CTransferModelDataFetcher.h"

#include "core/CSpaceManager.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"
#include "models/CTransferListModel.h"
#include "transfer/CTransferManager.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

namespace {

// The full rows: the groups of the Spaces, then the details of each listed
// open group, with the manager marking those groups open meanwhile.
CModelDataList fetchTransferListRows(const QSet<unsigned int>& spaceIDs, const CTransferActivityFetchKey& key)
{
    CTransferManager* transfers = CTransferManager::instance();
    CDatabaseLock database;
    CMutexLocker<CRecursiveMutex> queues(transfers);
    transfers->setDetailsRequested(key.idsToFetchDetails());
    CModelDataList rows = transfers->getActivities(spaceIDs);
    for (const CTransferActivityID& id : key.idsToFetchDetails())
        rows += transfers->getActivityDetails(id);
    transfers->setDetailsRequested(QList<CTransferActivityID>());
    queues.unlock();
    database.unlock();
    return rows;
}

// The groups opened or closed: each group row anew, the details of an
// opened group, and an empty row for each detail a closed group has now.
QMap<QVariant, CModelData> fetchTransferListGroups(const QHash<CTransferActivityID, bool>& groups)
{
    QMap<QVariant, CModelData> result;
    CModelDataList added;
    QList<CTransferActivityID> removed;
    CTransferManager* transfers = CTransferManager::instance();
    CDatabaseLock database;
    CMutexLocker<CRecursiveMutex> queues(transfers);
    QList<CTransferActivityID> opened;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (it.value())
            opened.append(it.key());
    }
    transfers->setDetailsRequested(opened);
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        result.insert(QVariant::fromValue(it.key()), transfers->getActivity(it.key()));
        if (it.value())
            added += transfers->getActivityDetails(it.key());
        else
            removed += transfers->getDetailActivityIDs(it.key());
    }
    transfers->setDetailsRequested(QList<CTransferActivityID>());
    queues.unlock();
    database.unlock();
    for (const CModelData& row : qAsConst(added)) {
        const QVariant id = row.value(CTransferListRoles::TransferActivityID);
        result.insert(QVariant::fromValue(id.value<CTransferActivityID>()), row);
    }
    for (const CTransferActivityID& id : qAsConst(removed))
        result.insert(QVariant::fromValue(id), CModelData());
    return result;
}

} // namespace

CTransferModelDataFetcher::CTransferModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CTransferModelDataFetcher::~CTransferModelDataFetcher() = default;

CFetchResult CTransferModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    if (fetchRequest.fetchType() == CFetchInfo::Invalid) {
        klPrintAssert("fetchRequest.fetchType() != CFetchInfo::Invalid", __FILE__, __LINE__);
        return CFetchResult();
    }
    const QVariant keyVariant = fetchRequest.key();
    if (!keyVariant.isValid() || !keyVariant.canConvert<CTransferActivityFetchKey>()) {
        klPrintAssert("key.isValid() && key.canConvert<CTransferActivityFetchKey>()", __FILE__, __LINE__);
        return CFetchResult();
    }
    const CTransferActivityFetchKey key = keyVariant.value<CTransferActivityFetchKey>();
    QElapsedTimer took;
    took.start();
    CFetchResult result(fetchRequest);

    if (fetchRequest.fetchType() == CFetchInfo::FullFetch) {
        QSet<unsigned int> spaceIDs;
        if (key.fetchMode() == CTransferActivityFetchKey::SingleSpaceFetch) {
            spaceIDs.insert(key.spaceID());
        } else {
            if (CSpaceManager* spaces = CKernel::sSpaceManager())
                spaceIDs = spaces->getAllNonArchivedSpaceIDs();
            // Transfers filed under no Space belong to the whole list.
            spaceIDs.insert(0);
        }
        if (spaceIDs.isEmpty() || !isRunnable())
            return CFetchResult();
        result.setFullFetchResult(fetchTransferListRows(spaceIDs, key));
    } else {
        // Opened and closed before one fetch: the later variant decides.
        QHash<CTransferActivityID, bool> groups;
        for (const QVariant& id : fetchRequest.partialFetchIDs()) {
            if (id.isNull() || !id.canConvert<CTransferActivityPartialFetchID>())
                continue;
            const CTransferActivityPartialFetchID partial = id.value<CTransferActivityPartialFetchID>();
            groups.insert(partial.id(), partial.open());
        }
        if (!isRunnable())
            return CFetchResult();
        result.setPartialFetchResult(fetchTransferListGroups(groups));
    }
    KL_LOG << "transfer rows fetched in" << took.elapsed() << "ms:" << key.toString();
    return result;
}
