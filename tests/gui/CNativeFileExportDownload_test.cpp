// An export of a version whose only copy lies on the Space's WebDAV server
// (apache): its entry waits, the download is asked for, and once the
// downloader has brought the blob into the version cache the export
// completes without a further call, with a copy of the original bytes.
#include "gui/CFileExportInfo.h"
#include "gui/CNativeFileExport.h"

#include "core/CGuiItemCache.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CTaskManager.h"
#include "db/CDBFlags.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CTransferManager.h"

#include "support/CApacheDav.h"
#include "support/CServerOnlyVersion.h"
#include "support/CTaskRunOnce.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CDownloadTestFileExport : public CNativeFileExport
{
public:
    CDownloadTestFileExport() = default;
    ~CDownloadTestFileExport() override = default;
};

class NativeFileExportDownload : public ::testing::Test
{
protected:
    static constexpr quint32 kSpace = 3;

    void SetUp() override
    {
        if (!CApacheDav::isInstalled())
            GTEST_SKIP() << "apache2 is not installed (package apache2)";
        ASSERT_TRUE(m_Data.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::DataPath, m_Data.path() + QStringLiteral("/data/"));
        settings->setSetting(CSetting::TemporaryExportPath, m_Data.path() + QStringLiteral("/Temp"));
        ASSERT_TRUE(QDir().mkpath(m_Data.path() + QStringLiteral("/data")));
        ASSERT_TRUE(QDir().mkpath(root()));
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        CTaskManager::instance()->resetQueues();
        m_MayStart = CTask::getTasksMayStart();
        CTask::setTasksMayStart(true);
        CTransferManager::instance()->removeTransfersBySpaceID(kSpace, true);

        ASSERT_TRUE(m_Dav.start("member", "s3cr3t")) << m_Dav.error().toStdString();
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addSpace(kSpace, {{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'Q')},
                                              {QStringLiteral("SpaceRoot"), root()},
                                              {QStringLiteral("DownloadNetworkConnection"), 2}}));
        ASSERT_TRUE(m_World.addLocalMember(kSpace, 10, QStringLiteral("alice"), 0x7FF));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (1, 3, 1, 5, 1.0e12, ?, '', '/', 0, 1)"),
            {QByteArray("ROOT") + QByteArray(28, '0')}));
        ASSERT_EQ(moveSpaceToWebDav(kSpace, m_Dav), QString());
        m_World.reload();
        m_Space = m_World.space(kSpace);
        ASSERT_TRUE(m_Space);
        ASSERT_EQ(m_Space->getSpaceURL().getType(), CTransferUrl::eDAV);
        ASSERT_TRUE(CArchiveManager::instance()->refreshCurrentTotalPackageSizes(true));
        CArchiveManager::instance()->setActualCacheSize(-1);
        m_Space->setEnabled(true);
        m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        m_SyncState = CNetworkState::instance()->getSyncState();
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        CWorkingCacheManager::setVolumeFreeSource(heldTasksFreeVolume);
        settings->setSetting(CSetting::WorkingSetSize, 1073741824LL);
        settings->setSetting(CSetting::VersionCachePercentage, 25);
        CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
        m_Downloader.reset(CTask::create<CHeldDownloader>(kSpace));
        // The data models' start, which cleans the export up, is delivered
        // before the export object of the test listens.
        QCoreApplication::sendPostedEvents();
        m_Export = std::make_unique<CDownloadTestFileExport>();
    }
    void TearDown() override
    {
        m_Export.reset();
        drainFetch(10000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_Downloader)
            CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(m_Downloader.get());
        m_Downloader.reset();
        CTransferManager::instance()->removeTransfersBySpaceID(kSpace, true);
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        CNetworkState::instance()->setSyncState(m_SyncState);
        CTask::setTasksMayStart(m_MayStart);
        if (m_Space)
            m_Space->setEnabled(false);
        m_Space.reset();
    }

    QString root() const { return m_Data.path() + QStringLiteral("/Space"); }
    static int userRequestedDownloads(const QByteArray& resourceID)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE ResourceID = ? "
                                                  "AND (Flags & 1) = 1 AND Type = 1"),
                                   {resourceID})
            .toInt();
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Data;
    CApacheDav m_Dav;
    CTestSpaces m_World;
    CTestDataModels m_Started;
    QSharedPointer<CSpace> m_Space;
    std::unique_ptr<CHeldDownloader> m_Downloader;
    std::unique_ptr<CDownloadTestFileExport> m_Export;
    CNetworkState::ESyncState m_SyncState = CNetworkState::SS_Off;
    bool m_MayStart = false;
};

} // namespace

TEST_F(NativeFileExportDownload, anEntryWaitingForItsDownloadCompletesTheExportOnceTheBlobArrives)
{
    const QByteArray original = QByteArray("the plan, as another member wrote it\n").repeated(3000);
    const QString versionGlobalID = QStringLiteral("V%1").arg(11, 31, 10, QLatin1Char('0'));
    const QByteArray package =
        putVersionOnServerOnly(*m_Space, original, versionGlobalID, m_Data.filePath(QStringLiteral("source")));
    ASSERT_FALSE(package.isEmpty());
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "CurrentVersionID, CurrentVersionIDInFS) VALUES (10, 3, 1, 4, 1.0e12, ?, '/', 'plan.txt', "
                       "11, 0)"),
        {QByteArray("F") + QByteArray(31, '1')}));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, Flags, "
                       "Fingerprint, GlobalID, ResourceID) VALUES (11, 3, 10, 1, 1.0e12, ?, 1, ?, ?, ?, ?)"),
        {original.size(), quint32(CDBVersionFlag::Received),
         QCryptographicHash::hash(original, QCryptographicHash::Md5), versionGlobalID.toLatin1(), package}));
    CGuiItemCache::instance()->invalidateSpace(kSpace);

    CFileExportInfo* info = m_Export->addExport(kSpace, 10, 11, CNativeFileExport::ExternalApplication);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(drainFetch());
    EXPECT_FALSE(info->available());
    EXPECT_EQ(userRequestedDownloads(package), 1);
    m_Export->exportTo(CNativeFileExport::ExternalApplication);
    EXPECT_EQ(m_Export->exportTarget(), CNativeFileExport::ExternalApplication);

    m_Dav.markLog();
    runTaskOnce(m_Downloader.get());
    ASSERT_TRUE(modelsWaitUntil([this] { return m_Export->exportTarget() == CNativeFileExport::NoTarget; }, 20000))
        << "the export did not complete";
    bool fetched = false;
    for (const CApacheDav::CRequest& request : m_Dav.requests())
        fetched = fetched || (request.method == "GET" && request.path.contains(QString::fromLatin1(package)) &&
                              request.status == 200);
    EXPECT_TRUE(fetched);
    const QString copy = m_Data.path() + QStringLiteral("/Temp/extern/11/plan.txt");
    EXPECT_EQ(info->url(), QUrl::fromLocalFile(copy));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(original, QCryptographicHash::Sha256));
}
