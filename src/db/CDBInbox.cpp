#include "db/CDBInbox.h"

#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "kernel/CSettings.h"

#include <QDate>

bool CDBInboxData::operator==(const CDBInboxData& other) const
{
    return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_Flags == other.m_Flags &&
           m_CreatorID == other.m_CreatorID && m_DeleterID == other.m_DeleterID &&
           m_MaxFileCount == other.m_MaxFileCount && m_MaxFileCountInterval == other.m_MaxFileCountInterval &&
           m_UploadCount == other.m_UploadCount && m_LastResetDate == other.m_LastResetDate &&
           m_MaxFileSize == other.m_MaxFileSize && m_MaxSize == other.m_MaxSize &&
           m_UploadSize == other.m_UploadSize && m_CreateTime == other.m_CreateTime &&
           m_DeleteTime == other.m_DeleteTime && m_ExpiryTime == other.m_ExpiryTime &&
           m_GlobalID == other.m_GlobalID && m_PasswordHash == other.m_PasswordHash && m_Path == other.m_Path &&
           m_Description == other.m_Description;
}

// ---- Times -------------------------------------------------------------------------

using CDBRecordHelper::readTime;
using CDBRecordHelper::setTime;
using CDBRecordHelper::setTimeDouble;

QDateTime CDBInbox::getCreateTime() const
{
    return readTime(d->m_CreateTime, d->m_CreateDateTime, CDBRecordHelper::ZeroIsEpoch);
}
QDateTime CDBInbox::getDeleteTime() const
{
    return readTime(d->m_DeleteTime, d->m_DeleteDateTime, CDBRecordHelper::ZeroIsNull);
}
QDateTime CDBInbox::getExpiryTime() const
{
    return readTime(d->m_ExpiryTime, d->m_ExpiryDateTime, CDBRecordHelper::ZeroIsNull);
}
void CDBInbox::setCreateTime(const QDateTime& time) { setTime(d->m_CreateTime, d->m_CreateDateTime, time); }
void CDBInbox::setDeleteTime(const QDateTime& time) { setTime(d->m_DeleteTime, d->m_DeleteDateTime, time); }
void CDBInbox::setExpiryTime(const QDateTime& time) { setTime(d->m_ExpiryTime, d->m_ExpiryDateTime, time); }
void CDBInbox::setCreateTimeDouble(double ms) { setTimeDouble(d->m_CreateTime, d->m_CreateDateTime, ms); }
void CDBInbox::setDeleteTimeDouble(double ms) { setTimeDouble(d->m_DeleteTime, d->m_DeleteDateTime, ms); }
void CDBInbox::setExpiryTimeDouble(double ms) { setTimeDouble(d->m_ExpiryTime, d->m_ExpiryDateTime, ms); }

QUrl CDBInbox::getUrl() const
{
    bool found = false;
    const QByteArray spaceGlobalID = CSpaceManager::instance()->getGlobalIDForSpace(d->m_SpaceID, &found);
    if (!found)
        return QUrl();
    const QString base = CSettings::instance()->getSettingAsString(CSetting::InboxUrl);
    if (base.isEmpty())
        return QUrl();
    return QUrl(QStringLiteral("%1/inbox/%2/%3")
                    .arg(base, QString::fromLatin1(spaceGlobalID), QString::fromLatin1(d->m_GlobalID)),
                QUrl::TolerantMode);
}

// ---- Record ------------------------------------------------------------------------

void CDBInbox::copyFields()
{
    static const int flagsType = qRegisterMetaType<CDBInboxFlag::Flags>("CDBInboxFlag::InboxFlags");
    Q_UNUSED(flagsType)
    const int emptyBytesIfNull = qMetaTypeId<EmptyByteArrayIfNull>();
    const int emptyTextIfNull = qMetaTypeId<EmptyStringIfNull>();

    copyField(QStringLiteral("ID"), &CDBInboxData::m_ID, &CDBInbox::setID);
    copyField(QStringLiteral("SpaceID"), &CDBInboxData::m_SpaceID, &CDBInbox::setSpaceID);
    copyField(QStringLiteral("Flags"), &CDBInboxData::m_Flags, &CDBInbox::setFlags,
              qMetaTypeId<CDBObjectPrivate::FlagsAsIntPrivate>());
    copyField(QStringLiteral("CreatorID"), &CDBInboxData::m_CreatorID, &CDBInbox::setCreatorID);
    copyField(QStringLiteral("DeleterID"), &CDBInboxData::m_DeleterID, &CDBInbox::setDeleterID);
    copyField(QStringLiteral("MaxFileCount"), &CDBInboxData::m_MaxFileCount, &CDBInbox::setMaxFileCount);
    copyField(QStringLiteral("MaxFileCountInterval"), &CDBInboxData::m_MaxFileCountInterval,
              &CDBInbox::setMaxFileCountInterval, qMetaTypeId<CDBObjectPrivate::EnumAsIntPrivate>());
    copyField(QStringLiteral("UploadCount"), &CDBInboxData::m_UploadCount, &CDBInbox::setUploadCount);
    copyField(QStringLiteral("LastResetDate"), &CDBInboxData::m_LastResetDate, &CDBInbox::setLastResetDate);
    copyField(QStringLiteral("MaxFileSize"), &CDBInboxData::m_MaxFileSize, &CDBInbox::setMaxFileSize);
    copyField(QStringLiteral("MaxSize"), &CDBInboxData::m_MaxSize, &CDBInbox::setMaxSize);
    copyField(QStringLiteral("UploadSize"), &CDBInboxData::m_UploadSize, &CDBInbox::setUploadSize);
    copyField(QStringLiteral("CreateTime"), &CDBInboxData::m_CreateTime, &CDBInbox::setCreateTimeDouble);
    copyField(QStringLiteral("DeleteTime"), &CDBInboxData::m_DeleteTime, &CDBInbox::setDeleteTimeDouble);
    copyField(QStringLiteral("ExpiryTime"), &CDBInboxData::m_ExpiryTime, &CDBInbox::setExpiryTimeDouble);
    copyField(QStringLiteral("PasswordHash"), &CDBInboxData::m_PasswordHash, &CDBInbox::setPasswordHash,
              emptyBytesIfNull);
    copyField(QStringLiteral("GlobalID"), &CDBInboxData::m_GlobalID, &CDBInbox::setGlobalID, emptyBytesIfNull);
    copyField(QStringLiteral("Path"), &CDBInboxData::m_Path, &CDBInbox::setPath, emptyTextIfNull);
    copyField(QStringLiteral("Description"), &CDBInboxData::m_Description, &CDBInbox::setDescription,
              emptyTextIfNull);
}

bool CDBInbox::commitDB(CommitMode mode) { return Base::commitDB<unsigned int>(d->m_ID, mode); }

bool CDBInbox::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBInbox::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    const bool deletionAgrees = (d->m_DeleterID == 0) == (d->m_DeleteTime == 0.0);
    const bool valid = d->m_SpaceID != 0 && !d->m_GlobalID.isEmpty() && d->m_CreatorID != 0 && deletionAgrees &&
                       (!needID || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBInbox::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBInbox");
    const QDate resetDate = QDate::fromJulianDay(d->m_LastResetDate);
    const QString reset = resetDate.isValid() ? resetDate.toString(QStringLiteral("dd.MM.yyyy")) : QString();
    // The hash is an unsalted digest of the password: the text form, which
    // reaches the log, only tells whether one is set.
    const QString passwordHash = d->m_PasswordHash.isEmpty() ? QString() : QStringLiteral("<set>");
    return QStringLiteral("ID: %1 SID: %2 CID: %3 DID: %4 MFC: %5 MFCI: %6 MFS: %7 UC: %8 LRD: %9 F: %10 CT: %11 "
                          "DT: %12 ET: %13 P: %14 D: %15 PH: \"%16\" GID: \"%17\"")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(d->m_CreatorID),
             QString::number(d->m_DeleterID), QString::number(d->m_MaxFileCount),
             QString::number(int(d->m_MaxFileCountInterval)), QString::number(d->m_MaxFileSize),
             QString::number(d->m_UploadCount), reset)
        .arg(QString::number(unsigned(int(d->m_Flags))), CDBRecordHelper::dateTime(getCreateTime()),
             CDBRecordHelper::dateTime(getDeleteTime()), CDBRecordHelper::dateTime(getExpiryTime()), d->m_Path,
             d->m_Description, passwordHash, CDBRecordHelper::globalID(d->m_GlobalID));
}

// ---- Look-ups ----------------------------------------------------------------------

CDBInbox CDBInbox::getEntryByGlobalID(const QByteArray& globalID, bool* ok)
{
    return getEntry(CDBAPI().getInboxByGlobalID(globalID), ok);
}

QList<CDBInbox> CDBInbox::getEntriesBySpaceID(unsigned int spaceID, CDBInboxFlag::Filter filter, bool* ok)
{
    return getList(CDBAPI().getInboxBySpaceIDs(QList<unsigned int>{spaceID},
                                               CDBInboxFlag().getFlagFilter(filter, true), CDBGlobal::LIMIT_None, 0),
                   ok);
}

QList<CDBInbox> CDBInbox::getEntriesByPath(unsigned int spaceID, const QString& path, CDBInboxFlag::Filter filter,
                                           bool* ok)
{
    return getList(CDBAPI().getInbox(spaceID, path, CDBInboxFlag().getFlagFilter(filter, true)), ok);
}

QHash<unsigned int, unsigned int> CDBInbox::lookupInboxDirs(unsigned int spaceID, CDBInboxFlag::Filter filter)
{
    return CDBAPI().lookupInboxDirs(spaceID, CDBInboxFlag().getFlagFilter(filter, true));
}

QDebug operator<<(QDebug debug, const CDBInbox& inbox) { return CDBRecordHelper::write(debug, inbox.toString()); }
