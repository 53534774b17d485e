#include "CFSVolumeTestProvider.h"
#include "fs/CFSVolumeInfo.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

#include <sys/statvfs.h>

#include <gtest/gtest.h>

namespace {

TEST(CFSVolumeInfoTypes, mapTypeFromMagicAndMountType)
{
    const struct {
        quint32 magic;
        const char* mountType;
        bool extended;
        CFSVolumeInfo::DriveType drive;
        CFSVolumeInfo::FsType fs;
        const char* name;
    } cases[] = {
        {0x6969, "davfs", false, CFSVolumeInfo::NetworkDrive, CFSVolumeInfo::WEBDAV, "WebDAV"},
        {0xEF53, "davfs", false, CFSVolumeInfo::NetworkDrive, CFSVolumeInfo::WEBDAV, "WebDAV"},
        {0x65735546, "fuse.sshfs", false, CFSVolumeInfo::NetworkDrive, CFSVolumeInfo::UNKNOWN, "sshfs"},
        {0x65735546, "fuseblk", false, CFSVolumeInfo::FixedDrive, CFSVolumeInfo::NTFS, "fuseblk"},
        {0x65735546, "fuse.encfs", false, CFSVolumeInfo::FixedDrive, CFSVolumeInfo::EncFS, "encfs"},
        {0x65735546, "fuse.osxfs", true, CFSVolumeInfo::FixedDrive, CFSVolumeInfo::HFS, "osxfs"},
        {0xEF53, "ext4", false, CFSVolumeInfo::FixedDrive, CFSVolumeInfo::EXT, "EXT"},
        {0xFF534D42, "cifs", false, CFSVolumeInfo::NetworkDrive, CFSVolumeInfo::SMB, "SMB / CIFS"},
        {0x9123683E, "", false, CFSVolumeInfo::FixedDrive, CFSVolumeInfo::BTRFS, "BTRFS"},
        {0x2FC12FC1, "zfs", true, CFSVolumeInfo::FixedDrive, CFSVolumeInfo::ZFS, "ZFS"},
        {0x794C7630, "overlay", true, CFSVolumeInfo::FixedDrive, CFSVolumeInfo::HFS, "HFS"},
        {0x2FC12FC1, "zfs", false, CFSVolumeInfo::UnknownDrive, CFSVolumeInfo::UNKNOWN, ""},
        {0x794C7630, "overlay", false, CFSVolumeInfo::UnknownDrive, CFSVolumeInfo::UNKNOWN, ""},
        {0x01021994, "tmpfs", false, CFSVolumeInfo::UnknownDrive, CFSVolumeInfo::UNKNOWN, ""},
    };
    for (const auto& c : cases) {
        CFSVolumeInfo::DriveType drive = CFSVolumeInfo::RamDiskDrive;
        CFSVolumeInfo::FsType fs = CFSVolumeInfo::APFS;
        QString name = QStringLiteral("old");
        mapType(static_cast<int>(c.magic), QLatin1String(c.mountType), c.extended, drive, fs, name);
        EXPECT_EQ(drive, c.drive) << std::hex << c.magic << ' ' << c.mountType;
        EXPECT_EQ(fs, c.fs) << std::hex << c.magic << ' ' << c.mountType;
        EXPECT_EQ(name, QLatin1String(c.name)) << std::hex << c.magic << ' ' << c.mountType;
    }
}

TEST(CFSVolumeInfoTypes, unknownTypesAreReportedInLowerCaseHex)
{
    CLogCapture log(CLog::LL_Warning);
    CFSVolumeInfo::DriveType drive;
    CFSVolumeInfo::FsType fs;
    QString name;
    mapType(static_cast<int>(0x01021994u), QStringLiteral("tmpfs"), false, drive, fs, name);
    mapType(static_cast<int>(0xABCDEF01u), QString(), false, drive, fs, name);
    readMntType(QStringLiteral("fuse.mystery"), false, drive, fs, name);
    EXPECT_EQ(name, QStringLiteral("mystery"));
    const QList<CCapturedRecord> info = log.withTag(QStringLiteral("[Info]"));
    ASSERT_EQ(info.size(), 3);
    EXPECT_EQ(info.at(0).message, QStringLiteral("unsupported super magic: 0x1021994"));
    EXPECT_EQ(info.at(1).message, QStringLiteral("unsupported super magic: 0xabcdef01"));
    EXPECT_EQ(info.at(2).message, QStringLiteral("unknown fuse name mystery"));
    EXPECT_EQ(info.at(0).type, QtWarningMsg);
}

TEST(CFSVolumeInfoValue, aNewValueIsUnknownAndInvalid)
{
    const CFSVolumeInfo info;
    EXPECT_FALSE(info.isValid());
    EXPECT_EQ(info.toString(), QStringLiteral("Root: \"\" Vol: \"???\" FileSys: \"???\" Serial: 0 FsType: UNKNOWN "
                                              "DriveType: UnknownDrive Size: -1 FreeSize: -1 ReadOnly: false"));
    QString text;
    QDebug(&text).noquote() << info;  // as log lines write it
    EXPECT_EQ(text, info.toString());
}

TEST(CFSVolumeInfoRoot, theMountPointIsFoundByDeviceNumbers)
{
    CFSVolumeTestProvider provider;
    provider.fakeNodesOnly = true;
    provider.nodes = {
        {"/", {1, 2}},          {"/media", {1, 10}},     {"/media/usb", {2, 2}},
        {"/media/usb/docs", {2, 11}}, {"/home", {1, 12}}, {"/home/me", {1, 13}},
    };
    const struct {
        const char* path;
        const char* root;
    } cases[] = {
        {"/home/me/file.txt", "/"},
        {"/media/usb/file.txt", "/media/usb"},
        {"/media/usb/docs/file.txt", "/media/usb"},
        {"/media/usb", "/"},  // a mount point itself lies on the volume holding it
        {"/file.txt", "/"},
        {"/missing/file.txt", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFSVolumeInfo::getRootPathByPath(CPath(c.path)), CPath(c.root)) << c.path;
}

TEST(CFSVolumeInfoRoot, aRealFileLiesBelowItsMountPoint)
{
    CTestHome home;
    home.writeFile("f", "x");
    const CPath root = CFSVolumeInfo::getRootPathByPath(home.cpath("f"));
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(home.cpath("f").isSubPath(root)) << root.absolutePathAndName().toStdString();
}

TEST(CFSVolumeInfoRefresh, sizesCountFragments)
{
    CTestHome home;
    CFSVolumeTestProvider provider;
    provider.overrideSizes = true;
    provider.blocks = 1000;
    provider.available = 250;
    provider.fragmentSize = 4096;
    provider.blockSize = 1048576;  // the preferred I/O size is no unit of the counts
    provider.flags = ST_RDONLY;
    const CFSVolumeInfo info(home.cpath(), true);
    EXPECT_TRUE(info.isValid());
    EXPECT_EQ(info.size(), 4096000);
    EXPECT_EQ(info.freeSize(), 1024000);
    EXPECT_TRUE(info.isReadOnly());

    provider.blocks = static_cast<fsblkcnt_t>(-1);
    CFSVolumeInfo unknown(home.cpath(), true);
    EXPECT_EQ(unknown.size(), -1);
    EXPECT_EQ(unknown.freeSize(), -1);
}

// The check of the room left, made for every file taken in, reads the sizes
// as a whole refresh does, and no mount table.
TEST(CFSVolumeInfoRefresh, theSizesAloneAreReadWithoutTheMountTable)
{
    CTestHome home;
    CFSVolumeTestProvider provider;
    provider.overrideSizes = true;
    provider.blocks = 1000;
    provider.available = 250;
    provider.fragmentSize = 4096;
    provider.blockSize = 1048576;
    CFSVolumeInfo info(home.cpath(), true);
    provider.available = 100;
    provider.flags = ST_RDONLY;
    const int reads = provider.mountTableReads;
    EXPECT_TRUE(info.refreshFreeSize());
    EXPECT_EQ(provider.mountTableReads, reads);
    EXPECT_EQ(info.size(), 4096000);
    EXPECT_EQ(info.freeSize(), 409600);
    EXPECT_TRUE(info.isReadOnly());
    CFSVolumeInfo whole(home.cpath(), true);
    EXPECT_EQ(whole.freeSize(), info.freeSize());

    CLogCapture log(CLog::LL_Warning);
    CFSVolumeInfo missing(CPath("/no/such/mount/point"), true);
    EXPECT_FALSE(missing.refreshFreeSize());
    EXPECT_EQ(missing.freeSize(), -1);
}

TEST(CFSVolumeInfoRefresh, sizesMatchTheSystemsStatTool)
{
    CTestHome home;
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("%b %a %S"), home.path()});
    ASSERT_TRUE(stat.waitForFinished(10000));
    const QStringList fields = QString::fromLocal8Bit(stat.readAllStandardOutput()).split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 3);
    const CFSVolumeInfo info(home.cpath(), true);
    const qint64 unit = fields.at(2).trimmed().toLongLong();
    EXPECT_EQ(info.size(), fields.at(0).toLongLong() * unit);
    // Other programs write meanwhile: the free space only roughly agrees.
    EXPECT_NEAR(static_cast<double>(info.freeSize()), static_cast<double>(fields.at(1).toLongLong() * unit), 1e9);
    EXPECT_NE(info.serialNumber(), 0u);
}

TEST(CFSVolumeInfoRefresh, theLaterMountTableEntryWins)
{
    CTestHome home;
    home.writeFile("mtab", QByteArrayLiteral("server:/x /mnt/share fuse.sshfs rw 0 0\n"
                                             "other /mnt/share fuseblk rw 0 0\n"
                                             "none /mnt/elsewhere davfs rw 0 0\n"));
    CFSVolumeTestProvider provider;
    provider.nodes = {{"/mnt/share", {7, 2}}};
    provider.mountTables = {home.filePath("mtab").toLocal8Bit()};
    provider.overrideMagic = true;
    provider.magic = 0x65735546;
    const QList<MntEntry> entries = getMountEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).fsname, QStringLiteral("server:/x"));

    const CFSVolumeInfo info(CPath("/mnt/share"), true);
    EXPECT_EQ(info.driveType(), CFSVolumeInfo::FixedDrive);
    EXPECT_EQ(info.fsType(), CFSVolumeInfo::NTFS);
    EXPECT_EQ(info.fileSystemName(), QStringLiteral("fuseblk"));
    EXPECT_EQ(info.serialNumber(), 7u);

    // A value made from an entry keeps that entry's type.
    const CFSVolumeInfo fromEntry = CFSVolumeInfo::getVolumeInfoByMountEntry(entries.at(0));
    EXPECT_EQ(fromEntry.driveType(), CFSVolumeInfo::NetworkDrive);
    EXPECT_EQ(fromEntry.fileSystemName(), QStringLiteral("sshfs"));
}

TEST(CFSVolumeInfoMountTable, theNextTableIsReadWhenOneCannotBeOpened)
{
    CTestHome home;
    home.writeFile("first", QByteArrayLiteral("first /mnt/first ext4 rw 0 0\n"));
    home.writeFile("second", QByteArrayLiteral("second /mnt/second fuse.sshfs rw 0 0\n"));
    const QByteArray missing = home.filePath("missing").toLocal8Bit();
    const QByteArray first = home.filePath("first").toLocal8Bit();
    const QByteArray second = home.filePath("second").toLocal8Bit();
    const struct {
        QList<QByteArray> tables;
        const char* fsname;  // of the one entry read; none when empty
    } cases[] = {
        {{first, second}, "first"},
        {{missing, second}, "second"},
        {{missing, missing, first}, "first"},
        {{missing}, ""},
        {{missing, home.filePath("missing too").toLocal8Bit()}, ""},
    };
    CFSVolumeTestProvider provider;
    for (const auto& c : cases) {
        provider.mountTables = c.tables;
        CLogCapture log(CLog::LL_Warning);
        const QList<MntEntry> entries = getMountEntries();
        const QList<CCapturedRecord> critical = log.withTag(QStringLiteral("[Critical]"));
        if (*c.fsname) {
            ASSERT_EQ(entries.size(), 1) << c.fsname;
            EXPECT_EQ(entries.first().fsname, QLatin1String(c.fsname));
            EXPECT_TRUE(critical.isEmpty()) << critical.first().message.toStdString();
        } else {
            EXPECT_TRUE(entries.isEmpty());
            // Nothing to read at all is reported once, naming every table.
            ASSERT_EQ(critical.size(), 1);
            for (const QByteArray& table : c.tables)
                EXPECT_TRUE(critical.first().message.contains(QString::fromLocal8Bit(table)))
                    << critical.first().message.toStdString();
        }
    }
}

TEST(CFSVolumeInfoMountTable, withoutEtcMtabTheKernelsTableGivesTheVolumes)
{
    // As on a minimal system or in a container: no "/etc/mtab".
    CTestHome home;
    CFSVolumeTestProvider provider;
    provider.mountTables = CFSVolumeProvider::provider()->mountTablePaths();
    ASSERT_FALSE(provider.mountTables.isEmpty());
    EXPECT_EQ(provider.mountTables.first(), QByteArrayLiteral("/etc/mtab"));
    provider.mountTables.first() = home.filePath("no-mtab").toLocal8Bit();

    // The kernel's first mount point, read here: in a chroot whose root is
    // no mount point, "/" is not among them.
    QFile kernelTable(QStringLiteral("/proc/self/mounts"));
    ASSERT_TRUE(kernelTable.open(QIODevice::ReadOnly));
    const QList<QByteArray> first = kernelTable.readLine().split(' ');
    ASSERT_GE(first.size(), 2);

    CLogCapture log(CLog::LL_Warning);
    const QList<CFSVolumeInfo> volumes = CFSVolumeInfo::getVolumeInfos();
    bool found = false;
    for (const CFSVolumeInfo& volume : volumes)
        found = found || volume.rootPath() == CPath(QString::fromLocal8Bit(first.at(1)));
    EXPECT_TRUE(found) << first.at(1).toStdString() << ' ' << volumes.size();
    EXPECT_TRUE(log.containing(QStringLiteral("no-mtab")).isEmpty());
}

// As in a chroot whose root is no mount point: no line of the mount table
// names the volume of the folder, yet its sizes are the file system's.
TEST(CFSVolumeInfoRefresh, sizesNeedNoMountTableEntry)
{
    CTestHome home;
    home.writeFile("data/file", "x");
    home.writeFile("empty", QByteArray());
    home.writeFile("unrelated", QByteArrayLiteral("proc /proc proc rw 0 0\n"
                                                  "server:/x /mnt/elsewhere fuse.sshfs rw 0 0\n"));
    struct statvfs direct;
    ASSERT_EQ(::statvfs(QFile::encodeName(home.filePath("data")).constData(), &direct), 0);
    const qint64 unit = static_cast<qint64>(direct.f_frsize ? direct.f_frsize : direct.f_bsize);
    CFSVolumeTestProvider provider;
    for (const char* table : {"empty", "unrelated"}) {
        provider.mountTables = {home.filePath(QLatin1String(table)).toLocal8Bit()};
        const CFSVolumeInfo info(home.cpath("data/file"), false);
        EXPECT_TRUE(info.isValid()) << table;
        EXPECT_EQ(info.size(), static_cast<qint64>(direct.f_blocks) * unit) << table;
        EXPECT_GE(info.freeSize(), 0) << table;
        EXPECT_LE(info.freeSize(), info.size()) << table;
        EXPECT_NE(info.serialNumber(), 0u) << table;
    }
}

TEST(CFSVolumeInfoRefresh, aFailingSystemCallLeavesUnknownValues)
{
    CLogCapture log(CLog::LL_Warning);
    CFSVolumeInfo info(CPath("/no/such/mount/point"), true);
    EXPECT_TRUE(info.isValid());
    EXPECT_EQ(info.size(), -1);
    EXPECT_EQ(info.fsType(), CFSVolumeInfo::UNKNOWN);
    EXPECT_FALSE(info.refresh());
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 2);
}

} // namespace
