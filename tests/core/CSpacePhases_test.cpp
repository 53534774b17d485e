// The phases of a Space: the stored form, the signals of a change, the
// resets on leaving a point-in-time view or a blob clean-up, the first
// database state of a joined or recovered Space, and the folder check.
#include "CSpaceTestSupport.h"

#include "db/CDBQuery.h"
#include "fs/CFile.h"
#include "support/CLogCapture.h"
#include "sync/CSpaceFileCache.h"
#include "system/CFolderDecoration.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

TEST_F(CSpaceTest, phaseAndOptionsShareOneColumn)
{
    const QSharedPointer<CSpace> space = load(3);
    bool changed = false;
    ASSERT_TRUE(space->setPhaseAndOptions(CSpace::P_CLEANUP_BLOBS, CSpace::PF_Export, changed));
    EXPECT_TRUE(changed);
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(
        QStringLiteral("SELECT Phase, Phase & 65535, Phase >> 16 FROM tbl_space WHERE ID = 3"), &ok);
    ASSERT_TRUE(ok && query.execute() && query.next());
    EXPECT_EQ(query.value(0).toUInt(), 1048886u);
    EXPECT_EQ(query.value(1).toUInt(), 310u);
    EXPECT_EQ(query.value(2).toUInt(), 16u);

    struct Case
    {
        CSpace::Phase phase;
        CSpace::PhaseOptions options;
    };
    const Case cases[] = {{CSpace::P_INIT_JOIN, CSpace::PF_None},
                          {CSpace::P_ACTIVE, CSpace::PF_ForceCreatePitSnapshot | CSpace::PF_Export},
                          {CSpace::P_WIPED_OUT, CSpace::PF_SkipLoadSnapshot},
                          {CSpace::P_PIT_RECOVERED, CSpace::PhaseOptions(0x1F)}};
    for (const Case& c : cases) {
        CSpace::Phase phase;
        CSpace::PhaseOptions options;
        CSpace::decodePhase(storedPhase(c.phase, c.options), phase, options);
        EXPECT_EQ(phase, c.phase);
        EXPECT_EQ(options, c.options);
    }
    EXPECT_EQ(CSpace::phaseName(CSpace::P_CLEANUP_BLOBS), QStringLiteral("P_CLEANUP_BLOBS"));
}

TEST_F(CSpaceTest, optionsAloneChangeNoPhase)
{
    const QSharedPointer<CSpace> space = load(4);
    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    QSignalSpy snapshot(space.data(), &CSpace::snapshotRequested);
    bool changed = true;
    ASSERT_TRUE(space->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_Export, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(snapshot.count(), 0);
    EXPECT_EQ(column(4, QStringLiteral("Phase")).toUInt(), storedPhase(CSpace::P_ACTIVE, CSpace::PF_Export));
    // The same again is no change at all.
    ASSERT_TRUE(space->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_Export, changed));
    EXPECT_EQ(modified.count(), 1);
}

TEST_F(CSpaceTest, leavingTheActivePhaseSignalsAndDropsTheForcedPointInTimeSnapshot)
{
    const QSharedPointer<CSpace> space =
        load(5, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE, CSpace::PF_ForceCreatePitSnapshot)}});
    space->setSnapshotRequested(true);
    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    QSignalSpy snapshot(space.data(), &CSpace::snapshotRequested);
    bool changed = false;
    ASSERT_TRUE(space->setPhase(CSpace::P_USER_LEAVING_ARC, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(space->getPhaseOptions(), CSpace::PhaseOptions(CSpace::PF_None));
    EXPECT_EQ(column(5, QStringLiteral("Phase")).toUInt(), storedPhase(CSpace::P_USER_LEAVING_ARC));
    EXPECT_FALSE(space->isSnapshotRequested());
    EXPECT_EQ(modified.count(), 1);
    ASSERT_EQ(snapshot.count(), 1);
    EXPECT_FALSE(snapshot.at(0).at(0).toBool());
}

TEST_F(CSpaceTest, deletedWithTheSameOptionsIsSilent)
{
    const QSharedPointer<CSpace> space = load(6, {{QStringLiteral("Phase"), storedPhase(CSpace::P_USER_LEFT_DELETE)}});
    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    QSignalSpy pit(space.data(), &CSpace::pointInTimeRecoverySnapshotsChanged);
    bool changed = false;
    ASSERT_TRUE(space->setPhase(CSpace::P_DELETED, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(column(6, QStringLiteral("Phase")).toUInt(), 100u);
    EXPECT_EQ(modified.count(), 0);
    EXPECT_EQ(pit.count(), 0);
}

TEST_F(CSpaceTest, deleteGuardRefusesServerDeletion)
{
    const QSharedPointer<CSpace> space =
        load(7, {{QStringLiteral("Flags"), static_cast<unsigned int>(CSpace::SF_RetentionDeleteGuard)}});
    for (const CSpace::Phase phase : {CSpace::P_DELETE_SERVER, CSpace::P_DELETE_SERVER_DELINFS}) {
        CLogCapture log;
        bool changed = true;
        EXPECT_FALSE(space->setPhase(phase, changed));
        EXPECT_FALSE(changed);
        EXPECT_EQ(log.assertions(), 1);
        EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
        EXPECT_EQ(column(7, QStringLiteral("Phase")).toUInt(), storedPhase(CSpace::P_ACTIVE));
    }
}

TEST_F(CSpaceTest, aRefusedPhaseWriteChangesNothingInMemory)
{
    const QSharedPointer<CSpace> space = load(8);
    ASSERT_TRUE(failSpaceUpdates(true));
    bool changed = true;
    {
        CLogCapture log;
        EXPECT_FALSE(space->setPhase(CSpace::P_ARCHIVED, changed));
    }
    ASSERT_TRUE(failSpaceUpdates(false));
    EXPECT_FALSE(changed);
    EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
}

// Leaving a point-in-time view or a blob clean-up for another working phase
// resets the stored row and memory alike: a restart then finds what memory
// held.
TEST_F(CSpaceTest, leavingPointInTimeOrCleanupResetsRowAndMemoryAlike)
{
    struct Case
    {
        const char* name;
        CSpace::Phase from;
        CSpace::Phase to;
        bool pointInTimeReset;
        bool cleanupReset;
    };
    const Case cases[] = {
        {"PIT to active", CSpace::P_PIT_RECOVERED, CSpace::P_ACTIVE, true, false},
        {"PIT to import", CSpace::P_PIT_RECOVERED, CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, true, false},
        {"PIT to cleanup", CSpace::P_PIT_RECOVERED, CSpace::P_CLEANUP_BLOBS, true, false},
        {"PIT to leaving", CSpace::P_PIT_RECOVERED, CSpace::P_USER_LEAVING_ARC, false, false},
        {"cleanup to active", CSpace::P_CLEANUP_BLOBS, CSpace::P_ACTIVE, false, true},
        {"cleanup to import", CSpace::P_CLEANUP_BLOBS, CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, false, true},
        {"cleanup to PIT", CSpace::P_CLEANUP_BLOBS, CSpace::P_PIT_RECOVERED, false, true},
        {"cleanup to leaving", CSpace::P_CLEANUP_BLOBS, CSpace::P_USER_LEAVING_DEL, false, false},
    };
    quint32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const QSharedPointer<CSpace> space = loadWithMember(
            id, 0x7FF,
            {{QStringLiteral("Phase"), storedPhase(c.from)},
             {QStringLiteral("Mode"), c.from == CSpace::P_PIT_RECOVERED ? 5 : 0},
             {QStringLiteral("LogPosition"), QStringLiteral("9_9")},
             {QStringLiteral("SnapshotLogPosition"), QStringLiteral("8_8")},
             {QStringLiteral("PointInTimeSnapshotID"), 4},
             {QStringLiteral("PointInTimeSnapshotCreateTime"), 1.5e12},
             {QStringLiteral("PointInTimeRecoveryLogPosition"), QStringLiteral("4_7")},
             {QStringLiteral("PointInTimeRecoverySnapshotLogPosition"), QStringLiteral("3_1")},
             {QStringLiteral("BlobCleanupLogPosition"), QStringLiteral("12_0")},
             {QStringLiteral("BlobCleanupSnapshotLogPosition"), QStringLiteral("6_2")}});
        bool changed = false;
        ASSERT_TRUE(space->setPhase(c.to, changed));
        ASSERT_TRUE(changed);

        // What memory holds now is what the row gives after a restart.
        const QString memoryLog = space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        const QString memorySnapshotLog = space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE);
        const CSpace::Mode memoryMode = space->getMode();
        const QString memoryCleanup =
            space->getBlobCleanupLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE)->toString();
        EXPECT_EQ(memoryLog, c.pointInTimeReset ? QStringLiteral("4_7") : QStringLiteral("9_9"));
        EXPECT_EQ(memorySnapshotLog, c.pointInTimeReset ? QStringLiteral("3_1") : QStringLiteral("8_8"));
        EXPECT_EQ(memoryMode, c.pointInTimeReset || c.from != CSpace::P_PIT_RECOVERED ? CSpace::M_Normal
                                                                                      : CSpace::M_PointInTimeRecovery);
        EXPECT_EQ(column(id, QStringLiteral("LogPosition")).toString(), memoryLog);
        EXPECT_EQ(column(id, QStringLiteral("SnapshotLogPosition")).toString(), memorySnapshotLog);
        EXPECT_EQ(column(id, QStringLiteral("Mode")).toInt(), static_cast<int>(memoryMode));
        EXPECT_EQ(column(id, QStringLiteral("PointInTimeSnapshotID")).toUInt(), c.pointInTimeReset ? 0u : 4u);
        EXPECT_EQ(column(id, QStringLiteral("PointInTimeRecoveryLogPosition")).toString(),
                  c.pointInTimeReset ? QStringLiteral("0_0") : QStringLiteral("4_7"));
        EXPECT_EQ(column(id, QStringLiteral("BlobCleanupLogPosition")).toString(),
                  c.cleanupReset ? QString() : QStringLiteral("12_0"));
        EXPECT_EQ(memoryCleanup, c.cleanupReset ? QStringLiteral("0_0") : QStringLiteral("12_0"));

        ASSERT_TRUE(space->reinitFromDB());
        EXPECT_EQ(space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE), memoryLog);
        EXPECT_EQ(space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE), memorySnapshotLog);
        EXPECT_EQ(space->getMode(), memoryMode);
        EXPECT_EQ(space->getBlobCleanupLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE)->toString(), memoryCleanup);
    }
}

TEST_F(CSpaceTest, initializingAJoinedSpaceMakesItsFolderAndRootRow)
{
    QTemporaryDir spaces;
    ASSERT_TRUE(spaces.isValid());
    setSetting(CSetting::SpacesPath, spaces.path());
    struct Case
    {
        const char* name;
        bool loadSnapshot;
        CSpace::PhaseOptions options;
        CSpace::Phase expected;
    };
    const Case cases[] = {
        {"no snapshots", false, CSpace::PF_None, CSpace::P_JOINING},
        {"from snapshot", true, CSpace::PF_None, CSpace::P_JOINING_FROM_SNAPSHOT},
        {"snapshot skipped", true, CSpace::PF_SkipLoadSnapshot, CSpace::P_JOINING},
    };
    quint32 id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        setSetting(CSetting::EnableLoadSnapshot, c.loadSnapshot ? QStringLiteral("true") : QStringLiteral("false"));
        const QString root = spaces.filePath(QStringLiteral("Joined %1").arg(id));
        const QSharedPointer<CSpace> space = loadWithMember(
            id, 0x7FF, {{QStringLiteral("Phase"), storedPhase(CSpace::P_INIT_JOIN, c.options)},
                        {QStringLiteral("SpaceRoot"), root},
                        {QStringLiteral("LogPosition"), QStringLiteral("5_5")}});
        space->setSpaceError(CSpace::E_ROOT_MISSING | CSpace::E_NO_DISK_SPACE, false);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, Path, Name, Flags, CreatorID, "
                                                     "CreateTime) VALUES (?, '/', 'stale', 4, 1, 1.0e12)"),
                                      {id}));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
        // An empty folder of that name is taken over.
        ASSERT_TRUE(space->initializeSpace());
        EXPECT_EQ(space->getPhase(), c.expected);
        EXPECT_FALSE(space->getPhaseOptions().testFlag(CSpace::PF_SkipLoadSnapshot));
        EXPECT_EQ(column(id, QStringLiteral("Phase")).toUInt(), storedPhase(c.expected));
        EXPECT_EQ(space->getSpaceRoot(), CPath(root));
        EXPECT_TRUE(QDir(root).exists());
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = ?"), {id}).toInt(),
                  1);
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Permissions FROM tbl_file WHERE SpaceID = ? AND "
                                                     "Name = '/'"),
                                      {id})
                      .toUInt(),
                  0x7755u);
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_file WHERE SpaceID = ?"), {id}).toUInt(),
                  space->getLocalSpaceRootFileID());
        EXPECT_EQ(column(id, QStringLiteral("LogPosition")).toString(), QStringLiteral("0_0"));
        EXPECT_FALSE(space->hasSpaceError(CSpace::E_ROOT_MISSING));
        EXPECT_FALSE(space->hasSpaceError(CSpace::E_NO_DISK_SPACE));
    }
}

// A Space set up again in the folder the person named takes that folder
// with what stands in it; a free name beside it only where the program chose
// the folder, or where the named place holds no folder.
TEST_F(CSpaceTest, aRecoveryTakesTheNamedFolderAsItStandsAndAFreeNameOnlyOtherwise)
{
    setSetting(CSetting::EnableLoadSnapshot, QStringLiteral("false"));
    QTemporaryDir spaces;
    ASSERT_TRUE(spaces.isValid());
    setSetting(CSetting::SpacesPath, spaces.path());
    enum Place { FolderWithFiles, Nothing, AFile };
    struct Case
    {
        const char* what;
        bool named;
        Place place;
        bool sameRoot;
    };
    const Case cases[] = {
        {"named folder holding files", true, FolderWithFiles, true},
        {"named folder not there yet", true, Nothing, true},
        {"a file at the named place", true, AFile, false},
        {"folder of the program's choice holding files", false, FolderWithFiles, false},
    };
    quint32 id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        const QString root = spaces.filePath(QStringLiteral("S%1").arg(id));
        const CSpace::PhaseOptions options = c.named ? CSpace::PF_NamedFolder : CSpace::PF_None;
        const QSharedPointer<CSpace> space =
            loadWithMember(id, 0x7FF, {{QStringLiteral("Phase"), storedPhase(CSpace::P_INIT_RECOVER, options)},
                                       {QStringLiteral("SpaceRoot"), root}});
        if (c.place == FolderWithFiles) {
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
            QFile kept(root + QStringLiteral("/sub/kept.txt"));
            ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
            ASSERT_EQ(kept.write("unsent work"), 11);
        } else if (c.place == AFile) {
            QFile file(root);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(space->initializeSpace());
        EXPECT_EQ(space->getPhase(), CSpace::P_RECOVERING);
        EXPECT_FALSE(space->getPhaseOptions().testFlag(CSpace::PF_NamedFolder));
        EXPECT_EQ(column(id, QStringLiteral("Phase")).toUInt(), storedPhase(CSpace::P_RECOVERING));
        const QString expected = c.sameRoot ? root : root + QStringLiteral("_2");
        EXPECT_EQ(space->getSpaceRoot(), CPath(expected));
        EXPECT_EQ(column(id, QStringLiteral("SpaceRoot")).toString(), expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        // What stood there is left for the restore and the scan to take in.
        if (c.place == FolderWithFiles)
            EXPECT_TRUE(QFile::exists(root + QStringLiteral("/sub/kept.txt")));
        if (c.place == AFile)
            EXPECT_TRUE(QFileInfo(root).isFile());
    }
}

TEST_F(CSpaceTest, recoveringNeedsTheLocalUser)
{
    setSetting(CSetting::EnableLoadSnapshot, QStringLiteral("false"));
    QTemporaryDir spaces;
    setSetting(CSetting::SpacesPath, spaces.path());
    const QSharedPointer<CSpace> refused = loadWithMember(
        40, 0x7FF, {{QStringLiteral("Phase"), storedPhase(CSpace::P_INIT_RECOVER)},
                    {QStringLiteral("SpaceRoot"), spaces.filePath(QStringLiteral("Recovered"))}});
    m_UserManager->m_AddLocal = false;
    {
        CLogCapture log;
        EXPECT_FALSE(refused->initializeSpace());
        EXPECT_FALSE(log.containing(QStringLiteral("Failed to to create local user")).isEmpty());
    }
    EXPECT_EQ(refused->getPhase(), CSpace::P_INIT_RECOVER);
    EXPECT_EQ(column(40, QStringLiteral("Phase")).toUInt(), storedPhase(CSpace::P_INIT_RECOVER));
    m_UserManager->m_AddLocal = true;
    EXPECT_TRUE(refused->initializeSpace());
    EXPECT_EQ(refused->getPhase(), CSpace::P_RECOVERING);
}

TEST_F(CSpaceTest, theFolderCheckFollowsThePhase)
{
    QTemporaryDir spaces;
    const QString root = spaces.filePath(QStringLiteral("Checked"));
    const QSharedPointer<CSpace> active = loadWithMember(50, 0x7FF, {{QStringLiteral("SpaceRoot"), root}});
    EXPECT_FALSE(active->checkSpaceRoot(false, false));
    EXPECT_TRUE(active->hasSpaceError(CSpace::E_ROOT_MISSING));
    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_TRUE(active->checkSpaceRoot(false, true));
    EXPECT_FALSE(active->hasSpaceError(CSpace::E_ROOT_MISSING));
    // Outside the phases with a folder the missing folder is no error.
    const QSharedPointer<CSpace> archived = loadWithMember(
        51, 0x7FF, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ARCHIVED)},
                    {QStringLiteral("SpaceRoot"), spaces.filePath(QStringLiteral("Gone"))}});
    archived->setSpaceError(CSpace::E_ROOT_MISSING, false);
    EXPECT_TRUE(archived->checkSpaceRoot(false, false));
    EXPECT_FALSE(archived->hasSpaceError(CSpace::E_ROOT_MISSING));
}

// The folder check of every Space decorates its folder: without the icon the
// lack is said once for all Spaces and checks, and a folder that was never
// decorated adds no Warning of its own at every check.
TEST_F(CSpaceTest, spaceFoldersWithoutTheIconAreToldOnce)
{
    if (CFile::exists(CFolderDecoration::getIconPath(CFolderDecoration::DT_Space)))
        GTEST_SKIP() << "the folder icon is installed here";
    setSetting(CSetting::EnableFolderDecoration, QStringLiteral("true"));
    CFolderDecoration::forgetMissingToolNotice();
    QTemporaryDir spaces;
    QList<QSharedPointer<CSpace>> loaded;
    for (quint32 id : {52u, 53u}) {
        const QString root = spaces.filePath(QStringLiteral("Space %1").arg(id));
        ASSERT_TRUE(QDir().mkpath(root));
        loaded << loadWithMember(id, 0x7FF, {{QStringLiteral("SpaceRoot"), root}});
    }
    CLogCapture log(CLog::LL_Debug);
    for (int run = 0; run < 2; ++run) {
        for (const QSharedPointer<CSpace>& space : loaded) {
            EXPECT_TRUE(space->checkSpaceRoot(false, true));
            EXPECT_FALSE(space->isDecorated());
        }
    }
    EXPECT_EQ(log.count(QStringLiteral("Space Icon does not exist -> cannot decorate")), 1);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty());
    int loudFailures = 0;
    for (const CCapturedRecord& record : log.containing(QStringLiteral("failed to decorate space")))
        loudFailures += record.line.contains(QStringLiteral("[Warning]")) ? 1 : 0;
    EXPECT_EQ(loudFailures, 0);
    CFolderDecoration::forgetMissingToolNotice();
}

TEST_F(CSpaceTest, webAccessRuleAppliesOnlyToTheWebPortalAgent)
{
    const QSharedPointer<CSpace> space = load(55);
    for (const CSpace::WebAccess access : {CSpace::WA_Default, CSpace::WA_Disabled, CSpace::WA_Enabled}) {
        bool changed = true;
        EXPECT_TRUE(space->checkAndHandlePhaseForWebAccess(access, changed));
        EXPECT_FALSE(changed);
        EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
    }
}

TEST_F(CSpaceTest, wipingOutStartsInTheDatabaseAndSchedulesTheWipeOut)
{
    QTemporaryDir spaces;
    const QString root = spaces.filePath(QStringLiteral("Wiped"));
    const QSharedPointer<CSpace> space = loadWithMember(60, 0x7FF, {{QStringLiteral("SpaceRoot"), root}});
    m_World->account()->m_DeviceWipedOut = true;
    m_Calls.clear();
    // A cached local copy is set aside for the clean-up.
    const QString cacheFolder = root + QStringLiteral("/.tmp$");
    ASSERT_TRUE(QDir().mkpath(cacheFolder + QStringLiteral("/current/AB")));
    QFile cached(cacheFolder + QStringLiteral("/current/AB/ABCD"));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.close();
    EXPECT_TRUE(space->wipeOutSpace());
    EXPECT_EQ(column(60, QStringLiteral("Phase")).toUInt(), 200u);
    EXPECT_EQ(space->getPhase(), CSpace::P_WIPEING_OUT);
    EXPECT_EQ(space->getLocalUser(), 0u);
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("removeTransfers 60 1")));
    EXPECT_FALSE(QDir(cacheFolder + QStringLiteral("/current")).exists());
    EXPECT_TRUE(QFile::exists(cacheFolder + QStringLiteral("/invalid/AB/ABCD")));
    CTask* wipeOut = space->getTask(CTask::T_WipeOutSpace);
    EXPECT_EQ(wipeOut->getQueue(), manager()->asapQ());
    // Once wiping out, the next call only looks again later.
    wipeOut->unschedule();
    EXPECT_TRUE(space->wipeOutSpace());
    EXPECT_EQ(wipeOut->getQueue(), manager()->terminQ());
    m_World->account()->m_DeviceWipedOut = false;
}
