// A small real file system for tests whose subject is the user's disk: a
// tmpfs of the given size mounted on a folder of its own, and a filler file
// beside what the test keeps there that leaves only so much room. Mounting
// needs root (CAP_SYS_ADMIN); where it cannot be had, isMounted() is false
// and why() says so, for a GTEST_SKIP. Unmounted when the object goes.
//
//   CTestSmallDisk disk(m_Dir.filePath("disk"), 32 * 1024 * 1024);
//   if (!disk.isMounted())
//       GTEST_SKIP() << disk.why().toStdString();
//   ASSERT_TRUE(disk.fill(1024 * 1024));
//
// As an ext4 image instead (a file beside the folder, loop-mounted; needs
// root, mkfs.ext4 and a loop device), the disk keeps what it holds while it
// is unmounted, as a user's own disk does:
//
//   CTestSmallDisk disk(m_Dir.filePath("disk"), 8 * 1024 * 1024, CTestSmallDisk::Ext4Image);
//   ASSERT_TRUE(disk.unmount());     // the folder is the bare mount point
//   ASSERT_TRUE(disk.mountAgain());  // the same disk, its files back
#pragma once

#include <QString>
#include <QtGlobal>

class CTestSmallDisk
{
public:
    enum Kind { Tmpfs, Ext4Image };

    CTestSmallDisk(const QString& folder, qint64 bytes, Kind kind = Tmpfs);
    ~CTestSmallDisk();
    CTestSmallDisk(const CTestSmallDisk&) = delete;
    CTestSmallDisk& operator=(const CTestSmallDisk&) = delete;

    bool isMounted() const { return m_Mounted; }
    QString why() const { return m_Why; }
    // The mount point; a test keeps its files in folders below it.
    QString path() const { return m_Folder; }
    // The bytes an unprivileged writer may still write; -1 when unknown.
    qint64 freeBytes() const;
    // Takes room with the filler (at the top of the disk) until `left`
    // bytes stay free; false when the filler cannot be made that size.
    bool fill(qint64 left);
    // Gives the filler's room back.
    bool unfill();
    // An ext4 image only: unmounts it, keeping what it holds, and mounts it
    // on the folder again.
    bool unmount();
    bool mountAgain();
    // An ext4 image only: detached at once, as `umount -l` does, while
    // files opened in it stay readable until they are closed.
    bool unmountLazily();
    // An ext4 image only: the image file, which a test may copy while the
    // disk is unmounted, as a block-by-block backup of it.
    QString imageFile() const { return imagePath(); }

private:
    QString fillerPath() const;
    QString imagePath() const;
    bool makeImage(qint64 bytes);

    QString m_Folder;
    Kind m_Kind = Tmpfs;
    bool m_ImageMade = false;
    QString m_Why;
    bool m_Mounted = false;
};

// A folder bind-mounted onto another (`mount --bind`: the same folder, its
// device and inode, at a second path); needs root, where it cannot be had
// isMounted() is false and why() says so. Unmounted when the object goes.
class CTestBindMount
{
public:
    CTestBindMount(const QString& from, const QString& onto);
    ~CTestBindMount();
    CTestBindMount(const CTestBindMount&) = delete;
    CTestBindMount& operator=(const CTestBindMount&) = delete;

    bool isMounted() const { return m_Mounted; }
    QString why() const { return m_Why; }
    bool unmount();

private:
    QString m_Onto;
    QString m_Why;
    bool m_Mounted = false;
};
