// One announced snapshot of a Space: a row of tbl_snapshot. Who made it and
// when, at which Space log position, with which program and schema version,
// which blob carries it, its size and fingerprint, and its phase. A deleted
// snapshot keeps its row with the deleter and deletion time filled in.
#pragma once

#include "db/CDBObject.h"
#include "snapshots/CSnapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSharedData>
#include <QString>

class CEvent;
class CSpace;

class CDBSnapshotData : public QSharedData
{
public:
    // Compares the columns; the date-time forms are not compared.
    bool operator==(const CDBSnapshotData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    // Schema version of the database the snapshot was made from.
    unsigned int m_DatabaseVersion = 0;
    // -1 as long as none was set.
    qint64 m_Size = -1;
    CSnapshot::Phase m_Phase = CSnapshot::New;
    double m_CreateTime = 0.0;
    double m_DeleteTime = 0.0;
    // Date-times given to the setters; see CDBRecordHelper.
    QDateTime m_CreateDateTime;
    QDateTime m_DeleteDateTime;
    QByteArray m_CreatorGlobalID;
    QByteArray m_DeleterGlobalID;
    QByteArray m_GlobalID;
    QByteArray m_ResourceID;
    QString m_KernelVersion;
    // In the text form of the Space's storage protocol.
    QString m_SpaceLogPosition;
    QByteArray m_Fingerprint;
};

class CDBSnapshot : public CDBObject<CDBSnapshot, CDBSnapshotData>
{
public:
    using Base = CDBObject<CDBSnapshot, CDBSnapshotData>;

    static QString getTableName() { return QStringLiteral("tbl_snapshot"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    unsigned int getDatabaseVersion() const { return d->m_DatabaseVersion; }
    long long getSize() const { return d->m_Size; }
    CSnapshot::Phase getPhase() const { return d->m_Phase; }
    QByteArray getCreatorGlobalID() const { return d->m_CreatorGlobalID; }
    QByteArray getDeleterGlobalID() const { return d->m_DeleterGlobalID; }
    QByteArray getGlobalID() const { return d->m_GlobalID; }
    QByteArray getResourceID() const { return d->m_ResourceID; }
    QString getKernelVersion() const { return d->m_KernelVersion; }
    QString getSpaceLogPosition() const { return d->m_SpaceLogPosition; }
    QByteArray getFingerprint() const { return d->m_Fingerprint; }

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setDatabaseVersion(unsigned int version) { d->m_DatabaseVersion = version; }
    void setSize(long long size) { d->m_Size = size; }
    void setPhase(CSnapshot::Phase phase) { d->m_Phase = phase; }
    void setGlobalID(const QByteArray& globalID) { d->m_GlobalID = globalID; }
    void setResourceID(const QByteArray& resourceID) { d->m_ResourceID = resourceID; }
    void setCreatorGlobalID(const QByteArray& globalID) { d->m_CreatorGlobalID = globalID; }
    void setDeleterGlobalID(const QByteArray& globalID) { d->m_DeleterGlobalID = globalID; }
    void setFingerprint(const QByteArray& fingerprint) { d->m_Fingerprint = fingerprint; }
    void setKernelVersion(const QString& version) { d->m_KernelVersion = version; }
    void setSpaceLogPosition(const QString& position) { d->m_SpaceLogPosition = position; }

    // The create time of 0 reads as the start of 1970, the delete time of 0
    // as a null date-time. Read back times are UTC.
    QDateTime getCreateTime() const;
    QDateTime getDeleteTime() const;
    double getCreateTimeDouble() const { return d->m_CreateTime; }
    double getDeleteTimeDouble() const { return d->m_DeleteTime; }
    void setCreateTime(const QDateTime& time);
    void setDeleteTime(const QDateTime& time);
    void setCreateTimeDouble(double ms);
    void setDeleteTimeDouble(double ms);

    // ---- Record ----
    bool commitDB(CommitMode mode = CM_Auto) override;
    // Removes the row for good; deleting a snapshot in the Space's sense is
    // an update to the phase Deleted.
    bool deleteDB() override;
    bool isValid(bool requireID = true) const override;
    QString toString() const override;

    // A new record from a create- or delete-snapshot event; the caller sets
    // the Space and the phase before storing it. Any other event gives an
    // empty record.
    static CDBSnapshot fromEvent(const CEvent& ev);

    // ---- Look-ups ----
    static CDBSnapshot getEntryByGlobalID(const QByteArray& globalID, bool* ok = nullptr);
    // The snapshot carried by that blob.
    static CDBSnapshot getEntryByResourceID(const QByteArray& resourceID, bool* ok = nullptr);
    static QList<CDBSnapshot> getEntriesBySpaceID(unsigned int spaceID, bool* ok = nullptr);
    // All phases when the set is empty.
    static QList<CDBSnapshot> getEntriesBySpaceIDAndPhases(unsigned int spaceID,
                                                           const QSet<CSnapshot::Phase>& phases, bool* ok = nullptr);
    // The Space's snapshot in these phases at the latest log position; in
    // point-in-time recovery only those at or before the recovery position
    // count. A maxDatabaseVersion other than 0 passes over snapshots of later
    // schema versions. Empty when none qualifies.
    static CDBSnapshot getMostRecentSnapshot(CSpace* space, const QSet<CSnapshot::Phase>& phases,
                                             unsigned int maxDatabaseVersion);

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBSnapshot& snapshot);
