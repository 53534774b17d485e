// Rows to records: one database row of a page query becomes one snapshot
// record, filled through the view of its type.
#include "snapshots/CSnapshot.h"

#include "core/CSpace.h"
#include "core/CTask.h"
#include "core/CUserAddress.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBInbox.h"
#include "db/CDBQuery.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "snapshots/CSnapshotPrivate.h"

namespace {
using SD = CSnapshotData;

QDateTime epochTime(const CDBQuery& query, const char* column)
{
    return CQDateTimeConverter::convertDoubleToQDateTime(query.valueAsDouble(QLatin1String(column), nullptr, true),
                                                        CQDateTimeConverter::ZeroIsEpoch);
}

QDateTime nullTime(const CDBQuery& query, const char* column)
{
    return CQDateTimeConverter::convertDoubleToQDateTime(query.valueAsDouble(QLatin1String(column), nullptr, true),
                                                        CQDateTimeConverter::ZeroIsNull);
}

unsigned int uintField(const CDBQuery& query, const char* column)
{
    return query.valueAsUInt(QLatin1String(column), nullptr, true);
}

QString textField(const CDBQuery& query, const char* column)
{
    return query.valueAsString(QLatin1String(column), nullptr, true);
}

QByteArray bytesField(const CDBQuery& query, const char* column)
{
    return query.valueAsByteArray(QLatin1String(column), nullptr, true);
}
} // namespace

CSnapshotData CSnapshot::dataFromQuery(int type, const CDBQuery& query, bool& ok)
{
    ok = false;
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    if (!query.isActive()) {
        klPrintAssert("query.isActive()", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    if (!query.isValid()) {
        klPrintAssert("query.isValid()", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    CSnapshotData record(SD::SDT_EndOfStream);
    switch (type) {
    case SD::SDT_AddressData:
        record = addressDataFromQuery(query);
        ok = record.m_AddressData.isValid(&record);
        break;
    case SD::SDT_UserData:
        record = userDataFromQuery(query);
        ok = record.m_UserData.isValid(&record);
        break;
    case SD::SDT_DeviceData:
        record = deviceDataFromQuery(query);
        ok = record.m_DeviceData.isValid(&record);
        break;
    case SD::SDT_FileData:
    case SD::SDT_FileDataDirs:
        record = fileDataFromQuery(query);
        ok = record.m_FileData.isValid(&record);
        break;
    case SD::SDT_VersionData:
        record = versionDataFromQuery(query);
        ok = record.m_VersionData.isValid(&record);
        break;
    case SD::SDT_PublishedVersionData:
        record = publishedVersionDataFromQuery(query);
        ok = record.m_PublishedVersionData.isValid(&record);
        break;
    case SD::SDT_CommentData:
        record = commentDataFromQuery(query);
        ok = record.m_CommentData.isValid(&record);
        break;
    case SD::SDT_SpaceMetaData:
        record = spaceMetaDataFromQuery(query);
        ok = record.m_SpaceMetaData.isValid(&record);
        break;
    case SD::SDT_LogDetailData:
        record = logDetailDataFromQuery(query);
        ok = record.m_LogDetailData.isValid(&record);
        break;
    case SD::SDT_LogMetaData:
        record = logMetaDataFromQuery(query);
        ok = record.m_LogMetaData.isValid(&record);
        break;
    case SD::SDT_LogData:
        record = logDataFromQuery(query);
        ok = record.m_LogData.isValid(&record);
        break;
    case SD::SDT_InboxData:
        record = inboxDataFromQuery(query);
        ok = record.m_InboxData.isValid(&record);
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    return record;
}

CSnapshotData CSnapshot::addressDataFromQuery(const CDBQuery& query)
{
    CUserAddress address;
    address.setAddressDetails(query);
    CSnapshotData record(SD::SDT_AddressData);
    CSnapshotAddressData view = record.m_AddressData;
    view.setID(address.getID());
    view.setUserRegName(address.getUserRegName());
    view.setRegServerName(address.getRegServerName());
    view.setUserRegEmail(address.getRegEmail());
    view.setAddressFlags(QFlags<CUserAddress::AFlagsEnum>(QFlag(static_cast<int>(address.getFlags()))));
    view.setUserPublicSecret(CUserAddress::packUserPublicSecret(address.getSecretCount(), address.getUserID(),
                                                                address.getPublicDataSecret()));
    return record;
}

CSnapshotData CSnapshot::userDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_UserData);
    CSnapshotUserData view = record.m_UserData;
    const unsigned int id = uintField(query, "ID");
    view.setID(id);
    view.setAddressID(uintField(query, "AddressID"));
    view.setUserStatus(static_cast<CSpaceUser::UStatus>(uintField(query, "UserStatus")));
    view.setUserRights(QFlags<CRightMap::ERightFlag>(QFlag(static_cast<int>(uintField(query, "UserRights")))));
    view.setJoinTime(epochTime(query, "JoinTime"));
    view.setLeaveTime(epochTime(query, "LeaveTime"));
    view.setInviteTime(epochTime(query, "InviteTime"));
    view.setKickTime(epochTime(query, "KickTime"));
    view.setLastActiveTime(epochTime(query, "LastActiveTime"));
    view.setIsSpaceCreator(id == m_d->m_Space->getSpaceCreator());
    view.setIsSpaceOwner(id == m_d->m_Space->getSpaceOwner());
    return record;
}

CSnapshotData CSnapshot::deviceDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_DeviceData);
    CSnapshotDeviceData view = record.m_DeviceData;
    view.setID(uintField(query, "ID"));
    view.setUserID(uintField(query, "DeviceUserID"));
    view.setRegServerDeviceID(uintField(query, "RegServerDeviceID"));
    view.setDeviceStatus(static_cast<CUserDevice::DStatus>(uintField(query, "DeviceStatus")));
    view.setDeviceCategory(static_cast<CSettings::DevCat>(uintField(query, "DeviceCatagory")));
    view.setDeviceGlobalID(bytesField(query, "DeviceGlobalID"));
    view.setJoinTime(epochTime(query, "JoinTime"));
    view.setLeaveTime(epochTime(query, "LeaveTime"));
    view.setKickTime(epochTime(query, "KickTime"));
    view.setLastActiveTime(epochTime(query, "LastActiveTime"));
    view.setDeviceName(textField(query, "DeviceName"));
    view.setDeviceType(textField(query, "DeviceType"));
    return record;
}

CSnapshotData CSnapshot::fileDataFromQuery(const CDBQuery& query)
{
    CDBFile f;
    const bool ok = f.fromQuery(query);
    if (!ok || !f.isValid(true)) {
        klPrintAssert("ok && f.isValid()", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    CSnapshotData record(SD::SDT_FileData);
    CSnapshotFileData view = record.m_FileData;
    view.setID(f.getID());
    view.setCurrentVersionID(f.getCurrentVersionID());
    view.setCreatorID(f.getCreatorID());
    view.setTrasherID(f.getTrasherID());
    view.setCreateTime(f.getCreateTime());
    view.setTrashTime(f.getTrashTime());
    view.setVersionNo(f.getVersionNo());
    view.setAttributes(f.getAttributes());
    view.setPermissions(f.getPermissions() & 0x7077);
    view.setGlobalID(f.getGlobalID());
    view.setPath(f.getPath());
    view.setName(f.getName());
    view.setIsDirectory(f.isDirectory());
    view.setIsTrashed(f.isTrashed());
    view.setIsVisible(f.isVisible());
    view.setHasVersionConflict(f.hasVersionConflict());
    view.setHasNameConflict(f.hasNameConflict());
    view.setHasDeleteBlocker(f.isDeleteBlocked());
    view.setDocumentMonth(f.getDocumentMonth());
    view.setDocumentYear(f.getDocumentYear());

    CPath full(f.getPath());
    full.append(CPath(f.getName()));
    bool isVirtual = false;
    if (f.isVirtual()) {
        if (!f.hasInvalidPathName()) {
            isVirtual = true;
        } else {
            for (CPath up = full; up.hasParent();) {
                up = up.parent();
                if (m_d->m_VirtualDirs.contains(up)) {
                    isVirtual = true;
                    break;
                }
            }
        }
    }
    if (isVirtual && f.isDirectory())
        m_d->m_VirtualDirs.insert(full);
    view.setIsVirtual(isVirtual);
    return record;
}

CSnapshotData CSnapshot::versionDataFromQuery(const CDBQuery& query)
{
    CDBVersion v;
    const bool ok = v.fromQuery(query);
    if (!ok || !v.isValid(true)) {
        klPrintAssert("ok && v.isValid()", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    CSnapshotData record(SD::SDT_VersionData);
    CSnapshotVersionData view = record.m_VersionData;
    view.setID(v.getID());
    view.setFileID(v.getFileID());
    view.setParentVersionID(v.getParentVersionID());
    view.setResolvingVersionID(v.getResolvingVersionID());
    view.setCreatorID(v.getCreatorID());
    view.setDeleterID(v.getDeleterID());
    view.setCreateTime(v.getCreateTime());
    view.setDeleteTime(v.getDeleteTime());
    view.setAddedToSpaceTime(v.getAddedToSpaceTime());
    view.setSize(v.getSize());
    view.setVersionNo(v.getVersionNo());
    view.setIsDeleted(v.getFlags().testFlag(CDBVersionFlag::Deleted));
    view.setIsCompressed(v.getFlags().testFlag(CDBVersionFlag::Compressed));
    view.setIsConflicted(v.getFlags().testFlag(CDBVersionFlag::Conflicted));
    view.setFingerprint(v.getFingerprint());
    view.setGlobalID(v.getGlobalID());
    view.setResourceID(v.getResourceID());
    return record;
}

CSnapshotData CSnapshot::publishedVersionDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_PublishedVersionData);
    CSnapshotPublishedVersionData view = record.m_PublishedVersionData;
    view.setID(uintField(query, "ID"));
    view.setFileID(uintField(query, "FileID"));
    view.setVersionID(uintField(query, "VersionID"));
    view.setPublisherID(uintField(query, "PublisherID"));
    view.setPublishName(textField(query, "PublishName"));
    view.setPublishTime(nullTime(query, "PublishTime"));
    view.setPublishExpiryTime(nullTime(query, "ExpiryTime"));
    view.setPublishFlags(QFlags<CPublish::PFlagsEnum>(QFlag(static_cast<int>(uintField(query, "PublishFlags")))));
    view.setDeleterID(uintField(query, "DeleterID"));
    view.setDeleteTime(epochTime(query, "DeleteTime"));

    const QByteArray key = bytesField(query, "Key");
    const QByteArray shortUrl = bytesField(query, "ShortUrlPath");
    if (!key.isEmpty() || !shortUrl.isEmpty()) {
        CLocalCrypter crypter;
        if (!key.isEmpty()) {
            QByteArray plain;
            if (!crypter.decrypt(&CTask::isApplicationRunning, key, plain)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return CSnapshotData(SD::SDT_EndOfStream);
            }
            view.setEncryptionKey(plain);
        }
        if (!shortUrl.isEmpty()) {
            QByteArray plain;
            if (!crypter.decrypt(&CTask::isApplicationRunning, shortUrl, plain)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return CSnapshotData(SD::SDT_EndOfStream);
            }
            view.setShortUrlPath(QString::fromUtf8(plain));
        }
    }
    return record;
}

CSnapshotData CSnapshot::commentDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_CommentData);
    CSnapshotCommentData view = record.m_CommentData;
    view.setID(uintField(query, "ID"));
    view.setFileID(uintField(query, "FileID"));
    view.setVersionID(uintField(query, "VersionID"));
    view.setCreatorID(uintField(query, "CreatorID"));
    view.setCreateTime(nullTime(query, "CreateTime"));
    view.setGlobalID(bytesField(query, "GlobalID"));
    view.setComment(textField(query, "Comment"));
    return record;
}

CSnapshotData CSnapshot::spaceMetaDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_SpaceMetaData);
    record.m_SpaceMetaData.setSpaceMetaData(textField(query, "SpaceMetaName"), textField(query, "SpaceMetaValue"));
    // The record has no place for the row ID; the page query needs it.
    m_d->m_LastMetaRowID = uintField(query, "ID");
    return record;
}

CSnapshotData CSnapshot::logDetailDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_LogDetailData);
    CSnapshotLogDetailData view = record.m_LogDetailData;
    view.setID(uintField(query, "ID"));
    view.setDetailHash(uintField(query, "DetailHash"));
    view.setDetail(textField(query, "Detail"));
    return record;
}

CSnapshotData CSnapshot::logMetaDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_LogMetaData);
    CSnapshotLogMetaData view = record.m_LogMetaData;
    view.setID(uintField(query, "ID"));
    view.setLogID(uintField(query, "LogID"));
    view.setType(static_cast<CDBLogMetaType::LogMetaType>(uintField(query, "Type")));
    view.setValue(query.valueAsULongLong(QStringLiteral("Value"), nullptr, true));
    return record;
}

CSnapshotData CSnapshot::logDataFromQuery(const CDBQuery& query)
{
    CSnapshotData record(SD::SDT_LogData);
    CSnapshotLogData view = record.m_LogData;
    view.setID(uintField(query, "ID"));
    view.setUserID(uintField(query, "UserID"));
    view.setDeviceID(uintField(query, "DeviceID"));
    view.setAddressID(uintField(query, "AddressID"));
    view.setType(static_cast<CDBLogType::LogType>(uintField(query, "Type")));
    view.setDate(query.valueAsLongLong(QStringLiteral("Date"), nullptr, true));
    view.setTime(static_cast<unsigned int>(query.valueAsInt(QStringLiteral("Time"), nullptr, true)));
    view.setDetailID1(uintField(query, "DetailID1"));
    view.setDetailID2(uintField(query, "DetailID2"));
    view.setDetailID3(uintField(query, "DetailID3"));
    view.setDetailID4(uintField(query, "DetailID4"));
    return record;
}

CSnapshotData CSnapshot::inboxDataFromQuery(const CDBQuery& query)
{
    CDBInbox i;
    const bool ok = i.fromQuery(query);
    if (!ok || !i.isValid(true)) {
        klPrintAssert("ok && i.isValid()", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    CSnapshotData record(SD::SDT_InboxData);
    CSnapshotInboxData view = record.m_InboxData;
    view.setID(i.getID());
    view.setCreatorID(i.getCreatorID());
    view.setDeleterID(i.getDeleterID());
    view.setCreateTime(i.getCreateTime());
    view.setDeleteTime(i.getDeleteTime());
    view.setExpiryTime(i.getExpiryTime());
    view.setGlobalID(i.getGlobalID());
    view.setPath(i.getPath());
    // Joiners must not bring a deleted inbox back to life.
    view.setDeleted(i.isDeleted());
    view.setPasswordHash(i.getPasswordHash());
    view.setMaxFileSize(i.getMaxFileSize());
    view.setMaxSize(i.getMaxSize());
    view.setMaxFileCount(i.getMaxFileCount());
    view.setMaxFileCountInterval(i.getMaxFileCountInterval());
    view.setDesciption(i.getDescription());
    return record;
}

CSnapshotData CSnapshot::spaceDataFromSpace(const CSpace* space)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    CSnapshotData record(SD::SDT_SpaceData);
    record.m_SpaceData.setServerVersionCount(space->getServerVersionCount());
    return record;
}
