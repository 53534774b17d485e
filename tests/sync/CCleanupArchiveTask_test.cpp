// What a package is needed for, as the clean-up works it out from the rows
// that use it, and what the package check then does with the package: its
// file, its row, its versions and the size totals.
#include "CArchiveWorld.h"
#include "CCleanupArchiveTaskTesting.h"

#include "snapshots/CSnapshot.h"
#include "support/CLogCapture.h"
#include "sync/CCleanupArchiveTask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kVisible = 4;
constexpr quint32 kTrashed = 2;
constexpr quint32 kVirtual = 32;
constexpr quint32 kOfflineAvailable = 128;
constexpr quint32 kVersionOffline = 16;
constexpr quint32 kArchived = 4;

class PackageStatusTest : public ::testing::Test
{
protected:
    CArchiveWorld world;

    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    static bool addFile(quint32 id, quint32 flags, quint32 current, quint32 inFS)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, 3, 1, ?, 1.0e12, ?, '/', ?, ?, ?)"),
            {id, flags | kVisible, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(),
             QStringLiteral("f%1.txt").arg(id), current, inFS});
    }
    static bool addVersion(quint32 id, quint32 fileID, const QByteArray& resource, quint32 flags)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, 3, ?, 1, 1000.0, 10, 1, ?, ?, ?, ?)"),
            {id, fileID, flags, QByteArray(16, 'f'), entryName(int(id)).toLatin1(), resource});
    }
    static CVersionCache::Status status(char resource)
    {
        return CCleanupArchiveTask::updateStatus(3, resourceID(resource), CVersionCache::S_DOWNLOADED);
    }
};

TEST_F(PackageStatusTest, worksOutWhatEachPackageIsNeededFor)
{
    // A: current and in the file system; B: an old version; C: a trashed
    // file's current version; D: a virtual file's current version; E: the
    // current version not on disk of a plain file; N: nobody.
    ASSERT_TRUE(addFile(1, 0, 1, 1) && addVersion(1, 1, resourceID('A'), 0));
    ASSERT_TRUE(addFile(2, 0, 3, 3) && addVersion(2, 2, resourceID('B'), 0) && addVersion(3, 2, resourceID('Z'), 0));
    ASSERT_TRUE(addFile(4, kTrashed, 4, 0) && addVersion(4, 4, resourceID('C'), 0));
    ASSERT_TRUE(addFile(5, kVirtual, 5, 0) && addVersion(5, 5, resourceID('D'), 0));
    ASSERT_TRUE(addFile(6, 0, 6, 0) && addVersion(6, 6, resourceID('E'), 0));
    EXPECT_EQ(status('A'), CVersionCache::S_CURRENT_AND_IN_FS);
    EXPECT_EQ(status('B'), CVersionCache::S_OLD_OR_TRASHED);
    EXPECT_EQ(status('C'), CVersionCache::S_OLD_OR_TRASHED);
    EXPECT_EQ(status('D'), CVersionCache::S_META);
    EXPECT_EQ(status('E'), CVersionCache::S_UPLOADED);
    EXPECT_EQ(status('N'), CVersionCache::S_UNUSED);

    CLogCapture log;
    EXPECT_EQ(CCleanupArchiveTask::updateStatus(3, resourceID('A'), CVersionCache::S_NEW), CVersionCache::S_NEW);
    EXPECT_EQ(log.assertions(), 1);
}

TEST_F(PackageStatusTest, aLaterRowWantedOfflineKeepsThePackage)
{
    // The first row alone would settle on "uploaded"; the second row's
    // version is wanted offline and must keep the package.
    ASSERT_TRUE(addFile(1, 0, 1, 0) && addVersion(1, 1, resourceID('S'), 0));
    ASSERT_TRUE(addFile(2, 0, 9, 0) && addVersion(2, 2, resourceID('S'), kVersionOffline));
    EXPECT_EQ(status('S'), CVersionCache::S_OFFLINE_AVAILABLE);

    ASSERT_TRUE(addFile(3, kOfflineAvailable, 3, 0) && addVersion(3, 3, resourceID('O'), 0));
    EXPECT_EQ(status('O'), CVersionCache::S_OFFLINE_AVAILABLE);
}

TEST(PackageCheckLimits, comeFromTheTwoSettingsOrTheUsersRequest)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    struct Case
    {
        bool userRequested;
        long long timeout, interval, statusAge, accessAge;
    };
    const Case cases[] = {
        {false, 300, 120, 60, 300},
        {false, 300, 900, 300, 300},
        {false, 1800, 900, 450, 1800},
        {true, 300, 120, 10, 10},
    };
    for (const Case& c : cases) {
        QDateTime statusLimit;
        QDateTime accessLimit;
        CCleanupArchiveTask::checkLimits(now, c.userRequested, c.timeout, c.interval, statusLimit, accessLimit);
        EXPECT_EQ(statusLimit.secsTo(now), c.statusAge) << c.timeout << " " << c.interval;
        EXPECT_EQ(accessLimit.secsTo(now), c.accessAge) << c.timeout << " " << c.interval;
    }
}

class PackageCheckTest : public PackageStatusTest
{
protected:
    std::unique_ptr<CTestCleanupTask> task = CTestCleanupTask::make();

    static qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
    // A package file of `size` bytes and its row; ages in seconds, -1 for
    // the start of 1970.
    void addPackage(char c, CVersionCache::Status status, int size, int statusAge, int accessAge)
    {
        const QString path = world.packagePath(resourceID(c)).absolutePathAndName();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, c));
        file.close();
        ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID(c), status, size));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_package SET StatusUpdateTime = ?, AccessTime = ? WHERE ResourceID = ?"),
            {statusAge < 0 ? 1.0 : double(nowMs() - statusAge * 1000LL),
             accessAge < 0 ? 1.0 : double(nowMs() - accessAge * 1000LL), resourceID(c)}));
    }
    bool packageFileExists(char c) const
    {
        return QFileInfo::exists(world.packagePath(resourceID(c)).absolutePathAndName());
    }
    static double statusTime(char c)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT StatusUpdateTime FROM tbl_package WHERE ResourceID = ?"),
                                   {resourceID(c)})
            .toDouble();
    }
    bool check()
    {
        EXPECT_TRUE(world.archive()->refreshCurrentTotalPackageSizes(true));
        return task->inRun([this] { return task->cleanupPackages(); });
    }
    ArchiveManagerSizeInfo totals() const { return world.archive()->getTotalCacheSizes(); }
};

TEST_F(PackageCheckTest, theUsersRequestTakesPackagesTenSecondsOld)
{
    ASSERT_TRUE(addFile(1, 0, 1, 0) && addVersion(1, 1, resourceID('D'), kArchived));
    addPackage('D', CVersionCache::S_DOWNLOADED, 50, 11, 11);
    task->setFlags(true, false, false);
    EXPECT_TRUE(world.archive()->refreshCurrentTotalPackageSizes(true));
    const qint64 cleanable = totals().m_CleanablePackageSize;

    EXPECT_TRUE(task->inRun([this] { return task->cleanupPackages(); }));
    EXPECT_FALSE(packageFileExists('D'));
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('D')), int(CVersionCache::S_ON_SERVER));
    EXPECT_EQ(CArchiveWorld::versionFlags(1) & kArchived, 0u);
    EXPECT_EQ(totals().m_CleanablePackageSize, cleanable - 50);
}

TEST_F(PackageCheckTest, eachPackageIsRemovedOrKeptByWhatItIsNeededFor)
{
    // A: current and in the file system. O: no longer wanted offline, read
    // just now. K: still wanted offline. N: nobody's. W: not uploaded yet.
    // L: a later row wants it offline. S: an uploaded snapshot's, read just
    // now.
    ASSERT_TRUE(addFile(1, 0, 1, 1) && addVersion(1, 1, resourceID('A'), kArchived));
    ASSERT_TRUE(addFile(2, 0, 2, 0) && addVersion(2, 2, resourceID('O'), kArchived));
    ASSERT_TRUE(addFile(3, kOfflineAvailable, 3, 0) && addVersion(3, 3, resourceID('K'), kArchived));
    ASSERT_TRUE(addFile(4, 0, 4, 0) && addVersion(4, 4, resourceID('L'), kArchived));
    ASSERT_TRUE(addFile(5, 0, 9, 0) && addVersion(5, 5, resourceID('L'), kArchived | kVersionOffline));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_snapshot (SpaceID, DatabaseVersion, SnapshotPhase, CreateTime, GlobalID, "
                       "ResourceID, CreatorGlobalID, KernelVersion, SpaceLogPosition) "
                       "VALUES (3, 1, ?, 1.0e12, 'snap', ?, 'me', '1', '0')"),
        {int(CSnapshot::Uploaded), resourceID('S')}));
    addPackage('A', CVersionCache::S_DOWNLOADED, 10, -1, -1);
    addPackage('O', CVersionCache::S_OFFLINE_AVAILABLE, 20, -1, 0);
    addPackage('K', CVersionCache::S_OFFLINE_AVAILABLE, 30, -1, -1);
    addPackage('N', CVersionCache::S_UPLOADED, 40, -1, -1);
    addPackage('W', CVersionCache::S_NEW, 50, -1, -1);
    addPackage('L', CVersionCache::S_DOWNLOADED, 60, -1, -1);
    addPackage('S', CVersionCache::S_OFFLINE_AVAILABLE, 70, -1, 0);
    ASSERT_TRUE(world.archive()->refreshCurrentTotalPackageSizes(true));
    const ArchiveManagerSizeInfo before = totals();
    const double start = double(nowMs());

    EXPECT_TRUE(check());
    struct Expected
    {
        char id;
        CVersionCache::Status status;
        bool file;
        bool touched;
    };
    const Expected expected[] = {
        {'A', CVersionCache::S_ON_SERVER, false, true},      {'O', CVersionCache::S_UPLOADED, true, true},
        {'K', CVersionCache::S_OFFLINE_AVAILABLE, true, true}, {'N', CVersionCache::S_ON_SERVER, false, true},
        {'W', CVersionCache::S_NEW, true, false},             {'L', CVersionCache::S_OFFLINE_AVAILABLE, true, true},
        {'S', CVersionCache::S_UPLOADED, true, true},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(CArchiveWorld::packageStatus(resourceID(e.id)), int(e.status)) << e.id;
        EXPECT_EQ(packageFileExists(e.id), e.file) << e.id;
        EXPECT_EQ(statusTime(e.id) >= start, e.touched) << e.id;
    }
    EXPECT_EQ(CArchiveWorld::versionFlags(1) & kArchived, 0u);
    EXPECT_EQ(CArchiveWorld::versionFlags(2) & kArchived, kArchived);
    // A and N leave the cleanable total, O and S move into it, L leaves it
    // for the kept ones.
    EXPECT_EQ(totals().m_CleanablePackageSize, before.m_CleanablePackageSize - 10 - 40 + 20 + 70 - 60);
    EXPECT_EQ(totals().m_NonCleanablePackageSize, before.m_NonCleanablePackageSize - 20 - 70 + 60);

    // Checked just now: nothing is read again.
    EXPECT_TRUE(check());
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('O')), int(CVersionCache::S_UPLOADED));
}

TEST_F(PackageCheckTest, aPageThatRollsBackKeepsItsFiles)
{
    ASSERT_TRUE(addFile(1, 0, 1, 1) && addVersion(1, 1, resourceID('R'), kArchived));
    ASSERT_TRUE(addFile(2, 0, 2, 0) && addVersion(2, 2, resourceID('O'), kArchived));
    addPackage('R', CVersionCache::S_DOWNLOADED, 10, -1, -1);
    addPackage('O', CVersionCache::S_OFFLINE_AVAILABLE, 20, -1, 0);
    // The page's second change cannot be stored.
    const quint32 rowO =
        CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_package WHERE ResourceID = ?"), {resourceID('O')})
            .toUInt();
    ASSERT_NE(rowO, 0u);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER refuseO BEFORE UPDATE ON tbl_package WHEN "
                                                 "NEW.ID = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                      .arg(rowO)));
    ASSERT_TRUE(world.archive()->refreshCurrentTotalPackageSizes(true));
    const ArchiveManagerSizeInfo before = totals();

    EXPECT_FALSE(check());
    EXPECT_TRUE(packageFileExists('R')) << "the row still says the package is here";
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('R')), int(CVersionCache::S_DOWNLOADED));
    EXPECT_EQ(CArchiveWorld::versionFlags(1) & kArchived, kArchived);
    EXPECT_EQ(totals().m_CleanablePackageSize, before.m_CleanablePackageSize);
    EXPECT_EQ(totals().m_NonCleanablePackageSize, before.m_NonCleanablePackageSize);

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER refuseO")));
    EXPECT_TRUE(check());
    EXPECT_FALSE(packageFileExists('R'));
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('R')), int(CVersionCache::S_ON_SERVER));
}

TEST_F(PackageCheckTest, aPackageOfAVanishedSpaceDoesNotStopTheCheck)
{
    ASSERT_TRUE(addFile(1, 0, 1, 1) && addVersion(1, 1, resourceID('A'), kArchived));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_package (SpaceID, ResourceID, Status, "
                                                 "StatusUpdateTime, AccessTime, Size, ErrorStatus) "
                                                 "VALUES (77, ?, ?, 1.0, 1.0, 5, 0)"),
                                  {resourceID('G'), int(CVersionCache::S_DOWNLOADED)}));
    addPackage('A', CVersionCache::S_DOWNLOADED, 10, -1, -1);

    EXPECT_TRUE(check());
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('G')), int(CVersionCache::S_ON_SERVER));
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('A')), int(CVersionCache::S_ON_SERVER));
    EXPECT_FALSE(packageFileExists('A'));
}

} // namespace
