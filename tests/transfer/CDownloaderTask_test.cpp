// The downloader of a Space: blobs come from the host stand-in into the
// transfer-in folder and on into a version cache that records what it
// receives; a cached blob is not fetched again; failures, cancels and
// resources missing on the server end each download as the queue expects,
// at most once per run, and the next run comes after the delay the run's
// outcome asks for. Runs are performed on the test thread; the task's
// requests to run again are recorded, never waited out.
#include "CTransferQueueWorld.h"

#include "core/CDiskFreeSpaceCheck.h"
#include "db/CDBLogType.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "core/CSpace.h"
#include "cryptography/CHashMd5.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "misc/CStopwatch.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CTestSettings.h"
#include "support/CTaskRunOnce.h"
#include "sync/CResourceReservation.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CDownloaderTaskSources.h"
#include "transfer/CHostTransfer.h"
#include "CTransferTestValues.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The free bytes of the data volume where a test makes it run short.
std::atomic<qint64> g_DownloadTestFreeBytes{0};

bool downloadTestFree(qint64& freeBytes)
{
    freeBytes = g_DownloadTestFreeBytes.load();
    return true;
}

// The downloader with its requests to run again recorded. A run's usual
// ten seconds could end it after its first download on a busy machine, so
// that the entries behind it waited for the next run: its runs here have
// ten minutes, and what a run does is decided by what it meets alone.
class CRecordingDownloader : public CDownloaderTask
{
public:
    explicit CRecordingDownloader(quint32 spaceID) : CDownloaderTask(spaceID, 600000) {}
    void schedule(quint64 ms) override { m_Scheduled.append(ms); }
    QList<quint64> m_Scheduled;
};

// The version cache as the downloader sees it: it holds the listed blobs
// and takes a downloaded file by recording its SHA-256 (or finds it
// unusable); the queue is the test's own.
class CVersionCacheDouble : public ADownloaderTaskSources
{
public:
    CVersionCacheDouble(CTransferManager* queue, QSharedPointer<CSpace> space) : m_Queue(queue), m_Space(space) {}

    CTransferManager* queue() override { return m_Queue; }
    bool packageExists(quint32, const QByteArray& resourceID) override { return m_Cached.contains(resourceID); }
    bool downloadComplete(std::function<bool()>, quint32 spaceID, const QByteArray& resourceID, quint64 delay,
                          bool& badBlob) override
    {
        QMutexLocker lock(&m_Mutex);
        m_Delays.append(delay);
        Q_UNUSED(spaceID)
        QFile file(m_Space->getTransferInPath(QString::fromLatin1(resourceID)).absolutePathAndName());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        if (m_Unusable.contains(resourceID)) {
            badBlob = true;
            return false;
        }
        // The package does not fit on the disk, which is full now.
        if (m_Unwritable.contains(resourceID)) {
            g_DownloadTestFreeBytes = 1024 * 1024;
            return false;
        }
        m_Received.insert(resourceID, sha256(file.readAll()));
        return true;
    }

    QSet<QByteArray> m_Cached;
    QSet<QByteArray> m_Unusable;
    QSet<QByteArray> m_Unwritable;
    QMap<QByteArray, QByteArray> m_Received;
    QList<quint64> m_Delays;

private:
    CTransferManager* m_Queue;
    QSharedPointer<CSpace> m_Space;
    QMutex m_Mutex;
};

// A storage whose blob requests end as scripted, each "taking" its time on
// the stopwatch clock; what it is asked for is recorded.
class CScriptedStorage
{
public:
    struct Outcome
    {
        bool ok = true;
        ATransfer result;
        qint64 takes = 0;
    };

    CScriptedStorage()
    {
        m_PreviousClock = CStopwatch::setClock([this]() { return m_Now.load(); });
        m_PreviousFactory = CHostTransfer::setFactory([this](CHostTransfer::ProgressFlags flags) {
            return std::unique_ptr<CHostTransfer>(new CRunner(this, flags));
        });
    }
    ~CScriptedStorage()
    {
        CHostTransfer::setFactory(m_PreviousFactory);
        CStopwatch::setClock(m_PreviousClock);
    }

    static Outcome failure(int networkError, qint64 takes)
    {
        Outcome outcome;
        outcome.ok = false;
        outcome.takes = takes;
        const CHTTPImpl::CStatus status(networkError, networkError ? 0 : 500, QStringLiteral("GET"), {},
                                        QStringLiteral("scripted"));
        outcome.result = networkError ? ATransfer::makeNetworkError(false, ATransfer::eGetBlob, status)
                                      : ATransfer::makeHostServerError(false, ATransfer::eGetBlob,
                                                                       ATransfer::eHostServerErrorUnknownError,
                                                                       QString(), status);
        return outcome;
    }

    void script(const QByteArray& resourceID, const Outcome& outcome) { m_Outcomes.insert(resourceID, outcome); }
    // Runs inside each request, as another thread's action would.
    std::function<void()> m_During;
    QStringList requests() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_Requests;
    }

private:
    class CRunner : public CHostTransfer
    {
    public:
        CRunner(CScriptedStorage* storage, ProgressFlags flags) : CHostTransfer(flags), m_Storage(storage) {}
        bool getBlob(CProgressReference, QString blobName, CTransferUrl, CPath folder, CDBHostFlag::Flags,
                     unsigned int) override
        {
            {
                QMutexLocker lock(&m_Storage->m_Mutex);
                m_Storage->m_Requests.append(blobName);
            }
            if (m_Storage->m_During)
                m_Storage->m_During();
            const Outcome outcome = m_Storage->m_Outcomes.value(blobName.toLatin1());
            m_Storage->m_Now += outcome.takes;
            m_Result = outcome.ok ? ATransfer::makeNoError(false, ATransfer::eGetBlob, 200) : outcome.result;
            if (outcome.ok) {
                QFile file(folder.append(CPath(blobName)).absolutePathAndName());
                file.open(QIODevice::WriteOnly);
                file.write("blob " + blobName.toLatin1());
            }
            return outcome.ok;
        }

    private:
        CScriptedStorage* m_Storage;
    };

    std::atomic<qint64> m_Now{1000000};
    QMap<QByteArray, Outcome> m_Outcomes;
    mutable QMutex m_Mutex;
    QStringList m_Requests;
    CStopwatch::Clock m_PreviousClock;
    CHostTransfer::Factory m_PreviousFactory;
};

class DownloaderTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        CTask::setTasksMayStart(true);
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()),
                                     QStringLiteral("3.7.5")));
        ASSERT_TRUE(m_World->addSpace(
            kSpace, {{QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
        m_World->reload();
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        m_Space->setEnabled(true);
        m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        ASSERT_TRUE(m_Space->isDownloaderRunnable());

        CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
        CSettings::instance()->setSetting(CSetting::WorkingSetSize, 1073741824LL);
        CSettings::instance()->setSetting(CSetting::VersionCachePercentage, 25);
        CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);

        m_Sources = std::make_shared<CRecordingTransferSources>();
        CTransferManagerSourcesService::install(m_Sources);
        m_Manager.reset(new CTestTransferManager());
        m_Cache = std::make_shared<CVersionCacheDouble>(m_Manager.get(), m_Space);
        CDownloaderTaskSourcesService::install(m_Cache);
        m_Task.reset(CTask::create<CRecordingDownloader>(kSpace));
    }
    void TearDown() override
    {
        if (m_Task)
            CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(m_Task.get());
        m_Task.reset();
        CDownloaderTaskSourcesService::install(nullptr);
        m_Cache.reset();
        m_Manager.reset();
        CTransferManagerSourcesService::install(nullptr);
        m_Space.reset();
        m_World.reset();
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
    }

    // One run as a worker performs it.
    void run() { runTaskOnce(m_Task.get()); }
    // The failures in a row of a queued download; -1 when it is not queued.
    int failures(const QByteArray& resourceID)
    {
        int found = -1;
        QList<QByteArray> taken;
        for (CDownloadResource d = m_Manager->getNextDownload(kSpace, true, false); d != CDownloadResource::s_Empty;
             d = m_Manager->getNextDownload(kSpace, true, false)) {
            taken.append(d.getGlobalID());
            if (d.getGlobalID() == resourceID)
                found = static_cast<int>(d.getFailuresInARow());
        }
        for (const QByteArray& id : taken)
            m_Manager->downloadAborted(kSpace, id);
        return found;
    }
    quint64 lastDelay() const { return m_Task->m_Scheduled.isEmpty() ? 999 : m_Task->m_Scheduled.last(); }

    // A blob on the stand-in, put there through the storage protocol.
    void putOnServer(const QByteArray& resourceID, const QByteArray& bytes)
    {
        // The storage names a blob by its file's name.
        const CPath source = m_Space->getTransferOutPath(QString::fromLatin1(resourceID));
        QFile file(source.absolutePathAndName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        CHostTransfer runner;
        ASSERT_TRUE(runner.putBlob(CProgressReference(), source, m_Space->getSpaceURL(), CHashMd5::hash(bytes), {},
                                   kSpace, false))
            << runner.m_Result.toString().toStdString();
        QFile::remove(source.absolutePathAndName());
    }
    bool queueDownload(const QByteArray& resourceID, qint64 size)
    {
        return m_Manager->downloadBlob(kSpace, resourceID, size, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                       CDBTransferLoadFlag::Flags(), false);
    }
    QStringList transferInFiles() const
    {
        return QDir(m_Space->getTransferInPath(QString()).absolutePathAndName()).entryList(QDir::Files);
    }
    int downloadRows() const
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")).toInt();
    }
    // The Space's activity entries of a download waiting for room.
    int waitEntries() const
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = %1 AND SpaceID = %2")
                                       .arg(int(CDBLogType::LT_NoDiskFreeSpace))
                                       .arg(m_Space->getSpaceID()))
            .toInt();
    }
    int getRequests() const
    {
        int count = 0;
        for (const QJsonObject& line : m_Host.requestLog()) {
            const QString text = QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
            if (text.contains(QLatin1String("getblob")) || text.contains(QLatin1String("\"GET\"")))
                ++count;
        }
        return count;
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CHostStandIn m_Host;
    QSharedPointer<CSpace> m_Space;
    std::shared_ptr<CRecordingTransferSources> m_Sources;
    std::unique_ptr<CTestTransferManager> m_Manager;
    std::shared_ptr<CVersionCacheDouble> m_Cache;
    std::unique_ptr<CRecordingDownloader> m_Task;
};

TEST_F(DownloaderTask, blobsComeFromTheServerIntoTheVersionCacheAndLeaveNothingBehind)
{
    const QByteArray first(300000, 'a');
    const QByteArray second = QByteArray(70000, 'b') + "end";
    putOnServer(gid('A'), first);
    putOnServer(gid('B'), second);
    ASSERT_TRUE(queueDownload(gid('A'), first.size()));
    ASSERT_TRUE(queueDownload(gid('B'), second.size()));

    run();

    EXPECT_EQ(m_Cache->m_Received.value(gid('A')), sha256(first));
    EXPECT_EQ(m_Cache->m_Received.value(gid('B')), sha256(second));
    // The offline-available task follows the first blob later, as another
    // one may go; after the last one at once.
    EXPECT_EQ(m_Cache->m_Delays, (QList<quint64>{60000, 0}));
    EXPECT_EQ(downloadRows(), 0);
    EXPECT_TRUE(transferInFiles().isEmpty());
    EXPECT_TRUE(m_Sources->calls().contains(QStringLiteral("gui 3 A 1")));
    EXPECT_EQ(lastDelay(), 300000u) << "nothing left";
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}

TEST_F(DownloaderTask, aCachedBlobIsNotFetchedAndItsLeftOverFileGoes)
{
    m_Cache->m_Cached.insert(gid('C'));
    const CPath leftOver = m_Space->getTransferInPath(QString::fromLatin1(gid('C')));
    QFile file(leftOver.absolutePathAndName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("half a download");
    file.close();
    ASSERT_TRUE(queueDownload(gid('C'), 100));
    const int before = getRequests();

    run();

    EXPECT_EQ(getRequests(), before) << "no request for a cached blob";
    EXPECT_FALSE(CFile::exists(leftOver));
    EXPECT_EQ(downloadRows(), 0);
    EXPECT_TRUE(m_Sources->calls().contains(QStringLiteral("gui 3 C 1")));
}

TEST_F(DownloaderTask, aBlobMissingOnTheServerIsTriedOncePerRunAndEndsAfterItsSecondFailure)
{
    ASSERT_TRUE(queueDownload(gid('M'), 100));
    const QByteArray present(5000, 'p');
    putOnServer(gid('P'), present);
    ASSERT_TRUE(queueDownload(gid('P'), present.size()));

    // The first failure puts the entry back; the run does not try it again
    // at once but goes on with the one behind it.
    run();
    EXPECT_EQ(m_Cache->m_Received.value(gid('P')), sha256(present));
    EXPECT_EQ(downloadRows(), 1);
    EXPECT_EQ(lastDelay(), 30000u) << "a failure in the run";
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
    EXPECT_FALSE(m_Sources->calls().contains(QStringLiteral("gui 3 M 0"))) << "not final yet";

    // The second failure ends it, and only now are the waiting told.
    run();
    EXPECT_EQ(downloadRows(), 0);
    EXPECT_TRUE(m_Sources->calls().contains(QStringLiteral("gui 3 M 0")));
    EXPECT_TRUE(transferInFiles().isEmpty()) << transferInFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DownloaderTask, aFailedRunComesBackAfterTwiceTheFailureOrThirtySeconds)
{
    struct Case
    {
        qint64 takes;
        quint64 delay;
    };
    const Case cases[] = {{20000, 40000}, {5000, 30000}};
    CScriptedStorage storage;
    ASSERT_TRUE(queueDownload(gid('F'), 100));
    for (const Case& c : cases) {
        storage.script(gid('F'), CScriptedStorage::failure(QNetworkReply::RemoteHostClosedError, c.takes));
        run();
        EXPECT_EQ(lastDelay(), c.delay) << c.takes;
    }
    // Aborted, never counted: the entry waits in its place as it was.
    EXPECT_EQ(storage.requests().size(), 2);
    EXPECT_EQ(failures(gid('F')), 0);
    EXPECT_EQ(downloadRows(), 1);
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}

TEST_F(DownloaderTask, aCancelAbortsWhileTransfersAreOnAndFailsTheDownloadOnceTheyAreOff)
{
    CScriptedStorage storage;
    ASSERT_TRUE(queueDownload(gid('X'), 100));
    ASSERT_TRUE(queueDownload(gid('Y'), 100));
    storage.script(gid('X'), CScriptedStorage::failure(QNetworkReply::OperationCanceledError, 10));
    storage.script(gid('Y'), CScriptedStorage::failure(QNetworkReply::OperationCanceledError, 10));

    // A pause from the transfer list: both are aborted, each tried once.
    run();
    EXPECT_EQ(storage.requests(), (QStringList{QString::fromLatin1(gid('X')), QString::fromLatin1(gid('Y'))}));
    EXPECT_EQ(downloadRows(), 2);
    EXPECT_EQ(failures(gid('X')), 0);
    EXPECT_EQ(failures(gid('Y')), 0);
    EXPECT_TRUE(m_Sources->calls().isEmpty());

    // Transfers of the Space switched off while it runs: the cancelled
    // download counts as a failure (the first one only requeues it).
    storage.m_During = [this]() { m_Space->setTransferStateInDB(false); };
    run();
    EXPECT_EQ(storage.requests().size(), 3) << "the run ends with the Space's transfers";
    EXPECT_EQ(failures(storage.requests().last().toLatin1()), 1);
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}

TEST_F(DownloaderTask, aBusyResourceIsHandedBackAndTheRunEndsAsAFailure)
{
    CScriptedStorage storage;
    ASSERT_TRUE(queueDownload(gid('R'), 100));
    CResourceReservation busy(gid('R'));
    ASSERT_TRUE(busy.isConfirmed());

    run();

    EXPECT_TRUE(storage.requests().isEmpty());
    EXPECT_EQ(m_Manager->getNextDownload(kSpace, false, false).getGlobalID(), gid('R')) << "handed back";
    EXPECT_EQ(lastDelay(), 30000u);
}

TEST_F(DownloaderTask, anUnusableDownloadIsRemovedAndCountedAsADecryptionFailure)
{
    CScriptedStorage storage;
    ASSERT_TRUE(queueDownload(gid('U'), 100));
    m_Cache->m_Unusable.insert(gid('U'));

    run();

    EXPECT_TRUE(transferInFiles().isEmpty());
    EXPECT_EQ(failures(gid('U')), 1);
    EXPECT_EQ(storage.requests().size(), 1) << "requeued, but not tried again in the same run";
    EXPECT_EQ(lastDelay(), 30000u);
}

// A data volume without room for a blob fails nothing: wherever the
// download meets the full disk (before it starts, while the transfer writes
// into the transfer-in folder, when the version cache takes it in), the
// entry goes back to its place uncounted, nothing of it stays in the
// transfer-in folder, the Space's activity says it waits for room (once),
// no Space is stopped for it, and the run comes back after half a minute.
// The first run with room takes the blob in.
TEST_F(DownloaderTask, aDiskWithoutRoomFailsNoDownloadAndTheNextRunWithRoomTakesIt)
{
    struct Case
    {
        const char* what;
        char id;
        bool fullBefore;
        bool fullDuringTransfer;
        bool fullInVersionCache;
    };
    const Case cases[] = {
        {"before the download", 'D', true, false, false},
        {"during the transfer", 'E', false, true, false},
        {"in the version cache", 'G', false, false, true},
    };
    CDiskFreeSpaceCheck* check = CDiskFreeSpaceCheck::instance();
    ASSERT_NE(check, nullptr);
    CWorkingCacheManager::setVolumeFreeSource(downloadTestFree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray id = gid(c.id);
        const QString partial = m_Space->getTransferInPath(QString::fromLatin1(id)).absolutePathAndName();
        CScriptedStorage storage;
        g_DownloadTestFreeBytes = c.fullBefore ? 1024 * 1024 : Q_INT64_C(1) << 40;
        if (c.fullDuringTransfer) {
            storage.script(id, CScriptedStorage::failure(QNetworkReply::ProtocolFailure, 10));
            storage.m_During = [&partial]() {
                QFile file(partial);
                file.open(QIODevice::WriteOnly);
                file.write("part of the blob");
                g_DownloadTestFreeBytes = 1024 * 1024;
            };
        }
        if (c.fullInVersionCache)
            m_Cache->m_Unwritable.insert(id);
        ASSERT_TRUE(queueDownload(id, 100));
        check->getTask()->unschedule();
        const int waitsBefore = waitEntries();

        run();
        EXPECT_EQ(storage.requests().size(), c.fullBefore ? 0 : 1);
        EXPECT_FALSE(m_Cache->m_Received.contains(id));
        EXPECT_EQ(failures(id), 0);
        EXPECT_EQ(downloadRows(), 1);
        EXPECT_TRUE(transferInFiles().isEmpty()) << transferInFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(waitEntries() - waitsBefore, 1);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_DATA_VOLUME_FULL));
        EXPECT_EQ(lastDelay(), 30000u);
        EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();

        g_DownloadTestFreeBytes = Q_INT64_C(1) << 40;
        storage.script(id, CScriptedStorage::Outcome());
        storage.m_During = nullptr;
        m_Cache->m_Unwritable.clear();
        run();
        EXPECT_EQ(m_Cache->m_Received.value(id), sha256("blob " + id));
        EXPECT_EQ(downloadRows(), 0);
        EXPECT_TRUE(transferInFiles().isEmpty()) << transferInFiles().join(QLatin1Char(' ')).toStdString();
    }
    check->getTask()->unschedule();
    CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
}


// One blob too big for the room left waits alone: the smaller ones queued
// behind it come in the same run, and the big one stays queued, uncounted,
// until there is room for it.
TEST_F(DownloaderTask, aBlobTooBigForTheRoomLeftHoldsUpNoneOfTheOthers)
{
    CWorkingCacheManager::setVolumeFreeSource(downloadTestFree);
    CScriptedStorage storage;
    g_DownloadTestFreeBytes = 64 * 1024 * 1024;
    const QByteArray big = gid('B');
    ASSERT_TRUE(queueDownload(big, Q_INT64_C(1) << 30));
    for (char c : {'s', 't'})
        ASSERT_TRUE(queueDownload(gid(c), 100));
    CDiskFreeSpaceCheck::instance()->getTask()->unschedule();

    run();
    EXPECT_EQ(m_Cache->m_Received.value(gid('s')), sha256("blob " + gid('s')));
    EXPECT_EQ(m_Cache->m_Received.value(gid('t')), sha256("blob " + gid('t')));
    EXPECT_FALSE(m_Cache->m_Received.contains(big));
    EXPECT_EQ(failures(big), 0);
    EXPECT_EQ(downloadRows(), 1);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_DATA_VOLUME_FULL));
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();

    g_DownloadTestFreeBytes = Q_INT64_C(1) << 40;
    run();
    EXPECT_EQ(m_Cache->m_Received.value(big), sha256("blob " + big));
    EXPECT_EQ(downloadRows(), 0);
    CDiskFreeSpaceCheck::instance()->getTask()->unschedule();
    CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
}

} // namespace

// The same task on a Space that lives on a plain WebDAV server.
TEST_F(DownloaderTask, blobsComeFromAWebDavSpace)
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
    m_Cache = std::make_shared<CVersionCacheDouble>(m_Manager.get(), m_Space);
    CDownloaderTaskSourcesService::install(m_Cache);

    const QByteArray bytes = QByteArray(200000, 'd') + "end";
    putOnServer(gid('D'), bytes);
    ASSERT_TRUE(queueDownload(gid('D'), bytes.size()));

    run();

    EXPECT_EQ(m_Cache->m_Received.value(gid('D')), sha256(bytes));
    EXPECT_EQ(downloadRows(), 0);
    EXPECT_TRUE(transferInFiles().isEmpty());
    EXPECT_TRUE(m_Manager->invariantViolation().isEmpty()) << m_Manager->invariantViolation().toStdString();
}
