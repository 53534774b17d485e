// What the offline-available task writes into a Space folder survives a power
// cut as its rows say: a version's bytes reach the disk before the name that
// shows them, and the name before the row that records the version on disk.
// The order is read from the system calls of a real run (CSystemCallTrace:
// the test program run again as a helper under strace); the outcome from a
// real cut of a disk (CTestCutDisk), for received files, new versions and
// moves; the batch's own ways (a place taken meanwhile, a stop before its
// forcing) in process.
#include "CArchiveWorld.h"
#include "CFSDBOperationsWorld.h"
#include "COfflineAvailableWorld.h"

#include "support/CSystemCallTrace.h"
#include "support/CTestCutDisk.h"
#include "support/CWithoutFileBypass.h"
#include "support/TestHelperProcess.h"
#include "sync/CScanner.h"
#include "sync/CSpaceFileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// The file flag under a name of its own: COfflineAvailableWorld.h and
// another test file of this folder both name it kOfflineAvailable, which is
// ambiguous where both meet in one unity batch.
constexpr quint32 kKeptOffline = CDBFileFlag::OfflineAvailable;

// The old copies' time, the versions' create time (1.0e12 ms).
bool stampAsVersion(const QString& path)
{
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Twelve new files, six in the root and six in the folder "docs" (not yet on
// disk), and three files whose older version is on disk and whose newer one
// waits in the version cache; all offline-available.
constexpr int kNewFiles = 12;
constexpr int kNewVersions = 3;

QString newName(int i)
{
    return (i < kNewFiles / 2 ? QString() : QStringLiteral("docs/")) + QStringLiteral("new%1.txt").arg(i);
}

QByteArray newBytes(int i) { return QByteArrayLiteral("received ") + QByteArray::number(i); }

QByteArray readAt(const QString& root, const QString& relative)
{
    QFile file(root + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeAt(const QString& root, const QString& relative, const QByteArray& bytes)
{
    QFile file(root + QLatin1Char('/') + relative);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The rows, the version cache and, below `root` (the Space's root), the
// older copies.
bool addReceived(COfflineAvailableWorld& world, const QString& root)
{
    if (!COfflineAvailableWorld::addFile(9, QStringLiteral("/"), QStringLiteral("docs"),
                                         kDirectory | kKeptOffline, 0, 0))
        return false;
    for (int i = 0; i < kNewFiles; ++i) {
        const quint32 file = 100 + 2 * i;
        const QByteArray package = world.cachePackage(file + 1, newBytes(i));
        const QString path = i < kNewFiles / 2 ? QStringLiteral("/") : QStringLiteral("/docs/");
        if (package.isEmpty() ||
            !COfflineAvailableWorld::addFile(file, path, QStringLiteral("new%1.txt").arg(i), kKeptOffline,
                                             file + 1, 0) ||
            !COfflineAvailableWorld::addVersion(file + 1, file, package, 0, newBytes(i)))
            return false;
    }
    for (int i = 0; i < kNewVersions; ++i) {
        const quint32 file = 200 + 3 * i;
        const QString name = QStringLiteral("changed%1.txt").arg(i);
        const QByteArray older = QByteArrayLiteral("older ") + QByteArray::number(i);
        const QByteArray newer = QByteArrayLiteral("newer ") + QByteArray::number(i);
        const QByteArray package = world.cachePackage(file + 2, newer);
        if (package.isEmpty() || !writeAt(root, name, older) || !stampAsVersion(root + QLatin1Char('/') + name) ||
            !COfflineAvailableWorld::addFile(file, QStringLiteral("/"), name, kKeptOffline, file + 2, file + 1) ||
            !COfflineAvailableWorld::addVersion(file + 1, file, QByteArray(), 0, older) ||
            !COfflineAvailableWorld::addVersion(file + 2, file, package, 0, newer, 2))
            return false;
    }
    return true;
}

// Every received file at its place below `root` with its bytes, its row
// saying so.
::testing::AssertionResult allReceived(const QString& root)
{
    for (int i = 0; i < kNewFiles; ++i) {
        if (readAt(root, newName(i)) != newBytes(i))
            return ::testing::AssertionFailure() << qPrintable(newName(i)) << " holds "
                                                 << readAt(root, newName(i)).constData();
        if (COfflineAvailableWorld::inFS(100 + 2 * i) != quint32(101 + 2 * i))
            return ::testing::AssertionFailure() << qPrintable(newName(i)) << " is not recorded on disk";
    }
    for (int i = 0; i < kNewVersions; ++i) {
        const QString name = QStringLiteral("changed%1.txt").arg(i);
        if (readAt(root, name) != QByteArrayLiteral("newer ") + QByteArray::number(i))
            return ::testing::AssertionFailure() << qPrintable(name) << " holds " << readAt(root, name).constData();
        if (COfflineAvailableWorld::inFS(200 + 3 * i) != quint32(202 + 3 * i))
            return ::testing::AssertionFailure() << qPrintable(name) << " is not recorded on disk";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Runs the received files' task once; argv[1] gets the Space root.
KL_TEST_HELPER(durablePlacementRun)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    COfflineAvailableWorld world;
    if (!world.isValid() || !addReceived(world, world.root()))
        return 3;
    QFile root(QString::fromLocal8Bit(argv[1]));
    if (!root.open(QIODevice::WriteOnly) || root.write(QFile::encodeName(world.root())) <= 0)
        return 4;
    root.close();
    world.task().run();
    return allReceived(world.root()) ? 0 : 5;
}

TEST(DurablePlacement, everyReceivedFileIsOnTheDiskBeforeItsRowSaysSo)
{
    CSystemCallTrace trace(QStringLiteral("fsync,fdatasync,syncfs,rename,renameat,renameat2"));
    if (!trace.unavailable().isEmpty())
        GTEST_SKIP() << trace.unavailable().toStdString();
    const QString rootFile = trace.scratchPath(QStringLiteral("root"));
    ASSERT_TRUE(trace.run(QStringLiteral("durablePlacementRun"), {rootFile})) << trace.failure().toStdString();
    QFile rootName(rootFile);
    ASSERT_TRUE(rootName.open(QIODevice::ReadOnly));
    const QString root = QFile::decodeName(rootName.readAll());
    ASSERT_FALSE(root.isEmpty());

    const QList<CTracedCall>& calls = trace.calls();
    QStringList placed;
    for (int i = 0; i < calls.size(); ++i) {
        const CTracedCall& call = calls.at(i);
        if (!call.isRename())
            continue;
        const QStringList names = call.names();
        ASSERT_EQ(names.size(), 2) << call.arguments.toStdString();
        const QString from = names.at(0);
        const QString to = names.at(1);
        const QString name = QFileInfo(to).fileName();
        // Only a name of the Space's own: not a temporary, not the Space
        // file cache's keeping of a replaced copy.
        if (!to.startsWith(root + QLatin1Char('/')) || name.startsWith(QLatin1Char('~')) ||
            to.contains(QLatin1String("/.tmp$/")))
            continue;
        placed.append(to.mid(root.size() + 1));
        SCOPED_TRACE(to.toStdString());
        bool bytesFirst = false;
        for (int j = 0; j < i && !bytesFirst; ++j)
            bytesFirst = calls.at(j).isForcingOf(from);
        EXPECT_TRUE(bytesFirst) << "the bytes were not forced before the name";
        // Before the next commit of the database: the folder forced.
        const QString folder = QFileInfo(to).absolutePath();
        bool folderForced = false;
        bool committed = false;
        for (int j = i + 1; j < calls.size() && !committed; ++j) {
            const CTracedCall& later = calls.at(j);
            if (later.name == QLatin1String("syncfs") || later.isForcingOf(folder))
                folderForced = true;
            committed = later.isForcing() && later.fdPath().endsWith(QLatin1String("-wal"));
            if (committed)
                EXPECT_TRUE(folderForced) << "the database committed before the folder was forced";
        }
        EXPECT_TRUE(committed) << "no commit followed the rename";
    }
    placed.sort();
    QStringList expected;
    for (int i = 0; i < kNewFiles; ++i)
        expected.append(newName(i));
    for (int i = 0; i < kNewVersions; ++i)
        expected.append(QStringLiteral("changed%1.txt").arg(i));
    expected.sort();
    EXPECT_EQ(placed, expected);
    // The new folder's name too, forced before its row and anything in it.
    bool folderForced = false;
    bool folderRecorded = false;
    for (const CTracedCall& call : calls) {
        if (call.arguments.contains(root + QStringLiteral("/docs/")))
            break;
        if (call.isForcingOf(root))
            folderForced = true;
        else if (folderForced && call.isForcing() && call.fdPath().endsWith(QLatin1String("-wal")))
            folderRecorded = true;
    }
    EXPECT_TRUE(folderForced && folderRecorded);
}

class DurablePlacementBatch : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(world.isValid()); }
    COfflineAvailableWorld world;
};

// A batch that cannot place everything: what a user put at a place
// meanwhile stays and the version is not recorded there; a version taken out
// of the Space file cache goes back into it when the batch is never forced.
TEST_F(DurablePlacementBatch, aPlaceTakenMeanwhileAndAStopLoseNothing)
{
    const QByteArray bytes("received");
    const QByteArray package = world.cachePackage(11, bytes);
    ASSERT_FALSE(package.isEmpty());
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("a.txt"), kKeptOffline,
                                                11, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, package, 0, bytes));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(12, QStringLiteral("/"), QStringLiteral("b.txt"), kKeptOffline,
                                                13, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(13, 12, package, 0, bytes));
    CSpaceFileCacheManager* cache = CSpaceFileCacheManager::instance();
    ASSERT_TRUE(world.writeFile(QStringLiteral("kept"), "only copy"));
    ASSERT_TRUE(cache->moveIn(COfflineAvailableWorld::kSpaceID, CPath(world.root() + QStringLiteral("/kept")),
                              entryName(13).toLatin1(), false));

    {
        CRunnableOps ops(world.space().data(), nullptr);
        ops.beginPlacementBatch();
        for (quint32 id : {10u, 12u}) {
            CDBFile file = CDBFile::getEntryByID(id);
            CDBVersion version = CDBVersion::getEntryByID(id + 1);
            ASSERT_TRUE(ops.unPurgeFileVersion(file, version));
        }
        EXPECT_EQ(ops.pendingPlacements(), 2);
        // Nothing is under its name, nor recorded, before the batch's forcing.
        EXPECT_FALSE(world.exists(QStringLiteral("a.txt")));
        EXPECT_EQ(COfflineAvailableWorld::inFS(10), 0u);
        ASSERT_TRUE(world.writeFile(QStringLiteral("b.txt"), "the user's"));
        EXPECT_FALSE(ops.flushPlacements());
        EXPECT_EQ(ops.getStatus(), CFSDBOperations::Delay);
    }
    EXPECT_EQ(world.readFile(QStringLiteral("a.txt")), bytes);
    EXPECT_EQ(COfflineAvailableWorld::inFS(10), 11u);
    EXPECT_EQ(world.readFile(QStringLiteral("b.txt")), QByteArray("the user's"));
    EXPECT_EQ(COfflineAvailableWorld::inFS(12), 0u);
    // The content from the Space file cache went back there, nothing else
    // of the program's is left in the folder.
    EXPECT_TRUE(cache->exists(COfflineAvailableWorld::kSpaceID, entryName(13).toLatin1()));
    const QStringList left = QDir(world.root()).entryList(QStringList{QStringLiteral("~*")},
                                                           QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();

    // A batch given up before its forcing (a stop, an error on the way out)
    // leaves its rows as they were and the cache's content in the cache.
    ASSERT_TRUE(QFile::remove(world.root() + QStringLiteral("/b.txt")));
    {
        CRunnableOps ops(world.space().data(), nullptr);
        ops.beginPlacementBatch();
        CDBFile file = CDBFile::getEntryByID(12);
        CDBVersion version = CDBVersion::getEntryByID(13);
        ASSERT_TRUE(ops.unPurgeFileVersion(file, version));
        EXPECT_EQ(ops.pendingPlacements(), 1);
        EXPECT_FALSE(cache->exists(COfflineAvailableWorld::kSpaceID, entryName(13).toLatin1()));
        ops.m_Runnable = false;
        EXPECT_FALSE(ops.flushPlacements());
        EXPECT_EQ(ops.getStatus(), CFSDBOperations::Abort);
    }
    EXPECT_FALSE(world.exists(QStringLiteral("b.txt")));
    EXPECT_EQ(COfflineAvailableWorld::inFS(12), 0u);
    EXPECT_TRUE(cache->exists(COfflineAvailableWorld::kSpaceID, entryName(13).toLatin1()));
    EXPECT_TRUE(QDir(world.root())
                    .entryList(QStringList{QStringLiteral("~*")}, QDir::Files | QDir::Hidden | QDir::System)
                    .isEmpty());
}

// The received files on a disk whose power goes once the task has recorded
// them: after the cut the disk holds every one of them as the rows say, new
// files and new versions alike, so the first scan after the start finds
// nothing to send but what the user really did while the program was
// stopped: the one file deleted then goes out as a deletion, nothing else.
TEST(DurablePlacement, aPowerCutAfterTheRowsLeavesWhatTheySay)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    CTestCutDisk disk(scratch.filePath(QStringLiteral("disk")), 64 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString root = disk.path() + QStringLiteral("/Space");
    ASSERT_TRUE(QDir().mkpath(root));
    COfflineAvailableWorld world({{QStringLiteral("SpaceRoot"), root}});
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(addReceived(world, root));
    // The older copies were on the disk long before.
    ASSERT_TRUE(disk.syncAll());
    // A copy of a received version put in place just now and not recorded
    // yet (the user's own, or one a stopped run left): the task takes it in.
    const QByteArray adopted("found in place");
    const QByteArray package = world.cachePackage(301, adopted);
    ASSERT_FALSE(package.isEmpty());
    ASSERT_TRUE(COfflineAvailableWorld::addFile(300, QStringLiteral("/"), QStringLiteral("adopted.txt"),
                                                kKeptOffline, 301, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(301, 300, package, 0, adopted));
    ASSERT_TRUE(writeAt(root, QStringLiteral("adopted.txt"), adopted));
    ASSERT_TRUE(stampAsVersion(root + QStringLiteral("/adopted.txt")));

    world.task().run();
    ASSERT_TRUE(allReceived(root));
    ASSERT_EQ(COfflineAvailableWorld::inFS(300), 301u);

    ASSERT_TRUE(disk.cut()) << disk.why().toStdString();
    EXPECT_TRUE(allReceived(root));
    EXPECT_EQ(readAt(root, QStringLiteral("adopted.txt")), adopted);

    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/docs/new7.txt")));
    CSpace* space = world.space().data();
    space->triggerScan(CScanJob(CScanJob::ST_Manual, 0, false));
    space->enterPerformScan();
    CScanner scanner(space, nullptr);
    bool changes = false;
    const bool scanned = scanner.process(&changes);
    space->exitPerformScan();
    ASSERT_TRUE(scanned);
    bool ok = false;
    QStringList found;
    for (const CEvent& event : CFSDBWorld::storedFsEvents(&ok))
        found << QStringLiteral("%1 %2").arg(event.getEventType()).arg(event.toString().left(200));
    ASSERT_TRUE(ok);
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    const QList<CEvent> events = CFSDBWorld::storedFsEvents(&ok);
    EXPECT_EQ(events.first().getEventType(), CEventType::ET_FS_FileDeleted);
    EXPECT_EQ(events.first().m_FSFileDeletedEvent.getName(), QStringLiteral("new7.txt"));
}

// A move on disk: its new name is on the disk before the rows that record
// it, whether it was applied alone or in a batch of moves forced together
// before the batch's commit.
TEST(DurablePlacement, aMoveOnDiskSurvivesAPowerCutOnceItsRowsMayCommit)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    CTestCutDisk disk(scratch.filePath(QStringLiteral("disk")), 64 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString root = disk.path() + QStringLiteral("/Space");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/to")));
    COfflineAvailableWorld world({{QStringLiteral("SpaceRoot"), root}});
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(COfflineAvailableWorld::addFile(9, QStringLiteral("/"), QStringLiteral("to"), kDirectory, 0,
                                                0xFFFFFFFFu));
    const QStringList names{QStringLiteral("alone.txt"), QStringLiteral("batched1.txt"),
                            QStringLiteral("batched2.txt")};
    for (int i = 0; i < names.size(); ++i) {
        const quint32 file = 400 + 2 * i;
        ASSERT_TRUE(COfflineAvailableWorld::addFile(file, QStringLiteral("/"), names.at(i), 0, file + 1, file + 1));
        ASSERT_TRUE(COfflineAvailableWorld::addVersion(file + 1, file, QByteArray(), 0, names.at(i).toLatin1()));
        ASSERT_TRUE(writeAt(root, names.at(i), names.at(i).toLatin1()));
        ASSERT_TRUE(stampAsVersion(root + QLatin1Char('/') + names.at(i)));
    }
    ASSERT_TRUE(disk.syncAll());

    CRunnableOps ops(world.space().data(), nullptr);
    const auto move = [&](int i) {
        CDBFile source = CDBFile::getEntryByID(400 + 2 * i);
        CDBFile target = source;
        target.setPath(QStringLiteral("/to/"));
        return ops.moveFileInFS(source, target);
    };
    ASSERT_TRUE(move(0));
    ops.batchNameForcing(true);
    ASSERT_TRUE(move(1));
    ASSERT_TRUE(move(2));
    // Where the batch's commit would follow.
    ops.batchNameForcing(false);

    ASSERT_TRUE(disk.cut()) << disk.why().toStdString();
    for (const QString& name : names) {
        EXPECT_EQ(readAt(root, QStringLiteral("to/") + name), name.toLatin1()) << qPrintable(name);
        EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + name)) << qPrintable(name);
    }
}

// A folder whose names cannot be forced (here one its mode keeps unreadable)
// keeps the move's rows back, as every forcing that fails does: alone, the
// move waits, standing on disk, and the next try forces the names and lets
// the rows follow; in a batch, its end finds the failure out.
TEST(DurablePlacement, aMoveWhoseNamesCannotBeForcedKeepsItsRowsBack)
{
    COfflineAvailableWorld world;
    ASSERT_TRUE(world.isValid());
    const QString root = world.root();
    const QString to = root + QStringLiteral("/to");
    ASSERT_TRUE(QDir().mkpath(to));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(9, QStringLiteral("/"), QStringLiteral("to"), kDirectory, 0,
                                                0xFFFFFFFFu));
    const QStringList names{QStringLiteral("alone.txt"), QStringLiteral("batched.txt")};
    for (int i = 0; i < names.size(); ++i) {
        const quint32 file = 500 + 2 * i;
        ASSERT_TRUE(COfflineAvailableWorld::addFile(file, QStringLiteral("/"), names.at(i), 0, file + 1, file + 1));
        ASSERT_TRUE(COfflineAvailableWorld::addVersion(file + 1, file, QByteArray(), 0, names.at(i).toLatin1()));
        ASSERT_TRUE(writeAt(root, names.at(i), names.at(i).toLatin1()));
        ASSERT_TRUE(stampAsVersion(root + QLatin1Char('/') + names.at(i)));
    }
    // Names may go in, but the folder cannot be opened to be forced.
    ASSERT_EQ(::chmod(QFile::encodeName(to).constData(), 0300), 0);
    auto bypass = std::make_unique<CWithoutFileBypass>();
    if (!bypass->refusesUnreadable(root))
        GTEST_SKIP() << "unreadable folders stay readable here";
    CRunnableOps ops(world.space().data(), nullptr);
    const auto move = [&](int i) {
        CDBFile source = CDBFile::getEntryByID(500 + 2 * i);
        CDBFile target = source;
        target.setPath(QStringLiteral("/to/"));
        return ops.moveFileInFS(source, target);
    };

    EXPECT_FALSE(move(0));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Delay);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/alone.txt")));
    ops.batchNameForcing(true);
    EXPECT_TRUE(move(1));
    ops.batchNameForcing(false);
    EXPECT_TRUE(ops.takeNameForcingFailure());
    EXPECT_FALSE(ops.takeNameForcingFailure());

    // The folder readable again (and the moved file, whose version's mode
    // this world leaves empty, readable as root reads it).
    ASSERT_EQ(::chmod(QFile::encodeName(to).constData(), 0700), 0);
    bypass.reset();
    EXPECT_TRUE(move(0));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Skip);
    EXPECT_FALSE(ops.takeNameForcingFailure());
    EXPECT_EQ(readAt(root, QStringLiteral("to/alone.txt")), QByteArrayLiteral("alone.txt"));
}

// The person renames the target folder back while a batch of moves goes on:
// what the moves wrote there went with it, and the batch forces the folder
// that holds the rename instead of counting a failure (its rows then go in,
// and the scan reports the rename).
TEST(DurablePlacement, aFolderRenamedAwayBeforeItsBatchIsForcedIsNoFailure)
{
    COfflineAvailableWorld world;
    ASSERT_TRUE(world.isValid());
    const QString root = world.root();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/to")));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(9, QStringLiteral("/"), QStringLiteral("to"), kDirectory, 0,
                                                0xFFFFFFFFu));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(500, QStringLiteral("/"), QStringLiteral("a.txt"), 0, 501, 501));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(501, 500, QByteArray(), 0, "a.txt"));
    ASSERT_TRUE(writeAt(root, QStringLiteral("a.txt"), "a.txt"));
    ASSERT_TRUE(stampAsVersion(root + QStringLiteral("/a.txt")));
    CRunnableOps ops(world.space().data(), nullptr);
    CDBFile source = CDBFile::getEntryByID(500);
    CDBFile target = source;
    target.setPath(QStringLiteral("/to/"));

    ops.batchNameForcing(true);
    EXPECT_TRUE(ops.moveFileInFS(source, target));
    ASSERT_TRUE(QDir().rename(root + QStringLiteral("/to"), root + QStringLiteral("/to-back")));
    ops.batchNameForcing(false);
    EXPECT_FALSE(ops.takeNameForcingFailure());
    EXPECT_EQ(readAt(root, QStringLiteral("to-back/a.txt")), QByteArrayLiteral("a.txt"));
}
