// Transfers of a 64 MiB blob, and a message beside it, interrupted half-way
// and then run again: a client process killed with SIGKILL in the middle of
// an upload or a download and restarted on the same database and folders,
// and the server stopped in the middle and started again; each on the host
// stand-in (a KL2 Space) and on apache (a WebDAV Space). Afterwards
// the server (or the version cache) holds the whole blob, the message is in
// the log once, no row is left or doubled, both transfer folders are empty
// and memory agrees with the rows.
//
// The interruption comes from the transfer's own progress: a runner that is
// the real one except that it watches its protocol's progress and acts when
// half of the blob has gone, so nothing waits for a moment to come.
#include "CTransferQueueWorld.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CTestSettings.h"
#include "support/TestHelperProcess.h"
#include "support/CTaskRunOnce.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CDownloaderTaskSources.h"
#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CTransferOutTask.h"
#include "transfer/CTransferOutTaskSources.h"
#include "CTransferTestValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

const qint64 kBlobSize = 64LL * 1024 * 1024;

// 64 MiB in which no 8-byte word repeats (a xorshift sequence), so that a
// range sent to the wrong place shows. Made once per process: the cases of
// one entry share it.
const QByteArray& bigBlob()
{
    static const QByteArray bytes = [] {
        QByteArray made(int(kBlobSize), Qt::Uninitialized);
        quint64 state = 0x9E3779B97F4A7C15ULL;
        quint64* words = reinterpret_cast<quint64*>(made.data());
        for (qint64 i = 0; i < kBlobSize / qint64(sizeof(quint64)); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        return made;
    }();
    return bytes;
}

// Equal without printing 64 MiB when they are not.
::testing::AssertionResult sameBytes(const QByteArray& actual, const QByteArray& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    qint64 at = 0;
    while (at < qMin(actual.size(), expected.size()) && actual.at(int(at)) == expected.at(int(at)))
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes, " << expected.size() << " expected; they differ from byte " << at;
}

// The real runner, watching its protocol's progress: once half of a blob has
// gone either way, the action runs (once), on the thread that reports. A
// WebDAV upload is the exception: it goes as one body, whose progress Qt
// reports at most once in 100 ms, and the server reads it as fast as it
// comes, so a whole blob may go between two reports, both short of half or
// the last one at the end. There the action runs at the first report, once
// the body has begun and before it ends.
class CInterruptedTransfer : public CHostTransfer
{
public:
    CInterruptedTransfer(ProgressFlags flags, std::function<void()> atHalf)
        : CHostTransfer(flags), m_AtHalf(std::move(atHalf))
    {
    }
    bool putBlob(CProgressReference ref, CPath localFile, CTransferUrl url, QByteArray md5, CDBHostFlag::Flags flags,
                 unsigned int spaceId, bool noResume) override
    {
        watch(url, spaceId);
        return CHostTransfer::putBlob(ref, localFile, url, md5, flags, spaceId, noResume);
    }
    bool getBlob(CProgressReference ref, QString blobName, CTransferUrl url, CPath localFolder,
                 CDBHostFlag::Flags flags, unsigned int spaceId) override
    {
        watch(url, spaceId);
        return CHostTransfer::getBlob(ref, blobName, url, localFolder, flags, spaceId);
    }

private:
    void watch(const CTransferUrl& url, unsigned int spaceId)
    {
        if (!initializeProtocol(url, KLID(KLID::eSpace, spaceId), eZODa3IfNotDisabled))
            return;
        const auto firesFrom = [this](bool firstReport) {
            return [this, firstReport](qint64 done, qint64 total) {
                const qint64 mark = firstReport ? 1 : total / 2;
                if (!m_Fired && total >= kBlobSize / 2 && done >= mark && done < total) {
                    m_Fired = true;
                    m_AtHalf();
                }
            };
        };
        const auto half = firesFrom(false);
        const auto begun = firesFrom(true);
        if (CHostServerProtocolV3* zoda3 = zoda3Protocol()) {
            QObject::connect(zoda3, &CHostServerProtocolV3::doUploadProgress, zoda3, half, Qt::DirectConnection);
            QObject::connect(zoda3, &CHostServerProtocolV3::doDownloadProgress, zoda3, half, Qt::DirectConnection);
        }
        if (ATransferProtocol* storage = storageProtocol()) {
            const bool webDav = url.getType() == CTransferUrl::eDAV;
            QObject::connect(storage, &ATransferProtocol::doUploadProgress, storage, webDav ? begun : half,
                             Qt::DirectConnection);
            QObject::connect(storage, &ATransferProtocol::doDownloadProgress, storage, half, Qt::DirectConnection);
        }
    }

    std::function<void()> m_AtHalf;
    bool m_Fired = false;
};

// Every runner made while it lives is an interrupted one.
class CInterruptingFactory
{
public:
    explicit CInterruptingFactory(std::function<void()> atHalf)
    {
        m_Previous = CHostTransfer::setFactory([atHalf](CHostTransfer::ProgressFlags flags) {
            return std::unique_ptr<CHostTransfer>(new CInterruptedTransfer(flags, atHalf));
        });
    }
    ~CInterruptingFactory() { CHostTransfer::setFactory(m_Previous); }

private:
    CHostTransfer::Factory m_Previous;
};

class CUploadSources : public ATransferOutTaskSources
{
public:
    explicit CUploadSources(CTransferManager* queue) : m_Queue(queue) {}
    CTransferManager* queue() override { return m_Queue; }
    bool copyOutAndEncrypt(std::function<bool()>, CSpace&, const QByteArray&, QByteArray&, bool& present,
                           qint64&) override
    {
        present = false;
        return true;
    }
    void runningUploadsChanged(int) override {}

private:
    CTransferManager* m_Queue;
};

// The version cache: keeps what it is handed.
class CDownloadSources : public ADownloaderTaskSources
{
public:
    CDownloadSources(CTransferManager* queue, QSharedPointer<CSpace> space) : m_Queue(queue), m_Space(space) {}
    CTransferManager* queue() override { return m_Queue; }
    bool packageExists(quint32, const QByteArray&) override { return false; }
    bool downloadComplete(std::function<bool()>, quint32, const QByteArray& resourceID, quint64, bool&) override
    {
        QFile file(m_Space->getTransferInPath(QString::fromLatin1(resourceID)).absolutePathAndName());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QMutexLocker lock(&m_Mutex);
        m_Received.insert(resourceID, file.readAll());
        return true;
    }
    QMap<QByteArray, QByteArray> received()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Received;
    }

private:
    CTransferManager* m_Queue;
    QSharedPointer<CSpace> m_Space;
    QMutex m_Mutex;
    QMap<QByteArray, QByteArray> m_Received;
};

void prepareSpaceForRuns(const QSharedPointer<CSpace>& space)
{
    space->setEnabled(true);
    space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
    CSettings::instance()->setSetting(CSetting::WorkingSetSize, 1073741824LL);
    CSettings::instance()->setSetting(CSetting::VersionCachePercentage, 25);
    CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
}

class CQuietTransferOut : public CTransferOutTask
{
public:
    explicit CQuietTransferOut(quint32 spaceID) : CTransferOutTask(spaceID) {}
    void schedule(quint64) override {}
};

class CQuietDownloader : public CDownloaderTask
{
public:
    explicit CQuietDownloader(quint32 spaceID) : CDownloaderTask(spaceID) {}
    void schedule(quint64) override {}
};

} // namespace

// A client on the test's database and folders that runs the Space's
// transfer-out task ("upload") or downloader ("download") once and kills
// itself (SIGKILL) when half of the blob has gone. argv: the direction, the
// database file, the INI file. Never returns normally: exit code 5 says that
// the run ended without reaching the half (the destructors, which would
// empty the test's Space table, are skipped).
KL_TEST_HELPER(transferKilledHalfWay)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        std::_Exit(2);
    const QByteArray direction(argv[1]);
    CSettings::instance()->initSettings({QStringLiteral("--ini-file=") + QString::fromUtf8(argv[3])});
    CTestDatabase unused;
    CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
                                  CDBConnectOptions(QString::fromUtf8(argv[2]), QString(), QString(), QString(),
                                                    QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
    CTestSpaces spaces(unused);
    CTask::setTasksMayStart(true);
    const QSharedPointer<CSpace> space = spaces.space(kSpace);
    if (!space)
        std::_Exit(3);
    prepareSpaceForRuns(space);
    CTransferManagerSourcesService::install(std::make_shared<CRecordingTransferSources>());
    CTestTransferManager manager;
    CInterruptingFactory killer([]() { std::raise(SIGKILL); });
    if (direction == "upload") {
        CTransferOutTaskSourcesService::install(std::make_shared<CUploadSources>(&manager));
        std::unique_ptr<CQuietTransferOut> task(CTask::create<CQuietTransferOut>(kSpace));
        runTaskOnce(task.get());
    } else {
        CDownloaderTaskSourcesService::install(std::make_shared<CDownloadSources>(&manager, space));
        std::unique_ptr<CQuietDownloader> task(CTask::create<CQuietDownloader>(kSpace));
        runTaskOnce(task.get());
    }
    std::_Exit(5);
}

namespace {

// The two kinds of server a Space's blobs and messages go to.
enum class Server { HostStandIn, Apache };

std::string serverName(const ::testing::TestParamInfo<Server>& info)
{
    return info.param == Server::HostStandIn ? "HostStandIn" : "Apache";
}

class TransferInterruptions : public CTransferQueueTest, public ::testing::WithParamInterface<Server>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Server::Apache && !CApacheDav::isInstalled())
            GTEST_SKIP() << "apache2 is not installed";
        ASSERT_NE(m_Settings.load(), nullptr);
        CTask::setTasksMayStart(true);
        CTransferQueueTest::SetUp();
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = ?"), {kSpace}));
        if (GetParam() == Server::HostStandIn) {
            ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
            ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
            ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("URL"), hostSpaceUrl()},
                                                   {QStringLiteral("SpaceKey"),
                                                    QString::fromLatin1(kKeyBytes.toBase64())}}));
            ASSERT_TRUE(m_World->addHost(1, hostUrl(), QStringLiteral("3.7.5")));
        } else {
            // 64 MiB take about four seconds, so that a stop at half-way
            // cuts the answer.
            m_Dav.setRateLimit(16384);
            ASSERT_TRUE(m_Dav.start("member", "s3cr3t")) << m_Dav.error().toStdString();
            ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("SpaceKey"),
                                                    QString::fromLatin1(kKeyBytes.toBase64())}}));
            ASSERT_EQ(moveSpaceToWebDav(kSpace, m_Dav), QString());
        }
        reloadSpace();
        if (GetParam() == Server::Apache) {
            ASSERT_EQ(m_Space->getSpaceURL().getType(), CTransferUrl::eDAV);
            // "/dav/S/" on the server is root()/S/ on disk.
            const QString path = m_Space->getSpaceURL().getPath().toString();
            ASSERT_TRUE(path.startsWith(QLatin1String("/dav/"))) << path.toStdString();
            m_DavSpaceFolder = m_Dav.root() + QLatin1Char('/') + path.mid(5);
        }
    }
    void TearDown() override
    {
        m_Space.reset();
        CTransferOutTaskSourcesService::install(nullptr);
        CDownloaderTaskSourcesService::install(nullptr);
        CTransferQueueTest::TearDown();
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
    }

    QString hostUrl() const { return QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()); }
    QString hostSpaceUrl() const
    {
        return QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port());
    }
    void reloadSpace()
    {
        m_World->reload();
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        prepareSpaceForRuns(m_Space);
    }

    // Stops the server in the middle of a transfer (on the thread that
    // reports its progress).
    void stopServer()
    {
        if (GetParam() == Server::HostStandIn)
            m_Host.stop();
        else
            m_Dav.stop();
    }
    bool serverIsRunning() const
    {
        if (GetParam() == Server::HostStandIn)
            return m_Host.isRunning();
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_Dav.port());
        return probe.waitForConnected(2000);
    }
    // The server started again on its state, on a new port: the rows
    // follow it, as they would follow a server that moved.
    void startServerAgain()
    {
        if (GetParam() == Server::HostStandIn) {
            ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET URL = ? WHERE ID = ?"),
                                          {CTestSpaces::encrypted(hostSpaceUrl()), kSpace}));
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host")));
            ASSERT_TRUE(m_World->addHost(1, hostUrl(), QStringLiteral("3.7.5")));
        } else {
            CTransferUrl url = m_Space->getSpaceURL();
            ASSERT_TRUE(m_Dav.start("member", "s3cr3t")) << m_Dav.error().toStdString();
            url.setPort(m_Dav.port());
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("UPDATE tbl_space SET URL = ? WHERE ID = ?"),
                {CTestSpaces::encrypted(url.toLogicalProtocolString(CTransferUrl::AllComponents)), kSpace}));
        }
        reloadSpace();
    }

    // The blob, then a message of one event, in the transfer-out folder and
    // queued in that order (as the message builder queues them).
    void queueBlobAndMessage(const QByteArray& bytes)
    {
        QFile file(m_Space->getTransferOutPath(QString::fromLatin1(gid('B'))).absolutePathAndName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        ASSERT_TRUE(addVersion(101, kSpace, gid('B'), bytes.size()));
        CEvent event(CEventType::ET_CreateDirectory);
        event.setUserGlobalID("DEV-ALICE");
        event.setUserName(QStringLiteral("alice"));
        event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
        event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
        event.m_CreateDirectoryEvent.setName(QStringLiteral("docs"));
        CFile message;
        ASSERT_TRUE(CMessageCrypter(message).writeUnencryptedMessageFile(
            event.storeForDB(), m_Space->getTransferOutPath(QString::fromLatin1(gid('M')))));
        QList<CUploadResource> list = {upload(kSpace, CTransferTypes::DB_TRANSFEROUT_BLOB, gid('B'), bytes.size()),
                                       upload(kSpace, CTransferTypes::DB_TRANSFEROUT_MESSAGE, gid('M'), 10)};
        list[0].setBlobMD5(CHashMd5::hash(bytes));
        ASSERT_TRUE(manager().uploadMessageAndBlobs(kSpace, list));
    }

    // The server's folder of the Space's blobs.
    QString serverDataFolder() const
    {
        if (GetParam() == Server::HostStandIn)
            return m_Host.stateDir() + QStringLiteral("/spaces/") + QString::fromLatin1(QByteArray("42").toHex()) +
                   QStringLiteral("/data");
        return m_DavSpaceFolder + QStringLiteral("data");
    }
    // The name a blob has in that folder.
    QString serverBlobName(const QByteArray& resourceID) const
    {
        return QString::fromLatin1(GetParam() == Server::HostStandIn ? resourceID.toHex() : resourceID);
    }
    // The blob stored on the server, as another member's upload left it.
    void putOnServer(const QByteArray& resourceID, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(serverDataFolder()));
        QFile file(serverDataFolder() + QLatin1Char('/') + serverBlobName(resourceID));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        if (GetParam() == Server::Apache)
            m_Dav.own(m_DavSpaceFolder);
    }
    QByteArray serverBlob(const QByteArray& resourceID) const
    {
        if (GetParam() == Server::HostStandIn) {
            const CStandInProcess::CReply reply = m_Host.request("GET", "/_standin/blob/42/data/" + resourceID);
            return reply.status == 200 ? reply.body : QByteArray();
        }
        QFile file(serverDataFolder() + QLatin1Char('/') + serverBlobName(resourceID));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Everything in the server's blob folder: the whole blobs and nothing
    // half-sent ("_part") beside them. Apache's own temporary of a PUT it
    // never finished is no file of the client's: Apache leaves it when it
    // is stopped mid-request, and removes it only later when a dying
    // client's connection closes.
    QStringList serverDataFiles() const
    {
        QStringList files = QDir(serverDataFolder()).entryList(QDir::Files | QDir::Hidden);
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const QString& name) { return name.startsWith(QLatin1String(".davfs.tmp")); }),
                    files.end());
        return files;
    }
    // Messages the server accepted into the Space's log.
    int acceptedMessages() const
    {
        int accepted = 0;
        if (GetParam() == Server::HostStandIn) {
            for (const QJsonObject& line : m_Host.requestLog()) {
                const QString text = QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
                if (text.contains(QLatin1String("putlog")) && line.value(QStringLiteral("status")).toInt() == 200)
                    ++accepted;
            }
            return accepted;
        }
        // Taken slots "<n>M" of every page; a temporary file left by a
        // writer is not a message.
        const QRegularExpression slot(QStringLiteral("^[0-9]+M$"));
        QDirIterator pages(m_DavSpaceFolder + QStringLiteral("log"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (pages.hasNext()) {
            for (const QString& name : QDir(pages.next()).entryList(QDir::Files | QDir::Hidden))
                accepted += slot.match(name).hasMatch() ? 1 : 0;
        }
        return accepted;
    }
    QStringList filesIn(const CPath& folder) const
    {
        return QDir(folder.absolutePathAndName()).entryList(QDir::Files);
    }
    QStringList transferOutFiles() const { return filesIn(m_Space->getTransferOutPath(QString())); }
    QStringList transferInFiles() const { return filesIn(m_Space->getTransferInPath(QString())); }

    void queueDownload(const QByteArray& resourceID, qint64 size)
    {
        ASSERT_TRUE(addVersion(201, kSpace, resourceID, size));
        ASSERT_TRUE(manager().downloadBlob(kSpace, resourceID, size, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                           CDBTransferLoadFlag::Flags(), false));
    }

    // The helper run on this test's database and folders; it must die.
    void killedClient(const char* direction)
    {
        // Every connection closed: the helper writes the same file.
        const QString databaseFile = m_World->database().fileName();
        CDBConnection::releaseAll();
        QProcess helper;
        startTestHelper(helper, QStringLiteral("transferKilledHalfWay"),
                        {QString::fromLatin1(direction), databaseFile, m_Settings.iniFile()});
        ASSERT_TRUE(helper.waitForFinished(300000)) << "watchdog: the client did not end";
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit)
            << "exit code " << helper.exitCode() << "\n"
            << helper.readAllStandardError().toStdString();
    }

    void uploadAgainAndCheck(const QByteArray& bytes)
    {
        restart();
        auto sources = std::make_shared<CUploadSources>(m_Manager.get());
        CTransferOutTaskSourcesService::install(sources);
        {
            std::unique_ptr<CQuietTransferOut> task(CTask::create<CQuietTransferOut>(kSpace));
            runTaskOnce(task.get());
        }
        EXPECT_TRUE(sameBytes(serverBlob(gid('B')), bytes));
        EXPECT_EQ(serverDataFiles(), QStringList{serverBlobName(gid('B'))});
        EXPECT_EQ(acceptedMessages(), 1);
        EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 0);
        EXPECT_TRUE(transferOutFiles().isEmpty()) << transferOutFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(transferInFiles().isEmpty()) << transferInFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(manager().hasNextUpload(kSpace, false));
        EXPECT_TRUE(manager().invariantViolation().isEmpty()) << manager().invariantViolation().toStdString();
    }
    void downloadAgainAndCheck(const QByteArray& bytes)
    {
        restart();
        auto sources = std::make_shared<CDownloadSources>(m_Manager.get(), m_Space);
        CDownloaderTaskSourcesService::install(sources);
        {
            std::unique_ptr<CQuietDownloader> task(CTask::create<CQuietDownloader>(kSpace));
            runTaskOnce(task.get());
        }
        EXPECT_TRUE(sameBytes(sources->received().value(gid('D')), bytes));
        EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 0);
        EXPECT_TRUE(transferInFiles().isEmpty()) << transferInFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(manager().hasNextDownload(kSpace, false));
        EXPECT_TRUE(manager().invariantViolation().isEmpty()) << manager().invariantViolation().toStdString();
    }

    CTestSettings m_Settings;
    CHostStandIn m_Host;
    CApacheDav m_Dav;
    QString m_DavSpaceFolder;   // with a trailing slash
    QSharedPointer<CSpace> m_Space;
};

TEST_P(TransferInterruptions, aClientKilledMidUploadSendsTheWholeBlobAndTheMessageOnceAfterItsRestart)
{
    const QByteArray& bytes = bigBlob();
    queueBlobAndMessage(bytes);

    killedClient("upload");

    // Part of the blob at most went; the message waits behind it.
    EXPECT_LT(serverBlob(gid('B')).size(), bytes.size());
    EXPECT_EQ(acceptedMessages(), 0);
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 2);
    reloadSpace();
    uploadAgainAndCheck(bytes);
}

TEST_P(TransferInterruptions, aClientKilledMidDownloadFetchesTheWholeBlobAfterItsRestart)
{
    const QByteArray& bytes = bigBlob();
    putOnServer(gid('D'), bytes);
    queueDownload(gid('D'), bytes.size());

    killedClient("download");

    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 1);
    reloadSpace();
    downloadAgainAndCheck(bytes);
}

TEST_P(TransferInterruptions, aServerStoppedMidUploadGetsTheWholeBlobOnceItIsBack)
{
    const QByteArray& bytes = bigBlob();
    queueBlobAndMessage(bytes);
    {
        CInterruptingFactory stopper([this]() { stopServer(); });
        auto sources = std::make_shared<CUploadSources>(m_Manager.get());
        CTransferOutTaskSourcesService::install(sources);
        std::unique_ptr<CQuietTransferOut> task(CTask::create<CQuietTransferOut>(kSpace));
        runTaskOnce(task.get());
        EXPECT_TRUE(task->isHavingProblems());
    }
    EXPECT_FALSE(serverIsRunning());
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 2);
    EXPECT_TRUE(manager().invariantViolation().isEmpty()) << manager().invariantViolation().toStdString();

    startServerAgain();
    uploadAgainAndCheck(bytes);
}

TEST_P(TransferInterruptions, aServerStoppedMidDownloadGivesTheWholeBlobOnceItIsBack)
{
    const QByteArray& bytes = bigBlob();
    putOnServer(gid('D'), bytes);
    queueDownload(gid('D'), bytes.size());
    {
        CInterruptingFactory stopper([this]() { stopServer(); });
        auto sources = std::make_shared<CDownloadSources>(m_Manager.get(), m_Space);
        CDownloaderTaskSourcesService::install(sources);
        std::unique_ptr<CQuietDownloader> task(CTask::create<CQuietDownloader>(kSpace));
        runTaskOnce(task.get());
        EXPECT_TRUE(sources->received().isEmpty());
    }
    EXPECT_FALSE(serverIsRunning());
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 1);
    EXPECT_TRUE(manager().invariantViolation().isEmpty()) << manager().invariantViolation().toStdString();

    startServerAgain();
    downloadAgainAndCheck(bytes);
}

INSTANTIATE_TEST_SUITE_P(On, TransferInterruptions, ::testing::Values(Server::HostStandIn, Server::Apache),
                         serverName);

} // namespace
