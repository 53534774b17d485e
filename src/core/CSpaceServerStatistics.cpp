// What the host server knows about a Space: the statistics the poller
// fetches (kept as CSpaceStatistics) and how the Space reacts to them, the
// server's change list turned into activity entries, and the number of
// versions the server keeps per file.
#include "core/CSpace.h"

#include "core/AUserManager.h"
#include "core/CMember.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CHostTransfer.h"

#include <cmath>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

double percentOf(quint64 used, quint64 limit)
{
    // A zero limit with use is infinitely over it; zero over zero is no
    // number and never above a threshold.
    return static_cast<double>(used) / static_cast<double>(limit) * 100.0;
}

quint64 detailValue(const QVariantMap& details, const char* key)
{
    bool ok = false;
    const quint64 value = details.value(QString::fromLatin1(key)).toULongLong(&ok);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return value;
}

} // namespace

// ---- The statistics ---------------------------------------------------------------------------------

qint64 CSpace::getStatsSetTime() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.getSetTime();
}

void CSpace::setStatsSetTime(qint64 ms)
{
    KL_SPACE_LOCK(LK_Write);
    d->m_Statistics.setSetTime(ms);
}

bool CSpace::hasStatisticsRetrievedFromServer() const
{
    KL_SPACE_LOCK(LK_Read);
    if (d->m_SpaceUrl.getType() == CTransferUrl::eDAV || d->m_SpaceUrl.getUserName().toULongLong() == 0)
        return true;
    return d->m_Statistics.getSetTime() != 0;
}

CSpaceStatistics CSpace::getStatistics() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics;
}

void CSpace::requestStatisticsAsap()
{
    KL_SPACE_LOCK(LK_Write);
    d->m_Statistics.setRequested(true);
}

bool CSpace::isStatisticsRequestedAsap() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.isRequested();
}

void CSpace::refreshSpaceStatistics()
{
    requestStatisticsAsap();
    if (CSpaceManager* manager = CSpaceManager::instance())
        manager->scheduleStatisticsPollerAsap();
}

bool CSpace::shouldFetchSpaceStatistics() const
{
    if (!isEnabled() || !getTransferEnabled(true))
        return false;
    const Phase phase = getPhase();
    return SYNC_PHASE(phase) || phase == P_PIT_RECOVERED || phase == P_CLEANUP_BLOBS;
}

quint64 CSpace::getDepotVolumeLimit() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.get<quint64>(CSpaceStatistics::DepotDiskLimit, 0);
}

quint64 CSpace::getDepotVolumeAct() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_Statistics.get<quint64>(CSpaceStatistics::DepotDiskUsed, 0);
}

void CSpace::setStatisticValues(const CSpaceStatistics::CStatisticValues& values, bool force)
{
    if (values.isEmpty())
        return;
    qint64 previous = 0;
    quint64 rcMax = 0;
    quint64 rcLast = 0;
    qint64 changeMax = -1;
    quint64 changeLast = 0;
    bool report = false;
    quint64 trafficLimit = 0;
    quint64 trafficUsed = 0;
    quint64 diskLimit = 0;
    quint64 diskUsed = 0;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        previous = d->m_Statistics.getSetTime();
        if (!d->m_Statistics.updateStats(values)) {
            KL_CRITICAL << "failed to update statistics:" << m_SpaceID;
            return;
        }
        const CSpaceStatistics& stats = d->m_Statistics;
        rcMax = stats.get<quint64>(CSpaceStatistics::ReadConfirmationMaxId, 0);
        rcLast = d->m_LastReadConfirmationRemoteID;
        changeMax = stats.get<qint64>(CSpaceStatistics::LastServerChangeId, -1);
        changeLast = d->m_LastServerChangeRemoteID;
        if (!d->m_NearMaximumReported) {
            trafficLimit = stats.get<quint64>(CSpaceStatistics::DepotTrafficLimit, 0);
            trafficUsed = stats.get<quint64>(CSpaceStatistics::DepotTrafficUsed, 0);
            diskLimit = stats.get<quint64>(CSpaceStatistics::DepotDiskLimit, 0);
            diskUsed = stats.get<quint64>(CSpaceStatistics::DepotDiskUsed, 0);
            const double traffic = percentOf(trafficUsed, trafficLimit);
            const double disk = percentOf(diskUsed, diskLimit);
            CSettings* settings = CSettings::instance();
            const double suppress =
                settings ? static_cast<double>(settings->getSettingAsInt(CSetting::SuppressDepotLimitWarning)) : 0.0;
            report = traffic > 80.0 || (disk > 80.0 && disk > suppress);
            if (report)
                d->m_NearMaximumReported = true;
        }
    }
    if (report)
        emit doSpaceTrafficOrUsageNearMaximum(m_SpaceID, trafficLimit, trafficUsed, diskLimit, diskUsed);
    emit doSpaceModified(m_SpaceID);
    if (previous == 0 || force) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->schedulePhaseTaskAsap();
        toggleTransferTasks();
    }
    if (rcMax > rcLast)
        scheduleReadConfirmationTaskAsap();
    if (changeMax > static_cast<qint64>(changeLast))
        refreshHostServerChangeList();
}

// ---- The server's change list -----------------------------------------------------------------------

bool CSpace::refreshHostServerChangeList()
{
    if (!isZODa3Compatible() || !isServer375orLater())
        return false;
    QList<ATransfer::CSpaceChangesData> changes;
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer =
            CHostTransfer::create(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress);
        ok = transfer->listChng(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(), changes);
        printDebugResult(transfer->m_Result);
    }
    // A failed request is no empty list: nothing is known, nothing written.
    if (!ok)
        return false;

    quint64 newest = 0;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBAPI api;
        QSet<unsigned long long> known;
        if (!changes.isEmpty()) {
            bool read = false;
            known = api.getAllRemoteLogIDs(m_SpaceID, &read);
            if (!read)
                return false;
        }
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        for (const ATransfer::CSpaceChangesData& change : qAsConst(changes)) {
            newest = qMax(newest, change.mChangeId);
            if (known.contains(change.mChangeId))
                continue;
            CDBLogType::LogType type = CDBLogType::LT_None;
            if (change.mWhat == QLatin1String("meta-options")) {
                bool converted = false;
                const quint32 metaType = change.mChange.value(QStringLiteral("mtyp")).toUInt(&converted);
                if (!converted)
                    return failed("ok", __FILE__, __LINE__);
                if (metaType == 1 || (metaType == 1000 && !change.mAdmin.isEmpty()))
                    type = CDBLogType::LT_MetaOptionsChanged;
            } else if (change.mWhat == QLatin1String("snapshot-restored")) {
                type = CDBLogType::LT_SnapshotRestored;
            } else if (change.mWhat == QLatin1String("snapshot-options")) {
                type = CDBLogType::LT_SnapshotOptionsChanged;
            } else if (change.mWhat == QLatin1String("snapshot-deleted")) {
                type = CDBLogType::LT_SnapshotDeleted;
            } else if (change.mWhat == QLatin1String("cleanup-files")) {
                type = CDBLogType::LT_SpaceBlobsCleanedUp;
            } else if (change.mWhat == QLatin1String("space-deleted")) {
                type = CDBLogType::LT_SpaceDeletedOnServer;
            } else if (change.mWhat == QLatin1String("space-undeleted")) {
                type = CDBLogType::LT_SpaceUnDeletedOnServer;
            }
            if (type == CDBLogType::LT_None)
                continue;

            const QString name = !change.mUser.isEmpty() ? change.mUser : change.mAdmin;
            const QString email = !change.mUser.isEmpty() ? change.mEmail : QString();
            quint32 userID = 0;
            quint32 addressID = 0;
            if (const CSpaceUser* member = getUserByUserNameOrEmail(name, email)) {
                userID = member->getUserID();
                addressID = member->getAddressID();
            } else {
                const std::shared_ptr<AUserManager> users = CUserManagerService::current();
                addressID = users->getAddressBook(name, email);
                if (!addressID) {
                    bool changed = false;
                    if (!users->updateAddressBook(name, QString(), email, QString(), 3, addressID, changed) ||
                        !addressID)
                        return false;
                }
            }

            CDBLog entry;
            entry.setType(type);
            entry.setTimestamp(change.mWhen);
            entry.setFlags(CDBLogFlags::LF_Synchronized | CDBLogFlags::LF_Remote);
            entry.setSpaceID(m_SpaceID);
            entry.setUserID(userID);
            entry.setDeviceID(0);
            entry.setAddressID(addressID);
            entry.setRemoteID(change.mChangeId);
            const QVariantMap& details = change.mChange;
            if (!details.isEmpty()) {
                if (!details.contains(QStringLiteral("type")))
                    klPrintAssert("data.details.contains(\"type\")", __FILE__, __LINE__);
                const QString detailType = details.value(QStringLiteral("type")).toString();
                struct MetaOf
                {
                    const char* key;
                    CDBLogMetaType::LogMetaType meta;
                };
                QList<MetaOf> metas;
                if (type == CDBLogType::LT_MetaOptionsChanged && detailType == QLatin1String("metaoptions")) {
                    metas = {{"mtyp", CDBLogMetaType::LMT_MetaOptionsType},
                             {"mq", CDBLogMetaType::LMT_MetaOptionsEnabled},
                             {"mage", CDBLogMetaType::LMT_MetaOptionsMaxAge}};
                } else if (type == CDBLogType::LT_SnapshotOptionsChanged && detailType == QLatin1String("change")) {
                    metas = {{"snfreq", CDBLogMetaType::LMT_PointInTimeSnapshotFrequency},
                             {"snq", CDBLogMetaType::LMT_PointInTimeSnapshotEnabled},
                             {"snmage", CDBLogMetaType::LMT_PointInTimeSnapshotMaxAge}};
                } else if ((type == CDBLogType::LT_SnapshotRestored || type == CDBLogType::LT_SnapshotDeleted) &&
                           (detailType == QLatin1String("restore") || detailType == QLatin1String("delsnap"))) {
                    metas = {{"flag", CDBLogMetaType::LMT_PointInTimeSnapshotFlags},
                             {"ctim", CDBLogMetaType::LMT_PointInTimeSnapshotCreateTime},
                             {"mtim", CDBLogMetaType::LMT_PointInTimeSnapshotModifyTime}};
                } else if (type == CDBLogType::LT_SpaceBlobsCleanedUp && detailType == QLatin1String("cleanup")) {
                    metas = {{"stim", CDBLogMetaType::LMT_BlobCleanupStartTime}};
                }
                for (const MetaOf& meta : qAsConst(metas)) {
                    if (details.contains(QString::fromLatin1(meta.key)))
                        entry.addMeta(meta.meta, detailValue(details, meta.key));
                }
            }
            if (!entry.insert())
                return false;
        }
        if (newest != d->m_LastServerChangeRemoteID &&
            !api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("LastServerChangeRemoteID"),
                                      static_cast<unsigned long long>(newest)))
            return false;
        if (!transaction.commit())
            return false;
        d->m_LastServerChangeRemoteID = newest;
    }
    emit doSpaceModified(m_SpaceID);
    return true;
}

// ---- Versions kept on the server --------------------------------------------------------------------

bool CSpace::setServerVersionCount(quint32 value, bool sendEvent, CEvent* event)
{
    if (sendEvent && event)
        return failed("!(sendEvent && event)", __FILE__, __LINE__);
    if (isDataRetentionEnabled() && value != 0xFFFFFFFFu)
        return failed("!isDataRetentionEnabled() || (value == (quint32)-1L)", __FILE__, __LINE__);
    if (value == getServerVersionCount())
        return true;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        const quint32 old = d->m_ServerVersionCount;
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.updateSpaceValueUInt(m_SpaceID, QStringLiteral("ServerVersionCount"), value))
            return false;
        auto entryFor = [&](const CMember& member, const QDateTime& when, CDBLogFlags::LogFlags flags) {
            CDBLog entry;
            entry.setType(CDBLogType::LT_SpaceMaxVersionsOnServerChanged);
            entry.setTimestamp(when);
            entry.setFlags(flags);
            entry.setSpaceID(m_SpaceID);
            entry.setUserID(member.getUserID());
            entry.setDeviceID(member.getDeviceID());
            entry.setAddressID(member.getAddressID());
            entry.addMeta(CDBLogMetaType::LMT_SpaceMaxVersionsOnServer, old);
            entry.addMeta(CDBLogMetaType::LMT_NewSpaceMaxVersionsOnServer, value);
            return entry;
        };
        if (sendEvent) {
            CEvent out(CEvent::ET_SetServerVersionCount);
            out.m_Header.initHeader(m_SpaceID);
            out.m_SetServerVersionCountEvent.setServerVersionCount(value);
            CMember member;
            if (!getLocalMember(member))
                return failed("ok", __FILE__, __LINE__);
            CDBLog entry = entryFor(member, out.getEventTimeStamp(), CDBLogFlags::LF_None);
            if (!entry.insert())
                return failed("ok", __FILE__, __LINE__);
            out.m_Header.setLogID(entry.getID());
            CSpaceManager* manager = CSpaceManager::instance();
            if (!manager || !manager->insertEventOut(this, out)) {
                KL_CRITICAL << "Failed to insert an event?" << m_SpaceID;
                return false;
            }
        } else if (event && !event->m_Header.isOwnReadBackEvent(m_SpaceID)) {
            CMember member;
            if (!getMemberByGlobalDeviceID(QString::fromLatin1(event->getUserGlobalID()), member))
                return failed("ok", __FILE__, __LINE__);
            CDBLog entry = entryFor(member, event->getEventTimeStamp(), CDBLogFlags::LF_Synchronized);
            if (!entry.insert())
                return failed("ok", __FILE__, __LINE__);
        }
        if (!transaction.commit())
            return false;
        d->m_ServerVersionCount = value;
    }
    emit doSpaceModified(m_SpaceID);
    if (sendEvent)
        scheduleMessageBuilderAsap();
    return true;
}

// ---- Counted locally ---------------------------------------------------------------------------------

CSpace::CLocalSpaceStatistics CSpace::getLocalSpaceStatistics() const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_LocalStatistics;
}

bool CSpace::hasTotalCountAndSizeInfo() const
{
    const CLocalSpaceStatistics local = getLocalSpaceStatistics();
    return local.totalFileCount && local.totalSize;
}

bool CSpace::hasLocalCountAndSizeInfo() const
{
    const CLocalSpaceStatistics local = getLocalSpaceStatistics();
    return local.localFileCount && local.localSize;
}

bool CSpace::hasTrashedCountAndSizeInfo() const
{
    const CLocalSpaceStatistics local = getLocalSpaceStatistics();
    return local.trashedFileCount && local.trashedSize;
}

bool CSpace::hasPointInTimeCountAndSizeInfo() const
{
    const CLocalSpaceStatistics local = getLocalSpaceStatistics();
    return local.pointInTimeSnapshotCount && local.pointInTimeSnapshotSize;
}

qint64 CSpace::getTotalFileCount() const { return getLocalSpaceStatistics().totalFileCount.value(); }
qint64 CSpace::getLocalFileCount() const { return getLocalSpaceStatistics().localFileCount.value(); }
qint64 CSpace::getTrashedFileCount() const { return getLocalSpaceStatistics().trashedFileCount.value(); }
qint64 CSpace::getPointInTimeSnapshotCount() const { return getLocalSpaceStatistics().pointInTimeSnapshotCount.value(); }
qint64 CSpace::getTotalSize() const { return getLocalSpaceStatistics().totalSize.value(); }
qint64 CSpace::getLocalSize() const { return getLocalSpaceStatistics().localSize.value(); }
qint64 CSpace::getTrashedSize() const { return getLocalSpaceStatistics().trashedSize.value(); }
qint64 CSpace::getPointInTimeSnapshotSize() const { return getLocalSpaceStatistics().pointInTimeSnapshotSize.value(); }

bool CSpace::refreshTotalFileCountAndSize()
{
    unsigned long long count = 0;
    unsigned long long size = 0;
    if (!CDBAPI().getFileCountAndSize(m_SpaceID, count, size))
        return false;
    KL_SPACE_LOCK(LK_Write);
    d->m_LocalStatistics.totalFileCount = qint64(count);
    d->m_LocalStatistics.totalSize = qint64(size);
    return true;
}

bool CSpace::refreshLocalFileCountAndSize()
{
    unsigned long long count = 0;
    unsigned long long size = 0;
    if (!CDBAPI().getLocalFileCountAndSize(m_SpaceID, count, size))
        return false;
    KL_SPACE_LOCK(LK_Write);
    d->m_LocalStatistics.localFileCount = qint64(count);
    d->m_LocalStatistics.localSize = qint64(size);
    return true;
}

bool CSpace::refreshTrashedFileCountAndSize()
{
    unsigned long long count = 0;
    unsigned long long size = 0;
    if (!CDBAPI().getTrashedFileCountAndSize(m_SpaceID, count, size))
        return false;
    KL_SPACE_LOCK(LK_Write);
    d->m_LocalStatistics.trashedFileCount = qint64(count);
    d->m_LocalStatistics.trashedSize = qint64(size);
    return true;
}

bool CSpace::refreshPointInTimeSnapshotCountAndSize()
{
    if (!isZODa3Compatible() || !isServer37orLater())
        return true;
    const bool refreshed = refreshPointInTimeRecoverySnapshots();
    if (refreshed) {
        KL_SPACE_LOCK(LK_Write);
        qint64 size = 0;
        for (const ATransfer::CSpacePITSnapshotData& entry : qAsConst(d->m_PointInTimeSnapshots)) {
            if (entry.mSize >= 1)
                size += entry.mSize;
        }
        d->m_LocalStatistics.pointInTimeSnapshotCount = qint64(d->m_PointInTimeSnapshots.size());
        d->m_LocalStatistics.pointInTimeSnapshotSize = size;
    }
    return refreshed;
}
