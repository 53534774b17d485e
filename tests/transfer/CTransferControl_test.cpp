// Progress, pausing, resuming, delaying, stopping and cancelling queued
// transfers, against a real database file.
#include "CTransferQueueWorld.h"

#include "core/CSpace.h"
#include "support/CLogCapture.h"
#include "transfer/CHostTransfer.h"

#include <QSignalSpy>

using TransferProgress = CTransferQueueTest;
using TransferControl = CTransferQueueTest;

namespace {

QList<unsigned int> queueIDs(CTransferManager& manager, unsigned int spaceID)
{
    QList<unsigned int> result;
    QList<unsigned int> handedOut;
    for (CUploadResource next = manager.getNextUpload(spaceID, true, false); next != CUploadResource::s_Empty;
         next = manager.getNextUpload(spaceID, true, false)) {
        result.append(next.getID());
        handedOut.append(next.getID());
    }
    for (const unsigned int id : handedOut)
        manager.uploadStopped(spaceID, id);
    return result;
}

} // namespace

// ---- Progress ---------------------------------------------------------------------------------------

TEST_F(TransferProgress, aGroupKeepsTheBytesOfFinishedBlobsUntilItsQueueRunsEmpty)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(addVersion(2, 3, gid('b')));
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'), 100),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m'), 7),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'), 300)};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    unsigned int files = 0;
    EXPECT_EQ(manager().calculateTotalProgress(3, CTransferTypes::Upload, files), qMakePair(qint64(0), qint64(400)));

    const CUploadResource first = manager().getNextUpload(3, true, false);
    QSignalSpy progress(&manager(), &CTransferManager::doProgressChanged);
    manager().updateProgress(CProgressReference(CTransferTypes::Upload, 3, first.getID(), gid('a')), 100, 100);
    // Queued without them, each blob was given the versions of its package.
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.first().at(1).toLongLong(), 100);
    EXPECT_EQ(progress.first().at(2).toLongLong(), 400);
    ASSERT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_BLOB, first.getID(), gid('a')));
    EXPECT_EQ(manager().calculateTotalProgress(3, CTransferTypes::Upload, files), qMakePair(qint64(100), qint64(400)));
    EXPECT_EQ(files, 1u);

    const CUploadResource message = manager().getNextUpload(3, true, false);
    ASSERT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, message.getID(), gid('m')));
    const CUploadResource second = manager().getNextUpload(3, true, false);
    ASSERT_TRUE(manager().uploadComplete(3, CTransferTypes::DB_TRANSFEROUT_BLOB, second.getID(), gid('b')));
    EXPECT_EQ(manager().calculateTotalProgress(3, CTransferTypes::Upload, files), qMakePair(qint64(0), qint64(0)));
}

TEST_F(TransferProgress, reportsOfRunningTransfersReachTheListAndOthersAreDropped)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(addVersion(2, 3, gid('a')));
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 400, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    const CDownloadResource entry = manager().getNextDownload(3, false, false);
    ASSERT_EQ(entry.getVersionIDs(), (QVector<unsigned int>{1, 2}));
    EXPECT_EQ(manager().accumulateProgress(3, gid('a')), 0.0f);

    QSignalSpy progress(&manager(), &CTransferManager::doProgressChanged);
    {
        // Queued but not running: stored and told, with an assertion.
        CLogCapture log;
        manager().updateProgress(CProgressReference(CTransferTypes::Download, 3, entry.getID(), gid('a')), 100, 400);
        EXPECT_EQ(log.assertions(), 1);
    }
    ASSERT_EQ(progress.count(), 1);
    const QList<QVariant> args = progress.takeFirst();
    EXPECT_EQ(args.at(0).value<CTransferActivityID>(), CTransferActivityID(CTransferTypes::Download, 3, QByteArray(), 0, 0));
    EXPECT_EQ(args.at(1).toLongLong(), 100);
    EXPECT_EQ(args.at(2).toLongLong(), 400);
    EXPECT_EQ(args.at(3).value<CTransferActivityIDList>(),
              (CTransferActivityIDList{CTransferActivityID(CTransferTypes::Download, 3, gid('a'), entry.getID(), 1),
                                       CTransferActivityID(CTransferTypes::Download, 3, gid('a'), entry.getID(), 2)}));
    EXPECT_FLOAT_EQ(manager().accumulateProgress(3, gid('a')), 0.25f);
    manager().updateProgress(CProgressReference(CTransferTypes::Download, 3, entry.getID(), gid('a')), 400, 400);
    EXPECT_EQ(manager().accumulateProgress(3, gid('a')), 1.0f);

    // Not queued, or an upload that is not a running blob: nothing.
    progress.clear();
    manager().updateProgress(CProgressReference(CTransferTypes::Download, 3, 9, gid('z')), 1, 2);
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'), 50)};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    manager().updateProgress(CProgressReference(CTransferTypes::Upload, 3, batch.at(0).getID(), gid('a')), 1, 2);
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(manager().accumulateProgress(4, gid('a')), -2.0f);
}

// ---- Pausing and resuming ----------------------------------------------------------------------------

TEST_F(TransferControl, pausingADownloadDropsItsUserRequestForGood)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::UserRequested, false));
    ASSERT_TRUE(manager().downloadBlob(3, gid('b'), 9, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    const unsigned int id = manager().getNextDownload(3, false, false).getID();
    ASSERT_TRUE(manager().pauseTransfer(CTransferActivityID(CTransferTypes::Download, 3, gid('a'), id, 0)));
    EXPECT_EQ(manager().getNextDownload(3, false, false).getGlobalID(), gid('b'));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_transferload WHERE ResourceID = ?"), {gid('a')}),
              QVariant(2));

    // Paused again: nothing stored, nothing told.
    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    EXPECT_TRUE(manager().pause(3, CTransferTypes::Download, id, gid('a')));
    EXPECT_EQ(counted.count(), 0);

    ASSERT_TRUE(manager().resume(3, CTransferTypes::Download, id, gid('a')));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_transferload WHERE ResourceID = ?"), {gid('a')}),
              QVariant(0));
    // Back in the queue, but behind the larger one no more: by size.
    EXPECT_EQ(manager().getNextDownload(3, false, false).getGlobalID(), gid('a'));
    EXPECT_FALSE(manager().getNextDownload(3, false, false).getFlags().testFlag(CDBTransferLoadFlag::UserRequested));
}

TEST_F(TransferControl, resumingAllDownloadsFreesPausedEntriesAtOnce)
{
    ASSERT_TRUE(addVersion(1, 3, gid('a')));
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    const unsigned int id = manager().getNextDownload(3, false, false).getID();
    ASSERT_TRUE(manager().pause(3, CTransferTypes::Download, id, gid('a')));
    ASSERT_TRUE(manager().pauseAll(3, CTransferTypes::Download));
    EXPECT_TRUE(world().space(3)->hasSpaceFlag(CSpace::SF_DownloadsPaused));
    EXPECT_FALSE(manager().hasNextDownload(3, false));

    ASSERT_TRUE(manager().resumeAll(3, CTransferTypes::Download));
    EXPECT_FALSE(world().space(3)->hasSpaceFlag(CSpace::SF_DownloadsPaused));
    // The row's flags are 0 now, and so are the entry's, without a restart.
    EXPECT_EQ(manager().getNextDownload(3, false, false).getGlobalID(), gid('a'));
    restart();
    EXPECT_EQ(manager().getNextDownload(3, false, false).getGlobalID(), gid('a'));
}

TEST_F(TransferControl, pausingUploadsAbortsRunningBlobsButLetsAMessageFinish)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    CHostTransfer messageTransfer;
    CHostTransfer blobTransfer;
    manager().uploadInProgress(3, manager().getNextUpload(3, true, false).getID(), &messageTransfer);
    manager().uploadInProgress(3, manager().getNextUpload(3, true, false).getID(), &blobTransfer);

    ASSERT_TRUE(manager().pauseTransfer(CTransferActivityID(CTransferTypes::Upload, 3, QByteArray(), 0, 0)));
    EXPECT_TRUE(blobTransfer.isAbortRequested());
    EXPECT_FALSE(messageTransfer.isAbortRequested());
    EXPECT_TRUE(world().space(3)->hasSpaceFlag(CSpace::SF_UploadsPaused));

    // Stopping leaves entries and flags as they are, and aborts everything.
    manager().stopCurrentTransfers();
    EXPECT_TRUE(messageTransfer.isAbortRequested());
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 2);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT SUM(Flags) FROM tbl_transferout")), QVariant(0));
}

TEST_F(TransferControl, aSystemDelayHoldsBackEveryDataUploadUntilReleased)
{
    ASSERT_TRUE(addVersion(1, 3, gid('p')));
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB, gid('p')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA, gid('q')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    ASSERT_TRUE(manager().setUploadDelayed({3, 4}, true));
    EXPECT_EQ(queueIDs(manager(), 3), QList<unsigned int>{batch.at(0).getID()});
    restart();
    EXPECT_EQ(queueIDs(manager(), 3), QList<unsigned int>{batch.at(0).getID()});

    ASSERT_TRUE(manager().setUploadDelayed({3}, false));
    EXPECT_EQ(queueIDs(manager(), 3).size(), 4);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT SUM(Flags) FROM tbl_transferout")), QVariant(0));
}

// ---- Cancelling -----------------------------------------------------------------------------------------

TEST_F(TransferControl, cancellingBlobUploadsRemovesThemFromTheEndOfTheQueueFirst)
{
    QList<CUploadResource> batch;
    for (int i = 0; i < 9; ++i) {
        const bool blob = i == 2 || i == 4 || i == 7;
        batch.append(upload(3, blob ? CTransferTypes::DB_TRANSFEROUT_BLOB : CTransferTypes::DB_TRANSFEROUT_MESSAGE,
                            gid(static_cast<char>('a' + i))));
    }
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TABLE deleted (n INTEGER PRIMARY KEY AUTOINCREMENT, id)")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER note AFTER DELETE ON tbl_transferout BEGIN "
                                                 "INSERT INTO deleted (id) VALUES (OLD.ID); END")));
    // The blobs at indexes 2, 7 and 4.
    manager().cancelBlobUploads(3, {gid('c'), gid('h'), gid('e')});
    QStringList order;
    for (int n = 1; n <= 3; ++n)
        order.append(CTestSpaces::scalar(QStringLiteral("SELECT id FROM deleted WHERE n = ?"), {n}).toString());
    EXPECT_EQ(order, (QStringList{QString::number(batch.at(7).getID()), QString::number(batch.at(4).getID()),
                                  QString::number(batch.at(2).getID())}));
    EXPECT_EQ(queueIDs(manager(), 3).size(), 6);
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}

TEST_F(TransferControl, aRowThatWillNotGoLeavesTheQueueConsistent)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('b')),
                                    upload(3, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('m'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON tbl_transferout BEGIN "
                                                 "SELECT RAISE(ABORT, 'kept'); END")));
    {
        CLogCapture log;
        manager().cancelBlobUploads(3, QList<QByteArray>());
        EXPECT_GE(log.assertions(QStringLiteral("ok")), 2);
    }
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
    EXPECT_EQ(queueIDs(manager(), 3), QList<unsigned int>{batch.at(2).getID()});
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 0);
}

TEST_F(TransferControl, cancellingDownloadsWithdrawsOfflineAvailabilityAndOnlyDownloadsCanBeCancelled)
{
    ASSERT_TRUE(manager().downloadBlob(3, gid('a'), 1, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    ASSERT_TRUE(manager().downloadBlob(3, gid('b'), 2, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false));
    {
        CLogCapture log;
        manager().cancelTransfer(CTransferActivityID(CTransferTypes::Upload, 3, QByteArray(), 0, 0));
        EXPECT_EQ(log.assertions(QStringLiteral("id.getType() == CTransferTypes::Download")), 1);
    }
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 2);
    manager().cancelTransfer(CTransferActivityID(CTransferTypes::Download, 3, gid('b'), 0, 0));
    EXPECT_EQ(manager().getTransferStatus(3, gid('b')), 0);
    EXPECT_EQ(manager().getTransferStatus(3, gid('a')), 3);
    manager().cancelTransfer(CTransferActivityID(CTransferTypes::Download, 3, QByteArray(), 0, 0));
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 0);
    EXPECT_EQ(m_Sources->calls(), (QStringList{QStringLiteral("notOffline 0"), QStringLiteral("notOffline 0")}));

    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    manager().cancelDownloads(3, QList<QByteArray>());
    EXPECT_EQ(counted.count(), 0);
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}

// ---- A Space's queues as a whole ----------------------------------------------------------------------

TEST_F(TransferControl, switchingTransfersOffPausesBothWaysAndForgetsDownloadErrors)
{
    ASSERT_TRUE(addErrorPackage(3, gid('a'), CVersionCache::ES_ResourceNotFound, QDateTime::currentDateTimeUtc()));
    manager().initialize();
    EXPECT_FALSE(manager().shouldBeDownloadedNow(3, gid('a'), QDateTime::currentDateTimeUtc(), false));
    manager().transferEnabled(3, false);
    EXPECT_TRUE(world().space(3)->hasSpaceFlag(CSpace::SF_UploadsPaused));
    EXPECT_TRUE(world().space(3)->hasSpaceFlag(CSpace::SF_DownloadsPaused));
    EXPECT_TRUE(manager().shouldBeDownloadedNow(3, gid('a'), QDateTime::currentDateTimeUtc(), false));
    manager().transferEnabled(3, true);
    EXPECT_FALSE(world().space(3)->hasSpaceFlag(CSpace::SF_UploadsPaused));

    CLogCapture log;
    manager().transferEnabled(0, false);
    EXPECT_EQ(log.assertions(QStringLiteral("spaceID")), 1);
}

TEST_F(TransferControl, droppingASpaceForgetsItsEntriesAndSignalsOnlyWhenThereWereAny)
{
    QList<CUploadResource> batch = {upload(3, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('a'))};
    ASSERT_TRUE(manager().uploadMessageAndBlobs(3, batch));
    manager().getNextUpload(3, true, false);
    QSignalSpy counted(&manager(), &CTransferManager::transferCountChanged);
    manager().removeTransfersBySpaceID(4, true);
    EXPECT_EQ(counted.count(), 0);
    manager().removeTransfersBySpaceID(3, false);
    EXPECT_EQ(counted.count(), 1);
    EXPECT_FALSE(manager().activeTransfers());
    EXPECT_FALSE(manager().isBlobUploadScheduled(3, gid('a')));
    EXPECT_TRUE(manager().invariantViolation().isEmpty());
}
