// The transfer-out task of a Space: blobs and messages reach the host
// stand-in and leave nothing behind; a blob no version needs goes without a
// request; failures hand the upload back and set the next run by the kind
// and length of the failure; an upload is never left handed out; wrong-MD5
// replies count up to the deletion of the local blob; an empty or missing
// message file is dealt with as the queue expects. Runs are performed on the
// test thread; the task's requests to run again are recorded, never waited
// out.
#include "CTransferQueueWorld.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBAPI.h"
#include "db/CPublish.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "misc/CStopwatch.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CTestSettings.h"
#include "support/CTaskRunOnce.h"
#include "sync/CResourceReservation.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CTransferOutTask.h"
#include "transfer/CTransferOutTaskSources.h"
#include "CTransferTestValues.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

class CRecordingTransferOut : public CTransferOutTask
{
public:
    explicit CRecordingTransferOut(quint32 spaceID) : CTransferOutTask(spaceID) {}
    void schedule(quint64 ms) override { m_Scheduled.append(ms); }
    QList<quint64> m_Scheduled;
};

// The services around the task: the test's own queue, a version cache that
// writes the given bytes as a re-created blob, and the count of running
// uploads.
class COutSourcesDouble : public ATransferOutTaskSources
{
public:
    explicit COutSourcesDouble(CTransferManager* queue) : m_Queue(queue) {}

    CTransferManager* queue() override { return m_Queue; }
    bool copyOutAndEncrypt(std::function<bool()>, CSpace& space, const QByteArray& resourceID, QByteArray& md5,
                           bool& present, qint64& size) override
    {
        ++m_Recreations;
        present = !m_Recreated.isEmpty();
        if (!present)
            return true;
        QFile file(space.getTransferOutPath(QString::fromLatin1(resourceID)).absolutePathAndName());
        if (!file.open(QIODevice::WriteOnly) || file.write(m_Recreated) != m_Recreated.size())
            return false;
        md5 = CHashMd5::hash(m_Recreated);
        size = m_Recreated.size();
        return true;
    }
    void runningUploadsChanged(int delta) override
    {
        m_Running += delta;
        m_Peak = qMax(m_Peak.load(), m_Running.load());
    }

    QByteArray m_Recreated;
    std::atomic<int> m_Recreations{0};
    std::atomic<int> m_Running{0};
    std::atomic<int> m_Peak{0};

private:
    CTransferManager* m_Queue;
};

// A storage whose requests end as scripted, each "taking" its time on the
// stopwatch clock; the commands are recorded.
class COutScriptedStorage
{
public:
    struct Outcome
    {
        bool ok = true;
        ATransfer result;
        qint64 takes = 0;
    };

    COutScriptedStorage()
    {
        m_PreviousClock = CStopwatch::setClock([this]() { return m_Now.load(); });
        m_PreviousFactory = CHostTransfer::setFactory([this](CHostTransfer::ProgressFlags flags) {
            return std::unique_ptr<CHostTransfer>(new CRunner(this, flags));
        });
    }
    ~COutScriptedStorage()
    {
        CHostTransfer::setFactory(m_PreviousFactory);
        CStopwatch::setClock(m_PreviousClock);
    }

    static Outcome failure(ATransfer::Job job, int networkError, qint64 takes,
                           ATransfer::HostServerErrorCode code = ATransfer::eHostServerErrorUnknownError)
    {
        Outcome outcome;
        outcome.ok = false;
        outcome.takes = takes;
        const CHTTPImpl::CStatus status(networkError, networkError ? 0 : 200, QStringLiteral("PUT"), {},
                                        QStringLiteral("scripted"));
        outcome.result = networkError ? ATransfer::makeNetworkError(false, job, status)
                                      : ATransfer::makeHostServerError(false, job, code, QString(), status);
        return outcome;
    }

    // Answers the next requests of the command in order, then success.
    void script(const QString& command, const Outcome& outcome) { m_Outcomes[command].append(outcome); }
    QStringList commands() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_Commands;
    }
    // The runners take WebDAV storage as their protocol (no request is
    // made for that).
    std::atomic<bool> m_WebDAV{false};

private:
    class CRunner : public CHostTransfer
    {
    public:
        CRunner(COutScriptedStorage* storage, ProgressFlags flags) : CHostTransfer(flags), m_Storage(storage) {}
        bool putBlob(CProgressReference, CPath, CTransferUrl, QByteArray, CDBHostFlag::Flags, unsigned int,
                     bool noResume) override
        {
            return answer(noResume ? QStringLiteral("putblob from zero") : QStringLiteral("putblob"),
                          ATransfer::ePutBlob);
        }
        bool putLog(QByteArray, QByteArray, CTransferUrl, const QSharedPointer<ATransferProtocol::CLogPos>&,
                    CDBHostFlag::Flags, unsigned int, CTransferTypes::Type,
                    QSharedPointer<ATransferProtocol::CLogPos>&) override
        {
            return answer(QStringLiteral("putlog"), ATransfer::ePutLog);
        }
        bool deleteBlob(CTransferUrl, QString, CDBHostFlag::Flags, unsigned int) override
        {
            return answer(QStringLiteral("deleteblob"), ATransfer::eDeleteBlob);
        }
        bool publishBlob(CProgressReference, CPath, CTransferUrl, QString, QString, QByteArray, QString password,
                         QDateTime, QByteArray key, CDBHostFlag::Flags, unsigned int, quint64) override
        {
            return answer(QStringLiteral("publishblob ") + password + QLatin1Char(' ') + QString::fromLatin1(key),
                          ATransfer::ePutPublic);
        }

    private:
        bool answer(const QString& command, ATransfer::Job job)
        {
            if (m_Storage->m_WebDAV)
                initializeProtocol(CTransferUrl(QUrl(QStringLiteral("http://127.0.0.1:9/dav/S/")), CTransferUrl::eDAV),
                                   KLID(KLID::eSpace, 0), eZODa3IfNotDisabled);
            Outcome outcome;
            {
                QMutexLocker lock(&m_Storage->m_Mutex);
                m_Storage->m_Commands.append(command);
                QList<Outcome>& queued = m_Storage->m_Outcomes[command.section(QLatin1Char(' '), 0, 0)];
                if (!queued.isEmpty())
                    outcome = queued.takeFirst();
            }
            m_Storage->m_Now += outcome.takes;
            m_Result = outcome.ok ? ATransfer::makeNoError(false, job, 200) : outcome.result;
            return outcome.ok;
        }
        COutScriptedStorage* m_Storage;
    };

    std::atomic<qint64> m_Now{1000000};
    QMap<QString, QList<Outcome>> m_Outcomes;
    mutable QMutex m_Mutex;
    QStringList m_Commands;
    CStopwatch::Clock m_PreviousClock;
    CHostTransfer::Factory m_PreviousFactory;
};

class TransferOutTask : public CTransferQueueTest
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        CTask::setTasksMayStart(true);
        CTransferQueueTest::SetUp();
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()),
                                     QStringLiteral("3.7.5")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = ?"), {kSpace}));
        ASSERT_TRUE(m_World->addSpace(
            kSpace, {{QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())},
                     {QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())}}));
        m_World->reload();
        restart();
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        m_Space->setEnabled(true);
        m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        ASSERT_TRUE(m_Space->isTransferOutRunnable());

        CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
        CSettings::instance()->setSetting(CSetting::WorkingSetSize, 1073741824LL);
        CSettings::instance()->setSetting(CSetting::VersionCachePercentage, 25);
        CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);

        m_Out = std::make_shared<COutSourcesDouble>(m_Manager.get());
        CTransferOutTaskSourcesService::install(m_Out);
        m_Task.reset(CTask::create<CRecordingTransferOut>(kSpace));
    }
    void TearDown() override
    {
        if (m_Task)
            CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(m_Task.get());
        m_Task.reset();
        CTransferOutTaskSourcesService::install(nullptr);
        m_Out.reset();
        m_Space.reset();
        CTransferQueueTest::TearDown();
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
    }

    void run() { runTaskOnce(m_Task.get()); }
    quint64 lastDelay() const { return m_Task->m_Scheduled.isEmpty() ? 999 : m_Task->m_Scheduled.last(); }

    // A blob in the transfer-out folder, used by a version, and queued.
    CUploadResource queueBlob(char c, const QByteArray& bytes, bool used = true)
    {
        QFile file(m_Space->getTransferOutPath(QString::fromLatin1(gid(c))).absolutePathAndName());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        static unsigned int versionID = 100;
        if (used)
            EXPECT_TRUE(addVersion(++versionID, kSpace, gid(c), bytes.size()));
        QList<CUploadResource> list = {upload(kSpace, CTransferTypes::DB_TRANSFEROUT_BLOB, gid(c), bytes.size())};
        list[0].setBlobMD5(CHashMd5::hash(bytes));
        EXPECT_TRUE(m_Manager->uploadMessageAndBlobs(kSpace, list));
        return list.value(0);
    }
    // A plain message of one event in the transfer-out folder, and queued.
    // A version of the file a.txt (its row of the same ID), published
    // under that name; its global ID.
    static QByteArray addPublishedVersion(unsigned int versionID, char resource, char file, qint64 size)
    {
        EXPECT_TRUE(addVersion(versionID, kSpace, gid(resource), size));
        EXPECT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                     "GlobalID, Path, Name) VALUES (?, ?, 21, 4, 1.0e12, ?, '/', "
                                                     "'a.txt')"),
                                      {versionID, kSpace, gid(file)}));
        EXPECT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, "
                                                     "PublisherID, PublishTime, PublishName) VALUES (?, ?, ?, 1, "
                                                     "1.0e12, 'a.txt')"),
                                      {kSpace, versionID, versionID}));
        return QByteArray("V") + QByteArray::number(versionID).rightJustified(31, '0');
    }
    // Alice's publication of a.txt, or (publish false) an event that ends it.
    static CEvent publishEvent(const QByteArray& versionGlobalID, bool publish)
    {
        CEvent event(CEventType::ET_SetPublishData);
        event.setUserGlobalID("DEV-ALICE");
        event.setUserName(QStringLiteral("alice"));
        event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
        event.m_SetPublishDataEvent.setVersionGlobalID(versionGlobalID);
        event.m_SetPublishDataEvent.setPublishName(QStringLiteral("a.txt"));
        event.m_SetPublishDataEvent.setPublished(publish);
        return event;
    }
    CUploadResource queueMessage(char c, bool empty = false)
    {
        const CPath path = m_Space->getTransferOutPath(QString::fromLatin1(gid(c)));
        if (empty) {
            QFile file(path.absolutePathAndName());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            CEvent event(CEventType::ET_CreateDirectory);
            event.setUserGlobalID("DEV-ALICE");
            event.setUserName(QStringLiteral("alice"));
            event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
            event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
            event.m_CreateDirectoryEvent.setName(QStringLiteral("docs"));
            CFile file;
            EXPECT_TRUE(CMessageCrypter(file).writeUnencryptedMessageFile(event.storeForDB(), path));
        }
        QList<CUploadResource> list = {upload(kSpace, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid(c), 10)};
        EXPECT_TRUE(m_Manager->uploadMessageAndBlobs(kSpace, list));
        return list.value(0);
    }
    QStringList folderFiles(const CPath& folder) const
    {
        return QDir(folder.absolutePathAndName()).entryList(QDir::Files);
    }
    QStringList transferOutFiles() const { return folderFiles(m_Space->getTransferOutPath(QString())); }
    QStringList transferInFiles() const { return folderFiles(m_Space->getTransferInPath(QString())); }
    // Whether the upload is queued and may be handed out (not left taken).
    bool selectable(unsigned int id)
    {
        QList<unsigned int> taken;
        bool found = false;
        for (CUploadResource u = m_Manager->getNextUpload(kSpace, true, false); u != CUploadResource::s_Empty;
             u = m_Manager->getNextUpload(kSpace, true, false)) {
            taken.append(u.getID());
            found = found || u.getID() == id;
        }
        for (unsigned int taken_id : taken)
            m_Manager->uploadStopped(kSpace, taken_id);
        return found;
    }

    CTestSettings m_Settings;
    CHostStandIn m_Host;
    QSharedPointer<CSpace> m_Space;
    std::shared_ptr<COutSourcesDouble> m_Out;
    std::unique_ptr<CRecordingTransferOut> m_Task;
};

TEST_F(TransferOutTask, blobAndMessageReachTheServerAndLeaveNothingBehind)
{
    const QByteArray bytes = QByteArray(200000, 'q') + "tail";
    queueMessage('M');
    queueBlob('B', bytes);

    run();

    const CStandInProcess::CReply blob = m_Host.request("GET", "/_standin/blob/42/data/" + gid('B'));
    EXPECT_EQ(blob.status, 200);
    EXPECT_EQ(sha256(blob.body), sha256(bytes));
    EXPECT_FALSE(m_Host.request("GET", "/_standin/log/42/protolog/last.log").body.isEmpty());
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_TRUE(transferOutFiles().isEmpty()) << transferOutFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(transferInFiles().isEmpty());
    EXPECT_EQ(m_Out->m_Peak.load(), 1);
    EXPECT_EQ(m_Out->m_Running.load(), 0);
    EXPECT_EQ(lastDelay(), 300000u);
    EXPECT_FALSE(m_Task->isHavingProblems());
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}

TEST_F(TransferOutTask, aBlobNoVersionNeedsGoesWithoutARequest)
{
    COutScriptedStorage storage;
    queueBlob('N', QByteArray(100, 'n'), false);

    run();

    EXPECT_TRUE(storage.commands().isEmpty());
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_TRUE(transferOutFiles().isEmpty());
}

TEST_F(TransferOutTask, aFailureHandsTheUploadBackAndSetsTheNextRunByItsKindAndLength)
{
    struct Case
    {
        int networkError;
        qint64 takes;
        quint64 delay;
    };
    const Case cases[] = {{0, 90000, 180000}, {0, 5000, 120000}, {QNetworkReply::RemoteHostClosedError, 5000, 30000}};
    COutScriptedStorage storage;
    const CUploadResource u = queueBlob('F', QByteArray(100, 'f'));
    for (const Case& c : cases) {
        storage.script(QStringLiteral("putblob"), COutScriptedStorage::failure(ATransfer::ePutBlob, c.networkError, c.takes));
        run();
        EXPECT_EQ(lastDelay(), c.delay) << c.takes;
        EXPECT_TRUE(m_Task->isHavingProblems());
        EXPECT_TRUE(selectable(u.getID())) << "handed back";
    }
    EXPECT_EQ(storage.commands().size(), 3);
    // The next run sends it.
    run();
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_EQ(lastDelay(), 300000u);
    EXPECT_FALSE(m_Task->isHavingProblems());
}

// An upload that did not reach the server leaves the Space offline for its
// uploads. Once nothing is left to send (the upload paused, its Space's
// uploads paused, the upload cancelled), the next run takes that back: the
// Space is online again and downloads, the paused upload still queued. An
// upload still to go keeps the Space offline until it reaches the server.
TEST_F(TransferOutTask, aPausedUploadNoLongerKeepsItsSpaceOfflineOnceNothingIsLeftToSend)
{
    enum Then { PauseIt, PauseTheSpacesUploads, CancelIt, LeaveIt, PauseItWhileAnotherWaits };
    const struct
    {
        const char* name;
        Then then;
        bool online;
        int requests;
    } cases[] = {
        {"the upload paused", PauseIt, true, 0},
        {"the Space's uploads paused", PauseTheSpacesUploads, true, 0},
        {"the upload cancelled", CancelIt, true, 0},
        {"the upload left queued", LeaveIt, false, 1},
        {"the upload paused while another waits", PauseItWhileAnotherWaits, false, 1},
    };
    ASSERT_FALSE(m_Space->isOffline());
    const bool downloadsBefore = m_Space->isDownloaderRunnable();
    char letter = 'a';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COutScriptedStorage storage;
        const auto unanswered = [&storage] {
            storage.script(QStringLiteral("putblob"),
                           COutScriptedStorage::failure(ATransfer::ePutBlob, QNetworkReply::ConnectionRefusedError, 10));
        };
        const char first = letter++;
        const CUploadResource u = queueBlob(first, QByteArray(100, first));
        unanswered();
        run();
        ASSERT_TRUE(m_Space->hasSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT));
        ASSERT_TRUE(m_Space->isOffline());
        ASSERT_FALSE(m_Space->isDownloaderRunnable());
        ASSERT_TRUE(m_Space->isTransferOutRunnable()) << "its own offline bit does not hold the task";

        switch (c.then) {
        case PauseIt:
            ASSERT_TRUE(m_Manager->pause(kSpace, CTransferTypes::Upload, u.getID(), gid(first)));
            break;
        case PauseTheSpacesUploads:
            ASSERT_TRUE(setSpaceFlags(kSpace, CSpace::SF_UploadsPaused));
            break;
        case CancelIt:
            m_Manager->cancelBlobUploads(kSpace, {gid(first)});
            break;
        case LeaveIt:
            unanswered();
            break;
        case PauseItWhileAnotherWaits: {
            ASSERT_TRUE(m_Manager->pause(kSpace, CTransferTypes::Upload, u.getID(), gid(first)));
            const char second = letter++;
            queueBlob(second, QByteArray(100, second));
            unanswered();
            break;
        }
        }
        run();
        EXPECT_EQ(storage.commands().size(), 1 + c.requests);
        EXPECT_EQ(m_Space->isOffline(), !c.online);
        EXPECT_EQ(m_Space->hasSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT), !c.online);
        EXPECT_EQ(m_Space->isDownloaderRunnable(), c.online && downloadsBefore);
        if (c.then == PauseIt)
            EXPECT_EQ(m_Manager->getNextUpload(kSpace, false, false), CUploadResource::s_Empty)
                << "the paused upload went";
        if (c.then == PauseIt || c.then == PauseTheSpacesUploads)
            EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 1) << "the paused upload stays queued";
        EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();

        // The next case starts from an empty queue and an online Space.
        ASSERT_TRUE(setSpaceFlags(kSpace, 0));
        m_Manager->cancelBlobUploads(kSpace, {});
        m_Space->unsetSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, false);
        ASSERT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    }
    EXPECT_TRUE(downloadsBefore) << "the Space of this world never downloads, so that part says nothing";
}

TEST_F(TransferOutTask, aBusyResourceHandsTheUploadBackAndEndsTheRun)
{
    COutScriptedStorage storage;
    const CUploadResource u = queueBlob('R', QByteArray(100, 'r'));
    CResourceReservation busy(gid('R'));
    ASSERT_TRUE(busy.isConfirmed());

    run();

    EXPECT_TRUE(storage.commands().isEmpty());
    EXPECT_TRUE(selectable(u.getID()));
    EXPECT_EQ(lastDelay(), 120000u);
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}

TEST_F(TransferOutTask, theFifthWrongMd5RemovesTheLocalBlobAndAFailedRecreationHandsTheUploadBack)
{
    COutScriptedStorage storage;
    const CUploadResource u = queueBlob('W', QByteArray(100, 'w'));
    const CPath local = m_Space->getTransferOutPath(QString::fromLatin1(gid('W')));
    for (int i = 1; i <= 5; ++i) {
        storage.script(QStringLiteral("putblob"),
                       COutScriptedStorage::failure(ATransfer::ePutBlob, 0, 10,
                                                 ATransfer::eHostServerErrorChecksumFailedOnMD5));
        run();
        EXPECT_EQ(m_Task->md5FailureCount(gid('W')), i);
        EXPECT_EQ(CFile::exists(local), i < 5) << i;
    }
    // The next run re-creates it; what the version cache wrote does not
    // decrypt with the Space key, so it goes again, the upload handed back.
    m_Out->m_Recreated = QByteArray(100, 'x');
    run();
    EXPECT_EQ(m_Out->m_Recreations.load(), 1);
    EXPECT_FALSE(CFile::exists(local));
    EXPECT_EQ(storage.commands().size(), 5) << "nothing sent";
    EXPECT_TRUE(selectable(u.getID()));
    EXPECT_EQ(lastDelay(), 120000u);
}

TEST_F(TransferOutTask, anEmptyMessageFileIsRemovedAndItsUploadCompletedAsMissing)
{
    COutScriptedStorage storage;
    queueMessage('E', true);

    run();

    EXPECT_TRUE(storage.commands().isEmpty());
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_TRUE(transferOutFiles().isEmpty());
}

TEST_F(TransferOutTask, aMessageTheServerRefusesIsHandedBackWithItsFile)
{
    COutScriptedStorage storage;
    storage.script(QStringLiteral("putlog"), COutScriptedStorage::failure(ATransfer::ePutLog, 0, 10));
    const CUploadResource u = queueMessage('G');

    run();

    EXPECT_EQ(storage.commands(), QStringList{QStringLiteral("putlog")});
    EXPECT_TRUE(selectable(u.getID()));
    EXPECT_EQ(transferOutFiles(), QStringList{QString::fromLatin1(gid('G'))});
    run();
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_TRUE(transferOutFiles().isEmpty());
}

} // namespace

namespace {

// A storage that answers as WebDAV storage does: the runner's protocol is
// the WebDAV one, so a message is handed over to the transfer-in folder.
TEST_F(TransferOutTask, aMessageOnWebDavLeavesNoFileInEitherFolder)
{
    COutScriptedStorage storage;
    storage.m_WebDAV = true;
    queueMessage('M');

    run();

    EXPECT_EQ(storage.commands(), QStringList{QStringLiteral("putlog")});
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_TRUE(transferOutFiles().isEmpty());
    EXPECT_TRUE(transferInFiles().isEmpty());
    EXPECT_EQ(lastDelay(), 300000u);
}

TEST_F(TransferOutTask, aMessageTheServerTookIsCompletedThoughItsHandOverFails)
{
    COutScriptedStorage storage;
    storage.m_WebDAV = true;
    // The message's name in the transfer-in folder is taken by a folder, so
    // the move after the upload fails; the server has the message already.
    queueMessage('H');
    ASSERT_TRUE(QDir().mkpath(m_Space->getTransferInPath(QString::fromLatin1(gid('H'))).absolutePathAndName()));

    run();

    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0) << "completed, not handed back";
    EXPECT_TRUE(transferOutFiles().isEmpty());
    // Nothing is offered again: the message went into the log once.
    run();
    EXPECT_EQ(storage.commands(), QStringList{QStringLiteral("putlog")});
}

TEST_F(TransferOutTask, aVersionIsNeverPublishedWithoutThePasswordItWasGiven)
{
    COutScriptedStorage storage;
    // A published version of a file, its blob ready in the transfer-out
    // folder.
    const unsigned int versionID = 300;
    const QByteArray versionGlobalID = addPublishedVersion(versionID, 'Z', 'f', 5);
    QFile blob(m_Space->getTransferOutPath(QString::fromLatin1(versionGlobalID)).absolutePathAndName());
    ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
    blob.write("12345");
    blob.close();

    CEvent event = publishEvent(versionGlobalID, true);
    event.m_SetPublishDataEvent.setPublishFlags(CPublishFlags(CPublish::P_PasswordProtected));
    // Stored for another user, or damaged: it does not decrypt here.
    event.m_SetPublishDataEvent.setPublishPassword(QByteArray(48, '\x5a'));
    QList<CUploadResource> list = {upload(kSpace, CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB, versionGlobalID, 5)};
    list[0].setEvent(event.storeForDB());
    ASSERT_TRUE(m_Manager->uploadMessageAndBlobs(kSpace, list));

    run();

    EXPECT_TRUE(storage.commands().isEmpty()) << storage.commands().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(selectable(list.at(0).getID())) << "handed back";
    EXPECT_EQ(lastDelay(), 120000u);
}

} // namespace


// The same task on a Space that lives on a plain WebDAV server: the blob and
// the message reach apache, and nothing stays queued or in either folder.
TEST_F(TransferOutTask, blobAndMessageReachAWebDavSpace)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed";
    CApacheDav dav;
    ASSERT_TRUE(dav.start("member", "s3cr3t")) << dav.error().toStdString();
    ASSERT_EQ(moveSpaceToWebDav(kSpace, dav), QString());
    m_World->reload();
    m_Space = m_World->space(kSpace);
    ASSERT_TRUE(m_Space);
    m_Space->setEnabled(true);
    m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
    ASSERT_EQ(m_Space->getSpaceURL().getType(), CTransferUrl::eDAV);

    const QByteArray bytes = QByteArray(300000, 'w') + "end";
    queueMessage('M');
    queueBlob('B', bytes);
    dav.markLog();

    run();

    bool blobStored = false;
    bool messageMoved = false;
    for (const CApacheDav::CRequest& request : dav.requests()) {
        blobStored = blobStored || (request.method == "PUT" && request.path.contains(QString::fromLatin1(gid('B'))) &&
                                    request.status == 201);
        messageMoved = messageMoved || (request.method == "MOVE" && request.status == 201);
    }
    EXPECT_TRUE(blobStored);
    EXPECT_TRUE(messageMoved);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_TRUE(transferOutFiles().isEmpty()) << transferOutFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(transferInFiles().isEmpty());
    EXPECT_FALSE(m_Task->isHavingProblems());
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}

// A publication sent again (the own publication the log refused, once the
// member may publish again) uploads its public copy a second time under the
// same name. Over ZODa3 the client finds the whole copy there and ends with
// an empty last block that the server checks against the copy's MD5; over
// KL2 the upload starts afresh. Either way one whole copy stays, and one
// removal (the unpublish taken in) takes it away. (A WebDAV Space has no
// public copies: publishing is not offered there, and its storage refuses a
// public name.)
TEST_F(TransferOutTask, aPublicCopyUploadedAgainUnderItsNameStaysWholeAndOneRemovalTakesItAway)
{
    const unsigned int versionID = 310;
    const QByteArray bytes = QByteArray(150000, 'p') + "public end";
    const QByteArray versionGlobalID = addPublishedVersion(versionID, 'Y', 'g', bytes.size());
    // The public copy as the stand-in holds it; empty when there is none.
    const auto publicCopy = [&]() -> QByteArray {
        const CStandInProcess::CReply reply =
            m_Host.request("GET", "/_standin/blob/42/public/" + versionGlobalID + "/a.txt");
        return reply.status == 200 ? reply.body : QByteArray();
    };
    const auto queue = [&](bool publish) {
        CEvent event = publishEvent(versionGlobalID, publish);
        event.m_SetPublishDataEvent.setUnPublished(!publish);
        if (publish) {
            // The message builder copies the blob out for each upload.
            QFile blob(m_Space->getTransferOutPath(QString::fromLatin1(versionGlobalID)).absolutePathAndName());
            EXPECT_TRUE(blob.open(QIODevice::WriteOnly));
            blob.write(bytes);
            blob.close();
        }
        QList<CUploadResource> list = {
            upload(kSpace,
                   publish ? CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB : CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB,
                   versionGlobalID, publish ? bytes.size() : 0)};
        if (publish)
            list[0].setBlobMD5(CHashMd5::hash(bytes));
        list[0].setEvent(event.storeForDB());
        EXPECT_TRUE(m_Manager->uploadMessageAndBlobs(kSpace, list));
    };

    const QString zoda3 = CSettings::instance()->getSettingAsString(CSetting::EnableZoda3);
    for (const bool v3 : {false, true}) {
        SCOPED_TRACE(v3 ? "ZODa3" : "KL2");
        CSettings::instance()->setSetting(CSetting::EnableZoda3, v3 ? QStringLiteral("true") : QStringLiteral("false"));
        for (int upload = 1; upload <= 2; ++upload) {
            SCOPED_TRACE(upload);
            queue(true);
            run();
            EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
            EXPECT_EQ(sha256(publicCopy()), sha256(bytes));
            EXPECT_FALSE(m_Task->isHavingProblems());
        }
        queue(false);
        run();
        EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
        EXPECT_TRUE(publicCopy().isEmpty());
        // Each protocol spoke its own requests (the KL2 row runs first).
        bool v3Spoken = false;
        for (const QJsonObject& line : m_Host.requestLog())
            v3Spoken = v3Spoken || line.value(QStringLiteral("path")).toString().contains(QLatin1String("putpub"));
        EXPECT_EQ(v3Spoken, v3);
        EXPECT_FALSE(m_Task->isHavingProblems());
        EXPECT_TRUE(transferOutFiles().isEmpty()) << transferOutFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
    }
    CSettings::instance()->setSetting(CSetting::EnableZoda3, zoda3);
}

// A blob over the WebDAV server's request limit (apache's LimitRequestBody,
// here 1 MiB) is refused with 413. The member says so in words, naming the
// file, in the Space's status and once in its activities; the blob is held
// back while the smaller blob and the message behind it go up; it is tried
// again only after its wait, not at every run; and once the server takes
// bigger bodies it goes up and the words go.
TEST_F(TransferOutTask, aBlobOverTheWebDavRequestLimitIsToldAndHeldBackWhileTheOthersGo)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed";
    std::atomic<qint64> now{5000000};
    const CStopwatch::Clock previousClock = CStopwatch::setClock([&now]() { return now.load(); });
    struct CClockBack
    {
        CStopwatch::Clock m_Clock;
        ~CClockBack() { CStopwatch::setClock(m_Clock); }
    } clockBack{previousClock};

    CApacheDav dav;
    dav.setRequestBodyLimit(1048576);
    ASSERT_TRUE(dav.start("member", "s3cr3t")) << dav.error().toStdString();
    ASSERT_EQ(moveSpaceToWebDav(kSpace, dav), QString());
    // The member here, in whose name the activities tell the refusal.
    ASSERT_TRUE(m_World->addLocalMember(kSpace, 21, QStringLiteral("alice"), 0xffff));
    m_World->reload();
    m_Space = m_World->space(kSpace);
    ASSERT_TRUE(m_Space);
    m_Space->setEnabled(true);
    m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
    ASSERT_EQ(m_Space->getSpaceURL().getType(), CTransferUrl::eDAV);

    const QByteArray big = QByteArray(1048576 + 4096, 'b');
    const QByteArray small = QByteArray(100000, 's') + "small end";
    const CUploadResource bigUpload = queueBlob('G', big);
    // The big blob's version belongs to /docs/big.bin.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                 "GlobalID, Path, Name) VALUES ((SELECT FileID FROM tbl_version "
                                                 "WHERE ResourceID = ?), ?, 21, 4, 1.0e12, ?, '/docs/', 'big.bin')"),
                                  {gid('G'), kSpace, gid('g')}));
    queueBlob('B', small);
    queueMessage('M');
    const QString blobDir = dav.root() + QStringLiteral("/S/data/");
    // The PUTs of the blob answered with the status (0: any the server
    // judged; a first one may have been answered only with the login's
    // challenge).
    const auto putsOf = [&](char c, int status = 0) {
        int puts = 0;
        for (const CApacheDav::CRequest& request : dav.requests())
            puts += request.method == "PUT" && request.path.contains(QString::fromLatin1(gid(c))) &&
                            request.status != 401 && (status == 0 || request.status == status)
                        ? 1
                        : 0;
        return puts;
    };
    const auto temporaryErrors = [&]() {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = ? AND Type = ?"),
                                   {kSpace, static_cast<int>(CDBLogType::LT_TemporaryError)})
            .toInt();
    };
    const QString words = QStringLiteral("The server refuses files larger than its limit (HTTP 413): /docs/big.bin "
                                         "is not uploaded. Raise the server's limit (Apache: LimitRequestBody 0).");
    // The names the window's and the web GUI's list of files not yet
    // synchronised shows (the versions here are numbered: the log has them).
    const auto unsynchronised = [&]() {
        QStringList names;
        CDBQuery query = CDBAPI().listFilesWithUnconfirmedVersionsOrDelayedUploads(
            {kSpace}, QStringLiteral("/"), QString(), false, true, true, QString(), CDBGlobal::LOC_Anywhere,
            Qt::CaseInsensitive, CDBGlobal::LIMIT_None, m_Manager->blobsHeldBackForSize({kSpace}));
        while (query.next())
            names.append(query.value(QStringLiteral("Name")).toString());
        return names;
    };
    dav.markLog();

    run();

    // One try of the big blob, refused (apache closes the connection on its
    // answer while the body still comes, and Qt may send the PUT again on a
    // new one, as it does for a request cut off); the others went up behind
    // it.
    const auto oneTry = [](int puts) { return puts >= 1 && puts <= 3; };
    EXPECT_PRED1(oneTry, putsOf('G', 413));
    EXPECT_FALSE(QFile::exists(blobDir + QString::fromLatin1(gid('G'))));
    QFile smallOnServer(blobDir + QString::fromLatin1(gid('B')));
    ASSERT_TRUE(smallOnServer.open(QIODevice::ReadOnly));
    EXPECT_EQ(smallOnServer.readAll(), small);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 1) << "only the big blob is left";
    EXPECT_TRUE(m_Manager->isBlobUploadScheduled(kSpace, gid('G')));
    EXPECT_EQ(m_Space->getUploadRefusalMessage(), words);
    EXPECT_EQ(m_Space->getStatusMessage().second, words);
    EXPECT_EQ(temporaryErrors(), 1);
    EXPECT_EQ(unsynchronised(), QStringList{QStringLiteral("big.bin")});
    qint64 nextTry = 0;
    ASSERT_TRUE(m_Task->isRefusedForSize(gid('G'), &nextTry));
    EXPECT_EQ(nextTry, now.load() + CTransferOutTask::s_FirstSizeRetryMs);
    // The held-back blob alone calls for no early run, and is no problem
    // that would keep new uploads from starting at once.
    EXPECT_EQ(lastDelay(), 300000u);
    EXPECT_FALSE(m_Task->isHavingProblems());

    // Runs before its wait is over leave it alone; after it, one more try,
    // and the next wait is twice as long. The activities tell it once.
    dav.markLog();
    now += 60000;
    run();
    EXPECT_EQ(putsOf('G'), 0);
    now = nextTry;
    run();
    EXPECT_PRED1(oneTry, putsOf('G', 413));
    ASSERT_TRUE(m_Task->isRefusedForSize(gid('G'), &nextTry));
    EXPECT_EQ(nextTry, now.load() + 2 * CTransferOutTask::s_FirstSizeRetryMs);
    EXPECT_EQ(temporaryErrors(), 1);
    EXPECT_EQ(m_Space->getStatusMessage().second, words);
    EXPECT_TRUE(selectable(bigUpload.getID())) << "handed back after every run";

    // New server settings (the same server under another name) end the
    // wait: tried at the next run, and refused again, it waits the first
    // time again.
    dav.markLog();
    QUrl renamed = m_Space->getSpaceURL().getUrl();
    renamed.setHost(QStringLiteral("localhost"));
    ASSERT_TRUE(m_Space->setSpaceURLInDB(CTransferUrl(renamed, CTransferUrl::eDAV), false, false));
    now += 60000;
    run();
    EXPECT_PRED1(oneTry, putsOf('G', 413));
    ASSERT_TRUE(m_Task->isRefusedForSize(gid('G'), &nextTry));
    EXPECT_EQ(nextTry, now.load() + CTransferOutTask::s_FirstSizeRetryMs);
    EXPECT_EQ(temporaryErrors(), 1);

    // The server takes bigger bodies now: at its next try the blob goes up
    // whole and the words go.
    dav.setRequestBodyLimit(0);
    ASSERT_TRUE(dav.restart()) << dav.error().toStdString();
    dav.markLog();
    now = nextTry;
    run();
    EXPECT_EQ(putsOf('G', 201), 1);
    EXPECT_EQ(putsOf('G', 413), 0);
    QFile bigOnServer(blobDir + QString::fromLatin1(gid('G')));
    ASSERT_TRUE(bigOnServer.open(QIODevice::ReadOnly));
    EXPECT_EQ(bigOnServer.readAll(), big);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_FALSE(m_Task->isRefusedForSize(gid('G')));
    EXPECT_TRUE(m_Space->getUploadRefusalMessage().isEmpty());
    EXPECT_TRUE(unsynchronised().isEmpty());
    EXPECT_NE(m_Space->getStatusMessage().second, words);
    EXPECT_TRUE(transferOutFiles().isEmpty()) << transferOutFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}
