// A real disk whose power can be cut, for tests of what a program leaves on
// the disk: ext4 with Debian's default options (data=ordered, delayed
// allocation) on a loop device over an image file. Its journal commits only
// when something forces it (commit=600), so whatever the program has not
// forced stays in memory, as on a machine in the seconds before a cut.
// cut() takes the image's bytes as they are at that instant, the disk's
// content, and mounts them afresh (the journal replayed) in the live disk's
// place: what the program finds when it starts after the cut. Needs
// root, loop devices and mkfs.ext4; where one is missing, isMounted() is
// false and why() says so, for a GTEST_SKIP. Unmounted when the object goes.
//
//   CTestCutDisk disk(m_Dir.filePath("disk"), 64 * 1024 * 1024);
//   if (!disk.isMounted())
//       GTEST_SKIP() << disk.why().toStdString();
//   ... write below disk.path(), then ASSERT_TRUE(disk.cut());
//   ... look below disk.path() again
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class CTestCutDisk
{
public:
    CTestCutDisk(const QString& folder, qint64 bytes);
    ~CTestCutDisk();
    CTestCutDisk(const CTestCutDisk&) = delete;
    CTestCutDisk& operator=(const CTestCutDisk&) = delete;

    bool isMounted() const { return m_Mounted; }
    QString why() const { return m_Why; }
    // The disk's mount point; a test keeps its files in folders below it.
    QString path() const;
    // Forces everything written so far onto the disk: the state a test
    // sets up before the instant it is about.
    bool syncAll();
    // The power goes now: from here on path() holds the disk as the cut
    // left it (whatever was not yet written out is lost). False with why()
    // when it cannot be.
    bool cut();

private:
    bool run(const QString& program, const QStringList& arguments);

    QString m_Folder;
    QString m_Why;
    bool m_Mounted = false;
    bool m_Cut = false;
};
