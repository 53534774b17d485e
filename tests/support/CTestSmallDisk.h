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
#pragma once

#include <QString>
#include <QtGlobal>

class CTestSmallDisk
{
public:
    CTestSmallDisk(const QString& folder, qint64 bytes);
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

private:
    QString fillerPath() const;

    QString m_Folder;
    QString m_Why;
    bool m_Mounted = false;
};
