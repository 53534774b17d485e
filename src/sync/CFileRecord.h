// A file or folder as seen on disk, the way the scanner and the archiver hand
// it to the operations that turn it into database records: kind, place in
// the Space (path relative to the Space root, in database form, and name),
// times, file-system identity, size, attributes and permissions. The content
// hash is computed on first demand from the local file, when one is named.
#pragma once

#include "fs/CFSInfo.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

class CFileRecord
{
public:
    CFileRecord() = default;

    bool isDirectory() const { return m_IsDirectory; }
    QString getPath() const { return m_Path; }
    QString getName() const { return m_Name; }
    // Milliseconds since 1970; 0 when unknown.
    qint64 getCreateTime() const { return m_CreateTime; }
    qint64 getModificationTime() const { return m_ModificationTime; }
    qint64 getFSID() const { return m_FSID; }
    qint64 getSize() const { return m_Size; }
    CFSInfo::Attributes getAttributes() const { return m_Attributes; }
    QFileDevice::Permissions getPermissions() const { return m_Permissions; }
    CPath getLocalPath() const { return m_LocalPath; }

    void setDirectory(bool isDirectory) { m_IsDirectory = isDirectory; }
    void setPath(const QString& path) { m_Path = path; }
    void setName(const QString& name) { m_Name = name; }
    void setCreateTime(qint64 ms) { m_CreateTime = ms; }
    void setModificationTime(qint64 ms) { m_ModificationTime = ms; }
    void setFSID(qint64 fsID) { m_FSID = fsID; }
    void setSize(qint64 size) { m_Size = size; }
    void setAttributes(CFSInfo::Attributes attributes) { m_Attributes = attributes; }
    void setPermissions(QFileDevice::Permissions permissions) { m_Permissions = permissions; }
    // The file whose content the fingerprint is computed from.
    void setLocalPath(const CPath& localPath) { m_LocalPath = localPath; }
    void setFingerprint(const QByteArray& fingerprint) const { m_Fingerprint = fingerprint; }

    // The content hash (MD5 of the file's bytes), computed on first use from
    // the local file; empty and ok false when it cannot be read.
    QByteArray getFingerprint(bool* ok = nullptr) const;

private:
    bool m_IsDirectory = false;
    QString m_Path;
    QString m_Name;
    qint64 m_CreateTime = 0;
    qint64 m_ModificationTime = 0;
    qint64 m_FSID = 0;
    qint64 m_Size = 0;
    CFSInfo::Attributes m_Attributes;
    QFileDevice::Permissions m_Permissions;
    CPath m_LocalPath;
    mutable QByteArray m_Fingerprint;
};
