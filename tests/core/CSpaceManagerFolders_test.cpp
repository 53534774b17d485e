// The Space manager's folders and scans: which Space a path belongs to, the
// Spaces below a folder, and the one interval of automatic full scans.
#include "CSpaceTestSupport.h"

#include "core/CScanJob.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFSVolumeTestProvider.h"

#include <QDir>
#include <QTemporaryDir>

TEST(CSpaceManagerScanInterval, factorsAndDelaysFollowTheSpaceKind)
{
    EXPECT_EQ(CSpaceManager::scanIntervalFactor(CSpace::SM_Periodic, true, true), 1.5f);
    EXPECT_EQ(CSpaceManager::scanIntervalFactor(CSpace::SM_Automatic, true, true), 2.0f);
    EXPECT_EQ(CSpaceManager::scanIntervalFactor(CSpace::SM_Automatic, true, false), 3.0f);
    EXPECT_EQ(CSpaceManager::scanIntervalFactor(CSpace::SM_Automatic, false, true), 1.5f);
    EXPECT_EQ(CSpaceManager::scanIntervalFactor(CSpace::SM_Automatic, false, false), 1.0f);

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    struct Case
    {
        qint64 agoMs;
        quint64 delay;
    };
    const Case cases[] = {
        {100000, 200000}, {400000, 300000}, {299000, 2000}, {300000, 2000}, {0, 300000},
        // A time stamp ahead of the clock waits a whole interval.
        {-5000, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agoMs);
        EXPECT_EQ(CSpaceManager::automaticScanDelay(now.addMSecs(-c.agoMs), now, 300000), c.delay);
    }
    EXPECT_EQ(CSpaceManager::automaticScanDelay(QDateTime(), now, 300000), 300000u);
}

TEST_F(CSpaceTest, automaticScanIntervalSumsTheActiveSpacesWithAFloor)
{
    load(61, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ARCHIVED)}});
    spaces()->updateAutomaticScanInterval();
    EXPECT_EQ(spaces()->getAutomaticScanInterval(), 300000u);
    spaces()->updateAutomaticScanInterval();
    EXPECT_EQ(spaces()->getAutomaticScanInterval(), 300000u);

    const QSharedPointer<CSpace> a = load(62, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE)}});
    const QSharedPointer<CSpace> b = load(63, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE)}});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Each full scan recomputes the interval: under the floor it stays.
    a->setLastFullScanTime(now, 100000);
    b->setLastFullScanTime(now, 150000);
    EXPECT_EQ(spaces()->getAutomaticScanInterval(), 300000u);
    a->setLastFullScanTime(now, 200000);
    EXPECT_EQ(spaces()->getAutomaticScanInterval(), 350000u);
    // A Space without a working watcher weighs half again.
    b->setSpaceError(CSpace::E_FS_MONITOR, false);
    spaces()->updateAutomaticScanInterval();
    EXPECT_EQ(spaces()->getAutomaticScanInterval(), 425000u);
    // Archived Spaces never count.
    const QSharedPointer<CSpace> archived = spaces()->debug_getSpace(61, CSpace::LK_None, __FILE__, __LINE__);
    ASSERT_TRUE(archived);
    archived->setLastFullScanTime(now, 900000);
    EXPECT_EQ(spaces()->getAutomaticScanInterval(), 425000u);
}

TEST_F(CSpaceTest, aPathBelongsToTheActiveSpaceAndCaseMatters)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString work = dir.filePath(QStringLiteral("Work"));
    const QString foo = dir.filePath(QStringLiteral("foo"));
    load(71, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ARCHIVED)}, {QStringLiteral("SpaceRoot"), work}});
    load(72, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE)}, {QStringLiteral("SpaceRoot"), work}});
    load(73, {{QStringLiteral("Phase"), storedPhase(CSpace::P_USER_LEFT_DELETE)}, {QStringLiteral("SpaceRoot"), foo}});

    EXPECT_EQ(spaces()->getSpaceIDByFileSystemPath(CPath(work + QStringLiteral("/a/b.txt"))), 72u);
    EXPECT_EQ(spaces()->getSpaceIDByFileSystemPath(CPath(foo + QStringLiteral("/x"))), 73u);
    // A folder that differs only in letter case is another folder here.
    EXPECT_EQ(spaces()->getSpaceIDByFileSystemPath(CPath(dir.filePath(QStringLiteral("Foo/x")))), 0u);
    EXPECT_EQ(spaces()->getSpaceIDByFileSystemPath(CPath(dir.filePath(QStringLiteral("work/x")))), 0u);
    EXPECT_EQ(spaces()->getSpaceIDByFileSystemPath(CPath(dir.filePath(QStringLiteral("Workshop/x")))), 0u);
}

TEST_F(CSpaceTest, activeOrPreActiveSpacesBelowAFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inside = dir.filePath(QStringLiteral("Spaces/One"));
    load(81, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE)}, {QStringLiteral("SpaceRoot"), inside}});
    load(82, {{QStringLiteral("Phase"), storedPhase(CSpace::P_JOINING)},
              {QStringLiteral("SpaceRoot"), dir.filePath(QStringLiteral("Elsewhere/Two"))}});
    load(83, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ARCHIVED)},
              {QStringLiteral("SpaceRoot"), dir.filePath(QStringLiteral("Spaces/Three"))}});
    load(84, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE)}});

    EXPECT_EQ(spaces()->getActiveOrPreActiveSpacesInPath(CPath(dir.filePath(QStringLiteral("Spaces"))), false),
              QSet<uint>{81});
    EXPECT_TRUE(spaces()->getActiveOrPreActiveSpacesInPath(CPath(dir.filePath(QStringLiteral("spaces"))), false)
                    .isEmpty());
    EXPECT_EQ(spaces()->getActiveOrPreActiveSpacesInPath(CPath(), false), (QSet<uint>{81, 82, 84}));
    EXPECT_TRUE(spaces()->getActiveOrPreActiveSpacesInPath(CPath(), true).isEmpty());

    // A Space without a root has no folder to look for.
    EXPECT_FALSE(spaces()->spaceRootExists(84));
    EXPECT_FALSE(spaces()->spaceRootExists(81));
    ASSERT_TRUE(QDir().mkpath(inside));
    EXPECT_TRUE(spaces()->spaceRootExists(81));
    EXPECT_FALSE(spaces()->spaceRootExists(999));
}

TEST_F(CSpaceTest, movingSpacesRefusesEmptyFoldersAndLeavesAnOutsideBackupAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(spaces()->moveSpacesToDefaultSpacesPath(CPath(), CPath()));
    setSetting(CSetting::SpacesPath, dir.filePath(QStringLiteral("New")));
    setSetting(CSetting::BackupPath, dir.filePath(QStringLiteral("NewBackups")));
    const QString oldBackup = dir.filePath(QStringLiteral("Backups"));
    ASSERT_TRUE(QDir().mkpath(oldBackup + QStringLiteral("/keep")));
    EXPECT_TRUE(spaces()->moveSpacesToDefaultSpacesPath(CPath(dir.filePath(QStringLiteral("Old"))), CPath(oldBackup)));
    EXPECT_TRUE(QDir(oldBackup + QStringLiteral("/keep")).exists());
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("NewBackups"))).exists());
}

TEST_F(CSpaceTest, aSpaceOnANetworkDriveWeighsThreefoldAndItsMissingRootIsLookedAtAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString share = dir.filePath(QStringLiteral("Share"));
    ASSERT_TRUE(QDir().mkpath(share));
    // Every path answers as an SMB mount.
    CFSVolumeTestProvider provider;
    provider.overrideMagic = true;
    provider.magic = static_cast<long>(0xFF534D42);
    const QSharedPointer<CSpace> space =
        load(64, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ACTIVE)}, {QStringLiteral("SpaceRoot"), share}});
    ASSERT_TRUE(space);
    ASSERT_EQ(space->getVolumeInfo().driveType(), CFSVolumeInfo::NetworkDrive);
    space->setLastFullScanTime(QDateTime::currentDateTimeUtc(), 120000);
    EXPECT_EQ(spaces()->getAutomaticScanInterval(), 360000u);

    spaces()->checkNetworkVolumeSpaces();
    EXPECT_FALSE(space->hasSpaceError(CSpace::E_ROOT_MISSING));
    EXPECT_FALSE(waiting(spaces()->getPhaseTask()));
    ASSERT_TRUE(QDir(share).removeRecursively());
    spaces()->checkNetworkVolumeSpaces();
    EXPECT_TRUE(space->hasSpaceError(CSpace::E_ROOT_MISSING));
    EXPECT_TRUE(waiting(spaces()->getPhaseTask()));
}

TEST_F(CSpaceTest, startUpEmptiesOnlyATemporaryExportFolderTheClientMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString temp = dir.filePath(QStringLiteral("Temp"));
    setSetting(CSetting::TemporaryExportPath, temp);

    // The user's own "Temp" in the Spaces folder keeps its content, and the
    // client does not take it over.
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("/mine")));
    EXPECT_TRUE(spaces()->removeTemporaryExportFolder());
    EXPECT_TRUE(QDir(temp + QStringLiteral("/mine")).exists());
    EXPECT_TRUE(spaces()->createTemporaryExportFolder().isEmpty());
    EXPECT_TRUE(QDir(temp + QStringLiteral("/mine")).exists());

    // A folder the client made goes with its content.
    ASSERT_TRUE(QDir(temp).removeRecursively());
    const CPath made = spaces()->createTemporaryExportFolder();
    ASSERT_EQ(made.absolutePathAndName(), temp);
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("/export")));
    EXPECT_EQ(spaces()->createTemporaryExportFolder().absolutePathAndName(), temp);
    EXPECT_TRUE(spaces()->removeTemporaryExportFolder());
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(spaces()->removeTemporaryExportFolder());
}
