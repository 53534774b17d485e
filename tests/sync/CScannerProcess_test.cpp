// Whole scans and the events they leave in tbl_eventfs: their order, what
// a partial scan reads around the reported folders, which reported folders
// need comparing at all, which pending events a scan drops, and when a scan
// gives up for a newer one.
#include "CRecordingScannerTask.h"
#include "CScannerTestWorld.h"

#include "support/CLogCapture.h"
#include "support/QtPrinters.h"
#include "fs/CFSNotificationBuffer.h"
#include "misc/CStopwatch.h"
#include "sync/CLocalDiskOps.h"
#include "sync/CSpaceFileCache.h"
#include "support/CTestSpaces.h"

#include <QSet>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(CScannerTest, aFolderRenamedInItsParentMovesFoldersThenFiles)
{
    ASSERT_TRUE(write("top/a/c/deep.txt", "d"));
    ASSERT_TRUE(write("top/a/file.txt", "f"));
    trackAll();
    ASSERT_TRUE(rename("top/a", "top/b"));
    bool changes = false;
    ASSERT_TRUE(partialScan({"/top"}, &changes));
    EXPECT_TRUE(changes);
    // Files by their new Path, then Name: /top/b/ before /top/b/c/.
    EXPECT_EQ(stored(), (QStringList{"mv D /top/a -> /top/b", "mv D /top/a/c -> /top/b/c",
                                     "mv F /top/a/file.txt -> /top/b/file.txt",
                                     "mv F /top/a/c/deep.txt -> /top/b/c/deep.txt"}));
}

TEST_F(CScannerTest, aNewFolderWithContentIsCreatedParentsFirst)
{
    ASSERT_TRUE(mkdir("top"));
    trackAll();
    ASSERT_TRUE(write("top/n/o/p/leaf.txt"));
    ASSERT_TRUE(write("top/n/first.txt"));
    ASSERT_TRUE(partialScan({"/top"}));
    EXPECT_EQ(stored(), (QStringList{"+D /top/n", "+D /top/n/o", "+D /top/n/o/p", "+F /top/n/first.txt",
                                     "+F /top/n/o/p/leaf.txt"}));
}

TEST_F(CScannerTest, aDeletedFolderIsDeletedDeepestFirstAndItsFilesAfterAllFolders)
{
    ASSERT_TRUE(write("top/gone/sub/inner.txt"));
    ASSERT_TRUE(write("top/gone/file.txt"));
    ASSERT_TRUE(write("top/stays.txt"));
    trackAll();
    // New entries before removals, so no inode is reused.
    ASSERT_TRUE(write("top/new.txt"));
    ASSERT_TRUE(QDir(abs("top/gone")).removeRecursively());
    ASSERT_TRUE(partialScan({"/top"}));
    const QStringList events = stored();
    EXPECT_EQ(events, (QStringList{"-D /top/gone/sub", "-D /top/gone", "+F /top/new.txt", "-F /top/gone/sub/inner.txt",
                                   "-F /top/gone/file.txt"}));
}

TEST_F(CScannerTest, aFullScanWritesEveryKindOfChangeInItsOrder)
{
    ASSERT_TRUE(write("x", "was a file"));
    ASSERT_TRUE(write("edit.txt", "old"));
    ASSERT_TRUE(write("move.txt", "moving"));
    ASSERT_TRUE(write("dir/gone.txt"));
    ASSERT_TRUE(mkdir("folder"));
    trackAll();
    // New entries before removals, so no inode is reused.
    ASSERT_TRUE(write("fresh.txt"));
    ASSERT_TRUE(write("edit.txt", "new and longer"));
    ASSERT_TRUE(rename("move.txt", "moved.txt"));
    // A second name outside keeps the file's inode from being reused.
    ASSERT_EQ(::link(QFile::encodeName(abs("x")).constData(),
                     QFile::encodeName(m_World.outside() + "/x.keep").constData()),
              0);
    ASSERT_TRUE(QFile::remove(abs("x")));
    ASSERT_TRUE(write("x/inside.txt"));
    ASSERT_TRUE(QFile::remove(abs("dir/gone.txt")));
    ASSERT_TRUE(QDir(abs("folder")).removeRecursively());

    bool changes = false;
    ASSERT_TRUE(fullScan(CScanJob::ST_Manual, &changes, true));
    EXPECT_TRUE(changes);
    const QList<CEvent> events = storedEvents();
    QStringList texts;
    for (const CEvent& event : events)
        texts << describe(event);
    // A folder that replaced a file before anything else; then per result:
    // creations, changes, moves, deletions.
    EXPECT_EQ(texts, (QStringList{"-F /x", "+D /x", "-D /folder", "+F /fresh.txt", "+F /x/inside.txt",
                                  "~F /edit.txt", "mv F /move.txt -> /moved.txt", "-F /dir/gone.txt"}));
    // The job's force flag reaches creations and changes, never moves or
    // the folder of a transform.
    ASSERT_EQ(events.size(), 8);
    EXPECT_FALSE(events[1].m_FSFileCreatedEvent.isForced());
    EXPECT_TRUE(events[3].m_FSFileCreatedEvent.isForced());
    EXPECT_TRUE(events[5].m_FSFileModifiedEvent.isForced());
    EXPECT_FALSE(events[6].m_FSFileMovedEvent.isForced());
    EXPECT_EQ(events[5].m_FSFileModifiedEvent.getSize(), 14);
}

TEST_F(CScannerTest, nothingButEqualsWritesNothing)
{
    ASSERT_TRUE(write("a/b.txt", "b"));
    ASSERT_TRUE(write("c.txt", "c"));
    trackAll();
    bool changes = true;
    ASSERT_TRUE(fullScan(CScanJob::ST_Manual, &changes));
    EXPECT_FALSE(changes);
    changes = true;
    ASSERT_TRUE(partialScan({"/", "/a"}, &changes));
    EXPECT_FALSE(changes);
    // No reported folders: nothing read, nothing found.
    changes = true;
    ASSERT_TRUE(partialScan({}, &changes));
    EXPECT_FALSE(changes);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(CScannerTest, theSameChangeFoundTwiceLeavesOneRowWithTheLaterEvent)
{
    ASSERT_TRUE(write("f.txt", "one"));
    trackAll();
    ASSERT_TRUE(write("f.txt", "two two"));
    ASSERT_TRUE(partialScan({"/"}));
    ASSERT_TRUE(write("f.txt", "three three three"));
    ASSERT_TRUE(partialScan({"/"}));
    const QList<CEvent> events = storedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().m_FSFileModifiedEvent.getSize(), 17);
}

TEST_F(CScannerTest, eachKindOfScanDropsPendingEventsAtItsOwnPoint)
{
    ASSERT_TRUE(write("f.txt"));
    trackAll();
    CEvent pending = CFileRecord::generateFSFileDeleted(CFSDBWorld::kSpaceID, diskRecord("f.txt"));
    QByteArray md5;
    const QByteArray data = pending.storeForDB(md5);
    struct Case {
        CScanJob::ScanType type; // ST_FSChange: a partial scan
        bool notificationsArrive;
        bool pendingKept;
    };
    const Case cases[] = {
        {CScanJob::ST_Initial, false, true},   {CScanJob::ST_Initial, true, true},
        {CScanJob::ST_Error, false, false},    {CScanJob::ST_Error, true, false},
        {CScanJob::ST_Interval, false, false}, {CScanJob::ST_Interval, true, true},
        {CScanJob::ST_FSChange, false, true},  {CScanJob::ST_FSChange, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.notificationsArrive ? " with notifications" : ""));
        ASSERT_TRUE(CDBAPI().deleteAllEventFs(CFSDBWorld::kSpaceID));
        bool duplicate = false;
        ASSERT_TRUE(CDBAPI().insertEventFs(CFSDBWorld::kSpaceID, data, md5, &duplicate));
        const auto arrive = [&]() {
            if (c.notificationsArrive)
                space()->setFSNotifications({CPath("/")});
        };
        const bool ok =
            c.type == CScanJob::ST_FSChange ? partialScan({"/"}, nullptr, arrive) : fullScan(c.type, nullptr, false, arrive);
        EXPECT_EQ(ok, !c.notificationsArrive);
        EXPECT_EQ(m_LastStatus, c.notificationsArrive ? CScanner::Rescan : CScanner::Success);
        EXPECT_EQ(stored().size(), c.pendingKept ? 1 : 0);
        // What the reports asked for is done with.
        space()->getFSNotifications();
        space()->enterPerformScan();
        space()->exitPerformScan();
    }
}

TEST_F(CScannerTest, aWaitingFullScanMakesAPartialScanStale)
{
    ASSERT_TRUE(write("f.txt"));
    space()->triggerScan(CScanJob(CScanJob::ST_FSChange, 0, false));
    space()->enterPerformScan();
    space()->triggerScan(CScanJob(CScanJob::ST_Interval, 0, false));
    ASSERT_TRUE(space()->getNextScanJob().isFullScanJob());
    CScanner scanner(space(), nullptr);
    EXPECT_FALSE(scanner.process(QList<CPath>{CPath("/")}, nullptr));
    EXPECT_EQ(scanner.getStatus(), CScanner::Rescan);
    space()->exitPerformScan();
    EXPECT_TRUE(stored().isEmpty());
}

// A reported folder that has become a link is not followed out of the
// Space: what lies behind it appears on neither side.
TEST_F(CScannerTest, aReportedFolderThatIsNowALinkIsNotFollowed)
{
    ASSERT_TRUE(write("docs/old.txt"));
    trackAll();
    QFile outsideFile(m_World.outside() + "/secret.txt");
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.close();
    ASSERT_TRUE(QDir(abs("docs")).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(m_World.outside()).constData(), QFile::encodeName(abs("docs")).constData()),
              0);
    CLogCapture log;
    ASSERT_TRUE(partialScan({"/", "/docs"}));
    const QStringList events = stored();
    EXPECT_EQ(events, (QStringList{"-D /docs", "-F /docs/old.txt"}));
    for (const QString& text : events)
        EXPECT_FALSE(text.contains("secret"));
}

// A folder that a file replaced is reported itself (its entries went) and
// through its parent; reported alone, it is read through its parent, where
// the file stands and the folder's row is, and no error scan is needed.
TEST_F(CScannerTest, aReportedFolderThatAFileReplacedIsReadThroughItsParent)
{
    ASSERT_TRUE(write("top/dir/inner.txt"));
    trackAll();
    // The new file first, so that no number of the folder's is reused.
    ASSERT_TRUE(write("top/dir.new", "now a file"));
    ASSERT_TRUE(QDir(abs("top/dir")).removeRecursively());
    ASSERT_TRUE(rename("top/dir.new", "top/dir"));
    CLogCapture log;
    ASSERT_TRUE(partialScan({"/top/dir"}));
    EXPECT_EQ(m_LastStatus, CScanner::Success);
    EXPECT_EQ(log.count(QStringLiteral("path to scan is not a directory")), 0);
    EXPECT_NE(space()->getCurrentScanJob().getType(), CScanJob::ST_Error);
    EXPECT_EQ(stored(), (QStringList{"-F /top/dir/inner.txt", "-D /top/dir", "+F /top/dir"}));
}

// A file system gives the number of a deleted entry to the next new one
// (ext4 at once, tmpfs after a while). A folder replaced by a file of its
// name beside a file replaced by a folder of its name: whichever new entry
// gets an old one's number, both places are transforms and nothing is taken
// for a move. Twenty swaps in a row, each with its own numbers given again;
// the database rows carry the number the file system gave again, as they
// would had the new entry been made after the deletion.
TEST_F(CScannerTest, aNumberGivenAgainToANewEntryWhereTheKindChangedIsNoMove)
{
    struct Reuse {
        const char* name;
        bool fileNumberToNewFile;     // the deleted file thing's number is the new file dirthing's
        bool folderNumberToNewFolder; // the deleted folder dirthing's number is the new folder thing's
        bool innerNumberToNewFile;    // the deleted dirthing/f.txt's number is the new file dirthing's
    } const reuses[] = {
        {"file number to the new file", true, false, false},
        {"folder number to the new folder", false, true, false},
        {"both numbers given again", true, true, false},
        {"number of the file in the folder to the new file", false, false, true},
        {"no number given again", false, false, false},
    };
    for (int run = 0; run < 20; ++run) {
        const Reuse& reuse = reuses[run % 5];
        SCOPED_TRACE(testing::Message() << "run " << run << ": " << reuse.name);
        const QString dir = QStringLiteral("r%1").arg(run);
        ASSERT_TRUE(write(dir + "/thing", "old thing"));
        ASSERT_TRUE(write(dir + "/dirthing/f.txt", "inside"));
        for (const QString& entry : {dir, dir + "/thing", dir + "/dirthing", dir + "/dirthing/f.txt"})
            track(entry);

        // New entries first, so that the file system keeps its own numbers
        // apart; the reuse is then written into the rows.
        ASSERT_TRUE(write(dir + "/dirthing.new", "a new file, longer"));
        ASSERT_TRUE(mkdir(dir + "/thing.new"));
        ASSERT_TRUE(QFile::remove(abs(dir + "/thing")));
        ASSERT_TRUE(QDir(abs(dir + "/dirthing")).removeRecursively());
        ASSERT_TRUE(rename(dir + "/thing.new", dir + "/thing"));
        ASSERT_TRUE(rename(dir + "/dirthing.new", dir + "/dirthing"));
        const QString parent = QLatin1Char('/') + dir + QLatin1Char('/');
        const auto giveNumber = [&](const QString& name, bool folder, qint64 fsid) {
            CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET FSID = ? WHERE Path = ? AND Name = ? AND (Flags & 1) = ?"),
                              {fsid, parent, name, folder ? 1 : 0});
        };
        if (reuse.fileNumberToNewFile)
            giveNumber(QStringLiteral("thing"), false, m_World.fsidOf(dir + "/dirthing"));
        if (reuse.folderNumberToNewFolder)
            giveNumber(QStringLiteral("dirthing"), true, m_World.fsidOf(dir + "/thing"));
        if (reuse.innerNumberToNewFile)
            CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET FSID = ? WHERE Path = ? AND Name = 'f.txt'"),
                              {m_World.fsidOf(dir + "/dirthing"), parent + "dirthing/"});

        CLogCapture log;
        ASSERT_TRUE(partialScan({parent, parent + "dirthing"}));
        EXPECT_EQ(log.count(QStringLiteral("path to scan is not a directory")), 0);
        const QString p = QLatin1Char('/') + dir;
        EXPECT_EQ(stored(), (QStringList{"-F " + p + "/thing", "+D " + p + "/thing", "-F " + p + "/dirthing/f.txt",
                                         "-D " + p + "/dirthing", "+F " + p + "/dirthing"}));
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventfs"));
    }
}

// The look-alikes stay moves: a file renamed and changed, and a folder
// renamed, where no entry of the other kind stands at either place.
TEST_F(CScannerTest, aRenamedAndChangedFileAndARenamedFolderStayMoves)
{
    ASSERT_TRUE(write("top/a.txt", "first"));
    ASSERT_TRUE(write("top/olddir/in.txt", "in"));
    trackAll();
    ASSERT_TRUE(rename("top/a.txt", "top/b.txt"));
    ASSERT_TRUE(write("top/b.txt", "changed and longer"));
    ASSERT_TRUE(rename("top/olddir", "top/newdir"));
    ASSERT_TRUE(partialScan({"/top"}));
    EXPECT_EQ(stored(), (QStringList{"mv D /top/olddir -> /top/newdir", "mv F /top/olddir/in.txt -> /top/newdir/in.txt",
                                     "mv F /top/a.txt -> /top/b.txt"}));
}

// The initial scan writes its events in larger batches than other scans. A
// scan cut short leaves no half batch behind (here: nothing of the file
// result, though more than the usual 1000 of its items had been written),
// and the next initial scan writes one event for every entry.
TEST_F(CScannerTest, anInitialScanCutShortLeavesNoHalfBatchAndTheNextWritesEveryEntry)
{
    const int kFiles = 1500;
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(write(QStringLiteral("d%1/f%2.txt").arg(i % 3).arg(i)));
    // Stops once it has been asked a given number of times.
    class CCountingScanner : public CScanner
    {
    public:
        using CScanner::CScanner;
        bool isRunnable() override { return m_Limit < 0 || ++m_Calls <= m_Limit; }
        int m_Calls = 0;
        int m_Limit = -1;
    };
    const auto initialScan = [&](int limit, int* calls) {
        space()->triggerScan(CScanJob(CScanJob::ST_Initial, 0, false));
        space()->enterPerformScan();
        CCountingScanner scanner(space(), nullptr);
        scanner.m_Limit = limit;
        const bool ok = scanner.process(nullptr);
        m_LastStatus = scanner.getStatus();
        if (calls)
            *calls = scanner.m_Calls;
        space()->exitPerformScan();
        return ok;
    };
    // How often a whole scan asks; the writing of the file result asks once
    // per item, last of all.
    int calls = 0;
    ASSERT_TRUE(initialScan(1 << 30, &calls));
    ASSERT_EQ(stored().size(), kFiles + 3);
    ASSERT_TRUE(CDBAPI().deleteAllEventFs(CFSDBWorld::kSpaceID));

    EXPECT_FALSE(initialScan(calls - 200, nullptr));
    EXPECT_EQ(m_LastStatus, CScanner::Abort);
    EXPECT_EQ(stored(), (QStringList{"+D /d0", "+D /d1", "+D /d2"}));

    ASSERT_TRUE(initialScan(-1, nullptr));
    const QStringList events = stored();
    EXPECT_EQ(events.size(), kFiles + 3);
    EXPECT_EQ(QSet<QString>(events.begin(), events.end()).size(), events.size());
    EXPECT_TRUE(events.contains(QStringLiteral("+F /d2/f1499.txt")));
}

// A restore writes into "~<random>.~kl.tmp" (and a copy out of the version
// cache into that name plus ".~kl.~part") beside the file: a program killed
// half-way leaves them, and the next scan, full or of the folder, removes
// exactly those, but gives content moved out of the Space file cache back
// to it. A user's file that merely looks alike stays.
TEST_F(CScannerTest, leftoverTemporariesOfTheProgramGoAtTheNextScanLookAlikesStay)
{
    ASSERT_TRUE(mkdir("top"));
    ASSERT_TRUE(write("top/kept.txt", "kept"));
    trackAll();
    CPath made;
    ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(CPath(abs("top")), made));
    const QString temporary = made.absolutePathAndName(false, false);
    ASSERT_TRUE(write("top/" + QFileInfo(temporary).fileName() + CLocalDiskOps::partSuffix(), "a whole file"));
    const QStringList leftovers = {
        "top/" + QFileInfo(temporary).fileName(),
        "top/" + QFileInfo(temporary).fileName() + CLocalDiskOps::partSuffix(),
        "~0123456789abcdef.~kl.tmp.~kl.~part",
    };
    ASSERT_TRUE(write(leftovers.last(), "another whole file"));
    // Filtered look-alikes stay and make no event; the others are a user's
    // new files like any.
    const QStringList filtered = {"~0123456789abcdef.tmp", "~WRL0001.tmp", "~0123456789ABCDEF.~kl.tmp",
                                  "~0123456789abcde.~kl.tmp", "report.pdf.~kl.~part"};
    const QStringList userFiles = {"x~0123456789abcdef.~kl.tmp", "~0123456789abcdef.~kl.tmp.txt",
                                   "~0123456789abcdef.~kl.~part.txt"};
    for (const QString& name : filtered + userFiles)
        ASSERT_TRUE(write(name, "mine")) << name.toStdString();
    ASSERT_TRUE(mkdir("~fedcba9876543210.~kl.tmp"));

    // Content moved out of the Space file cache goes back there, unless
    // the move never happened (an empty file).
    const QByteArray moved("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    const QByteArray neverMoved("ZYXWVUTSRQPONMLKJIHGFEDCBA543210");
    CPath movedTemporary;
    CPath emptyTemporary;
    ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(CPath(abs("top")), movedTemporary, moved));
    ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(CPath(abs("top")), emptyTemporary, neverMoved));
    EXPECT_EQ(CLocalDiskOps::movedVersionOf(QFileInfo(movedTemporary.absolutePathAndName(false, false)).fileName()),
              moved);
    ASSERT_TRUE(m_World.writeFile("top/" + QFileInfo(movedTemporary.absolutePathAndName(false, false)).fileName(),
                                  "the only copy"));
    CSpaceFileCacheManager* cache = CSpaceFileCacheManager::instance();
    ASSERT_FALSE(cache->exists(CFSDBWorld::kSpaceID, moved));

    ASSERT_TRUE(fullScan());
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(abs(name))) << name.toStdString();
    for (const CPath& made : {movedTemporary, emptyTemporary})
        EXPECT_FALSE(QFileInfo::exists(made.absolutePathAndName(false, false)));
    EXPECT_TRUE(cache->exists(CFSDBWorld::kSpaceID, moved));
    EXPECT_FALSE(cache->exists(CFSDBWorld::kSpaceID, neverMoved));
    for (const QString& name : filtered + userFiles + QStringList{"top/kept.txt"})
        EXPECT_TRUE(QFileInfo::exists(abs(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(abs("~fedcba9876543210.~kl.tmp")).isDir());
    QStringList created;
    for (const QString& name : userFiles)
        created << "+F /" + name;
    EXPECT_EQ(stored(), created);

    // A scan of the folder alone removes one there too.
    ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(CPath(abs("top")), made));
    ASSERT_TRUE(partialScan({"/top"}));
    EXPECT_FALSE(QFileInfo::exists(made.absolutePathAndName(false, false)));
    EXPECT_TRUE(QFileInfo::exists(abs("top/kept.txt")));
}

// A folder the watcher reported for some files only is compared whole
// unless each of them stands on disk as its row says, which is what the
// whole comparison would find of them; anything else of the folder is
// trusted to come with a report of its own.
TEST_F(CScannerTest, aFolderReportedForSomeFilesIsComparedOnlyWhenOneOfThemIsNotAsItsRowSays)
{
    const auto sameSecond = [this](const QString& relative, const QByteArray& bytes) {
        struct stat before;
        if (::stat(QFile::encodeName(abs(relative)).constData(), &before) != 0 || !write(relative, bytes))
            return false;
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        return ::utimensat(AT_FDCWD, QFile::encodeName(abs(relative)).constData(), times, 0) == 0;
    };
    struct Case {
        const char* what;
        QStringList reported;
        std::function<bool(const QString& folder)> change;
        bool compared;
    };
    const Case cases[] = {
        {"placed by the program as its row says", {"a.txt"}, [](const QString&) { return true; }, false},
        {"two files as their rows say", {"a.txt", "b.txt"}, [](const QString&) { return true; }, false},
        {"content changed in the same second and size", {"a.txt"},
         [&](const QString& folder) { return sameSecond(folder + "/a.txt", "y"); }, true},
        {"one of two changed", {"a.txt", "b.txt"},
         [&](const QString& folder) { return sameSecond(folder + "/b.txt", "z"); }, true},
        {"a new file", {"n.txt"}, [this](const QString& folder) { return write(folder + "/n.txt"); }, true},
        {"gone", {"a.txt"}, [this](const QString& folder) { return QFile::remove(abs(folder + "/a.txt")); }, true},
        {"replaced by a folder", {"a.txt"},
         [this](const QString& folder) { return QFile::remove(abs(folder + "/a.txt")) && mkdir(folder + "/a.txt"); },
         true},
        {"replaced by a link to its twin", {"a.txt"},
         [this](const QString& folder) {
             return QFile::remove(abs(folder + "/a.txt")) &&
                    ::symlink("b.txt", QFile::encodeName(abs(folder + "/a.txt")).constData()) == 0;
         },
         true},
        {"permissions changed", {"a.txt"},
         [this](const QString& folder) {
             return QFile::setPermissions(abs(folder + "/a.txt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                      QFileDevice::ExeOwner);
         },
         true},
        {"the folder gone", {"a.txt"}, [this](const QString& folder) { return QDir(abs(folder)).removeRecursively(); },
         true},
        {"the folder now a link", {"a.txt"},
         [this](const QString& folder) {
             return QDir(abs(folder)).removeRecursively() &&
                    ::symlink(QFile::encodeName(abs("c0")).constData(), QFile::encodeName(abs(folder)).constData()) ==
                        0;
         },
         true},
    };
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(write(QStringLiteral("c%1/a.txt").arg(i), "a"));
        ASSERT_TRUE(write(QStringLiteral("c%1/b.txt").arg(i), "b"));
    }
    trackAll();
    CRunnableScanner scanner(space(), nullptr);
    for (int i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString folder = QStringLiteral("c%1").arg(i);
        ASSERT_TRUE(c.change(folder));
        CFSNotificationBuffer reported;
        for (const QString& name : c.reported)
            reported.addFile(CPath("/" + folder), name);
        EXPECT_EQ(scanner.foldersToCompare(reported).size(), c.compared ? 1 : 0);
    }

    // More names than one look-up binds: each batch counts.
    const int many = CDBAPI::kMaxBoundNames + 20;
    ASSERT_TRUE(mkdir("many"));
    track("many");
    for (int i = 0; i < many; ++i) {
        ASSERT_TRUE(write(QStringLiteral("many/%1.txt").arg(i), "m"));
        track(QStringLiteral("many/%1.txt").arg(i));
    }
    CFSNotificationBuffer manyReported;
    for (int i = 0; i < many; ++i)
        manyReported.addFile(CPath("/many"), QStringLiteral("%1.txt").arg(i));
    EXPECT_TRUE(scanner.foldersToCompare(manyReported).isEmpty());
    for (const int changed : {0, many - 1}) {
        ASSERT_TRUE(sameSecond(QStringLiteral("many/%1.txt").arg(changed), "n"));
        EXPECT_EQ(scanner.foldersToCompare(manyReported).size(), 1) << changed;
        ASSERT_TRUE(sameSecond(QStringLiteral("many/%1.txt").arg(changed), "m"));
    }
    ASSERT_TRUE(write("many/new.txt"));
    manyReported.addFile(CPath("/many"), QStringLiteral("new.txt"));
    EXPECT_EQ(scanner.foldersToCompare(manyReported).size(), 1);

    // Reported whole, or for a file besides: compared, and the comparison
    // finds what the report did not name.
    ASSERT_TRUE(write("c0/unreported.txt"));
    CFSNotificationBuffer reported;
    reported.addFile(CPath("/c0"), "a.txt");
    reported.addFile(CPath("/c1"), "a.txt");
    reported.add({CPath("/c1")});
    EXPECT_EQ(scanner.foldersToCompare(reported), QList<CPath>{CPath("/c1")});
    reported.add({CPath("/c0")});
    EXPECT_EQ(scanner.foldersToCompare(reported), (QList<CPath>{CPath("/c0"), CPath("/c1")}));
    ASSERT_TRUE(partialScan({"/c0"}));
    EXPECT_EQ(stored(), QStringList{"+F /c0/unreported.txt"});
}

TEST_F(CScannerTest, theScannerTaskComparesAFolderReportedForFilesOnlyOnceOneOfThemChanged)
{
    ASSERT_TRUE(write("d/a.txt", "a"));
    ASSERT_TRUE(write("d/b.txt", "b"));
    trackAll();
    // Met only by a comparison of the whole folder.
    ASSERT_TRUE(write("d/unreported.txt"));
    qint64 now = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    const CStopwatch::Clock previous = CStopwatch::setClock([&now] { return now; });
    std::unique_ptr<CRecordingScannerTask> task(CTask::create<CRecordingScannerTask>(CFSDBWorld::kSpaceID));
    const auto reportAndScan = [&](const QString& name) {
        space()->setFSFileNotification(CPath("/d"), name);
        task->run();
        now += CScannerTask::kSettleTime;
        task->run();
        EXPECT_EQ(space()->getLastScanJob().getType(), CScanJob::ST_FSChange);
        EXPECT_TRUE(task->getBufferedPaths().isEmpty());
        QStringList events = stored();
        events.sort();
        return events;
    };
    EXPECT_TRUE(reportAndScan("a.txt").isEmpty());
    ASSERT_TRUE(write("d/b.txt", "changed"));
    EXPECT_EQ(reportAndScan("b.txt"), (QStringList{"+F /d/unreported.txt", "~F /d/b.txt"}));
    CStopwatch::setClock(previous);
}

TEST_F(CScannerTest, aLocalChangeIsScannedWhileTheProgramsOwnDownloadsKeepBeingReported)
{
    ASSERT_TRUE(write("d/a.txt", "a"));
    trackAll();
    qint64 now = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    const CStopwatch::Clock previous = CStopwatch::setClock([&now] { return now; });
    std::unique_ptr<CRecordingScannerTask> task(CTask::create<CRecordingScannerTask>(CFSDBWorld::kSpaceID));
    const auto quietFor = [&](qint64 ms) {
        now += ms;
        task->run();
    };
    // A burst shorter than the limit still settles first: nothing is
    // compared while it lasts.
    ASSERT_TRUE(write("d/mine.txt"));
    space()->setFSFileNotification(CPath("/d"), "mine.txt");
    qint64 streamed = 0;
    for (; streamed + 1000 < static_cast<qint64>(CScannerTask::kSettleLimit); streamed += 1000) {
        space()->setFSFileNotification(CPath("/d"), "a.txt");
        quietFor(1000);
        ASSERT_TRUE(stored().isEmpty()) << streamed;
    }
    // A report a second, each as the database has it, as the program's own
    // downloads come in; the local file beside them is taken in at the limit
    // all the same.
    for (int more = 0; more < 3 && stored().isEmpty(); ++more) {
        space()->setFSFileNotification(CPath("/d"), "a.txt");
        quietFor(1000);
    }
    EXPECT_EQ(stored(), QStringList{"+F /d/mine.txt"});
    EXPECT_EQ(space()->getLastScanJob().getType(), CScanJob::ST_FSChange);

    // The stream goes on: the next window starts with the next report, and
    // the quiet look-alike still waits for the reports to settle.
    ASSERT_TRUE(write("d/later.txt"));
    space()->setFSFileNotification(CPath("/d"), "later.txt");
    quietFor(1000);
    EXPECT_EQ(stored(), QStringList{"+F /d/mine.txt"});
    quietFor(CScannerTask::kSettleTime);
    quietFor(0);
    QStringList events = stored();
    events.sort();
    EXPECT_EQ(events, (QStringList{"+F /d/later.txt", "+F /d/mine.txt"}));

    // The clock set back by a day while a report waits: the report settles
    // from the new time on, not a day later.
    ASSERT_TRUE(write("d/after.txt"));
    space()->setFSFileNotification(CPath("/d"), "after.txt");
    quietFor(1000);
    now -= 24 * 3600 * 1000LL;
    quietFor(0);
    quietFor(CScannerTask::kSettleTime);
    quietFor(0);
    EXPECT_TRUE(stored().contains("+F /d/after.txt"));
    CStopwatch::setClock(previous);
}

TEST(ScannerSuperPaths, keepOnlyTheTopMostPathsOnce)
{
    EXPECT_TRUE(CScanner::getSuperPathList(QList<QString>()).isEmpty());
    const QList<CPath> top =
        CScanner::getSuperPathList(QList<QString>{"/b/c", "/a", "/a/x/y", "/b", "/ab", "/a", "/B/c"});
    QStringList texts;
    for (const CPath& path : top)
        texts << path.absolutePathAndName(false, false);
    EXPECT_EQ(texts, (QStringList{"/B/c", "/a", "/ab", "/b"}));
}

} // namespace
