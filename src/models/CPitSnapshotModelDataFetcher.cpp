#include "models/CPitSnapshotModelDataFetcher.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "models/CPitSnapshotListModel.h"
#include "transfer/ATransfer.h"

#include <QDateTime>
#include <QMap>

// The server gives an absent "mtim" as the epoch: no time at all, as 0 is.
static bool isSnapshotTimeKnown(const QDateTime& time)
{
    return time.isValid() && time.toMSecsSinceEpoch() != 0;
}

static CPitSnapshotListModel::PreviewPhases snapshotPreviewPhase(bool current, CSpace::Phase phase,
                                                                 bool rollbackRequested)
{
    if (!current)
        return CPitSnapshotListModel::NotInPreview;
    if (phase != CSpace::P_PIT_RECOVERED)
        return CPitSnapshotListModel::PreviewInitialized;
    return rollbackRequested ? CPitSnapshotListModel::RollbackInProgress : CPitSnapshotListModel::PreviewFinished;
}

CPitSnapshotModelDataFetcher::CPitSnapshotModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CFetchResult CPitSnapshotModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    using R = CPitSnapshotListModel;
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch) {
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
        result = CFetchResult(CFetchInfo::FullFetch);
        result.setKey(fetchRequest.key());
    }
    const QVariant key = fetchRequest.key();
    if (key.isNull() || !key.isValid() || !key.canConvert<PitSnapshotRefreshData>()) {
        klPrintAssert("!key.isNull() && key.isValid() && key.canConvert<PitSnapshotRefreshData>()", __FILE__,
                      __LINE__);
        return CFetchResult();
    }
    if (!isRunnable())
        return CFetchResult();
    const PitSnapshotRefreshData refreshData = key.value<PitSnapshotRefreshData>();
    const quint32 spaceID = refreshData.first;
    CSpaceManager* spaces =
        CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return CFetchResult();
    }
    if (refreshData.second) {
        const bool ok = space->refreshPointInTimeRecoverySnapshots();
        if (!(ok && spaceID)) {
            klPrintAssert("(ok && spaceID)", __FILE__, __LINE__);
            return CFetchResult();
        }
    }
    const quint64 currentID = space->getPointInTimeSnapshotID();
    const bool rollbackRequested = space->isRecoverPointInTimeSnapshotRequested();
    const CSpace::Phase phase = space->getPhase();
    const QMap<quint64, ATransfer::CSpacePITSnapshotData> snapshots = space->getPITRecoverySnapshots();

    CModelDataList rows;
    for (auto it = snapshots.constBegin(); it != snapshots.constEnd(); ++it) {
        const ATransfer::CSpacePITSnapshotData& snapshot = it.value();
        CModelData row;
        row.insert(R::PitSnapshotID, static_cast<qulonglong>(it.key()));
        row.insert(R::SpaceID, spaceID);
        row.insert(R::Title, isSnapshotTimeKnown(snapshot.mCreateTime)
                                 ? CDateTimeHelper::dateTimeToGuiString(snapshot.mCreateTime.toLocalTime())
                                 : QString());
        const bool modified = isSnapshotTimeKnown(snapshot.mModifyTime) && snapshot.mModifyTime != snapshot.mCreateTime;
        row.insert(R::SubTitle,
                   modified ? CDateTimeHelper::dateTimeToGuiString(snapshot.mModifyTime.toLocalTime()) : QString());
        row.insert(R::PreviewPhase, int(snapshotPreviewPhase(it.key() == currentID, phase, rollbackRequested)));
        row.insert(R::isUserCreated, (snapshot.mFlags & 1u) != 0);
        row.insert(R::Size, snapshot.mSize < 0
                                ? QString()
                                : CStringHelper::bytesToTextRepresentation(snapshot.mSize, 0, 'f', 1, QLatin1Char(' ')));
        rows.append(row);
    }
    result.setFullFetchResult(rows);
    return result;
}
