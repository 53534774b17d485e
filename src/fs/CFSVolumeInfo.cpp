#include "fs/CFSVolumeInfo.h"

#include "fs/CFSErrorInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QAtomicPointer>
#include <QDebug>
#include <QMetaEnum>
#include <QSharedData>
#include <QStringList>

#include <mntent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

class CFSVolumeInfoData : public QSharedData
{
public:
    CFSVolumeInfo::DriveType m_DriveType = CFSVolumeInfo::UnknownDrive;
    CFSVolumeInfo::FsType m_FsType = CFSVolumeInfo::UNKNOWN;
    qint64 m_Size = -1;
    qint64 m_FreeSize = -1;
    quint32 m_SerialNumber = 0;
    QString m_VolumeName;
    QString m_FileSystemName;
    CPath m_RootPath;
    bool m_ReadOnly = false;
    QString m_MountType;
};

// ---- The system calls --------------------------------------------------------

namespace {

QAtomicPointer<CFSVolumeProvider> g_Provider;

CFSVolumeProvider* systemProvider()
{
    static CFSVolumeProvider provider;
    return &provider;
}

template <typename Enum>
QString enumKey(Enum value)
{
    const char* key = QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value));
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(value));
}

bool extendedFsSupport()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->getSettingAsBool(CSetting::EnableExtendedFsSupport);
}

} // namespace

bool CFSVolumeProvider::stat(const QByteArray& path, struct stat& result)
{
    return ::stat(path.constData(), &result) == 0;
}

bool CFSVolumeProvider::statfs(const QByteArray& path, struct statfs& result)
{
    return ::statfs(path.constData(), &result) == 0;
}

bool CFSVolumeProvider::statvfs(const QByteArray& path, struct statvfs& result)
{
    return ::statvfs(path.constData(), &result) == 0;
}

QList<QByteArray> CFSVolumeProvider::mountTablePaths() const
{
    return {QByteArrayLiteral("/etc/mtab"), QByteArrayLiteral("/proc/self/mounts")};
}

CFSVolumeProvider* CFSVolumeProvider::provider()
{
    CFSVolumeProvider* provider = g_Provider.loadAcquire();
    return provider ? provider : systemProvider();
}

void CFSVolumeProvider::setProvider(CFSVolumeProvider* provider)
{
    g_Provider.storeRelease(provider);
}

// ---- Mount table and type mapping --------------------------------------------

QList<MntEntry> getMountEntries()
{
    QList<MntEntry> entries;
    const QList<QByteArray> tables = CFSVolumeProvider::provider()->mountTablePaths();
    FILE* file = nullptr;
    for (const QByteArray& table : tables) {
        file = ::setmntent(table.constData(), "r");
        if (file)
            break;
    }
    if (!file) {
        // The error of the last table tried; all of them are named.
        QStringList names;
        for (const QByteArray& table : tables)
            names << QString::fromLocal8Bit(table);
        KL_CRITICAL << CFSErrorInfo::getCurrentErrorString() << names.join(QLatin1Char(' '));
        return entries;
    }
    struct mntent entry;
    char buffer[4096];
    while (::getmntent_r(file, &entry, buffer, sizeof(buffer))) {
        MntEntry e;
        e.fsname = entry.mnt_fsname ? QString::fromLocal8Bit(entry.mnt_fsname) : QString();
        e.dir = entry.mnt_dir ? QString::fromLocal8Bit(entry.mnt_dir) : QString();
        e.type = entry.mnt_type ? QString::fromLocal8Bit(entry.mnt_type) : QString();
        e.opts = entry.mnt_opts ? QString::fromLocal8Bit(entry.mnt_opts) : QString();
        e.freq = entry.mnt_freq;
        e.passno = entry.mnt_passno;
        entries.append(e);
    }
    if (::endmntent(file) != 1)
        KL_CRITICAL << CFSErrorInfo::getCurrentErrorString();
    return entries;
}

void readMntType(const QString& mountType, bool extendedSupport, CFSVolumeInfo::DriveType& driveType,
                 CFSVolumeInfo::FsType& fsType, QString& name)
{
    name = mountType;
    if (name.startsWith(QLatin1String("fuse.")))
        name = name.mid(5);
    driveType = CFSVolumeInfo::UnknownDrive;
    fsType = CFSVolumeInfo::UNKNOWN;
    if (name == QLatin1String("encfs")) {
        driveType = CFSVolumeInfo::FixedDrive;
        fsType = CFSVolumeInfo::EncFS;
    } else if (name == QLatin1String("glusterfs") || name == QLatin1String("sshfs") || name == QLatin1String("davfs2")
               || name == QLatin1String("fusedav") || name == QLatin1String("fusesmb")) {
        driveType = CFSVolumeInfo::NetworkDrive;
    } else if (name == QLatin1String("fuseblk")) {
        driveType = CFSVolumeInfo::FixedDrive;
        fsType = CFSVolumeInfo::NTFS;
    } else if (name == QLatin1String("fuseext2")) {
        driveType = CFSVolumeInfo::FixedDrive;
        fsType = CFSVolumeInfo::EXT;
    } else if (extendedSupport && name == QLatin1String("osxfs")) {
        driveType = CFSVolumeInfo::FixedDrive;
        fsType = CFSVolumeInfo::HFS;
    } else {
        KL_INFO << "unknown fuse name" << name;
    }
}

void readMntType(const QString& mountType, CFSVolumeInfo::DriveType& driveType, CFSVolumeInfo::FsType& fsType,
                 QString& name)
{
    readMntType(mountType, extendedFsSupport(), driveType, fsType, name);
}

void mapType(int magic, const QString& mountType, bool extendedSupport, CFSVolumeInfo::DriveType& driveType,
             CFSVolumeInfo::FsType& fsType, QString& name)
{
    driveType = CFSVolumeInfo::UnknownDrive;
    fsType = CFSVolumeInfo::UNKNOWN;
    name.clear();
    if (mountType == QLatin1String("davfs")) {
        driveType = CFSVolumeInfo::NetworkDrive;
        fsType = CFSVolumeInfo::WEBDAV;
        name = QStringLiteral("WebDAV");
        return;
    }
    struct Known
    {
        quint32 magic;
        CFSVolumeInfo::FsType fsType;
        CFSVolumeInfo::DriveType driveType;
        const char* name;
        bool extended;
    };
    static const Known known[] = {
        {0x4D44, CFSVolumeInfo::FAT, CFSVolumeInfo::FixedDrive, "FAT", false},
        {0x517B, CFSVolumeInfo::SMB, CFSVolumeInfo::NetworkDrive, "SMB / CIFS", false},
        {0xFF534D42, CFSVolumeInfo::SMB, CFSVolumeInfo::NetworkDrive, "SMB / CIFS", false},
        {0x6969, CFSVolumeInfo::NFS, CFSVolumeInfo::NetworkDrive, "NFS", false},
        {0x9660, CFSVolumeInfo::CDFS, CFSVolumeInfo::OpticalDiskDrive, "CDFS", false},
        {0xEF53, CFSVolumeInfo::EXT, CFSVolumeInfo::FixedDrive, "EXT", false},
        {0xF15F, CFSVolumeInfo::EncFS, CFSVolumeInfo::FixedDrive, "EncFS", false},
        {0x11954, CFSVolumeInfo::UFS, CFSVolumeInfo::FixedDrive, "UFS", false},
        {0x3153464A, CFSVolumeInfo::JFS, CFSVolumeInfo::FixedDrive, "JFS", false},
        {0x52654973, CFSVolumeInfo::REISERFS, CFSVolumeInfo::FixedDrive, "ReiserFS", false},
        {0x5346414F, CFSVolumeInfo::AFS, CFSVolumeInfo::NetworkDrive, "AFS", false},
        {0x5346544E, CFSVolumeInfo::NTFS, CFSVolumeInfo::FixedDrive, "NTFS", false},
        {0x58465342, CFSVolumeInfo::XFS, CFSVolumeInfo::FixedDrive, "XFS", false},
        {0x9123683E, CFSVolumeInfo::BTRFS, CFSVolumeInfo::FixedDrive, "BTRFS", false},
        {0xF995E849, CFSVolumeInfo::HPFS, CFSVolumeInfo::FixedDrive, "HPFS", false},
        {0x2FC12FC1, CFSVolumeInfo::ZFS, CFSVolumeInfo::FixedDrive, "ZFS", true},
        {0x794C7630, CFSVolumeInfo::HFS, CFSVolumeInfo::FixedDrive, "HFS", true},
    };
    const quint32 value = static_cast<quint32>(magic);
    if (value == 0x65735546) {  // FUSE: the mount type tells what is behind it
        readMntType(mountType, extendedSupport, driveType, fsType, name);
        return;
    }
    for (const Known& k : known) {
        if (k.magic == value && (!k.extended || extendedSupport)) {
            driveType = k.driveType;
            fsType = k.fsType;
            name = QString::fromLatin1(k.name);
            return;
        }
    }
    KL_INFO << QStringLiteral("unsupported super magic: 0x%1").arg(value, 0, 16);
}

void mapType(int magic, const QString& mountType, CFSVolumeInfo::DriveType& driveType,
             CFSVolumeInfo::FsType& fsType, QString& name)
{
    mapType(magic, mountType, extendedFsSupport(), driveType, fsType, name);
}

// ---- CFSVolumeInfo ---------------------------------------------------------------

CFSVolumeInfo::CFSVolumeInfo() : d(new CFSVolumeInfoData) {}

CFSVolumeInfo::CFSVolumeInfo(const CPath& path, bool isRoot) : d(new CFSVolumeInfoData)
{
    setRootPath(path, isRoot);
}

CFSVolumeInfo::CFSVolumeInfo(const MntEntry& entry) : d(new CFSVolumeInfoData)
{
    d->m_RootPath = CPath(entry.dir);
    d->m_MountType = entry.type;
    refresh();
}

CFSVolumeInfo::CFSVolumeInfo(const CFSVolumeInfo& other) = default;
CFSVolumeInfo& CFSVolumeInfo::operator=(const CFSVolumeInfo& other) = default;
CFSVolumeInfo::~CFSVolumeInfo() = default;

CFSVolumeInfo CFSVolumeInfo::getVolumeInfoByPath(const CPath& path, bool isRoot)
{
    return CFSVolumeInfo(path, isRoot);
}

CFSVolumeInfo CFSVolumeInfo::getVolumeInfoByMountEntry(const MntEntry& entry)
{
    return CFSVolumeInfo(entry);
}

QList<CFSVolumeInfo> CFSVolumeInfo::getVolumeInfos()
{
    QList<CFSVolumeInfo> volumes;
    for (const MntEntry& entry : getMountEntries()) {
        if (!entry.fsname.isEmpty() && !entry.dir.isEmpty())
            volumes.append(CFSVolumeInfo(entry));
    }
    return volumes;
}

CPath CFSVolumeInfo::getRootPathByPath(const CPath& path)
{
    // By device numbers: the mount table may be stale or name a bind mount.
    CFSVolumeProvider* provider = CFSVolumeProvider::provider();
    CPath current = path.parent();
    struct stat st;
    if (current.isEmpty() || !provider->stat(current.toEncodedPathAndName(), st))
        return CPath();
    if (current.isRootOnly())
        return current;
    const dev_t device = st.st_dev;
    ino_t previousInode = st.st_ino;
    CPath last = current;
    while (!current.isRootOnly() && current.hasParent()) {
        current = current.parent();
        if (!provider->stat(current.toEncodedPathAndName(), st)) {
            KL_CRITICAL << CFSErrorInfo::getCurrentErrorString() << current;
            return CPath();
        }
        if (st.st_dev != device || st.st_ino == previousInode)
            break;
        last = current;
        previousInode = st.st_ino;
    }
    return last;
}

void CFSVolumeInfo::setRootPath(const CPath& path, bool isRoot)
{
    if (path == d->m_RootPath)
        return;
    d->m_RootPath = isRoot ? path : getRootPathByPath(path);
    refresh();
}

bool CFSVolumeInfo::refresh()
{
    d->m_DriveType = UnknownDrive;
    d->m_FsType = UNKNOWN;
    d->m_VolumeName.clear();
    d->m_FileSystemName.clear();
    d->m_SerialNumber = 0;
    d->m_Size = -1;
    d->m_FreeSize = -1;
    d->m_ReadOnly = false;
    if (d->m_RootPath.isEmpty())
        return false;

    CFSVolumeProvider* provider = CFSVolumeProvider::provider();
    const QByteArray root = d->m_RootPath.toEncodedPathAndName();
    struct stat st;
    struct statfs fs;
    struct statvfs vfs;
    if (!provider->stat(root, st) || !provider->statfs(root, fs) || !provider->statvfs(root, vfs)) {
        KL_CRITICAL << CFSErrorInfo::getCurrentErrorString() << d->m_RootPath;
        return false;
    }
    d->m_ReadOnly = (vfs.f_flag & ST_RDONLY) != 0;
    d->m_SerialNumber = static_cast<quint32>(st.st_dev);
    // Block counts are in fragments: f_frsize, not the preferred I/O size.
    if (vfs.f_blocks != static_cast<fsblkcnt_t>(-1)) {
        const quint64 fragment = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        d->m_Size = static_cast<qint64>(static_cast<quint64>(vfs.f_blocks) * fragment);
        d->m_FreeSize = static_cast<qint64>(static_cast<quint64>(vfs.f_bavail) * fragment);
    }
    QString mountType = d->m_MountType;
    if (mountType.isEmpty()) {
        for (const MntEntry& entry : getMountEntries()) {
            if (!entry.fsname.isEmpty() && !entry.dir.isEmpty() && CPath(entry.dir) == d->m_RootPath)
                mountType = entry.type;
        }
    }
    mapType(static_cast<int>(static_cast<quint32>(fs.f_type)), mountType, d->m_DriveType, d->m_FsType,
            d->m_FileSystemName);
    return true;
}

bool CFSVolumeInfo::refreshFreeSize()
{
    d->m_Size = -1;
    d->m_FreeSize = -1;
    if (d->m_RootPath.isEmpty())
        return false;
    struct statvfs vfs;
    if (!CFSVolumeProvider::provider()->statvfs(d->m_RootPath.toEncodedPathAndName(), vfs)) {
        KL_CRITICAL << CFSErrorInfo::getCurrentErrorString() << d->m_RootPath;
        return false;
    }
    d->m_ReadOnly = (vfs.f_flag & ST_RDONLY) != 0;
    if (vfs.f_blocks != static_cast<fsblkcnt_t>(-1)) {
        const quint64 fragment = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        d->m_Size = static_cast<qint64>(static_cast<quint64>(vfs.f_blocks) * fragment);
        d->m_FreeSize = static_cast<qint64>(static_cast<quint64>(vfs.f_bavail) * fragment);
    }
    return true;
}

bool CFSVolumeInfo::isValid() const
{
    return !d->m_RootPath.isEmpty();
}

CFSVolumeInfo::FsType CFSVolumeInfo::fsType() const
{
    return d->m_FsType;
}

CFSVolumeInfo::DriveType CFSVolumeInfo::driveType() const
{
    return d->m_DriveType;
}

qint64 CFSVolumeInfo::size() const
{
    return d->m_Size;
}

qint64 CFSVolumeInfo::freeSize() const
{
    return d->m_FreeSize;
}

bool CFSVolumeInfo::isReadOnly() const
{
    return d->m_ReadOnly;
}

CPath CFSVolumeInfo::rootPath() const
{
    return d->m_RootPath;
}

QString CFSVolumeInfo::volumeName() const
{
    return d->m_VolumeName;
}

QString CFSVolumeInfo::fileSystemName() const
{
    return d->m_FileSystemName;
}

quint32 CFSVolumeInfo::serialNumber() const
{
    return d->m_SerialNumber;
}

QString CFSVolumeInfo::toString() const
{
    return QStringLiteral(
               "Root: \"%1\" Vol: \"%2\" FileSys: \"%3\" Serial: %4 FsType: %5 DriveType: %6 Size: %7 FreeSize: %8 "
               "ReadOnly: %9")
        .arg(d->m_RootPath.absolutePathAndName(false, false),
             d->m_VolumeName.isEmpty() ? QStringLiteral("???") : d->m_VolumeName,
             d->m_FileSystemName.isEmpty() ? QStringLiteral("???") : d->m_FileSystemName,
             QString::number(d->m_SerialNumber), enumKey(d->m_FsType), enumKey(d->m_DriveType),
             QString::number(d->m_Size), QString::number(d->m_FreeSize),
             d->m_ReadOnly ? QStringLiteral("true") : QStringLiteral("false"));
}

QDebug operator<<(QDebug dbg, const CFSVolumeInfo& info)
{
    dbg.nospace() << info.toString();
    return dbg;
}
