#include "db/CDBVersion.h"

#include "core/AGuiItemCache.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBRecordHelper.h"

using CDBRecordHelper::readTime;
using CDBRecordHelper::setTime;
using CDBRecordHelper::setTimeDouble;

bool CDBVersionData::operator==(const CDBVersionData& other) const
{
    return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_FileID == other.m_FileID &&
           m_ParentVersionID == other.m_ParentVersionID && m_ResolvingVersionID == other.m_ResolvingVersionID &&
           m_CreatorID == other.m_CreatorID && m_DeleterID == other.m_DeleterID &&
           m_CreateTime == other.m_CreateTime && m_DeleteTime == other.m_DeleteTime &&
           m_ArchiveTime == other.m_ArchiveTime && m_AddedToSpaceTime == other.m_AddedToSpaceTime &&
           m_OpenTime == other.m_OpenTime && m_Size == other.m_Size && m_VersionNo == other.m_VersionNo &&
           m_Flags == other.m_Flags && m_Fingerprint == other.m_Fingerprint && m_GlobalID == other.m_GlobalID &&
           m_ResourceID == other.m_ResourceID;
}

// ---- Times -------------------------------------------------------------------------

QDateTime CDBVersion::getCreateTime() const
{
    return readTime(d->m_CreateTime, d->m_CreateDateTime, CDBRecordHelper::ZeroIsEpoch);
}
QDateTime CDBVersion::getDeleteTime() const
{
    return readTime(d->m_DeleteTime, d->m_DeleteDateTime, CDBRecordHelper::ZeroIsNull);
}
QDateTime CDBVersion::getArchiveTime() const
{
    return readTime(d->m_ArchiveTime, d->m_ArchiveDateTime, CDBRecordHelper::ZeroIsNull);
}
QDateTime CDBVersion::getAddedToSpaceTime() const
{
    return readTime(d->m_AddedToSpaceTime, d->m_AddedToSpaceDateTime, CDBRecordHelper::ZeroIsNull);
}
QDateTime CDBVersion::getOpenTime() const
{
    return readTime(d->m_OpenTime, d->m_OpenDateTime, CDBRecordHelper::ZeroIsNull);
}

void CDBVersion::setCreateTime(const QDateTime& time) { setTime(d->m_CreateTime, d->m_CreateDateTime, time); }
void CDBVersion::setDeleteTime(const QDateTime& time) { setTime(d->m_DeleteTime, d->m_DeleteDateTime, time); }
void CDBVersion::setArchiveTime(const QDateTime& time) { setTime(d->m_ArchiveTime, d->m_ArchiveDateTime, time); }
void CDBVersion::setAddedToSpaceTime(const QDateTime& time)
{
    setTime(d->m_AddedToSpaceTime, d->m_AddedToSpaceDateTime, time);
}
void CDBVersion::setOpenTime(const QDateTime& time) { setTime(d->m_OpenTime, d->m_OpenDateTime, time); }

void CDBVersion::setCreateTimeDouble(double ms) { setTimeDouble(d->m_CreateTime, d->m_CreateDateTime, ms); }
void CDBVersion::setDeleteTimeDouble(double ms) { setTimeDouble(d->m_DeleteTime, d->m_DeleteDateTime, ms); }
void CDBVersion::setArchiveTimeDouble(double ms) { setTimeDouble(d->m_ArchiveTime, d->m_ArchiveDateTime, ms); }
void CDBVersion::setAddedToSpaceTimeDouble(double ms)
{
    setTimeDouble(d->m_AddedToSpaceTime, d->m_AddedToSpaceDateTime, ms);
}
void CDBVersion::setOpenTimeDouble(double ms) { setTimeDouble(d->m_OpenTime, d->m_OpenDateTime, ms); }

// ---- Record ------------------------------------------------------------------------

void CDBVersion::copyFields()
{
    static const int flagsType = qRegisterMetaType<CDBVersionFlag::Flags>("CDBVersionFlag::VersionFlags");
    Q_UNUSED(flagsType)

    copyField(QStringLiteral("ID"), &CDBVersionData::m_ID, &CDBVersion::setID);
    copyField(QStringLiteral("SpaceID"), &CDBVersionData::m_SpaceID, &CDBVersion::setSpaceID);
    copyField(QStringLiteral("FileID"), &CDBVersionData::m_FileID, &CDBVersion::setFileID);
    copyField(QStringLiteral("ParentVersionID"), &CDBVersionData::m_ParentVersionID,
              &CDBVersion::setParentVersionID);
    copyField(QStringLiteral("ResolvingVersionID"), &CDBVersionData::m_ResolvingVersionID,
              &CDBVersion::setResolvingVersionID);
    copyField(QStringLiteral("CreateTime"), &CDBVersionData::m_CreateTime, &CDBVersion::setCreateTimeDouble);
    copyField(QStringLiteral("DeleteTime"), &CDBVersionData::m_DeleteTime, &CDBVersion::setDeleteTimeDouble);
    copyField(QStringLiteral("ArchiveTime"), &CDBVersionData::m_ArchiveTime, &CDBVersion::setArchiveTimeDouble);
    copyField(QStringLiteral("AddedToSpaceTime"), &CDBVersionData::m_AddedToSpaceTime,
              &CDBVersion::setAddedToSpaceTimeDouble);
    copyField(QStringLiteral("OpenTime"), &CDBVersionData::m_OpenTime, &CDBVersion::setOpenTimeDouble);
    copyField(QStringLiteral("Size"), &CDBVersionData::m_Size, &CDBVersion::setSize);
    copyField(QStringLiteral("VersionNo"), &CDBVersionData::m_VersionNo, &CDBVersion::setVersionNo);
    copyField(QStringLiteral("Flags"), &CDBVersionData::m_Flags, &CDBVersion::setFlags,
              qMetaTypeId<CDBObjectPrivate::FlagsAsIntPrivate>());
    copyField(QStringLiteral("Fingerprint"), &CDBVersionData::m_Fingerprint, &CDBVersion::setFingerprint,
              qMetaTypeId<EmptyByteArrayIfNull>());
    copyField(QStringLiteral("CreatorID"), &CDBVersionData::m_CreatorID, &CDBVersion::setCreatorID);
    copyField(QStringLiteral("GlobalID"), &CDBVersionData::m_GlobalID, &CDBVersion::setGlobalID);
    copyField(QStringLiteral("DeleterID"), &CDBVersionData::m_DeleterID, &CDBVersion::setDeleterID);
    copyField(QStringLiteral("ResourceID"), &CDBVersionData::m_ResourceID, &CDBVersion::setResourceID,
              qMetaTypeId<EmptyByteArrayIfNull>());
}

namespace {

// The item cache keeps which versions each package holds, read from the
// ResourceID column. A version stored into a package (the version cache adds
// to its open one), moved out of one or deleted makes that list stale, and a
// stale list can count a shared package as single, whose clean-up would then
// delete a blob another version still needs. So the writer drops the lists
// of both packages, while it still holds the database lock: the cache reads
// a list only under that lock, and cannot cache the old one again.
void dropPackageLists(const QByteArray& before, const QByteArray& after)
{
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    if (!before.isEmpty())
        cache->invalidatePackageContent(before);
    if (!after.isEmpty() && after != before)
        cache->invalidatePackageContent(after);
}

} // namespace

bool CDBVersion::commitDB(CommitMode mode)
{
    const bool insert = mode == CM_Insert || (mode == CM_Auto && d->m_ID == 0);
    const QByteArray before = insert ? QByteArray() : loadedData().m_ResourceID;
    const QByteArray after = d->m_ResourceID;
    if (before == after)
        return Base::commitDB<unsigned int>(d->m_ID, mode);
    CDatabaseLock database;
    if (!Base::commitDB<unsigned int>(d->m_ID, mode))
        return false;
    dropPackageLists(before, after);
    return true;
}

bool CDBVersion::deleteDB()
{
    const QByteArray before = loadedData().m_ResourceID;
    const QByteArray after = d->m_ResourceID;
    CDatabaseLock database;
    if (!Base::deleteDB<unsigned int>(d->m_ID))
        return false;
    dropPackageLists(before, after);
    return true;
}

bool CDBVersion::isValid(bool withID) const
{
    if (isEmptyRecord())
        return false;
    const bool deletionAgrees = d->m_DeleterID != 0 ? d->m_DeleteTime != 0.0 : d->m_DeleteTime == 0.0;
    const bool valid = CDBVersionFlag().isValid(d->m_Flags) && d->m_SpaceID != 0 && !d->m_GlobalID.isEmpty() &&
                       d->m_CreatorID != 0 && deletionAgrees && (!withID || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBVersion::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBVersion");
    using CDBRecordHelper::dateTime;
    return QStringLiteral("ID: %1 SID: %2 FID: %3 PVID: %4 RVID: %5 CT: %6 DT: %7 AT: %8 ATST: %9 OT: %10 S: %11 "
                          "VNO: %12 Flags: %13 FP: \"%14\" CID: %15 DID: %16 RID: \"%17\" GID: \"%18\"")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(d->m_FileID),
             QString::number(d->m_ParentVersionID), QString::number(d->m_ResolvingVersionID),
             dateTime(getCreateTime()), dateTime(getDeleteTime()), dateTime(getArchiveTime()),
             dateTime(getAddedToSpaceTime()))
        .arg(dateTime(getOpenTime()), QString::number(d->m_Size), QString::number(d->m_VersionNo),
             QString::number(unsigned(int(d->m_Flags))), CDBRecordHelper::digest(d->m_Fingerprint),
             QString::number(d->m_CreatorID), QString::number(d->m_DeleterID),
             CDBRecordHelper::digest(d->m_ResourceID), CDBRecordHelper::globalID(d->m_GlobalID));
}

// ---- Look-ups ----------------------------------------------------------------------

QList<CDBVersion> CDBVersion::getEntries(unsigned int fileID, CDBVersionFlag::Filter filter, bool* ok)
{
    return getList(CDBAPI().getFileVersionsAsc(fileID, CDBVersionFlag().getFlagFilter(filter, true), NoCondition,
                                               CDBGlobal::LIMIT_None, 0),
                   ok);
}

QList<CDBVersion> CDBVersion::getEntriesDesc(unsigned int fileID, CDBVersionFlag::Filter filter, bool* ok)
{
    return getList(CDBAPI().getFileVersionsDesc(fileID, CDBVersionFlag().getFlagFilter(filter, true), NoCondition,
                                                CDBGlobal::LIMIT_None, 0),
                   ok);
}

QList<CDBVersion> CDBVersion::getUnconfirmedVersions(unsigned int fileID, bool* ok)
{
    return getList(CDBAPI().getFileVersionsAsc(fileID, CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_All, true),
                                               OnlyUnconfirmed, CDBGlobal::LIMIT_None, 0),
                   ok);
}

QList<CDBVersion> CDBVersion::getAllEntriesForSpace(unsigned int spaceID, CDBFileFlag::Filter fileFilter,
                                                    CDBVersionFlag::Filter versionFilter,
                                                    FilterCondition condition, bool* ok)
{
    return getAllEntriesForSpace(spaceID, CDBFileFlag().getFlagFilter(fileFilter, true),
                                 CDBVersionFlag().getFlagFilter(versionFilter, true), condition, ok);
}

QList<CDBVersion> CDBVersion::getAllEntriesForSpace(unsigned int spaceID, const QString& fileFlagFilter,
                                                    const QString& versionFlagFilter, FilterCondition condition,
                                                    bool* ok)
{
    return getList(CDBAPI().getVersionsForSpace(spaceID, fileFlagFilter, versionFlagFilter, condition), ok);
}

QList<CDBVersion> CDBVersion::getEntriesByIDList(const QList<unsigned int>& ids, bool* ok)
{
    return getList(CDBAPI().getVersionsByIDList(ids), ok);
}

CDBVersion CDBVersion::getEntryByGlobalID(const QByteArray& globalID, bool* ok)
{
    return getEntry(CDBAPI().getVersion(globalID), ok);
}

CDBVersion CDBVersion::getNewestVersion(unsigned int fileID, bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    const CDBFile file = CDBFile::getEntryByID<unsigned int>(fileID, &result);
    if (!result || !file.isValid(true)) {
        klPrintAssert("(ok && file.isValid())", __FILE__, __LINE__);
        return emptyRecord();
    }
    if (file.getCurrentVersionID() != 0)
        return getEntry(CDBAPI().getVersion(file.getCurrentVersionID()), &result);
    const QList<CDBVersion> versions =
        getList(CDBAPI().getFileVersionsDesc(fileID,
                                             CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeletedNorDeleting,
                                                                            true),
                                             NoCondition, CDBGlobal::LIMIT_None, 0),
                &result);
    return versions.isEmpty() ? emptyRecord() : versions.first();
}

QMap<unsigned int, unsigned int> CDBVersion::getVersionNumbers(const QList<CDBVersion>& versions)
{
    QMap<unsigned int, unsigned int> numbers;
    unsigned int highest = 0;
    for (const CDBVersion& version : versions) {
        highest = qMax(highest, version.getVersionNo());
        if (version.getVersionNo() != 0) {
            numbers.insert(version.getID(), version.getVersionNo());
        } else {
            ++highest;
            numbers.insert(version.getID(), highest);
        }
    }
    return numbers;
}

QMap<unsigned int, unsigned int> CDBVersion::getVersionNumbers(unsigned int fileID, CDBVersionFlag::Filter filter,
                                                                bool* ok)
{
    return getVersionNumbers(getEntries(fileID, filter, ok));
}

QDebug operator<<(QDebug debug, const CDBVersion& version)
{
    return CDBRecordHelper::write(debug, version.toString());
}
