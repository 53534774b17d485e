// Loading the queues from the database, the upload queue and the download
// queue of the transfer manager, against a real database file.
#include "CTransferQueueWorld.h"

#include "core/CSpace.h"
#include "db/CDBSnapshot.h"
#include "snapshots/CSnapshot.h"
#include "support/CLogCapture.h"
#include "transfer/CHostTransfer.h"

#include <QFile>
#include <QSignalSpy>

#include <memory>

namespace {

QList<unsigned int> ids(const QList<CUploadResource>& list)
{
    QList<unsigned int> result;
    for (const CUploadResource& entry : list)
        result.append(entry.getID());
    return result;
}

// Hands out every upload of the Space, as the transfer-out task would.
QList<unsigned int> drainUploads(CTransferManager& manager, unsigned int spaceID)
{
    QList<CUploadResource> taken;
    for (CUploadResource next = manager.getNextUpload(spaceID, true, false); next != CUploadResource::s_Empty;
         next = manager.getNextUpload(spaceID, true, false))
        taken.append(next);
    return ids(taken);
}

} // namespace

using TransferQueueLoading = CTransferQueueTest;
using UploadQueue = CTransferQueueTest;
using DownloadQueue = CTransferQueueTest;

// ---- Loading ------------------------------------------------------------------------------------------

TEST_F(TransferQueueLoading, uploadsComeAsBlobsByIDThenEveryOtherTypeByID)
{
    ASSERT_TRUE(addUploadRow(1, 3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('a'), 50));
    ASSERT_TRUE(addUploadRow(2, 3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'), 50));
    ASSERT_TRUE(addUploadRow(3, 3, CTransferTypes::DB_TRANSFERDEL_BLOB, gid('c'), 50));
    ASSERT_TRUE(addUploadRow(4, 3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('d'), 50));
    ASSERT_TRUE(addUploadRow(5, 3, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE, gid('e'), 50));
    restart();
    EXPECT_EQ(drainUploads(manager(), 3), (QList<unsigned int>{2, 4, 1, 3, 5}));
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}

TEST_F(TransferQueueLoading, anEmptyMessageSizeIsTakenFromItsFileAndStored)
{
    const QSharedPointer<CSpace> space = world().space(3);
    const QString message = space->getTransferOutPath(QString::fromLatin1(gid('a'))).absolutePathAndName(false, false);
    QFile file(message);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(77, 'x')), 77);
    file.close();
    ASSERT_TRUE(addUploadRow(1, 3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('a'), 0));
    ASSERT_TRUE(addUploadRow(2, 3, CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA, gid('b'), 0));
    restart();
    QFile::remove(message);

    const CUploadResource first = manager().getNextUpload(3, true, false);
    EXPECT_EQ(first.getSize(), 77);
    EXPECT_EQ(manager().getNextUpload(3, true, false).getSize(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Size FROM tbl_transferout WHERE ID = 1")).toLongLong(), 77);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Size FROM tbl_transferout WHERE ID = 2")).toLongLong(), 0);
}

TEST_F(TransferQueueLoading, downloadsLoadOnlyForResourcesThatAVersionUses)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(addVersion(2, 4, gid('a')));
    ASSERT_TRUE(addDownloadRow(1, 3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'), 10));
    ASSERT_TRUE(addDownloadRow(2, 4, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'), 10));
    ASSERT_TRUE(addDownloadRow(3, 3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('z'), 10));
    restart();

    // One entry for the resource, none for the unused one, whose row stays.
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')) + manager().getTransferStatus(4, gid('a')), 3);
    EXPECT_EQ(manager().getTransferStatus(3, gid('z')), 0);
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 3);
    unsigned int files = 0;
    manager().calculateTotalProgress(3, CTransferTypes::Download, files);
    unsigned int otherFiles = 0;
    manager().calculateTotalProgress(4, CTransferTypes::Download, otherFiles);
    EXPECT_EQ(files + otherFiles, 2u);
}

TEST_F(TransferQueueLoading, rowsWhoseIDsCannotNameAFileStayUnloaded)
{
    CLogCapture log;
    ASSERT_TRUE(addUploadRow(1, 3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, "../../.bashrc", 0));
    ASSERT_TRUE(addUploadRow(2, 3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('b'), 10));
    ASSERT_TRUE(addVersion(1, 3, "../x"));
    ASSERT_TRUE(addDownloadRow(1, 3, CTransferTypes::DB_TRANSFEROUT_BLOB, "../x", 10));
    restart();
    EXPECT_EQ(drainUploads(manager(), 3), QList<unsigned int>{2});
    EXPECT_EQ(manager().getTransferStatus(3, "../x"), 0);
    EXPECT_EQ(log.count(QStringLiteral("unusable")), 2);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 2);
}

TEST_F(TransferQueueLoading, anEmptyDatabaseTellsOnlyThatNothingRuns)
{
    QSignalSpy active(&manager(), &CTransferManager::activeTransfersChanged);
    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    manager().initialize();
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(counted.count(), 0);
    EXPECT_FALSE(manager().hasNextDownload(3, false));
    EXPECT_FALSE(manager().activeTransfers());
}

// ---- Upload queue ------------------------------------------------------------------------------------

TEST_F(UploadQueue, queuedEntriesGetTheirRowIDsAndGoOutInQueueingOrder)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'))};
    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    EXPECT_EQ(counted.count(), 1);
    ASSERT_NE(batch.at(0).getID(), 0u);
    EXPECT_EQ(drainUploads(manager(), 3), ids(batch));
    EXPECT_TRUE(manager().isBlobUploadScheduled(3, gid('b')));
    EXPECT_FALSE(manager().isBlobUploadScheduled(3, gid('m')));
}

TEST_F(UploadQueue, aBatchWithAnUnusableIDOrAMissingSnapshotQueuesNothing)
{
    CLogCapture log;
    QList<CUploadResource> unsafe = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m')),
                                     upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, "../../.bashrc")};
    EXPECT_FALSE(manager().uploadMessageAndBlobs(3, unsafe));
    QList<CUploadResource> snapshot = {upload(3, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE, gid('m')),
                                       upload(3, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB, gid('s'))};
    EXPECT_FALSE(manager().uploadMessageAndBlobs(3, snapshot));
    EXPECT_EQ(log.assertions(QStringLiteral("ok && s.isValid()")), 1);
    EXPECT_EQ(snapshot.at(0).getID(), 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_FALSE(manager().hasNextUpload(3, false));
}

TEST_F(UploadQueue, pausedSpacesAndDelayedEntriesHandOutNothing)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    ASSERT_TRUE(setSpaceFlags(3, CSpace::SF_UploadsPaused));
    EXPECT_EQ(manager().getNextUpload(3, true, false), CUploadResource::s_Empty);
    ASSERT_TRUE(setSpaceFlags(3, 0));
    ASSERT_TRUE(manager().setUploadDelayed({3}, true));
    EXPECT_EQ(manager().getNextUpload(3, true, false), CUploadResource::s_Empty);
    // Paused or delayed, the blob still counts as scheduled.
    EXPECT_TRUE(manager().isBlobUploadScheduled(3, gid('b')));
    EXPECT_TRUE(manager().hasDelayedBlobsInTransferOut({3}, {CTransferTypes::DB_TRANSFEROUT_BLOB}));
}

TEST_F(UploadQueue, aFavouriteSpaceWithWorkHoldsBackTheOthers)
{
    QList<CUploadResource> mine = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('a'))};
    QList<CUploadResource> favourite = {upload(4, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('b'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, mine));
    ASSERT_TRUE(manager().uploadMessageAndBlobs(4, favourite));
    ASSERT_TRUE(setSpaceFlags(4, CSpace::SF_Favorite));

    EXPECT_EQ(manager().getNextUpload(3), CUploadResource::s_Empty);
    EXPECT_FALSE(manager().hasNextUpload(3, true));
    EXPECT_TRUE(manager().hasNextUpload(3, false));
    // Once the favourite's only entry is delayed, it holds nobody back.
    ASSERT_TRUE(manager().pause(4, CTransferTypes::Upload, favourite.at(0).getID(), gid('b')));
    EXPECT_EQ(manager().getNextUpload(3).getID(), mine.at(0).getID());
}

TEST_F(UploadQueue, handingOutAMessageNeitherSignalsNorCountsAsActive)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    QSignalSpy active(&manager(), &CTransferManager::activeTransfersChanged);
    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    EXPECT_EQ(manager().getNextUpload(3, true, false).getID(), batch.at(0).getID());
    EXPECT_FALSE(manager().activeTransfers());
    EXPECT_EQ(manager().getNextUpload(3, true, false).getID(), batch.at(1).getID());
    EXPECT_TRUE(manager().activeTransfers());
    EXPECT_EQ(active.count() + counted.count(), 0);
    EXPECT_EQ(manager().getTransferStatus(3, gid('b')), 2);
}

TEST_F(UploadQueue, completionSignalsOnlyForBlobsAndStoppedEntriesComeBackInPlace)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    const CUploadResource message = manager().getNextUpload(3, true, false);
    manager().uploadStopped(3, message.getID());
    EXPECT_EQ(manager().getNextUpload(3, true, false).getID(), message.getID());

    QSignalSpy active(&manager(), &CTransferManager::activeTransfersChanged);
    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    ASSERT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, message.getID(), gid('m')));
    EXPECT_EQ(active.count() + counted.count(), 0);

    // A blob: the count first, then the activity.
    QList<int> order;
    QObject::connect(&manager(), &CTransferManager::transferCountChanged, [&order] { order.append(1); });
    QObject::connect(&manager(), &CTransferManager::activeTransfersChanged, [&order] { order.append(2); });
    const CUploadResource blob = manager().getNextUpload(3, true, false);
    ASSERT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_BLOB, blob.getID(), gid('b')));
    EXPECT_EQ(order, (QList<int>{1, 2}));
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_FALSE(manager().activeTransfers());
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}

TEST_F(UploadQueue, aSnapshotBlobEndsUploadedOrUploadedAndSynced)
{
    struct Case
    {
        int phaseBefore;
        int phaseAfter;
    };
    const Case cases[] = {{CSnapshot::Uploading, CSnapshot::Uploaded}, {CSnapshot::Synced, CSnapshot::Uploaded_And_Synced}};
    unsigned int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phaseBefore);
        const QByteArray resource = gid(static_cast<char>('a' + id));
        ASSERT_TRUE(addSnapshot(id, 3, resource, c.phaseBefore));
        QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB, resource)};
        ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
        EXPECT_EQ(CDBSnapshot::getEntryByResourceID(resource).getPhase(), CSnapshot::Uploading);
        // Queueing set Uploading; the case's phase is what a sync made of it.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_snapshot SET SnapshotPhase = ? WHERE ID = ?"),
                                      {c.phaseBefore, id}));
        const CUploadResource entry = manager().getNextUpload(3, true, false);
        ASSERT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB, entry.getID(), resource));
        EXPECT_EQ(CDBSnapshot::getEntryByResourceID(resource).getPhase(), c.phaseAfter);
        ++id;
    }
}

TEST_F(UploadQueue, aFailedCompletionKeepsTheEntryQueuedAndItsRow)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    const CUploadResource message = manager().getNextUpload(3, true, false);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON tbl_transferout BEGIN "
                                                 "SELECT RAISE(ABORT, 'kept'); END")));
    EXPECT_FALSE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, message.getID(), gid('m')));
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 1);
    EXPECT_TRUE(manager().invariantViolation().isEmpty());

    // Not forgotten until a restart: it goes out again, and completes once
    // the database lets it.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER keep")));
    EXPECT_EQ(manager().getNextUpload(3, true, false).getID(), message.getID());
    EXPECT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, message.getID(), gid('m')));
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_FALSE(manager().hasNextUpload(3, false));
}

// The queues are loaded again while a transfer-out task may hold entries
// (at start-up the Space manager's queued signal comes after the tasks have
// begun). What the task holds stays its own, with its running transfer, and
// ends without complaint; an entry whose row went meanwhile is forgotten.
TEST_F(UploadQueue, aReloadWhileUploadsRunKeepsWhatIsHandedOut)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('g')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('n'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(manager().getNextUpload(3, true, false).getID(), batch.at(i).getID());
    const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
    manager().uploadInProgress(3, batch.at(1).getID(), transfer.get());
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_transferout WHERE ID = ?"), {batch.at(2).getID()}));

    CLogCapture log;
    manager().initialize();
    EXPECT_TRUE(manager().invariantViolation().isEmpty()) << manager().invariantViolation().toStdString();
    EXPECT_TRUE(manager().activeTransfers());
    EXPECT_EQ(manager().getTransferStatus(3, gid('b')), 2);
    // Only the entry nobody holds goes out; the blob is not sent twice.
    EXPECT_EQ(drainUploads(manager(), 3), (QList<unsigned int>{batch.at(3).getID()}));
    manager().stopCurrentUploads(3);
    EXPECT_TRUE(transfer->isAbortRequested());

    EXPECT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_BLOB, batch.at(1).getID(), gid('b')));
    EXPECT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, batch.at(0).getID(), gid('m')));
    manager().uploadStopped(3, batch.at(3).getID());
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_FALSE(manager().activeTransfers());
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 1);
    EXPECT_TRUE(manager().invariantViolation().isEmpty()) << manager().invariantViolation().toStdString();
}

// ---- Download queue ------------------------------------------------------------------------------------

TEST_F(DownloadQueue, theBackOffWaitsAfterErrorsAsTheirNumberAndTheServerSay)
{
    const QDateTime t = QDateTime::currentDateTimeUtc().addDays(-3);
    ASSERT_TRUE(addErrorPackage(3, gid('a'), CVersionCache::ES_ResourceNotFound, t));
    manager().initialize();
    struct Case
    {
        qint64 secondsLater;
        bool storageFull;
        bool expected;
    };
    const Case few[] = {{600, false, false}, {900, false, true}, {3600, true, false}, {86400, true, true},
                        {86400, false, true}};
    for (const Case& c : few) {
        SCOPED_TRACE(c.secondsLater);
        EXPECT_EQ(manager().shouldBeDownloadedNow(3, gid('a'), t.addSecs(c.secondsLater), c.storageFull), c.expected);
    }
    for (char c = 'b'; c < 'b' + 9; ++c)
        ASSERT_TRUE(addErrorPackage(3, gid(c), CVersionCache::ES_DecryptionFailed, t));
    manager().initialize();
    EXPECT_FALSE(manager().shouldBeDownloadedNow(3, gid('a'), t.addSecs(900), false));
    EXPECT_TRUE(manager().shouldBeDownloadedNow(3, gid('a'), t.addSecs(3600), false));
    EXPECT_TRUE(manager().shouldBeDownloadedNow(4, gid('a'), t, false));
}

TEST_F(DownloadQueue, aPlainRequestWaitsOutTheBackOffAndAUserRequestDoesNot)
{
    ASSERT_TRUE(addErrorPackage(3, gid('a'), CVersionCache::ES_ResourceNotFound,
                                QDateTime::currentDateTimeUtc().addSecs(-600)));
    manager().initialize();
    bool ok = false;
    EXPECT_TRUE(manager().downloadBlob(3, gid('a'), 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 0);
    EXPECT_TRUE(manager().downloadBlob(3, gid('a'), 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::UserRequested, false, &ok));
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 3);
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 1);
}

TEST_F(DownloadQueue, requestsAreRefusedForUnusableIDsInactiveSpacesAndInboxUsers)
{
    CLogCapture log;
    bool ok = true;
    EXPECT_FALSE(manager().downloadBlob(3, "../../etc/passwd", 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                        CDBTransferLoadFlag::Flags(), false, &ok));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(manager().downloadBlob(99, gid('a'), 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                        CDBTransferLoadFlag::Flags(), false, &ok));
    world().account()->m_InboxUser = true;
    EXPECT_FALSE(manager().downloadBlob(3, gid('a'), 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                        CDBTransferLoadFlag::Flags(), false, &ok));
    EXPECT_TRUE(manager().downloadBlob(3, gid('s'), 10, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB,
                                       CDBTransferLoadFlag::Flags(), false, &ok));
    world().account()->m_InboxUser = false;
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 1);
    // A queued resource gets a package row on the server's side.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Status FROM tbl_package WHERE ResourceID = ?"), {gid('s')}),
              QVariant(8));
    QMap<QByteArray, qint64> none;
    EXPECT_TRUE(manager().downloadBlobs(3, none, CTransferTypes::DB_TRANSFEROUT_BLOB, CDBTransferLoadFlag::Flags(),
                                        false, &ok));
    EXPECT_FALSE(ok);
}

TEST_F(DownloadQueue, userRequestsGoFirstThenFewerRequeuesThenSmallerSizes)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 300, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_TRUE(manager().downloadBlob(3, gid('b'), 100, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    EXPECT_EQ(manager().getNextDownload(3, false, false).getGlobalID(), gid('b'));
    // The small one fails once and goes behind the larger fresh one.
    ASSERT_EQ(manager().getNextDownload(3, true, false).getGlobalID(), gid('b'));
    ASSERT_TRUE(manager().downloadComplete(3, gid('b'), false, false));
    EXPECT_EQ(manager().getNextDownload(3, false, false).getGlobalID(), gid('a'));
    // Asking again without the user's wish changes nothing; with it, the
    // entry goes first.
    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    bool ok = false;
    ASSERT_TRUE(manager().downloadBlob(3, gid('b'), 100, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(counted.count(), 0);
    ASSERT_TRUE(manager().downloadBlob(3, gid('b'), 100, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::UserRequested, false));
    EXPECT_EQ(manager().getNextDownload(3, false, false).getGlobalID(), gid('b'));
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}

TEST_F(DownloadQueue, withoutAutomaticDownloadsOnlyUserRequestsAndSnapshotBlobsGo)
{
    ASSERT_TRUE(world().space(3)->setDownloadNetworkConnection(CNetworkState::NC_None));
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    EXPECT_FALSE(manager().hasNextDownload(3, false));
    EXPECT_FALSE(manager().isDownloading(3, gid('a')));
    ASSERT_TRUE(manager().downloadBlob(3, gid('s'), 2, CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_TRUE(manager().downloadBlob(3, gid('u'), 3, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::UserRequested, false));
    EXPECT_TRUE(manager().isDownloading(3, gid('u')));
    EXPECT_EQ(manager().getNextDownload(3, true, false).getGlobalID(), gid('u'));
    EXPECT_EQ(manager().getNextDownload(3, true, false).getGlobalID(), gid('s'));
    EXPECT_EQ(manager().getNextDownload(3, true, false), CDownloadResource::s_Empty);
    // Asking never made a running download.
    EXPECT_TRUE(manager().activeTransfers());
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}

TEST_F(DownloadQueue, theGuiHearsOfADownloadOnlyWhenItEndsForGood)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_TRUE(manager().downloadBlob(3, gid('b'), 2, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    ASSERT_TRUE(manager().downloadComplete(3, gid('a'), false, false));
    EXPECT_TRUE(m_Sources->calls().isEmpty());
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('b'));
    ASSERT_TRUE(manager().downloadComplete(3, gid('b'), true, false));
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    // A second failure without a not-found answer: no error to wait for,
    // and yet no success to report.
    ASSERT_TRUE(manager().downloadComplete(3, gid('a'), false, false));
    EXPECT_EQ(m_Sources->calls(), (QStringList{QStringLiteral("gui 3 b 1"), QStringLiteral("gui 3 a 0")}));
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 0);
}

TEST_F(DownloadQueue, aDecryptionFailureIsRememberedAndASuccessForgetsIt)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
        ASSERT_TRUE(manager().downloadComplete(3, gid('a'), false, true));
    }
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ErrorStatus FROM tbl_package WHERE ResourceID = ?"),
                                  {gid('a')}),
              QVariant(2));
    EXPECT_FALSE(manager().shouldBeDownloadedNow(3, gid('a'), QDateTime::currentDateTimeUtc(), false));
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::UserRequested, false));
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    ASSERT_TRUE(manager().downloadComplete(3, gid('a'), true, false));
    EXPECT_TRUE(manager().shouldBeDownloadedNow(3, gid('a'), QDateTime::currentDateTimeUtc(), false));
}

TEST_F(DownloadQueue, aDatabaseFailureAtTheEndLeavesTheEntryQueuedAndFree)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON tbl_transferload BEGIN "
                                                 "SELECT RAISE(ABORT, 'kept'); END")));
    EXPECT_FALSE(manager().downloadComplete(3, gid('a'), true, false));
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 3);
    EXPECT_FALSE(manager().activeTransfers());
    EXPECT_TRUE(m_Sources->calls().isEmpty());
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER keep")));
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    EXPECT_TRUE(manager().downloadComplete(3, gid('a'), true, false));
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 0);
}

TEST_F(DownloadQueue, anAbortedDownloadIsQueuedAgainAsItWas)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 4);
    CLogCapture log;
    manager().downloadAborted(3, gid('a'));
    manager().downloadAborted(3, gid('z'));
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 3);
    EXPECT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
}

// Cancel Transfer on a running download: the entry goes at once; the
// runner's abort then gives up an entry that is no longer there, which is
// no fault, and the download is not queued again.
TEST_F(DownloadQueue, aDownloadCancelledWhileItRunsEndsWithoutAnAssertion)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
    manager().downloadInProgress(3, gid('a'), transfer.get());
    CLogCapture log;
    manager().cancelDownloads(3, {gid('a')});
    // As the downloader task's aborted branch and its give-back do.
    manager().downloadInProgress(3, gid('a'), nullptr);
    manager().downloadAborted(3, gid('a'));
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(manager().getNextDownload(3), CDownloadResource::s_Empty);
    // Handing a runner to an entry that is not there still is a fault.
    manager().downloadInProgress(3, gid('a'), transfer.get());
    EXPECT_EQ(log.assertions(QStringLiteral("m_DownloadResourceLookup.value(spaceID).contains(resourceID)")), 1);
}

// The same for the downloader: a reload keeps its running download.
TEST_F(DownloadQueue, aReloadWhileADownloadRunsKeepsItHandedOut)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(addVersion(2, 3, gid('b')));
    ASSERT_TRUE(addDownloadRow(1, 3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'), 10));
    ASSERT_TRUE(addDownloadRow(2, 3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'), 20));
    manager().initialize();
    ASSERT_EQ(manager().getNextDownload(3).getGlobalID(), gid('a'));
    const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
    manager().downloadInProgress(3, gid('a'), transfer.get());

    CLogCapture log;
    manager().initialize();
    EXPECT_TRUE(manager().invariantViolation().isEmpty()) << manager().invariantViolation().toStdString();
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 4);
    EXPECT_EQ(manager().getNextDownload(3).getGlobalID(), gid('b'));
    EXPECT_EQ(manager().getNextDownload(3), CDownloadResource::s_Empty);
    manager().stopCurrentDownloads(3);
    EXPECT_TRUE(transfer->isAbortRequested());
    EXPECT_TRUE(manager().downloadComplete(3, gid('a'), true, false));
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 0);
}
