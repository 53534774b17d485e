// One version of one file of a Space: a row of tbl_version. It carries who
// created and deleted it, five time stamps, its size and number within the
// file, its flags, the fingerprint of its content, its own global ID and the
// resource (blob) that holds its content.
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSharedData>
#include <QString>

Q_DECLARE_METATYPE(CDBVersionFlag::Flags)

class CDBVersionData : public QSharedData
{
public:
    // Compares the columns; the date-time forms are not compared.
    bool operator==(const CDBVersionData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    unsigned int m_FileID = 0;
    unsigned int m_ParentVersionID = 0;
    unsigned int m_ResolvingVersionID = 0;
    unsigned int m_CreatorID = 0;
    unsigned int m_DeleterID = 0;
    double m_CreateTime = 0.0;
    double m_DeleteTime = 0.0;
    double m_ArchiveTime = 0.0;
    double m_AddedToSpaceTime = 0.0;
    double m_OpenTime = 0.0;
    // Date-times given to the setters, returned as given until the stored
    // number changes. Getters never write them: copies sharing this block
    // may be read on several threads.
    QDateTime m_CreateDateTime;
    QDateTime m_DeleteDateTime;
    QDateTime m_ArchiveDateTime;
    QDateTime m_AddedToSpaceDateTime;
    QDateTime m_OpenDateTime;
    qint64 m_Size = 0;
    unsigned int m_VersionNo = 0;
    CDBVersionFlag::Flags m_Flags;
    QByteArray m_Fingerprint;
    QByteArray m_GlobalID;
    QByteArray m_ResourceID;
};

class CDBVersion : public CDBObject<CDBVersion, CDBVersionData>
{
public:
    using Base = CDBObject<CDBVersion, CDBVersionData>;

    // What the version list statements add to their selection.
    enum FilterCondition {
        NoCondition = 0,
        OnlyCurrent = 1,      // the file's current version
        NotCurrent = 2,       // any other version of the file
        OnlyConfirmed = 3,    // VersionNo above 0
        OnlyUnconfirmed = 4   // VersionNo is 0
    };

    static QString getTableName() { return QStringLiteral("tbl_version"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }

    // ---- Columns ----
    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    unsigned int getFileID() const { return d->m_FileID; }
    unsigned int getParentVersionID() const { return d->m_ParentVersionID; }
    unsigned int getResolvingVersionID() const { return d->m_ResolvingVersionID; }
    unsigned int getCreatorID() const { return d->m_CreatorID; }
    unsigned int getDeleterID() const { return d->m_DeleterID; }
    long long getSize() const { return d->m_Size; }
    unsigned int getVersionNo() const { return d->m_VersionNo; }
    CDBVersionFlag::Flags getFlags() const { return d->m_Flags; }
    QByteArray getFingerprint() const { return d->m_Fingerprint; }
    QByteArray getGlobalID() const { return d->m_GlobalID; }
    QByteArray getResourceID() const { return d->m_ResourceID; }

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setFileID(unsigned int fileID) { d->m_FileID = fileID; }
    void setParentVersionID(unsigned int id) { d->m_ParentVersionID = id; }
    void setResolvingVersionID(unsigned int id) { d->m_ResolvingVersionID = id; }
    void setCreatorID(unsigned int id) { d->m_CreatorID = id; }
    void setDeleterID(unsigned int id) { d->m_DeleterID = id; }
    void setSize(long long size) { d->m_Size = size; }
    void setVersionNo(unsigned int versionNo) { d->m_VersionNo = versionNo; }
    void setFlags(CDBVersionFlag::Flags flags) { d->m_Flags = flags; }
    void setFlag(CDBVersionFlag::Flag flag, bool on) { d->m_Flags.setFlag(flag, on); }
    void setFingerprint(const QByteArray& fingerprint) { d->m_Fingerprint = fingerprint; }
    void setGlobalID(const QByteArray& globalID) { d->m_GlobalID = globalID; }
    void setResourceID(const QByteArray& resourceID) { d->m_ResourceID = resourceID; }

    // ---- Times ----
    // The create time of 0 reads as the start of 1970; the other times of 0
    // read as null date-times. Read back times are UTC.
    QDateTime getCreateTime() const;
    QDateTime getDeleteTime() const;
    QDateTime getArchiveTime() const;
    QDateTime getAddedToSpaceTime() const;
    QDateTime getOpenTime() const;
    double getCreateTimeDouble() const { return d->m_CreateTime; }
    double getDeleteTimeDouble() const { return d->m_DeleteTime; }
    double getArchiveTimeDouble() const { return d->m_ArchiveTime; }
    double getAddedToSpaceTimeDouble() const { return d->m_AddedToSpaceTime; }
    double getOpenTimeDouble() const { return d->m_OpenTime; }
    void setCreateTime(const QDateTime& time);
    void setDeleteTime(const QDateTime& time);
    void setArchiveTime(const QDateTime& time);
    void setAddedToSpaceTime(const QDateTime& time);
    void setOpenTime(const QDateTime& time);
    void setCreateTimeDouble(double ms);
    void setDeleteTimeDouble(double ms);
    void setArchiveTimeDouble(double ms);
    void setAddedToSpaceTimeDouble(double ms);
    void setOpenTimeDouble(double ms);

    // ---- Record ----
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    bool isValid(bool withID = true) const override;
    QString toString() const override;

    // ---- Look-ups ----
    // A file's versions by ascending or descending ID.
    static QList<CDBVersion> getEntries(unsigned int fileID, CDBVersionFlag::Filter filter, bool* ok = nullptr);
    static QList<CDBVersion> getEntriesDesc(unsigned int fileID, CDBVersionFlag::Filter filter, bool* ok = nullptr);
    // A file's versions with VersionNo 0, ascending, whatever their flags.
    static QList<CDBVersion> getUnconfirmedVersions(unsigned int fileID, bool* ok = nullptr);
    static QList<CDBVersion> getAllEntriesForSpace(unsigned int spaceID, CDBFileFlag::Filter fileFilter,
                                                   CDBVersionFlag::Filter versionFilter, FilterCondition condition,
                                                   bool* ok = nullptr);
    static QList<CDBVersion> getAllEntriesForSpace(unsigned int spaceID, const QString& fileFlagFilter,
                                                   const QString& versionFlagFilter, FilterCondition condition,
                                                   bool* ok = nullptr);
    static QList<CDBVersion> getEntriesByIDList(const QList<unsigned int>& ids, bool* ok = nullptr);
    static CDBVersion getEntryByGlobalID(const QByteArray& globalID, bool* ok = nullptr);
    // The file's current version (even when deleted), or without one its
    // newest version that is neither deleted nor being deleted.
    static CDBVersion getNewestVersion(unsigned int fileID, bool* ok = nullptr);

    // Version ID to number; unconfirmed versions get the number after the
    // highest met so far in the list.
    static QMap<unsigned int, unsigned int> getVersionNumbers(const QList<CDBVersion>& versions);
    static QMap<unsigned int, unsigned int> getVersionNumbers(unsigned int fileID, CDBVersionFlag::Filter filter,
                                                              bool* ok = nullptr);

protected:
    void copyFields() override;
};

QDebug operator<<(QDebug debug, const CDBVersion& version);

// Travels through queued signals of the version archive and the switchboard.
Q_DECLARE_METATYPE(CDBVersion)
