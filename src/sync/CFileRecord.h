// The picture of one file or folder of a Space, taken from the local file
// system or from the database (a file row and, for a file, one of its
// versions). The scanner compares the two pictures to find local changes;
// the archiver, the synchroniser's disk steps and the Space file cache use
// the same comparisons before they touch a file, and the scanner turns what
// it found into local file-system events with the makers below.
//
// An implicitly shared value: copies are cheap, setters detach. The content
// hash of a disk record is computed from the file on first need and kept in
// the shared data, as are the date-time forms of the times, so a record and
// its copies stay on one thread while any of them may read these.
#pragma once

#include "fs/CFSInfo.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QPair>
#include <QSharedDataPointer>
#include <QString>

class CDBFile;
class CDBVersion;
class CEvent;
struct CEventCreator;
class CFileInfo;
class CFSVolumeInfo;
class CFileRecordData;
class QDebug;

class CFileRecord
{
public:
    CFileRecord();
    // From a file information alone: Path is the absolute parent folder and
    // the content hash is read from the file when needed.
    CFileRecord(const CFileInfo& info, const CFSVolumeInfo* volume);
    // As above, with Path and Name relative to the Space root (database form).
    CFileRecord(const CFileInfo& info, const CPath& root, const CFSVolumeInfo* volume);
    // Every field as given; such a record never reads a file.
    CFileRecord(bool isDirectory, const QString& path, const QString& name, double createTime, double modifyTime,
                qint64 fsid, qint64 size, CFSInfo::Attributes attributes, QFileDevice::Permissions permissions,
                const QByteArray& fingerprint, const CFSVolumeInfo* volume);
    CFileRecord(const CFileRecord& other);
    CFileRecord& operator=(const CFileRecord& other);
    // A moved-from record may only be assigned to or destroyed. Sorting a
    // scan's results moves records about without touching their counts.
    CFileRecord(CFileRecord&& other) noexcept;
    CFileRecord& operator=(CFileRecord&& other) noexcept;
    ~CFileRecord();

    // A folder row; an empty record for a row that is no folder.
    static CFileRecord fromDB(const CDBFile& dir, const CFSVolumeInfo* volume);
    // A file row in one of its versions; an empty record when they do not
    // belong together.
    static CFileRecord fromDB(const CDBFile& file, const CDBVersion& version, const CFSVolumeInfo* volume);

    bool isDirectory() const;
    // References into the shared data: valid while the record lives.
    const QString& getPath() const;
    const QString& getName() const;
    // UTC; a time of 0.0 reads as the epoch.
    QDateTime getCreateTime() const;
    QDateTime getModifyTime() const;
    // Milliseconds since 1970 UTC; 0.0 when none.
    double getCreateTimeDouble() const;
    double getModifyTimeDouble() const;
    qint64 getFSID() const;
    // Negative when unknown.
    qint64 getSize() const;
    CFSInfo::Attributes getAttributes() const;
    // Normalised: bits 0x7077 with the owner bits mirrored into the user bits.
    QFileDevice::Permissions getPermissions() const;
    CPath getRootPath() const;
    bool isFingerprintGiven() const;
    int getDriveType() const;
    int getFileSystemType() const;
    // The content hash (MD5, 16 raw bytes). A disk record computes it from
    // its file on first need; empty with ok false when the file cannot be read.
    QByteArray getFingerprint(bool* ok = nullptr) const;
    // Root path, Path and Name joined.
    CPath getFullPath() const;

    void setDirectory(bool isDirectory);
    void setPath(const QString& path);
    void setName(const QString& name);
    void setCreateTime(const QDateTime& time);
    void setModifyTime(const QDateTime& time);
    void setCreateTimeDouble(double ms);
    void setModifyTimeDouble(double ms);
    void setFSID(qint64 fsID);
    void setSize(qint64 size);
    void setAttributes(CFSInfo::Attributes attributes);
    // Stored normalised.
    void setPermissions(QFileDevice::Permissions permissions);
    // A given fingerprint is final: it is never computed from the file.
    void setFingerprint(const QByteArray& fingerprint);
    void setRootPath(const CPath& root);

    static QFileDevice::Permissions normalisePermissions(QFileDevice::Permissions permissions);

    // Comparisons: ok (optional) tells whether the comparison could be made;
    // a failed precondition logs its assertion and gives false.
    static bool isEqualSize(const CFileRecord& a, const CFileRecord& b, bool* ok = nullptr);
    static bool isEqualPermissions(const CFileRecord& a, const CFileRecord& b);
    // Whole seconds of the modify (or create) times.
    static bool isEqualTimeStamp(const CFileRecord& a, const CFileRecord& b, bool compareCreateTime,
                                 bool* ok = nullptr);
    static bool isEqualFingerprint(const CFileRecord& a, const CFileRecord& b, bool* ok = nullptr);
    static bool isEqualContent(const CFileRecord& a, const CFileRecord& b, bool* ok = nullptr);
    // The scanner's test for a change: equal modify seconds count as
    // unchanged. Steps that destroy a local copy use isUnmodifiedCopy.
    static bool isModified(const CFileRecord& a, const CFileRecord& b, bool compareContent, bool* ok = nullptr);
    static bool isIdentic(const CFileRecord& a, const CFileRecord& b, bool compareContent, bool* ok = nullptr);
    static bool isEqual(const CFileRecord& a, const CFileRecord& b, bool compareContent, bool* ok = nullptr);
    // Whether a disk file still holds the content of a database record,
    // proved before the disk file is removed, moved, cached or replaced:
    // size and modify second both equal, or else equal content hashes; with
    // alwaysHash the hash decides whenever the sizes agree. A check that
    // cannot be made (ok false) counts as modified.
    static bool isUnmodifiedCopy(const CFileRecord& disk, const CFileRecord& db, bool alwaysHash,
                                 bool* ok = nullptr);

    QString toString() const;

    // Local file-system events; origin internal, header for the Space, its
    // creator asked for each event unless given (see CEventHeader::creatorOf).
    static CEvent generateFSFileCreated(unsigned int spaceID, const CFileRecord& rec, bool force,
                                        const CEventCreator* creator = nullptr);
    static CEvent generateFSFileModified(unsigned int spaceID, const QPair<CFileRecord, CFileRecord>& nowBefore,
                                         bool force, const CEventCreator* creator = nullptr);
    static CEvent generateFSFileMoved(unsigned int spaceID, const QPair<CFileRecord, CFileRecord>& nowBefore,
                                      bool force, const CEventCreator* creator = nullptr);
    static CEvent generateFSFileDeleted(unsigned int spaceID, const CFileRecord& rec,
                                        const CEventCreator* creator = nullptr);

private:
    QSharedDataPointer<CFileRecordData> d;
};

QDebug operator<<(QDebug debug, const CFileRecord& record);
QDebug operator<<(QDebug debug, const QList<CFileRecord>& records);
