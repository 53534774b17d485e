#include "models/CActivityModelDataFetcher.h"

#include "core/CActivities.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "models/CActivityFetchKey.h"
#include "models/CActivityListModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutexLocker>

// The feed's search state is shared by all its clients, so it is set from the
// key and read under one holding of the feed's lock.
static void setActivityFeedSearch(CActivities* feed, const CActivityFetchKey& key,
                                  const QList<CActivityID>& detailsRequested)
{
    feed->setSearchTerm(key.searchTerm);
    feed->setSearchFilterOptions(CActivities::Filters(int(key.searchFilter)), key.fileID);
    feed->setUserFilterOptions(CActivities::UserFilter(key.searchUserFilter), key.userID, key.addressID);
    feed->setDetailsRequested(detailsRequested);
}

CActivityModelDataFetcher::CActivityModelDataFetcher(QObject* parent) : CModelDataFetcher(Queue, parent) {}

CFetchResult CActivityModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    if (fetchRequest.fetchType() == CFetchInfo::Invalid) {
        klPrintAssert("fetchRequest.fetchType() != CFetchInfo::Invalid", __FILE__, __LINE__);
        return CFetchResult();
    }
    const QVariant keyVariant = fetchRequest.key();
    if (!keyVariant.isValid() || !keyVariant.canConvert<CActivityFetchKey>()) {
        klPrintAssert("key.isValid() && key.canConvert<CActivityFetchKey>()", __FILE__, __LINE__);
        return CFetchResult();
    }
    const CActivityFetchKey key = keyVariant.value<CActivityFetchKey>();
    CActivities* feed = CActivities::isDestroyed() ? nullptr : CActivities::instance();
    if (!feed)
        return CFetchResult();

    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));

    if (fetchRequest.fetchType() == CFetchInfo::FullFetch) {
        // Global and user fetches read every Space that is not archived, and
        // Space 0 for what belongs to no Space.
        const bool oneSpace = (int(key.fetchMode) & ~int(CActivityFetchKey::UserFetch)) != 0;
        QSet<unsigned int> spaceIDs;
        if (oneSpace) {
            spaceIDs.insert(key.spaceID);
        } else {
            // Before the start-up has read the Spaces the manager holds none:
            // a list made then would say that nothing happened. No answer
            // instead; the model asks again once the Spaces are there.
            CSpaceManager* manager =
                CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
            if (!manager || !manager->spacesRead())
                return CFetchResult();
            spaceIDs = manager->getAllNonArchivedSpaceIDs();
            spaceIDs.insert(0);
        }
        if (spaceIDs.isEmpty() || !isRunnable())
            return CFetchResult();

        QElapsedTimer elapsed;
        elapsed.start();
        CModelDataList rows;
        ActivityIDSet unknownIDs;
        unsigned int count = 0;
        QList<CModelDataList> detailRows;
        {
            QMutexLocker feedLock(feed);
            setActivityFeedSearch(feed, key, key.idsToFetchDetails);
            rows = feed->get(spaceIDs, key.minDateTime, key.maxDateTime, count);
            for (const CActivityID& id : key.idsToFetchDetails) {
                CModelDataList details = feed->getDetails(id);
                if (details.isEmpty())
                    unknownIDs.insert(id);
                else
                    detailRows.append(details);
            }
            feed->setDetailsRequested(QList<CActivityID>());
        }
        for (const CModelDataList& details : qAsConst(detailRows))
            rows.append(details);
        result.setFetchResultProperty(ActivityCount, count);
        result.setFetchResultProperty(UnknownActivityIDs, QVariant::fromValue(unknownIDs));
        result.setFetchResultProperty(FetchedSpaceIDs, QVariant::fromValue(spaceIDs));
        KL_LOG << QStringLiteral("fetchTime (%1): %2 msec")
                      .arg(oneSpace ? QString::number(key.spaceID) : QStringLiteral("AllSpaces"))
                      .arg(elapsed.elapsed());
        result.setFullFetchResult(rows);
        return result;
    }

    // A later entry for the same group decides: opened, then closed, is closed.
    QHash<CActivityID, bool> openByID;
    QList<CActivityID> order;
    for (const QVariant& entry : fetchRequest.partialFetchIDs()) {
        if (!entry.isValid() || !entry.canConvert<CActivityPartialFetchID>())
            continue;
        const CActivityPartialFetchID partial = entry.value<CActivityPartialFetchID>();
        if (!openByID.contains(partial.id))
            order.append(partial.id);
        openByID.insert(partial.id, partial.open);
    }
    if (!isRunnable())
        return CFetchResult();

    QElapsedTimer elapsed;
    elapsed.start();
    QMap<QVariant, CModelData> changed;
    CModelDataList openedDetails;
    QList<CActivityID> closedDetailIDs;
    {
        QMutexLocker feedLock(feed);
        QList<CActivityID> opened;
        for (const CActivityID& id : qAsConst(order)) {
            if (openByID.value(id))
                opened.append(id);
        }
        setActivityFeedSearch(feed, key, opened);
        for (const CActivityID& id : qAsConst(order)) {
            changed.insert(QVariant::fromValue(id), feed->get(id));
            if (openByID.value(id))
                openedDetails.append(feed->getDetails(id));
            else
                closedDetailIDs.append(feed->getDetailActivityIDs(id));
        }
        feed->setDetailsRequested(QList<CActivityID>());
    }
    for (const CModelData& row : qAsConst(openedDetails))
        changed.insert(row.value(CActivityListModel::ActivityID), row);
    for (const CActivityID& id : qAsConst(closedDetailIDs))
        changed.insert(QVariant::fromValue(id), CModelData());
    KL_LOG << QStringLiteral("fetchTime (IDs: %1): %2 msec").arg(order.size()).arg(elapsed.elapsed());
    result.setPartialFetchResult(changed);
    return result;
}
