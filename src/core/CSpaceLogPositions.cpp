// How far a Space has read its two logs on the server, and the blob
// clean-up cycle that waits for both logs to reach the ends the server named
// before telling it which blobs are still in use.
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CHostTransfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

bool activePhase(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

} // namespace

// ---- Log positions --------------------------------------------------------------------------

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getLogPositionNoLock(const QString& text) const
{
    return ::getLogPosition(d->m_SpaceUrl, text, static_cast<int>(d->m_LogPageSize));
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getLogPosition(QString text) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(text);
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getLogPosition(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? d->m_LogPosition
                                                                             : d->m_SnapshotLogPosition);
}

QString CSpace::getLogPositionText(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? d->m_LogPosition : d->m_SnapshotLogPosition;
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getBlobCleanupLogPosition(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? d->m_BlobCleanupLogPosition
                                                                             : d->m_BlobCleanupSnapshotLogPosition);
}

QSharedPointer<ATransferProtocol::CLogPos> CSpace::getPointInTimeRecoveryLogPosition(CTransferTypes::Type type) const
{
    KL_SPACE_LOCK(LK_Read);
    return getLogPositionNoLock(type == CTransferTypes::DB_TRANSFERIN_MESSAGE
                                    ? d->m_PointInTimeRecoveryLogPosition
                                    : d->m_PointInTimeRecoverySnapshotLogPosition);
}

bool CSpace::setLogPosition(CTransferTypes::Type type, const QString& position, bool storeInDB, bool* changed)
{
    if (changed)
        *changed = false;
    if (type != CTransferTypes::DB_TRANSFERIN_MESSAGE && type != CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE) {
        klPrintAssert("(logType == CTransferTypes::DB_TRANSFERIN_MESSAGE) || (logType == "
                      "CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE)",
                      __FILE__, __LINE__);
        return false;
    }
    const bool message = type == CTransferTypes::DB_TRANSFERIN_MESSAGE;
    bool moved = false;
    {
        KL_SPACE_LOCK(storeInDB ? LK_DatabaseWrite : LK_Write);
        QString& stored = message ? d->m_LogPosition : d->m_SnapshotLogPosition;
        const QSharedPointer<ATransferProtocol::CLogPos> next = getLogPositionNoLock(position);
        const QSharedPointer<ATransferProtocol::CLogPos> current = getLogPositionNoLock(stored);
        // Without position objects (no storage protocol with positions) the
        // texts decide.
        const bool same = next && current ? next->isSamePosition(*current) : position == stored;
        if (!same) {
            if (storeInDB && !CDBAPI().updateLogPosition(m_SpaceID, position, type))
                return false;
            stored = position;
            moved = true;
        }
    }
    if (changed)
        *changed = moved;
    if (moved && message)
        emit doSpaceModified(m_SpaceID);
    return true;
}

bool CSpace::hasReachedMaxLogPos(CTransferTypes::Type type, bool pointInTime) const
{
    KL_SPACE_LOCK(LK_Read);
    if (d->m_Mode != M_PointInTimeRecovery && d->m_Phase != P_CLEANUP_BLOBS)
        return false;
    if (pointInTime ? d->m_Mode != M_PointInTimeRecovery : d->m_Phase != P_CLEANUP_BLOBS) {
        klPrintAssert("pit ? (d->m_Mode == M_PointInTimeRecovery) : (d->m_Phase == P_CLEANUP_BLOBS)", __FILE__,
                      __LINE__);
        return false;
    }
    const bool message = type == CTransferTypes::DB_TRANSFERIN_MESSAGE;
    const QString& target = pointInTime ? (message ? d->m_PointInTimeRecoveryLogPosition
                                                   : d->m_PointInTimeRecoverySnapshotLogPosition)
                                        : (message ? d->m_BlobCleanupLogPosition : d->m_BlobCleanupSnapshotLogPosition);
    const QSharedPointer<ATransferProtocol::CLogPos> targetPos = getLogPositionNoLock(target);
    const QSharedPointer<ATransferProtocol::CLogPos> storedPos =
        getLogPositionNoLock(message ? d->m_LogPosition : d->m_SnapshotLogPosition);
    // Positions that cannot be made into objects cannot be compared.
    if (!targetPos || !storedPos)
        return false;
    return !(*storedPos < *targetPos);
}

// ---- Clean-up flags ---------------------------------------------------------------------------

bool CSpace::isCleanupBlobsRequested() const
{
    return m_CleanupBlobsRequested.load();
}

void CSpace::setCleanupBlobsRequested(bool requested)
{
    m_CleanupBlobsRequested.store(requested);
    if (requested)
        scheduleLogPollerAsap();
    else
        m_LogPollerReadyForCleanupBlobs.store(false);
}

bool CSpace::isLogPollerReadyForCleanupBlobs() const
{
    return m_LogPollerReadyForCleanupBlobs.load();
}

void CSpace::setLogPollerReadyForCleanupBlobs(bool ready)
{
    m_LogPollerReadyForCleanupBlobs.store(ready);
    if (ready) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->schedulePhaseTaskAsap();
    }
}

void CSpace::resetCoordinationFlags()
{
    m_SnapshotRequested.store(false);
    m_SnapshotInProgress.store(false);
    m_LogPollerReadyForSnapshot.store(false);
    m_RecoverPointInTimeSnapshotRequested.store(false);
    m_LogPollerReadyForRecoverPointInTimeSnapshot.store(false);
    m_CleanupBlobsRequested.store(false);
    m_LogPollerReadyForCleanupBlobs.store(false);
}

// ---- Server versions ---------------------------------------------------------------------------

bool CSpace::isServerAtLeast(int major, int minor, int patch) const
{
    const std::array<int, 3> version = getServerVersion();
    if (version[0] != major)
        return version[0] > major;
    if (version[1] != minor)
        return version[1] > minor;
    return version[2] >= patch;
}

bool CSpace::isServer362orLater() const
{
    return isServerAtLeast(3, 6, 2);
}

bool CSpace::isServer37orLater() const
{
    return isServerAtLeast(3, 7, 0);
}

bool CSpace::isServer372orLater() const
{
    return isServerAtLeast(3, 7, 2);
}

bool CSpace::isServer375orLater() const
{
    return isServerAtLeast(3, 7, 5);
}

// ---- The last trash task's position ---------------------------------------------------------------

CKL2Protocol::CKL2LogPos CSpace::getLastTrashTaskLogPos() const
{
    KL_SPACE_LOCK(LK_Read);
    return CKL2Protocol::CKL2LogPos(
        d->m_Statistics.get<QString>(CSpaceStatistics::LastTrashTaskLogPosition, QString()));
}

bool CSpace::setLastTrashTaskLogPos(const QString& position)
{
    KL_SPACE_LOCK(LK_DatabaseWrite);
    return d->m_Statistics.set(CSpaceStatistics::LastTrashTaskLogPosition, QVariant(position), true, false);
}

// ---- Blob clean-up ---------------------------------------------------------------------------------

bool CSpace::initBlobCleanup()
{
    const Phase phase = getPhase();
    // A clean-up under way was started by these same checks: a second
    // start is answered without asking the server again.
    if (phase == P_CLEANUP_BLOBS && isCleanupBlobsRequested())
        return true;
    if (!(activePhase(phase) || phase == P_PIT_RECOVERED)) {
        klPrintAssert("ACTIVE_PHASE(getPhase()) || (getPhase() == P_PIT_RECOVERED)", __FILE__, __LINE__);
        return false;
    }
    if (!CRightMap::isAdmin(getLocalUserRights())) {
        klPrintAssert("CRightMap::isAdmin(getLocalUserRights())", __FILE__, __LINE__);
        return false;
    }
    if (!isZODa3Compatible() || !isServer37orLater())
        return false;
    if (isCleanupBlobsRequested())
        return true;

    PhaseOptions options = getPhaseOptions();
    CSettings* settings = CSettings::instance();
    if (settings && settings->getSettingAsBool(CSetting::EnableCreateSnapshot) && phase == P_PIT_RECOVERED)
        options |= PF_ForceCreateSnapshot;

    QPair<QString, QString> positions;
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer =
            CHostTransfer::create(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress);
        ok = transfer->initClup(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(), positions);
        printDebugResult(transfer->m_Result);
    }
    if (!ok)
        return false;
    if (positions.first.isEmpty()) {
        klPrintAssert("!data.first.isEmpty()", __FILE__, __LINE__);
        return false;
    }

    bool phaseChanged = false;
    bool snapshotLogReached = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.updateSpaceValueString(m_SpaceID, QStringLiteral("BlobCleanupLogPosition"), positions.first) ||
            !api.updateSpaceValueString(m_SpaceID, QStringLiteral("BlobCleanupSnapshotLogPosition"),
                                        positions.second))
            return false;
        // The phase change joins the transaction; memory follows the commit.
        const QString oldMessage = d->m_BlobCleanupLogPosition;
        const QString oldSnapshot = d->m_BlobCleanupSnapshotLogPosition;
        d->m_BlobCleanupLogPosition = positions.first;
        d->m_BlobCleanupSnapshotLogPosition = positions.second;
        if (!setPhaseAndOptions(P_CLEANUP_BLOBS, options, phaseChanged) || !transaction.commit()) {
            d->m_BlobCleanupLogPosition = oldMessage;
            d->m_BlobCleanupSnapshotLogPosition = oldSnapshot;
            return false;
        }
        d->m_Statistics.setRequested(true);
        snapshotLogReached = hasReachedMaxLogPos(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, false);
    }
    setCleanupBlobsRequested(true);
    if (phaseChanged) {
        toggleTasks(true, snapshotLogReached);
        if (CSpaceManager* manager = CSpaceManager::instance()) {
            manager->scheduleStatisticsPollerAsap();
            manager->schedulePhaseTaskAsap();
        }
    }
    return true;
}

bool CSpace::completeBlobCleanup(bool cancel)
{
    const Phase phase = getPhase();
    if (!(activePhase(phase) || phase == P_CLEANUP_BLOBS)) {
        klPrintAssert("ACTIVE_PHASE(getPhase()) || (getPhase() == P_CLEANUP_BLOBS)", __FILE__, __LINE__);
        return false;
    }
    if (!CRightMap::isAdmin(getLocalUserRights())) {
        klPrintAssert("CRightMap::isAdmin(getLocalUserRights())", __FILE__, __LINE__);
        return false;
    }
    if (!isZODa3Compatible() || !isServer37orLater())
        return false;
    if (!cancel && !(isCleanupBlobsRequested() && isLogPollerReadyForCleanupBlobs()))
        return false;

    const QByteArray document = getBlobListDataForCleanup(cancel);
    // Without the list of blobs in use the server would delete blobs that
    // are still needed: stop as if the server had refused.
    if (document.isEmpty()) {
        setCleanupBlobsRequested(false);
        return false;
    }
    bool ok = false;
    {
        const std::unique_ptr<CHostTransfer> transfer =
            CHostTransfer::create(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress);
        const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
        ok = transfer->compClup(m_SpaceID, getSpaceURL(), getSpaceServerFlags(), getRestoreID(),
                                account ? account->getRegUserName() : QString(), document);
        printDebugResult(transfer->m_Result);
    }
    if (!ok) {
        setCleanupBlobsRequested(false);
        return false;
    }

    bool phaseChanged = false;
    bool result = false;
    PhaseOptions options;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        options = d->m_PhaseOptions;
        result = setPhase(P_ACTIVE, phaseChanged);
        if (result) {
            d->m_Statistics.set(CSpaceStatistics::BlobCleanupPhase, QVariant(cancel ? 0 : 2), true, false);
            d->m_Statistics.setRequested(true);
        }
    }
    if (result && phaseChanged) {
        if (CSpaceManager* manager = CSpaceManager::instance()) {
            manager->scheduleStatisticsPollerAsap();
            manager->schedulePhaseTaskAsap();
        }
        CSettings* settings = CSettings::instance();
        if (settings && settings->getSettingAsBool(CSetting::EnableCreateSnapshot) &&
            options.testFlag(PF_ForceCreateSnapshot))
            scheduleSnapshotAsap();
    }
    return result;
}

QByteArray CSpace::getBlobListDataForCleanup(bool cancel) const
{
    QJsonObject document;
    {
        KL_SPACE_LOCK(LK_Read);
        if (cancel) {
            const QSharedPointer<ATransferProtocol::CLogPos> start = getLogPositionNoLock(QString());
            const QString text = start ? start->toString() : QString();
            document.insert(QStringLiteral("logp"), text);
            document.insert(QStringLiteral("slogp"), text);
        } else {
            document.insert(QStringLiteral("logp"), d->m_BlobCleanupLogPosition);
            document.insert(QStringLiteral("slogp"), d->m_BlobCleanupSnapshotLogPosition);
        }
    }
    if (!cancel) {
        CDBAPI api;
        QJsonArray published;
        CDBQuery rows = api.getPublishedBlobsInUse(m_SpaceID);
        if (!rows.isActive()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return QByteArray();
        }
        while (rows.next()) {
            QJsonObject entry;
            entry.insert(QStringLiteral("gid"), rows.valueAsString(QStringLiteral("GlobalID")));
            const qint64 expiry = static_cast<qint64>(rows.valueAsDouble(QStringLiteral("ExpiryTime")));
            if (expiry != 0)
                entry.insert(QStringLiteral("expi"), expiry);
            const unsigned int flags = rows.valueAsUInt(QStringLiteral("PublishFlags"));
            entry.insert(QStringLiteral("u_p"), (flags & 0x1) ? QStringLiteral(":1") : QStringLiteral(":0"));
            published.append(entry);
        }
        unsigned int count = 0;
        QSet<QByteArray> blobs;
        if (!api.getBlobsInUse(m_SpaceID, count, &blobs)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return QByteArray();
        }
        QJsonArray data;
        for (const QByteArray& blob : qAsConst(blobs))
            data.append(QString::fromLatin1(blob));
        document.insert(QStringLiteral("public"), published);
        document.insert(QStringLiteral("data"), data);
    }
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}
