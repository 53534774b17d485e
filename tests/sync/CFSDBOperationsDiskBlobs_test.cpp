// Where the content of a version comes from: the offline cache, the local
// folder (only while it still holds the recorded content), the backup folder
// of a Space being restored, and the import of a new version's blob.
#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "sync/CWorkingCacheManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray md5Of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

QByteArray readBlobFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

CDBVersion addVersion(const CDBFile& file, const QByteArray& bytes, CDBVersionFlag::Flags flags)
{
    CDBVersion version;
    version.setSpaceID(CFSDBWorld::kSpaceID);
    version.setFileID(file.getID());
    version.setCreatorID(CFSDBWorld::kOtherDeviceID);
    version.setGlobalID(file.getGlobalID().left(30) + "VV");
    version.setResourceID(file.getGlobalID().left(30) + "RR");
    version.setSize(bytes.size());
    version.setFingerprint(md5Of(bytes));
    version.setFlags(flags);
    EXPECT_TRUE(version.commitDB());
    return version;
}

// A task that holds a part of the working cache while an import asks.
class CImportCacheHolder : public CTask
{
public:
    void performTask() override {}

protected:
    CImportCacheHolder() : CTask(T_Downloader, QStringLiteral("ImportCacheHolder"), QStringLiteral("holds"), -1) {}
};

} // namespace

TEST(CFSDBOperationsDiskBlobs, anOfflineVersionWithoutItsCopyIsAHardNo)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
    const CDBVersion version =
        addVersion(file, "content", CDBVersionFlag::Flags(CDBVersionFlag::OfflineArchived | CDBVersionFlag::Archived));
    // Even with the folder holding the version, nothing else is tried.
    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt"), "content"));
    file.setCurrentVersionIDInFS(version.getID());
    const QString target = world.outside() + QStringLiteral("/blob");
    CRunnableOps ops(world.space(), nullptr);
    EXPECT_FALSE(ops.getBlob(version, file, CPath(target), true));
    EXPECT_EQ(log.assertions(QStringLiteral("CFile(blobName).exists()")), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Success); // getBlob sets no status
}

TEST(CFSDBOperationsDiskBlobs, theFolderGivesOnlyTheRecordedContent)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
    const CDBVersion version = addVersion(file, "content", CDBVersionFlag::Flags());
    file.setCurrentVersionIDInFS(version.getID());
    const QString target = world.outside() + QStringLiteral("/blob");
    CRunnableOps ops(world.space(), nullptr);

    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt"), "content"));
    EXPECT_TRUE(ops.getBlob(version, file, CPath(target), false));
    EXPECT_EQ(readBlobFile(target), QByteArray("content"));

    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt"), "CONTENT"));
    EXPECT_FALSE(ops.getBlob(version, file, CPath(target), false));
    EXPECT_EQ(log.count(QStringLiteral("incorrenct file hash, removing")), 1);
    EXPECT_FALSE(QFileInfo::exists(target));

    // A link in place of the file is not read.
    ASSERT_TRUE(world.writeFile(QStringLiteral("../outside/secret"), "content"));
    ASSERT_TRUE(QFile::remove(world.root() + QStringLiteral("/a.txt")));
    ASSERT_TRUE(QFile::link(world.outside() + QStringLiteral("/secret"), world.root() + QStringLiteral("/a.txt")));
    EXPECT_FALSE(ops.getBlob(version, file, CPath(target), false));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(CFSDBOperationsDiskBlobs, theBackupCopyMustHoldTheVersion)
{
    QTemporaryDir backup;
    ASSERT_TRUE(backup.isValid());
    CFSDBWorld world({{QStringLiteral("BackupSpaceRoot"), backup.path()}});
    ASSERT_TRUE(world.isValid());
    CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/d/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
    const CDBVersion version = addVersion(file, "content", CDBVersionFlag::Flags());
    ASSERT_TRUE(QDir().mkpath(backup.path() + QStringLiteral("/d")));
    const QString inBackup = backup.path() + QStringLiteral("/d/a.txt");
    const QString target = world.outside() + QStringLiteral("/restored");
    CRunnableOps ops(world.space(), nullptr);

    {
        QFile same(inBackup);
        ASSERT_TRUE(same.open(QIODevice::WriteOnly));
        same.write("CONTENT"); // the same size, another fingerprint
    }
    EXPECT_FALSE(ops.copyBlobFromBackup(file, version, CPath(target), false));
    EXPECT_FALSE(QFileInfo::exists(target));

    {
        QFile right(inBackup);
        ASSERT_TRUE(right.open(QIODevice::WriteOnly));
        right.write("content");
    }
    EXPECT_TRUE(ops.copyBlobFromBackup(file, version, CPath(target), true));
    EXPECT_EQ(readBlobFile(target), QByteArray("content"));
    EXPECT_FALSE(QFileInfo::exists(inBackup));
}

// An import the working cache cannot take: when its budget is spent it
// ends with Abort (a clean-up may make room), when the data volume itself
// lacks the room it ends with Error before the copy starts. Neither logs an
// assertion or changes the version.
TEST(CFSDBOperationsDiskBlobs, importWithoutWorkingCacheOrDiskRoomChangesNothing)
{
    struct Case
    {
        const char* what;
        qint64 size;
        bool budgetSpent;
        CFSDBOperations::Status status;
        const char* warning;
    };
    const Case cases[] = {
        {"the budget spent", 7, true, CFSDBOperations::Abort, "importing blob aborted, no free working cache"},
        // far more than any disk holds
        {"the disk", Q_INT64_C(1) << 60, false, CFSDBOperations::Error,
         "importing blob refused, not enough free disk space:"},
    };
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt"), "content"));
    CWorkingCacheManager* cache = CWorkingCacheManager::instance();
    const std::unique_ptr<CTask> holder(CTask::create<CImportCacheHolder>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.budgetSpent) {
            // Another task holds all of a budget of its own size, on a disk
            // with room to spare.
            CWorkingCacheManager::setVolumeFreeSource([](qint64& freeBytes) {
                freeBytes = Q_INT64_C(1) << 40;
                return true;
            });
            CSettings::instance()->setSetting(CSetting::WorkingSetSize,
                                              static_cast<long long>(CWorkingCacheManager::c_MinimumTotalCacheSize));
            cache->updateConfiguredCacheSizes(false);
            ASSERT_TRUE(cache->reserveCache(holder.get(), cache->getTotalCacheSizes().m_FreeCache,
                                            CWorkingCacheReservation::RT_Transfer));
        }
        CLogCapture log;
        CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), QString::fromLatin1(c.what), CDBFileFlag::Visible);
        CDBVersion version = addVersion(file, "content", CDBVersionFlag::Flags());
        version.setSize(c.size);
        const CDBVersion before = version;
        CRunnableOps ops(world.space(), nullptr);
        const CPath source(world.root() + QStringLiteral("/a.txt"));
        EXPECT_FALSE(ops.importBlob(file, version, source));
        EXPECT_EQ(ops.getStatus(), c.status);
        EXPECT_EQ(log.count(QString::fromLatin1(c.warning)), 1);
        // Either refusal is one for room, for the one who asked for the
        // import (the API's upload), once.
        EXPECT_TRUE(CWorkingCacheManager::takeRefusedForRoom(source));
        EXPECT_FALSE(CWorkingCacheManager::takeRefusedForRoom(source));
        EXPECT_EQ(log.assertions(), 0);
        EXPECT_EQ(version.getFlags(), before.getFlags());
        EXPECT_EQ(version.getResourceID(), before.getResourceID());
        EXPECT_EQ(version.getFingerprint(), before.getFingerprint());

        cache->resetConfirmedCacheReservation(holder.get());
        cache->resetUnconfirmedCacheReservation(nullptr);
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        CSettings::instance()->setSetting(CSetting::WorkingSetSize, -1LL);
        cache->updateConfiguredCacheSizes(false);
    }
}
