// The Space as a record: defaults, its tasks, what loading a row gives, the
// encrypted columns and the setters of stored values.
#include "CSpaceTestSupport.h"

#include "core/CSpaceUser.h"
#include "cryptography/CKeyAES.h"
#include "kernel/CKernel.h"
#include "sync/CArchiverTask.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"
#include "support/CTestStatementTrace.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <thread>

namespace {

const QList<CTask::Task> kSpaceTaskTypes = {
    CTask::T_Archiver,   CTask::T_DelayedSynchronizer, CTask::T_Downloader,   CTask::T_LogPoller,
    CTask::T_MessageBuilder, CTask::T_Scanner,          CTask::T_Synchronizer, CTask::T_TransferOut,
    CTask::T_WipeOutSpace, CTask::T_Snapshot,           CTask::T_OfflineAvailableSpace, CTask::T_SoftLocking,
    CTask::T_ReadConfirmation};

} // namespace

TEST_F(CSpaceTest, freshSpaceHasTheRecordDefaults)
{
    CSpace space(42);
    EXPECT_FALSE(space.isEnabled());
    EXPECT_EQ(space.getPhase(), CSpace::P_ACTIVE);
    EXPECT_EQ(space.getPhaseOptions(), CSpace::PhaseOptions(CSpace::PF_None));
    EXPECT_TRUE(space.getTransferEnabled(false));
    EXPECT_EQ(space.getServerVersionCount(), 0xFFFFFFFFu);
    EXPECT_EQ(space.getScanOptions(), 1u);
    EXPECT_EQ(space.getDownloadNetworkConnection(false), CNetworkState::NC_Default);
    // Resolved, the Space follows the setting "download-network-connection".
    setSetting(CSetting::DownloadNetworkConnection, QStringLiteral("wifi"));
    EXPECT_EQ(space.getDownloadNetworkConnection(true), CNetworkState::NC_Wifi);
    EXPECT_EQ(space.getSpaceErrors(), CSpace::Errors(CSpace::E_NONE));
    EXPECT_TRUE(space.getSpaceName().isEmpty());
    EXPECT_EQ(space.getSpaceID(), 42u);
    // Every Space filters names with the one filter of the process.
    ASSERT_NE(space.getFSFilter(), nullptr);
    EXPECT_EQ(space.getFSFilter(), CKernel::sFsFilter());
    EXPECT_FALSE(space.isTransferOutHavingProblems());
}

TEST_F(CSpaceTest, eachSpaceRegistersItsThirteenTasksAndTakesThemAlong)
{
    const int before = CTask::registeredTaskCount();
    QList<CTask*> tasks;
    {
        CSpace space(43);
        EXPECT_EQ(CTask::registeredTaskCount(), before + 13);
        for (const CTask::Task type : kSpaceTaskTypes) {
            CTask* task = space.getTask(type);
            ASSERT_NE(task, nullptr) << type;
            EXPECT_EQ(task->getTaskType(), type);
            EXPECT_TRUE(CTask::isRegistered(task));
            tasks.append(task);
        }
        EXPECT_EQ(space.getTask(CTask::T_MultiGetLog), nullptr);
        EXPECT_EQ(QSet<CTask*>(tasks.begin(), tasks.end()).size(), 13);
        EXPECT_EQ(space.getTask(CTask::T_Synchronizer)->getTaskName(), QStringLiteral("CSynchronizerTask-43"));
        space.getTask(CTask::T_Synchronizer)->scheduleAsap(false);
        EXPECT_TRUE(waiting(space.getTask(CTask::T_Synchronizer)));
    }
    EXPECT_EQ(CTask::registeredTaskCount(), before);
    EXPECT_TRUE(manager()->asapQ()->isEmpty());
}

TEST_F(CSpaceTest, queuesOfTheSpaceTasks)
{
    const QSharedPointer<CSpace> space = load(5);
    CTask* scanner = space->getTask(CTask::T_Scanner);
    scanner->schedule(0);
    EXPECT_EQ(scanner->getQueue(), manager()->scanAsapQ());
    scanner->unschedule();
    scanner->schedule(5000);
    EXPECT_EQ(scanner->getQueue(), manager()->terminQ());
    CTask* offline = space->getTask(CTask::T_OfflineAvailableSpace);
    offline->scheduleAsap(false);
    EXPECT_EQ(offline->getQueue(), manager()->offlineAvailableAsapQ());
    CTask* sync = space->getTask(CTask::T_Synchronizer);
    sync->scheduleAsap(false);
    EXPECT_EQ(sync->getQueue(), manager()->asapQ());
}

TEST_F(CSpaceTest, standInTasksDoNothingWithoutTheirSpace)
{
    QSharedPointer<CSpace> space = load(6);
    CTask* sync = space->getTask(CTask::T_Synchronizer);
    sync->scheduleAsap(false);
    // The Space goes from the database while its task waits.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 6")));
    CSpaceManager::instance()->removeDeletedSpace(6);
    CLogCapture log;
    EXPECT_EQ(performNext(manager()->asapQ()), sync);
    EXPECT_EQ(log.assertions(QStringLiteral("m_TaskSpace")), 1);
}

TEST_F(CSpaceTest, namesFromFolderOrOriginalName)
{
    const QSharedPointer<CSpace> unplaced = load(7, {{QStringLiteral("OriginalName"), QStringLiteral("Plans")}});
    EXPECT_EQ(unplaced->getSpaceName(), QStringLiteral("Plans"));
    EXPECT_TRUE(unplaced->getLocalName().isEmpty());
    const QSharedPointer<CSpace> placed = load(8, {{QStringLiteral("OriginalName"), QStringLiteral("Plans")},
                                                   {QStringLiteral("SpaceRoot"), QStringLiteral("/data/Team Plans")}});
    EXPECT_EQ(placed->getSpaceName(), QStringLiteral("Team Plans"));
    EXPECT_EQ(placed->getLocalName(), QStringLiteral("Team Plans"));
    EXPECT_EQ(placed->getOrignalName(), QStringLiteral("Plans"));
}

TEST_F(CSpaceTest, newCountsNotifyUnlessAllIsSeen)
{
    // Viewed after the last activity: everything is seen.
    const QSharedPointer<CSpace> seen =
        load(9, {{QStringLiteral("LastViewTime"), 2.0e12}, {QStringLiteral("RecentActivityTime"), 1.0e12}});
    QSignalSpy spy(seen.data(), &CSpace::doNewActivities);
    struct Case
    {
        const char* name;
        quint32 count;
        bool force;
        bool signalled;
    };
    const Case cases[] = {
        {"new comments", 3, false, true},
        {"unchanged", 3, false, false},
        {"all seen", 0, false, false},
        {"forced", 2, true, true},
        {"forced to zero", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spy.clear();
        seen->setNewCommentsCount(c.count, c.force);
        EXPECT_EQ(seen->getNewCommentsCount(), c.count);
        EXPECT_EQ(spy.count(), c.signalled ? 1 : 0);
    }
    // With unseen activity, dropping to zero still tells.
    const QSharedPointer<CSpace> unseen =
        load(10, {{QStringLiteral("LastViewTime"), 1.0e12}, {QStringLiteral("RecentActivityTime"), 2.0e12}});
    unseen->setNewActivitiesCount(4, false);
    QSignalSpy unseenSpy(unseen.data(), &CSpace::doNewActivities);
    unseen->setNewActivitiesCount(0, false);
    EXPECT_EQ(unseenSpy.count(), 1);
}

TEST_F(CSpaceTest, delayedVersionsCountSignalsChangesOnly)
{
    const QSharedPointer<CSpace> space = load(11);
    QSignalSpy spy(space.data(), &CSpace::delayedVersionCountChanged);
    space->setDelayedVersionsCount(2);
    space->setDelayedVersionsCount(2);
    space->setDelayedVersionsCount(0);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(1).toUInt(), 2u);
    EXPECT_EQ(spy.at(1).at(1).toUInt(), 0u);
}

TEST_F(CSpaceTest, loadingReadsTheRowAndItsMembers)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, Path, Name, Flags, CreatorID, "
                                                 "CreateTime) VALUES (77, 12, '', '/', 5, 1, 1.0e12)")));
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    // Read and publish, no write right.
    const QSharedPointer<CSpace> space = loadWithMember(
        12, 0x141 | CRightMap::eFileDeleteFinally,
        {{QStringLiteral("Phase"), CSpace::P_ACTIVE | (CSpace::PF_Export << 16)},
         {QStringLiteral("SpaceOwner"), 99},
         {QStringLiteral("SpaceCreator"), 0},
         {QStringLiteral("TrashExpiry"), 30},
         {QStringLiteral("LogPosition"), QStringLiteral("4_5")},
         {QStringLiteral("ServerVersionCount"), 7},
         {QStringLiteral("URL"), QStringLiteral("kl2s://123@host.example:443/spaces/x")},
         {QStringLiteral("RestoreID"), 6}});
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
    EXPECT_EQ(space->getPhaseOptions(), CSpace::PhaseOptions(CSpace::PF_Export));
    EXPECT_EQ(space->getServerVersionCount(), 7u);
    EXPECT_EQ(space->getLocalSpaceRootFileID(), 77u);
    // A Space without creator takes its owner as creator, in the row too.
    EXPECT_EQ(space->getSpaceCreator(), 99u);
    EXPECT_EQ(column(12, QStringLiteral("SpaceCreator")).toUInt(), 99u);
    // A time never stored is the load time, stored.
    const QDateTime viewed = space->getLastViewTime();
    EXPECT_GE(viewed, before);
    EXPECT_LE(viewed, after);
    EXPECT_GT(column(12, QStringLiteral("LastViewTime")).toDouble(), 0.0);
    // The member may delete finally: the trash expiry counts; without the
    // write right the Space is read only.
    EXPECT_EQ(space->getTrashExpiry(), 30u);
    EXPECT_TRUE(space->isReadOnlySpace());
    EXPECT_EQ(space->getLocalUserRights(false), CRightMap::ERightFlags(0x141 | CRightMap::eFileDeleteFinally));
    EXPECT_EQ(space->getLocalDeviceGlobalID(), QStringLiteral("DEV-12"));
    CMember member;
    EXPECT_TRUE(space->getLocalMember(member));
    EXPECT_EQ(member.getUserID(), 1210u);
    EXPECT_EQ(space->getRemoteSpaceID(), 123u);
    EXPECT_EQ(space->getEncodedServerString(), QStringLiteral("kl2s://host.example:443"));
    EXPECT_TRUE(space->getSpaceURL().getUrl().query().contains(QStringLiteral("P1RID=6")));
    EXPECT_EQ(space->getSpaceKeyAscii(), QStringLiteral("c3BhY2Uta2V5LW9mLXRoZS10ZXN0cy0zMi1ieXRlcyE="));
    EXPECT_FALSE(space->getSpaceKeyBytes().isEmpty());
    EXPECT_FALSE(space->hasSpaceError(CSpace::E_KEY_UNREADABLE));

    // Without the delete-finally right the stored expiry does not count.
    const QSharedPointer<CSpace> plain = loadWithMember(13, 0x541,
                                                        {{QStringLiteral("TrashExpiry"), 30}});
    EXPECT_EQ(plain->getTrashExpiry(), 0u);
    EXPECT_FALSE(plain->isReadOnlySpace());
}

TEST_F(CSpaceTest, unreadableAddressLeavesUrlAndKeyEmpty)
{
    struct Case
    {
        const char* name;
        QVariant url;
    };
    const Case cases[] = {
        {"marker", QByteArray("-")},
        {"empty", QByteArray("")},
        {"not encrypted", QByteArray("kl2s://host.example/")},
    };
    quint32 id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSharedPointer<CSpace> space = load(++id, {{QStringLiteral("URL"), c.url}});
        EXPECT_TRUE(space->getSpaceURL().isEmpty());
        EXPECT_TRUE(space->getSpaceKeyAscii().isEmpty());
        EXPECT_TRUE(space->hasSpaceError(CSpace::E_KEY_UNREADABLE));
    }
}

TEST_F(CSpaceTest, onlyHostServerUrlsCarryTheRestoreGeneration)
{
    const struct
    {
        const char* url;
        bool carries;
    } cases[] = {{"kl2s://7@host.example/s", true},
                 {"klp://7@host.example/s", true},
                 {"davs://alice@dav.example/dav/S/", false},
                 {"dav://127.0.0.1:8080/dav/S/", false}};
    quint32 id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QSharedPointer<CSpace> space = load(++id);
        CTransferUrl url;
        url.setEncodedUrl(c.url);
        ASSERT_TRUE(space->setSpaceURLInDB(url, false, false));
        const QUrl effective = space->getSpaceURL().getUrl();
        EXPECT_EQ(effective.query().contains(QStringLiteral("P1RID=")), c.carries);
        EXPECT_EQ(effective.path(), url.getUrl().path());
    }
}

TEST_F(CSpaceTest, encryptedColumnsAreNeverStoredPlain)
{
    QByteArray out;
    EXPECT_TRUE(CSpace::encryptDatabaseField(QByteArray("-"), out));
    EXPECT_EQ(out, QByteArray("-"));
    EXPECT_TRUE(CSpace::encryptDatabaseField(QByteArray(), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(CSpace::decryptDatabaseField(QByteArray("-"), out));
    EXPECT_FALSE(CSpace::decryptDatabaseField(QByteArray(), out));

    const QSharedPointer<CSpace> space = load(30);
    CTransferUrl url;
    url.setEncodedUrl("kl2s://987@other.example:8443/spaces/987");
    ASSERT_TRUE(space->setSpaceURLInDB(url, false, false));
    const QByteArray storedUrl = column(30, QStringLiteral("URL")).toByteArray();
    const QByteArray storedKey = column(30, QStringLiteral("SpaceKey")).toByteArray();
    EXPECT_FALSE(storedUrl.contains("other.example"));
    EXPECT_FALSE(storedKey.contains("c3BhY2Ut"));
    QByteArray plain;
    ASSERT_TRUE(CSpace::decryptDatabaseField(storedUrl, plain));
    EXPECT_EQ(plain, QByteArray("kl2s://987@other.example:8443/spaces/987"));
}

TEST_F(CSpaceTest, urlChangesInMemoryOnlyAfterItWasStored)
{
    const QSharedPointer<CSpace> space = load(31);
    const CTransferUrl old = space->getSpaceURL();
    CTransferUrl url;
    url.setEncodedUrl("kl2s://55@moved.example:443/s");
    m_Calls.clear();
    ASSERT_TRUE(failSpaceUpdates(true));
    EXPECT_FALSE(space->setSpaceURLInDB(url, true, true));
    EXPECT_EQ(space->getSpaceURL(), old);
    EXPECT_TRUE(m_Calls.calls().isEmpty());
    ASSERT_TRUE(failSpaceUpdates(false));

    QSignalSpy spy(space.data(), &CSpace::doSpaceModified);
    EXPECT_TRUE(space->setSpaceURLInDB(url, true, true));
    EXPECT_EQ(space->getRemoteSpaceID(), 55u);
    EXPECT_EQ(m_Calls.calls(), (QStringList{QStringLiteral("backup"), QStringLiteral("parcel space-31 3 0 1")}));
    EXPECT_EQ(spy.count(), 1);
    // The same address again changes nothing.
    m_Calls.clear();
    EXPECT_TRUE(space->setSpaceURLInDB(url, true, true));
    EXPECT_TRUE(m_Calls.calls().isEmpty());
}

TEST_F(CSpaceTest, storedSettersWriteTheirColumnFirst)
{
    struct Case
    {
        const char* column;
        std::function<bool(CSpace&)> set;
        std::function<QVariant(const CSpace&)> get;
        QVariant expected;
    };
    const Case cases[] = {
        {"HostID", [](CSpace& s) { return s.setHostID(5); }, [](const CSpace& s) { return s.getHostID(); }, 5u},
        {"Mode", [](CSpace& s) { return s.setMode(CSpace::M_Archived); },
         [](const CSpace& s) { return static_cast<int>(s.getMode()); }, 4},
        {"DepotGlobalID", [](CSpace& s) { return s.setServerGlobalId("depot-1"); },
         [](const CSpace& s) { return s.getGlobalServerID(); }, QByteArray("depot-1")},
        {"BackupSpaceRoot", [](CSpace& s) { return s.setBackupSpaceRootInDB(CPath("/backup/x")); },
         [](const CSpace& s) { return s.getBackupSpaceRoot().absolutePathAndName(); }, QStringLiteral("/backup/x")},
        {"PreviousSpaceRoot", [](CSpace& s) { return s.setPreviousSpaceRootInDB(CPath("/old/x")); },
         [](const CSpace& s) { return s.getPreviousSpaceRoot().absolutePathAndName(); }, QStringLiteral("/old/x")},
        {"LastReadConfirmationRemoteID", [](CSpace& s) { return s.setLastReadConfirmationRemoteID(88); },
         [](const CSpace& s) { return s.getLastReadConfirmationRemoteID(); }, 88ULL},
        {"ReadConfirmationMode", [](CSpace& s) { return s.setReadConfirmationMode(CSpace::RM_Manual); },
         [](const CSpace& s) { return static_cast<int>(s.getReadConfirmationMode()); }, 1},
        {"LastServerChangeRemoteID", [](CSpace& s) { return s.setLastServerChangeRemoteID(91); },
         [](const CSpace& s) { return s.getLastServerChangeRemoteID(); }, 91ULL},
        {"CreationTime",
         [](CSpace& s) { return s.setSpaceCreationTimeInDB(QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC)); },
         [](const CSpace& s) { return double(s.getCreationTime().toMSecsSinceEpoch()); }, 1.6e12},
    };
    quint32 id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QSharedPointer<CSpace> space = load(++id);
        const QVariant before = c.get(*space);
        // A refused write leaves memory as it was.
        ASSERT_TRUE(failSpaceUpdates(true));
        {
            CLogCapture log;
            EXPECT_FALSE(c.set(*space));
        }
        EXPECT_EQ(c.get(*space), before);
        ASSERT_TRUE(failSpaceUpdates(false));
        EXPECT_TRUE(c.set(*space));
        EXPECT_EQ(c.get(*space), c.expected);
        const QVariant stored = column(id, QString::fromLatin1(c.column));
        if (c.expected.type() == QVariant::Double)
            EXPECT_EQ(stored.toDouble(), c.expected.toDouble());
        else
            EXPECT_EQ(stored.toString(), c.expected.toString());
        // Setting the same value again writes nothing.
        CTestStatementTrace trace;
        EXPECT_TRUE(c.set(*space));
        EXPECT_TRUE(trace.startingWith(QStringLiteral("UPDATE")).isEmpty());
    }
}

TEST_F(CSpaceTest, settingTheCurrentRootWritesNothing)
{
    const QSharedPointer<CSpace> space = load(50, {{QStringLiteral("SpaceRoot"), QStringLiteral("/nowhere/a")}});
    CTestStatementTrace trace;
    ASSERT_TRUE(failSpaceUpdates(true));
    EXPECT_TRUE(space->setSpaceRootInDB(CPath("/nowhere/a"), true));
    ASSERT_TRUE(failSpaceUpdates(false));
    EXPECT_TRUE(trace.startingWith(QStringLiteral("UPDATE tbl_space")).isEmpty());

    EXPECT_TRUE(space->setSpaceRootInDB(CPath("/nowhere/b"), true));
    EXPECT_EQ(space->getSpaceRoot(), CPath("/nowhere/b"));
    EXPECT_EQ(space->getPreviousSpaceRoot(), CPath("/nowhere/a"));
    EXPECT_EQ(column(50, QStringLiteral("SpaceRoot")).toString(), QStringLiteral("/nowhere/b"));
    EXPECT_EQ(column(50, QStringLiteral("PreviousSpaceRoot")).toString(), QStringLiteral("/nowhere/a"));
}

TEST_F(CSpaceTest, activityTimesOnlyMoveForward)
{
    const QSharedPointer<CSpace> space =
        load(51, {{QStringLiteral("LastViewTime"), 1.0e12}, {QStringLiteral("RecentActivityTime"), 1.0e12}});
    QSignalSpy spy(space.data(), &CSpace::doNewActivities);
    const QDateTime later = QDateTime::fromMSecsSinceEpoch(1100000000000, Qt::UTC);
    // Activity after the last view tells, even without being asked to.
    EXPECT_TRUE(space->setRecentActivityTime(later, false));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(column(51, QStringLiteral("RecentActivityTime")).toDouble(), 1.1e12);
    // An earlier time is no change.
    EXPECT_TRUE(space->setRecentActivityTime(QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), true));
    EXPECT_EQ(space->getRecentActivityTime(), later);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(space->setLastViewTime(later, true));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(CSpaceTest, offlineFlagChangesFollowThePhase)
{
    const QString files = QStringLiteral("INSERT INTO tbl_file (SpaceID, Path, Name, Flags, CreatorID, CreateTime) "
                                         "VALUES (%1, '/', 'a.txt', 132, 1, 1.0e12)");
    // Active: clearing "offline available" withdraws the files, cancels the
    // downloads and cleans the archive.
    const QSharedPointer<CSpace> active = loadWithMember(
        60, 0x7FF, {{QStringLiteral("Flags"), static_cast<unsigned int>(CSpace::SF_OfflineAvailable)}});
    ASSERT_TRUE(CTestSpaces::exec(files.arg(60)));
    m_Calls.clear();
    EXPECT_TRUE(active->setSpaceFlags(CSpace::SF_Favorite));
    EXPECT_EQ(active->getSpaceFlags(), CSpace::SpaceFlags(CSpace::SF_Favorite));
    EXPECT_EQ(column(60, QStringLiteral("Flags")).toUInt(), 0x200u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags & 128 FROM tbl_file WHERE SpaceID = 60")).toInt(), 0);
    EXPECT_EQ(m_Calls.calls(), (QStringList{QStringLiteral("cancelDownloads 60 0"), QStringLiteral("invalidateSpace 60"),
                                            QStringLiteral("cleanupArchive 0 0 0")}));
    EXPECT_TRUE(waiting(active->getTask(CTask::T_OfflineAvailableSpace)));

    // Archived: only the column.
    const QSharedPointer<CSpace> archived =
        loadWithMember(61, 0x7FF, {{QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_ARCHIVED)},
                                   {QStringLiteral("Flags"), static_cast<unsigned int>(CSpace::SF_OfflineAvailable)}});
    ASSERT_TRUE(CTestSpaces::exec(files.arg(61)));
    m_Calls.clear();
    EXPECT_TRUE(archived->setSpaceFlags(CSpace::SF_None));
    EXPECT_EQ(column(61, QStringLiteral("Flags")).toUInt(), 0u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags & 128 FROM tbl_file WHERE SpaceID = 61")).toInt(), 128);
    EXPECT_TRUE(m_Calls.calls().isEmpty());

    // A refused write changes nothing and calls nobody.
    ASSERT_TRUE(failSpaceUpdates(true));
    m_Calls.clear();
    {
        CLogCapture log;
        EXPECT_FALSE(active->setSpaceFlags(CSpace::SF_OfflineAvailable));
    }
    ASSERT_TRUE(failSpaceUpdates(false));
    EXPECT_EQ(active->getSpaceFlags(), CSpace::SpaceFlags(CSpace::SF_Favorite));
    EXPECT_TRUE(m_Calls.calls().isEmpty());
}

TEST_F(CSpaceTest, reloadKeepsTheObjectAndResetsItsHelpers)
{
    const QSharedPointer<CSpace> space = load(70, {{QStringLiteral("OriginalName"), QStringLiteral("Before")}});
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET OriginalName = 'After' WHERE ID = 70")));
    const int archiverInits = static_cast<CArchiverTask*>(space->getTask(CTask::T_Archiver))->getInitializeCount();
    const int delayedInits = space->getDelayedEventManager()->getInitializeCount();
    const int guiClears = space->getGuiEventManager()->getClearCount();
    EXPECT_TRUE(space->reinitFromDB());
    EXPECT_EQ(space->getOrignalName(), QStringLiteral("After"));
    EXPECT_TRUE(space->isEnabled());
    EXPECT_EQ(static_cast<CArchiverTask*>(space->getTask(CTask::T_Archiver))->getInitializeCount(), archiverInits + 1);
    EXPECT_EQ(space->getDelayedEventManager()->getInitializeCount(), delayedInits + 1);
    EXPECT_EQ(space->getGuiEventManager()->getClearCount(), guiClears + 1);

    // A row that is gone: false, and the Space stays as it was.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 70")));
    EXPECT_FALSE(space->reinitFromDB());
    EXPECT_EQ(space->getOrignalName(), QStringLiteral("After"));
}

TEST_F(CSpaceTest, switchingTransfersOffMovesAVirtualFolderOut)
{
    QTemporaryDir spaces;
    ASSERT_TRUE(spaces.isValid());
    setSetting(CSetting::SpacesPath, spaces.path());
    QTemporaryDir mount;
    const QString root = mount.filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkpath(root));
    // A folder of that name already lies where the Space goes.
    ASSERT_TRUE(QDir().mkpath(spaces.filePath(QStringLiteral("Shared/kept"))));
    const QSharedPointer<CSpace> space = loadWithMember(
        80, 0x7FF,
        {{QStringLiteral("Flags"), static_cast<unsigned int>(CSpace::SF_Virtual)}, {QStringLiteral("SpaceRoot"), root}});
    m_Calls.clear();
    EXPECT_TRUE(space->setTransferStateInDB(false));
    EXPECT_FALSE(space->getTransferEnabled(false));
    EXPECT_EQ(column(80, QStringLiteral("TransferEnabled")).toInt(), 0);
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("transferEnabled 80 0")));
    EXPECT_EQ(space->getSpaceRoot(), CPath(spaces.filePath(QStringLiteral("Shared_2"))));
    EXPECT_TRUE(QDir(spaces.filePath(QStringLiteral("Shared_2"))).exists());
    EXPECT_FALSE(space->isVirtualSpace());
    EXPECT_EQ(column(80, QStringLiteral("Flags")).toUInt() & 0x100u, 0u);

    m_Calls.clear();
    EXPECT_TRUE(space->setTransferStateInDB(true));
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("transferEnabled 80 1")));
    EXPECT_TRUE(waiting(CSpaceManager::instance()->getStatisticsPollerTask()));
}

TEST_F(CSpaceTest, memoryOnlyValuesAreSafeAcrossThreads)
{
    const QSharedPointer<CSpace> space = load(90);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        quint64 seen = 0;
        while (!stop.load()) {
            seen += space->isEnabled() + space->isReadOnlySpace() + space->isDecorated() +
                    space->getDelayedVersionsCount() + space->getModNo() + space->getLocalSpaceRootFileID();
        }
        EXPECT_GE(seen, 0u);
    });
    for (int i = 0; i < 2000; ++i) {
        space->setEnabled(i % 2 == 0);
        space->setIsReadOnlySpace(i % 3 == 0, false);
        space->setModNo(static_cast<quint64>(i));
        space->setSpaceRootID(static_cast<quint32>(i));
        space->setDelayedVersionsCount(static_cast<quint32>(i % 5));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(space->getModNo(), 1999u);
    EXPECT_EQ(space->getLocalSpaceRootFileID(), 1999u);
}
