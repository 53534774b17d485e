// A Space exported into its zip archive by the offline-available task: the
// entries' names, comments, compression and content as another zip reader
// sees them, the marks left on the rows, downloads for what is not cached,
// backup copies that differ, and an entry written once even when its row
// could not be marked.
#include "CArchiveWorld.h"
#include "COfflineAvailableWorld.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class OfflineExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_IN_FS, CSpace::PF_Export));
        // The export starts with an empty archive.
        ASSERT_TRUE(space()->getExportArchive(true));
        archive = space()->getExportFile().absolutePathAndName(false, false);
    }
    CSpace* space() { return world.space().data(); }

    // name|comment|compression|size of every entry, in archive order.
    QStringList entries() const
    {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                     "    print(i.filename + '|' + i.comment.decode() + '|' + str(i.compress_type) + "
                                     "'|' + str(i.file_size))"),
                      archive});
        if (!python.waitForFinished(30000) || python.exitCode() != 0)
            return {QStringLiteral("<unreadable>"), QString::fromUtf8(python.readAllStandardError())};
        return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QByteArray content(const QString& name) const { return CArchiveWorld::zipEntry(archive, name); }
    bool addCachedVersion(quint32 id, quint32 fileID, quint32 flags, const QByteArray& bytes, quint32 number = 1)
    {
        const QByteArray package = world.cachePackage(id, bytes);
        return !package.isEmpty() && COfflineAvailableWorld::addVersion(id, fileID, package, flags, bytes, number);
    }

    COfflineAvailableWorld world;
    QString archive;
};

TEST_F(OfflineExport, writesFoldersAndVersionsUnderPlainNamesWithTheirComments)
{
    ASSERT_TRUE(COfflineAvailableWorld::addFile(20, QStringLiteral("/"), QStringLiteral("docs"),
                                                kDirectory | kOfflineAvailable));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(21, QStringLiteral("/"), QStringLiteral("old"),
                                                kDirectory | kTrashed | kOfflineAvailable));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(22, QStringLiteral("/docs/"), QStringLiteral("a.txt"), kTrashed, 23));
    ASSERT_TRUE(addCachedVersion(23, 22, kVersionOffline, "trashed text"));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(24, QStringLiteral("/"), QStringLiteral("a.tar.gz"), 0, 26));
    ASSERT_TRUE(addCachedVersion(25, 24, kVersionOffline, "old archive", 2));
    ASSERT_TRUE(addCachedVersion(26, 24, kVersionOffline, "new archive", 3));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(27, QStringLiteral("/"), QStringLiteral("README"), 0, 29));
    ASSERT_TRUE(addCachedVersion(28, 27, kVersionOffline, "read me", 2));
    // Not in the version cache: fetched first.
    ASSERT_TRUE(COfflineAvailableWorld::addFile(30, QStringLiteral("/"), QStringLiteral("missing.txt"), 0, 31));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(31, 30, resourceID('M'), kVersionOffline));

    world.task().run();
    QStringList written = entries();
    written.sort();
    EXPECT_EQ(written, (QStringList{
                           QStringLiteral("README_version_2|[ { \"fileId\" : 27 }, { \"versionId\" : 28 } ]|8|7"),
                           QStringLiteral("Trash/docs/a.txt|[ { \"fileId\" : 22 }, { \"versionId\" : 23 } ]|8|12"),
                           QStringLiteral("Trash/old/|[ { \"fileId\" : 21 } ]|8|0"),
                           QStringLiteral("a.tar.gz|[ { \"fileId\" : 24 }, { \"versionId\" : 26 } ]|8|11"),
                           QStringLiteral("a_version_2.tar.gz|[ { \"fileId\" : 24 }, { \"versionId\" : 25 } ]|8|11"),
                           QStringLiteral("docs/|[ { \"fileId\" : 20 } ]|8|0"),
                       }));
    EXPECT_EQ(content(QStringLiteral("a.tar.gz")), QByteArray("new archive"));
    EXPECT_EQ(content(QStringLiteral("a_version_2.tar.gz")), QByteArray("old archive"));

    // The marks: folders all bits, the current version in the folder's place.
    EXPECT_EQ(COfflineAvailableWorld::inFS(20), 0xFFFFFFFFu);
    EXPECT_EQ(COfflineAvailableWorld::inFS(24), 26u);
    EXPECT_TRUE(COfflineAvailableWorld::versionFlags(25) & kOfflineArchived);
    EXPECT_TRUE(COfflineAvailableWorld::versionFlags(26) & kOfflineArchived);
    // The missing blob: one download, the row left for a later run.
    EXPECT_FALSE(COfflineAvailableWorld::versionFlags(31) & kOfflineArchived);
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE ResourceID = ?"),
                                            {resourceID('M')}),
              1);
}

TEST_F(OfflineExport, anEntryWhoseRowWasNotMarkedIsNotWrittenTwice)
{
    ASSERT_TRUE(COfflineAvailableWorld::addFile(24, QStringLiteral("/"), QStringLiteral("a.txt"), 0, 26));
    ASSERT_TRUE(addCachedVersion(26, 24, kVersionOffline, "content"));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(27, QStringLiteral("/"), QStringLiteral("b.txt"), 0, 28));
    ASSERT_TRUE(addCachedVersion(28, 27, kVersionOffline, "other"));
    world.task().run();
    ASSERT_EQ(entries().size(), 2);

    // As if the rows could not be written after their entries were.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET Flags = ?"), {kVersionOffline}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = 0 WHERE ID > 1")));
    world.task().run();
    EXPECT_EQ(entries().size(), 2);
    EXPECT_TRUE(COfflineAvailableWorld::versionFlags(26) & kOfflineArchived);
    EXPECT_EQ(COfflineAvailableWorld::inFS(27), 28u);
}

TEST_F(OfflineExport, aBackupCopyIsExportedOnlyWhenItHoldsTheVersion)
{
    ASSERT_TRUE(QDir().mkpath(world.backup()));
    auto put = [this](const QString& name, const QByteArray& bytes) {
        QFile file(world.backup() + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(put(QStringLiteral("same.txt"), "the version"));
    ASSERT_TRUE(put(QStringLiteral("changed.txt"), "something else"));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(40, QStringLiteral("/"), QStringLiteral("same.txt"), 0, 41));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(41, 40, resourceID('S'), kVersionOffline, "the version"));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(42, QStringLiteral("/"), QStringLiteral("changed.txt"), 0, 43));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(43, 42, resourceID('C'), kVersionOffline, "the version"));
    ASSERT_TRUE(space()->setBackupSpaceRootInDB(CPath(world.backup())));
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_FROM_BACKUP, CSpace::PF_Export));

    world.task().run();
    QStringList names;
    for (const QString& line : entries())
        names << line.section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(names, QStringList{QStringLiteral("same.txt")});
    EXPECT_EQ(content(QStringLiteral("same.txt")), QByteArray("the version"));
    EXPECT_TRUE(COfflineAvailableWorld::versionFlags(41) & kOfflineArchived);
    EXPECT_FALSE(COfflineAvailableWorld::versionFlags(43) & kOfflineArchived);
    // Nothing is fetched while the backup folder is being used.
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 0);
}

} // namespace
