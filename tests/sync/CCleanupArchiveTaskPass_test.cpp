// One pass of the clean-up: its result and next schedule, the user's
// request, the import and export folders, and the transfer packages it
// deletes when the working cache is short of room.
#include "CArchiveWorld.h"
#include "CCleanupArchiveTaskTesting.h"

#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "sync/CResourceReservation.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CTransferTypes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QByteArray kDownload = QByteArray("D") + QByteArray(31, '1');
const QByteArray kUpload = QByteArray("U") + QByteArray(31, '2');
const QByteArray kMessage = QByteArray("M") + QByteArray(31, '3');

class CleanupPassTest : public ::testing::Test
{
protected:
    CArchiveWorld world;
    std::unique_ptr<CTestCleanupTask> task = CTestCleanupTask::make();
    int finished = 0;

    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        QObject::connect(task.get(), &CCleanupArchiveTask::userRequestedCleanupFinished, [this] { ++finished; });
        configure(1073741824, 25);
    }
    void TearDown() override
    {
        cache()->decreaseTransferPackageSize(1LL << 50, 1LL << 50, 1LL << 50);
        // The data folder is the whole program's.
        QFile::remove(CArchiveWorld::dataFolder() + QStringLiteral("/cleanup-escape"));
        QDir(CArchiveWorld::dataFolder() + QStringLiteral("/importData")).removeRecursively();
        QDir(CArchiveWorld::dataFolder() + QStringLiteral("/exportData")).removeRecursively();
    }

    static CWorkingCacheManager* cache() { return CWorkingCacheManager::instance(); }
    static void configure(qint64 total, int percentage)
    {
        CSettings::instance()->setSetting(CSetting::WorkingSetSize, static_cast<long long>(total));
        CSettings::instance()->setSetting(CSetting::VersionCachePercentage, percentage);
        cache()->updateConfiguredCacheSizes(true);
    }
    static void write(const QString& path, int size)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, 't'));
    }
    // The working cache counts transfer packages of these sizes.
    void countTransfers(qint64 transferIn, qint64 transferOutBlob)
    {
        ASSERT_TRUE(cache()->reserveCache(task.get(), 0, CWorkingCacheReservation::RT_Transfer));
        cache()->moveReservationToTransfer(task.get(), 0, transferIn, transferOutBlob, 0);
        cache()->resetConfirmedCacheReservation(task.get());
    }
    void blockTransfers(bool blocked)
    {
        world.space()->setEnabled(!blocked);
        world.space()->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
    }
};

TEST_F(CleanupPassTest, transferAmountFollowsTheFreeShare)
{
    struct Case
    {
        qint64 share, free, in, out, expected;
    };
    const Case cases[] = {
        {1000, 400, 150, 100, 200},  // 500 + 100 - 400
        {1000, 400, 50, 100, 150},   // capped by what the transfer packages hold
        {1000, 500, 900, 900, 0},    // half the share is free
        {1000, -100, 1000, 1000, 700},
        {1001, 499, 1000, 0, 101},   // whole bytes: 500 + 100 - 499
    };
    for (const Case& c : cases) {
        WorkingCacheManagerSizeInfo sizes;
        sizes.m_TransferShare = c.share;
        sizes.m_FreeCache = c.free;
        sizes.m_TotalTransferInPackageSize = c.in;
        sizes.m_TotalTransferOutBlobPackageSize = c.out;
        sizes.m_TotalTransferOutMessagePackageSize = 1000000;
        EXPECT_EQ(CCleanupArchiveTask::transferAmountToFree(sizes), c.expected) << c.share << " " << c.free;
    }
}

TEST_F(CleanupPassTest, aCompletedPassAnswersTheUsersRequestOnceAndRemovesTheDataFolders)
{
    const QString import = CArchiveWorld::dataFolder() + QStringLiteral("/importData/x/file");
    const QString exportFile = CArchiveWorld::dataFolder() + QStringLiteral("/exportData/file");
    write(import, 3);
    write(exportFile, 3);

    task->setFlags(true, true, false);
    task->run();
    EXPECT_EQ(task->schedules, (QList<quint64>{300000})) << "setting 13 in seconds";
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(task->isUserRequested());
    EXPECT_FALSE(task->removeImportData());
    EXPECT_FALSE(QFileInfo::exists(CArchiveWorld::dataFolder() + QStringLiteral("/importData")));
    EXPECT_TRUE(QFileInfo::exists(exportFile));
    EXPECT_EQ(world.archive()->getActualCacheSize(), 0) << "the empty folder was measured";

    task->setFlags(false, false, true);
    task->run();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(QFileInfo::exists(exportFile));
    EXPECT_FALSE(task->removeExportData());
}

TEST_F(CleanupPassTest, anInterruptedMeasurementFailsThePassButTheOtherStepsRun)
{
    write(CArchiveWorld::dataFolder() + QStringLiteral("/versionCache/stray"), 10);
    task->setFlags(true, true, false);
    // The first run check lets the pass start, the second one is the
    // walk's first.
    task->failRunCheckAt = 2;
    task->run();
    EXPECT_EQ(task->schedules, (QList<quint64>{60000}));
    EXPECT_EQ(world.archive()->getActualCacheSize(), -1);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(task->isUserRequested()) << "the request waits for a completed pass";
    EXPECT_FALSE(task->removeImportData()) << "the folder step ran (nothing to remove)";

    task->failRunCheckAt = 0;
    task->run();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(QFileInfo::exists(CArchiveWorld::dataFolder() + QStringLiteral("/versionCache/stray")));
    EXPECT_EQ(world.archive()->getActualCacheSize(), 0) << "measured 10, then the junk went";
}

TEST_F(CleanupPassTest, transferPackagesGoOnlyWhileTheirSpaceCannotTransfer)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferload (SpaceID, Type, Flags, Size, "
                                                 "ResourceID) VALUES (3, ?, 0, 10, ?), (3, ?, 0, 10, ?)"),
                                  {int(CTransferTypes::DB_TRANSFEROUT_BLOB), QByteArray("../../cleanup-escape"),
                                   int(CTransferTypes::DB_TRANSFEROUT_BLOB), kDownload}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferout (SpaceID, Type, Flags, Size, BlobMD5, "
                                                 "GlobalID) VALUES (3, ?, 0, 1, ?, ?), (3, ?, 0, 1, ?, ?)"),
                                  {int(CTransferTypes::DB_TRANSFEROUT_BLOB), QByteArray(16, 'm'), kUpload,
                                   int(CTransferTypes::DB_TRANSFEROUT_MESSAGE), QByteArray(16, 'm'), kMessage}));
    write(world.transferIn(kDownload), 10);
    write(world.transferOut(kUpload), 20);
    write(world.transferOut(kMessage), 30);
    write(CArchiveWorld::dataFolder() + QStringLiteral("/cleanup-escape"), 5);

    // More than half the transfer share is taken by transfer packages.
    const WorkingCacheManagerSizeInfo before = cache()->getTotalCacheSizes();
    const qint64 taken = before.m_FreeCache - before.m_TransferShare / 2 + 1000;
    countTransfers(taken - 100, 100);

    // While the Space can transfer, its packages are about to be used.
    blockTransfers(false);
    ASSERT_TRUE(world.space()->isDownloaderRunnable());
    ASSERT_TRUE(world.space()->isTransferOutRunnable());
    task->run();
    EXPECT_EQ(task->schedules, (QList<quint64>{60000})) << "room is still missing";
    EXPECT_TRUE(QFileInfo::exists(world.transferIn(kDownload)));
    EXPECT_TRUE(QFileInfo::exists(world.transferOut(kUpload)));

    blockTransfers(true);
    CLogCapture log;
    task->run();
    EXPECT_EQ(task->schedules, (QList<quint64>{60000})) << "30 bytes freed, far less than asked";
    EXPECT_FALSE(QFileInfo::exists(world.transferIn(kDownload)));
    EXPECT_FALSE(QFileInfo::exists(world.transferOut(kUpload)));
    EXPECT_TRUE(QFileInfo::exists(world.transferOut(kMessage))) << "only blob packages";
    EXPECT_TRUE(QFileInfo::exists(CArchiveWorld::dataFolder() + QStringLiteral("/cleanup-escape")));
    const WorkingCacheManagerSizeInfo after = cache()->getTotalCacheSizes();
    EXPECT_EQ(after.m_TotalTransferInPackageSize, taken - 100 - 10);
    EXPECT_EQ(after.m_TotalTransferOutBlobPackageSize, 100 - 20);
    EXPECT_EQ(log.assertions(), 0);

    // Once enough is free the clean-up interval applies again.
    cache()->decreaseTransferPackageSize(after.m_TotalTransferInPackageSize, after.m_TotalTransferOutBlobPackageSize,
                                         0);
    task->run();
    EXPECT_EQ(task->schedules, (QList<quint64>{300000}));
}

TEST_F(CleanupPassTest, removeTransferPackageRefusesWhatItMustNotTouch)
{
    CLogCapture log;
    EXPECT_FALSE(task->removeTransferPackage(QSharedPointer<CSpace>(), kDownload, false));
    EXPECT_FALSE(task->removeTransferPackage(world.space(), QByteArray(), false));
    EXPECT_EQ(log.assertions(), 2);

    write(world.transferIn(kDownload), 10);
    blockTransfers(true);
    {
        // Another task works on the resource.
        CResourceReservation other(kDownload);
        ASSERT_TRUE(other.isConfirmed());
        EXPECT_FALSE(task->removeTransferPackage(world.space(), kDownload, false));
        EXPECT_TRUE(QFileInfo::exists(world.transferIn(kDownload)));
    }
    EXPECT_TRUE(task->removeTransferPackage(world.space(), kDownload, false));
    EXPECT_FALSE(QFileInfo::exists(world.transferIn(kDownload)));
    EXPECT_EQ(task->freedSoFar(), 10);
    EXPECT_TRUE(task->removeTransferPackage(world.space(), kDownload, false)) << "no file is no failure";
    EXPECT_EQ(task->freedSoFar(), 10);
}

} // namespace

// After a power cut the folder holds less than the package rows say (files
// left empty): the totals are not bent to fit with an assertion. The pass
// drops the rows of packages that are not there and measures the folder
// again, so that the figures agree with the disk.
TEST_F(CleanupPassTest, aCacheSmallerThanItsRowsSayIsCheckedAndMeasuredAgain)
{
    CArchiveManager* archive = world.archive();
    QByteArray ids[2];
    for (int i = 0; i < 2; ++i) {
        QByteArray hash;
        ASSERT_TRUE(world.cache()->copyIn(nullptr, archive, world.source(QString::number(i), QByteArray(40000, char('a' + i))),
                                          entryName(i), ids[i], hash, true));
        ASSERT_TRUE(world.cache()->endPackage(ids[i], false));
    }
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_package SET Status = ?"), {int(CVersionCache::S_UPLOADED)}));
    const qint64 kept = CArchiveWorld::packageSize(ids[1]);
    ASSERT_TRUE(QFile::resize(world.packagePath(ids[0]).absolutePathAndName(), 0));
    ASSERT_TRUE(archive->refreshCurrentTotalPackageSizes(true));
    ASSERT_EQ(archive->getCurrentArchiveSize(false), CArchiveWorld::packageSize(ids[0]) + kept);

    CLogCapture log;
    // A change of the totals that finds the measured size below them.
    archive->setActualCacheSize(kept);
    archive->incCurrentTotalPackageSizes(1, 0);
    EXPECT_EQ(archive->getActualCacheSize(), -1) << "to be measured again, not made up";
    archive->incCurrentTotalPackageSizes(-1, 0);

    EXPECT_TRUE(task->inRun([this] { return task->process(); }));
    EXPECT_EQ(log.assertions("false"), 0);
    EXPECT_EQ(CArchiveWorld::packageStatus(ids[0]), int(CVersionCache::S_ON_SERVER));
    EXPECT_EQ(CArchiveWorld::packageStatus(ids[1]), int(CVersionCache::S_UPLOADED));
    EXPECT_EQ(archive->getCurrentArchiveSize(false), kept);
    EXPECT_GE(archive->getActualCacheSize(), kept);
    EXPECT_GE(archive->getTotalCacheSizes().m_JunkSize, 0);
}
