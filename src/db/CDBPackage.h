// One package of a Space's version cache (a row of tbl_package): a file that
// holds the contents of file versions, named by its resource ID, with its
// status, error status, size and the times of its last status change and
// last read.
#pragma once

#include "db/CDBGlobal.h"
#include "db/CDBObject.h"
#include "sync/CVersionCache.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QSharedData>
#include <QString>

class CDBPackageData : public QSharedData
{
public:
    // Compares the columns; the date-time forms are not compared.
    bool operator==(const CDBPackageData& other) const
    {
        return m_ID == other.m_ID && m_SpaceID == other.m_SpaceID && m_Status == other.m_Status &&
               m_ErrorStatus == other.m_ErrorStatus && m_Size == other.m_Size &&
               m_StatusUpdateTime == other.m_StatusUpdateTime && m_AccessTime == other.m_AccessTime &&
               m_ResourceID == other.m_ResourceID;
    }

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    CVersionCache::Status m_Status = CVersionCache::S_UNUSED;
    CVersionCache::ErrorStatus m_ErrorStatus = CVersionCache::ES_None;
    qint64 m_Size = 0;
    double m_StatusUpdateTime = 0.0;
    double m_AccessTime = 0.0;
    // Date-times given to the setters; see CDBRecordHelper.
    QDateTime m_StatusUpdateDateTime;
    QDateTime m_AccessDateTime;
    // Hexadecimal digits; the package file is named by the upper-case form.
    QByteArray m_ResourceID;
};

class CDBPackage : public CDBObject<CDBPackage, CDBPackageData>
{
public:
    using Base = CDBObject<CDBPackage, CDBPackageData>;

    static QString getTableName() { return QStringLiteral("tbl_package"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    CVersionCache::Status getStatus() const { return d->m_Status; }
    CVersionCache::ErrorStatus getErrorStatus() const { return d->m_ErrorStatus; }
    long long getSize() const { return d->m_Size; }
    QByteArray getResourceID() const { return d->m_ResourceID; }
    double getStatusUpdateTimeDouble() const { return d->m_StatusUpdateTime; }
    double getAccessTimeDouble() const { return d->m_AccessTime; }
    // UTC; a stored 0 gives the start of 1970.
    QDateTime getStatusUpdateTime() const;
    QDateTime getAccessTime() const;

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setSize(long long size) { d->m_Size = size; }
    void setStatus(CVersionCache::Status status) { d->m_Status = status; }
    void setErrorStatus(CVersionCache::ErrorStatus status) { d->m_ErrorStatus = status; }
    void setResourceID(QByteArray resourceID) { d->m_ResourceID = resourceID; }
    void setStatusUpdateTime(const QDateTime& time);
    void setAccessTime(const QDateTime& time);
    void setStatusUpdateTimeDouble(double ms);
    void setAccessTimeDouble(double ms);

    // ---- Record ----
    // A new package is stored only as S_NEW, S_DOWNLOADED or S_ON_SERVER.
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    bool isValid(bool needID = true) const override;
    QString toString() const override;

    // ---- Look-ups ----
    static CDBPackage getEntryByResourceID(const QByteArray& resourceID, bool* ok = nullptr);
    static QList<CDBPackage> getEntriesWithError(bool* ok = nullptr);
    // One page of the packages the clean-up must examine again, in ID order.
    static QList<CDBPackage> getPackagesForCleanupCheck(const QDateTime& statusUpdateLimit,
                                                        const QDateTime& accessLimit, CDBGlobal::Limit limit,
                                                        unsigned int lastSeenID, bool* ok = nullptr);

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBPackage& package);
