#include "db/CDBPublishedVersion.h"

#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"

namespace {

QByteArray fromLocalEncrypted(const QByteArray& data, const QString& key)
{
    if (data.isEmpty() || key.isEmpty()) {
        klPrintAssert("!data.isEmpty() && !key.isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    CLocalCrypter crypter(key);
    QByteArray plainData;
    const bool ok = crypter.decrypt(CTask::isApplicationRunning, data, plainData);
    if (!ok || plainData.isEmpty()) {
        klPrintAssert("ok && !plainData.isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    return plainData;
}

using CDBRecordHelper::readTime;
using CDBRecordHelper::setTime;
using CDBRecordHelper::setTimeDouble;

} // namespace

bool CDBPublishedVersionData::operator==(const CDBPublishedVersionData& other) const
{
    return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_FileID == other.m_FileID &&
           m_VersionID == other.m_VersionID && m_PublisherID == other.m_PublisherID &&
           m_PublishFlags == other.m_PublishFlags && m_DeleterID == other.m_DeleterID &&
           m_PublishTime == other.m_PublishTime && m_ExpiryTime == other.m_ExpiryTime &&
           m_DeleteTime == other.m_DeleteTime && m_Key == other.m_Key && m_ShortUrlPath == other.m_ShortUrlPath &&
           m_PublishName == other.m_PublishName;
}

void CDBPublishedVersion::setKey(QByteArray encrypted)
{
    d->m_Key = encrypted;
    d->m_PlainKey.set(QByteArray());
}

void CDBPublishedVersion::setShortUrlPath(QByteArray encrypted)
{
    d->m_ShortUrlPath = encrypted;
    d->m_PlainShortUrlPath.set(QString());
}

QDateTime CDBPublishedVersion::getPublishTime() const
{
    return readTime(d->m_PublishTime, d->m_PublishDateTime, CDBRecordHelper::ZeroIsNull);
}
QDateTime CDBPublishedVersion::getExpiryTime() const
{
    return readTime(d->m_ExpiryTime, d->m_ExpiryDateTime, CDBRecordHelper::ZeroIsNull);
}
QDateTime CDBPublishedVersion::getDeleteTime() const
{
    return readTime(d->m_DeleteTime, d->m_DeleteDateTime, CDBRecordHelper::ZeroIsNull);
}
void CDBPublishedVersion::setPublishTime(const QDateTime& time) { setTime(d->m_PublishTime, d->m_PublishDateTime, time); }
void CDBPublishedVersion::setExpiryTime(const QDateTime& time) { setTime(d->m_ExpiryTime, d->m_ExpiryDateTime, time); }
void CDBPublishedVersion::setDeleteTime(const QDateTime& time) { setTime(d->m_DeleteTime, d->m_DeleteDateTime, time); }
void CDBPublishedVersion::setPublishTimeDouble(double ms)
{
    setTimeDouble(d->m_PublishTime, d->m_PublishDateTime, ms);
}
void CDBPublishedVersion::setExpiryTimeDouble(double ms) { setTimeDouble(d->m_ExpiryTime, d->m_ExpiryDateTime, ms); }
void CDBPublishedVersion::setDeleteTimeDouble(double ms) { setTimeDouble(d->m_DeleteTime, d->m_DeleteDateTime, ms); }

QByteArray CDBPublishedVersion::getPlainKey(const QString& userName) const
{
    if (d->m_Key.isEmpty())
        return QByteArray();
    const QByteArray encrypted = d->m_Key;
    return d->m_PlainKey.getOrMake([&encrypted, &userName] { return fromLocalEncrypted(encrypted, userName); },
                                   [](const QByteArray& plain) { return plain.isEmpty(); });
}

QString CDBPublishedVersion::getPlainShortUrlPath(const QString& userName) const
{
    if (d->m_ShortUrlPath.isEmpty())
        return QString();
    const QByteArray encrypted = d->m_ShortUrlPath;
    return d->m_PlainShortUrlPath.getOrMake(
        [&encrypted, &userName] {
            const QByteArray plain = fromLocalEncrypted(encrypted, userName);
            if (plain.isNull())
                return QString();
            // The path ends at the first zero byte.
            return QString::fromUtf8(plain.constData(), qstrnlen(plain.constData(), uint(plain.size())));
        },
        [](const QString& plain) { return plain.isEmpty(); });
}

void CDBPublishedVersion::copyFields()
{
    copyField(QStringLiteral("ID"), &CDBPublishedVersionData::m_ID, &CDBPublishedVersion::setID);
    copyField(QStringLiteral("SpaceID"), &CDBPublishedVersionData::m_SpaceID, &CDBPublishedVersion::setSpaceID);
    copyField(QStringLiteral("FileID"), &CDBPublishedVersionData::m_FileID, &CDBPublishedVersion::setFileID);
    copyField(QStringLiteral("VersionID"), &CDBPublishedVersionData::m_VersionID, &CDBPublishedVersion::setVersionID);
    copyField(QStringLiteral("PublisherID"), &CDBPublishedVersionData::m_PublisherID,
              &CDBPublishedVersion::setPublisherID);
    copyField(QStringLiteral("PublishFlags"), &CDBPublishedVersionData::m_PublishFlags,
              &CDBPublishedVersion::setPublishFlags, qMetaTypeId<CDBObjectPrivate::FlagsAsIntPrivate>());
    copyField(QStringLiteral("DeleterID"), &CDBPublishedVersionData::m_DeleterID, &CDBPublishedVersion::setDeleterID);
    copyField(QStringLiteral("PublishTime"), &CDBPublishedVersionData::m_PublishTime,
              &CDBPublishedVersion::setPublishTimeDouble);
    copyField(QStringLiteral("ExpiryTime"), &CDBPublishedVersionData::m_ExpiryTime,
              &CDBPublishedVersion::setExpiryTimeDouble);
    copyField(QStringLiteral("DeleteTime"), &CDBPublishedVersionData::m_DeleteTime,
              &CDBPublishedVersion::setDeleteTimeDouble);
    copyField(QStringLiteral("Key"), &CDBPublishedVersionData::m_Key, &CDBPublishedVersion::setKey);
    copyField(QStringLiteral("ShortUrlPath"), &CDBPublishedVersionData::m_ShortUrlPath,
              &CDBPublishedVersion::setShortUrlPath);
    copyField(QStringLiteral("PublishName"), &CDBPublishedVersionData::m_PublishName,
              &CDBPublishedVersion::setPublishName);
}

bool CDBPublishedVersion::commitDB(CommitMode mode) { return Base::commitDB<unsigned int>(d->m_ID, mode); }

bool CDBPublishedVersion::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBPublishedVersion::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    if (d->m_SpaceID != 0 && d->m_FileID != 0 && d->m_VersionID != 0 && (!needID || d->m_ID != 0))
        return true;
    KL_CRITICAL.noquote() << toString();
    return false;
}

QString CDBPublishedVersion::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBPublishedVersion");
    return QStringLiteral("ID: %1 SID: %2 FID: %3 VID: %4")
        .arg(QString::number(d->m_ID), QString::number(d->m_SpaceID), QString::number(d->m_FileID),
             QString::number(d->m_VersionID));
}

CDBPublishedVersion CDBPublishedVersion::getEntryByVersionID(unsigned int versionID, bool activeOnly, bool* ok)
{
    return getEntry(CDBAPI().getPublishByVersionID(versionID, activeOnly), ok);
}

QDebug operator<<(QDebug debug, const CDBPublishedVersion& publication)
{
    return CDBRecordHelper::write(debug, publication.toString());
}
