// The message builder on a real database: when it builds, how it packs the
// queued events into messages, which blob uploads it queues and in which
// order, and that a failure leaves the queue as it was.
#include "core/CSpace.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CUploadResource.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "core/CNetworkState.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CMessageBuilder.h"
#include "transfer/CMessageBuilderSources.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CTransferListRoles.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferOutTask.h"
#include "CTransferTestValues.h"

#include <QDataStream>
#include <QDir>
#include <QMap>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A task that only notes when it was asked to run again.
class CRecordingTask : public CTask
{
public:
    void performTask() override {}
    void schedule(quint64 ms) override { m_Scheduled.append(ms); }
    bool isRunnable(bool, bool) override { return true; }

    QList<quint64> m_Scheduled;

protected:
    CRecordingTask()
        : CTask(T_MessageBuilder, QStringLiteral("RecordingBuilderTask"), QString(), -1)
    {
    }
};

// The later subsystems as the builder sees them: blobs the version cache
// holds, uploads already queued, and the upload queue writing its rows for
// real inside the builder's transaction (or refusing).
class CSourcesDouble : public CMessageBuilderDefaults
{
public:
    struct Blob {
        QByteArray md5;
        qint64 size = 0;
        bool needed = true;
    };

    bool isBlobUploadScheduled(quint32, const QByteArray& name) override { return m_Scheduled.contains(name); }
    bool uploadMessageAndBlobs(quint32 spaceID, QList<CUploadResource>& uploads) override
    {
        m_Uploads.append(uploads);
        return !m_FailUpload && CMessageBuilderDefaults::uploadMessageAndBlobs(spaceID, uploads);
    }
    bool prepareForUpload(std::function<bool()>, quint32, const QByteArray& name, QByteArray& md5, qint64& size,
                          bool& uploadNeeded) override
    {
        m_Prepared.append(name);
        if (!m_Blobs.contains(name))
            return false;
        md5 = m_Blobs[name].md5;
        size = m_Blobs[name].size;
        uploadNeeded = m_Blobs[name].needed;
        return true;
    }
    QVector<unsigned int> getVersionsInPackage(const QByteArray&, bool) override { return {7}; }

    QMap<QByteArray, Blob> m_Blobs;
    QSet<QByteArray> m_Scheduled;
    QList<QList<CUploadResource>> m_Uploads;
    QList<QByteArray> m_Prepared;
    bool m_FailUpload = false;
};

class CTestBuilder : public CMessageBuilder
{
public:
    using CMessageBuilder::CMessageBuilder;
    bool isRunnable() override { return true; }
};

CEvent event(CEventType::EventType type, const QDateTime& time)
{
    CEvent e(type);
    e.setUserGlobalID("DEV-LOCAL");
    e.setUserName(QStringLiteral("alice"));
    e.setEventTimeStamp(time);
    return e;
}

QByteArray blobID(char c) { return QByteArray(31, 'A') + c; }

class MessageBuilder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addSpace(kSpace));
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        m_Space->setEnabled(true);
        m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        ASSERT_TRUE(m_Space->shouldCreateTransferOut());
        ASSERT_TRUE(QDir().mkpath(m_Space->getTransferOutPath(QStringLiteral("x")).absolutePath()));

        CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
        CSettings::instance()->setSetting(CSetting::WorkingSetSize, 1073741824LL);
        CSettings::instance()->setSetting(CSetting::VersionCachePercentage, 25);
        CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);

        m_Sources = std::make_shared<CSourcesDouble>();
        CMessageBuilderSourcesService::install(m_Sources);
        m_Task.reset(CTask::create<CRecordingTask>());
    }
    void TearDown() override
    {
        // The default sources queue in the process-wide upload queue.
        CTransferManager::instance()->removeTransfersBySpaceID(kSpace, false);
        CMessageBuilderSourcesService::install(nullptr);
        CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(m_Task.get());
        CWorkingCacheManager::instance()->decreaseTransferPackageSize(1LL << 50, 1LL << 50, 1LL << 50);
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        m_Task.reset();
        m_Space.clear();
        m_World.reset();
    }

    void queue(CEvent e)
    {
        ASSERT_TRUE(CDBAPI().insertEventOut(kSpace, e.storeForDB(), CTransferTypes::DB_TRANSFERIN_MESSAGE));
    }
    void queueDirectory(const QString& name, const QDateTime& time = QDateTime::currentDateTimeUtc().addSecs(-10))
    {
        CEvent e = event(CEventType::ET_CreateDirectory, time);
        e.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
        e.m_CreateDirectoryEvent.setName(name);
        queue(e);
    }
    void queueVersion(const QByteArray& blob, qint64 size)
    {
        CEvent e = event(CEventType::ET_CreateFileVersion, QDateTime::currentDateTimeUtc().addSecs(-10));
        e.m_CreateFileVersionEvent.setResourceGlobalID(blob);
        e.m_CreateFileVersionEvent.setSize(size);
        queue(e);
    }
    int queued() const { return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout")).toInt(); }
    int transferRows() const
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")).toInt();
    }
    QStringList transferOutFiles() const
    {
        return QDir(m_Space->getTransferOutPath(QStringLiteral("x")).absolutePath()).entryList(QDir::Files);
    }
    QByteArray fileOf(const CUploadResource& upload) const
    {
        CFile file(m_Space->getTransferOutPath(QString::fromLatin1(upload.getGlobalID())));
        QByteArray bytes;
        file.readFile(bytes);
        return bytes;
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
    std::shared_ptr<CSourcesDouble> m_Sources;
    std::unique_ptr<CRecordingTask> m_Task;
};

} // namespace

TEST(MessageBuilderSizes, workingCacheReservationPerUploadType)
{
    struct Case {
        CTransferTypes::Type type;
        qint64 size;
        qint64 reservation;
    } cases[] = {
        {CTransferTypes::DB_TRANSFEROUT_BLOB, 100, 4194304},
        {CTransferTypes::DB_TRANSFEROUT_BLOB, 10000000, 10100000},
        {CTransferTypes::DB_TRANSFEROUT_MESSAGE, 1234, 1234},
        {CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB, 100, 101},
        {CTransferTypes::DB_TRANSFEROUT_SNAPSHOTMESSAGE, 5, 5},
        {CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB, 77, 77},
        {CTransferTypes::DB_TRANSFEROUT_PUBLISHMETA, 77, 0},
        {CTransferTypes::DB_TRANSFERDEL_BLOB, 77, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUploadResourceData::getReservationSize(c.type, c.size), c.reservation)
            << int(c.type) << " " << c.size;
}

TEST_F(MessageBuilder, waitsForTheOldestEventToBeThreeSecondsOldOrTheQueueToBeFull)
{
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    queueDirectory(QStringLiteral("young"), QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    EXPECT_EQ(m_Task->m_Scheduled, (QList<quint64>{180000, 2000}));

    CDBAPI().deleteEventOut(kSpace, CTransferTypes::DB_TRANSFERIN_MESSAGE, 1000000);
    queueDirectory(QStringLiteral("old"), QDateTime::currentDateTimeUtc().addSecs(-4));
    EXPECT_TRUE(builder.shouldPrepareTransfer());

    // A young event, but more than a message's worth queued.
    CDBAPI().deleteEventOut(kSpace, CTransferTypes::DB_TRANSFERIN_MESSAGE, 1000000);
    for (int i = 0; i < 300; ++i)
        queueDirectory(QString(1000, QLatin1Char('a' + i % 26)), QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(builder.shouldPrepareTransfer());
    EXPECT_EQ(m_Task->m_Scheduled.size(), 2);

    // Young, but whole: own changes sent again at once go without the
    // wait, once; the next young event waits again.
    CDBAPI().deleteEventOut(kSpace, CTransferTypes::DB_TRANSFERIN_MESSAGE, 1000000);
    queueDirectory(QStringLiteral("resent"), QDateTime::currentDateTimeUtc());
    m_Space->setQueuedEventsDueNow();
    EXPECT_TRUE(builder.shouldPrepareTransfer());
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    EXPECT_EQ(m_Task->m_Scheduled.size(), 3);
    // Asked with nothing queued, it is gone by the next event.
    CDBAPI().deleteEventOut(kSpace, CTransferTypes::DB_TRANSFERIN_MESSAGE, 1000000);
    m_Space->setQueuedEventsDueNow();
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    queueDirectory(QStringLiteral("later"), QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    EXPECT_EQ(m_Task->m_Scheduled.size(), 5);

    // Transfers off: ask again in a minute.
    m_Space->setEnabled(false);
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    EXPECT_EQ(m_Task->m_Scheduled.last(), 60000u);
}

TEST_F(MessageBuilder, anEmptyQueueBuildsNothing)
{
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    EXPECT_TRUE(builder.process(more));
    EXPECT_FALSE(more);
    EXPECT_TRUE(m_Sources->m_Uploads.isEmpty());
    EXPECT_TRUE(transferOutFiles().isEmpty());
}

TEST_F(MessageBuilder, aLongQueueIsSplitIntoMessagesJustOverTheLimit)
{
    for (int i = 0; i < 300; ++i)
        queueDirectory(QString(1000, QLatin1Char('a' + i % 26)));
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    ASSERT_TRUE(builder.process(more));
    EXPECT_TRUE(more);
    ASSERT_EQ(m_Sources->m_Uploads.size(), 1);
    const CUploadResource first = m_Sources->m_Uploads[0].last();
    EXPECT_EQ(first.getType(), CTransferTypes::DB_TRANSFEROUT_MESSAGE);
    EXPECT_GT(first.getSize(), CMessageBuilder::s_MaxMessageBytes);
    EXPECT_LT(first.getSize(), CMessageBuilder::s_MaxMessageBytes + 1200);
    const int left = queued();
    EXPECT_GT(left, 0);

    ASSERT_TRUE(builder.process(more));
    EXPECT_EQ(queued(), 0);
    ASSERT_EQ(m_Sources->m_Uploads.size(), 2);
    EXPECT_TRUE(builder.process(more));
    EXPECT_FALSE(more);

    // Both plain files hold web-form events, all 300 in queue order.
    int names = 0;
    for (const QList<CUploadResource>& list : m_Sources->m_Uploads) {
        const QByteArray plain = fileOf(list.last());
        EXPECT_EQ(plain.size(), list.last().getSize());
        QDataStream stream(plain);
        CEvent e;
        while (e.loadEventFromWeb(stream)) {
            EXPECT_EQ(e.m_CreateDirectoryEvent.getName().at(0), QLatin1Char('a' + names % 26));
            ++names;
        }
    }
    EXPECT_EQ(names, 300);
    EXPECT_EQ(transferRows(), 2);
}

// A folder renamed through the interface is one action of many events,
// which the synchroniser applies (and queues) a batch at a time. Its part
// already queued waits for the rest: sent apart, another member's rename of
// the same folder could land between the parts, and both members would end
// with the files under one name and the folder under the other. A change
// queued before it goes meanwhile; an action whose rest never comes holds
// nothing back for more than a minute.
TEST_F(MessageBuilder, anActionStillBeingAppliedGoesOutWholeAfterWhatCameBefore)
{
    CGuiEventManager* gui = m_Space->getGuiEventManager();
    ASSERT_NE(gui, nullptr);
    const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-10);
    const auto ofAction = [](CEvent e, const QByteArray& group) {
        e.m_Header.setEventGroupGlobalID(group);
        return e;
    };
    const auto folder = [&](const QString& name, const QDateTime& time) {
        CEvent e = event(CEventType::ET_CreateDirectory, time);
        e.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
        e.m_CreateDirectoryEvent.setName(name);
        return e;
    };
    const auto namesIn = [this](const CUploadResource& message) {
        QStringList names;
        QDataStream stream(fileOf(message));
        for (CEvent e; e.loadEventFromWeb(stream);)
            names.append(e.m_CreateDirectoryEvent.getName());
        return names;
    };
    const QByteArray rename = QByteArrayLiteral("GROUP-RENAME-OF-FOLD") + QByteArray(12, 'R');

    queueDirectory(QStringLiteral("before"));
    queue(ofAction(folder(QStringLiteral("rename-1"), made), rename));
    queue(ofAction(folder(QStringLiteral("rename-2"), made), rename));
    gui->enqueue(ofAction(folder(QStringLiteral("rename-3"), made), rename));

    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    ASSERT_TRUE(builder.shouldPrepareTransfer());
    ASSERT_TRUE(builder.process(more));
    ASSERT_EQ(m_Sources->m_Uploads.size(), 1);
    EXPECT_EQ(namesIn(m_Sources->m_Uploads[0].last()), QStringList{QStringLiteral("before")});
    EXPECT_EQ(queued(), 2);

    // Queued, then taken by the synchroniser: the part waits, asking again
    // as a young event does.
    const int asked = m_Task->m_Scheduled.size();
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    CEvent taken = gui->getNext();
    ASSERT_EQ(taken.m_CreateDirectoryEvent.getName(), QStringLiteral("rename-3"));
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    EXPECT_EQ(m_Task->m_Scheduled.mid(asked), (QList<quint64>{2000, 2000}));
    EXPECT_EQ(queued(), 2);

    // Applied: the whole action in one message.
    queue(ofAction(folder(QStringLiteral("rename-3"), made), rename));
    gui->complete(taken, true);
    ASSERT_TRUE(builder.shouldPrepareTransfer());
    ASSERT_TRUE(builder.process(more));
    ASSERT_EQ(m_Sources->m_Uploads.size(), 2);
    EXPECT_EQ(namesIn(m_Sources->m_Uploads[1].last()),
              (QStringList{QStringLiteral("rename-1"), QStringLiteral("rename-2"), QStringLiteral("rename-3")}));
    EXPECT_EQ(queued(), 0);

    // An action begun more than a minute ago goes as far as it is applied.
    const QByteArray stuck = QByteArrayLiteral("GROUP-NEVER-COMPLETED") + QByteArray(11, 'S');
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addSecs(-61);
    queue(ofAction(folder(QStringLiteral("stuck-1"), longAgo), stuck));
    gui->enqueue(ofAction(folder(QStringLiteral("stuck-2"), longAgo), stuck));
    ASSERT_TRUE(builder.shouldPrepareTransfer());
    ASSERT_TRUE(builder.process(more));
    ASSERT_EQ(m_Sources->m_Uploads.size(), 3);
    EXPECT_EQ(namesIn(m_Sources->m_Uploads[2].last()), QStringList{QStringLiteral("stuck-1")});
    gui->removeAll();
}

TEST_F(MessageBuilder, queuesEachNewBlobOnceSmallestFirstAndTheMessageLast)
{
    m_Sources->m_Blobs[blobID('A')] = {"md5-a", 500, true};
    m_Sources->m_Blobs[blobID('B')] = {"md5-b", 100, true};
    m_Sources->m_Blobs[blobID('D')] = {"md5-d", 50, false};  // already on the server
    m_Sources->m_Scheduled.insert(blobID('C'));              // already queued
    queueVersion(blobID('A'), 500);
    queueVersion(blobID('B'), 100);
    queueVersion(blobID('A'), 500);
    queueVersion(blobID('C'), 10);
    queueVersion(blobID('D'), 50);

    CLogCapture log(CLog::LL_Debug);
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    ASSERT_TRUE(builder.process(more));
    ASSERT_EQ(m_Sources->m_Uploads.size(), 1);
    const QList<CUploadResource> uploads = m_Sources->m_Uploads[0];
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(uploads[0].getGlobalID(), blobID('B'));
    EXPECT_EQ(uploads[0].getBlobMD5(), QByteArray("md5-b"));
    EXPECT_EQ(uploads[0].getVersionIDs(), QVector<unsigned int>{7});
    EXPECT_EQ(uploads[1].getGlobalID(), blobID('A'));
    EXPECT_EQ(uploads[1].getType(), CTransferTypes::DB_TRANSFEROUT_BLOB);
    EXPECT_EQ(uploads[2].getType(), CTransferTypes::DB_TRANSFEROUT_MESSAGE);
    EXPECT_EQ(m_Sources->m_Prepared, (QList<QByteArray>{blobID('A'), blobID('B'), blobID('D')}));
    EXPECT_EQ(log.count(QStringLiteral("blob already on server")), 1);

    // Every event went into the message, also those needing no upload.
    QDataStream stream(fileOf(uploads[2]));
    int events = 0;
    for (CEvent e; e.loadEventFromWeb(stream);)
        ++events;
    EXPECT_EQ(events, 5);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(transferRows(), 3);
}

TEST_F(MessageBuilder, aFailedCommitKeepsEveryQueuedEventAndDeletesThePlainFile)
{
    m_Sources->m_Blobs[blobID('A')] = {"md5-a", 500, true};
    queueVersion(blobID('A'), 500);
    queueDirectory(QStringLiteral("docs"));
    m_Sources->m_FailUpload = true;
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    EXPECT_FALSE(builder.process(more));
    EXPECT_EQ(queued(), 2);
    EXPECT_EQ(transferRows(), 0);
    EXPECT_TRUE(transferOutFiles().isEmpty());

    // A version cache that cannot ready the blob fails the run before any file.
    m_Sources->m_FailUpload = false;
    m_Sources->m_Blobs.clear();
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(builder.process(more));
    EXPECT_EQ(log.count(QStringLiteral("failed to prepareForUpload")), 1);
    EXPECT_EQ(queued(), 2);
}

TEST_F(MessageBuilder, aBlobEventInTheWrongLogStopsTheRun)
{
    CEvent snapshot = event(CEventType::ET_CreateSnapshot, QDateTime::currentDateTimeUtc().addSecs(-10));
    snapshot.m_CreateSnapshotEvent.setResourceGlobalID(blobID('S'));
    snapshot.m_CreateSnapshotEvent.setSize(10);
    queue(snapshot);
    CLogCapture log(CLog::LL_Debug);
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    EXPECT_FALSE(builder.process(more));
    EXPECT_EQ(log.assertions(), 1);
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(m_Sources->m_Uploads.isEmpty());
}

TEST_F(MessageBuilder, unreadableEventsAreSkippedAndLeaveTheQueueWithTheRest)
{
    ASSERT_TRUE(CDBAPI().insertEventOut(kSpace, QByteArray("\x0d\x00\x00", 3), CTransferTypes::DB_TRANSFERIN_MESSAGE));
    queueDirectory(QStringLiteral("docs"));
    CLogCapture log(CLog::LL_Debug);
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    ASSERT_TRUE(builder.process(more));
    EXPECT_EQ(log.count(QStringLiteral("Builder ignoring event that cannot be unpacked!")), 1);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(transferRows(), 1);
}

TEST_F(MessageBuilder, theDefaultSourcesQueueTheUploadsWhereTheTransferOutTaskTakesThem)
{
    // The double passes the queueing on to the defaults.
    m_Sources->m_Blobs[blobID('A')] = {"md5-a", 500, true};
    queueVersion(blobID('A'), 500);
    queueDirectory(QStringLiteral("docs"));
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;
    ASSERT_TRUE(builder.process(more));
    ASSERT_EQ(m_Sources->m_Uploads.size(), 1);
    const QList<CUploadResource> built = m_Sources->m_Uploads[0];
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(transferRows(), 2);

    // The transfer-out task's queue hands out both, in the builder's order,
    // under the IDs of their rows.
    CTransferManager* queue = CTransferManager::instance();
    CMessageBuilderDefaults defaults;
    EXPECT_TRUE(defaults.isBlobUploadScheduled(kSpace, blobID('A')));
    EXPECT_FALSE(defaults.isBlobUploadScheduled(kSpace, blobID('B')));
    const CUploadResource blob = queue->getNextUpload(kSpace, true, false);
    const CUploadResource message = queue->getNextUpload(kSpace, true, false);
    EXPECT_EQ(blob.getGlobalID(), blobID('A'));
    EXPECT_EQ(message.getType(), CTransferTypes::DB_TRANSFEROUT_MESSAGE);
    EXPECT_EQ(message.getGlobalID(), built[1].getGlobalID());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_transferout WHERE GlobalID = ?"),
                                  {message.getGlobalID()})
                  .toUInt(),
              message.getID());
    EXPECT_EQ(queue->getNextUpload(kSpace, true, false), CUploadResource::s_Empty);
}

TEST_F(MessageBuilder, eachBlobsWorkingCacheReservationEndsBeforeTheNextIsMade)
{
    // The working cache holds one reservation per task; a second one while
    // the first is still held is a programming error it reports.
    m_Sources->m_Blobs[blobID('A')] = {"md5-a", 500, true};
    m_Sources->m_Blobs[blobID('B')] = {"md5-b", 100, true};
    m_Sources->m_Blobs[blobID('D')] = {"md5-d", 50, false};
    queueVersion(blobID('A'), 500);
    queueVersion(blobID('B'), 100);
    queueVersion(blobID('D'), 50);
    CLogCapture log(CLog::LL_Debug);
    {
        CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        bool more = true;
        ASSERT_TRUE(builder.process(more));
    }
    EXPECT_EQ(log.assertions(), 0);
    ASSERT_EQ(m_Sources->m_Uploads.size(), 1);
    EXPECT_EQ(m_Sources->m_Uploads[0].size(), 3);
    // Nothing of the run stays reserved for the task.
    EXPECT_TRUE(CWorkingCacheManager::instance()->reserveCache(m_Task.get(), 1, CWorkingCacheReservation::RT_Transfer));
    CWorkingCacheManager::instance()->resetConfirmedCacheReservation(m_Task.get());
    EXPECT_EQ(log.assertions(), 0);
}

// A server that does not answer puts the Space offline: the builder queues
// the file's upload all the same, where the transfer list shows it as an
// upload of a Space that is offline, and the transfer-out waits with it until
// the server answers. A server that answers and refuses still holds new
// uploads back, the events staying queued.
TEST_F(MessageBuilder, whileTheServerIsSilentAFilesUploadIsQueuedAndShownAsWaiting)
{
    m_Sources->m_Blobs[blobID('A')] = {"md5-a", 500, true};
    queueVersion(blobID('A'), 500);
    queueDirectory(QStringLiteral("docs"));
    CTestBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = true;

    // Answering but refusing uploads: nothing is built, asked again in a minute.
    m_Space->getTransferOutTask()->setHavingProblems(true);
    EXPECT_FALSE(builder.shouldPrepareTransfer());
    EXPECT_EQ(m_Task->m_Scheduled.last(), 60000u);
    ASSERT_TRUE(builder.process(more));
    EXPECT_EQ(queued(), 2);
    EXPECT_EQ(transferRows(), 0);

    // The log polls (and the failed uploads) unanswered: built and queued.
    m_Space->setSpaceError(CSpace::Errors(CSpace::E_OFFLINE_LOG | CSpace::E_OFFLINE_TRANSFER_OUT), false);
    ASSERT_TRUE(builder.shouldPrepareTransfer());
    ASSERT_TRUE(builder.process(more));
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(transferRows(), 2);
    EXPECT_FALSE(m_Space->isTransferOutRunnable()) << "the uploads wait for an answer";

    const QList<QMap<int, QVariant>> rows = CTransferManager::instance()->getActivities(QSet<unsigned int>{kSpace});
    ASSERT_EQ(rows.size(), 1) << "the waiting upload is no transfer row";
    EXPECT_EQ(rows[0].value(CTransferListRoles::Message).toString(), QStringLiteral("1 file(s) uploading."));
    EXPECT_EQ(rows[0].value(CTransferListRoles::StatusText).toString(), QStringLiteral("Offline"));
    EXPECT_TRUE(rows[0].value(CTransferListRoles::SpaceIsOffline).toBool());
    EXPECT_EQ(rows[0].value(CTransferListRoles::TransferProgress).toFloat(), 0.0f);
    EXPECT_EQ(rows[0].value(CTransferListRoles::TransferProgressTotal).toString(),
              rows[0].value(CTransferListRoles::Size).toString());
    // Paused and resumed as any queued upload.
    ASSERT_TRUE(CTransferManager::instance()->pauseTransfer(
        rows[0].value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>()));
    EXPECT_TRUE(CTransferManager::instance()->getActivities(QSet<unsigned int>{kSpace})[0]
                    .value(CTransferListRoles::IsPaused).toBool());
    ASSERT_TRUE(CTransferManager::instance()->resumeTransfer(
        rows[0].value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>()));
    EXPECT_FALSE(CTransferManager::instance()->getActivities(QSet<unsigned int>{kSpace})[0]
                     .value(CTransferListRoles::IsPaused).toBool());

    m_Space->unsetSpaceError(CSpace::E_OFFLINE_LOG, false);
    EXPECT_TRUE(m_Space->isTransferOutRunnable());
}
