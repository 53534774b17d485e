// The journal of a Space's version cache, the file "package-log" in the
// Space's folder of the cache. It names the package that is open for
// appending and, while an append runs, holds a byte-for-byte copy of that
// package, so that a package cut short by a crash is put back at the next
// start. Between two appends of a package the flag stays set over the copy
// the last append left, which is the next one's backup; a clean close or
// the end of the package clears it. All numbers little-endian:
//
//   0   4  magic 00 AB 08 92
//   4   2  data offset: where the copy begins (128 unless the file says so)
//   6   2  header size, 56
//   8   1  backup flag: 1 while the file holds a whole copy
//   9   1  1 when bytes 10-15 check the copy; written with the flag only,
//          zero otherwise and in journals of earlier versions
//   10  2  the check covers the copy from this 4 KiB page to its end
//   12  4  CRC-32 of the copy's bytes so covered
//   16  8  size of the copied package
//   24  32 resource ID of the current package, zero bytes when none
//   56  ..  up to the data offset: zero, or the second area's descriptor
//   data offset: the copy
//
// With a data offset of 128 or more, an append's copy goes to the area the
// last copy is not in, so the one before it stays whole while the new one
// is written: the package need not be forced before its copy, only before
// the journal lets go of it. The second area begins 2 MiB after the data
// offset; its descriptor, read only when bytes 64-67 and 100-103 say so:
//
//   64  4  magic 01 AB 08 92
//   68  1  1 while the second area holds a whole copy of the package at 24
//   69  1  1 when its copy is the later of the two, 0 when the first's is
//   70  2  its check covers its copy from this 4 KiB page to its end
//   72  4  CRC-32 of its copy's bytes so covered
//   76  8  size of its copy
//   84  8  where the second area begins
//   100 4  CRC-32 of bytes 0-55: an earlier version that rewrites them
//          leaves a descriptor that no longer counts
//
// A copy that did not reach the disk whole (its check fails) falls back to
// the other area's, where that one holds the package before the append.
//
// The object is a member of its CVersionCache and lives under the cache's
// mutex.
#pragma once

#include "fs/CFile.h"
#include "misc/CPath.h"

#include <QByteArray>

class CPackageLogHeader
{
public:
    static constexpr int c_Size = 56;

    CPackageLogHeader();
    // count bytes at offset as an unsigned little-endian number; 0 for count <= 0.
    quint64 getValue(int offset, int count) const;
    void setValue(int offset, int count, quint64 value);
    char* data() { return reinterpret_cast<char*>(m_Bytes); }
    const char* data() const { return reinterpret_cast<const char*>(m_Bytes); }

private:
    unsigned char m_Bytes[c_Size];
};

class CPackageLog
{
public:
    static constexpr quint32 c_Magic = 0x9208AB00u;
    static constexpr int c_DefaultDataOffset = 128;
    // The journal keeps at most max(package size, this) bytes of copy, or
    // twice this with the second area.
    static constexpr qint64 c_MinCopyRoom = 2097152;
    static constexpr qint64 c_IdleBeforeRemoval = 600000;
    static constexpr qint64 c_CheckPage = 4096;
    static constexpr qint64 c_MaxCheckedFrom = 65535 * c_CheckPage;
    static constexpr quint32 c_SecondMagic = 0x9208AB01u;
    // Where the second area's descriptor ends, and the smallest data offset
    // that leaves room for it.
    static constexpr int c_SecondDescriptorEnd = 104;
    static constexpr int c_TwoAreaDataOffset = 128;

    CPackageLog() = default;
    virtual ~CPackageLog();
    CPackageLog(const CPackageLog&) = delete;
    CPackageLog& operator=(const CPackageLog&) = delete;

    // Opens (creating) the journal of the Space and reads its header; a
    // short or foreign header leaves the members as they are.
    bool openPackageLog(const QByteArray& globalSpaceID);
    bool writeHeader();
    void closePackageLog();
    // Closes and deletes the file and forgets everything.
    void removePackageLog();
    bool removable(const QByteArray& currentPackage) const;
    // Whether appends' copies alternate between two areas: only with room
    // for the second area's descriptor before the data offset.
    bool hasSecondArea() const;
    // Where the second area begins.
    qint64 secondAreaOffset() const;
    void updateLastAccessTime();
    // Drops the copy area (the file ends at the data offset). Only while no
    // copy is held.
    bool cutCopyArea();

    // The journal of a Space: below the version-cache folder.
    static CPath pathFor(const QByteArray& globalSpaceID);

    CPath logPath;
    CFile logFile;
    QByteArray resourceID;
    bool containsBackup = false;
    // The copy and its flag reach the disk under one forcing, so the flag
    // alone does not prove the copy whole after a power cut: the checksum
    // does. The pages before checkedFrom equal a copy forced earlier.
    bool copyChecked = false;
    qint64 checkedFrom = 0;
    quint32 copyChecksum = 0;
    // Since it was opened, the last backup's forcing took the whole copy
    // area: its pages are on the disk as they read.
    bool copyForced = false;
    // The copy is the current package as the last append left it, forced
    // with its flag after that append was: the next append needs no backup
    // first, and no forcing clears the flag in between. The package file as
    // a look saw it then tells whether anything touched it since. Only
    // while the journal stays open.
    bool copyCurrent = false;
    // A file as a look without reading it sees it: an append or any other
    // write changes its size or times, a replacement its inode.
    struct CFileLook
    {
        bool known = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        bool operator==(const CFileLook& other) const
        {
            return known && other.known && device == other.device && inode == other.inode && size == other.size &&
                   modifiedNs == other.modifiedNs && changedNs == other.changedNs;
        }
        // Unknown when the file cannot be looked at.
        static CFileLook of(const QString& path);
    };
    CFileLook packageLook;
    CFileLook journalLook;
    qint32 backupOffset = 0;
    qint64 packageSize = 0;
    qint64 lastAccessTime = 0;

    // The second copy area, held only while containsBackup is: a copy of
    // the same package, checked as the first area's is.
    struct CSecondArea
    {
        bool held = false;
        bool later = false;
        qint64 checkedFrom = 0;
        quint32 checksum = 0;
        qint64 size = 0;
        // As copyForced, for this area.
        bool forced = false;
    };
    CSecondArea second;
    // The package had an append since it was last forced: as the append
    // left it, it is on the disk only as the journal's later copy. It is
    // forced before the journal lets go of that copy (a header without the
    // flag is refused until then). Kept across a close of the file.
    bool packageOwed = false;

    // Whether the later of the two copies is the second area's.
    bool laterInSecond() const { return containsBackup && second.held && second.later; }

private:
    void readSecondDescriptor(const CPackageLogHeader& header);
};
