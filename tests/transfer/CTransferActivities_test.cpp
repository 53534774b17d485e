// The rows of the transfer list as the transfer manager builds them.
#include "CTransferQueueWorld.h"

#include "core/CSpace.h"
#include "transfer/CTransferListRoles.h"
#include "support/CLogCapture.h"

using TransferActivities = CTransferQueueTest;
using ActivityRoles = CTransferListRoles;

namespace {

bool addFile(unsigned int id, unsigned int spaceID, const QString& name)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                            "Path, Name) VALUES (?, ?, 1, 4, 1000.0, ?, '/Reports/', ?)"),
                             {id, spaceID, QByteArray("F") + QByteArray::number(id).rightJustified(31, '0'), name});
}

const CTransferActivityID kUploads(CTransferTypes::Upload, 3, QByteArray(), 0, 0);
const CTransferActivityID kDownloads(CTransferTypes::Download, 3, QByteArray(), 0, 0);

} // namespace

TEST_F(TransferActivities, onlyBlobTransfersMakeGroupRowsUploadsFirst)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(addFile(1, 3, QStringLiteral("a.txt")));
    QList<CUploadResource> messages = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, messages));
    EXPECT_TRUE(manager().getActivities(QSet<unsigned int>()).isEmpty());

    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 2048, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_TRUE(addUploadRow(50, 4, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'), 100));
    manager().initialize();
    const QList<QMap<int, QVariant>> rows = manager().getActivities(QSet<unsigned int>());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value(ActivityRoles::Type).toInt(), static_cast<int>(CTransferTypes::Upload));
    EXPECT_EQ(rows.at(1).value(ActivityRoles::TransferActivityID).value<CTransferActivityID>(), kDownloads);
    EXPECT_EQ(rows.at(1).value(ActivityRoles::Message).toString(), QStringLiteral("1 file(s) downloading."));
    EXPECT_EQ(rows.at(1).value(ActivityRoles::TransferProgressTotal).toString(),
              rows.at(1).value(ActivityRoles::Size).toString());
    EXPECT_EQ(manager().getActivities({4}).size(), 1);
}

TEST_F(TransferActivities, aPausedDirectionShowsItAtOnceAndDownloadsOffOnlyWhenNothingElseApplies)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(addFile(1, 3, QStringLiteral("a.txt")));
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_TRUE(manager().pauseAll(3, CTransferTypes::Download));
    QMap<int, QVariant> row = manager().getActivity(kDownloads);
    EXPECT_EQ(row.value(ActivityRoles::IconUrl).toString(), QStringLiteral("pause"));
    EXPECT_TRUE(row.value(ActivityRoles::IsPaused).toBool());

    ASSERT_TRUE(world().space(3)->setDownloadNetworkConnection(CNetworkState::NC_None));
    row = manager().getActivity(kDownloads);
    EXPECT_EQ(row.value(ActivityRoles::StatusText).toString(), QStringLiteral("Automatic File Download Off"));
    // An earlier line wins: transfers switched off.
    ASSERT_TRUE(world().space(3)->setTransferStateInDB(false));
    row = manager().getActivity(kDownloads);
    EXPECT_EQ(row.value(ActivityRoles::StatusText).toString(), QStringLiteral("Synchronization Off"));
    EXPECT_FALSE(row.value(ActivityRoles::TransferEnabled).toBool());
}

TEST_F(TransferActivities, anEntryOfThreeVersionsGivesThreeDetailRows)
{
    for (unsigned int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(addVersion(id, 3, gid('a'), 100 * id));
        ASSERT_TRUE(addFile(id, 3, QStringLiteral("f%1.txt").arg(id)));
    }
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 300, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    const unsigned int transferID = manager().getNextDownload(3, false, false).getID();
    const QList<CTransferActivityID> ids = manager().getDetailActivityIDs(kDownloads);
    ASSERT_EQ(ids.size(), 3);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(ids.at(static_cast<int>(i)), CTransferActivityID(CTransferTypes::Download, 3, gid('a'), transferID, i + 1));
    const QList<QMap<int, QVariant>> rows = manager().getActivityDetails(kDownloads);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(1).value(ActivityRoles::Message).toString(), QStringLiteral("/Reports/f2.txt"));
    EXPECT_TRUE(rows.at(1).value(ActivityRoles::IsDetail).toBool());
    EXPECT_EQ(manager().getActivity(ids.at(2)).value(ActivityRoles::TransferActivityID).value<CTransferActivityID>(),
              ids.at(2));

    // A version the cache cannot load gives an empty row all the same.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_version WHERE ID = 2")));
    CLogCapture log;
    EXPECT_TRUE(manager().getActivityDetails(kDownloads).at(1).isEmpty());

    QPair<unsigned int, unsigned int> counts = manager().getTransferVersionCount(0, nullptr);
    EXPECT_EQ(counts, qMakePair(3u, 0u));
}

TEST_F(TransferActivities, openGroupsAreFoundWhateverTheOrderTheyCameIn)
{
    const CTransferActivityID other(CTransferTypes::Upload, 4, QByteArray(), 0, 0);
    EXPECT_FALSE(manager().detailsRequested(kUploads));
    manager().setDetailsRequested({other, kDownloads, kUploads});
    EXPECT_TRUE(manager().detailsRequested(kUploads));
    EXPECT_TRUE(manager().detailsRequested(kDownloads));
    EXPECT_FALSE(manager().detailsRequested(CTransferActivityID(CTransferTypes::Download, 4, QByteArray(), 0, 0)));
}

// A blob the message builder queues comes without its versions, as the
// builder does not look them up: the list counts it by the versions of its
// package all the same, from the moment it is queued, while it waits for its
// first byte, runs, and waits to be tried again after its server refused it.
TEST_F(TransferActivities, aBlobQueuedWithoutItsVersionsShowsAsAnUploadUntilItEnds)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a'), 4096));
    ASSERT_TRUE(addFile(1, 3, QStringLiteral("a.txt")));
    QList<CUploadResource> queued = {upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'), 4096),
                                     upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m'))};
    ASSERT_TRUE(queued.first().getVersionIDs().isEmpty());
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, queued));
    const auto uploadRow = [this]() {
        const QList<QMap<int, QVariant>> rows = manager().getActivities(QSet<unsigned int>{3});
        return rows.size() == 1 ? rows.first() : QMap<int, QVariant>();
    };

    QMap<int, QVariant> row = uploadRow();
    ASSERT_FALSE(row.isEmpty()) << "no row for a queued upload";
    EXPECT_EQ(row.value(ActivityRoles::TransferActivityID).value<CTransferActivityID>(), kUploads);
    EXPECT_EQ(row.value(ActivityRoles::Message).toString(), QStringLiteral("1 file(s) uploading."));
    EXPECT_EQ(row.value(ActivityRoles::TransferProgress).toFloat(), 0.0f);
    EXPECT_TRUE(row.value(ActivityRoles::TransferEnabled).toBool());
    EXPECT_FALSE(row.value(ActivityRoles::IsPaused).toBool());
    ASSERT_EQ(manager().getActivityDetails(kUploads).size(), 1);

    // Running: its progress.
    const CUploadResource running = manager().getNextUpload(3, true, false);
    ASSERT_EQ(running.getGlobalID(), gid('a'));
    manager().updateProgress(CProgressReference(CTransferTypes::Upload, 3, running.getID(), gid('a')), 1024, 4096);
    row = uploadRow();
    EXPECT_FLOAT_EQ(row.value(ActivityRoles::TransferProgress).toFloat(), 0.25f);

    // Refused by its server: handed back to wait for the next try, still shown.
    manager().uploadStopped(3, running.getID());
    EXPECT_FALSE(uploadRow().isEmpty());

    // The same after a restart, which reads the versions from the database.
    restart();
    EXPECT_FALSE(uploadRow().isEmpty());
    EXPECT_EQ(manager().getActivityDetails(kUploads).size(), 1);
}
