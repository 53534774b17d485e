#include "snapshots/CSnapshotDataViews.h"

#include "kernel/CGlobal.h"
#include "misc/CPath.h"
#include "snapshots/CSnapshotData.h"

#include <type_traits>

namespace {
using SD = CSnapshotData;

template <typename T>
T fromUInt(uint value)
{
    if constexpr (std::is_enum<T>::value || std::is_integral<T>::value)
        return static_cast<T>(value);
    else
        return T(QFlag(static_cast<int>(value)));
}

template <typename T>
uint toUInt(T value)
{
    if constexpr (std::is_enum<T>::value || std::is_integral<T>::value)
        return static_cast<uint>(value);
    else
        return static_cast<uint>(static_cast<typename T::Int>(value));
}

// Whether a record is of the view's type and holds a non-zero value under
// each of the keys, in order.
bool isOfType(const CSnapshotData* d, CSnapshotDataType::SnapshotDataType type)
{
    return d && d->isValid() && d->getSnapshotDataType() == type;
}

bool hasIDs(const CSnapshotData* d, std::initializer_list<CSnapshotData::Key> keys)
{
    for (CSnapshotData::Key key : keys) {
        if (d->getUInt(key) == 0)
            return false;
    }
    return true;
}

void markSnapshotFeature(CSnapshotData* c, uint level)
{
    c->setValue(SD::SDAK_RequiredFeatureID, level);
}
} // namespace

#define KL_NO_RECORD(result)                          \
    if (!c) {                                         \
        klPrintAssert("c", __FILE__, __LINE__);       \
        return result;                                \
    }

#define KL_UINT(View, Type, Getter, Setter, Key)                            \
    Type View::Getter() const                                               \
    {                                                                       \
        KL_NO_RECORD(fromUInt<Type>(0))                                     \
        return fromUInt<Type>(c->getUInt(SD::Key));                         \
    }                                                                       \
    void View::Setter(Type value)                                           \
    {                                                                       \
        KL_NO_RECORD()                                                      \
        c->setValue(SD::Key, toUInt<Type>(value));                          \
    }

#define KL_BOOL(View, Getter, Setter, Key)                                  \
    bool View::Getter() const                                               \
    {                                                                       \
        KL_NO_RECORD(false)                                                 \
        return c->get(SD::Key).toBool();                                    \
    }                                                                       \
    void View::Setter(bool value)                                           \
    {                                                                       \
        KL_NO_RECORD()                                                      \
        c->setValue(SD::Key, value);                                        \
    }

#define KL_STRING(View, Getter, Setter, Key)                                \
    QString View::Getter() const                                            \
    {                                                                       \
        KL_NO_RECORD(QString())                                             \
        return c->getString(SD::Key);                                       \
    }                                                                       \
    void View::Setter(const QString& value)                                 \
    {                                                                       \
        KL_NO_RECORD()                                                      \
        c->setValue(SD::Key, value);                                        \
    }

#define KL_BYTES(View, Getter, Setter, Key)                                 \
    QByteArray View::Getter() const                                         \
    {                                                                       \
        KL_NO_RECORD(QByteArray())                                          \
        return c->getByteArray(SD::Key);                                    \
    }                                                                       \
    void View::Setter(const QByteArray& value)                              \
    {                                                                       \
        KL_NO_RECORD()                                                      \
        c->setValue(SD::Key, value);                                        \
    }

#define KL_TIME(View, Getter, Setter, Key)                                  \
    QDateTime View::Getter() const                                          \
    {                                                                       \
        KL_NO_RECORD(QDateTime())                                           \
        return c->getDateTime(SD::Key);                                     \
    }                                                                       \
    void View::Setter(const QDateTime& value)                               \
    {                                                                       \
        KL_NO_RECORD()                                                      \
        c->setValue(SD::Key, value);                                        \
    }

#define KL_INT64(View, Getter, Setter, Key)                                 \
    qint64 View::Getter() const                                             \
    {                                                                       \
        KL_NO_RECORD(0)                                                     \
        return static_cast<qint64>(c->get(SD::Key).toULongLong());         \
    }                                                                       \
    void View::Setter(long long value)                                      \
    {                                                                       \
        KL_NO_RECORD()                                                      \
        c->setValue(SD::Key, static_cast<quint64>(value));                  \
    }

// ---- Address ------------------------------------------------------------------

bool CSnapshotAddressData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_AddressData) && hasIDs(d, {SD::SDAK_AddressID});
}
KL_UINT(CSnapshotAddressData, unsigned int, getID, setID, SDAK_AddressID)
KL_STRING(CSnapshotAddressData, getUserRegName, setUserRegName, SDAK_UserRegName)
KL_STRING(CSnapshotAddressData, getRegServerName, setRegServerName, SDAK_RegServerName)
KL_STRING(CSnapshotAddressData, getUserRegEmail, setUserRegEmail, SDAK_UserRegEmail)
KL_UINT(CSnapshotAddressData, QFlags<CUserAddress::AFlagsEnum>, getAddressFlags, setAddressFlags, SDAK_AddressFlags)
KL_STRING(CSnapshotAddressData, getUserPublicSecret, setUserPublicSecret, SDAK_UserPublicSecret)

// ---- User ---------------------------------------------------------------------

bool CSnapshotUserData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_UserData) && hasIDs(d, {SD::SDAK_UserID, SD::SDAK_AddressID});
}
KL_UINT(CSnapshotUserData, unsigned int, getAddressID, setAddressID, SDAK_AddressID)
KL_UINT(CSnapshotUserData, unsigned int, getID, setID, SDAK_UserID)
KL_UINT(CSnapshotUserData, CSpaceUser::UStatus, getUserStatus, setUserStatus, SDAK_UserStatus)
KL_UINT(CSnapshotUserData, QFlags<CRightMap::ERightFlag>, getUserRights, setUserRights, SDAK_UserRights)
KL_TIME(CSnapshotUserData, getJoinTime, setJoinTime, SDAK_JoinSpaceTime)
KL_TIME(CSnapshotUserData, getLeaveTime, setLeaveTime, SDAK_LeaveSpaceTime)
KL_TIME(CSnapshotUserData, getInviteTime, setInviteTime, SDAK_InviteUserTime)
KL_TIME(CSnapshotUserData, getKickTime, setKickTime, SDAK_KickUserTime)
KL_TIME(CSnapshotUserData, getLastActiveTime, setLastActiveTime, SDAK_LastActiveTime)
KL_BOOL(CSnapshotUserData, isSpaceCreator, setIsSpaceCreator, SDAK_IsSpaceCreator)
KL_BOOL(CSnapshotUserData, isSpaceOwner, setIsSpaceOwner, SDAK_IsSpaceOwner)

// ---- Device -------------------------------------------------------------------

bool CSnapshotDeviceData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_DeviceData) && hasIDs(d, {SD::SDAK_DeviceID, SD::SDAK_UserID});
}
KL_UINT(CSnapshotDeviceData, unsigned int, getUserID, setUserID, SDAK_UserID)
KL_TIME(CSnapshotDeviceData, getJoinTime, setJoinTime, SDAK_JoinSpaceTime)
KL_TIME(CSnapshotDeviceData, getLeaveTime, setLeaveTime, SDAK_LeaveSpaceTime)
KL_TIME(CSnapshotDeviceData, getKickTime, setKickTime, SDAK_KickUserTime)
KL_TIME(CSnapshotDeviceData, getLastActiveTime, setLastActiveTime, SDAK_LastActiveTime)
KL_UINT(CSnapshotDeviceData, unsigned int, getID, setID, SDAK_DeviceID)
KL_UINT(CSnapshotDeviceData, unsigned int, getRegServerDeviceID, setRegServerDeviceID, SDAK_RegServerDeviceID)
KL_UINT(CSnapshotDeviceData, CUserDevice::DStatus, getDeviceStatus, setDeviceStatus, SDAK_DeviceStatus)
KL_UINT(CSnapshotDeviceData, CSettings::DevCat, getDeviceCategory, setDeviceCategory, SDAK_DeviceCategory)
KL_BYTES(CSnapshotDeviceData, getDeviceGlobalID, setDeviceGlobalID, SDAK_DeviceGlobalID)
KL_STRING(CSnapshotDeviceData, getDeviceName, setDeviceName, SDAK_DeviceName)
KL_STRING(CSnapshotDeviceData, getDeviceType, setDeviceType, SDAK_DeviceType)

// ---- File ---------------------------------------------------------------------

bool CSnapshotFileData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_FileData) && hasIDs(d, {SD::SDAK_FileID, SD::SDAK_CreatorID});
}
KL_UINT(CSnapshotFileData, unsigned int, getID, setID, SDAK_FileID)
KL_UINT(CSnapshotFileData, unsigned int, getCurrentVersionID, setCurrentVersionID, SDAK_CurrentVersionID)
KL_UINT(CSnapshotFileData, unsigned int, getCreatorID, setCreatorID, SDAK_CreatorID)
KL_UINT(CSnapshotFileData, unsigned int, getTrasherID, setTrasherID, SDAK_TrasherID)
KL_TIME(CSnapshotFileData, getCreateTime, setCreateTime, SDAK_CreateTime)
KL_TIME(CSnapshotFileData, getTrashTime, setTrashTime, SDAK_TrashTime)
KL_UINT(CSnapshotFileData, unsigned int, getVersionNo, setVersionNo, SDAK_VersionNo)
KL_UINT(CSnapshotFileData, QFlags<CFSInfo::Attribute>, getAttributes, setAttributes, SDAK_FileAttributes)
KL_UINT(CSnapshotFileData, QFlags<QFileDevice::Permission>, getPermissions, setPermissions, SDAK_FilePermissions)
KL_BYTES(CSnapshotFileData, getGlobalID, setGlobalID, SDAK_FileGlobalID)
KL_STRING(CSnapshotFileData, getName, setName, SDAK_FileName)
KL_BOOL(CSnapshotFileData, isDirectory, setIsDirectory, SDAK_Directory)
KL_BOOL(CSnapshotFileData, isTrashed, setIsTrashed, SDAK_Trashed)
KL_BOOL(CSnapshotFileData, isVisible, setIsVisible, SDAK_Visible)
KL_BOOL(CSnapshotFileData, hasVersionConflict, setHasVersionConflict, SDAK_VersionConflict)
KL_BOOL(CSnapshotFileData, hasNameConflict, setHasNameConflict, SDAK_NameConflict)
KL_BOOL(CSnapshotFileData, isVirtual, setIsVirtual, SDAK_Virtual)
KL_UINT(CSnapshotFileData, unsigned int, getDocumentMonth, setDocumentMonth, SDAK_DocumentMonth)
KL_UINT(CSnapshotFileData, unsigned int, getDocumentYear, setDocumentYear, SDAK_DocumentYear)
KL_BOOL(CSnapshotFileData, hasDeleteBlocker, setHasDeleteBlocker, SDAK_DeleteBlocker)

QString CSnapshotFileData::getPath() const
{
    KL_NO_RECORD(QString())
    const QVariant value = c->get(SD::SDAK_FilePath);
    const CPath path = value.isValid() ? CPath(value.toString()) : CPath();
    return path.dbPathAndName();
}

void CSnapshotFileData::setPath(const QString& value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_FilePath, value);
}

// ---- Version ------------------------------------------------------------------

bool CSnapshotVersionData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_VersionData) &&
           hasIDs(d, {SD::SDAK_VersionID, SD::SDAK_FileID, SD::SDAK_CreatorID});
}
KL_UINT(CSnapshotVersionData, unsigned int, getFileID, setFileID, SDAK_FileID)
KL_UINT(CSnapshotVersionData, unsigned int, getCreatorID, setCreatorID, SDAK_CreatorID)
KL_TIME(CSnapshotVersionData, getCreateTime, setCreateTime, SDAK_CreateTime)
KL_UINT(CSnapshotVersionData, unsigned int, getVersionNo, setVersionNo, SDAK_VersionNo)
KL_BOOL(CSnapshotVersionData, isConflicted, setIsConflicted, SDAK_VersionConflict)
KL_UINT(CSnapshotVersionData, unsigned int, getID, setID, SDAK_VersionID)
KL_UINT(CSnapshotVersionData, unsigned int, getParentVersionID, setParentVersionID, SDAK_ParentVersionID)
KL_UINT(CSnapshotVersionData, unsigned int, getResolvingVersionID, setResolvingVersionID, SDAK_ResolvingVersionID)
KL_UINT(CSnapshotVersionData, unsigned int, getDeleterID, setDeleterID, SDAK_DeleterID)
KL_TIME(CSnapshotVersionData, getDeleteTime, setDeleteTime, SDAK_DeleteTime)
KL_INT64(CSnapshotVersionData, getSize, setSize, SDAK_FileSize)
KL_BOOL(CSnapshotVersionData, isDeleted, setIsDeleted, SDAK_Deleted)
KL_BOOL(CSnapshotVersionData, isCompressed, setIsCompressed, SDAK_Compressed)
KL_BYTES(CSnapshotVersionData, getFingerprint, setFingerprint, SDAK_FileFingerPrint)
KL_BYTES(CSnapshotVersionData, getGlobalID, setGlobalID, SDAK_VersionGlobalID)
KL_BYTES(CSnapshotVersionData, getResourceID, setResourceID, SDAK_ResourceGlobalID)
KL_TIME(CSnapshotVersionData, getAddedToSpaceTime, setAddedToSpaceTime, SDAK_AddedToSpaceTime)

// ---- Published version --------------------------------------------------------

bool CSnapshotPublishedVersionData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_PublishedVersionData) &&
           hasIDs(d, {SD::SDAK_PublishID, SD::SDAK_FileID, SD::SDAK_VersionID, SD::SDAK_PublisherID});
}
KL_UINT(CSnapshotPublishedVersionData, unsigned int, getFileID, setFileID, SDAK_FileID)
KL_UINT(CSnapshotPublishedVersionData, unsigned int, getVersionID, setVersionID, SDAK_VersionID)
KL_UINT(CSnapshotPublishedVersionData, unsigned int, getDeleterID, setDeleterID, SDAK_DeleterID)
KL_TIME(CSnapshotPublishedVersionData, getDeleteTime, setDeleteTime, SDAK_DeleteTime)
KL_UINT(CSnapshotPublishedVersionData, unsigned int, getID, setID, SDAK_PublishID)
KL_UINT(CSnapshotPublishedVersionData, unsigned int, getPublisherID, setPublisherID, SDAK_PublisherID)
KL_STRING(CSnapshotPublishedVersionData, getPublishName, setPublishName, SDAK_PublishName)
KL_TIME(CSnapshotPublishedVersionData, getPublishTime, setPublishTime, SDAK_PublishTime)
KL_TIME(CSnapshotPublishedVersionData, getPublishExpiryTime, setPublishExpiryTime, SDAK_PublishExpiryTime)

QFlags<CPublish::PFlagsEnum> CSnapshotPublishedVersionData::getPublishFlags() const
{
    KL_NO_RECORD(QFlags<CPublish::PFlagsEnum>())
    return fromUInt<QFlags<CPublish::PFlagsEnum>>(c->getUInt(SD::SDAK_PublishFlags));
}

void CSnapshotPublishedVersionData::setPublishFlags(QFlags<CPublish::PFlagsEnum> value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_PublishFlags, toUInt(value));
    if (value.testFlag(CPublish::P_Encrypted))
        markSnapshotFeature(c, 5);
}

QByteArray CSnapshotPublishedVersionData::getEncryptionKey() const
{
    KL_NO_RECORD(QByteArray())
    return c->getByteArray(SD::SDAK_VersionPublishEncryptionKey);
}

void CSnapshotPublishedVersionData::setEncryptionKey(const QByteArray& value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_VersionPublishEncryptionKey, value);
    markSnapshotFeature(c, 5);
}

QString CSnapshotPublishedVersionData::getShortUrlPath() const
{
    KL_NO_RECORD(QString())
    return c->getString(SD::SDAK_VersionPublishShortUrlPath);
}

void CSnapshotPublishedVersionData::setShortUrlPath(const QString& value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_VersionPublishShortUrlPath, value);
    markSnapshotFeature(c, 5);
}

// ---- Comment ------------------------------------------------------------------

bool CSnapshotCommentData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_CommentData) && hasIDs(d, {SD::SDAK_CommentID, SD::SDAK_CreatorID});
}
KL_UINT(CSnapshotCommentData, unsigned int, getFileID, setFileID, SDAK_FileID)
KL_UINT(CSnapshotCommentData, unsigned int, getCreatorID, setCreatorID, SDAK_CreatorID)
KL_TIME(CSnapshotCommentData, getCreateTime, setCreateTime, SDAK_CreateTime)
KL_UINT(CSnapshotCommentData, unsigned int, getVersionID, setVersionID, SDAK_VersionID)
KL_UINT(CSnapshotCommentData, unsigned int, getID, setID, SDAK_CommentID)
KL_BYTES(CSnapshotCommentData, getGlobalID, setGlobalID, SDAK_CommentGlobalID)
KL_STRING(CSnapshotCommentData, getComment, setComment, SDAK_Comment)

// ---- Space --------------------------------------------------------------------

bool CSnapshotSpaceData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_SpaceData);
}
KL_UINT(CSnapshotSpaceData, unsigned int, getServerVersionCount, setServerVersionCount, SDAK_ServerVersionCount)

// ---- Space metadata -----------------------------------------------------------

bool CSnapshotSpaceMetaData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_SpaceMetaData);
}

CMetaData CSnapshotSpaceMetaData::getSpaceMetaData() const
{
    KL_NO_RECORD(CMetaData())
    const QVariant value = c->get(SD::SDAK_SpaceMetaData);
    if (value.userType() == qMetaTypeId<CMetaData>())
        return value.value<CMetaData>();
    return CMetaData();
}

void CSnapshotSpaceMetaData::setSpaceMetaData(const CMetaData& value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_SpaceMetaData, value);
}

void CSnapshotSpaceMetaData::setSpaceMetaData(const QString& name, const QString& value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_SpaceMetaData, CMetaData(name, QVariant(value)));
}

QString CSnapshotSpaceMetaData::getMetaName() const
{
    return getSpaceMetaData().name();
}

QString CSnapshotSpaceMetaData::getMetaValue() const
{
    const QVariant value = getSpaceMetaData().value();
    return value.isValid() ? value.toString() : QString();
}

// ---- Log detail ---------------------------------------------------------------

bool CSnapshotLogDetailData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_LogDetailData);
}
KL_UINT(CSnapshotLogDetailData, unsigned int, getID, setID, SDAK_LogDetailID)
KL_UINT(CSnapshotLogDetailData, unsigned int, getDetailHash, setDetailHash, SDAK_LogDetailHash)

QString CSnapshotLogDetailData::getDetail() const
{
    KL_NO_RECORD(QString())
    return c->getString(SD::SDAK_LogDetail);
}

void CSnapshotLogDetailData::setDetail(QString value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_LogDetail, value);
}

// ---- Log meta value -----------------------------------------------------------

bool CSnapshotLogMetaData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_LogMetaData);
}
KL_UINT(CSnapshotLogMetaData, unsigned int, getID, setID, SDAK_LogMetaID)
KL_UINT(CSnapshotLogMetaData, unsigned int, getLogID, setLogID, SDAK_LogID)

CDBLogMetaType::LogMetaType CSnapshotLogMetaData::getType() const
{
    KL_NO_RECORD(fromUInt<CDBLogMetaType::LogMetaType>(0))
    return fromUInt<CDBLogMetaType::LogMetaType>(c->getUInt(SD::SDAK_LogMetaType));
}

void CSnapshotLogMetaData::setType(CDBLogMetaType::LogMetaType value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_LogMetaType, toUInt(value));
    switch (value) {
    case CDBLogMetaType::LMT_WebAccess:
    case CDBLogMetaType::LMT_NewWebAccess:
        markSnapshotFeature(c, 2);
        break;
    case CDBLogMetaType::LMT_ReadConfirmationMaxAge:
    case CDBLogMetaType::LMT_ReadConfirmationNewMaxAge:
        markSnapshotFeature(c, 3);
        break;
    case CDBLogMetaType::LMT_ReadConfirmationMode:
    case CDBLogMetaType::LMT_ReadConfirmationNewMode:
        markSnapshotFeature(c, 4);
        break;
    case CDBLogMetaType::LMT_AutomaticTrashCleanupInterval:
    case CDBLogMetaType::LMT_NewAutomaticTrashCleanupInterval:
    case CDBLogMetaType::LMT_DataRetentionType:
        markSnapshotFeature(c, 5);
        break;
    case CDBLogMetaType::LMT_DefaultJoinMode:
    case CDBLogMetaType::LMT_NewDefaultJoinMode:
        markSnapshotFeature(c, 6);
        break;
    default:
        if (value >= CDBLogMetaType::LMT_DataRetentionPeriod && value <= CDBLogMetaType::LMT_NewFileDeleteBlocker)
            markSnapshotFeature(c, 5);
        break;
    }
}

quint64 CSnapshotLogMetaData::getValue() const
{
    KL_NO_RECORD(0)
    return c->get(SD::SDAK_LogMetaValue).toULongLong();
}

void CSnapshotLogMetaData::setValue(unsigned long long value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_LogMetaValue, static_cast<quint64>(value));
}

// ---- Log entry ----------------------------------------------------------------

bool CSnapshotLogData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_LogData);
}
KL_UINT(CSnapshotLogData, unsigned int, getAddressID, setAddressID, SDAK_AddressID)
KL_UINT(CSnapshotLogData, unsigned int, getUserID, setUserID, SDAK_UserID)
KL_UINT(CSnapshotLogData, unsigned int, getDeviceID, setDeviceID, SDAK_DeviceID)
KL_UINT(CSnapshotLogData, unsigned int, getID, setID, SDAK_LogID)
KL_UINT(CSnapshotLogData, unsigned int, getTime, setTime, SDAK_LogTime)
KL_UINT(CSnapshotLogData, unsigned int, getDetailID1, setDetailID1, SDAK_LogDetailID1)
KL_UINT(CSnapshotLogData, unsigned int, getDetailID2, setDetailID2, SDAK_LogDetailID2)
KL_UINT(CSnapshotLogData, unsigned int, getDetailID3, setDetailID3, SDAK_LogDetailID3)
KL_UINT(CSnapshotLogData, unsigned int, getDetailID4, setDetailID4, SDAK_LogDetailID4)

CDBLogType::LogType CSnapshotLogData::getType() const
{
    KL_NO_RECORD(fromUInt<CDBLogType::LogType>(0))
    return fromUInt<CDBLogType::LogType>(c->getUInt(SD::SDAK_LogType));
}

void CSnapshotLogData::setType(CDBLogType::LogType value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_LogType, toUInt(value));
    switch (value) {
    case CDBLogType::LT_WebAccessChanged:
        markSnapshotFeature(c, 2);
        break;
    case CDBLogType::LT_ReadConfirmationsEnabled:
    case CDBLogType::LT_ReadConfirmationsDisabled:
    case CDBLogType::LT_ReadConfirmationsChanged:
        markSnapshotFeature(c, 3);
        break;
    case CDBLogType::LT_AutomaticTrashCleanupChanged:
    case CDBLogType::LT_DataRetentionChanged:
    case CDBLogType::LT_FileDocumentDateChanged:
    case CDBLogType::LT_FileDeleteBlockerChanged:
        markSnapshotFeature(c, 5);
        break;
    case CDBLogType::LT_DefaultJoinModeChanged:
        markSnapshotFeature(c, 6);
        break;
    default:
        break;
    }
}

quint64 CSnapshotLogData::getDate() const
{
    KL_NO_RECORD(0)
    return c->get(SD::SDAK_LogDate).toULongLong();
}

void CSnapshotLogData::setDate(long long value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_LogDate, static_cast<quint64>(value));
}

// ---- Inbox --------------------------------------------------------------------

bool CSnapshotInboxData::isValid(CSnapshotData* d) const
{
    return isOfType(d, SD::SDT_InboxData);
}
KL_UINT(CSnapshotInboxData, unsigned int, getCreatorID, setCreatorID, SDAK_CreatorID)
KL_TIME(CSnapshotInboxData, getCreateTime, setCreateTime, SDAK_CreateTime)
KL_UINT(CSnapshotInboxData, unsigned int, getDeleterID, setDeleterID, SDAK_DeleterID)
KL_TIME(CSnapshotInboxData, getDeleteTime, setDeleteTime, SDAK_DeleteTime)
KL_BOOL(CSnapshotInboxData, isDeleted, setDeleted, SDAK_Deleted)
KL_UINT(CSnapshotInboxData, unsigned int, getID, setID, SDAK_InboxID)
KL_BYTES(CSnapshotInboxData, getGlobalID, setGlobalID, SDAK_InboxGlobalID)
KL_STRING(CSnapshotInboxData, getPath, setPath, SDAK_InboxPath)
KL_TIME(CSnapshotInboxData, getExpiryTime, setExpiryTime, SDAK_InboxExpiryTime)
KL_BYTES(CSnapshotInboxData, getPasswordHash, setPasswordHash, SDAK_InboxPasswordHash)
KL_INT64(CSnapshotInboxData, getMaxFileSize, setMaxFileSize, SDAK_InboxMaxFileSize)
KL_INT64(CSnapshotInboxData, getMaxSize, setMaxSize, SDAK_InboxMaxSize)
KL_UINT(CSnapshotInboxData, unsigned int, getMaxFileCount, setMaxFileCount, SDAK_InboxMaxFileCount)
KL_UINT(CSnapshotInboxData, CDateTimeHelper::DateInterval, getMaxFileCountInterval, setMaxFileCountInterval,
        SDAK_InboxMaxFileCountInterval)

QString CSnapshotInboxData::getDescription() const
{
    KL_NO_RECORD(QString())
    return c->getString(SD::SDAK_InboxDescription);
}

void CSnapshotInboxData::setDesciption(const QString& value)
{
    KL_NO_RECORD()
    c->setValue(SD::SDAK_InboxDescription, value);
}

// The accessor macros end here, so that they reach no other file compiled
// after this one.
#undef KL_NO_RECORD
#undef KL_UINT
#undef KL_BOOL
#undef KL_STRING
#undef KL_BYTES
#undef KL_TIME
#undef KL_INT64
