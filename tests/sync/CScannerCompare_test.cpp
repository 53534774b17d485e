// Collecting a Space folder and its database rows as records keyed by path,
// comparing the two sides, and the comparison result's counts, order and
// text. A failed database read must never make the disk look new.
#include "CScannerTestWorld.h"

#include "core/CScanJob.h"
#include "misc/CStopwatch.h"
#include "support/CLogCapture.h"
#include "support/CTaskRunOnce.h"
#include "support/CTestSpaces.h"
#include "sync/CFileCompareResult.h"
#include "sync/CScannerTask.h"

#include <memory>

#include <unistd.h>

namespace {

CFileRecord fileRecord(const QString& path, const QString& name, qint64 fsid = 1)
{
    return CFileRecord(false, path, name, 1.0e12, 1.0e12, fsid, 1, CFSInfo::Attributes(),
                       QFileDevice::Permissions(0x6600), QByteArray(16, 'a'), nullptr);
}

CFileRecord dirRecord(const QString& path, const QString& name, qint64 fsid = 1)
{
    return CFileRecord(true, path, name, 1.0e12, 0.0, fsid, 0, CFSInfo::Attributes(),
                       QFileDevice::Permissions(0x7700), QByteArray(), nullptr);
}

QStringList keys(const QList<CFileRecord>& records)
{
    QStringList list;
    for (const CFileRecord& record : records)
        list << record.getPath() + record.getName();
    return list;
}

TEST(FileCompareResult, countsAndTextFollowTheLists)
{
    CFileCompareResult empty;
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.toString(), QString());

    CFileCompareResult equals;
    equals.m_Equals = 5;
    EXPECT_EQ(equals.toString(), QStringLiteral("\nEquals[L and R] : 5"));
    EXPECT_EQ(equals.count(), equals.m_Equals);

    CFileCompareResult oneNew = equals;
    oneNew.m_SinglesLeft << fileRecord("/", "n");
    EXPECT_EQ(oneNew.toString(), QStringLiteral("\nTotal    [Left] : 6\nTotal   [Right] : 5\nEquals          : 5"
                                                "\nSingles  [Left] : 1"));
    EXPECT_EQ(oneNew.report(QStringLiteral("Files"), QStringLiteral("\"/r\" (FS)"), QStringLiteral("\"S\" (DB)")),
              QStringLiteral("Comparison Result (Files):\n\"/r\" (FS) [Left] <-> [Right] \"S\" (DB)") +
                  oneNew.toString());

    CFileCompareResult all;
    all.m_Equals = 2;
    all.m_SinglesLeft << fileRecord("/", "l");
    all.m_SinglesRight << fileRecord("/", "r1") << fileRecord("/", "r2");
    all.m_Diffs << qMakePair(fileRecord("/", "d"), fileRecord("/", "d"));
    all.m_Moves << qMakePair(fileRecord("/", "m"), fileRecord("/", "o"));
    all.m_MoveDiffs << qMakePair(fileRecord("/", "md"), fileRecord("/", "od"));
    all.m_Transforms << qMakePair(fileRecord("/", "t"), dirRecord("/", "t"));
    EXPECT_EQ(all.count(), 2 + 1 + 2 + 1 + 1 + 1 + 1);
    EXPECT_EQ(all.totalCount(), 4 + 1 + 2 + 2 * 4);
    EXPECT_EQ(all.totalLeftCount(), 2 + 1 + 4);
    EXPECT_EQ(all.totalRightCount(), 2 + 2 + 4);
    EXPECT_EQ(all.totalMoveCount(), 2);
    // Transforms are counted, but get no line of their own.
    EXPECT_EQ(all.toString(), QStringLiteral("\nTotal    [Left] : 7\nTotal   [Right] : 8\nEquals          : 2"
                                             "\nDiffs           : 1\nMoves           : 1\nMoveDiffs       : 1"
                                             "\nSingles  [Left] : 1\nSingles [Right] : 2"));
    const CFileCompareResult copy(all);
    EXPECT_EQ(copy.toString(), all.toString());
    all.clear();
    EXPECT_EQ(all.count(), 2);
}

TEST(FileCompareResult, sortPutsNewParentsFirstAndGoneChildrenFirst)
{
    CFileCompareResult result;
    result.m_SinglesLeft << dirRecord("/a/", "b") << dirRecord("/", "a") << dirRecord("/", "B");
    result.m_SinglesRight << dirRecord("/", "a") << dirRecord("/a/", "b") << dirRecord("/a/b/", "c");
    result.m_Moves << qMakePair(dirRecord("/z/", "y"), dirRecord("/", "a"))
                   << qMakePair(dirRecord("/", "z"), dirRecord("/", "b"));
    result.m_Transforms << qMakePair(fileRecord("/", "a"), dirRecord("/q/", "r"))
                        << qMakePair(fileRecord("/", "z"), dirRecord("/", "q"));
    result.m_Diffs << qMakePair(fileRecord("/", "z"), fileRecord("/", "z"))
                   << qMakePair(fileRecord("/", "a"), fileRecord("/", "a"));
    result.sort();
    EXPECT_EQ(keys(result.m_SinglesLeft), (QStringList{"/B", "/a", "/a/b"}));
    EXPECT_EQ(keys(result.m_SinglesRight), (QStringList{"/a/b/c", "/a/b", "/a"}));
    EXPECT_EQ(result.m_Moves.first().first.getName(), QStringLiteral("z"));
    // By the disk record, which a transform holds second.
    EXPECT_EQ(result.m_Transforms.first().second.getName(), QStringLiteral("q"));
    // Diffs keep the order they were found in.
    EXPECT_EQ(result.m_Diffs.first().first.getName(), QStringLiteral("z"));
}

// A long result is sorted in parts on several threads and merged: the
// order is the same as on one thread, for lists of any length around the
// parts' bounds.
TEST(FileCompareResult, aLongResultSortsAsAShortOne)
{
    for (const int size : {19999, 20000, 20001, 50003}) {
        SCOPED_TRACE(size);
        CFileCompareResult result;
        QStringList expected;
        for (int i = 0; i < size; ++i) {
            // Scattered over folders and names, with equal names in
            // different folders and a few prefixes of other paths.
            const int scattered = static_cast<int>((static_cast<qint64>(i) * 7919) % size);
            const QString path = QStringLiteral("/d%1/").arg(scattered % 97);
            const QString name = QStringLiteral("n%1").arg(scattered / 97);
            result.m_SinglesLeft << fileRecord(path, name);
            result.m_SinglesRight << fileRecord(path, name);
            expected << path + QChar(0) + name;
        }
        result.sort();
        expected.sort();
        QStringList left;
        for (const CFileRecord& record : result.m_SinglesLeft)
            left << record.getPath() + QChar(0) + record.getName();
        EXPECT_EQ(left, expected);
        QStringList right;
        for (const CFileRecord& record : result.m_SinglesRight)
            right.prepend(record.getPath() + QChar(0) + record.getName());
        EXPECT_EQ(right, expected);
    }
}

TEST_F(CScannerTest, theDiskListingSkipsLinksAndFilteredNamesButKeepsHiddenFiles)
{
    ASSERT_TRUE(write("plain.txt"));
    ASSERT_TRUE(write(".hidden"));
    ASSERT_TRUE(write("sub/inner.txt"));
    // The name filter drops "x.lock" but not what lies inside it.
    ASSERT_TRUE(write("box.lock/kept.txt"));
    ASSERT_TRUE(write("box.lock/also.lock"));
    QFile far(m_World.outside() + "/far.txt");
    ASSERT_TRUE(far.open(QIODevice::WriteOnly));
    far.close();
    ASSERT_EQ(::symlink(QFile::encodeName(abs("plain.txt")).constData(), QFile::encodeName(abs("link.txt")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(m_World.outside()).constData(), QFile::encodeName(abs("linkdir")).constData()),
              0);

    CScanner scanner(space(), nullptr);
    CScanner::RecordTable files, dirs;
    ASSERT_TRUE(scanner.getFSEntries(CPath(root()), files, dirs, true));
    QStringList fileKeys = files.keys();
    fileKeys.sort();
    EXPECT_EQ(fileKeys, (QStringList{"/.hidden", "/box.lock/kept.txt", "/plain.txt", "/sub/inner.txt"}));
    EXPECT_EQ(dirs.keys(), QStringList{"/sub"});
    const CFileRecord plain = files.value("/plain.txt");
    EXPECT_EQ(plain.getPath(), QStringLiteral("/"));
    EXPECT_EQ(plain.getName(), QStringLiteral("plain.txt"));

    // Only folders, not recursive.
    CScanner::RecordTable onlyDirs;
    ASSERT_TRUE(scanner.getFSDirEntries(CPath(root()), onlyDirs, false));
    EXPECT_EQ(onlyDirs.keys(), QStringList{"/sub"});
    CScanner::RecordTable onlyFiles;
    ASSERT_TRUE(scanner.getFSFileEntries(CPath(abs("sub")), onlyFiles, false));
    EXPECT_EQ(onlyFiles.keys(), QStringList{"/sub/inner.txt"});

    // A key already there is kept: the first record wins.
    CScanner::RecordTable again = files;
    again.insert("/plain.txt", fileRecord("/", "marker"));
    ASSERT_TRUE(scanner.getFSFileEntries(CPath(root()), again, false));
    EXPECT_EQ(again.value("/plain.txt").getName(), QStringLiteral("marker"));
}

TEST_F(CScannerTest, aVanishedFolderIsEmptyAFileIsAnErrorAMissingRootAnAbort)
{
    ASSERT_TRUE(write("file.txt"));
    CScanner scanner(space(), nullptr);
    CScanner::RecordTable files, dirs;
    EXPECT_TRUE(scanner.getFSEntries(CPath(abs("gone")), files, dirs, false));
    EXPECT_TRUE(files.isEmpty() && dirs.isEmpty());

    CLogCapture log;
    EXPECT_FALSE(scanner.getFSEntries(CPath(abs("file.txt")), files, dirs, false));
    EXPECT_EQ(scanner.getStatus(), CScanner::Error);
    EXPECT_EQ(log.count(QStringLiteral("path to scan is not a directory:")), 1);
    const CScanJob job = space()->getCurrentScanJob();
    EXPECT_EQ(job.getType(), CScanJob::ST_Error);
    EXPECT_FALSE(job.forceLocalChanges());

    ASSERT_TRUE(QDir(root()).removeRecursively());
    EXPECT_FALSE(scanner.getFSEntries(CPath(root()), files, dirs, true));
    EXPECT_EQ(scanner.getStatus(), CScanner::Abort);
    EXPECT_EQ(log.count(QStringLiteral("space root does not exist:")), 1);
}

TEST_F(CScannerTest, theDatabaseSideListsWhatIsOnDiskAndKeepsKeysFromBefore)
{
    ASSERT_TRUE(write("a/x.txt", "hello"));
    ASSERT_TRUE(write("top.txt"));
    trackAll();
    // Rows that are not on disk are not listed.
    CDBFile offline = CFSDBWorld::addEntry("/", "offline", CDBFileFlag::Visible | CDBFileFlag::Directory);
    ASSERT_TRUE(offline.isValid());

    CScanner scanner(space(), nullptr);
    CScanner::RecordTable files, dirs;
    ASSERT_TRUE(scanner.getDBEntries(CPath("/"), files, dirs, true));
    EXPECT_EQ(dirs.keys(), QStringList{"/a"});
    QStringList fileKeys = files.keys();
    fileKeys.sort();
    EXPECT_EQ(fileKeys, (QStringList{"/a/x.txt", "/top.txt"}));
    const CFileRecord x = files.value("/a/x.txt");
    const CFileRecord disk = diskRecord("a/x.txt");
    EXPECT_EQ(x.getSize(), 5);
    EXPECT_EQ(x.getFingerprint(), QCryptographicHash::hash("hello", QCryptographicHash::Md5));
    EXPECT_EQ(x.getFSID(), disk.getFSID());
    bool ok = false;
    EXPECT_TRUE(CFileRecord::isIdentic(disk, x, true, &ok));
    EXPECT_TRUE(ok);

    // Not recursive: the folder's direct entries only.
    CScanner::RecordTable direct;
    ASSERT_TRUE(scanner.getDBEntries(CPath("/"), direct, false, false));
    EXPECT_EQ(direct.keys(), QStringList{"/top.txt"});
    // A second call adds nothing that is there already.
    direct.insert("/top.txt", fileRecord("/", "marker"));
    ASSERT_TRUE(scanner.getDBEntries(CPath("/"), direct, false, true));
    EXPECT_EQ(direct.size(), 2);
    EXPECT_EQ(direct.value("/top.txt").getName(), QStringLiteral("marker"));
}

TEST_F(CScannerTest, comparingSortsEveryEntryIntoExactlyOnePlace)
{
    ASSERT_TRUE(write("one.txt"));
    ASSERT_TRUE(write("two.txt"));
    ASSERT_TRUE(write("three.txt"));
    CScanner scanner(space(), nullptr);
    CScanner::RecordTable files, dirs, dbFiles;
    ASSERT_TRUE(scanner.getFSEntries(CPath(root()), files, dirs, true));
    CFileCompareResult result;
    ASSERT_TRUE(scanner.compare(files, dbFiles, result, false));
    EXPECT_EQ(result.m_SinglesLeft.size(), 3);
    EXPECT_TRUE(result.m_SinglesRight.isEmpty() && result.m_Diffs.isEmpty() && result.m_Moves.isEmpty() &&
                result.m_MoveDiffs.isEmpty() && result.m_Transforms.isEmpty());
    EXPECT_EQ(result.m_Equals, 0);
    EXPECT_TRUE(files.isEmpty());

    CScanner::RecordTable emptyLeft, emptyRight;
    CFileCompareResult none;
    ASSERT_TRUE(scanner.compare(emptyLeft, emptyRight, none, true));
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(none.toString(), QString());

    // Both sides hold entries: equal, changed, new and gone.
    trackAll();
    ASSERT_TRUE(write("two.txt", "changed content"));
    // Made before the removal, so it cannot reuse the old inode.
    ASSERT_TRUE(write("four.txt", "new"));
    ASSERT_TRUE(QFile::remove(abs("three.txt")));
    CScanner::RecordTable fsFiles, fsDirs, db;
    ASSERT_TRUE(scanner.getFSEntries(CPath(root()), fsFiles, fsDirs, true));
    ASSERT_TRUE(scanner.getDBEntries(CPath("/"), db, false, true));
    CFileCompareResult mixed;
    ASSERT_TRUE(scanner.compare(fsFiles, db, mixed, false));
    EXPECT_EQ(mixed.m_Equals, 1);
    ASSERT_EQ(mixed.m_Diffs.size(), 1);
    EXPECT_EQ(mixed.m_Diffs.first().first.getName(), QStringLiteral("two.txt"));
    EXPECT_EQ(mixed.m_Diffs.first().first.getSize(), 15); // the disk record first
    EXPECT_EQ(keys(mixed.m_SinglesLeft), QStringList{"/four.txt"});
    EXPECT_EQ(keys(mixed.m_SinglesRight), QStringList{"/three.txt"});
}

TEST_F(CScannerTest, aStatusChangeToAFailureIsLoggedOnce)
{
    CScanner scanner(space(), nullptr);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(scanner.KL_SCANNER_EXIT(CScanner::Error));
    EXPECT_FALSE(scanner.KL_SCANNER_EXIT(CScanner::Error));
    EXPECT_TRUE(scanner.KL_SCANNER_EXIT(CScanner::Success));
    EXPECT_EQ(scanner.getStatus(), CScanner::Success);
    ASSERT_EQ(log.count(QStringLiteral("Status changed from")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Status changed from Success to Error")), 1);
    EXPECT_FALSE(scanner.KL_SCANNER_EXIT(CScanner::Abort));
    EXPECT_EQ(log.count(QStringLiteral("Status changed from Success to Abort")), 1);
}

// A failed read of the database must end the step with Error and write
// nothing: read as "no rows" it would make every disk entry new.
TEST_F(CScannerTest, aFailedDatabaseReadIsAnErrorNotEverythingNew)
{
    ASSERT_TRUE(write("a/x.txt"));
    ASSERT_TRUE(write("y.txt"));
    trackAll();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version RENAME TO tbl_version_away")));

    CScanner scanner(space(), nullptr);
    CScanner::RecordTable files, dirs;
    EXPECT_FALSE(scanner.getDBEntries(CPath("/"), files, dirs, true));
    EXPECT_EQ(scanner.getStatus(), CScanner::Error);
    EXPECT_TRUE(files.isEmpty());

    EXPECT_FALSE(fullScan(CScanJob::ST_Interval));
    EXPECT_EQ(m_LastStatus, CScanner::Error);
    EXPECT_FALSE(partialScan({"/", "/a"}));
    EXPECT_EQ(m_LastStatus, CScanner::Error);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version_away RENAME TO tbl_version")));
    EXPECT_TRUE(stored().isEmpty());
}

// The task behind it: an Error brings the same job back in 30000 ms.
class CRetryScannerTask : public CScannerTask
{
public:
    using CScannerTask::CScannerTask;
    void schedule(quint64) override {}
    void scheduleAsap(bool) override {}
    void run()
    {
        runTaskOnce(this);
    }
};

qint64 s_CompareNow = 0;
qint64 compareClock()
{
    return s_CompareNow;
}

TEST_F(CScannerTest, theTaskRepeatsAJobThatFailedOnTheDatabaseIn30Seconds)
{
    ASSERT_TRUE(write("y.txt"));
    trackAll();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version RENAME TO tbl_version_away")));
    s_CompareNow = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    const CStopwatch::Clock previous = CStopwatch::setClock(&compareClock);
    std::unique_ptr<CRetryScannerTask> task(CTask::create<CRetryScannerTask>(CFSDBWorld::kSpaceID));
    s_CompareNow += 2000;
    space()->triggerScan(CScanJob(CScanJob::ST_Manual, 0, true));
    task->run();
    const CScanJob again = space()->getCurrentScanJob();
    EXPECT_EQ(again.getType(), CScanJob::ST_Manual);
    EXPECT_EQ(again.getDelay(), 30000u);
    EXPECT_TRUE(again.forceLocalChanges());
    EXPECT_FALSE(space()->getLastFullScanTimeStamp().isValid());
    task.reset();
    CStopwatch::setClock(previous);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version_away RENAME TO tbl_version")));
    EXPECT_TRUE(stored().isEmpty());
}

} // namespace
