// One file or folder of a Space, the Space's root folder included: a row of
// tbl_file. It says where the entry lies (parent path and name), which of its
// versions is current and which one is in the local folder, who created and
// trashed it, its flags, file-system identity, attributes and permissions.
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBGlobal.h"
#include "db/CDBObject.h"
#include "fs/CFSInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QVariantList>

Q_DECLARE_METATYPE(CDBFileFlag::Flags)
Q_DECLARE_METATYPE(QFileDevice::Permissions)

class CDBFileData : public QSharedData
{
public:
    bool operator==(const CDBFileData& other) const;

    unsigned int m_ID = 0;
    unsigned int m_SpaceID = 0;
    unsigned int m_CurrentVersionID = 0;
    unsigned int m_CurrentVersionIDInFS = 0;
    unsigned int m_CreatorID = 0;
    unsigned int m_TrasherID = 0;
    double m_CreateTime = 0.0;
    double m_TrashTime = 0.0;
    // Date-times given to the setters, returned as given until the stored
    // number changes. Never written by a getter: copies sharing this block
    // may be read on several threads.
    QDateTime m_CreateDateTime;
    QDateTime m_TrashDateTime;
    unsigned int m_DocumentMonth = 0;
    unsigned int m_DocumentYear = 0;
    CDBFileFlag::Flags m_Flags;
    qint64 m_FSID = 0;
    unsigned int m_VersionNo = 0;
    CFSInfo::Attributes m_Attributes;
    QFileDevice::Permissions m_Permissions;
    QByteArray m_GlobalID;
    QString m_Path;
    QString m_Name;
};

class CDBFile : public CDBObject<CDBFile, CDBFileData>
{
public:
    using Base = CDBObject<CDBFile, CDBFileData>;

    // The condition that file list statements add to their flag filter.
    enum FilterCondition {
        FC_None = 0,
        FC_InFileSystem = 1,      // CurrentVersionIDInFS is not 0
        FC_NotInFileSystem = 2,   // CurrentVersionIDInFS is 0
        FC_Versioned = 3,         // VersionNo above 0
        FC_Unversioned = 4,       // VersionNo is 0
        FC_WithComment = 5,       // has a comment that is not deleted
        FC_Published = 6          // has a publication neither deleted nor expired
    };

    static QString getTableName() { return QStringLiteral("tbl_file"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }

    // ---- Columns ----
    unsigned int getID() const { return d->m_ID; }
    unsigned int getSpaceID() const { return d->m_SpaceID; }
    unsigned int getCurrentVersionID() const { return d->m_CurrentVersionID; }
    unsigned int getCurrentVersionIDInFS() const { return d->m_CurrentVersionIDInFS; }
    unsigned int getCreatorID() const { return d->m_CreatorID; }
    unsigned int getTrasherID() const { return d->m_TrasherID; }
    double getCreateTimeDouble() const { return d->m_CreateTime; }
    double getTrashTimeDouble() const { return d->m_TrashTime; }
    // UTC; a stored 0 gives the start of 1970.
    QDateTime getCreateTime() const;
    // UTC; null while the stored time is 0.
    QDateTime getTrashTime() const;
    unsigned int getDocumentMonth() const { return d->m_DocumentMonth; }
    unsigned int getDocumentYear() const { return d->m_DocumentYear; }
    CDBFileFlag::Flags getFlags() const { return d->m_Flags; }
    qint64 getFSID() const { return d->m_FSID; }
    unsigned int getVersionNo() const { return d->m_VersionNo; }
    CFSInfo::Attributes getAttributes() const { return d->m_Attributes; }
    QFileDevice::Permissions getPermissions() const { return d->m_Permissions; }
    QByteArray getGlobalID() const { return d->m_GlobalID; }
    QString getPath() const { return d->m_Path; }
    QString getName() const { return d->m_Name; }

    bool isDirectory() const { return d->m_Flags.testFlag(CDBFileFlag::Directory); }
    bool isTrashed() const { return d->m_Flags.testFlag(CDBFileFlag::Trashed); }
    bool isVisible() const { return d->m_Flags.testFlag(CDBFileFlag::Visible); }
    bool hasVersionConflict() const { return d->m_Flags.testFlag(CDBFileFlag::VersionConflict); }
    bool hasNameConflict() const { return d->m_Flags.testFlag(CDBFileFlag::NameConflict); }
    bool isVirtual() const { return d->m_Flags.testFlag(CDBFileFlag::Virtual); }
    bool hasInvalidPathName() const { return d->m_Flags.testFlag(CDBFileFlag::InvalidPathName); }
    bool isOfflineAvailable() const { return d->m_Flags.testFlag(CDBFileFlag::OfflineAvailable); }
    bool isDeleteBlocked() const { return d->m_Flags.testFlag(CDBFileFlag::DeleteBlocker); }
    // The root folder of a Space: a folder named "/" with an empty path.
    bool isRootFolder() const;

    void setID(unsigned int id) { d->m_ID = id; }
    void setSpaceID(unsigned int spaceID) { d->m_SpaceID = spaceID; }
    void setCurrentVersionID(unsigned int id) { d->m_CurrentVersionID = id; }
    void setCurrentVersionIDInFS(unsigned int id) { d->m_CurrentVersionIDInFS = id; }
    void setCreatorID(unsigned int id) { d->m_CreatorID = id; }
    void setTrasherID(unsigned int id) { d->m_TrasherID = id; }
    void setCreateTime(const QDateTime& time);
    void setTrashTime(const QDateTime& time);
    void setCreateTimeDouble(double ms);
    void setTrashTimeDouble(double ms);
    // Refuses a month above 12, also when loading.
    void setDocumentMonth(unsigned int month);
    void setDocumentYear(unsigned int year) { d->m_DocumentYear = year; }
    void setFlags(CDBFileFlag::Flags flags) { d->m_Flags = flags; }
    void setFlag(CDBFileFlag::Flag flag, bool on) { d->m_Flags.setFlag(flag, on); }
    void setFSID(qint64 fsID) { d->m_FSID = fsID; }
    void setVersionNo(unsigned int versionNo) { d->m_VersionNo = versionNo; }
    void setAttributes(CFSInfo::Attributes attributes) { d->m_Attributes = attributes; }
    // The user bits always follow the owner bits.
    void setPermissions(QFileDevice::Permissions permissions);
    void setGlobalID(const QByteArray& globalID) { d->m_GlobalID = globalID; }
    void setPath(const QString& path) { d->m_Path = path; }
    void setName(const QString& name) { d->m_Name = name; }

    // ---- Record ----
    // Refuses a name holding "/" (other than the root's "/") or "\".
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    bool isValid(bool needID = true) const override;
    QString toString() const override;

    // ---- Look-ups ----
    // The entries at one place of a Space among the flag filter's entries.
    static QList<CDBFile> getEntries(unsigned int spaceID, const QString& path, const QString& name,
                                     CDBFileFlag::Filter filter, bool* ok = nullptr);
    static CDBFile getEntryByGlobalID(const QByteArray& globalID, bool* ok = nullptr);
    // The entries of a folder (with recursive, every entry below it), by path
    // and then name without regard to case.
    static QList<CDBFile> listEntriesAsc(unsigned int spaceID, const QString& folderPath, CDBFileFlag::Filter filter,
                                         bool recursive, FilterCondition condition, bool* ok = nullptr);
    static QList<CDBFile> listEntriesDesc(unsigned int spaceID, const QString& folderPath, CDBFileFlag::Filter filter,
                                          bool recursive, FilterCondition condition, bool* ok = nullptr);
    // The same for the folder named by its path and name, with a name pattern
    // (empty for none).
    static QList<CDBFile> listEntriesAsc(unsigned int spaceID, const QString& path, const QString& name,
                                         CDBFileFlag::Filter filter, bool recursive, FilterCondition condition,
                                         const QString& namePattern, CDBGlobal::Location location,
                                         Qt::CaseSensitivity cs, bool* ok = nullptr);
    static QList<CDBFile> listEntriesDesc(unsigned int spaceID, const QString& path, const QString& name,
                                          CDBFileFlag::Filter filter, bool recursive, FilterCondition condition,
                                          const QString& namePattern, CDBGlobal::Location location,
                                          Qt::CaseSensitivity cs, bool* ok = nullptr);
    // Trashed folders, deepest first: trashed before the time or lying under
    // the path (exactly one of the two is given).
    static QList<CDBFile> listTrashedDirs(unsigned int spaceID, const QDateTime& trashTimeLimit, const QString& path,
                                          bool* ok = nullptr);
    // Files with more than the minimum number of versions.
    static QList<CDBFile> getFileEntriesByMinimumVersionNo(unsigned int spaceID, unsigned int minimum,
                                                           bool* ok = nullptr);
    // The file that owns the version.
    static CDBFile getEntryByVersionID(unsigned int versionID, bool* ok = nullptr);
    static CDBFile getEntryByVersionGlobalID(const QByteArray& versionGlobalID, bool* ok = nullptr);
    // The files with a version stored in that resource, each once.
    static QList<CDBFile> getEntriesByResourceID(const QByteArray& resourceID, bool* ok = nullptr);

    // The root folder, the folders on the path (among trashed folders when
    // trashed is true) and the entry itself, by path, as maps with the keys
    // SpaceID, FileID, Path and Name.
    static QVariantList getPathComponents(unsigned int spaceID, unsigned int fileID, const QString& path,
                                          bool trashed);

    // A navigation target for list models and the local API: the root folder
    // and the entry with this ID and name in it, as maps with the keys
    // SpaceID, FileID, Path and Name.
    static QVariantList mkTargetFileComponent(unsigned int spaceID, unsigned int rootFolderID, unsigned int fileID,
                                              const QString& name);

protected:
    void copyFields() override;
};

class CDBFileList : public QList<CDBFile>
{
public:
    CDBFileList() = default;
    CDBFileList(const QList<CDBFile>& other) : QList<CDBFile>(other) {}

    // Removes every record with this ID; returns how many went.
    int removeAll(unsigned int id);
};

uint qHash(const CDBFile& file, uint seed = 0);
QDebug operator<<(QDebug debug, const CDBFile& file);

// Travels through queued signals of the synchroniser and the switchboard.
Q_DECLARE_METATYPE(CDBFile)
