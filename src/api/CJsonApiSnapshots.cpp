// The point-in-time snapshots a host server keeps of a Space: list, create,
// delete, and make the previewed one permanent. Every snapshot action of the
// API passes one rule set first; the Space itself talks to the server, inside
// the request.
#include "api/CJsonApi.h"

#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "transfer/ATransfer.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferTypes.h"

#include <array>

namespace {

bool jsonApiSnapshotsSupported(const QSharedPointer<CSpace>& space)
{
    if (!space->isZODa3Compatible())
        return false;
    const std::array<int, 3> version = space->getServerVersion();
    return version >= std::array<int, 3>{{3, 7, 0}};
}

QVariant jsonApiSnapshotToVariant(const ATransfer::CSpacePITSnapshotData& snapshot)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("id"), static_cast<qulonglong>(snapshot.mSnapshotId));
    entry.insert(QStringLiteral("createTime"), snapshot.mCreateTime);
    entry.insert(QStringLiteral("modifyTime"), snapshot.mModifyTime);
    entry.insert(QStringLiteral("isUserCreated"), (snapshot.mFlags & 0x1) != 0);
    entry.insert(QStringLiteral("size"), static_cast<qlonglong>(snapshot.mSize < 0 ? -1 : snapshot.mSize));
    return entry;
}

bool jsonApiSnapshotBusy(const QSharedPointer<CSpace>& space)
{
    return space->hasToForceSnapshot() || space->isSnapshotRequested() || space->isSnapshotInProgress();
}

bool jsonApiSnapshotCreateEnabled()
{
    CSettings* settings = CKernel::sSettings();
    return settings && settings->getSettingAsBool(CSetting::EnableCreateSnapshot);
}

} // namespace

QString CJsonApi::checkSnapshotAction(const QSharedPointer<CSpace>& space, SnapshotAction action) const
{
    if (!space || !jsonApiSnapshotsSupported(space))
        return tr("Server does not support Point-in-time Recovery");
    if (!space->getTransferEnabled(false))
        return tr("Synchronization for this Space is currently disabled", "SPACEFOLDER");
    if (!CRightMap::isAdmin(space->getLocalUserRights(true)))
        return tr("Insufficient rights");
    if (!(uint(space->getSpaceServerFlags()) & 0x4u))
        return tr("Point-in-time snapshots are disabled on the server");

    const CSpace::Phase phase = space->getPhase();
    switch (action) {
    case SnapshotRestore:
        if (phase == CSpace::P_USER_LEFT_ARCHIVE || phase == CSpace::P_USER_LEFT_ARCHIVE_DELINFS ||
            phase == CSpace::P_ARCHIVED || phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS)
            return tr("Synchronization for this Space is currently disabled", "SPACEFOLDER");
        break;
    case SnapshotCommit:
        if (phase != CSpace::P_PIT_RECOVERED)
            return tr("Space is not in snapshot-preview mode", "SPACEFOLDER");
        break;
    case SnapshotSettings:
    case SnapshotCreate:
    case SnapshotDelete:
        if (phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS)
            return tr("Space needs to be active", "SPACEFOLDER");
        if (action == SnapshotSettings)
            return QString();
        break;
    }

    if (action == SnapshotCreate) {
        const quint32 status = space->getSpaceStatus(CSpace::SST_TransferOut) | space->getSpaceStatus(CSpace::SST_Log);
        if (status & ATransfer::eHostServerStatusDepotLimitExceeded)
            return tr("Depot storage limit reached");
        if (space->isOffline())
            return tr("Space is offline", "SPACEFOLDER");
        if (jsonApiSnapshotCreateEnabled() && jsonApiSnapshotBusy(space))
            return tr("An automatic snapshot is currently being created, manual snapshot creation is temporarily "
                      "disabled");
        const QSharedPointer<ATransferProtocol::CLogPos> current =
            space->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        const QSharedPointer<ATransferProtocol::CLogPos> newest =
            space->getMostRecentPointInTimeRecoveryLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        if (!current || !newest || *current < *newest)
            return tr("There is already a more recent snapshot");
    }
    if ((action == SnapshotRestore || action == SnapshotDelete) && space->isRecoverPointInTimeSnapshotRequested())
        return tr("Snapshot recovery already in progress");
    if (action == SnapshotCommit && space->isDataRetentionDeleteGuardEnabled())
        return tr("Snapshot recovery not allowed due to data retention policy");
    return QString();
}

QVariant CJsonApi::getSnapshots()
{
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    return getSpaceNoLockByID(spaceId ? *spaceId : 0u, [this](const QSharedPointer<CSpace>& space) -> QVariant {
        if (!jsonApiSnapshotsSupported(space))
            return jsonError(UnknownError, tr("Server does not support Point-in-time Recovery"));
        if (!space->refreshPointInTimeRecoverySnapshots())
            return jsonError(InternalError, tr("Failed to refresh Snapshot list"));
        // The map is ordered by snapshot id already.
        QVariantList list;
        const QMap<quint64, ATransfer::CSpacePITSnapshotData> snapshots = space->getPITRecoverySnapshots();
        for (const ATransfer::CSpacePITSnapshotData& snapshot : snapshots)
            list.append(jsonApiSnapshotToVariant(snapshot));
        return list;
    });
}

QVariant CJsonApi::createSnapshot()
{
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    return getSpaceNoLockByID(spaceId ? *spaceId : 0u, [this](const QSharedPointer<CSpace>& space) -> QVariant {
        const QString refused = checkSnapshotAction(space, SnapshotCreate);
        if (!refused.isEmpty())
            return jsonError(UnknownError, refused);
        // When the Space changed since its last own snapshot, its snapshot
        // task makes both: a Space snapshot and the server's one with it.
        const QSharedPointer<ATransferProtocol::CLogPos> current =
            space->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        const QSharedPointer<ATransferProtocol::CLogPos> lastOwn = space->getMostRecentSnapshotSpaceLogPosition();
        if (jsonApiSnapshotCreateEnabled() && !jsonApiSnapshotBusy(space) && current && lastOwn &&
            *lastOwn < *current) {
            bool phaseChanged = false;
            const CSpace::PhaseOptions options =
                space->getPhaseOptions() | CSpace::PF_ForceCreateSnapshot | CSpace::PF_ForceCreatePitSnapshot;
            if (!space->setPhaseAndOptions(space->getPhase(), options, phaseChanged))
                return jsonError(UnknownError, QString());
            space->scheduleSnapshotAsap();
        } else if (!space->createPointInTimeRecoverySnapshot()) {
            return jsonError(UnknownError, QString());
        }
        return boolToVariant(true);
    });
}

QVariant CJsonApi::commitCurrentSnapshot()
{
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    return getSpaceNoLockByID(spaceId ? *spaceId : 0u, [this](const QSharedPointer<CSpace>& space) -> QVariant {
        const QString refused = checkSnapshotAction(space, SnapshotCommit);
        if (!refused.isEmpty())
            return jsonError(UnknownError, refused);
        if (space->getPointInTimeSnapshotID() == 0)
            return jsonError(InvalidParameter, tr("No snapshot selected for this Space", "SPACEFOLDER"));
        if (!space->startCurrentPointInTimeRecovery())
            return jsonError(UnknownError, QString());
        return boolToVariant(true);
    });
}

QVariant CJsonApi::deleteSnapshot()
{
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const COptional<unsigned long long> snapshotId = getParameter<unsigned long long>(QStringLiteral("snapshotId"));
    const unsigned long long snapshot = snapshotId ? *snapshotId : 0ull;
    // The server numbers snapshots in 32 bits; a wider id names none of them
    // and must not reach the Space, which takes it for a fault of its own.
    if (snapshot > 0xFFFFFFFFull)
        return jsonError(InvalidParameter,
                         tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("snapshotId")).arg(snapshot));
    const unsigned int id = spaceId ? *spaceId : 0u;
    return getSpaceNoLockByID(id, [this, snapshot](const QSharedPointer<CSpace>& space) -> QVariant {
        const QString refused = checkSnapshotAction(space, SnapshotDelete);
        if (!refused.isEmpty())
            return jsonError(UnknownError, refused);
        if (!space->deletePointInTimeSnapshot(snapshot))
            return jsonError(UnknownError, QString());
        return boolToVariant(true);
    });
}
