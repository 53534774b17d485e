// Where the content of a version comes from: the offline cache, the local
// folder (only while it still holds the recorded content), the backup folder
// of a Space being restored, and the import of a new version's blob.
#include "CFSDBOperationsWorld.h"

#include "support/CLogCapture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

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

TEST(CFSDBOperationsDiskBlobs, importWithoutWorkingCacheAbortsAndChangesNothing)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
    CDBVersion version = addVersion(file, "content", CDBVersionFlag::Flags());
    version.setSize(Q_INT64_C(1) << 60); // far more than any disk holds
    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt"), "content"));
    const CDBVersion before = version;
    CRunnableOps ops(world.space(), nullptr);
    EXPECT_FALSE(ops.importBlob(file, version, CPath(world.root() + QStringLiteral("/a.txt"))));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Abort);
    EXPECT_EQ(log.count(QStringLiteral("importing blob aborted, no free working cache")), 1);
    EXPECT_EQ(version.getFlags(), before.getFlags());
    EXPECT_EQ(version.getResourceID(), before.getResourceID());
    EXPECT_EQ(version.getFingerprint(), before.getFingerprint());
}
