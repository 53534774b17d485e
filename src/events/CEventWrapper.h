// The typed views of events: one class per event type (one for the two file
// version types) with named, typed accessors over the event's attributes, so
// that the code that builds and applies events never handles raw keys.
//
// Building an event: make a CEvent of the type, fill its header, then call
// the setters of the matching view. Reading one: test the view's isValid
// with the event, then call the getters. Every accessor first tests its
// event pointer; without one it asserts "c" and returns its empty value or
// stores nothing.
//
// Families: texts, numbers, flag sets (stored as their number), bools, byte
// arrays, 64-bit numbers (stored as quint64 with the same bits), times,
// paths (stored as given; read back in the database form of the path) and
// the event's own creator ID and time stamp, which several views name after
// what they mean (join time, move time...). Setters named in the "has" lists
// first set their presence key to true and then store the value, also an
// empty one, so the presence getter tells whether the setter ran.
#pragma once

#include "core/CRightMap.h"
#include "db/CPublish.h"
#include "events/ClassWrapper.h"
#include "fs/CFSInfo.h"
#include "misc/CMetaData.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>

class CEvent;

using CEventWrapper = ClassWrapper<CEvent>;
using CRightFlags = QFlags<CRightMap::ERightFlag>;
using CFSAttributes = QFlags<CFSInfo::Attribute>;
using CFilePermissions = QFlags<QFileDevice::Permission>;
using CPublishFlags = QFlags<CPublish::PFlagsEnum>;

#define KL_EVENT_VIEW(View)                                  \
public:                                                       \
    explicit View(CEvent* event = nullptr)                    \
        : ClassWrapper<CEvent>(event)                         \
    {                                                         \
    }                                                         \
    using ClassWrapper<CEvent>::isValid;                      \
    bool isValid(CEvent* event) const override;

// ---- Members ----------------------------------------------------------------

class CJoinSpaceEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CJoinSpaceEvent)
    QByteArray getUserGlobalID() const;
    void setUserGlobalID(const QByteArray& id);
    QDateTime getJoinSpaceTime() const;
    void setJoinSpaceTime(const QDateTime& time);
    QString getUserName() const;
    void setUserName(const QString& name);
    QString getRegistrationEmail() const;
    void setRegistrationEmail(const QString& email);
    unsigned int getRegDeviceID() const;
    void setRegDeviceID(unsigned int id);
    CRightFlags getUserRights() const;
    // Marks feature level 1 when the rights hold the master-user bit.
    void setUserRights(CRightFlags rights);
    QString getRegServerName() const;
    void setRegServerName(const QString& name);
    unsigned int getDeviceCatagory() const;
    void setDeviceCatagory(unsigned int category);
    QString getDeviceName() const;
    void setDeviceName(const QString& name);
    QString getDeviceType() const;
    void setDeviceType(const QString& type);
    QString getUserPublicSecret() const;
    void setUserPublicSecret(const QString& secret);
};

class CLeaveSpaceEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CLeaveSpaceEvent)
    QByteArray getUserGlobalID() const;
    void setUserGlobalID(const QByteArray& id);
    QDateTime getLeaveSpaceTime() const;
    void setLeaveSpaceTime(const QDateTime& time);
};

// The kicked or invited member is named by user name, e-mail and server.
class CKickUserEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CKickUserEvent)
    QDateTime getKickUserTime() const;
    void setKickUserTime(const QDateTime& time);
    QString getUserName() const;
    void setUserName(const QString& name);
    QString getRegistrationEmail() const;
    void setRegistrationEmail(const QString& email);
    QString getRegServerName() const;
    void setRegServerName(const QString& name);
};

class CInviteUserEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CInviteUserEvent)
    QDateTime getInviteUserTime() const;
    void setInviteUserTime(const QDateTime& time);
    QString getUserName() const;
    void setUserName(const QString& name);
    QString getRegistrationEmail() const;
    void setRegistrationEmail(const QString& email);
    QString getRegServerName() const;
    void setRegServerName(const QString& name);
};

class CSetUserDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetUserDataEvent)
    QString getUserName() const;
    void setUserName(const QString& name);
    QString getRegistrationEmail() const;
    void setRegistrationEmail(const QString& email);
    // The name when it is not empty, else the e-mail; never both.
    void setUserNameOrEmail(const QString& name, const QString& email);
    bool hasUserRights() const;
    CRightFlags getUserRights() const;
    // Has-flag setter; marks feature level 1 for the master-user bit.
    void setUserRights(CRightFlags rights);
    QString getRegServerName() const;
    void setRegServerName(const QString& name);
    QString getUserPublicSecret() const;
    void setUserPublicSecret(const QString& secret);
};

// ---- Files and versions -----------------------------------------------------

// ET_NewFileVersion and ET_CreateFileVersion alike.
class CCreateFileVersionEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CCreateFileVersionEvent)
    QString getPath() const;
    void setPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    QByteArray getFileGlobalID() const;
    void setFileGlobalID(const QByteArray& id);
    QByteArray getVersionGlobalID() const;
    void setVersionGlobalID(const QByteArray& id);
    QByteArray getParentVersionGlobalID() const;
    void setParentVersionGlobalID(const QByteArray& id);
    long long getSize() const;
    void setSize(long long size);
    QByteArray getFingerPrint() const;
    void setFingerPrint(const QByteArray& fingerPrint);
    QDateTime getFileCreateTime() const;
    void setFileCreateTime(const QDateTime& time);
    QDateTime getFileTrashTime() const;
    void setFileTrashTime(const QDateTime& time);
    QDateTime getVersionCreateTime() const;
    void setVersionCreateTime(const QDateTime& time);
    QByteArray getFileCreatorID() const;
    void setFileCreatorID(const QByteArray& id);
    QByteArray getFileTrasherID() const;
    void setFileTrasherID(const QByteArray& id);
    QByteArray getVersionCreatorID() const;
    void setVersionCreatorID(const QByteArray& id);
    CFSAttributes getAttributes() const;
    void setAttributes(CFSAttributes attributes);
    CFilePermissions getPermissions() const;
    void setPermissions(CFilePermissions permissions);
    bool isCompressed() const;
    void setCompressed(bool compressed);
    QByteArray getResourceGlobalID() const;
    void setResourceGlobalID(const QByteArray& id);
    bool isTrashed() const;
    void setTrashed(bool trashed);
};

class CMoveFileEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CMoveFileEvent)
    QDateTime getMoveTime() const;
    void setMoveTime(const QDateTime& time);
    QString getPath() const;
    void setPath(const QString& path);
    QString getNewPath() const;
    void setNewPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    QString getNewName() const;
    void setNewName(const QString& name);
    QByteArray getFileGlobalID() const;
    void setFileGlobalID(const QByteArray& id);
    QDateTime getFileTrashTime() const;
    void setFileTrashTime(const QDateTime& time);
    QByteArray getFileTrasherID() const;
    void setFileTrasherID(const QByteArray& id);
    QString getDeletePath() const;
    void setDeletePath(const QString& path);
    unsigned int getDeletePathCount() const;
    void setDeletePathCount(unsigned int count);
    bool isSourceTrashed() const;
    void setSourceTrashed(bool trashed);
    bool isTargetTrashed() const;
    void setTargetTrashed(bool trashed);
};

class CDeleteFileVersionEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CDeleteFileVersionEvent)
    QByteArray getVersionGlobalID() const;
    void setVersionGlobalID(const QByteArray& id);
    QDateTime getVersionDeleteTime() const;
    void setVersionDeleteTime(const QDateTime& time);
    QByteArray getVersionDeleterID() const;
    void setVersionDeleterID(const QByteArray& id);
};

class CSetCurrentFileVersionEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetCurrentFileVersionEvent)
    QDateTime getChangeTime() const;
    void setChangeTime(const QDateTime& time);
    QByteArray getVersionGlobalID() const;
    void setVersionGlobalID(const QByteArray& id);
    QList<QByteArray> getConflictedVersionGlobalIDs() const;
    void setConflictedVersionGlobalIDs(const QList<QByteArray>& ids);
};

class CSetFileDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetFileDataEvent)
    QByteArray getFileGlobalID() const;
    void setFileGlobalID(const QByteArray& id);
    CFSAttributes getAttributes() const;
    void setAttributes(CFSAttributes attributes);
    CFilePermissions getPermissions() const;
    void setPermissions(CFilePermissions permissions);
};

class CSetVersionDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetVersionDataEvent)
    QByteArray getVersionGlobalID() const;
    void setVersionGlobalID(const QByteArray& id);
};

class CSetPublishDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetPublishDataEvent)
    QString getPublishName() const;
    void setPublishName(const QString& name);
    QByteArray getVersionGlobalID() const;
    void setVersionGlobalID(const QByteArray& id);
    QDateTime getPublishTime() const;
    void setPublishTime(const QDateTime& time);
    QByteArray getPublisherID() const;
    void setPublisherID(const QByteArray& id);
    bool isPublished() const;
    void setPublished(bool published);
    bool isUnPublished() const;
    void setUnPublished(bool unPublished);
    bool hasPublishExpiryTime() const;
    QDateTime getPublishExpiryTime() const;
    void setPublishExpiryTime(const QDateTime& time);
    bool hasPublishFlags() const;
    CPublishFlags getPublishFlags() const;
    // Marks feature level 2 when the flags hold P_Encrypted.
    void setPublishFlags(CPublishFlags flags);
    bool hasPublishEncryptionKey() const;
    QByteArray getPublishEncryptionKey() const;
    void setPublishEncryptionKey(const QByteArray& key);
    bool hasPublishShortUrlPath() const;
    QByteArray getPublishShortUrlPath() const;
    void setPublishShortUrlPath(const QByteArray& path);
    // Local: never leaves this device.
    bool hasPublishPassword() const;
    QByteArray getPublishPassword() const;
    void setPublishPassword(const QByteArray& password);
};

class CSetCommentDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetCommentDataEvent)
    QByteArray getVersionGlobalID() const;
    void setVersionGlobalID(const QByteArray& id);
    bool isCommented() const;
    void setCommented(bool commented);
    bool isUnCommented() const;
    void setUnCommented(bool unCommented);
    QByteArray getCommentGlobalID() const;
    void setCommentGlobalID(const QByteArray& id);
    QString getComment() const;
    void setComment(const QString& comment);
    QDateTime getCommentTime() const;
    void setCommentTime(const QDateTime& time);
    QByteArray getCommenterID() const;
    void setCommenterID(const QByteArray& id);
    QStringList getEmailUsers() const;
    void setEmailUsers(const QStringList& users);
};

// ---- Folders ----------------------------------------------------------------

class CCreateDirectoryEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CCreateDirectoryEvent)
    QString getPath() const;
    void setPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    QDateTime getFileCreateTime() const;
    void setFileCreateTime(const QDateTime& time);
    QDateTime getFileTrashTime() const;
    void setFileTrashTime(const QDateTime& time);
    QByteArray getFileCreatorID() const;
    void setFileCreatorID(const QByteArray& id);
    QByteArray getFileTrasherID() const;
    void setFileTrasherID(const QByteArray& id);
    CFSAttributes getAttributes() const;
    void setAttributes(CFSAttributes attributes);
    CFilePermissions getPermissions() const;
    void setPermissions(CFilePermissions permissions);
    bool isTrashed() const;
    void setTrashed(bool trashed);
};

class CMoveDirectoryEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CMoveDirectoryEvent)
    QDateTime getMoveTime() const;
    void setMoveTime(const QDateTime& time);
    QString getPath() const;
    void setPath(const QString& path);
    QString getNewPath() const;
    void setNewPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    QString getNewName() const;
    void setNewName(const QString& name);
    QDateTime getFileCreateTime() const;
    void setFileCreateTime(const QDateTime& time);
    QDateTime getFileTrashTime() const;
    void setFileTrashTime(const QDateTime& time);
    QByteArray getFileCreatorID() const;
    void setFileCreatorID(const QByteArray& id);
    QByteArray getFileTrasherID() const;
    void setFileTrasherID(const QByteArray& id);
    CFSAttributes getAttributes() const;
    void setAttributes(CFSAttributes attributes);
    CFilePermissions getPermissions() const;
    void setPermissions(CFilePermissions permissions);
    QString getDeletePath() const;
    void setDeletePath(const QString& path);
    unsigned int getDeletePathCount() const;
    void setDeletePathCount(unsigned int count);
    bool isSourceTrashed() const;
    void setSourceTrashed(bool trashed);
    bool isTargetTrashed() const;
    void setTargetTrashed(bool trashed);
};

class CDeleteDirectoryEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CDeleteDirectoryEvent)
    QString getPath() const;
    void setPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    bool isRecursive() const;
    void setIsRecursive(bool recursive);
};

// ---- The Space --------------------------------------------------------------

class CSetServerVersionCountEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetServerVersionCountEvent)
    unsigned int getServerVersionCount() const;
    void setServerVersionCount(unsigned int count);
};

// Size, fingerprint and resource ID share their keys with file versions.
class CCreateSnapshotEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CCreateSnapshotEvent)
    QDateTime getCreateTime() const;
    void setCreateTime(const QDateTime& time);
    long long getSize() const;
    void setSize(long long size);
    QByteArray getFingerPrint() const;
    void setFingerPrint(const QByteArray& fingerPrint);
    QByteArray getResourceGlobalID() const;
    void setResourceGlobalID(const QByteArray& id);
    QByteArray getSnapshotGlobalID() const;
    void setSnapshotGlobalID(const QByteArray& id);
    QByteArray getCreatorID() const;
    void setCreatorID(const QByteArray& id);
    QByteArray getSpaceLogPosition() const;
    void setSpaceLogPosition(const QByteArray& position);
    QString getKernelVersion() const;
    void setKernelVersion(const QString& version);
    unsigned int getDatabaseVersion() const;
    void setDatabaseVersion(unsigned int version);
};

class CDeleteSnapshotEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CDeleteSnapshotEvent)
    QDateTime getDeleteTime() const;
    void setDeleteTime(const QDateTime& time);
    QByteArray getSnapshotGlobalID() const;
    void setSnapshotGlobalID(const QByteArray& id);
    QByteArray getDeleterID() const;
    void setDeleterID(const QByteArray& id);
};

class CSetSpaceMetaDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetSpaceMetaDataEvent)
    CMetaData getSpaceMetaData() const;
    void setSpaceMetaData(const CMetaData& data);
    // An entry whose value is the text.
    void setSpaceMetaData(const QString& name, const QString& value);
    QString getMetaName() const;
    QString getMetaValue() const;
    bool isMetaCreated() const;
    void setMetaCreated(bool created);
    bool isMetaDeleted() const;
    void setMetaDeleted(bool deleted);
};

class CSetInboxDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetInboxDataEvent)
    QByteArray getGlobalID() const;
    void setGlobalID(const QByteArray& id);
    // The text as stored, not a path form.
    QString getPath() const;
    void setPath(const QString& path);
    bool isDeleted() const;
    void setDeleted(bool deleted);
    bool hasExpiryTime() const;
    QDateTime getExpiryTime() const;
    void setExpiryTime(const QDateTime& time);
    bool hasPassword() const;
    QByteArray getPasswordHash() const;
    void setPasswordHash(const QByteArray& hash);
    bool hasMaxFileSize() const;
    long long getMaxFileSize() const;
    void setMaxFileSize(long long size);
    bool hasMaxSize() const;
    long long getMaxSize() const;
    void setMaxSize(long long size);
    bool hasMaxFileCount() const;
    unsigned int getMaxFileCount() const;
    void setMaxFileCount(unsigned int count);
    bool hasMaxFileCountInterval() const;
    unsigned int getMaxFileCountInterval() const;
    void setMaxFileCountInterval(unsigned int interval);
    bool hasDescription() const;
    QString getDescription() const;
    void setDesciption(const QString& description);
    // No setter writes it.
    bool hasFlags() const;
};

class CSetWebAccessEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetWebAccessEvent)
    unsigned int getWebAccess() const;
    void setWebAccess(unsigned int access);
};

class CSetReadConfirmationEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetReadConfirmationEvent)
    bool isDisabled() const;
    void setDisabled(bool disabled);
    bool hasMaxAge() const;
    long long getMaxAge() const;
    void setMaxAge(long long maxAge);
    bool hasStartTime() const;
    QDateTime getStartTime() const;
    void setStartTime(const QDateTime& time);
    bool hasMode() const;
    unsigned int getMode() const;
    void setMode(unsigned int mode);
};

class CSetDataRetentionEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetDataRetentionEvent)
    unsigned int getDataRetentionType() const;
    void setDataRetentionType(unsigned int type);
    unsigned int getDataRetentionPeriod() const;
    void setDataRetentionPeriod(unsigned int period);
    bool isDataRetentionAutoTrashEnabled() const;
    void setDataRetentionAutoTrash(bool enabled);
    bool isDataRetentionDeleteGuardEnabled() const;
    void setDataRetentionDeleteGuard(bool enabled);
};

class CSetAutomaticTrashCleanupEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetAutomaticTrashCleanupEvent)
    unsigned int getTrashExpiry() const;
    void setTrashExpiry(unsigned int expiry);
};

class CSetFileLifeCycleDataEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetFileLifeCycleDataEvent)
    QByteArray getFileGlobalID() const;
    void setFileGlobalID(const QByteArray& id);
    bool hasDeleteBlocker() const;
    bool getDeleteBlocker() const;
    void setDeleteBlocker(bool blocker);
    bool hasDocumentYear() const;
    unsigned int getDocumentYear() const;
    void setDocumentYear(unsigned int year);
    bool hasDocumentMonth() const;
    unsigned int getDocumentMonth() const;
    void setDocumentMonth(unsigned int month);
};

class CSetDefaultJoinModeEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CSetDefaultJoinModeEvent)
    unsigned int getDefaultJoinMode() const;
    void setDefaultJoinMode(unsigned int mode);
};

// ---- Local events -----------------------------------------------------------

class CImportFileVersionEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CImportFileVersionEvent)
    QString getPath() const;
    void setPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    QByteArray getFileGlobalID() const;
    void setFileGlobalID(const QByteArray& id);
    QString getComment() const;
    void setComment(const QString& comment);
    QByteArray getInboxGlobalID() const;
    void setInboxGlobalID(const QByteArray& id);
    // The absolute local path, without a closing separator.
    QString getImportPathAndName() const;
    void setImportPathAndName(const QString& path);
    bool getImportFileDeleteSource() const;
    void setImportFileDeleteSource(bool deleteSource);
};

class CExportFileVersionEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CExportFileVersionEvent)
    QByteArray getVersionGlobalID() const;
    void setVersionGlobalID(const QByteArray& id);
    // The absolute local path, without a closing separator.
    QString getExportPathAndName() const;
    void setExportPathAndName(const QString& path);
};

class CFSFileCreatedEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CFSFileCreatedEvent)
    bool isDirectory() const;
    void setIsDirectory(bool directory);
    QString getPath() const;
    void setPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    long long getFSID() const;
    void setFSID(long long id);
    long long getSize() const;
    void setSize(long long size);
    QDateTime getCreatedTime() const;
    void setCreatedTime(const QDateTime& time);
    QDateTime getModifiedTime() const;
    void setModifiedTime(const QDateTime& time);
    bool isForced() const;
    void setForce(bool force);
};

class CFSFileModifiedEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CFSFileModifiedEvent)
    bool isDirectory() const;
    void setIsDirectory(bool directory);
    QString getPath() const;
    void setPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    long long getFSID() const;
    void setFSID(long long id);
    long long getNewFSID() const;
    void setNewFSID(long long id);
    long long getSize() const;
    void setSize(long long size);
    QDateTime getCreatedTime() const;
    void setCreatedTime(const QDateTime& time);
    QDateTime getModifiedTime() const;
    void setModifiedTime(const QDateTime& time);
    bool isForced() const;
    void setForce(bool force);
};

class CFSFileMovedEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CFSFileMovedEvent)
    bool isDirectory() const;
    void setIsDirectory(bool directory);
    QString getPath() const;
    void setPath(const QString& path);
    QString getNewPath() const;
    void setNewPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    QString getNewName() const;
    void setNewName(const QString& name);
    long long getFSID() const;
    void setFSID(long long id);
    long long getNewFSID() const;
    void setNewFSID(long long id);
    long long getSize() const;
    void setSize(long long size);
    QDateTime getCreatedTime() const;
    void setCreatedTime(const QDateTime& time);
    QDateTime getModifiedTime() const;
    void setModifiedTime(const QDateTime& time);
    bool isForced() const;
    void setForce(bool force);
};

class CFSFileDeletedEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CFSFileDeletedEvent)
    bool isDirectory() const;
    void setIsDirectory(bool directory);
    QString getPath() const;
    void setPath(const QString& path);
    QString getName() const;
    void setName(const QString& name);
    long long getFSID() const;
    void setFSID(long long id);
};

class CTaskSynchronizationEvent : public ClassWrapper<CEvent>
{
    KL_EVENT_VIEW(CTaskSynchronizationEvent)
    QString getTaskLockID() const;
    void setTaskLockID(const QString& id);
    long long getTaskLockRemoteID() const;
    void setTaskLockRemoteID(long long id);
};

#undef KL_EVENT_VIEW
