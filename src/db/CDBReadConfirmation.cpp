#include "db/CDBReadConfirmation.h"

#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"

bool CDBReadConfirmationData::operator==(const CDBReadConfirmationData& other) const
{
    return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_FileID == other.m_FileID &&
           m_VersionID == other.m_VersionID && m_UserID == other.m_UserID && m_RemoteID == other.m_RemoteID &&
           m_ConfirmationTime == other.m_ConfirmationTime && m_VersionGlobalID == other.m_VersionGlobalID &&
           m_UserRegName == other.m_UserRegName;
}

QDateTime CDBReadConfirmation::getConfirmationTime() const
{
    return CDBRecordHelper::readTime(d->m_ConfirmationTime, d->m_ConfirmationDateTime,
                                     CDBRecordHelper::ZeroIsEpoch);
}

void CDBReadConfirmation::setConfirmationTime(const QDateTime& time)
{
    CDBRecordHelper::setTime(d->m_ConfirmationTime, d->m_ConfirmationDateTime, time);
}

void CDBReadConfirmation::setConfirmationTimeDouble(double ms)
{
    CDBRecordHelper::setTimeDouble(d->m_ConfirmationTime, d->m_ConfirmationDateTime, ms);
}

void CDBReadConfirmation::copyFields()
{
    copyField(QStringLiteral("ID"), &CDBReadConfirmationData::m_ID, &CDBReadConfirmation::setID);
    copyField(QStringLiteral("SpaceID"), &CDBReadConfirmationData::m_SpaceID, &CDBReadConfirmation::setSpaceID);
    copyField(QStringLiteral("FileID"), &CDBReadConfirmationData::m_FileID, &CDBReadConfirmation::setFileID);
    copyField(QStringLiteral("VersionID"), &CDBReadConfirmationData::m_VersionID, &CDBReadConfirmation::setVersionID);
    copyField(QStringLiteral("UserID"), &CDBReadConfirmationData::m_UserID, &CDBReadConfirmation::setUserID);
    copyField(QStringLiteral("RemoteID"), &CDBReadConfirmationData::m_RemoteID, &CDBReadConfirmation::setRemoteID);
    copyField(QStringLiteral("ConfirmationTime"), &CDBReadConfirmationData::m_ConfirmationTime,
              &CDBReadConfirmation::setConfirmationTimeDouble);
    copyField(QStringLiteral("VersionGlobalID"), &CDBReadConfirmationData::m_VersionGlobalID,
              &CDBReadConfirmation::setVersionGlobalID);
    copyField(QStringLiteral("UserRegName"), &CDBReadConfirmationData::m_UserRegName,
              &CDBReadConfirmation::setUserName);
}

bool CDBReadConfirmation::commitDB(CommitMode mode) { return Base::commitDB<unsigned int>(d->m_ID, mode); }

bool CDBReadConfirmation::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBReadConfirmation::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    const bool versionNamed = (d->m_FileID != 0 && d->m_VersionID != 0) || !d->m_VersionGlobalID.isEmpty();
    const bool memberNamed = d->m_UserID != 0 || !d->m_UserRegName.isEmpty();
    const bool valid = d->m_SpaceID != 0 && versionNamed && memberNamed && d->m_ConfirmationTime != 0.0 &&
                       d->m_RemoteID != 0 && (!needID || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBReadConfirmation::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBReadConfirmation");
    return QStringLiteral("ID: %1 SID: %2 FID: %3 VID: %4 UID: %5 RID: %6 CT: %7 VGID: \"%8\" UserName: %9")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(d->m_FileID),
             QString::number(d->m_VersionID), QString::number(d->m_UserID), QString::number(d->m_RemoteID),
             CDBRecordHelper::dateTime(getConfirmationTime()), CDBRecordHelper::digest(d->m_VersionGlobalID),
             d->m_UserRegName);
}

CDBReadConfirmation CDBReadConfirmation::getEntryByRemoteID(unsigned int remoteID, bool* ok)
{
    return getEntry(CDBAPI().getReadConfirmationByRemoteID(remoteID), ok);
}

CDBReadConfirmation CDBReadConfirmation::getEntryByVersionGlobalIDUserRegName(const QByteArray& versionGlobalID,
                                                                              const QString& userRegName, bool* ok)
{
    return getEntry(CDBAPI().getReadConfirmationByVersionGlobalIDUserRegName(versionGlobalID, userRegName), ok);
}

QDebug operator<<(QDebug debug, const CDBReadConfirmation& confirmation)
{
    return CDBRecordHelper::write(debug, confirmation.toString());
}
