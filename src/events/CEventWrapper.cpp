#include "events/CEventWrapper.h"

#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"
#include "misc/CValueList.h"

namespace {
using Key = CEventAttributeBase::EventAttributeKey;

// Every accessor starts here: a view without an event asserts "c" with the
// accessor's line and does nothing more.
bool bound(const CEvent* c, int line)
{
    if (c)
        return true;
    klPrintAssert("c", __FILE__, line);
    return false;
}

QString textOf(const CEvent* c, Key key, int line)
{
    return bound(c, line) ? c->getString(key) : QString();
}

unsigned int uintOf(const CEvent* c, Key key, int line)
{
    return bound(c, line) ? c->getUInt(key) : 0u;
}

bool boolOf(const CEvent* c, Key key, int line)
{
    return bound(c, line) && c->getBool(key);
}

QByteArray bytesOf(const CEvent* c, Key key, int line)
{
    return bound(c, line) ? c->getByteArray(key) : QByteArray();
}

long long longOf(const CEvent* c, Key key, int line)
{
    return bound(c, line) ? static_cast<long long>(c->getLongLong(key)) : 0;
}

QDateTime timeOf(const CEvent* c, Key key, int line)
{
    return bound(c, line) ? c->getDateTime(key) : QDateTime();
}

template <typename Flags>
Flags flagsOf(const CEvent* c, Key key, int line)
{
    return Flags(QFlag(static_cast<int>(uintOf(c, key, line))));
}

// Paths are kept as given and read back in the database form ("/a/b/"), or
// for local files in the absolute form without a closing separator.
QString pathOf(const CEvent* c, Key key, int line, bool absolute = false)
{
    if (!bound(c, line))
        return QString();
    const CPath path = c->getPath(key);
    return absolute ? path.absolutePathAndName(false, false) : path.dbPathAndName();
}

template <typename T>
void store(CEvent* c, Key key, const T& value, int line)
{
    if (bound(c, line))
        c->setValue<T>(key, value);
}

// The presence key first, then the value, also an empty one.
template <typename T>
void storeWithFlag(CEvent* c, Key hasKey, Key key, const T& value, int line)
{
    if (!bound(c, line))
        return;
    c->setValue<bool>(hasKey, true);
    c->setValue<T>(key, value);
}

// A reader below this feature level would misread the event.
void markFeature(CEvent* c, unsigned int level)
{
    c->setValue<uint>(CEvent::AK_RequiredFeatureID, level);
}
} // namespace

#define KL_VALID(View, Type) \
    bool View::isValid(CEvent* event) const { return event && event->isValid() && event->getEventType() == CEvent::Type; }

#define KL_TEXT(View, Name, Key)                                                      \
    QString View::get##Name() const { return textOf(c, CEvent::Key, __LINE__); }      \
    void View::set##Name(const QString& value) { store<QString>(c, CEvent::Key, value, __LINE__); }

#define KL_UINT(View, Name, Key)                                                      \
    unsigned int View::get##Name() const { return uintOf(c, CEvent::Key, __LINE__); } \
    void View::set##Name(unsigned int value) { store<uint>(c, CEvent::Key, value, __LINE__); }

#define KL_BOOL(View, Getter, Setter, Key)                                    \
    bool View::Getter() const { return boolOf(c, CEvent::Key, __LINE__); }    \
    void View::Setter(bool value) { store<bool>(c, CEvent::Key, value, __LINE__); }

#define KL_BYTES(View, Name, Key)                                                   \
    QByteArray View::get##Name() const { return bytesOf(c, CEvent::Key, __LINE__); } \
    void View::set##Name(const QByteArray& value) { store<QByteArray>(c, CEvent::Key, value, __LINE__); }

#define KL_LONG(View, Name, Key)                                                   \
    long long View::get##Name() const { return longOf(c, CEvent::Key, __LINE__); } \
    void View::set##Name(long long value) { store<quint64>(c, CEvent::Key, static_cast<quint64>(value), __LINE__); }

#define KL_TIME(View, Name, Key)                                                   \
    QDateTime View::get##Name() const { return timeOf(c, CEvent::Key, __LINE__); } \
    void View::set##Name(const QDateTime& value) { store<QDateTime>(c, CEvent::Key, value, __LINE__); }

#define KL_PATH(View, Name, Key)                                                  \
    QString View::get##Name() const { return pathOf(c, CEvent::Key, __LINE__); } \
    void View::set##Name(const QString& value) { store<QString>(c, CEvent::Key, value, __LINE__); }

#define KL_FLAGS(View, Name, Key, Flags)                                                   \
    Flags View::get##Name() const { return flagsOf<Flags>(c, CEvent::Key, __LINE__); }      \
    void View::set##Name(Flags value) { store<uint>(c, CEvent::Key, static_cast<uint>(value), __LINE__); }

#define KL_HAS(View, Has, Key) \
    bool View::Has() const { return boolOf(c, CEvent::Key, __LINE__); }

// The event's own creator ID and time stamp under the names a view gives them.
#define KL_CREATOR(View)                                                                 \
    QByteArray View::getUserGlobalID() const { return bound(c, __LINE__) ? c->getUserGlobalID() : QByteArray(); } \
    void View::setUserGlobalID(const QByteArray& id)                                     \
    {                                                                                    \
        if (bound(c, __LINE__))                                                          \
            c->setUserGlobalID(id);                                                      \
    }

#define KL_STAMP(View, Name)                                                                             \
    QDateTime View::get##Name() const { return bound(c, __LINE__) ? c->getEventTimeStamp() : QDateTime(); } \
    void View::set##Name(const QDateTime& time)                                                          \
    {                                                                                                    \
        if (bound(c, __LINE__))                                                                          \
            c->setEventTimeStamp(time);                                                                  \
    }

// ---- Members ----------------------------------------------------------------

KL_VALID(CJoinSpaceEvent, ET_JoinSpace)
KL_CREATOR(CJoinSpaceEvent)
KL_STAMP(CJoinSpaceEvent, JoinSpaceTime)
KL_TEXT(CJoinSpaceEvent, UserName, AK_UserName)
KL_TEXT(CJoinSpaceEvent, RegistrationEmail, AK_RegistrationEmail)
KL_UINT(CJoinSpaceEvent, RegDeviceID, AK_RegDeviceID)
KL_TEXT(CJoinSpaceEvent, RegServerName, AK_RegServerName)
KL_UINT(CJoinSpaceEvent, DeviceCatagory, AK_DeviceCatagory)
KL_TEXT(CJoinSpaceEvent, DeviceName, AK_DeviceName)
KL_TEXT(CJoinSpaceEvent, DeviceType, AK_DeviceType)
KL_TEXT(CJoinSpaceEvent, UserPublicSecret, AK_UserPublicSecret)

CRightFlags CJoinSpaceEvent::getUserRights() const
{
    return flagsOf<CRightFlags>(c, CEvent::AK_UserRights, __LINE__);
}

void CJoinSpaceEvent::setUserRights(CRightFlags rights)
{
    if (!bound(c, __LINE__))
        return;
    c->setValue<uint>(CEvent::AK_UserRights, static_cast<uint>(rights));
    if (rights.testFlag(CRightMap::eMasterUser))
        markFeature(c, 1);
}

KL_VALID(CLeaveSpaceEvent, ET_LeaveSpace)
KL_CREATOR(CLeaveSpaceEvent)
KL_STAMP(CLeaveSpaceEvent, LeaveSpaceTime)

KL_VALID(CKickUserEvent, ET_KickUser)
KL_STAMP(CKickUserEvent, KickUserTime)
KL_TEXT(CKickUserEvent, UserName, AK_UserName)
KL_TEXT(CKickUserEvent, RegistrationEmail, AK_RegistrationEmail)
KL_TEXT(CKickUserEvent, RegServerName, AK_RegServerName)

KL_VALID(CInviteUserEvent, ET_InviteUser)
KL_STAMP(CInviteUserEvent, InviteUserTime)
KL_TEXT(CInviteUserEvent, UserName, AK_UserName)
KL_TEXT(CInviteUserEvent, RegistrationEmail, AK_RegistrationEmail)
KL_TEXT(CInviteUserEvent, RegServerName, AK_RegServerName)

KL_VALID(CSetUserDataEvent, ET_SetUserData)
KL_TEXT(CSetUserDataEvent, UserName, AK_UserName)
KL_TEXT(CSetUserDataEvent, RegistrationEmail, AK_RegistrationEmail)
KL_HAS(CSetUserDataEvent, hasUserRights, AK_HasUserRights)
KL_TEXT(CSetUserDataEvent, RegServerName, AK_RegServerName)
KL_TEXT(CSetUserDataEvent, UserPublicSecret, AK_UserPublicSecret)

void CSetUserDataEvent::setUserNameOrEmail(const QString& name, const QString& email)
{
    if (!bound(c, __LINE__))
        return;
    if (!name.isEmpty())
        c->setValue<QString>(CEvent::AK_UserName, name);
    else
        c->setValue<QString>(CEvent::AK_RegistrationEmail, email);
}

CRightFlags CSetUserDataEvent::getUserRights() const
{
    return flagsOf<CRightFlags>(c, CEvent::AK_UserRights, __LINE__);
}

void CSetUserDataEvent::setUserRights(CRightFlags rights)
{
    if (!bound(c, __LINE__))
        return;
    c->setValue<bool>(CEvent::AK_HasUserRights, true);
    c->setValue<uint>(CEvent::AK_UserRights, static_cast<uint>(rights));
    if (rights.testFlag(CRightMap::eMasterUser))
        markFeature(c, 1);
}

// ---- Files and versions -----------------------------------------------------

bool CCreateFileVersionEvent::isValid(CEvent* event) const
{
    return event && event->isValid() &&
           (event->getEventType() == CEvent::ET_NewFileVersion ||
            event->getEventType() == CEvent::ET_CreateFileVersion);
}

KL_PATH(CCreateFileVersionEvent, Path, AK_FilePath)
KL_TEXT(CCreateFileVersionEvent, Name, AK_FileName)
KL_BYTES(CCreateFileVersionEvent, FileGlobalID, AK_FileGlobalID)
KL_BYTES(CCreateFileVersionEvent, VersionGlobalID, AK_VersionGlobalID)
KL_BYTES(CCreateFileVersionEvent, ParentVersionGlobalID, AK_ParentVersionGlobalID)
KL_LONG(CCreateFileVersionEvent, Size, AK_FileSize)
KL_BYTES(CCreateFileVersionEvent, FingerPrint, AK_FileFingerPrint)
KL_TIME(CCreateFileVersionEvent, FileCreateTime, AK_FileCreateTime)
KL_TIME(CCreateFileVersionEvent, FileTrashTime, AK_FileTrashTime)
KL_TIME(CCreateFileVersionEvent, VersionCreateTime, AK_VersionCreateTime)
KL_BYTES(CCreateFileVersionEvent, FileCreatorID, AK_FileCreatorID)
KL_BYTES(CCreateFileVersionEvent, FileTrasherID, AK_FileTrasherID)
KL_BYTES(CCreateFileVersionEvent, VersionCreatorID, AK_VersionCreatorID)
KL_FLAGS(CCreateFileVersionEvent, Attributes, AK_FileAttributes, CFSAttributes)
KL_FLAGS(CCreateFileVersionEvent, Permissions, AK_FilePermissions, CFilePermissions)
KL_BOOL(CCreateFileVersionEvent, isCompressed, setCompressed, AK_FileCompressed)
KL_BYTES(CCreateFileVersionEvent, ResourceGlobalID, AK_ResourceGlobalID)
KL_BOOL(CCreateFileVersionEvent, isTrashed, setTrashed, AK_TargetTrashed)

KL_VALID(CMoveFileEvent, ET_MoveFile)
KL_STAMP(CMoveFileEvent, MoveTime)
KL_PATH(CMoveFileEvent, Path, AK_FilePath)
KL_PATH(CMoveFileEvent, NewPath, AK_FileNewPath)
KL_TEXT(CMoveFileEvent, Name, AK_FileName)
KL_TEXT(CMoveFileEvent, NewName, AK_FileNewName)
KL_BYTES(CMoveFileEvent, FileGlobalID, AK_FileGlobalID)
KL_TIME(CMoveFileEvent, FileTrashTime, AK_FileTrashTime)
KL_BYTES(CMoveFileEvent, FileTrasherID, AK_FileTrasherID)
KL_PATH(CMoveFileEvent, DeletePath, AK_FileDeletePath)
KL_UINT(CMoveFileEvent, DeletePathCount, AK_FileDeletePathCount)
KL_BOOL(CMoveFileEvent, isSourceTrashed, setSourceTrashed, AK_SourceTrashed)
KL_BOOL(CMoveFileEvent, isTargetTrashed, setTargetTrashed, AK_TargetTrashed)

KL_VALID(CDeleteFileVersionEvent, ET_DeleteFileVersion)
KL_BYTES(CDeleteFileVersionEvent, VersionGlobalID, AK_VersionGlobalID)
KL_TIME(CDeleteFileVersionEvent, VersionDeleteTime, AK_VersionDeleteTime)
KL_BYTES(CDeleteFileVersionEvent, VersionDeleterID, AK_VersionDeleterID)

KL_VALID(CSetCurrentFileVersionEvent, ET_SetCurrentFileVersion)
KL_STAMP(CSetCurrentFileVersionEvent, ChangeTime)
KL_BYTES(CSetCurrentFileVersionEvent, VersionGlobalID, AK_VersionGlobalID)

QList<QByteArray> CSetCurrentFileVersionEvent::getConflictedVersionGlobalIDs() const
{
    if (!bound(c, __LINE__))
        return {};
    QVariant stored = c->get(CEvent::AK_ConflictedVersionGlobalIDs);
    if (stored.userType() != qMetaTypeId<CValueList>() && !stored.convert(qMetaTypeId<CValueList>()))
        return {};
    return CEvent::fromValueList<QByteArray>(stored.value<CValueList>());
}

void CSetCurrentFileVersionEvent::setConflictedVersionGlobalIDs(const QList<QByteArray>& ids)
{
    if (bound(c, __LINE__))
        c->setValueList<QByteArray>(CEvent::AK_ConflictedVersionGlobalIDs, ids);
}

KL_VALID(CSetFileDataEvent, ET_SetFileData)
KL_BYTES(CSetFileDataEvent, FileGlobalID, AK_FileGlobalID)
KL_FLAGS(CSetFileDataEvent, Attributes, AK_FileAttributes, CFSAttributes)
KL_FLAGS(CSetFileDataEvent, Permissions, AK_FilePermissions, CFilePermissions)

KL_VALID(CSetVersionDataEvent, ET_SetVersionData)
KL_BYTES(CSetVersionDataEvent, VersionGlobalID, AK_VersionGlobalID)

KL_VALID(CSetPublishDataEvent, ET_SetPublishData)
KL_TEXT(CSetPublishDataEvent, PublishName, AK_VersionPublishName)
KL_BYTES(CSetPublishDataEvent, VersionGlobalID, AK_VersionGlobalID)
KL_TIME(CSetPublishDataEvent, PublishTime, AK_VersionPublishTime)
KL_BYTES(CSetPublishDataEvent, PublisherID, AK_VersionPublisherID)
KL_BOOL(CSetPublishDataEvent, isPublished, setPublished, AK_VersionPublished)
KL_BOOL(CSetPublishDataEvent, isUnPublished, setUnPublished, AK_VersionUnPublished)
KL_HAS(CSetPublishDataEvent, hasPublishExpiryTime, AK_HasVersionPublishExpiryTime)
KL_HAS(CSetPublishDataEvent, hasPublishFlags, AK_HasVersionPublishFlags)
KL_HAS(CSetPublishDataEvent, hasPublishEncryptionKey, AK_HasVersionPublishEncryptionKey)
KL_HAS(CSetPublishDataEvent, hasPublishShortUrlPath, AK_HasVersionPublishShortUrlPath)
KL_HAS(CSetPublishDataEvent, hasPublishPassword, AK_HasVersionPublishPassword)

QDateTime CSetPublishDataEvent::getPublishExpiryTime() const
{
    return timeOf(c, CEvent::AK_VersionPublishExpiryTime, __LINE__);
}

void CSetPublishDataEvent::setPublishExpiryTime(const QDateTime& time)
{
    storeWithFlag<QDateTime>(c, CEvent::AK_HasVersionPublishExpiryTime, CEvent::AK_VersionPublishExpiryTime, time,
                             __LINE__);
}

CPublishFlags CSetPublishDataEvent::getPublishFlags() const
{
    return flagsOf<CPublishFlags>(c, CEvent::AK_VersionPublishFlags, __LINE__);
}

void CSetPublishDataEvent::setPublishFlags(CPublishFlags flags)
{
    if (!bound(c, __LINE__))
        return;
    c->setValue<bool>(CEvent::AK_HasVersionPublishFlags, true);
    c->setValue<uint>(CEvent::AK_VersionPublishFlags, static_cast<uint>(flags));
    if (flags.testFlag(CPublish::P_Encrypted))
        markFeature(c, 2);
}

QByteArray CSetPublishDataEvent::getPublishEncryptionKey() const
{
    return bytesOf(c, CEvent::AK_VersionPublishEncryptionKey, __LINE__);
}

void CSetPublishDataEvent::setPublishEncryptionKey(const QByteArray& key)
{
    storeWithFlag<QByteArray>(c, CEvent::AK_HasVersionPublishEncryptionKey, CEvent::AK_VersionPublishEncryptionKey,
                              key, __LINE__);
}

QByteArray CSetPublishDataEvent::getPublishShortUrlPath() const
{
    return bytesOf(c, CEvent::AK_VersionPublishShortUrlPath, __LINE__);
}

void CSetPublishDataEvent::setPublishShortUrlPath(const QByteArray& path)
{
    storeWithFlag<QByteArray>(c, CEvent::AK_HasVersionPublishShortUrlPath, CEvent::AK_VersionPublishShortUrlPath,
                              path, __LINE__);
}

QByteArray CSetPublishDataEvent::getPublishPassword() const
{
    return bytesOf(c, CEvent::AK_VersionPublishPassword, __LINE__);
}

void CSetPublishDataEvent::setPublishPassword(const QByteArray& password)
{
    storeWithFlag<QByteArray>(c, CEvent::AK_HasVersionPublishPassword, CEvent::AK_VersionPublishPassword, password,
                              __LINE__);
}

KL_VALID(CSetCommentDataEvent, ET_SetCommentData)
KL_BYTES(CSetCommentDataEvent, VersionGlobalID, AK_VersionGlobalID)
KL_BOOL(CSetCommentDataEvent, isCommented, setCommented, AK_Commented)
KL_BOOL(CSetCommentDataEvent, isUnCommented, setUnCommented, AK_UnCommented)
KL_BYTES(CSetCommentDataEvent, CommentGlobalID, AK_CommentGlobalID)
KL_TEXT(CSetCommentDataEvent, Comment, AK_Comment)
KL_TIME(CSetCommentDataEvent, CommentTime, AK_CommentTime)
KL_BYTES(CSetCommentDataEvent, CommenterID, AK_CommenterID)

QStringList CSetCommentDataEvent::getEmailUsers() const
{
    if (!bound(c, __LINE__))
        return {};
    return c->get(CEvent::AK_EmailUsers).toStringList();
}

void CSetCommentDataEvent::setEmailUsers(const QStringList& users)
{
    store<QStringList>(c, CEvent::AK_EmailUsers, users, __LINE__);
}

// ---- Folders ----------------------------------------------------------------

KL_VALID(CCreateDirectoryEvent, ET_CreateDirectory)
KL_PATH(CCreateDirectoryEvent, Path, AK_FilePath)
KL_TEXT(CCreateDirectoryEvent, Name, AK_FileName)
KL_TIME(CCreateDirectoryEvent, FileCreateTime, AK_FileCreateTime)
KL_TIME(CCreateDirectoryEvent, FileTrashTime, AK_FileTrashTime)
KL_BYTES(CCreateDirectoryEvent, FileCreatorID, AK_FileCreatorID)
KL_BYTES(CCreateDirectoryEvent, FileTrasherID, AK_FileTrasherID)
KL_FLAGS(CCreateDirectoryEvent, Attributes, AK_FileAttributes, CFSAttributes)
KL_FLAGS(CCreateDirectoryEvent, Permissions, AK_FilePermissions, CFilePermissions)
KL_BOOL(CCreateDirectoryEvent, isTrashed, setTrashed, AK_TargetTrashed)

KL_VALID(CMoveDirectoryEvent, ET_MoveDirectory)
KL_STAMP(CMoveDirectoryEvent, MoveTime)
KL_PATH(CMoveDirectoryEvent, Path, AK_FilePath)
KL_PATH(CMoveDirectoryEvent, NewPath, AK_FileNewPath)
KL_TEXT(CMoveDirectoryEvent, Name, AK_FileName)
KL_TEXT(CMoveDirectoryEvent, NewName, AK_FileNewName)
KL_TIME(CMoveDirectoryEvent, FileCreateTime, AK_FileCreateTime)
KL_TIME(CMoveDirectoryEvent, FileTrashTime, AK_FileTrashTime)
KL_BYTES(CMoveDirectoryEvent, FileCreatorID, AK_FileCreatorID)
KL_BYTES(CMoveDirectoryEvent, FileTrasherID, AK_FileTrasherID)
KL_FLAGS(CMoveDirectoryEvent, Attributes, AK_FileAttributes, CFSAttributes)
KL_FLAGS(CMoveDirectoryEvent, Permissions, AK_FilePermissions, CFilePermissions)
KL_PATH(CMoveDirectoryEvent, DeletePath, AK_FileDeletePath)
KL_UINT(CMoveDirectoryEvent, DeletePathCount, AK_FileDeletePathCount)
KL_BOOL(CMoveDirectoryEvent, isSourceTrashed, setSourceTrashed, AK_SourceTrashed)
KL_BOOL(CMoveDirectoryEvent, isTargetTrashed, setTargetTrashed, AK_TargetTrashed)

KL_VALID(CDeleteDirectoryEvent, ET_DeleteDirectory)
KL_PATH(CDeleteDirectoryEvent, Path, AK_FilePath)
KL_TEXT(CDeleteDirectoryEvent, Name, AK_FileName)
KL_BOOL(CDeleteDirectoryEvent, isRecursive, setIsRecursive, AK_IsRecursive)

// ---- The Space --------------------------------------------------------------

KL_VALID(CSetServerVersionCountEvent, ET_SetServerVersionCount)
KL_UINT(CSetServerVersionCountEvent, ServerVersionCount, AK_ServerVersionCount)

KL_VALID(CCreateSnapshotEvent, ET_CreateSnapshot)
KL_STAMP(CCreateSnapshotEvent, CreateTime)
KL_LONG(CCreateSnapshotEvent, Size, AK_FileSize)
KL_BYTES(CCreateSnapshotEvent, FingerPrint, AK_FileFingerPrint)
KL_BYTES(CCreateSnapshotEvent, ResourceGlobalID, AK_ResourceGlobalID)
KL_BYTES(CCreateSnapshotEvent, SnapshotGlobalID, AK_SnapshotGlobalID)
KL_BYTES(CCreateSnapshotEvent, CreatorID, AK_SnapshotCreatorID)
KL_BYTES(CCreateSnapshotEvent, SpaceLogPosition, AK_SpaceLogPosition)
KL_TEXT(CCreateSnapshotEvent, KernelVersion, AK_KernelVersion)
KL_UINT(CCreateSnapshotEvent, DatabaseVersion, AK_DatabaseVersion)

KL_VALID(CDeleteSnapshotEvent, ET_DeleteSnapshot)
KL_STAMP(CDeleteSnapshotEvent, DeleteTime)
KL_BYTES(CDeleteSnapshotEvent, SnapshotGlobalID, AK_SnapshotGlobalID)
KL_BYTES(CDeleteSnapshotEvent, DeleterID, AK_SnapshotDeleterID)

KL_VALID(CSetSpaceMetaDataEvent, ET_SetSpaceMetaData)
KL_BOOL(CSetSpaceMetaDataEvent, isMetaCreated, setMetaCreated, AK_MetaCreated)
KL_BOOL(CSetSpaceMetaDataEvent, isMetaDeleted, setMetaDeleted, AK_MetaDeleted)

CMetaData CSetSpaceMetaDataEvent::getSpaceMetaData() const
{
    if (!bound(c, __LINE__))
        return CMetaData();
    QVariant stored = c->get(CEvent::AK_SpaceMetaData);
    if (stored.userType() != qMetaTypeId<CMetaData>() && !stored.convert(qMetaTypeId<CMetaData>()))
        return CMetaData();
    return stored.value<CMetaData>();
}

void CSetSpaceMetaDataEvent::setSpaceMetaData(const CMetaData& data)
{
    store<CMetaData>(c, CEvent::AK_SpaceMetaData, data, __LINE__);
}

void CSetSpaceMetaDataEvent::setSpaceMetaData(const QString& name, const QString& value)
{
    store<CMetaData>(c, CEvent::AK_SpaceMetaData, CMetaData(name, QVariant(value)), __LINE__);
}

QString CSetSpaceMetaDataEvent::getMetaName() const
{
    return getSpaceMetaData().name();
}

QString CSetSpaceMetaDataEvent::getMetaValue() const
{
    return getSpaceMetaData().value().toString();
}

KL_VALID(CSetInboxDataEvent, ET_SetInboxData)
KL_BYTES(CSetInboxDataEvent, GlobalID, AK_InboxGlobalID)
KL_TEXT(CSetInboxDataEvent, Path, AK_InboxPath)
KL_BOOL(CSetInboxDataEvent, isDeleted, setDeleted, AK_InboxDeleted)
KL_HAS(CSetInboxDataEvent, hasExpiryTime, AK_InboxHasExpiryTime)
KL_HAS(CSetInboxDataEvent, hasPassword, AK_InboxHasPassword)
KL_HAS(CSetInboxDataEvent, hasMaxFileSize, AK_InboxHasMaxFileSize)
KL_HAS(CSetInboxDataEvent, hasMaxSize, AK_InboxHasMaxSize)
KL_HAS(CSetInboxDataEvent, hasMaxFileCount, AK_InboxHasMaxFileCount)
KL_HAS(CSetInboxDataEvent, hasMaxFileCountInterval, AK_InboxHasMaxFileCountInterval)
KL_HAS(CSetInboxDataEvent, hasDescription, AK_InboxHasDescription)
KL_HAS(CSetInboxDataEvent, hasFlags, AK_InboxHasFlags)

QDateTime CSetInboxDataEvent::getExpiryTime() const
{
    return timeOf(c, CEvent::AK_InboxExpiryTime, __LINE__);
}

void CSetInboxDataEvent::setExpiryTime(const QDateTime& time)
{
    storeWithFlag<QDateTime>(c, CEvent::AK_InboxHasExpiryTime, CEvent::AK_InboxExpiryTime, time, __LINE__);
}

QByteArray CSetInboxDataEvent::getPasswordHash() const
{
    return bytesOf(c, CEvent::AK_InboxPasswordHash, __LINE__);
}

void CSetInboxDataEvent::setPasswordHash(const QByteArray& hash)
{
    storeWithFlag<QByteArray>(c, CEvent::AK_InboxHasPassword, CEvent::AK_InboxPasswordHash, hash, __LINE__);
}

long long CSetInboxDataEvent::getMaxFileSize() const
{
    return longOf(c, CEvent::AK_InboxMaxFileSize, __LINE__);
}

void CSetInboxDataEvent::setMaxFileSize(long long size)
{
    storeWithFlag<quint64>(c, CEvent::AK_InboxHasMaxFileSize, CEvent::AK_InboxMaxFileSize,
                           static_cast<quint64>(size), __LINE__);
}

long long CSetInboxDataEvent::getMaxSize() const
{
    return longOf(c, CEvent::AK_InboxMaxSize, __LINE__);
}

void CSetInboxDataEvent::setMaxSize(long long size)
{
    storeWithFlag<quint64>(c, CEvent::AK_InboxHasMaxSize, CEvent::AK_InboxMaxSize, static_cast<quint64>(size),
                           __LINE__);
}

unsigned int CSetInboxDataEvent::getMaxFileCount() const
{
    return uintOf(c, CEvent::AK_InboxMaxFileCount, __LINE__);
}

void CSetInboxDataEvent::setMaxFileCount(unsigned int count)
{
    storeWithFlag<uint>(c, CEvent::AK_InboxHasMaxFileCount, CEvent::AK_InboxMaxFileCount, count, __LINE__);
}

unsigned int CSetInboxDataEvent::getMaxFileCountInterval() const
{
    return uintOf(c, CEvent::AK_InboxMaxFileCountInterval, __LINE__);
}

void CSetInboxDataEvent::setMaxFileCountInterval(unsigned int interval)
{
    storeWithFlag<uint>(c, CEvent::AK_InboxHasMaxFileCountInterval, CEvent::AK_InboxMaxFileCountInterval, interval,
                        __LINE__);
}

QString CSetInboxDataEvent::getDescription() const
{
    return textOf(c, CEvent::AK_InboxDescription, __LINE__);
}

void CSetInboxDataEvent::setDesciption(const QString& description)
{
    storeWithFlag<QString>(c, CEvent::AK_InboxHasDescription, CEvent::AK_InboxDescription, description, __LINE__);
}

KL_VALID(CSetWebAccessEvent, ET_SetWebAccess)
KL_UINT(CSetWebAccessEvent, WebAccess, AK_WebAccess)

KL_VALID(CSetReadConfirmationEvent, ET_SetReadConfirmation)
KL_BOOL(CSetReadConfirmationEvent, isDisabled, setDisabled, AK_ReadConfirmationDisabled)
KL_HAS(CSetReadConfirmationEvent, hasMaxAge, AK_ReadConfirmationHasMaxAge)
KL_HAS(CSetReadConfirmationEvent, hasStartTime, AK_ReadConfirmationHasStartTime)
KL_HAS(CSetReadConfirmationEvent, hasMode, AK_ReadConfirmationHasMode)

long long CSetReadConfirmationEvent::getMaxAge() const
{
    return longOf(c, CEvent::AK_ReadConfirmationMaxAge, __LINE__);
}

void CSetReadConfirmationEvent::setMaxAge(long long maxAge)
{
    storeWithFlag<quint64>(c, CEvent::AK_ReadConfirmationHasMaxAge, CEvent::AK_ReadConfirmationMaxAge,
                           static_cast<quint64>(maxAge), __LINE__);
}

QDateTime CSetReadConfirmationEvent::getStartTime() const
{
    return timeOf(c, CEvent::AK_ReadConfirmationStartTime, __LINE__);
}

void CSetReadConfirmationEvent::setStartTime(const QDateTime& time)
{
    storeWithFlag<QDateTime>(c, CEvent::AK_ReadConfirmationHasStartTime, CEvent::AK_ReadConfirmationStartTime, time,
                             __LINE__);
}

unsigned int CSetReadConfirmationEvent::getMode() const
{
    return static_cast<unsigned int>(longOf(c, CEvent::AK_ReadConfirmationMode, __LINE__));
}

void CSetReadConfirmationEvent::setMode(unsigned int mode)
{
    storeWithFlag<uint>(c, CEvent::AK_ReadConfirmationHasMode, CEvent::AK_ReadConfirmationMode, mode, __LINE__);
}

KL_VALID(CSetDataRetentionEvent, ET_SetDataRetention)
KL_UINT(CSetDataRetentionEvent, DataRetentionType, AK_DataRetentionType)
KL_UINT(CSetDataRetentionEvent, DataRetentionPeriod, AK_DataRetentionPeriod)
KL_BOOL(CSetDataRetentionEvent, isDataRetentionAutoTrashEnabled, setDataRetentionAutoTrash,
        AK_DataRetentionAutoTrash)
KL_BOOL(CSetDataRetentionEvent, isDataRetentionDeleteGuardEnabled, setDataRetentionDeleteGuard,
        AK_DataRetentionDeleteGuard)

KL_VALID(CSetAutomaticTrashCleanupEvent, ET_SetAutomaticTrashCleanup)
KL_UINT(CSetAutomaticTrashCleanupEvent, TrashExpiry, AK_TrashExpiry)

KL_VALID(CSetFileLifeCycleDataEvent, ET_SetFileLifeCycleData)
KL_BYTES(CSetFileLifeCycleDataEvent, FileGlobalID, AK_FileGlobalID)
KL_HAS(CSetFileLifeCycleDataEvent, hasDeleteBlocker, AK_HasDeleteBlocker)
KL_HAS(CSetFileLifeCycleDataEvent, hasDocumentYear, AK_HasDocumentYear)
KL_HAS(CSetFileLifeCycleDataEvent, hasDocumentMonth, AK_HasDocumentMonth)

bool CSetFileLifeCycleDataEvent::getDeleteBlocker() const
{
    return boolOf(c, CEvent::AK_DeleteBlocker, __LINE__);
}

void CSetFileLifeCycleDataEvent::setDeleteBlocker(bool blocker)
{
    storeWithFlag<bool>(c, CEvent::AK_HasDeleteBlocker, CEvent::AK_DeleteBlocker, blocker, __LINE__);
}

unsigned int CSetFileLifeCycleDataEvent::getDocumentYear() const
{
    return uintOf(c, CEvent::AK_DocumentYear, __LINE__);
}

void CSetFileLifeCycleDataEvent::setDocumentYear(unsigned int year)
{
    storeWithFlag<uint>(c, CEvent::AK_HasDocumentYear, CEvent::AK_DocumentYear, year, __LINE__);
}

unsigned int CSetFileLifeCycleDataEvent::getDocumentMonth() const
{
    return uintOf(c, CEvent::AK_DocumentMonth, __LINE__);
}

void CSetFileLifeCycleDataEvent::setDocumentMonth(unsigned int month)
{
    storeWithFlag<uint>(c, CEvent::AK_HasDocumentMonth, CEvent::AK_DocumentMonth, month, __LINE__);
}

KL_VALID(CSetDefaultJoinModeEvent, ET_SetDefaultJoinMode)
KL_UINT(CSetDefaultJoinModeEvent, DefaultJoinMode, AK_DefaultJoinMode)

// ---- Local events -----------------------------------------------------------

KL_VALID(CImportFileVersionEvent, ET_ImportFileVersion)
KL_PATH(CImportFileVersionEvent, Path, AK_FilePath)
KL_TEXT(CImportFileVersionEvent, Name, AK_FileName)
KL_BYTES(CImportFileVersionEvent, FileGlobalID, AK_FileGlobalID)
KL_TEXT(CImportFileVersionEvent, Comment, AK_Comment)
KL_BYTES(CImportFileVersionEvent, InboxGlobalID, AK_InboxGlobalID)
KL_BOOL(CImportFileVersionEvent, getImportFileDeleteSource, setImportFileDeleteSource, AK_ImportFileDeleteSource)

QString CImportFileVersionEvent::getImportPathAndName() const
{
    return pathOf(c, CEvent::AK_ImportPathAndName, __LINE__, true);
}

void CImportFileVersionEvent::setImportPathAndName(const QString& path)
{
    store<QString>(c, CEvent::AK_ImportPathAndName, path, __LINE__);
}

KL_VALID(CExportFileVersionEvent, ET_ExportFileVersion)
KL_BYTES(CExportFileVersionEvent, VersionGlobalID, AK_VersionGlobalID)

QString CExportFileVersionEvent::getExportPathAndName() const
{
    return pathOf(c, CEvent::AK_ExportPathAndName, __LINE__, true);
}

void CExportFileVersionEvent::setExportPathAndName(const QString& path)
{
    store<QString>(c, CEvent::AK_ExportPathAndName, path, __LINE__);
}

KL_VALID(CFSFileCreatedEvent, ET_FS_FileCreated)
KL_BOOL(CFSFileCreatedEvent, isDirectory, setIsDirectory, AK_FS_IsDirectory)
KL_PATH(CFSFileCreatedEvent, Path, AK_FS_FilePath)
KL_TEXT(CFSFileCreatedEvent, Name, AK_FS_FileName)
KL_LONG(CFSFileCreatedEvent, FSID, AK_FS_FSID)
KL_LONG(CFSFileCreatedEvent, Size, AK_FS_FileSize)
KL_TIME(CFSFileCreatedEvent, CreatedTime, AK_FS_FileCreateTime)
KL_TIME(CFSFileCreatedEvent, ModifiedTime, AK_FS_FileModifyTime)
KL_BOOL(CFSFileCreatedEvent, isForced, setForce, AK_FS_Force)

KL_VALID(CFSFileModifiedEvent, ET_FS_FileModified)
KL_BOOL(CFSFileModifiedEvent, isDirectory, setIsDirectory, AK_FS_IsDirectory)
KL_PATH(CFSFileModifiedEvent, Path, AK_FS_FilePath)
KL_TEXT(CFSFileModifiedEvent, Name, AK_FS_FileName)
KL_LONG(CFSFileModifiedEvent, FSID, AK_FS_FSID)
KL_LONG(CFSFileModifiedEvent, NewFSID, AK_FS_NewFSID)
KL_LONG(CFSFileModifiedEvent, Size, AK_FS_FileSize)
KL_TIME(CFSFileModifiedEvent, CreatedTime, AK_FS_FileCreateTime)
KL_TIME(CFSFileModifiedEvent, ModifiedTime, AK_FS_FileModifyTime)
KL_BOOL(CFSFileModifiedEvent, isForced, setForce, AK_FS_Force)

KL_VALID(CFSFileMovedEvent, ET_FS_FileMoved)
KL_BOOL(CFSFileMovedEvent, isDirectory, setIsDirectory, AK_FS_IsDirectory)
KL_PATH(CFSFileMovedEvent, Path, AK_FS_FilePath)
KL_PATH(CFSFileMovedEvent, NewPath, AK_FS_FileNewPath)
KL_TEXT(CFSFileMovedEvent, Name, AK_FS_FileName)
KL_TEXT(CFSFileMovedEvent, NewName, AK_FS_FileNewName)
KL_LONG(CFSFileMovedEvent, FSID, AK_FS_FSID)
KL_LONG(CFSFileMovedEvent, NewFSID, AK_FS_NewFSID)
KL_LONG(CFSFileMovedEvent, Size, AK_FS_FileSize)
KL_TIME(CFSFileMovedEvent, CreatedTime, AK_FS_FileCreateTime)
KL_TIME(CFSFileMovedEvent, ModifiedTime, AK_FS_FileModifyTime)
KL_BOOL(CFSFileMovedEvent, isForced, setForce, AK_FS_Force)

KL_VALID(CFSFileDeletedEvent, ET_FS_FileDeleted)
KL_BOOL(CFSFileDeletedEvent, isDirectory, setIsDirectory, AK_FS_IsDirectory)
KL_PATH(CFSFileDeletedEvent, Path, AK_FS_FilePath)
KL_TEXT(CFSFileDeletedEvent, Name, AK_FS_FileName)
KL_LONG(CFSFileDeletedEvent, FSID, AK_FS_FSID)

KL_VALID(CTaskSynchronizationEvent, ET_TaskSynchronization)
KL_TEXT(CTaskSynchronizationEvent, TaskLockID, AK_TaskLockID)
KL_LONG(CTaskSynchronizationEvent, TaskLockRemoteID, AK_TaskLockRemoteID)

// The accessor macros end here, so that they reach no other file compiled
// after this one.
#undef KL_VALID
#undef KL_TEXT
#undef KL_UINT
#undef KL_BOOL
#undef KL_BYTES
#undef KL_LONG
#undef KL_TIME
#undef KL_PATH
#undef KL_FLAGS
#undef KL_HAS
#undef KL_CREATOR
#undef KL_STAMP
