#include "db/CDBSnapshot.h"

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "events/CEvent.h"

#include <QMetaEnum>

bool CDBSnapshotData::operator==(const CDBSnapshotData& other) const
{
    return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_DatabaseVersion == other.m_DatabaseVersion &&
           m_Size == other.m_Size && m_Phase == other.m_Phase && m_CreateTime == other.m_CreateTime &&
           m_DeleteTime == other.m_DeleteTime && m_CreatorGlobalID == other.m_CreatorGlobalID &&
           m_DeleterGlobalID == other.m_DeleterGlobalID && m_GlobalID == other.m_GlobalID &&
           m_ResourceID == other.m_ResourceID && m_KernelVersion == other.m_KernelVersion &&
           m_SpaceLogPosition == other.m_SpaceLogPosition && m_Fingerprint == other.m_Fingerprint;
}

// ---- Times -------------------------------------------------------------------------

QDateTime CDBSnapshot::getCreateTime() const
{
    return CDBRecordHelper::readTime(d->m_CreateTime, d->m_CreateDateTime, CDBRecordHelper::ZeroIsEpoch);
}

QDateTime CDBSnapshot::getDeleteTime() const
{
    return CDBRecordHelper::readTime(d->m_DeleteTime, d->m_DeleteDateTime, CDBRecordHelper::ZeroIsNull);
}

void CDBSnapshot::setCreateTime(const QDateTime& time)
{
    CDBRecordHelper::setTime(d->m_CreateTime, d->m_CreateDateTime, time);
}

void CDBSnapshot::setDeleteTime(const QDateTime& time)
{
    CDBRecordHelper::setTime(d->m_DeleteTime, d->m_DeleteDateTime, time);
}

void CDBSnapshot::setCreateTimeDouble(double ms)
{
    CDBRecordHelper::setTimeDouble(d->m_CreateTime, d->m_CreateDateTime, ms);
}

void CDBSnapshot::setDeleteTimeDouble(double ms)
{
    CDBRecordHelper::setTimeDouble(d->m_DeleteTime, d->m_DeleteDateTime, ms);
}

// ---- Record ------------------------------------------------------------------------

void CDBSnapshot::copyFields()
{
    const int nullIfEmpty = qMetaTypeId<NullByteArrayIfEmpty>();
    const int emptyTextIfNull = qMetaTypeId<EmptyStringIfNull>();
    copyField(QStringLiteral("ID"), &CDBSnapshotData::m_ID, &CDBSnapshot::setID);
    copyField(QStringLiteral("SpaceID"), &CDBSnapshotData::m_SpaceID, &CDBSnapshot::setSpaceID);
    copyField(QStringLiteral("DatabaseVersion"), &CDBSnapshotData::m_DatabaseVersion,
              &CDBSnapshot::setDatabaseVersion);
    copyField(QStringLiteral("SnapshotPhase"), &CDBSnapshotData::m_Phase, &CDBSnapshot::setPhase,
              qMetaTypeId<CDBObjectPrivate::EnumAsIntPrivate>());
    copyField(QStringLiteral("Size"), &CDBSnapshotData::m_Size, &CDBSnapshot::setSize);
    copyField(QStringLiteral("CreateTime"), &CDBSnapshotData::m_CreateTime, &CDBSnapshot::setCreateTimeDouble);
    copyField(QStringLiteral("DeleteTime"), &CDBSnapshotData::m_DeleteTime, &CDBSnapshot::setDeleteTimeDouble);
    copyField(QStringLiteral("Fingerprint"), &CDBSnapshotData::m_Fingerprint, &CDBSnapshot::setFingerprint,
              qMetaTypeId<EmptyByteArrayIfNull>());
    copyField(QStringLiteral("GlobalID"), &CDBSnapshotData::m_GlobalID, &CDBSnapshot::setGlobalID, nullIfEmpty);
    copyField(QStringLiteral("ResourceID"), &CDBSnapshotData::m_ResourceID, &CDBSnapshot::setResourceID,
              nullIfEmpty);
    copyField(QStringLiteral("CreatorGlobalID"), &CDBSnapshotData::m_CreatorGlobalID,
              &CDBSnapshot::setCreatorGlobalID, nullIfEmpty);
    copyField(QStringLiteral("DeleterGlobalID"), &CDBSnapshotData::m_DeleterGlobalID,
              &CDBSnapshot::setDeleterGlobalID, nullIfEmpty);
    copyField(QStringLiteral("KernelVersion"), &CDBSnapshotData::m_KernelVersion, &CDBSnapshot::setKernelVersion,
              emptyTextIfNull);
    copyField(QStringLiteral("SpaceLogPosition"), &CDBSnapshotData::m_SpaceLogPosition,
              &CDBSnapshot::setSpaceLogPosition, emptyTextIfNull);
}

bool CDBSnapshot::commitDB(CommitMode mode) { return Base::commitDB<unsigned int>(d->m_ID, mode); }

bool CDBSnapshot::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBSnapshot::isValid(bool requireID) const
{
    if (isEmptyRecord())
        return false;
    const bool deletionAgrees =
        !d->m_DeleterGlobalID.isEmpty() ? d->m_DeleteTime != 0.0 : d->m_DeleteTime == 0.0;
    const bool valid = d->m_SpaceID != 0 && !d->m_GlobalID.isEmpty() && !d->m_CreatorGlobalID.isEmpty() &&
                       d->m_CreateTime != 0.0 && deletionAgrees && (!requireID || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBSnapshot::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBSnapshot");
    const char* phaseName = QMetaEnum::fromType<CSnapshot::Phase>().valueToKey(d->m_Phase);
    const QString phase = phaseName ? QString::fromLatin1(phaseName) : QString::number(int(d->m_Phase));
    return QStringLiteral("ID: %1 SID: %2 DBV: %3 KV: %4 SLogPos: \"%5\" S: %6 P: %7 CT: %8 DT: %9 CGID: \"%10\" "
                          "DGID: \"%11\" RID: \"%12\" GID: \"%13\" FP: \"%14\"")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(d->m_DatabaseVersion),
             d->m_KernelVersion, d->m_SpaceLogPosition, QString::number(d->m_Size), phase,
             CDBRecordHelper::dateTime(getCreateTime()), CDBRecordHelper::dateTime(getDeleteTime()))
        .arg(CDBRecordHelper::globalID(d->m_CreatorGlobalID), CDBRecordHelper::globalID(d->m_DeleterGlobalID),
             CDBRecordHelper::digest(d->m_ResourceID), CDBRecordHelper::globalID(d->m_GlobalID),
             CDBRecordHelper::digest(d->m_Fingerprint));
}

CDBSnapshot CDBSnapshot::fromEvent(const CEvent& ev)
{
    const CEvent::EventType type = ev.getEventType();
    if (!ev.isValid() || (type != CEvent::ET_CreateSnapshot && type != CEvent::ET_DeleteSnapshot)) {
        klPrintAssert("ev.isValid() && ((ev.getEventType() == CEvent::ET_CreateSnapshot) || (ev.getEventType() == "
                      "CEvent::ET_DeleteSnapshot))",
                      __FILE__, __LINE__);
        return CDBSnapshot();
    }
    CDBSnapshot snapshot;
    if (type == CEvent::ET_CreateSnapshot) {
        const CCreateSnapshotEvent& created = ev.m_CreateSnapshotEvent;
        snapshot.setDatabaseVersion(created.getDatabaseVersion());
        snapshot.setKernelVersion(created.getKernelVersion());
        snapshot.setCreateTime(created.getCreateTime());
        snapshot.setCreatorGlobalID(created.getCreatorID());
        snapshot.setResourceID(created.getResourceGlobalID());
        snapshot.setGlobalID(created.getSnapshotGlobalID());
        // The position travels as bytes; the text ends at a zero byte.
        const QByteArray position = created.getSpaceLogPosition();
        snapshot.setSpaceLogPosition(
            QString::fromUtf8(position.constData(), int(qstrnlen(position.constData(), uint(position.size())))));
        snapshot.setSize(created.getSize());
        snapshot.setFingerprint(created.getFingerPrint());
    } else {
        const CDeleteSnapshotEvent& deleted = ev.m_DeleteSnapshotEvent;
        snapshot.setGlobalID(deleted.getSnapshotGlobalID());
        snapshot.setDeleteTime(deleted.getDeleteTime());
        snapshot.setDeleterGlobalID(deleted.getDeleterID());
    }
    return snapshot;
}

// ---- Look-ups ----------------------------------------------------------------------

CDBSnapshot CDBSnapshot::getEntryByGlobalID(const QByteArray& globalID, bool* ok)
{
    return getEntry(CDBAPI().getSnapshot(globalID), ok);
}

CDBSnapshot CDBSnapshot::getEntryByResourceID(const QByteArray& resourceID, bool* ok)
{
    return getEntry(CDBAPI().getSnapshotByResourceID(resourceID), ok);
}

QList<CDBSnapshot> CDBSnapshot::getEntriesBySpaceID(unsigned int spaceID, bool* ok)
{
    return getEntriesBySpaceIDAndPhases(spaceID, QSet<CSnapshot::Phase>(), ok);
}

QList<CDBSnapshot> CDBSnapshot::getEntriesBySpaceIDAndPhases(unsigned int spaceID,
                                                             const QSet<CSnapshot::Phase>& phases, bool* ok)
{
    return getList(CDBAPI().getSnapshotsForSpaceWithPhases(spaceID, phases), ok);
}

CDBSnapshot CDBSnapshot::getMostRecentSnapshot(CSpace* space, const QSet<CSnapshot::Phase>& phases,
                                               unsigned int maxDatabaseVersion)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return emptyRecord();
    }
    const QList<CDBSnapshot> candidates = getEntriesBySpaceIDAndPhases(space->getSpaceID(), phases);
    const QSharedPointer<ATransferProtocol::CLogPos> recoveryLogPos =
        space->getPointInTimeRecoveryLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);

    CDBSnapshot mostRecent;
    QSharedPointer<ATransferProtocol::CLogPos> mostRecentSpaceLogPos;
    for (const CDBSnapshot& candidate : candidates) {
        if (maxDatabaseVersion != 0 && candidate.getDatabaseVersion() > maxDatabaseVersion)
            continue;
        const QSharedPointer<ATransferProtocol::CLogPos> snapshotSpaceLogPos =
            space->getLogPosition(candidate.getSpaceLogPosition());
        if (space->getMode() == CSpace::M_PointInTimeRecovery) {
            // Without both positions the recovery bound cannot be checked:
            // such a candidate cannot be shown to lie before it.
            if (recoveryLogPos.isNull() || snapshotSpaceLogPos.isNull()) {
                klPrintAssert("!recoveryLogPos.isNull() && !snapshotSpaceLogPos.isNull()", __FILE__, __LINE__);
                continue;
            }
            if (*recoveryLogPos < *snapshotSpaceLogPos)
                continue;
        }
        if (mostRecent.isEmptyRecord()) {
            mostRecent = candidate;
            mostRecentSpaceLogPos = snapshotSpaceLogPos;
            continue;
        }
        if (mostRecentSpaceLogPos.isNull() || snapshotSpaceLogPos.isNull()) {
            klPrintAssert("!mostRecentSpaceLogPos.isNull() && !snapshotSpaceLogPos.isNull()", __FILE__, __LINE__);
            continue;
        }
        if (*mostRecentSpaceLogPos < *snapshotSpaceLogPos) {
            mostRecent = candidate;
            mostRecentSpaceLogPos = snapshotSpaceLogPos;
        }
    }
    return mostRecent;
}

QDebug operator<<(QDebug debug, const CDBSnapshot& snapshot)
{
    return CDBRecordHelper::write(debug, snapshot.toString());
}
