// A folder replaced by a file of its name, beside a file replaced by a
// folder of its name, from the disk to the rows: the scanner reads the
// reported folders, the archiver takes in what the scan left. Real database
// file, real Space folder, real version cache. The file system may give a
// deleted entry's number to a new one at once (ext4 does); the rows are
// given that number here, so that every run meets it.
#include "CArchiverWorld.h"
#include "CScannerTestWorld.h"

#include "cryptography/CHashMd5.h"
#include "db/CDBVersion.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class KindChangeEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isReady());
        CTask::setTasksMayStart(true);
        space()->setEnabled(true);
        ASSERT_TRUE(space()->isScannerRunnable());
    }
    CSpace* space() { return m_World.space(); }

    // The reported folders scanned, and every event the scan left taken in
    // by the archiver in its order: each must be done with at once.
    void scanAndArchive(const QStringList& reported)
    {
        CScanner::Status status = CScanner::Success;
        ASSERT_TRUE(CScannerTest::scanReportedFolders(space(), reported, nullptr, &status));
        bool ok = false;
        const QList<CEvent> events = CFSDBWorld::storedFsEvents(&ok);
        ASSERT_TRUE(ok);
        for (CEvent event : events) {
            CTestArchiver archiver(space());
            archiver.process(event);
            EXPECT_LE(archiver.getStatus(), CFSDBOperations::Skip) << event.toString().toStdString();
        }
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventfs")));
    }
    static CDBFile one(const QString& path, const QString& name, bool trashed, bool folder)
    {
        const QList<CDBFile> rows = CArchiverWorld::rowsAt(path, name, trashed);
        QList<CDBFile> kind;
        for (const CDBFile& row : rows) {
            if (row.isDirectory() == folder)
                kind.append(row);
        }
        EXPECT_EQ(kind.size(), 1) << path.toStdString() << name.toStdString() << (trashed ? " trashed" : "")
                                  << (folder ? " folder" : " file");
        return kind.value(0);
    }
    static QByteArray currentFingerprint(const CDBFile& file)
    {
        const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_All);
        return versions.isEmpty() ? QByteArray() : versions.first().getFingerprint();
    }

    CArchiverWorld m_World;
};

} // namespace

// Twenty swaps in a row, each in a folder of its own: whichever deleted
// entry's number the new file or the new folder got, the archiver never
// meets a move whose source stands again, no rescan is asked for, and
// afterwards the rows are what the disk holds: the new file with its
// content and the new folder live, the old file and the old folder with its
// file in the trash. A second scan finds nothing left to do.
TEST_F(KindChangeEndToEnd, aFolderAndAFileSwappingKindsAreTakenInAtOnceEveryRun)
{
    enum Reuse { FileNumberToNewFile, FolderNumberToNewFolder, InnerNumberToNewFile, NoReuse };
    const QByteArray newContent("the new file where the folder was");
    for (int run = 0; run < 20; ++run) {
        const Reuse reuse = static_cast<Reuse>(run % 4);
        SCOPED_TRACE(testing::Message() << "run " << run << ", reuse " << reuse);
        const QString dir = QStringLiteral("r%1").arg(run);
        const QString parent = QLatin1Char('/') + dir + QLatin1Char('/');
        ASSERT_TRUE(m_World.writeFile(dir + "/thing", "old thing"));
        ASSERT_TRUE(m_World.writeFile(dir + "/dirthing/f.txt", "inside the old folder"));
        scanAndArchive({QStringLiteral("/")});
        ASSERT_EQ(one(parent, QStringLiteral("dirthing"), false, true).isValid(), true);

        ASSERT_TRUE(m_World.writeFile(dir + "/dirthing.new", newContent));
        ASSERT_TRUE(m_World.writeFile(dir + "/thing.new/g.txt", "in the new folder"));
        ASSERT_TRUE(m_World.remove(dir + "/thing"));
        ASSERT_TRUE(QDir(m_World.path(dir + "/dirthing")).removeRecursively());
        ASSERT_TRUE(m_World.rename(dir + "/thing.new", dir + "/thing"));
        ASSERT_TRUE(m_World.rename(dir + "/dirthing.new", dir + "/dirthing"));
        const auto giveNumber = [&](const QString& path, const QString& name, bool folder, const QString& to) {
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("UPDATE tbl_file SET FSID = ? WHERE Path = ? AND Name = ? AND (Flags & 1) = ?"),
                {m_World.fsidOf(to), path, name, folder ? 1 : 0}));
        };
        if (reuse == FileNumberToNewFile)
            giveNumber(parent, QStringLiteral("thing"), false, dir + "/dirthing");
        if (reuse == FolderNumberToNewFolder)
            giveNumber(parent, QStringLiteral("dirthing"), true, dir + "/thing");
        if (reuse == InnerNumberToNewFile)
            giveNumber(parent + "dirthing/", QStringLiteral("f.txt"), false, dir + "/dirthing");

        CLogCapture log;
        scanAndArchive({parent, parent + "dirthing"});
        EXPECT_EQ(log.count(QStringLiteral("source exists")), 0);
        EXPECT_EQ(log.count(QStringLiteral("path to scan is not a directory")), 0);

        const CDBFile file = one(parent, QStringLiteral("dirthing"), false, false);
        EXPECT_EQ(currentFingerprint(file), CHashMd5::hash(newContent));
        EXPECT_NE(file.getCurrentVersionIDInFS(), 0u);
        EXPECT_EQ(file.getFSID(), m_World.fsidOf(dir + "/dirthing"));
        EXPECT_TRUE(one(parent, QStringLiteral("thing"), false, true).isValid());
        EXPECT_TRUE(one(parent + "thing/", QStringLiteral("g.txt"), false, false).isValid());
        EXPECT_EQ(currentFingerprint(one(parent, QStringLiteral("thing"), true, false)), CHashMd5::hash(QByteArray("old thing")));
        EXPECT_TRUE(one(parent, QStringLiteral("dirthing"), true, true).isValid());
        EXPECT_EQ(currentFingerprint(one(parent + "dirthing/", QStringLiteral("f.txt"), true, false)),
                  CHashMd5::hash(QByteArray("inside the old folder")));

        bool changes = true;
        ASSERT_TRUE(CScannerTest::scanReportedFolders(space(), {parent, parent + "thing"}, &changes, nullptr));
        EXPECT_FALSE(changes);
    }
}
