// The volume (mounted file system) that holds a path: its mount point, kind
// of file system and drive, display name, identity, sizes and whether it is
// read-only. A value that callers create for a path, keep and refresh; the
// free-space check, the move across volumes, the scanner and the path
// validator read it.
#pragma once

#include "misc/CPath.h"

#include <QList>
#include <QObject>
#include <QSharedDataPointer>
#include <QString>

#include <memory>

struct stat;
struct statfs;
struct statvfs;

class CFSVolumeInfoData;
class QDebug;

// One line of the mount table.
struct MntEntry
{
    QString fsname;  // the mounted device or source
    QString dir;     // the mount point
    QString type;
    QString opts;
    int freq = 0;
    int passno = 0;
};

// The system calls behind the volume data. Tests replace it to act out
// mounts that a test machine cannot make (network, FUSE, read-only, full).
class CFSVolumeProvider
{
public:
    virtual ~CFSVolumeProvider() = default;

    virtual bool stat(const QByteArray& path, struct stat& result);
    virtual bool statfs(const QByteArray& path, struct statfs& result);
    virtual bool statvfs(const QByteArray& path, struct statvfs& result);
    // The mount tables to read, in order: the first that opens is used.
    // "/etc/mtab" is missing on minimal systems and in many containers;
    // the kernel's own table is there whenever /proc is.
    virtual QList<QByteArray> mountTablePaths() const;

    // The provider in use; setProvider(nullptr) puts the system's back. The
    // caller keeps ownership and must reset it before the provider goes.
    static CFSVolumeProvider* provider();
    static void setProvider(CFSVolumeProvider* provider);
};

class CFSVolumeInfo
{
    Q_GADGET

public:
    enum FsType {
        UNKNOWN = 0,
        AFS = 1,
        AFPFS = 2,
        FTP = 3,
        WEBDAV = 4,
        SMB = 5,
        CDDAFS = 6,
        CDFS = 7,
        FAT = 8,
        HFS = 9,
        HPFS = 10,
        JFS = 11,
        NFS = 12,
        NTFS = 13,
        NWFS = 14,
        UDF = 15,
        UFS = 16,
        EXT = 17,
        REISERFS = 18,
        BTRFS = 19,
        XFS = 20,
        EncFS = 21,
        APFS = 22,
        ZFS = 23
    };
    Q_ENUM(FsType)

    enum DriveType {
        UnknownDrive = 0,
        NoVolumeDrive = 1,
        RemovableDrive = 2,
        FixedDrive = 3,
        NetworkDrive = 4,
        OpticalDiskDrive = 5,
        RamDiskDrive = 6
    };
    Q_ENUM(DriveType)

    CFSVolumeInfo();
    // isRoot: the path is the mount point itself; otherwise the mount point
    // is looked for.
    CFSVolumeInfo(const CPath& path, bool isRoot);
    explicit CFSVolumeInfo(const MntEntry& entry);
    CFSVolumeInfo(const CFSVolumeInfo& other);
    CFSVolumeInfo& operator=(const CFSVolumeInfo& other);
    ~CFSVolumeInfo();

    static CFSVolumeInfo getVolumeInfoByPath(const CPath& path, bool isRoot);
    static CFSVolumeInfo getVolumeInfoByMountEntry(const MntEntry& entry);
    static QList<CFSVolumeInfo> getVolumeInfos();
    static CPath getRootPathByPath(const CPath& path);

    // Nothing happens for the root already held (no refresh).
    void setRootPath(const CPath& path, bool isRoot);
    // Re-reads everything from the system; false when it cannot.
    bool refresh();
    // Re-reads the sizes alone (one statvfs of the root, no mount table):
    // for a check of the room left that runs with every file taken in.
    bool refreshFreeSize();

    bool isValid() const;
    FsType fsType() const;
    DriveType driveType() const;
    qint64 size() const;
    qint64 freeSize() const;
    bool isReadOnly() const;
    CPath rootPath() const;
    QString volumeName() const;
    QString fileSystemName() const;
    quint32 serialNumber() const;

    QString toString() const;

private:
    QSharedDataPointer<CFSVolumeInfoData> d;
};

QDebug operator<<(QDebug dbg, const CFSVolumeInfo& info);

QList<MntEntry> getMountEntries();
// Kind of drive and file system and display name from the statfs magic
// number and the mount type; reads the extended-support setting.
void mapType(int magic, const QString& mountType, CFSVolumeInfo::DriveType& driveType,
             CFSVolumeInfo::FsType& fsType, QString& name);
void mapType(int magic, const QString& mountType, bool extendedSupport, CFSVolumeInfo::DriveType& driveType,
             CFSVolumeInfo::FsType& fsType, QString& name);
void readMntType(const QString& mountType, CFSVolumeInfo::DriveType& driveType, CFSVolumeInfo::FsType& fsType,
                 QString& name);
void readMntType(const QString& mountType, bool extendedSupport, CFSVolumeInfo::DriveType& driveType,
                 CFSVolumeInfo::FsType& fsType, QString& name);
