// Information about one entry of the local file system: Qt's QFileInfo
// together with the program's file-system information for the same path
// (attributes, file identity, case-exact existence), existence tests with a
// chosen case sensitivity and a case-aware lookup of an entry by name.
#pragma once

#include "fs/CFSInfo.h"
#include "misc/CPath.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QList>

#include <memory>

class CDir;
class CFile;
class QFile;
struct stat;

class CFileInfo : public QFileInfo
{
public:
    CFileInfo();
    explicit CFileInfo(const CPath& path, bool caching = true);
    explicit CFileInfo(const QString& path, bool caching = true);
    CFileInfo(const QFile& file, bool caching);
    CFileInfo(const CFile& file, bool caching);
    CFileInfo(const QDir& dir, const QString& name, bool caching);
    CFileInfo(const CDir& dir, const QString& name, bool caching);
    explicit CFileInfo(const QFileInfo& info);
    // An entry a walk has just read: its absolute, clean path and its own
    // status (not following a link), so that nothing asks the system again.
    // outsideEncryptedArea: the walk knows that the entry's folder lies
    // outside the areas kept encrypted, so a file's size is its size on disk.
    CFileInfo(const QString& absolutePath, const struct stat& status, bool outsideEncryptedArea);
    CFileInfo(const CFileInfo& other);
    CFileInfo& operator=(const CFileInfo& other);
    virtual ~CFileInfo();

    void setFile(const CPath& path);
    void setFile(const QFile& file);
    void setFile(const CFile& file);
    void setFile(const QDir& dir, const QString& name);
    void setFile(const CDir& dir, const QString& name);

    // The walk that read the entry knew its folder to lie outside the areas
    // kept encrypted (see the constructor above); false when unknown.
    bool isKnownOutsideEncryptedArea() const;

    // The entry's own path (not its folder's, as QFileInfo::path() gives).
    CPath path() const { return CPath(absoluteFilePath()); }

    bool exists() const { return QFileInfo::exists(); }
    // As QFileInfo's (a link to a folder counts as one), answered from the
    // status a walk handed over when there is one.
    bool isDir() const;
    // Every kind of entry.
    bool exists(Qt::CaseSensitivity cs) const;
    // With Qt::CaseSensitive every name on the way must match in case.
    bool exists(Qt::CaseSensitivity cs, QDir::Filters filters) const;

    // The size of the content: the plain size of a file kept encrypted.
    qint64 size() const;
    CFSInfo::Attributes attributes() const;
    bool attribute(CFSInfo::Attributes flags) const;
    quint64 fsID() const;
    // The absolute path a symbolic link points to; empty for other entries.
    CPath symLinkTarget() const;
    // The entry itself is a symbolic link, answered from its own status (no
    // system call for an entry a walk handed over).
    bool isOwnSymLink() const;
    bool permission(QFile::Permissions permissions) const { return QFileInfo::permission(permissions); }
    QFile::Permissions permissions(int mask = 0x7777) const;
    // The last change of the content in UTC, from the entry's status without
    // a detour through local time; invalid when the entry cannot be read. A
    // link gives its target's time, as lastModified() does.
    QDateTime lastModifiedUtc() const;
    // Reads the entry again: QFileInfo's information and the status.
    void refresh();

    static QFileInfoList toQFileInfoList(const QList<CFileInfo>& list);
    static QList<CFileInfo> fromQFileInfoList(const QFileInfoList& list);
    // The entries of the path's folder whose names equal the path's name,
    // in exact case when the filters hold QDir::CaseSensitive. ok is false
    // when the lookup could not be made (a folder that is missing or may not
    // be searched or read); a name found only in another case is no failure.
    static QList<CFileInfo> getInfosByName(const CPath& path, QDir::Filters filters, bool& ok);

private:
    // The entry's own status (lstat), read on first need and kept while
    // caching is on: one system call answers identity, kind, size, mode and
    // time for a walk that asks all of them of every entry.
    struct CStatus
    {
        bool m_Read = false;
        bool m_Ok = false;
        quint32 m_Mode = 0;
        quint64 m_Inode = 0;
        qint64 m_Size = 0;
        qint64 m_ModifiedMs = 0;
        // Handed over by a walk (see the constructor above).
        bool m_Given = false;
        bool m_OutsideEncryptedArea = false;
    };
    const CStatus& status() const;
    // The status of an entry that is no link: what it says holds for the
    // entry as QFileInfo (which follows links) sees it. Null otherwise.
    const CStatus* ownStatus() const;

    CFSInfo& info() const;

    // Made on first use: walks build many records and ask few of them.
    mutable std::unique_ptr<CFSInfo> m_Info;
    CPath m_Path;  // the path given, when it was given as one
    mutable CStatus m_Status;
};

QList<CPath> pathListFromFileInfoList(const QList<CFileInfo>& list);
