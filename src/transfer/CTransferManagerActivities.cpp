// The rows of the transfer list: per Space one group row for its uploads
// and one for its downloads, and, for an opened group, one detail row per
// file version that waits for a transfer; and their one fixed order.
#include "transfer/CTransferManager.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CGlobal.h"
#include "misc/CStringHelper.h"
#include "misc/CVariantHelper.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferListRoles.h"

#include <algorithm>

namespace {

QString bytesText(qint64 bytes)
{
    return CStringHelper::bytesToTextRepresentation(bytes, 0, 'f', 1, QLatin1Char(' '));
}

float fraction(qint64 done, qint64 total)
{
    if (done < 1 || total < 1)
        return 0.0f;
    if (done >= total)
        return 1.0f;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

bool isPaused(const CSpace& space, CTransferTypes::Direction direction)
{
    return space.hasSpaceFlag(direction == CTransferTypes::Upload ? CSpace::SF_UploadsPaused
                                                                  : CSpace::SF_DownloadsPaused);
}

} // namespace

// ---- The sources' defaults for the list ------------------------------------------------------------------

CDBVersion ATransferManagerSources::getVersion(unsigned int versionID)
{
    bool ok = false;
    return CDBVersion::getEntryByID(versionID, &ok);
}

CDBFile ATransferManagerSources::getFile(unsigned int fileID)
{
    bool ok = false;
    return CDBFile::getEntryByID(fileID, &ok);
}

// ---- Group rows ------------------------------------------------------------------------------------------

QList<QMap<int, QVariant>> CTransferManager::getActivities(const QSet<unsigned int>& spaceIDs)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    QList<QMap<int, QVariant>> rows;
    for (auto it = m_UploadResources.constBegin(); it != m_UploadResources.constEnd(); ++it) {
        if ((!spaceIDs.isEmpty() && !spaceIDs.contains(it.key())) || it->isEmpty())
            continue;
        const QMap<int, QVariant> row =
            getActivity(CTransferActivityID(CTransferTypes::Upload, it.key(), QByteArray(), 0, 0));
        if (!row.isEmpty())
            rows.append(row);
    }
    for (auto it = m_DownloadResources.constBegin(); it != m_DownloadResources.constEnd(); ++it) {
        if ((!spaceIDs.isEmpty() && !spaceIDs.contains(it.key())) || it->isEmpty())
            continue;
        const QMap<int, QVariant> row =
            getActivity(CTransferActivityID(CTransferTypes::Download, it.key(), QByteArray(), 0, 0));
        if (!row.isEmpty())
            rows.append(row);
    }
    return rows;
}

QMap<int, QVariant> CTransferManager::getActivity(const CTransferActivityID& activityID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    if (!activityID.isValid()) {
        klPrintAssert("activityID.isValid()", __FILE__, __LINE__);
        return QMap<int, QVariant>();
    }
    const unsigned int spaceID = activityID.getSpaceID();
    const CTransferTypes::Direction direction = activityID.getType();
    if (!activityID.isGroup()) {
        if (direction == CTransferTypes::Upload) {
            const int index = m_UploadResourceLookup.value(spaceID).value(activityID.getTransferID(), -1);
            if (index < 0) {
                klPrintAssert("m_UploadResourceLookup.value(activityID.getSpaceID()).contains(activityID."
                              "getTransferID())",
                              __FILE__, __LINE__);
                return QMap<int, QVariant>();
            }
            return getActivityDetail(activityID, m_UploadResources.value(spaceID).at(index), activityID.getVersionID());
        }
        if (direction == CTransferTypes::Download) {
            const int index = m_DownloadResourceLookup.value(spaceID).value(activityID.getGlobalID(), -1);
            if (index < 0) {
                klPrintAssert("m_DownloadResourceLookup.value(activityID.getSpaceID()).contains(activityID."
                              "getGlobalID())",
                              __FILE__, __LINE__);
                return QMap<int, QVariant>();
            }
            return getActivityDetail(activityID, m_DownloadResources.value(spaceID).at(index),
                                     activityID.getVersionID());
        }
        klPrintAssert("false", __FILE__, __LINE__);
        return QMap<int, QVariant>();
    }

    const bool queued = direction == CTransferTypes::Upload ? !m_UploadResources.value(spaceID).isEmpty()
                                                            : !m_DownloadResources.value(spaceID).isEmpty();
    if (!queued)
        return QMap<int, QVariant>();
    unsigned int files = 0;
    const QPair<qint64, qint64> sums = calculateTotalProgress(spaceID, direction, files);
    if (files == 0)
        return QMap<int, QVariant>();
    const QSharedPointer<CSpace> space = getSpace(spaceID);
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return QMap<int, QVariant>();
    }

    const bool paused = isPaused(*space, direction);
    QMap<int, QVariant> row;
    row.insert(CTransferListRoles::TransferActivityID, QVariant::fromValue(activityID));
    row.insert(CTransferListRoles::Type, static_cast<int>(direction));
    const QString icon = paused                                  ? QStringLiteral("pause")
                         : direction == CTransferTypes::Upload ? QStringLiteral("ic_kontext_aktiv")
                                                               : QStringLiteral("ic_kontext_offline");
    row.insert(CTransferListRoles::IconUrl, icon);
    row.insert(CTransferListRoles::SpaceName, space->getSpaceName());
    row.insert(CTransferListRoles::Message,
               direction == CTransferTypes::Upload
                   ? tr("%n file(s) uploading.", "SPACEFOLDER", static_cast<int>(files))
                   : tr("%n file(s) downloading.", "SPACEFOLDER", static_cast<int>(files)));
    row.insert(CTransferListRoles::DetailCount, files);
    row.insert(CTransferListRoles::IsOpen, detailsRequested(activityID));
    row.insert(CTransferListRoles::IsOpenRequested, false);
    row.insert(CTransferListRoles::IsDetail, false);
    row.insert(CTransferListRoles::TransferProgress, fraction(sums.first, sums.second));
    row.insert(CTransferListRoles::TransferProgressDone, bytesText(sums.first));
    row.insert(CTransferListRoles::TransferProgressTotal, bytesText(sums.second));
    row.insert(CTransferListRoles::TransferProgressDiff, bytesText(sums.second - sums.first));

    // The first line that applies decides the status.
    const quint32 status = space->getSpaceStatus(CSpace::SST_All);
    QString statusText;
    bool offline = false;
    bool transferError = false;
    const CNetworkState* network = CNetworkState::instance();
    if (status & ~0x80u) {
        statusText = ATransfer::hostServerStatusToString(ATransfer::HostServerStatus(static_cast<int>(status)));
        transferError = true;
    } else if (space->isOffline()) {
        statusText = tr("Offline");
        offline = true;
    } else if (!space->getTransferEnabled(false) || (network && static_cast<int>(network->getSyncState()) == 0)) {
        statusText = tr("Synchronization Off");
    } else if (direction == CTransferTypes::Upload && (status & 0x80u)) {
        statusText = tr("Space is Read Only", "SPACEFOLDER");
        transferError = true;
    } else if (direction == CTransferTypes::Download &&
               space->getDownloadNetworkConnection(true) == CNetworkState::NC_None) {
        statusText = tr("Automatic File Download Off");
    }
    row.insert(CTransferListRoles::SpaceIsOffline, offline);
    row.insert(CTransferListRoles::SpaceHasTransferError, transferError);
    row.insert(CTransferListRoles::StatusText, statusText);
    row.insert(CTransferListRoles::IsPaused, paused);
    row.insert(CTransferListRoles::TransferEnabled, space->getTransferEnabled(false));
    row.insert(CTransferListRoles::Size, bytesText(sums.second));
    return row;
}

// ---- Detail rows -----------------------------------------------------------------------------------------

QList<QMap<int, QVariant>> CTransferManager::getActivityDetails(const CTransferActivityID& activityID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    QList<QMap<int, QVariant>> rows;
    if (!activityID.isValid() || !activityID.isGroup()) {
        klPrintAssert("activityID.isValid() && activityID.isGroup()", __FILE__, __LINE__);
        return rows;
    }
    const unsigned int spaceID = activityID.getSpaceID();
    const CTransferTypes::Direction direction = activityID.getType();
    if (direction == CTransferTypes::Upload) {
        for (const CUploadResource& entry : m_UploadResources.value(spaceID)) {
            for (const unsigned int versionID : entry.getVersionIDs())
                rows.append(getActivityDetail(
                    CTransferActivityID(direction, spaceID, entry.getGlobalID(), entry.getID(), versionID), entry,
                    versionID));
        }
    } else if (direction == CTransferTypes::Download) {
        for (const CDownloadResource& entry : m_DownloadResources.value(spaceID)) {
            for (const unsigned int versionID : entry.getVersionIDs())
                rows.append(getActivityDetail(
                    CTransferActivityID(direction, spaceID, entry.getGlobalID(), entry.getID(), versionID), entry,
                    versionID));
        }
    }
    return rows;
}

QList<CTransferActivityID> CTransferManager::getDetailActivityIDs(const CTransferActivityID& activityID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    QList<CTransferActivityID> ids;
    if (!activityID.isValid() || !activityID.isGroup()) {
        klPrintAssert("activityID.isValid() && activityID.isGroup()", __FILE__, __LINE__);
        return ids;
    }
    const unsigned int spaceID = activityID.getSpaceID();
    const CTransferTypes::Direction direction = activityID.getType();
    const auto add = [&](const auto& list) {
        for (const auto& entry : list) {
            for (const unsigned int versionID : entry.getVersionIDs())
                ids.append(CTransferActivityID(direction, spaceID, entry.getGlobalID(), entry.getID(), versionID));
        }
    };
    if (direction == CTransferTypes::Upload)
        add(m_UploadResources.value(spaceID));
    else if (direction == CTransferTypes::Download)
        add(m_DownloadResources.value(spaceID));
    return ids;
}

template <class T>
QMap<int, QVariant> CTransferManager::getActivityDetail(const CTransferActivityID& activityID, const T& entry,
                                                        unsigned int vid)
{
    if (!vid) {
        klPrintAssert("vid", __FILE__, __LINE__);
        return QMap<int, QVariant>();
    }
    const std::shared_ptr<ATransferManagerSources> sources = CTransferManagerSourcesService::current();
    const CDBVersion version = sources->getVersion(vid);
    if (!version.isValid()) {
        klPrintAssert("!vid || version.isValid()", __FILE__, __LINE__);
        return QMap<int, QVariant>();
    }
    const CDBFile file = sources->getFile(version.getFileID());
    if (!file.isValid(false)) {
        klPrintAssert("version.isEmpty() || file.isValid()", __FILE__, __LINE__);
        return QMap<int, QVariant>();
    }
    const QSharedPointer<CSpace> space = getSpace(activityID.getSpaceID());
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return QMap<int, QVariant>();
    }
    const qint64 total = entry.getBytesTotal() > 0 ? entry.getBytesTotal() : entry.getSize();
    // UserDelayed is bit 2 in the flags of both queues.
    const bool paused = (static_cast<int>(entry.getFlags()) & 2) != 0;
    QMap<int, QVariant> row;
    row.insert(CTransferListRoles::TransferActivityID,
               QVariant::fromValue(CTransferActivityID(activityID.getType(), activityID.getSpaceID(),
                                                       activityID.getGlobalID(), activityID.getTransferID(), vid)));
    row.insert(CTransferListRoles::Type, static_cast<int>(activityID.getType()));
    row.insert(CTransferListRoles::IconUrl, QString());
    row.insert(CTransferListRoles::SpaceName, space->getSpaceName());
    row.insert(CTransferListRoles::Message, file.getPath() + file.getName());
    row.insert(CTransferListRoles::DetailCount, 0);
    row.insert(CTransferListRoles::IsOpen, false);
    row.insert(CTransferListRoles::IsOpenRequested, false);
    row.insert(CTransferListRoles::IsDetail, true);
    row.insert(CTransferListRoles::TransferProgress, fraction(entry.getBytesDone(), entry.getBytesTotal()));
    row.insert(CTransferListRoles::TransferProgressDone, bytesText(entry.getBytesDone()));
    row.insert(CTransferListRoles::TransferProgressTotal, bytesText(total));
    row.insert(CTransferListRoles::TransferProgressDiff, bytesText(total - entry.getBytesDone()));
    row.insert(CTransferListRoles::SpaceIsOffline, false);
    row.insert(CTransferListRoles::SpaceHasTransferError, false);
    row.insert(CTransferListRoles::StatusText, QString());
    row.insert(CTransferListRoles::IsPaused, paused);
    row.insert(CTransferListRoles::TransferEnabled, space->getTransferEnabled(false));
    row.insert(CTransferListRoles::Size, bytesText(version.getSize()));
    return row;
}

template QMap<int, QVariant> CTransferManager::getActivityDetail<CUploadResource>(const CTransferActivityID&,
                                                                                 const CUploadResource&, unsigned int);
template QMap<int, QVariant> CTransferManager::getActivityDetail<CDownloadResource>(const CTransferActivityID&,
                                                                                   const CDownloadResource&,
                                                                                   unsigned int);

// ---- Open groups and counts --------------------------------------------------------------------------------

void CTransferManager::setDetailsRequested(const QList<CTransferActivityID>& ids)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    m_DetailsRequested = ids;
    std::sort(m_DetailsRequested.begin(), m_DetailsRequested.end());
}

bool CTransferManager::detailsRequested(const CTransferActivityID& id)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    return std::binary_search(m_DetailsRequested.constBegin(), m_DetailsRequested.constEnd(), id);
}

QPair<unsigned int, unsigned int> CTransferManager::getTransferVersionCount(unsigned int spaceID,
                                                                            QPair<bool, bool>* flags)
{
    QPair<bool, bool> local(false, false);
    QPair<bool, bool>& running = flags ? *flags : local;
    running = qMakePair(false, false);
    CMutexLocker<CRecursiveMutex> locker(this);
    QSet<unsigned int> spaces;
    if (spaceID) {
        spaces.insert(spaceID);
    } else {
        for (auto it = m_UploadResources.constBegin(); it != m_UploadResources.constEnd(); ++it)
            spaces.insert(it.key());
        for (auto it = m_DownloadResources.constBegin(); it != m_DownloadResources.constEnd(); ++it)
            spaces.insert(it.key());
    }
    QPair<unsigned int, unsigned int> counts(0, 0);
    for (const unsigned int id : qAsConst(spaces)) {
        const auto downloads = m_DownloadResources.constFind(id);
        if (downloads != m_DownloadResources.constEnd()) {
            for (const CDownloadResource& entry : *downloads)
                counts.first += static_cast<unsigned int>(entry.getVersionIDs().size());
            if (!m_ActiveDownloads.value(id).isEmpty())
                running.first = true;
        }
        const auto uploads = m_UploadResources.constFind(id);
        if (uploads != m_UploadResources.constEnd()) {
            for (const CUploadResource& entry : *uploads)
                counts.second += static_cast<unsigned int>(entry.getVersionIDs().size());
            if (!m_ActiveBlobUploads.value(id).isEmpty())
                running.second = true;
        }
    }
    return counts;
}

// ---- The order of the rows -------------------------------------------------------------------------------

bool CTransferManager::comparator(const QMap<int, QVariant>& a, const QMap<int, QVariant>& b, int role,
                                  Qt::SortOrder order)
{
    Q_UNUSED(role)
    Q_UNUSED(order)
    const CTransferActivityID idA = a.value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>();
    const CTransferActivityID idB = b.value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>();

    // 1. Uploads before downloads.
    if (idA.getType() != idB.getType())
        return static_cast<int>(idA.getType()) < static_cast<int>(idB.getType());

    // 2. Spaces by name. Two Spaces of the same name are told apart by their
    //    IDs: treating them as one would leave their rows equivalent to each
    //    other while the rules below order them within each Space, which is
    //    no strict weak order, and the groups of the two could interleave.
    if (idA.getSpaceID() != idB.getSpaceID()) {
        const QVariant nameA = a.value(CTransferListRoles::SpaceName);
        const QVariant nameB = b.value(CTransferListRoles::SpaceName);
        if (CVariantHelper::lessThan(nameA, nameB))
            return true;
        if (CVariantHelper::lessThan(nameB, nameA))
            return false;
        return idA.getSpaceID() < idB.getSpaceID();
    }

    // 3. The group row heads its details.
    const bool groupA = idA.isGroup();
    const bool groupB = idB.isGroup();
    if (groupA != groupB)
        return groupA;
    // Two group rows of one direction and Space are one row twice; a row
    // compared with itself is no fault.
    if (groupA && &a != &b)
        klPrintAssert("a_activityID.isDetail() && b_activityID.isDetail()", __FILE__, __LINE__);

    // 4. Running before paused.
    const bool pausedA = a.value(CTransferListRoles::IsPaused).toBool();
    const bool pausedB = b.value(CTransferListRoles::IsPaused).toBool();
    if (pausedA != pausedB)
        return !pausedA;

    // 5. The furthest transfer first.
    const QVariant progressA = a.value(CTransferListRoles::TransferProgress);
    const QVariant progressB = b.value(CTransferListRoles::TransferProgress);
    if (CVariantHelper::greaterThan(progressA, progressB))
        return true;
    if (CVariantHelper::greaterThan(progressB, progressA))
        return false;

    // 6. By ID.
    return idA < idB;
}
