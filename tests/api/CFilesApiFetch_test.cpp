// A download of a version whose bytes are only on the storage server, end to
// end: the local server pins it, the offline-available task queues its blob,
// the downloader fetches it from the host stand-in, the offline archive takes
// it in, the waiting request sends it and lets go of the pin.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CFilesApi.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "cryptography/CHashMd5.h"
#include "kernel/CSettings.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CServerOnlyVersion.h"
#include "support/CTaskRunOnce.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/COfflineAvailableSpaceTask.h"
#include "sync/CVersionCache.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

class FilesApiFetch : public ApiServerTest
{
protected:
    static constexpr quint32 kSpace = 3;

    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_NE(m_Settings.load(), nullptr);
        ASSERT_TRUE(m_Data.isValid());
        api()->setRoutes(CHttpApi::defaultRoutes());
        CRegServer::instance()->setRegUserName(QStringLiteral("alice"));
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
        settings->setSetting(CSetting::DataPath, m_Data.path() + QStringLiteral("/data/"));
        ASSERT_TRUE(QDir().mkpath(m_Data.path() + QStringLiteral("/data")));
        ASSERT_TRUE(QDir().mkpath(root()));
        // The folders of this test's data path, whatever ran before.
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        CTaskManager::instance()->resetQueues();
        CTask::setTasksMayStart(true);
        CTransferManager::instance()->removeTransfersBySpaceID(kSpace, true);

        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5")));
        ASSERT_TRUE(m_World.addSpace(
            kSpace, {{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'Q')},
                     {QStringLiteral("SpaceRoot"), root()},
                     {QStringLiteral("LocalUser"), 10},
                     {QStringLiteral("LocalDevice"), 20},
                     {QStringLiteral("DownloadNetworkConnection"), 2},
                     {QStringLiteral("URL"),
                      QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
        ASSERT_TRUE(m_World.addMember(kSpace, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVICE-LOCAL")));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (1, 3, 1, 5, 1.0e12, ?, '', '/', 0, 1)"),
            {QByteArray("ROOT") + QByteArray(28, '0')}));
        m_World.reload();
        m_Space = m_World.space(kSpace);
        ASSERT_TRUE(m_Space);
        ASSERT_TRUE(CArchiveManager::instance()->refreshCurrentTotalPackageSizes(true));
        CArchiveManager::instance()->setActualCacheSize(-1);
        m_Space->setEnabled(true);
        m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        CWorkingCacheManager::setVolumeFreeSource(heldTasksFreeVolume);
        settings->setSetting(CSetting::WorkingSetSize, 1073741824LL);
        settings->setSetting(CSetting::VersionCachePercentage, 25);
        CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
        m_Offline.reset(CTask::create<CHeldOfflineTask>(kSpace));
        m_Downloader.reset(CTask::create<CHeldDownloader>(kSpace));
    }
    void TearDown() override
    {
        if (m_Downloader)
            CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(m_Downloader.get());
        m_Downloader.reset();
        m_Offline.reset();
        CTransferManager::instance()->removeTransfersBySpaceID(kSpace, true);
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        m_Space.reset();
        CRegServer::instance()->clearRecord();
        ApiServerTest::TearDown();
    }

    QString root() const { return m_Data.path() + QStringLiteral("/Space"); }

    // The blob of `bytes` as another member's client stores it on the
    // server, and nothing of it left on this disk; its resource ID.
    QByteArray putOnServerOnly(const QByteArray& bytes)
    {
        return putVersionOnServerOnly(*m_Space, bytes, kVersionGlobalID, m_Data.filePath(QStringLiteral("source")));
    }

    void expectFetchedAfterACut(bool leftEmpty);

    // At least `size` bytes that repeat no pattern.
    static QByteArray unpatterned(int size)
    {
        QByteArray bytes;
        for (int i = 0; bytes.size() < size; ++i)
            bytes += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
        return bytes;
    }

    // The file "/report.bin" (ID 10) and its version 11 of `bytes` in the
    // blob `package`, with the version's `flags`.
    static ::testing::AssertionResult addReport(const QByteArray& bytes, quint32 flags, const QByteArray& package)
    {
        if (!CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                               "CurrentVersionID, CurrentVersionIDInFS) VALUES (10, 3, 1, 4, 1.0e12, ?, '/', "
                               "'report.bin', 11, 0)"),
                {QByteArray("F") + QByteArray(31, '1')}) ||
            !CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                               "Flags, Fingerprint, GlobalID, ResourceID) VALUES (11, 3, 10, 1, 1.0e12, ?, 1, ?, ?, ?, "
                               "?)"),
                {bytes.size(), flags, QCryptographicHash::hash(bytes, QCryptographicHash::Md5),
                 kVersionGlobalID.toLatin1(), package}))
            return ::testing::AssertionFailure() << "the rows of report.bin";
        return ::testing::AssertionSuccess();
    }

    // Asks the local server for report.bin; once the request holds its pin,
    // the tasks do what their schedules would: `*fetched` says that they
    // ran, `*pinSeen` that the version was pinned then.
    Reply requestWhileTheTasksRun(bool* fetched, bool* pinSeen = nullptr)
    {
        COfflineArchiveManager* offline = COfflineArchiveManager::instance();
        *fetched = false;
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&]() {
            if (*fetched || offline->getTemporaryPinHolders(11) == 0)
                return;
            *fetched = true;
            if (pinSeen)
                *pinSeen = pinned();
            runTaskOnce(m_Offline.get());
            runTaskOnce(m_Downloader.get());
            runTaskOnce(m_Offline.get());
        });
        driver.start();
        return rawRequest(m_Port,
                          "GET /files/id/10/3/report.bin?noCache=1 HTTP/1.1\r\nHost: " + host() +
                              "\r\nAuthorization: Basic " + QByteArray("alice:pw").toBase64() +
                              "\r\nConnection: close\r\n\r\n",
                          QHostAddress(QHostAddress::LocalHost), 120000);
    }

    static bool pinned()
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = 11")).toUInt() &
               CDBVersionFlag::TemporaryPinned;
    }

    static const QString kVersionGlobalID;
    CTestSettings m_Settings;
    QTemporaryDir m_Data;
    CHostStandIn m_Host;
    CTestSpaces m_World;
    QSharedPointer<CSpace> m_Space;
    std::unique_ptr<CHeldOfflineTask> m_Offline;
    std::unique_ptr<CHeldDownloader> m_Downloader;
};

const QString FilesApiFetch::kVersionGlobalID = QStringLiteral("V%1").arg(11, 31, 10, QLatin1Char('0'));

TEST_F(FilesApiFetch, aVersionOnlyOnTheServerIsPinnedFetchedSentAndUnpinned)
{
    // More than one block of the transfer, and not a repeating pattern.
    const QByteArray original = unpatterned(5 * 1024 * 1024);
    const QByteArray package = putOnServerOnly(original);
    ASSERT_FALSE(package.isEmpty());
    ASSERT_TRUE(addReport(original, CDBVersionFlag::Received, package));
    COfflineArchiveManager* offline = COfflineArchiveManager::instance();
    ASSERT_EQ(offline->getTemporaryPinHolders(11), 0u);

    bool pinSeen = false;
    bool fetched = false;
    const Reply reply = requestWhileTheTasksRun(&fetched, &pinSeen);
    EXPECT_TRUE(fetched);
    EXPECT_TRUE(pinSeen);
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Raw.left(400).toStdString();
    EXPECT_TRUE(reply.m_Complete);
    EXPECT_EQ(reply.header("content-disposition"), "attachment; filename*=UTF-8''report.bin");
    EXPECT_EQ(QCryptographicHash::hash(reply.m_Body, QCryptographicHash::Sha256).toHex(),
              QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex());
    // The bytes came over the wire: the server was asked for the blob.
    int blobReads = 0;
    for (const QJsonObject& line : m_Host.requestLog()) {
        const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
        if (text.contains(package) && (text.contains("getblob") || text.contains("\"method\":\"GET\"")))
            ++blobReads;
    }
    EXPECT_GE(blobReads, 1);
    EXPECT_TRUE(waitUntil([&]() { return offline->getTemporaryPinHolders(11) == 0 && !pinned(); }));
}

// A version this client keeps, whose package a power cut left empty or cut
// short while its row stayed: the download finds a miss at once (no wait on
// a package that will never open), the row goes, and the version comes from
// the server within the download's time-out, with its bytes.
void FilesApiFetch::expectFetchedAfterACut(bool leftEmpty)
{
    const QByteArray original = unpatterned(300 * 1024);
    const QByteArray package = putVersionOnServerAndKeep(*m_Space, original, kVersionGlobalID,
                                                         m_Data.filePath(QStringLiteral("source")));
    ASSERT_FALSE(package.isEmpty());
    ASSERT_TRUE(addReport(original, CDBVersionFlag::Archived, package));
    const QString file =
        CArchiveManager::instance()->packageFile(m_Space->getGlobalSpaceID(), package).absolutePathAndName();
    const qint64 whole = QFileInfo(file).size();
    ASSERT_GT(whole, 1000);
    const auto packageStatus = [&package]() {
        const QVariant status =
            CTestSpaces::scalar(QStringLiteral("SELECT Status FROM tbl_package WHERE ResourceID = ?"), {package});
        return status.isNull() ? -1 : status.toInt();
    };
    ASSERT_EQ(packageStatus(), int(CVersionCache::S_UPLOADED));
    ASSERT_TRUE(QFile::resize(file, leftEmpty ? 0 : whole / 2));

    COfflineArchiveManager* offline = COfflineArchiveManager::instance();
    CFilesApi::setFetchTimeoutMs(60000);
    CLogCapture log;
    QElapsedTimer clock;
    clock.start();
    bool fetched = false;
    const Reply reply = requestWhileTheTasksRun(&fetched);
    EXPECT_TRUE(fetched);
    EXPECT_LT(clock.elapsed(), CFilesApi::fetchTimeoutMs());
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Raw.left(400).toStdString();
    EXPECT_TRUE(reply.m_Complete);
    EXPECT_EQ(QCryptographicHash::hash(reply.m_Body, QCryptographicHash::Sha256).toHex(),
              QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(log.count(QStringLiteral("did not arrive in time")), 0);
    // The package came again from the server and is whole in the cache.
    EXPECT_EQ(packageStatus(), int(CVersionCache::S_DOWNLOADED));
    EXPECT_EQ(QFileInfo(file).size(), whole);
    EXPECT_TRUE(waitUntil([&]() { return offline->getTemporaryPinHolders(11) == 0 && !pinned(); }));
}

TEST_F(FilesApiFetch, aKeptVersionWhosePackageACutLeftEmptyIsFetchedFromTheServer)
{
    expectFetchedAfterACut(true);
}

TEST_F(FilesApiFetch, aKeptVersionWhosePackageACutLeftShortIsFetchedFromTheServer)
{
    expectFetchedAfterACut(false);
}

} // namespace
