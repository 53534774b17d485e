// Opening the file of a row through a recording launcher, with what the
// Space's read confirmation wants after it; files not in the local folder
// are made available offline, asked for and opened when written there;
// trashed files open as read-only exported copies; and the jump from a row
// to its folder.
#include "CFileActionWorld.h"

#include "gui/CFileVersionOpen.h"
#include "gui/CGuiEventsFinishedTriggerManager.h"
#include "gui/CScreenManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include "core/CTaskManager.h"
#include "cryptography/CHashMd5.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineAvailableSpaceTask.h"
#include "sync/CVersionCache.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferManager.h"

#include "support/CHostStandIn.h"
#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/CServerOnlyVersion.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>

namespace {

using FL = CFileListModel;

// The arguments of each start of a launcher so far; launchers run detached,
// so this waits (with the event loop) for count of them when asked.
QList<QStringList> launchArguments(const CLauncherRecorder& launcher, int count = 0, int timeoutMs = 10000)
{
    QList<QStringList> arguments;
    for (const CLauncherCall& call : count ? launcher.waitForCalls(count, QString(), timeoutMs) : launcher.calls())
        arguments << call.arguments;
    return arguments;
}

class FileListOpen : public FileActionWorld
{
protected:
    void SetUp() override
    {
        FileActionWorld::SetUp();
        ASSERT_TRUE(m_Launcher.isValid());
        ASSERT_TRUE(m_Export.isValid());
        CSettings::instance()->setSetting(CSetting::TemporaryExportPath, m_Export.path());
        ASSERT_TRUE(addLocalFile(5, QStringLiteral("/"), QStringLiteral("a b.txt"), 50));
        ASSERT_TRUE(addFile(6, kVisible | kDirectory, QStringLiteral("/"), QStringLiteral("sub")));
        ASSERT_TRUE(addLocalFile(7, QStringLiteral("/sub/"), QStringLiteral("c.txt"), 70));
        // Only on the server.
        ASSERT_TRUE(addFile(8, kVisible, QStringLiteral("/sub/"), QStringLiteral("remote.txt"), 80, false));
        ASSERT_TRUE(addFile(9, kVisible | kTrashed, QStringLiteral("/"), QStringLiteral("old.txt"), 90, false));
        CGuiItemCache::instance()->invalidateSpace(kSpace);
        m_SyncState = CNetworkState::instance()->getSyncState();
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    }
    void TearDown() override
    {
        CNetworkState::instance()->setSyncState(m_SyncState);
        FileActionWorld::TearDown();
    }

    bool addLocalFile(quint32 id, const QString& path, const QString& name, quint32 version)
    {
        QDir().mkpath(spaceRoot() + path);
        QFile file(spaceRoot() + path + name);
        return addFile(id, kVisible, path, name, version) && file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }
    // Read confirmation on (flag 0x40) in the mode, or off.
    void setReadConfirmation(bool on, int mode)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Flags = ?, ReadConfirmationMode = ? "
                                                     "WHERE ID = ?"),
                                      {on ? 0x40 : 0, mode, kSpace}));
        m_World->reload();
    }
    CModelData fileRow(quint32 id, const QString& path, const QString& name, quint32 version, bool inFS) const
    {
        CModelData item = row(id, name);
        item.insert(FL::FilePath, path);
        item.insert(FL::FileSystemPathAndName, spaceRoot() + path + name);
        item.insert(FL::CurrentVersionID, version);
        item.insert(FL::CurrentVersionIDInFS, inFS ? version : 0u);
        item.insert(FL::RecentVersionID, version);
        item.insert(FL::RecentVersionNumber, 1);
        item.insert(FL::OfflineAvailable, false);
        item.insert(FL::IsTrashed, false);
        return item;
    }
    static double openTime(quint32 version)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = ?"), {version})
            .toDouble();
    }
    static int userRequestedDownloads(quint32 version)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE ResourceID = ? "
                                                  "AND (Flags & 1) = 1 AND Type = 1"),
                                   {QByteArray("RES") + QByteArray::number(version).rightJustified(29, '0')})
            .toInt();
    }
    static QString url(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }
    // Plays the synchroniser that has written the current version of file
    // id into the local folder.
    void reportWritten(quint32 id, const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("y");
        file.close();
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = CurrentVersionID WHERE ID = ?"), {id}));
        bool ok = false;
        const CDBFile record = CDBFile::getEntryByID(id, &ok);
        ASSERT_TRUE(ok);
        emit CSwitchBoard::instance()->fileUnpurged(record, CPath(path));
    }

    // The versions of the "Confirm read" questions put since the count
    // before, once count of them came; they are then closed.
    QList<unsigned int> confirmReadQuestions(int before, int count)
    {
        if (count > 0)
            EXPECT_TRUE(m_Presenter->waitForAlerts(before + count));
        else
            EXPECT_TRUE(drainFetch());
        QList<unsigned int> versions;
        for (int i = before; i < m_Presenter->alerts().size(); ++i) {
            EXPECT_EQ(m_Presenter->alerts().at(i).request.title(), QStringLiteral("Confirm read"));
            versions << m_Presenter->alerts().at(i).request.key().toUInt();
        }
        closeOpenQuestions();
        return versions;
    }

    CLauncherRecorder m_Launcher;
    QTemporaryDir m_Export;
    CNetworkState::ESyncState m_SyncState = CNetworkState::SS_Off;
};

} // namespace

// The launcher gets the URL as one argument, however the name is spelled;
// the Space's read confirmation decides what follows the opening.
TEST_F(FileListOpen, aLocalFileOpensInPlaceAndIsMarkedOrAskedAsItsSpaceConfirmsReading)
{
    const QString path = spaceRoot() + QStringLiteral("/a b.txt");
    struct Case
    {
        bool confirm;
        int mode;
        bool withApplication;
        bool marked;
        QList<unsigned int> asked;
    };
    const Case cases[] = {
        {false, 0, false, false, {}},
        {true, 1, true, false, {50}},
        {true, 0, false, true, {}},
    };
    int launches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        setReadConfirmation(c.confirm, c.mode);
        const int askedBefore = m_Presenter->alerts().size();
        const CModelData item = fileRow(5, QStringLiteral("/"), QStringLiteral("a b.txt"), 50, true);
        if (c.withApplication)
            m_Model->openFileWithApplication(item);
        else
            m_Model->openFile(item);
        ++launches;
        EXPECT_EQ(launchArguments(m_Launcher, launches).last(), QStringList{url(path)});
        ASSERT_TRUE(drainFetch());
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(openTime(50) > 0.0, c.marked);
        EXPECT_EQ(confirmReadQuestions(askedBefore, c.asked.size()), c.asked);
    }
    // Only the first opening counts.
    const double first = openTime(50);
    QSignalSpy changed(CSwitchBoard::instance(), &CSwitchBoard::versionEntryChanged);
    m_Model->openFile(fileRow(5, QStringLiteral("/"), QStringLiteral("a b.txt"), 50, true));
    EXPECT_EQ(launchArguments(m_Launcher, launches + 1).size(), launches + 1);
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(openTime(50), first);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_NE(QFile::permissions(path) & QFile::WriteOwner, QFile::Permissions());
}

TEST_F(FileListOpen, foldersAndEmptyRowsOpenNothing)
{
    CLogCapture log;
    CModelData folder = fileRow(6, QStringLiteral("/"), QStringLiteral("sub"), 0, true);
    folder.insert(FL::Directory, true);
    m_Model->openFile(folder);
    m_Model->openFileWithApplication(CModelData());
    EXPECT_EQ(log.assertions(QStringLiteral("!item[Directory].toBool()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("checkItem(item)")), 1);
    // The next opening is the first the launcher sees.
    m_Model->openFile(fileRow(7, QStringLiteral("/sub/"), QStringLiteral("c.txt"), 70, true));
    EXPECT_EQ(launchArguments(m_Launcher, 1), (QList<QStringList>{{url(spaceRoot() + QStringLiteral("/sub/c.txt"))}}));
}

// Not in the local folder: marked offline, its blob asked for while
// synchronising, and opened once the synchroniser has written it, with the
// way of opening asked for.
TEST_F(FileListOpen, aFileOnlyOnTheServerIsMadeOfflineDownloadedAndOpenedOnceWritten)
{
    setReadConfirmation(true, 0);
    const QString path = spaceRoot() + QStringLiteral("/sub/remote.txt");
    for (bool syncing : {true, false}) {
        SCOPED_TRACE(syncing);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = 4, CurrentVersionIDInFS = 0 "
                                                     "WHERE ID = 8")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_transferload")));
        CGuiItemCache::instance()->invalidateSpace(kSpace);
        CNetworkState::instance()->setSyncState(syncing ? CNetworkState::SS_On : CNetworkState::SS_Off);
        const int before = launchArguments(m_Launcher).size();

        m_Model->openFileWithApplication(fileRow(8, QStringLiteral("/sub/"), QStringLiteral("remote.txt"), 80, false));
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(fileFlags(8) & kOffline, kOffline);
        EXPECT_EQ(userRequestedDownloads(80), syncing ? 1 : 0);
        EXPECT_TRUE(CGuiEventsFinishedTriggerManager::instance()->hasFileOpenTrigger(fileGlobalID(8)));
        EXPECT_EQ(launchArguments(m_Launcher).size(), before);

        reportWritten(8, path);
        EXPECT_EQ(launchArguments(m_Launcher, before + 1).last(), QStringList{url(path)});
        EXPECT_FALSE(CGuiEventsFinishedTriggerManager::instance()->hasFileOpenTrigger(fileGlobalID(8)));
        ASSERT_TRUE(drainFetch());
        EXPECT_GT(openTime(80), 0.0);
    }
}

// A failed offline marking brings no file: its opening is forgotten instead
// of firing when the file arrives for another reason much later.
TEST_F(FileListOpen, aFailedOfflineMarkingDropsTheWaitingOpening)
{
    // The row is older than the record, which is offline already.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = 132 WHERE ID = 8")));
    CGuiItemCache::instance()->invalidateSpace(kSpace);
    CLogCapture log;
    m_Model->openFile(fileRow(8, QStringLiteral("/sub/"), QStringLiteral("remote.txt"), 80, false));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.count(QStringLiteral("COfflineArchiveManager::setOfflineFileAccess() failed 8")), 1);
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
    EXPECT_FALSE(CGuiEventsFinishedTriggerManager::instance()->hasFileOpenTrigger(fileGlobalID(8)));
    EXPECT_EQ(userRequestedDownloads(80), 0);

    reportWritten(8, spaceRoot() + QStringLiteral("/sub/remote.txt"));
    m_Model->openFile(fileRow(5, QStringLiteral("/"), QStringLiteral("a b.txt"), 50, true));
    EXPECT_EQ(launchArguments(m_Launcher, 1), (QList<QStringList>{{url(spaceRoot() + QStringLiteral("/a b.txt"))}}));
}

// A trashed file opens as a copy below the temporary export folder, without
// write permission, once its export group succeeded; a failed group opens
// nothing.
TEST_F(FileListOpen, aTrashedFileOpensAsAReadOnlyExportedCopyAfterItsGroup)
{
    CModelData trashed = fileRow(9, QStringLiteral("/"), QStringLiteral("old.txt"), 90, false);
    trashed.insert(FL::IsTrashed, true);
    for (bool succeeded : {false, true}) {
        SCOPED_TRACE(succeeded);
        m_Model->openFile(trashed);
        const QList<CEvent> events = queuedEvents(1);
        ASSERT_EQ(events.size(), 1);
        ASSERT_EQ(events.first().getEventType(), CEventType::ET_ExportFileVersion);
        const QString copy = events.first().m_ExportFileVersionEvent.getExportPathAndName();
        EXPECT_TRUE(CPath(copy).isSubPath(CPath(m_Export.path())));
        const QByteArray group = events.first().m_Header.getEventGroupGlobalID();
        EXPECT_TRUE(CGuiEventsFinishedTriggerManager::instance()->hasTriggers(group));
        gui()->removeAll();

        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        // The report reaches the triggers through the event loop.
        emit CSwitchBoard::instance()->doGuiEventGroupProcessingFinished(group, succeeded);
        EXPECT_TRUE(modelsWaitUntil(
            [&] { return !CGuiEventsFinishedTriggerManager::instance()->hasTriggers(group); }, 10000));
        if (!succeeded) {
            EXPECT_TRUE(launchArguments(m_Launcher).isEmpty());
            EXPECT_NE(QFile::permissions(copy) & QFile::WriteOwner, QFile::Permissions());
            continue;
        }
        EXPECT_EQ(launchArguments(m_Launcher, 1), (QList<QStringList>{{url(copy)}}));
        // The user bits tell what this process may do, which is everything
        // when it runs as root: the file's own bits are the ones to read.
        const QFile::Permissions writeBits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        EXPECT_EQ(QFile::permissions(copy) & writeBits, QFile::Permissions());
        EXPECT_NE(QFile::permissions(copy) & QFile::ReadOwner, QFile::Permissions());
    }
}

// From the root folder the window is told at once; from below a folder once
// the folders' IDs are read. The screen and the trash view follow the row.
TEST_F(FileListOpen, theJumpToTheFolderNamesEveryFolderOnThePathAndTheRightScreen)
{
    QSignalSpy shown(CScreenManager::instance(), &CScreenManager::showFileVersion);
    m_Model->jumpToContainingFolder(fileRow(5, QStringLiteral("/"), QStringLiteral("a b.txt"), 50, true));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().at(0).toUInt(), kSpace);
    EXPECT_FALSE(shown.first().at(1).toBool());
    EXPECT_FALSE(shown.first().at(2).toBool());
    EXPECT_EQ(shown.first().at(3).toUInt(), 5u);
    EXPECT_EQ(shown.first().at(4).toUInt(), 0u);
    EXPECT_EQ(shown.first().at(5).toList(), CDBFile::mkTargetFileComponent(kSpace, kRoot, 5, QStringLiteral("a b.txt")));

    CModelData below = fileRow(7, QStringLiteral("/sub/"), QStringLiteral("c.txt"), 70, true);
    below.insert(FL::SpaceType, int(CSpaceListModel::InactiveSpace));
    m_Model->jumpToContainingFolder(below);
    EXPECT_EQ(shown.size(), 1);
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_TRUE(shown.last().at(1).toBool());
    EXPECT_EQ(shown.last().at(3).toUInt(), 7u);
    const QVariantList components = shown.last().at(5).toList();
    EXPECT_EQ(components, CDBFile::getPathComponents(kSpace, 7, QStringLiteral("/sub/c.txt"), false));
    ASSERT_EQ(components.size(), 3);
    EXPECT_EQ(components.at(1).toMap().value(QStringLiteral("FileID")).toUInt(), 6u);

    CModelData trashed = fileRow(9, QStringLiteral("/"), QStringLiteral("old.txt"), 90, false);
    trashed.insert(FL::IsTrashed, true);
    m_Model->jumpToContainingFolder(trashed);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.last().at(2).toBool());
}

TEST_F(FileListOpen, aJumpFromARowWithoutItsIDsOrNameIsReportedAndShowsNothing)
{
    QSignalSpy shown(CScreenManager::instance(), &CScreenManager::showFileVersion);
    const CModelData good = fileRow(5, QStringLiteral("/"), QStringLiteral("a b.txt"), 50, true);
    const CModelData rows[] = {
        CModelData(),
        with(good, FL::SpaceID, QStringLiteral("x")),
        with(good, FL::FileID, QVariant()),
        with(good, FL::SpaceType, QStringLiteral("y")),
        with(good, FL::SpaceID, 0),
        with(good, FL::FileID, 0),
        with(good, FL::FilePath, QString()),
        with(good, FL::FileName, QString()),
    };
    CLogCapture log;
    for (const CModelData& item : rows)
        m_Model->jumpToContainingFolder(item);
    EXPECT_EQ(log.assertions(), 8);
    // Nothing was sent to FETCH either.
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(shown.isEmpty());

    // A model gone before the folders are read shows nothing.
    m_Model->jumpToContainingFolder(fileRow(7, QStringLiteral("/sub/"), QStringLiteral("c.txt"), 70, true));
    m_Model.reset();
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(shown.isEmpty());
}

// ---- The download road, end to end ------------------------------------------

namespace {

// Space 3 on the host stand-in, with one file whose only version lies on
// the server.
class FileListOpenFromServer : public ::testing::Test
{
protected:
    static constexpr quint32 kSpace = 3;

    void SetUp() override
    {
        ASSERT_TRUE(m_Data.isValid());
        ASSERT_TRUE(m_Launcher.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::DataPath, m_Data.path() + QStringLiteral("/data/"));
        ASSERT_TRUE(QDir().mkpath(m_Data.path() + QStringLiteral("/data")));
        ASSERT_TRUE(QDir().mkpath(root()));
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        CTaskManager::instance()->resetQueues();
        m_MayStart = CTask::getTasksMayStart();
        CTask::setTasksMayStart(true);
        CTransferManager::instance()->removeTransfersBySpaceID(kSpace, true);

        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5")));
        ASSERT_TRUE(m_World.addSpace(
            kSpace, {{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'Q')},
                     {QStringLiteral("SpaceRoot"), root()},
                     {QStringLiteral("DownloadNetworkConnection"), 2},
                     {QStringLiteral("URL"),
                      QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
        ASSERT_TRUE(m_World.addLocalMember(kSpace, 10, QStringLiteral("alice"), 0x7FF));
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
        m_SyncState = CNetworkState::instance()->getSyncState();
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        CWorkingCacheManager::setVolumeFreeSource(heldTasksFreeVolume);
        settings->setSetting(CSetting::WorkingSetSize, 1073741824LL);
        settings->setSetting(CSetting::VersionCachePercentage, 25);
        CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
        m_Offline.reset(CTask::create<CHeldOfflineTask>(kSpace));
        m_Downloader.reset(CTask::create<CHeldDownloader>(kSpace));
        m_Model = std::make_unique<CFileListModel>(1, QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"),
                                                   CSpaceListModel::ActiveSpace, false, CSpaceListModel::ActiveSpaces,
                                                   CAbstractListModel::SSID_None, QStringLiteral("file"));
    }
    void TearDown() override
    {
        m_Model.reset();
        drainFetch(10000);
        if (m_Downloader)
            CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(m_Downloader.get());
        m_Downloader.reset();
        m_Offline.reset();
        CTransferManager::instance()->removeTransfersBySpaceID(kSpace, true);
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        CNetworkState::instance()->setSyncState(m_SyncState);
        CTask::setTasksMayStart(m_MayStart);
        if (m_Space)
            m_Space->setEnabled(false);
        m_Space.reset();
    }

    QString root() const { return m_Data.path() + QStringLiteral("/Space"); }

    // The blob of bytes as another member's client stores it on the server,
    // and nothing of it left on this disk; its resource ID.
    QByteArray putOnServerOnly(const QByteArray& bytes, const QString& versionGlobalID)
    {
        return putVersionOnServerOnly(*m_Space, bytes, versionGlobalID, m_Data.filePath(QStringLiteral("source")));
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Data;
    CLauncherRecorder m_Launcher;
    CHostStandIn m_Host;
    CTestSpaces m_World;
    CTestDataModels m_Started;
    QSharedPointer<CSpace> m_Space;
    std::unique_ptr<CHeldOfflineTask> m_Offline;
    std::unique_ptr<CHeldDownloader> m_Downloader;
    std::unique_ptr<CFileListModel> m_Model;
    CNetworkState::ESyncState m_SyncState = CNetworkState::SS_Off;
    bool m_MayStart = false;
};

} // namespace

// The file is marked offline and its blob asked for; the downloader fetches
// it from the server, the offline task writes it into the Space folder, and
// that opens it.
TEST_F(FileListOpenFromServer, aFileOnlyOnTheServerOpensOnceDownloadedAndWritten)
{
    const QByteArray original("the report, as another member wrote it");
    const QString versionGlobalID = QStringLiteral("V%1").arg(11, 31, 10, QLatin1Char('0'));
    const QByteArray package = putOnServerOnly(original, versionGlobalID);
    ASSERT_FALSE(package.isEmpty());
    const QByteArray fileGlobalID = QByteArray("F") + QByteArray(31, '1');
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "CurrentVersionID, CurrentVersionIDInFS) VALUES (10, 3, 1, 4, 1.0e12, ?, '/', 'report.txt', "
                       "11, 0)"),
        {fileGlobalID}));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, Flags, "
                       "Fingerprint, GlobalID, ResourceID) VALUES (11, 3, 10, 1, 1.0e12, ?, 1, ?, ?, ?, ?)"),
        {original.size(), quint32(CDBVersionFlag::Received),
         QCryptographicHash::hash(original, QCryptographicHash::Md5), versionGlobalID.toLatin1(), package}));
    CGuiItemCache::instance()->invalidateSpace(kSpace);

    const CModelData item{{FL::FileID, 10u},
                          {FL::GlobalID, fileGlobalID},
                          {FL::SpaceID, kSpace},
                          {FL::FileName, QStringLiteral("report.txt")},
                          {FL::FilePath, QStringLiteral("/")},
                          {FL::FileSystemPathAndName, root() + QStringLiteral("/report.txt")},
                          {FL::Directory, false},
                          {FL::IsTrashed, false},
                          {FL::OfflineAvailable, false},
                          {FL::CurrentVersionID, 11u},
                          {FL::CurrentVersionIDInFS, 0u},
                          {FL::RecentVersionNumber, 1}};
    m_Model->openFile(item);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(launchArguments(m_Launcher).isEmpty());

    runTaskOnce(m_Downloader.get());
    // The downloaded package reaches the version cache on a thread of its
    // own: an offline round that comes first finds nothing to write yet and
    // waits for the next, as the program's task does a minute later.
    QList<QStringList> launches;
    for (int round = 0; round < 10 && launches.isEmpty(); ++round) {
        runTaskOnce(m_Offline.get());
        launches = launchArguments(m_Launcher, 1, 2000);
    }
    const QString written = root() + QStringLiteral("/report.txt");
    EXPECT_EQ(launches, (QList<QStringList>{{QString::fromLatin1(QUrl::fromLocalFile(written).toEncoded())}}));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
    EXPECT_FALSE(CGuiEventsFinishedTriggerManager::instance()->hasFileOpenTrigger(fileGlobalID));
}
