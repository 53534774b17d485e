// The archive manager: size totals, package rows, blob entry points and the
// disposal of what resists deletion.
#include "CArchiveWorld.h"

#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kArchivedFlag = 4;
constexpr quint32 kReceived = 32;

class ArchiveManagerTest : public ::testing::Test
{
protected:
    CArchiveWorld world;

    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    ArchiveManagerSizeInfo sizes() const { return world.archive()->getTotalCacheSizes(); }
};

TEST(ArchiveSizeClasses, movesBetweenStatusesShiftBytesBetweenClasses)
{
    struct Case
    {
        CVersionCache::Status from;
        CVersionCache::Status to;
        long long cleanable;
        long long nonCleanable;
    };
    const Case cases[] = {
        {CVersionCache::S_NEW, CVersionCache::S_UPLOADED, 100, -100},
        {CVersionCache::S_ON_SERVER, CVersionCache::S_DOWNLOADED, 100, 0},
        {CVersionCache::S_UNUSED, CVersionCache::S_ON_SERVER, 0, 0},
        {CVersionCache::S_DOWNLOADED, CVersionCache::S_OFFLINE_AVAILABLE, -100, 100},
        {CVersionCache::S_UPLOADED, CVersionCache::S_OLD_OR_TRASHED, 0, 0},
        {CVersionCache::S_NEW, CVersionCache::S_ON_SERVER, 0, -100},
    };
    for (const Case& c : cases) {
        long long cleanable = 0;
        long long nonCleanable = 0;
        CArchiveManager::calcTotalPackageSizeChange(c.from, c.to, 100, cleanable, nonCleanable);
        EXPECT_EQ(cleanable, c.cleanable) << c.from << "->" << c.to;
        EXPECT_EQ(nonCleanable, c.nonCleanable) << c.from << "->" << c.to;
    }
}

TEST_F(ArchiveManagerTest, totalsMoveOnlyOnceKnownAndNeverBelowZero)
{
    CArchiveManager* archive = world.archive();
    QSignalSpy changed(archive, &CArchiveManager::currentArchiveSizeChanged);
    CLogCapture log;
    archive->incCurrentTotalPackageSizes(0, 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(log.records().isEmpty()) << "inc(0, 0) neither logs nor signals";

    archive->incCurrentTotalPackageSizes(10, 20);
    EXPECT_EQ(archive->getCurrentArchiveSize(false), 30);
    EXPECT_EQ(changed.count(), 1);
    archive->incCurrentTotalPackageSizes(-50, 0);
    EXPECT_EQ(sizes().m_CleanablePackageSize, 0);
    EXPECT_EQ(log.assertions("false"), 1);

    archive->incCurrentTotalPackageSizes(10, 0);
    // Unmeasured: the three add up to -1.
    const ArchiveManagerSizeInfo info = sizes();
    EXPECT_EQ(info.m_CleanablePackageSize, 10);
    EXPECT_EQ(info.m_NonCleanablePackageSize, 20);
    EXPECT_EQ(info.m_JunkSize, -31);

    archive->setActualCacheSize(1000);
    EXPECT_EQ(archive->getCurrentArchiveSize(true), 1000);
    archive->incCurrentTotalPackageSizes(5, 0);
    EXPECT_EQ(archive->getCurrentArchiveSize(true), 1005) << "the measured size follows the totals";
    archive->setJunkRemoved(100);
    EXPECT_EQ(archive->getCurrentArchiveSize(true), 905);
}

TEST_F(ArchiveManagerTest, uploadCompletionMovesANewPackageToUploadedAndKeepsVersionFlags)
{
    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('N'), CVersionCache::S_NEW, 100));
    ASSERT_TRUE(CArchiveWorld::addVersion(1, resourceID('N'), kArchivedFlag | kReceived));
    ASSERT_TRUE(world.archive()->refreshCurrentTotalPackageSizes(true));
    EXPECT_EQ(sizes().m_NonCleanablePackageSize, 100);

    ASSERT_TRUE(CArchiveManager::uploadComplete(3, resourceID('N')));
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('N')), int(CVersionCache::S_UPLOADED));
    EXPECT_EQ(sizes().m_CleanablePackageSize, 100);
    EXPECT_EQ(sizes().m_NonCleanablePackageSize, 0);
    EXPECT_EQ(CArchiveWorld::versionFlags(1), kArchivedFlag | kReceived) << "flags untouched";

    // Without a row: on the server only, size 0, versions unarchived.
    ASSERT_TRUE(CArchiveWorld::addVersion(2, resourceID('W'), kArchivedFlag));
    ASSERT_TRUE(CArchiveManager::uploadComplete(3, resourceID('W')));
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('W')), int(CVersionCache::S_ON_SERVER));
    EXPECT_EQ(CArchiveWorld::packageSize(resourceID('W')), 0);
    EXPECT_EQ(CArchiveWorld::versionFlags(2), 0u);
}

TEST_F(ArchiveManagerTest, downloadedPackageOnAServerRowArchivesItsVersionsAndCountsItsSize)
{
    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('S'), CVersionCache::S_ON_SERVER, 0));
    ASSERT_TRUE(CArchiveWorld::addVersion(1, resourceID('S'), kReceived));
    ASSERT_TRUE(CArchiveWorld::addVersion(2, resourceID('S'), 0));
    QSignalSpy archivedChanged(world.archive(), &CArchiveManager::versionArchivedChanged);
    QSignalSpy entryChanged(world.archive(), &CArchiveManager::versionEntryChanged);
    ASSERT_TRUE(world.archive()->addPackageToDB(3, resourceID('S'), 100, CVersionCache::S_DOWNLOADED));
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('S')), int(CVersionCache::S_DOWNLOADED));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), kArchivedFlag);
    EXPECT_EQ(CArchiveWorld::versionFlags(2), kArchivedFlag);
    EXPECT_EQ(sizes().m_CleanablePackageSize, 100);
    EXPECT_EQ(entryChanged.count(), 2);
    EXPECT_EQ(archivedChanged.count(), 2);
}

// A package that was S_NEW and arrives downloaded again: its stored bytes
// leave the non-cleanable class whole, the new size enters the cleanable one.
TEST_F(ArchiveManagerTest, downloadOverAnExistingRowFilesBothSizesByClass)
{
    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('N'), CVersionCache::S_NEW, 100));
    ASSERT_TRUE(world.archive()->refreshCurrentTotalPackageSizes(true));
    CLogCapture log;
    ASSERT_TRUE(world.archive()->addPackageToDB(3, resourceID('N'), 100, CVersionCache::S_DOWNLOADED));
    EXPECT_EQ(sizes().m_NonCleanablePackageSize, 0);
    EXPECT_EQ(sizes().m_CleanablePackageSize, 100);
    EXPECT_EQ(log.assertions("!unexpected"), 1);
}

TEST_F(ArchiveManagerTest, prepareForUploadAnswersFromTheRowOrTheCache)
{
    QByteArray hash;
    bool needed = true;
    qint64 size = 0;
    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('U'), CVersionCache::S_UPLOADED, 10));
    EXPECT_TRUE(world.archive()->prepareForUpload(nullptr, 3, resourceID('U'), hash, needed, size));
    EXPECT_FALSE(needed);
    EXPECT_FALSE(QFileInfo::exists(world.transferOut(resourceID('U'))));

    // An S_NEW row whose blob is gone: the row goes, nothing to upload.
    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('G'), CVersionCache::S_NEW, 10));
    needed = true;
    EXPECT_TRUE(world.archive()->prepareForUpload(nullptr, 3, resourceID('G'), hash, needed, size));
    EXPECT_FALSE(needed);
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('G')), -1);

    // Neither row nor blob: nothing to delete is done, not a failure that
    // would repeat the upload for ever.
    needed = true;
    EXPECT_TRUE(world.archive()->prepareForUpload(nullptr, 3, resourceID('X'), hash, needed, size));
    EXPECT_FALSE(needed);
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('X')), -1);

    // A blob in the cache is written out encrypted.
    QByteArray id;
    ASSERT_TRUE(world.archive()->copyToArchive(nullptr, 3, world.source(QStringLiteral("s"), "data"), entryName(1), id,
                                               hash, false));
    needed = false;
    EXPECT_TRUE(world.archive()->prepareForUpload(nullptr, 3, id, hash, needed, size));
    EXPECT_TRUE(needed);
    EXPECT_EQ(QFileInfo(world.transferOut(id)).size(), size);
}

TEST_F(ArchiveManagerTest, removingPackagesKeepsOrDropsRowsAndDeletesFiles)
{
    QByteArray id;
    QByteArray hash;
    ASSERT_TRUE(world.archive()->copyToArchive(nullptr, 3, world.source(QStringLiteral("s"), "data"), entryName(1), id,
                                               hash, false));
    ASSERT_TRUE(CArchiveWorld::addVersion(1, id, kArchivedFlag));
    ASSERT_TRUE(world.archive()->deleteBlob(3, id, false)) << "ends the current package first";
    EXPECT_EQ(CArchiveWorld::packageStatus(id), int(CVersionCache::S_ON_SERVER));
    EXPECT_FALSE(QFileInfo::exists(world.packagePath(id).absolutePathAndName()));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), 0u);
    EXPECT_EQ(sizes().m_NonCleanablePackageSize, 0);

    CLogCapture log;
    EXPECT_FALSE(world.archive()->removePackages(3, CArchiveWorld::kSpaceGlobalID, {}, true));
    EXPECT_FALSE(world.archive()->removePackages(3, QByteArray(), {CDBPackage()}, true));
    EXPECT_EQ(log.assertions(), 2);
}

TEST_F(ArchiveManagerTest, deletingTheSpaceCacheRemovesFolderAndRows)
{
    QByteArray id;
    QByteArray hash;
    ASSERT_TRUE(world.archive()->copyToArchive(nullptr, 3, world.source(QStringLiteral("s"), "data"), entryName(1), id,
                                               hash, false));
    ASSERT_TRUE(world.cache()->endPackage(id, false));
    ASSERT_EQ(CArchiveWorld::packageStatus(id), int(CVersionCache::S_NEW));
    ASSERT_TRUE(world.archive()->deleteSpaceCache(world.space()));
    EXPECT_FALSE(QFileInfo::exists(world.packagePath(id).parent().parent().absolutePathAndName()));
    EXPECT_EQ(CArchiveWorld::packageStatus(id), -1);
    EXPECT_EQ(world.archive()->getCurrentArchiveSize(false), 0);
}

class DisposalTest : public ArchiveManagerTest
{
protected:
    QString versionCache() const { return CArchiveWorld::dataFolder() + QStringLiteral("/versionCache"); }
    // A folder that can be neither emptied nor moved: its parent is read-only.
    QString lockedFolder(const QString& name)
    {
        const QString parent = m_Locked.filePath(QStringLiteral("parent"));
        QDir().mkpath(parent + QLatin1Char('/') + name + QStringLiteral("/inner"));
        QFile(parent + QLatin1Char('/') + name + QStringLiteral("/inner/file")).open(QIODevice::WriteOnly);
        ::chmod(QFile::encodeName(parent + QLatin1Char('/') + name + QStringLiteral("/inner")).constData(), 0555);
        ::chmod(QFile::encodeName(parent).constData(), 0555);
        return parent + QLatin1Char('/') + name;
    }
    void TearDown() override
    {
        const QString parent = m_Locked.filePath(QStringLiteral("parent"));
        ::chmod(QFile::encodeName(parent).constData(), 0755);
        QDirIterator it(parent, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0755);
    }
    QTemporaryDir m_Locked;
};

TEST_F(DisposalTest, anUndeletableFileIsMovedToAJunkNameInTheVersionCache)
{
    // A folder in place of the file: the delete fails, the move succeeds.
    const QString busy = m_Locked.filePath(QStringLiteral("busy"));
    QDir().mkpath(busy + QStringLiteral("/x"));
    EXPECT_TRUE(world.archive()->getRidOfFile(CPath(busy)));
    EXPECT_TRUE(QFileInfo(versionCache() + QStringLiteral("/toDeleteJunk_1")).isDir());
    EXPECT_FALSE(QFileInfo::exists(busy));
    EXPECT_TRUE(world.archive()->getRidOfFile(CPath(m_Locked.filePath(QStringLiteral("missing")))));
}

TEST_F(DisposalTest, aStubbornFolderIsRenamedFromTheFourthAttemptAndGivenUpFromTheSeventh)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores the permissions that make the folder stubborn";
    const QString folder = lockedFolder(QStringLiteral("stubborn"));
    CLogCapture log;
    for (int attempt = 0; attempt < 6; ++attempt)
        EXPECT_FALSE(world.archive()->getRidOfDirectory(CPath(folder), attempt, true)) << attempt;
    EXPECT_TRUE(world.archive()->getRidOfDirectory(CPath(folder), 6, true));
    EXPECT_EQ(log.count(QStringLiteral("IGNORING!")), 1);
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "it stays where it is";

    // Once the parent allows renames, attempt 3 renames it in place.
    ::chmod(QFile::encodeName(QFileInfo(folder).path()).constData(), 0755);
    QDir().mkpath(folder + QStringLiteral("_removed"));
    const QString inner = folder + QStringLiteral("/inner");
    ::chmod(QFile::encodeName(inner).constData(), 0555);
    EXPECT_FALSE(world.archive()->getRidOfDirectory(CPath(folder), 1, false)) << "not recursive: no move aside";
    EXPECT_EQ(log.count(QStringLiteral("Removing directory failed:")), 1);
    EXPECT_TRUE(world.archive()->getRidOfDirectory(CPath(folder), 3, false));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("_removed_2")).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(DisposalTest, pathsThatAreNoCacheFoldersAreRefused)
{
    CLogCapture log;
    CSettings* settings = CSettings::instance();
    const CPath data = settings->getDataPath();
    for (const CPath& path : {CPath(), CPath(QStringLiteral("/")), data, data.parent(), CPath(QDir::homePath()),
                              CPath(QStringLiteral("relative/folder"))}) {
        EXPECT_FALSE(world.archive()->getRidOfDirectory(path, 7, true)) << path.absolutePathAndName().toStdString();
        EXPECT_FALSE(world.archive()->getRidOfFile(path)) << path.absolutePathAndName().toStdString();
    }
    EXPECT_TRUE(QFileInfo(data.absolutePathAndName()).isDir());
}

}  // namespace
