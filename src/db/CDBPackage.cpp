#include "db/CDBPackage.h"

#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "kernel/CGlobal.h"

using CDBRecordHelper::readTime;
using CDBRecordHelper::setTime;
using CDBRecordHelper::setTimeDouble;

QDateTime CDBPackage::getStatusUpdateTime() const
{
    return readTime(d->m_StatusUpdateTime, d->m_StatusUpdateDateTime, CDBRecordHelper::ZeroIsEpoch);
}
QDateTime CDBPackage::getAccessTime() const
{
    return readTime(d->m_AccessTime, d->m_AccessDateTime, CDBRecordHelper::ZeroIsEpoch);
}
void CDBPackage::setStatusUpdateTime(const QDateTime& time)
{
    setTime(d->m_StatusUpdateTime, d->m_StatusUpdateDateTime, time);
}
void CDBPackage::setAccessTime(const QDateTime& time) { setTime(d->m_AccessTime, d->m_AccessDateTime, time); }
void CDBPackage::setStatusUpdateTimeDouble(double ms)
{
    setTimeDouble(d->m_StatusUpdateTime, d->m_StatusUpdateDateTime, ms);
}
void CDBPackage::setAccessTimeDouble(double ms) { setTimeDouble(d->m_AccessTime, d->m_AccessDateTime, ms); }

void CDBPackage::copyFields()
{
    const int asInt = qMetaTypeId<CDBObjectPrivate::EnumAsIntPrivate>();
    copyField(QStringLiteral("ID"), &CDBPackageData::m_ID, &CDBPackage::setID);
    copyField(QStringLiteral("SpaceID"), &CDBPackageData::m_SpaceID, &CDBPackage::setSpaceID);
    copyField(QStringLiteral("Status"), &CDBPackageData::m_Status, &CDBPackage::setStatus, asInt);
    copyField(QStringLiteral("ErrorStatus"), &CDBPackageData::m_ErrorStatus, &CDBPackage::setErrorStatus, asInt);
    copyField(QStringLiteral("Size"), &CDBPackageData::m_Size, &CDBPackage::setSize);
    copyField(QStringLiteral("StatusUpdateTime"), &CDBPackageData::m_StatusUpdateTime,
              &CDBPackage::setStatusUpdateTimeDouble);
    copyField(QStringLiteral("AccessTime"), &CDBPackageData::m_AccessTime, &CDBPackage::setAccessTimeDouble);
    copyField(QStringLiteral("ResourceID"), &CDBPackageData::m_ResourceID, &CDBPackage::setResourceID,
              qMetaTypeId<EmptyByteArrayIfNull>());
}

bool CDBPackage::commitDB(CommitMode mode)
{
    const bool inserting = mode == CM_Insert || (mode == CM_Auto && d->m_ID == 0);
    if (inserting && !((d->m_Status == CVersionCache::S_DOWNLOADED) || (d->m_Status == CVersionCache::S_NEW) ||
                       (d->m_Status == CVersionCache::S_ON_SERVER))) {
        klPrintAssert("(d->m_Status == CVersionCache::S_DOWNLOADED) || (d->m_Status == CVersionCache::S_NEW) || "
                      "(d->m_Status == CVersionCache::S_ON_SERVER)",
                      __FILE__, __LINE__);
        return false;
    }
    return Base::commitDB<unsigned int>(d->m_ID, mode);
}

bool CDBPackage::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBPackage::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    if (d->m_SpaceID != 0 && !d->m_ResourceID.isEmpty() && (!needID || d->m_ID != 0))
        return true;
    KL_CRITICAL.noquote() << toString();
    return false;
}

QString CDBPackage::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBPackage");
    return QStringLiteral("ID: %1 SID: %2 Status: %3 Error: %4 SUT: %5 AT: %6 S: %7 RID: \"%8\"")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(int(d->m_Status)),
             QString::number(int(d->m_ErrorStatus)), CDBRecordHelper::dateTime(getStatusUpdateTime()),
             CDBRecordHelper::dateTime(getAccessTime()), QString::number(d->m_Size),
             CDBRecordHelper::digest(d->m_ResourceID));
}

CDBPackage CDBPackage::getEntryByResourceID(const QByteArray& resourceID, bool* ok)
{
    return getEntry(CDBAPI().getPackageByResourceID(resourceID), ok);
}

QList<CDBPackage> CDBPackage::getEntriesWithError(bool* ok) { return getList(CDBAPI().getPackagesWithError(), ok); }

QList<CDBPackage> CDBPackage::getPackagesForCleanupCheck(const QDateTime& statusUpdateLimit,
                                                         const QDateTime& accessLimit, CDBGlobal::Limit limit,
                                                         unsigned int lastSeenID, bool* ok)
{
    return getList(CDBAPI().getPackagesForCleanupCheck(statusUpdateLimit, accessLimit, limit, lastSeenID), ok);
}

QDebug operator<<(QDebug debug, const CDBPackage& package)
{
    debug.noquote() << package.toString();
    return debug;
}
