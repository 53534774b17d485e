// Cancelling a download through the installed services: the files whose
// blobs lie in the cancelled resource stop being offline-available, in the
// database and not only in a double.
#include "CTransferQueueWorld.h"

#include "support/CLogCapture.h"

using TransferCancelOffline = CTransferQueueTest;

namespace {

constexpr unsigned int kVisible = 4;
constexpr unsigned int kOfflineAvailable = 128;
constexpr unsigned int kVersionOffline = 16;

bool addFile(unsigned int id, const QString& name, unsigned int flags)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                            "Path, Name, CurrentVersionID) VALUES (?, 3, 1, ?, 1.0e12, ?, '/', ?, ?)"),
                             {id, flags, QByteArray("F") + QByteArray::number(id).rightJustified(31, '0'), name, id});
}

unsigned int fileFlags(unsigned int id)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_file WHERE ID = ?"), {id}).toUInt();
}

unsigned int versionFlags(unsigned int id)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = ?"), {id}).toUInt();
}

} // namespace

TEST_F(TransferCancelOffline, cancelledDownloadClearsTheOfflineFlagOfEveryFileInItsResourceOnly)
{
    CTransferManagerSourcesService::install(nullptr);
    // Files 1 and 2 share resource a; file 3 waits for resource b.
    ASSERT_TRUE(addFile(1, QStringLiteral("one.txt"), kVisible | kOfflineAvailable));
    ASSERT_TRUE(addFile(2, QStringLiteral("two.txt"), kVisible | kOfflineAvailable));
    ASSERT_TRUE(addFile(3, QStringLiteral("three.txt"), kVisible | kOfflineAvailable));
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(addVersion(2, 3, gid('a')));
    ASSERT_TRUE(addVersion(3, 3, gid('b')));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET Flags = ? WHERE ID = 1"), {kVersionOffline}));
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_TRUE(manager().downloadBlob(3, gid('b'), 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));

    {
        CLogCapture log;
        manager().cancelDownloads(3, {gid('a')});
        EXPECT_EQ(log.assertions(QStringLiteral("ok")), 0);
    }

    EXPECT_EQ(fileFlags(1), kVisible);
    EXPECT_EQ(fileFlags(2), kVisible);
    EXPECT_EQ(versionFlags(1) & kVersionOffline, 0u);
    EXPECT_EQ(fileFlags(3), kVisible | kOfflineAvailable) << "another resource's file keeps its flag";
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE ResourceID = ?"),
                                  {gid('a')})
                  .toInt(),
              0);
    EXPECT_EQ(manager().getTransferStatus(3, gid('b')), 3);
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}
