// The working cache: its configured limits, admission of reservations, the
// restart of refused tasks and the start-up sweep of the transfer-out folder.
#include "CArchiveWorld.h"

#include "core/CTask.h"
#include "core/CTaskQueue.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "sync/CResourceReservation.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CTransferTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<qint64> s_VolumeFree{0};
std::atomic<int> s_VolumeLooks{0};
QDateTime s_CacheNow;

bool testVolume(qint64& freeBytes)
{
    ++s_VolumeLooks;
    freeBytes = s_VolumeFree.load();
    return true;
}

QDateTime cacheClock() { return s_CacheNow; }

class CWaitingTask : public CTask
{
public:
    void performTask() override {}

protected:
    CWaitingTask()
        : CTask(T_Downloader, QStringLiteral("WaitingTask"), QStringLiteral("waits for cache"), -1)
    {
    }
};

class WorkingCacheTest : public ::testing::Test
{
protected:
    CArchiveWorld world;
    std::unique_ptr<CTask> first{CTask::create<CWaitingTask>()};
    std::unique_ptr<CTask> second{CTask::create<CWaitingTask>()};

    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        s_VolumeFree = 100LL * 1024 * 1024 * 1024;
        s_VolumeLooks = 0;
        s_CacheNow = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        CWorkingCacheManager::setVolumeFreeSource(testVolume);
        CWorkingCacheManager::setClock(cacheClock);
        configure(1073741824, 25);
    }
    void TearDown() override
    {
        manager()->resetUnconfirmedCacheReservation(first.get());
        manager()->resetUnconfirmedCacheReservation(second.get());
        manager()->decreaseTransferPackageSize(1LL << 50, 1LL << 50, 1LL << 50);
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        CWorkingCacheManager::setClock(nullptr);
    }

    static CWorkingCacheManager* manager() { return CWorkingCacheManager::instance(); }

    static void configure(qint64 total, int percentage)
    {
        CSettings::instance()->setSetting(CSetting::WorkingSetSize, static_cast<long long>(total));
        CSettings::instance()->setSetting(CSetting::VersionCachePercentage, percentage);
        manager()->updateConfiguredCacheSizes(true);
    }

    void writeTransferOut(const QString& relative, qint64 size)
    {
        const QString path = CArchiveWorld::dataFolder() + QStringLiteral("/transferOut/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(size), 'u'));
    }
    static bool queueUpload(const QByteArray& globalID, int type)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferout (SpaceID, Type, Flags, Size, BlobMD5, "
                                                "GlobalID) VALUES (3, ?, 0, 1, ?, ?)"),
                                 {type, QByteArray(16, 'm'), globalID});
    }
};

TEST_F(WorkingCacheTest, configuredSizesAreBoundedAndAutomaticFollowsTheDisk)
{
    CLogCapture log;
    s_VolumeFree = 1000000000;
    configure(-1, 25);
    EXPECT_EQ(manager()->getConfiguredTotalCacheSize(), 800000000) << "use (none) + 0.8 x free";

    configure(300000000, 60);
    EXPECT_EQ(manager()->getConfiguredTotalCacheSize(), 524288000);
    EXPECT_EQ(manager()->getConfiguredVersionCachePercentage(), 50);
    configure(1073741824, -5);
    EXPECT_EQ(manager()->getConfiguredVersionCachePercentage(), 0);
    EXPECT_EQ(log.assertions("m_ConfiguredTotalCacheSize >= 524288000"), 1);

    EXPECT_EQ(CWorkingCacheManager::getDefaultWorkingSetSizeLimits().last(), -1);
    EXPECT_EQ(CWorkingCacheManager::getDefaultVersionCacheLimits().keys(), (QList<int>{0, 10, 25, 50}));
}

TEST_F(WorkingCacheTest, transferRequestsUpToTheFreeCacheNeedNoDiskLook)
{
    const WorkingCacheManagerSizeInfo info = manager()->getTotalCacheSizes();
    ASSERT_EQ(info.m_VersionCacheLimit, 268435456);
    ASSERT_EQ(info.m_FreeCache, 805306368);

    {
        CWorkingCacheReservation exact(first.get(), info.m_FreeCache, CWorkingCacheReservation::RT_Transfer);
        EXPECT_TRUE(exact.isConfirmed());
        EXPECT_EQ(s_VolumeLooks.load(), 0);
    }

    const qint64 more = info.m_FreeCache + 1;
    s_VolumeFree = qint64(double(more) * 1.1) + 1;
    {
        CWorkingCacheReservation grown(first.get(), more, CWorkingCacheReservation::RT_Transfer);
        EXPECT_TRUE(grown.isConfirmed()) << "the disk has more than 1.1 times the request";
        EXPECT_EQ(s_VolumeLooks.load(), 1);
    }

    s_VolumeFree = qint64(double(more) * 1.1) - 1;
    CLogCapture log;
    CWorkingCacheReservation refused(second.get(), more, CWorkingCacheReservation::RT_Transfer);
    EXPECT_FALSE(refused.isConfirmed());
    EXPECT_TRUE(second->hasUnconfirmedCacheReservation());
    EXPECT_EQ(log.count(QStringLiteral("not enough free disk space:")), 1);
}

TEST_F(WorkingCacheTest, localRequestsNeedMoreThanHalfTheTransferShareFree)
{
    const WorkingCacheManagerSizeInfo info = manager()->getTotalCacheSizes();
    const qint64 half = info.m_TransferShare / 2;
    CWorkingCacheReservation transfer(first.get(), info.m_FreeCache - half, CWorkingCacheReservation::RT_Transfer);
    ASSERT_TRUE(transfer.isConfirmed());
    ASSERT_EQ(manager()->getTotalCacheSizes().m_FreeCache, half);
    CWorkingCacheReservation local(second.get(), 1, CWorkingCacheReservation::RT_Local);
    EXPECT_FALSE(local.isConfirmed()) << "exactly half is not enough";

    transfer.moveReservationToTransfer(10, 0, 10, 0);
    EXPECT_EQ(manager()->getTotalCacheSizes().m_TotalTransferOutBlobPackageSize, 10);
    EXPECT_EQ(manager()->totalConfirmedCacheReservationSize(), info.m_FreeCache - half - 10);
}

// Local content (an import, a snapshot) is copied at once: the data volume
// must hold it, with the margin, before the copy starts, whatever the budget
// says; such a refusal says it was the disk. An automatic budget worked out
// while the disk was nearly full follows the disk again at the next local
// request, instead of refusing it until the next check of the volume.
TEST_F(WorkingCacheTest, localRequestsNeedTheDiskItselfAndAnAutomaticBudgetFollowsIt)
{
    const qint64 mib = 1024 * 1024;
    s_VolumeFree = CWorkingCacheManager::localDiskNeed(1000) - 1;
    {
        CLogCapture log;
        CWorkingCacheReservation full(first.get(), 1000, CWorkingCacheReservation::RT_Local);
        EXPECT_FALSE(full.isConfirmed());
        EXPECT_TRUE(full.isDiskFull());
        EXPECT_EQ(log.count(QStringLiteral("not enough free disk space:")), 1);
    }
    s_VolumeFree = CWorkingCacheManager::localDiskNeed(1000);
    {
        CWorkingCacheReservation room(first.get(), 1000, CWorkingCacheReservation::RT_Local);
        EXPECT_TRUE(room.isConfirmed());
        EXPECT_FALSE(room.isDiskFull());
    }

    // 100 MiB of blobs wait for upload; the automatic budget is worked out
    // with 10 MiB free, and the budget, not the disk, refuses.
    CWorkingCacheReservation blobs(first.get(), 100 * mib, CWorkingCacheReservation::RT_Transfer);
    ASSERT_TRUE(blobs.isConfirmed());
    blobs.moveReservationToTransfer(100 * mib, 0, 100 * mib, 0);
    s_VolumeFree = 10 * mib;
    CSettings::instance()->setSetting(CSetting::WorkingSetSize, -1LL);
    manager()->updateConfiguredCacheSizes(false);
    bool diskFull = true;
    EXPECT_FALSE(manager()->reserveCache(second.get(), 1000, CWorkingCacheReservation::RT_Local, &diskFull));
    EXPECT_FALSE(diskFull);

    // Room again: granted at once, with no check of the volume between.
    s_VolumeFree = 1024 * mib;
    EXPECT_TRUE(manager()->reserveCache(second.get(), 1000, CWorkingCacheReservation::RT_Local, &diskFull));
    EXPECT_FALSE(diskFull);
    manager()->resetConfirmedCacheReservation(second.get());
}

TEST_F(WorkingCacheTest, refusedTasksRestartAfterTheCleanUpAndALastingShortageIsLoggedOnce)
{
    // Transfer packages fill the cache: nothing is free.
    CWorkingCacheReservation all(first.get(), 805306368, CWorkingCacheReservation::RT_Transfer);
    ASSERT_TRUE(all.isConfirmed());
    all.moveReservationToTransfer(805306368, 0, 805306368, 0);
    ASSERT_EQ(manager()->getTotalCacheSizes().m_FreeCache, 0);
    EXPECT_FALSE(manager()->reserveCache(second.get(), 10, CWorkingCacheReservation::RT_Local));
    EXPECT_TRUE(second->hasUnconfirmedCacheReservation());

    const auto logRows = []() {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = 61")).toInt();
    };
    manager()->cleanUpFinished();
    EXPECT_FALSE(second->hasUnconfirmedCacheReservation());
    EXPECT_EQ(second->getCurrentScheduleInfo().getQueueType(), int(CTaskQueue::TQ_Schedule)) << "in 5000 ms";
    EXPECT_EQ(manager()->totalUnconfirmedCacheReservationSize(), 0);
    EXPECT_EQ(logRows(), 0);

    const int steps[] = {60, 61, 1};
    const int expected[] = {0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        s_CacheNow = s_CacheNow.addSecs(steps[i]);
        EXPECT_FALSE(manager()->reserveCache(second.get(), 10, CWorkingCacheReservation::RT_Local));
        manager()->cleanUpFinished();
        EXPECT_EQ(logRows(), expected[i]) << "one entry per 120 s of lasting shortage, step " << i;
    }

    // Room again: a waiting transfer task goes to the ASAP queue at once.
    manager()->decreaseTransferPackageSize(0, 805306368, 0);
    second->unschedule();
    EXPECT_FALSE(manager()->reserveCache(second.get(), 1LL << 40, CWorkingCacheReservation::RT_Transfer));
    manager()->cleanUpFinished();
    EXPECT_EQ(second->getCurrentScheduleInfo().getQueueType(), int(CTaskQueue::TQ_Asap));
    second->unschedule();
}

TEST_F(WorkingCacheTest, transferTotalsNeverGoBelowZero)
{
    CLogCapture log;
    manager()->decreaseTransferPackageSize(5, 5, 5);
    const WorkingCacheManagerSizeInfo info = manager()->getTotalCacheSizes();
    EXPECT_EQ(info.m_TotalTransferInPackageSize, 0);
    EXPECT_EQ(info.m_TotalTransferOutBlobPackageSize, 0);
    EXPECT_EQ(info.m_TotalTransferOutMessagePackageSize, 0);
    EXPECT_EQ(info.m_FreeCache, 805306368) << "no free cache made up";
    EXPECT_EQ(log.assertions(), 3);
}

TEST_F(WorkingCacheTest, startUpSweepDeletesUnqueuedUploadsAndKeepsTheRest)
{
    const QByteArray blob = resourceID('B');
    const QByteArray message = resourceID('M');
    const QByteArray meta = resourceID('P');
    const QByteArray orphan = resourceID('O');
    ASSERT_TRUE(queueUpload(blob, CTransferTypes::DB_TRANSFEROUT_BLOB));
    ASSERT_TRUE(queueUpload(message, CTransferTypes::DB_TRANSFEROUT_MESSAGE));
    ASSERT_TRUE(queueUpload(meta, CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA));
    writeTransferOut(QStringLiteral("3/") + QString::fromLatin1(blob), 100);
    writeTransferOut(QStringLiteral("3/") + QString::fromLatin1(message), 20);
    writeTransferOut(QStringLiteral("3/") + QString::fromLatin1(meta), 7);
    writeTransferOut(QStringLiteral("3/") + QString::fromLatin1(orphan), 50);
    writeTransferOut(QStringLiteral("3/") + QString::fromLatin1(blob) + CVersionCache::temporarySuffix(), 30);
    writeTransferOut(QStringLiteral("notaspace/") + QString::fromLatin1(resourceID('N')), 5);

    CLogCapture log;
    manager()->updateConfiguredCacheSizes(true);
    const QString out = CArchiveWorld::dataFolder() + QStringLiteral("/transferOut/");
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("3/") + QString::fromLatin1(blob)));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("3/") + QString::fromLatin1(message)));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("3/") + QString::fromLatin1(meta)));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("3/") + QString::fromLatin1(orphan)));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("3/") + QString::fromLatin1(blob) + CVersionCache::temporarySuffix()));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("notaspace/") + QString::fromLatin1(resourceID('N'))));
    const WorkingCacheManagerSizeInfo info = manager()->getTotalCacheSizes();
    EXPECT_EQ(info.m_TotalTransferOutBlobPackageSize, 100);
    EXPECT_EQ(info.m_TotalTransferOutMessagePackageSize, 20) << "the published meta counts nowhere";
    EXPECT_EQ(log.assertions(), 0);
}

TEST_F(WorkingCacheTest, startUpSweepDeletesNothingWhenTheQueueCannotBeRead)
{
    writeTransferOut(QStringLiteral("3/") + QString::fromLatin1(resourceID('B')), 100);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_transferout RENAME TO tbl_transferout_gone")));
    CLogCapture log;
    manager()->updateConfiguredCacheSizes(true);
    EXPECT_TRUE(QFileInfo::exists(CArchiveWorld::dataFolder() + QStringLiteral("/transferOut/3/") +
                                  QString::fromLatin1(resourceID('B'))));
    EXPECT_EQ(log.count(QStringLiteral("keeping every transfer-out file")), 1);
}

TEST(ResourceReservation, aClaimIsHeldByOneObjectAndFreedOnce)
{
    const QByteArray id = resourceID('R');
    auto claim = std::make_unique<CResourceReservation>(id);
    EXPECT_TRUE(claim->isConfirmed());
    {
        CResourceReservation again(id);
        EXPECT_FALSE(again.isConfirmed()) << "not until the first ends";
    }
    EXPECT_TRUE(CResourceReservation::isReserved(id)) << "the refused claim freed nothing";
    claim->release();
    EXPECT_FALSE(CResourceReservation::isReserved(id));
    {
        CResourceReservation other(id);
        EXPECT_TRUE(other.isConfirmed());
        claim.reset();  // released before: its end frees nothing
        EXPECT_TRUE(CResourceReservation::isReserved(id));
    }
    EXPECT_FALSE(CResourceReservation::isReserved(id));

    CLogCapture log;
    CResourceReservation refused{QByteArray()};
    CResourceReservation secondEmpty{QByteArray()};
    EXPECT_TRUE(refused.isConfirmed()) << "an empty ID is an ID";
    secondEmpty.release();
    EXPECT_EQ(log.assertions("m_Confirmed"), 1);
    EXPECT_TRUE(CResourceReservation::isReserved(QByteArray()));
}

}  // namespace
