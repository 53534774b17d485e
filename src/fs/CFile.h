// The file object of the whole program: Qt's QFile bound to a CPath, with the
// file lock and the file-system information of the same path. On top of
// QFile: whole-file reading and writing (also through a crypter), copy and
// rename that can create the target folder, permissions restricted to the
// Unix modes the program supports, and case-aware existence tests. Every
// failure is logged with the system's error text and the path.
#pragma once

#include "fs/CFSInfo.h"
#include "fs/CFSLock.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QFile>

#include <functional>

class IEncryption;

class CFile : public QFile, public CFSLock, public CFSInfo
{
    Q_OBJECT

public:
    explicit CFile(QObject* parent = nullptr);
    explicit CFile(const CPath& path);
    CFile(const CPath& path, QObject* parent);
    ~CFile() override;

    // Points lock and information at the path; the device name stays.
    void init(const CPath& path);
    // Names the device, the lock and the information.
    void setFileName(const CPath& path);
    CPath getFileName() const { return CFSInfo::getFileName(); }
    CPath path() const { return CFSInfo::getFileName(); }

    // ---- Whole files ---------------------------------------------------------
    bool readFile(QByteArray& data);
    // Replaces the content as a whole: a sibling is written, flushed and
    // synced, then renamed over the file, so a crash or a full disk leaves
    // the old content. The file's permissions are kept.
    bool writeFile(const QByteArray& data);
    bool readFile(std::function<bool()> goOn, QByteArray& data, IEncryption& crypter);
    bool writeFile(std::function<bool()> goOn, const QByteArray& data, IEncryption& crypter);

    // The device as the whole-file operations see it. A file that keeps its
    // content in another form (the encrypted file) stores pending data in its
    // flush and keeps errors of its own, which these report.
    virtual bool flush() { return QFile::flush(); }
    virtual FileError fileError() const { return error(); }

    // ---- Durability -------------------------------------------------------------
    // Forces what was written to the file (its bytes and its size) onto the
    // disk: through the open handle, else through one of its own. False when
    // the disk did not take it (the system's error is logged).
    bool syncToDisk();
    static bool syncToDisk(const CPath& path);
    // The same for an open file whose times do not matter (a journal): its
    // bytes and its size reach the disk, a changed time alone costs no wait.
    bool syncDataToDisk();
    // Forces a folder's entries (names made, renamed or removed in it) onto
    // the disk.
    static bool syncFolder(const CPath& folder);

    // ---- Entries ---------------------------------------------------------------
    bool remove();
    static bool remove(const CPath& path);
    // Never overwrites; force creates the target's folder first.
    virtual bool copy(const CPath& newName, bool force);
    static bool copy(const CPath& from, const CPath& to);
    bool rename(const CPath& newName, bool force);
    static bool rename(const CPath& from, const CPath& to);
    bool link(const CPath& linkName);
    static bool link(const CPath& target, const CPath& linkName);
    bool forcePath(const CPath& folder);

    // ---- Existence ---------------------------------------------------------------
    bool exists() const;
    static bool exists(const CPath& path);
    // Files only (hidden and system ones too); with Qt::CaseSensitive the
    // names must match in case all the way up.
    static bool exists(const CPath& path, Qt::CaseSensitivity cs);
    bool exists(Qt::CaseSensitivity cs) const;

    // ---- Permissions -----------------------------------------------------------
    // The bits kept of a file's permissions: owner, group and other, without
    // the user bits.
    static constexpr int kPermissionMask = 0x7077;
    // Owner, group and other bits; the user bits follow the owner bits.
    Permissions permissions() const override;
    bool setPermissions(Permissions permissions) override;
    static bool setPermissions(const CPath& path, Permissions permissions);
    static Permissions permissions(const QString& fileName, int mask);
    static bool permissionsSupported(Permissions permissions, bool isDir);
    static Permissions defaultFilePermissions();
    static Permissions defaultDirPermissions();

private:
    bool writeWhole(const QByteArray& data);
};

// A mode of three octal digits ("644" gives 0x6644); 0 for any other text.
QFileDevice::Permissions permissionsFromString(const QString& text);
