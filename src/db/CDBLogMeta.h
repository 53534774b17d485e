// One typed number of an activity-log entry: a row of tbl_logmeta.
#pragma once

#include "db/CDBQuery.h"

#include <QList>
#include <QMultiMap>
#include <QObject>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

class CDBLogMetaType
{
    Q_GADGET

public:
    // Stored in tbl_logmeta.Type: the numbers must stay.
    enum LogMetaType : int {
        LMT_None = 0,
        LMT_FileID = 1,
        LMT_VersionID = 2,
        LMT_CommentID = 3,
        LMT_UserID = 4,
        LMT_DeviceID = 5,
        LMT_AddressID = 6,
        LMT_FileAttributes = 7,
        LMT_FilePermissions = 8,
        LMT_ConflictedFileID = 9,
        LMT_CurrentVersionID = 10,
        LMT_ConflictedVersionID = 11,
        LMT_PublishExpiryTime = 12,
        LMT_PublishFlags = 13,
        LMT_UserRights = 14,
        LMT_NewUserRights = 15,
        LMT_SpaceMaxVersionsOnServer = 16,
        LMT_NewSpaceMaxVersionsOnServer = 17,
        LMT_NotificationMessageType = 18,
        LMT_TotalUnconfirmedCacheReservationSize = 23,
        LMT_TotalDiskFreeSize = 24,
        LMT_TotalDiskSize = 25,
        LMT_AutomaticTrashCleanupInterval = 26,
        LMT_NewAutomaticTrashCleanupInterval = 27,
        LMT_InboxID = 28,
        LMT_WebAccess = 29,
        LMT_NewWebAccess = 30,
        LMT_PointInTimeSnapshotCreateTime = 31,
        LMT_PointInTimeSnapshotModifyTime = 32,
        LMT_ReadConfirmationMaxAge = 33,
        LMT_ReadConfirmationNewMaxAge = 34,
        LMT_ReadConfirmationMode = 35,
        LMT_ReadConfirmationNewMode = 36,
        LMT_DataRetentionPeriod = 37,
        LMT_DataRetentionNewPeriod = 38,
        LMT_DataRetentionAutoTrash = 39,
        LMT_DataRetentionNewAutoTrash = 40,
        LMT_DataRetentionDeleteGuard = 41,
        LMT_FileDocumentMonth = 42,
        LMT_NewFileDocumentMonth = 43,
        LMT_FileDocumentYear = 44,
        LMT_NewFileDocumentYear = 45,
        LMT_FileDeleteBlocker = 46,
        LMT_NewFileDeleteBlocker = 47,
        LMT_MetaOptionsType = 48,
        LMT_MetaOptionsEnabled = 49,
        LMT_MetaOptionsMaxAge = 50,
        LMT_PointInTimeSnapshotEnabled = 51,
        LMT_PointInTimeSnapshotFrequency = 52,
        LMT_PointInTimeSnapshotMaxAge = 53,
        LMT_PointInTimeSnapshotFlags = 54,
        LMT_BlobCleanupStartTime = 55,
        LMT_DataRetentionType = 56,
        LMT_DefaultJoinMode = 57,
        LMT_NewDefaultJoinMode = 58
    };
    Q_ENUM(LogMetaType)
};

class CDBLogMetaData : public QSharedData
{
public:
    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    unsigned int m_LogID = 0;
    CDBLogMetaType::LogMetaType m_Type = CDBLogMetaType::LMT_None;
    quint64 m_Value = 0;
};

class CDBLogMeta
{
    Q_GADGET

public:
    CDBLogMeta();
    CDBLogMeta(unsigned int id, unsigned int spaceID, unsigned int logID, CDBLogMetaType::LogMetaType type,
               quint64 value);

    static const CDBLogMeta s_Empty;

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    unsigned int getLogID() const { return d->m_LogID; }
    CDBLogMetaType::LogMetaType getType() const { return d->m_Type; }
    quint64 getValue() const { return d->m_Value; }
    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setLogID(unsigned int logID) { d->m_LogID = logID; }
    void setType(CDBLogMetaType::LogMetaType type) { d->m_Type = type; }
    void setValue(quint64 value) { d->m_Value = value; }

    // A log ID and a type, with strict also an ID; an invalid meta that is
    // not empty is logged.
    bool isValid(bool strict = true) const;
    bool isEmpty() const;
    QString toString() const;
    bool operator==(const CDBLogMeta& other) const;
    bool operator!=(const CDBLogMeta& other) const { return !(*this == other); }

    bool fromQuery(const CDBQuery& query);
    static CDBLogMeta getEntry(CDBQuery& query, bool* ok = nullptr);
    static QList<CDBLogMeta> getList(CDBQuery& query, bool* ok = nullptr);
    // Keyed by type; the metas of one type come in the reverse order of
    // their rows.
    static QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta> getMultiMap(CDBQuery& query, bool* ok = nullptr);

    // Stores the meta as a new row (outside any transaction of its own).
    bool insert();
    static CDBLogMeta getEntryByID(unsigned int id, bool* ok = nullptr);
    static QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta> getEntriesByLogID(unsigned int logID,
                                                                                 bool* ok = nullptr);
    static QList<CDBLogMeta> getEntriesByLogIDs(const QList<unsigned int>& logIDs, bool* ok = nullptr);

private:
    QSharedDataPointer<CDBLogMetaData> d;
};

QDebug operator<<(QDebug debug, const CDBLogMeta& meta);
