// A Space folder that goes away while it is watched, and comes back: real
// inotify on a real Space folder, renamed, deleted, or a real tmpfs mounted
// as the Space folder and unmounted. The Space must say "Space Path Not
// Found" at once, must never read the missing (or bare) folder as deleted
// files, and must resume by itself once the same folder is back.
#include "CScannerTestWorld.h"
#include "CWatcherTestSupport.h"

#include "sync/CFileSystemWatcher.h"
#include "sync/CFileSystemWatcher_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QProcess>

#include <memory>

#include <unistd.h>

namespace {

// mount or umount with their arguments; true when it ended with status 0.
bool runMountTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool mountTmpfs(const QString& folder)
{
    return runMountTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=4m"), QStringLiteral("tmpfs"), folder});
}

} // namespace

class FileSystemWatcherRoot : public CScannerTest
{
protected:
    void SetUp() override
    {
        CScannerTest::SetUp();
        ASSERT_TRUE(space()->isWatcherRunnable());
        space()->getFSNotifications();
    }

    void TearDown() override
    {
        m_Engine.reset();
        if (m_Mounted)
            EXPECT_TRUE(runMountTool(QStringLiteral("umount"), {QStringLiteral("-l"), root()}));
    }

    // An engine on the test's thread, watching the Space.
    void startEngine()
    {
        m_Engine.reset(new CLinuxFileSystemWatcherEngine());
        ASSERT_TRUE(m_Engine->initialize());
        m_Engine->addAndRemoveWatchers();
        ASSERT_EQ(m_Engine->getDescriptors().size(), 1);
    }
    // Hands what the kernel queued so far to the engine.
    void read() { m_Engine->getImpl()->onReadyRead(); }

    // The Space is watched and told of a change in its folder again.
    void expectWatchedAgain()
    {
        EXPECT_FALSE(rootMissing());
        EXPECT_EQ(status(), QStringLiteral("OK"));
        ASSERT_EQ(m_Engine->getDescriptors().size(), 1);
        space()->getFSNotifications();
        ASSERT_TRUE(write(QStringLiteral("after.txt")));
        read();
        EXPECT_EQ(texts(space()->getFSNotifications()), QStringList{QStringLiteral("/")});
    }

    std::unique_ptr<CLinuxFileSystemWatcherEngine> m_Engine;
    bool m_Mounted = false;
};

// The root renamed away or deleted: the watcher's record of it alone puts
// the Space into "Space Path Not Found", its watches go (a moved tree would
// go on reporting under the old path), and once a folder is at the path
// again the engine's look for awaited roots resumes it: watched, and
// scanned whole.
TEST_F(FileSystemWatcherRoot, aRootThatGoesIsNotFoundAtOnceAndResumesWhenBack)
{
    struct Case {
        const char* name;
        bool remove;
    };
    const Case cases[] = {{"renamed away and back", false}, {"deleted and made again", true}};
    const QString away = m_World.outside() + QStringLiteral("-away");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(QStringLiteral("docs/a.txt")));
        startEngine();
        if (c.remove)
            ASSERT_TRUE(QDir(root()).removeRecursively());
        else
            ASSERT_TRUE(QDir().rename(root(), away));
        read();
        EXPECT_TRUE(rootMissing());
        EXPECT_EQ(status(), QStringLiteral("Space Path Not Found"));
        EXPECT_TRUE(m_Engine->getDescriptors().isEmpty());
        EXPECT_EQ(m_Engine->getImpl()->getWatchCount(), 0);
        EXPECT_FALSE(space()->isScannerRunnable());
        EXPECT_TRUE(space()->isSpaceRootAwaited());
        EXPECT_TRUE(m_Engine->isAnySpaceRootAwaited());
        EXPECT_TRUE(m_Engine->isRootTimerActive());

        // Still away: nothing changes.
        m_Engine->onCheckAwaitedRoots();
        EXPECT_TRUE(rootMissing());
        EXPECT_TRUE(m_Engine->isRootTimerActive());

        if (c.remove)
            ASSERT_TRUE(QDir().mkpath(root()));
        else
            ASSERT_TRUE(QDir().rename(away, root()));
        m_Engine->onCheckAwaitedRoots();
        expectWatchedAgain();
        EXPECT_FALSE(m_Engine->isAnySpaceRootAwaited());
        // Nothing to wait for: the look stops, and an idle program sleeps.
        EXPECT_FALSE(m_Engine->isRootTimerActive());
        const CScanJob job = space()->getCurrentScanJob();
        EXPECT_TRUE(job.getType() == CScanJob::ST_Internal || job.getType() == CScanJob::ST_Initial)
            << job.toString().toStdString();
        m_Engine.reset();
        space()->toggleScannerTask();
    }
}

// An engine whose watch of a returning root stands only once the Space's
// scanner has begun the scan the return asked for, as the scanner's own
// thread may do while the watcher's thread re-arms.
class CScanFirstEngine : public CLinuxFileSystemWatcherEngine
{
public:
    explicit CScanFirstEngine(CSpace* space) : m_Space(space) {}
    bool addWatcher(const CWatchDescriptor& wd) override
    {
        if (m_Space->isScannerRunnable() && !m_Space->getCurrentScanJob().isNull())
            m_Space->enterPerformScan();
        return CLinuxFileSystemWatcherEngine::addWatcher(wd);
    }

private:
    CSpace* m_Space;
};

// The Space says its folder is back before the watch stands again, and the
// scan asked for then may already be under way: a file written at once,
// after that scan read the folder and before the watch, would be missed for
// good. A whole scan is asked for once the watch stands, waiting behind
// the one under way.
TEST_F(FileSystemWatcherRoot, aRootBackIsScannedWholeOnceItsWatchStands)
{
    const QString away = m_World.outside() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(root(), away));
    EXPECT_FALSE(space()->checkSpaceRoot(false, false));
    CScanFirstEngine* engine = new CScanFirstEngine(space());
    m_Engine.reset(engine);
    ASSERT_TRUE(m_Engine->initialize());
    m_Engine->addAndRemoveWatchers();
    ASSERT_TRUE(m_Engine->getDescriptors().isEmpty());

    ASSERT_TRUE(QDir().rename(away, root()));
    m_Engine->onCheckAwaitedRoots();
    EXPECT_FALSE(rootMissing());
    ASSERT_EQ(m_Engine->getDescriptors().size(), 1);
    const CScanJob next = space()->getNextScanJob();
    EXPECT_TRUE(next.getType() == CScanJob::ST_Internal || next.getType() == CScanJob::ST_Initial)
        << next.toString().toStdString();
    space()->exitPerformScan();
    // The scan under way began before the watch stood, so it does not
    // cover that whole scan: it runs after it.
    const CScanJob after = space()->getCurrentScanJob();
    EXPECT_TRUE(after.isFullScanJob()) << after.toString().toStdString();

    // The look-alike: a whole scan asked for during one under way for no
    // such reason is still taken as covered by it.
    space()->enterPerformScan();
    space()->toggleScannerTask();
    EXPECT_TRUE(space()->getNextScanJob().isFullScanJob());
    space()->exitPerformScan();
    EXPECT_TRUE(space()->getCurrentScanJob().isNull()) << space()->getCurrentScanJob().toString().toStdString();
}

// The folder found missing and back by another of the Space's tasks (the
// phase task, the offline-available task), not by the engine: the watch
// given up and set up again in the engine's next rounds is followed by a
// whole scan too. The first watch of a Space is not: its start has a scan
// of its own.
TEST_F(FileSystemWatcherRoot, aWatchSetUpAgainAfterAnotherTaskFoundTheFolderBackIsFollowedByAWholeScan)
{
    m_Engine.reset(new CScanFirstEngine(space()));
    ASSERT_TRUE(m_Engine->initialize());
    space()->exitPerformScan();
    m_Engine->addAndRemoveWatchers();
    ASSERT_EQ(m_Engine->getDescriptors().size(), 1);
    EXPECT_TRUE(space()->getNextScanJob().isNull());
    space()->exitPerformScan();

    const QString away = m_World.outside() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(root(), away));
    EXPECT_FALSE(space()->checkSpaceRoot(false, false));
    m_Engine->addAndRemoveWatchers();
    EXPECT_TRUE(m_Engine->getDescriptors().isEmpty());
    ASSERT_TRUE(QDir().rename(away, root()));
    ASSERT_TRUE(space()->checkSpaceRoot(false, false));
    m_Engine->addAndRemoveWatchers();
    ASSERT_EQ(m_Engine->getDescriptors().size(), 1);
    const CScanJob next = space()->getNextScanJob();
    EXPECT_TRUE(next.getType() == CScanJob::ST_Internal || next.getType() == CScanJob::ST_Initial)
        << next.toString().toStdString();
    space()->exitPerformScan();
    const CScanJob after = space()->getCurrentScanJob();
    EXPECT_TRUE(after.isFullScanJob()) << "runs after the scan under way: " << after.toString().toStdString();
}

// Renamed away and back before the engine read the record: the Space never
// misses its folder, is watched again and looks at the whole tree, since
// what changed meanwhile went unseen.
TEST_F(FileSystemWatcherRoot, aRootRenamedBackBeforeTheRecordIsReadIsWatchedAgainAndScanned)
{
    startEngine();
    EXPECT_FALSE(m_Engine->isRootTimerActive());
    const QString away = m_World.outside() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(root(), away));
    ASSERT_TRUE(QDir().rename(away, root()));
    read();
    EXPECT_FALSE(rootMissing());
    EXPECT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_Error);
    expectWatchedAgain();
}

// Started while the folder is away (as the program finds it at its start):
// the engine looks out for it from its first round, and the folder renamed
// back is watched and scanned without a restart.
TEST_F(FileSystemWatcherRoot, aSpaceStartedWithoutItsFolderResumesWhenTheFolderComes)
{
    const QString away = m_World.outside() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(root(), away));
    EXPECT_FALSE(space()->checkSpaceRoot(false, false));
    m_Engine.reset(new CLinuxFileSystemWatcherEngine());
    ASSERT_TRUE(m_Engine->initialize());
    m_Engine->addAndRemoveWatchers();
    EXPECT_TRUE(m_Engine->getDescriptors().isEmpty());
    EXPECT_TRUE(m_Engine->isRootTimerActive());
    ASSERT_TRUE(QDir().rename(away, root()));
    m_Engine->onCheckAwaitedRoots();
    expectWatchedAgain();
    EXPECT_FALSE(m_Engine->isRootTimerActive());
}

// A folder below the root that goes is an ordinary change, not a missing
// root (the look-alike).
TEST_F(FileSystemWatcherRoot, aFolderBelowTheRootThatGoesIsAChangeOnly)
{
    ASSERT_TRUE(write(QStringLiteral("docs/a.txt")));
    startEngine();
    ASSERT_TRUE(QDir(abs(QStringLiteral("docs"))).removeRecursively());
    read();
    EXPECT_FALSE(rootMissing());
    EXPECT_EQ(texts(space()->getFSNotifications()), (QStringList{QStringLiteral("/"), QStringLiteral("/docs")}));
    EXPECT_EQ(m_Engine->getDescriptors().size(), 1);
}

// A disk mounted as the Space folder and unmounted: the path still shows a
// folder, the empty mount point beneath. It does not count as the Space's
// folder: "Space Path Not Found", and a scan of it writes no deletion. The
// disk mounted again is the folder back.
TEST_F(FileSystemWatcherRoot, anUnmountedSpaceFolderIsNotReadAsDeletedFilesAndResumesWhenMountedAgain)
{
    if (::geteuid() != 0 || !mountTmpfs(root()))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    m_Mounted = true;
    ASSERT_TRUE(write(QStringLiteral("kept.txt")));
    ASSERT_TRUE(write(QStringLiteral("docs/kept.txt")));
    // The disk that comes back holds these files as they were, modify times
    // too: the program knows a folder it has not seen before as the Space's
    // by its files standing as recorded.
    const QStringList kept{QStringLiteral("kept.txt"), QStringLiteral("docs/kept.txt")};
    QList<QDateTime> written;
    for (const QString& name : kept)
        written.append(QFileInfo(abs(name)).lastModified());
    trackAll();
    // The program's look at its folder: the disk, with the Space's entries.
    ASSERT_TRUE(space()->checkSpaceRoot(false, false));
    startEngine();

    ASSERT_TRUE(runMountTool(QStringLiteral("umount"), {root()}));
    m_Mounted = false;
    ASSERT_TRUE(QDir(root()).exists());
    read();
    EXPECT_TRUE(rootMissing());
    EXPECT_EQ(status(), QStringLiteral("Space Path Not Found"));
    m_Engine->checkAwaitedSpaceRoots();
    EXPECT_TRUE(rootMissing()) << "the bare mount point was taken for the Space folder";
    EXPECT_FALSE(space()->checkSpaceRoot(false, false));

    // A scan that reads the folder now (one under way) stops there: the
    // empty mount point is not read as the Space's entries gone.
    CRunnableScanner scanner(space(), nullptr);
    CScanner::RecordTable files;
    CScanner::RecordTable dirs;
    EXPECT_FALSE(scanner.getFSEntries(CPath(root()), files, dirs, true));
    EXPECT_EQ(scanner.getStatus(), CScanner::Abort);
    EXPECT_TRUE(files.isEmpty() && dirs.isEmpty());
    EXPECT_EQ(stored(), QStringList());

    // The disk back (a new tmpfs holding the same files).
    ASSERT_TRUE(mountTmpfs(root()));
    m_Mounted = true;
    for (int i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(write(kept.at(i)));
        QFile file(abs(kept.at(i)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(written.at(i), QFileDevice::FileModificationTime));
    }
    m_Engine->checkAwaitedSpaceRoots();
    expectWatchedAgain();
}

// The real "WATCH" thread: the root renamed away is noticed within seconds
// (not at the periodic check minutes later), and renamed back the Space
// resumes by itself, watched again.
TEST_F(FileSystemWatcherRoot, theWatcherThreadNoticesTheRootGoneAndBack)
{
    space()->setSpaceError(CSpace::E_FS_MONITOR, false);
    CFileSystemWatcher watcher;
    ASSERT_TRUE(watcher.startUp());
    ASSERT_TRUE(waitFor([this] { return !space()->hasSpaceError(CSpace::E_FS_MONITOR); }));

    const QString away = m_World.outside() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(root(), away));
    ASSERT_TRUE(waitFor([this] { return rootMissing(); }));
    EXPECT_EQ(status(), QStringLiteral("Space Path Not Found"));

    ASSERT_TRUE(QDir().rename(away, root()));
    ASSERT_TRUE(waitFor([this] { return !rootMissing(); }));
    space()->getFSNotifications();
    ASSERT_TRUE(waitFor([this] {
        // The watch comes back after the root: write until it reports.
        write(QStringLiteral("after.txt"));
        return space()->hasFSNotifications();
    }));
    EXPECT_EQ(texts(space()->getFSNotifications()), QStringList{QStringLiteral("/")});
    EXPECT_TRUE(watcher.shutdown(true));
    EXPECT_TRUE(watcher.isFinished());
}
