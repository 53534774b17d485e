// The typed views of snapshot records: one class per kind of database row a
// snapshot carries, with named, typed accessors over the record's attributes.
// The snapshot file fills a record from a row through a view's setters and,
// when loading, tests a record with the view's isValid and reads it back
// through the getters.
//
// Every accessor first tests its record pointer; without one it asserts "c"
// and returns its empty value or stores nothing. Enumerations and flag sets
// are stored as their number; signed 64-bit values keep their bits in an
// unsigned 64-bit attribute. A few setters also mark the feature level a
// reader needs (SDAK_RequiredFeatureID); the last marking setter wins.
#pragma once

#include "core/CRightMap.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserDevice.h"
#include "db/CDBLogMeta.h"
#include "db/CDBLogType.h"
#include "db/CPublish.h"
#include "events/ClassWrapper.h"
#include "fs/CFSInfo.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CMetaData.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>

class CSnapshotData;

using CSnapshotDataWrapper = ClassWrapper<CSnapshotData>;

#define KL_SNAPSHOT_VALUE(Type, Getter, Setter) \
    Type Getter() const;                        \
    void Setter(Type value);
#define KL_SNAPSHOT_REF(Type, Getter, Setter) \
    Type Getter() const;                      \
    void Setter(const Type& value);

class CSnapshotAddressData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_REF(QString, getUserRegName, setUserRegName)
    KL_SNAPSHOT_REF(QString, getRegServerName, setRegServerName)
    KL_SNAPSHOT_REF(QString, getUserRegEmail, setUserRegEmail)
    KL_SNAPSHOT_VALUE(QFlags<CUserAddress::AFlagsEnum>, getAddressFlags, setAddressFlags)
    KL_SNAPSHOT_REF(QString, getUserPublicSecret, setUserPublicSecret)
};

class CSnapshotUserData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getAddressID, setAddressID)
    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_VALUE(CSpaceUser::UStatus, getUserStatus, setUserStatus)
    KL_SNAPSHOT_VALUE(QFlags<CRightMap::ERightFlag>, getUserRights, setUserRights)
    KL_SNAPSHOT_REF(QDateTime, getJoinTime, setJoinTime)
    KL_SNAPSHOT_REF(QDateTime, getLeaveTime, setLeaveTime)
    KL_SNAPSHOT_REF(QDateTime, getInviteTime, setInviteTime)
    KL_SNAPSHOT_REF(QDateTime, getKickTime, setKickTime)
    KL_SNAPSHOT_REF(QDateTime, getLastActiveTime, setLastActiveTime)
    KL_SNAPSHOT_VALUE(bool, isSpaceCreator, setIsSpaceCreator)
    KL_SNAPSHOT_VALUE(bool, isSpaceOwner, setIsSpaceOwner)
};

class CSnapshotDeviceData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getUserID, setUserID)
    KL_SNAPSHOT_REF(QDateTime, getJoinTime, setJoinTime)
    KL_SNAPSHOT_REF(QDateTime, getLeaveTime, setLeaveTime)
    KL_SNAPSHOT_REF(QDateTime, getKickTime, setKickTime)
    KL_SNAPSHOT_REF(QDateTime, getLastActiveTime, setLastActiveTime)
    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_VALUE(unsigned int, getRegServerDeviceID, setRegServerDeviceID)
    KL_SNAPSHOT_VALUE(CUserDevice::DStatus, getDeviceStatus, setDeviceStatus)
    KL_SNAPSHOT_VALUE(CSettings::DevCat, getDeviceCategory, setDeviceCategory)
    KL_SNAPSHOT_REF(QByteArray, getDeviceGlobalID, setDeviceGlobalID)
    KL_SNAPSHOT_REF(QString, getDeviceName, setDeviceName)
    KL_SNAPSHOT_REF(QString, getDeviceType, setDeviceType)
};

class CSnapshotFileData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_VALUE(unsigned int, getCurrentVersionID, setCurrentVersionID)
    KL_SNAPSHOT_VALUE(unsigned int, getCreatorID, setCreatorID)
    KL_SNAPSHOT_VALUE(unsigned int, getTrasherID, setTrasherID)
    KL_SNAPSHOT_REF(QDateTime, getCreateTime, setCreateTime)
    KL_SNAPSHOT_REF(QDateTime, getTrashTime, setTrashTime)
    KL_SNAPSHOT_VALUE(unsigned int, getVersionNo, setVersionNo)
    KL_SNAPSHOT_VALUE(QFlags<CFSInfo::Attribute>, getAttributes, setAttributes)
    KL_SNAPSHOT_VALUE(QFlags<QFileDevice::Permission>, getPermissions, setPermissions)
    KL_SNAPSHOT_REF(QByteArray, getGlobalID, setGlobalID)
    // Read back in the database form of the path; stored as given.
    KL_SNAPSHOT_REF(QString, getPath, setPath)
    KL_SNAPSHOT_REF(QString, getName, setName)
    KL_SNAPSHOT_VALUE(bool, isDirectory, setIsDirectory)
    KL_SNAPSHOT_VALUE(bool, isTrashed, setIsTrashed)
    KL_SNAPSHOT_VALUE(bool, isVisible, setIsVisible)
    KL_SNAPSHOT_VALUE(bool, hasVersionConflict, setHasVersionConflict)
    KL_SNAPSHOT_VALUE(bool, hasNameConflict, setHasNameConflict)
    KL_SNAPSHOT_VALUE(bool, isVirtual, setIsVirtual)
    KL_SNAPSHOT_VALUE(unsigned int, getDocumentMonth, setDocumentMonth)
    KL_SNAPSHOT_VALUE(unsigned int, getDocumentYear, setDocumentYear)
    KL_SNAPSHOT_VALUE(bool, hasDeleteBlocker, setHasDeleteBlocker)
};

class CSnapshotVersionData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getFileID, setFileID)
    KL_SNAPSHOT_VALUE(unsigned int, getCreatorID, setCreatorID)
    KL_SNAPSHOT_REF(QDateTime, getCreateTime, setCreateTime)
    KL_SNAPSHOT_VALUE(unsigned int, getVersionNo, setVersionNo)
    KL_SNAPSHOT_VALUE(bool, isConflicted, setIsConflicted)
    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_VALUE(unsigned int, getParentVersionID, setParentVersionID)
    KL_SNAPSHOT_VALUE(unsigned int, getResolvingVersionID, setResolvingVersionID)
    KL_SNAPSHOT_VALUE(unsigned int, getDeleterID, setDeleterID)
    KL_SNAPSHOT_REF(QDateTime, getDeleteTime, setDeleteTime)
    qint64 getSize() const;
    void setSize(long long value);
    KL_SNAPSHOT_VALUE(bool, isDeleted, setIsDeleted)
    KL_SNAPSHOT_VALUE(bool, isCompressed, setIsCompressed)
    KL_SNAPSHOT_REF(QByteArray, getFingerprint, setFingerprint)
    KL_SNAPSHOT_REF(QByteArray, getGlobalID, setGlobalID)
    KL_SNAPSHOT_REF(QByteArray, getResourceID, setResourceID)
    KL_SNAPSHOT_REF(QDateTime, getAddedToSpaceTime, setAddedToSpaceTime)
};

class CSnapshotPublishedVersionData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getFileID, setFileID)
    KL_SNAPSHOT_VALUE(unsigned int, getVersionID, setVersionID)
    KL_SNAPSHOT_VALUE(unsigned int, getDeleterID, setDeleterID)
    KL_SNAPSHOT_REF(QDateTime, getDeleteTime, setDeleteTime)
    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_VALUE(unsigned int, getPublisherID, setPublisherID)
    KL_SNAPSHOT_REF(QString, getPublishName, setPublishName)
    KL_SNAPSHOT_REF(QDateTime, getPublishTime, setPublishTime)
    KL_SNAPSHOT_REF(QDateTime, getPublishExpiryTime, setPublishExpiryTime)
    // Encrypted flags need feature level 5.
    KL_SNAPSHOT_VALUE(QFlags<CPublish::PFlagsEnum>, getPublishFlags, setPublishFlags)
    // Both mark feature level 5, also for an empty value.
    KL_SNAPSHOT_REF(QByteArray, getEncryptionKey, setEncryptionKey)
    KL_SNAPSHOT_REF(QString, getShortUrlPath, setShortUrlPath)
};

class CSnapshotCommentData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getFileID, setFileID)
    KL_SNAPSHOT_VALUE(unsigned int, getCreatorID, setCreatorID)
    KL_SNAPSHOT_REF(QDateTime, getCreateTime, setCreateTime)
    KL_SNAPSHOT_VALUE(unsigned int, getVersionID, setVersionID)
    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_REF(QByteArray, getGlobalID, setGlobalID)
    KL_SNAPSHOT_REF(QString, getComment, setComment)
};

class CSnapshotSpaceData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getServerVersionCount, setServerVersionCount)
};

class CSnapshotSpaceMetaData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    CMetaData getSpaceMetaData() const;
    void setSpaceMetaData(const CMetaData& value);
    // The entry's value as a text variant.
    void setSpaceMetaData(const QString& name, const QString& value);
    QString getMetaName() const;
    QString getMetaValue() const;
};

class CSnapshotLogDetailData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_VALUE(unsigned int, getDetailHash, setDetailHash)
    QString getDetail() const;
    void setDetail(QString value);
};

class CSnapshotLogMetaData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    // Some types mark the feature level they need.
    KL_SNAPSHOT_VALUE(CDBLogMetaType::LogMetaType, getType, setType)
    quint64 getValue() const;
    void setValue(unsigned long long value);
    KL_SNAPSHOT_VALUE(unsigned int, getLogID, setLogID)
};

class CSnapshotLogData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getAddressID, setAddressID)
    KL_SNAPSHOT_VALUE(unsigned int, getUserID, setUserID)
    KL_SNAPSHOT_VALUE(unsigned int, getDeviceID, setDeviceID)
    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    // Some types mark the feature level they need.
    KL_SNAPSHOT_VALUE(CDBLogType::LogType, getType, setType)
    quint64 getDate() const;
    void setDate(long long value);
    KL_SNAPSHOT_VALUE(unsigned int, getTime, setTime)
    KL_SNAPSHOT_VALUE(unsigned int, getDetailID1, setDetailID1)
    KL_SNAPSHOT_VALUE(unsigned int, getDetailID2, setDetailID2)
    KL_SNAPSHOT_VALUE(unsigned int, getDetailID3, setDetailID3)
    KL_SNAPSHOT_VALUE(unsigned int, getDetailID4, setDetailID4)
};

class CSnapshotInboxData : public CSnapshotDataWrapper
{
public:
    using CSnapshotDataWrapper::CSnapshotDataWrapper;
    using CSnapshotDataWrapper::isValid;
    bool isValid(CSnapshotData* d) const override;

    KL_SNAPSHOT_VALUE(unsigned int, getCreatorID, setCreatorID)
    KL_SNAPSHOT_REF(QDateTime, getCreateTime, setCreateTime)
    KL_SNAPSHOT_VALUE(unsigned int, getDeleterID, setDeleterID)
    KL_SNAPSHOT_REF(QDateTime, getDeleteTime, setDeleteTime)
    KL_SNAPSHOT_VALUE(bool, isDeleted, setDeleted)
    KL_SNAPSHOT_VALUE(unsigned int, getID, setID)
    KL_SNAPSHOT_REF(QByteArray, getGlobalID, setGlobalID)
    KL_SNAPSHOT_REF(QString, getPath, setPath)
    KL_SNAPSHOT_REF(QDateTime, getExpiryTime, setExpiryTime)
    KL_SNAPSHOT_REF(QByteArray, getPasswordHash, setPasswordHash)
    qint64 getMaxFileSize() const;
    void setMaxFileSize(long long value);
    qint64 getMaxSize() const;
    void setMaxSize(long long value);
    KL_SNAPSHOT_VALUE(unsigned int, getMaxFileCount, setMaxFileCount)
    KL_SNAPSHOT_VALUE(CDateTimeHelper::DateInterval, getMaxFileCountInterval, setMaxFileCountInterval)
    QString getDescription() const;
    void setDesciption(const QString& value);
};

#undef KL_SNAPSHOT_VALUE
#undef KL_SNAPSHOT_REF
