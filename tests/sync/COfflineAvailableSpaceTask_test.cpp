// The offline-available task on a real Space with a real root folder and a
// real version cache: what a run takes out of the folder, what it brings
// back, what it queues for download, how it walks long selections, how it
// tidies the offline cache, when it changes the phase and when it comes back.
#include "CArchiveWorld.h"
#include "CFSDBOperationsWorld.h"
#include "COfflineAvailableWorld.h"

#include "core/CTaskCoordinator.h"
#include "db/CDBTransactionGuard.h"
#include "support/CLogCapture.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"
#include "transfer/ATransfer.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Task = COfflineAvailableSpaceTask;

// A folder whose entries cannot be removed, not even by root, while the
// object lives: the file system's immutable attribute. Not every file
// system or container grants it; isSet() tells.
class CImmutableFolder
{
public:
    explicit CImmutableFolder(const QString& path) : m_Path(path) { m_Set = change(true); }
    ~CImmutableFolder()
    {
        if (m_Set)
            change(false);
    }
    CImmutableFolder(const CImmutableFolder&) = delete;
    CImmutableFolder& operator=(const CImmutableFolder&) = delete;

    bool isSet() const { return m_Set; }
    void release()
    {
        if (m_Set && change(false))
            m_Set = false;
    }

private:
    bool change(bool on) const
    {
        const int fd = ::open(QFile::encodeName(m_Path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString m_Path;
    bool m_Set = false;
};

class OfflineTask : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(world.isValid()); }
    CSpace* space() { return world.space().data(); }
    CRecordingOfflineTask& task() { return world.task(); }
    // File 10 is on disk as version 11: the version's bytes and fingerprint.
    void expectFileHoldsVersion11(const QString& relative, const QByteArray& bytes)
    {
        const QByteArray onDisk = world.readFile(relative);
        EXPECT_EQ(onDisk, bytes);
        EXPECT_EQ(QCryptographicHash::hash(onDisk, QCryptographicHash::Md5),
                  CTestSpaces::scalar(QStringLiteral("SELECT Fingerprint FROM tbl_version WHERE ID = 11")).toByteArray());
        EXPECT_EQ(COfflineAvailableWorld::inFS(10), 11u);
    }

    // "docs/report.txt" (file 10, in folder 9, both offline-available,
    // neither on disk yet) whose version 11 holds `bytes`, its blob in this
    // disk's cache.
    bool addCachedReport(const QByteArray& bytes)
    {
        const QByteArray package = world.cachePackage(11, bytes);
        return !package.isEmpty() &&
               COfflineAvailableWorld::addFile(10, QStringLiteral("/docs/"), QStringLiteral("report.txt"),
                                               kOfflineAvailable, 11, 0) &&
               COfflineAvailableWorld::addVersion(11, 10, package, 0, bytes) &&
               COfflineAvailableWorld::addFile(9, QStringLiteral("/"), QStringLiteral("docs"),
                                               kDirectory | kOfflineAvailable, 0, 0);
    }

    // `bytes` appended to the current package as entry `entry`, as an
    // upload would be; the package's ID, empty when it failed.
    static QByteArray appendToPackage(const QTemporaryDir& sources, quint32 file, const QString& entry,
                                      const QByteArray& bytes)
    {
        const QString source = sources.filePath(QString::number(file));
        QFile out(source);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return QByteArray();
        out.close();
        QByteArray package;
        QByteArray hash;
        if (!CArchiveManager::instance()->copyToArchive(nullptr, COfflineAvailableWorld::kSpaceID, CPath(source),
                                                        entry, package, hash, false))
            return QByteArray();
        return package;
    }

    COfflineAvailableWorld world;
};

TEST(OfflineTaskWishes, asapAlwaysWinsAndAMinuteNeverReplacesIt)
{
    struct Case
    {
        QList<Task::RescheduleInterval> wishes;
        Task::RescheduleInterval result;
    } const cases[] = {
        {{Task::RescheduleOneMinute}, Task::RescheduleOneMinute},
        {{Task::RescheduleAsap, Task::RescheduleOneMinute}, Task::RescheduleAsap},
        {{Task::RescheduleOneMinute, Task::RescheduleAsap}, Task::RescheduleAsap},
        {{Task::RescheduleOneMinute, Task::RescheduleNone}, Task::RescheduleOneMinute},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Task> task(CTask::create<Task>(3u));
        for (Task::RescheduleInterval wish : c.wishes)
            task->setRescheduleInterval(wish);
        EXPECT_EQ(task->getRescheduleInterval(), c.result);
    }
    std::unique_ptr<Task> task(CTask::create<Task>(3u));
    EXPECT_FALSE(task->failAndReschedule());
    EXPECT_EQ(task->getRescheduleInterval(), Task::RescheduleOneMinute);
}

TEST_F(OfflineTask, nothingToDoLooksAgainInFiveMinutesAndWorkInOne)
{
    task().run();
    EXPECT_EQ(task().schedules, QList<qint64>{300000});

    // A file nobody keeps offline leaves the folder; its row stays.
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("a.txt"), 0, 11, 11));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, resourceID('A'), 0));
    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt")));
    task().run();
    EXPECT_EQ(task().schedules, QList<qint64>{60000});
    EXPECT_FALSE(world.exists(QStringLiteral("a.txt")));
    EXPECT_EQ(COfflineAvailableWorld::inFS(10), 0u);

    task().run();
    EXPECT_EQ(task().schedules, QList<qint64>{300000});
}

TEST_F(OfflineTask, aFileWithAnUnarchivedLocalChangeKeepsItsContentAndRows)
{
    // The current version is delayed: its content exists only in the folder.
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("draft.txt"), 0, 11, 11));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, QByteArray(""), 0, "local edit"));
    ASSERT_TRUE(world.writeFile(QStringLiteral("draft.txt"), "local edit"));
    task().run();
    EXPECT_EQ(world.readFile(QStringLiteral("draft.txt")), QByteArray("local edit"));
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE ID = 11")), 1);
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE ID = 10")), 1);
    EXPECT_EQ(COfflineAvailableWorld::inFS(10), 11u);
    EXPECT_EQ(task().schedules, QList<qint64>{60000});

    // Once the archiver has taken it in, the purge goes ahead.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET ResourceID = ? WHERE ID = 11"),
                                  {resourceID('D')}));
    task().run();
    EXPECT_FALSE(world.exists(QStringLiteral("draft.txt")));
    EXPECT_EQ(COfflineAvailableWorld::inFS(10), 0u);
}

TEST_F(OfflineTask, foldersAboveOfflineContentStayAndTheOthersGoDeepestFirst)
{
    // /x/ holds nothing itself but /x/y/ holds an offline file; /a/b/c/ is
    // an offline folder, which keeps /a/b/ and /a/ too.
    struct Folder
    {
        quint32 id;
        const char* path;
        const char* name;
        quint32 flags;
    } const folders[] = {
        {20, "/", "x", kDirectory},          {21, "/x/", "y", kDirectory},
        {22, "/", "z", kDirectory},          {23, "/z/", "w", kDirectory},
        {24, "/", "a", kDirectory},          {25, "/a/", "b", kDirectory},
        {26, "/a/b/", "c", kDirectory | kOfflineAvailable},
    };
    for (const Folder& f : folders) {
        ASSERT_TRUE(COfflineAvailableWorld::addFile(f.id, QString::fromLatin1(f.path), QString::fromLatin1(f.name),
                                                    f.flags, 0, 1));
        ASSERT_TRUE(QDir().mkpath(world.root() + QString::fromLatin1(f.path) + QString::fromLatin1(f.name)));
    }
    ASSERT_TRUE(COfflineAvailableWorld::addFile(30, QStringLiteral("/x/y/"), QStringLiteral("keep.txt"),
                                                kOfflineAvailable, 31, 31));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(31, 30, resourceID('K'), 0));
    ASSERT_TRUE(world.writeFile(QStringLiteral("x/y/keep.txt")));

    task().run();
    for (const char* kept : {"x", "x/y", "x/y/keep.txt", "a", "a/b", "a/b/c"})
        EXPECT_TRUE(world.exists(QString::fromLatin1(kept))) << kept;
    EXPECT_FALSE(world.exists(QStringLiteral("z")));
    EXPECT_EQ(COfflineAvailableWorld::inFS(22), 0u);
    EXPECT_EQ(COfflineAvailableWorld::inFS(23), 0u);
    EXPECT_EQ(COfflineAvailableWorld::inFS(20), 1u);
}

TEST_F(OfflineTask, aVersionFromTheCacheReachesTheFolder)
{
    // The version another member made, its blob in this disk's cache.
    const QByteArray bytes("made by another member");
    ASSERT_TRUE(addCachedReport(bytes));

    task().run();
    expectFileHoldsVersion11(QStringLiteral("docs/report.txt"), bytes);
}

// The files of one pass whose blobs share a package (as the user's own
// uploads do) come out of it opened once: each byte for byte under its
// own name, whatever characters the name holds, the blob of a version
// whose ID is another's in other case its own, and a version whose blob
// the package lacks stays out of the folder without keeping the others out.
TEST_F(OfflineTask, theFilesOfOnePackageComeOutOfItOpenedOnceEachByteForByte)
{
    QByteArray large(150000, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 3);
    const struct
    {
        quint32 file;
        QString name;
        QByteArray bytes;
        bool inPackage;
        QString globalID;  // empty: the version's usual one
    } files[] = {
        {30, QStringLiteral("plain.txt"), QByteArray("plain"), true, QString()},
        {32, QStringLiteral("ünï cödé #1 %20 'q' (x) [y] & ;.txt"), QByteArray("odd name"), true, QString()},
        {34, QStringLiteral("lacking.txt"), QByteArray("not in the package"), false, QString()},
        {36, QStringLiteral("large.bin"), large, true, QString()},
        {38, QStringLiteral("empty"), QByteArray(), true, QString()},
        {40, QStringLiteral("upper.txt"), QByteArray("upper"), true, entryName(99)},
        {42, QStringLiteral("lower.txt"), QByteArray("lower"), true, QStringLiteral("v") + entryName(99).mid(1)},
    };
    CVersionCache* cache = space()->getArchiveCache();
    ASSERT_TRUE(cache);
    QTemporaryDir sources;
    QByteArray package;
    for (const auto& f : files) {
        const QString entry = f.globalID.isEmpty() ? entryName(int(f.file + 1)) : f.globalID;
        if (f.inPackage) {
            const QByteArray took = appendToPackage(sources, f.file, entry, f.bytes);
            ASSERT_FALSE(took.isEmpty()) << f.file;
            ASSERT_TRUE(package.isEmpty() || took == package) << f.file;
            package = took;
        }
    }
    ASSERT_TRUE(cache->endPackage(package, false));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(9, QStringLiteral("/"), QStringLiteral("docs"),
                                                kDirectory | kOfflineAvailable, 0, 0));
    for (const auto& f : files) {
        ASSERT_TRUE(COfflineAvailableWorld::addFile(f.file, QStringLiteral("/docs/"), f.name, kOfflineAvailable,
                                                    f.file + 1, 0));
        ASSERT_TRUE(COfflineAvailableWorld::addVersion(f.file + 1, f.file, package, 0, f.bytes));
        if (!f.globalID.isEmpty())
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET GlobalID = ? WHERE ID = ?"),
                                          {f.globalID.toLatin1(), f.file + 1}));
    }

    const quint64 opens = cache->packageOpensForReading();
    task().run();
    EXPECT_EQ(cache->packageOpensForReading(), opens + 1);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name.toStdString());
        const QString relative = QStringLiteral("docs/") + f.name;
        if (!f.inPackage) {
            EXPECT_FALSE(world.exists(relative));
            EXPECT_EQ(COfflineAvailableWorld::inFS(f.file), 0u);
            continue;
        }
        EXPECT_EQ(world.readFile(relative), f.bytes);
        EXPECT_EQ(COfflineAvailableWorld::inFS(f.file), f.file + 1);
    }
    // Nothing half-made is left beside them.
    EXPECT_EQ(QDir(world.root() + QStringLiteral("/docs")).entryList(QDir::Files | QDir::Hidden).size(), 6);
}

// While another task of the Space's files (the synchroniser taking in the
// user's uploads) waits for the coordinator, a pass places a few files and
// lets it go, and the next pass places the rest; with nobody waiting, and
// in a restore, which keeps a cursor of its own, a pass places all it finds.
TEST_F(OfflineTask, aPassGivesTheCoordinatorBackToAWaitingTaskAfterAFewFiles)
{
    constexpr quint32 kFiles = 60;
    QTemporaryDir sources;
    for (quint32 i = 0; i < kFiles; ++i) {
        const quint32 file = 100 + 2 * i;
        const QByteArray bytes = QByteArray("upload ") + QByteArray::number(file);
        const QByteArray package = appendToPackage(sources, file, entryName(int(file + 1)), bytes);
        ASSERT_FALSE(package.isEmpty()) << file;
        ASSERT_TRUE(COfflineAvailableWorld::addFile(file, QStringLiteral("/"), QStringLiteral("u%1").arg(file),
                                                    kOfflineAvailable, file + 1, 0));
        ASSERT_TRUE(COfflineAvailableWorld::addVersion(file + 1, file, package, 0, bytes));
    }
    const auto takeAllOut = [&] {
        for (quint32 i = 0; i < kFiles; ++i)
            QFile::remove(world.root() + QStringLiteral("/u%1").arg(100 + 2 * i));
        return CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = 0 WHERE ID >= 100"));
    };
    const auto placed = [] {
        return COfflineAvailableWorld::count(
            QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE ID >= 100 AND CurrentVersionIDInFS = CurrentVersionID"));
    };

    CTaskCoordinator* coordinator = space()->getSyncCoordinator();
    ASSERT_TRUE(coordinator);
    const std::unique_ptr<CRecordingOfflineTask> other(
        CTask::create<CRecordingOfflineTask>(COfflineAvailableWorld::kSpaceID));
    CTask* const waiter = other.get();
    const auto runWithAWaiter = [&] {
        // The task holds the coordinator as its run will, and the other
        // stands in line for it.
        ASSERT_TRUE(coordinator->lockCoordinator(&task()));
        ASSERT_FALSE(coordinator->lockCoordinator(waiter));
        task().run();
        coordinator->removeFromCoordinator(waiter);
        coordinator->unlockCoordinator(&task());
    };

    runWithAWaiter();
    const int first = placed();
    EXPECT_GE(first, 20);
    EXPECT_LT(first, int(kFiles));
    EXPECT_EQ(task().schedules, QList<qint64>{-1});

    // A restore places every file it found, waiter or not.
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_IN_FS));
    ASSERT_TRUE(takeAllOut());
    runWithAWaiter();
    EXPECT_EQ(placed(), int(kFiles));
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_ACTIVE));

    // Outside a restore with nobody waiting: the whole selection at once.
    ASSERT_TRUE(takeAllOut());
    task().run();
    EXPECT_EQ(placed(), int(kFiles));
    for (quint32 i = 0; i < kFiles; i += 17) {
        const quint32 file = 100 + 2 * i;
        EXPECT_EQ(world.readFile(QStringLiteral("u%1").arg(file)), QByteArray("upload ") + QByteArray::number(file));
    }
}

// A Space folder restored from a backup older than the log: its scan marks
// a file that holds an older version's bytes as holding that version, and
// one the copy lacks as not on disk. The task puts the current version in
// both places; the older copy leaves the folder only once the current one
// stands whole beside it.
TEST_F(OfflineTask, aRestoredCopysOlderOrMissingFileGetsTheCurrentVersion)
{
    const QByteArray current("the log's current bytes");
    const QByteArray older("the backup's bytes");
    ASSERT_TRUE(addCachedReport(current));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(8, 10, world.cachePackage(8, older), 0, older, 1));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET VersionNo = 2 WHERE ID = 11")));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(20, QStringLiteral("/"), QStringLiteral("after-backup.txt"),
                                                kOfflineAvailable, 21, 0));
    const QByteArray added("added after the backup");
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(21, 20, world.cachePackage(21, added), 0, added));
    // The copy as its scan left it.
    ASSERT_TRUE(world.writeFile(QStringLiteral("docs/report.txt"), older));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = 8 WHERE ID = 10")));

    task().run();
    expectFileHoldsVersion11(QStringLiteral("docs/report.txt"), current);
    EXPECT_EQ(world.readFile(QStringLiteral("after-backup.txt")), added);
    EXPECT_EQ(COfflineAvailableWorld::inFS(20), 21u);
}

// A snapshot that is only asked for waits for its quiet moment: the files
// already fetched go on landing in the folder meanwhile. Once the snapshot
// really runs, the task stays out.
TEST_F(OfflineTask, aVersionReachesTheFolderWhileASnapshotWaitsButNotWhileOneRuns)
{
    const QByteArray bytes("made by another member");
    ASSERT_TRUE(addCachedReport(bytes));

    space()->setSnapshotInProgress(true);
    ASSERT_FALSE(space()->isOfflineAvailableSpaceTaskRunnable());
    task().run();
    EXPECT_TRUE(task().schedules.isEmpty());
    EXPECT_FALSE(world.exists(QStringLiteral("docs/report.txt")));
    EXPECT_EQ(COfflineAvailableWorld::inFS(10), 0u);

    space()->setSnapshotInProgress(false);
    space()->setSnapshotRequested(true);
    task().run();
    expectFileHoldsVersion11(QStringLiteral("docs/report.txt"), bytes);
    space()->setSnapshotRequested(false);
}

TEST_F(OfflineTask, aDownloadedVersionOfAnotherMemberReachesTheFolder)
{
    // The blob as the other member's client uploads it: its package written
    // out encrypted, then gone from this disk as if it had never been here.
    const QByteArray bytes("uploaded by another member");
    const QByteArray package = world.cachePackage(11, bytes);
    ASSERT_FALSE(package.isEmpty());
    QByteArray hash;
    bool present = false;
    qint64 size = 0;
    ASSERT_TRUE(space()->getArchiveCache()->copyOutAndEncrypt(nullptr, package, hash, present, size));
    ASSERT_TRUE(present);
    QFile uploaded(space()->getTransferOutPath(QString::fromLatin1(package)).absolutePathAndName());
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    const QByteArray blob = uploaded.readAll();
    uploaded.close();
    ASSERT_EQ(blob.size(), size);
    ASSERT_TRUE(uploaded.remove());
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_package")));
    ASSERT_TRUE(QFile::remove(
        CArchiveManager::instance()->packageFile(COfflineAvailableWorld::kSpaceGlobalID, package).absolutePathAndName()));

    // The incoming version of an offline-available file, not yet on disk;
    // its blob arrives in the transfer-in folder and is handed in.
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("report.txt"),
                                                kOfflineAvailable, 11, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, package, CDBVersionFlag::Received, bytes));
    const QString transferIn = space()->getTransferInPath(QString::fromLatin1(package)).absolutePathAndName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(transferIn).absolutePath()));
    QFile downloaded(transferIn);
    ASSERT_TRUE(downloaded.open(QIODevice::WriteOnly) && downloaded.write(blob) == blob.size());
    downloaded.close();
    bool badBlob = false;
    ASSERT_TRUE(CArchiveManager::instance()->downloadComplete(nullptr, COfflineAvailableWorld::kSpaceID, package,
                                                              false, 0, badBlob));
    EXPECT_FALSE(badBlob);

    task().run();
    expectFileHoldsVersion11(QStringLiteral("report.txt"), bytes);
}

TEST_F(OfflineTask, missingBlobsAreQueuedOnceAndWithoutDownloadsOnlyCachedOnesAreUsed)
{
    const QByteArray cached = world.cachePackage(11, "cached");
    ASSERT_FALSE(cached.isEmpty());
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("cached.txt"),
                                                kOfflineAvailable, 11, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, cached, 0, "cached"));
    // Two files of one blob, and a pinned old version of a third file.
    ASSERT_TRUE(COfflineAvailableWorld::addFile(12, QStringLiteral("/"), QStringLiteral("m1.txt"), kOfflineAvailable,
                                                13, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(13, 12, resourceID('M'), 0, "missing"));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(14, QStringLiteral("/"), QStringLiteral("m2.txt"), kOfflineAvailable,
                                                15, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(15, 14, resourceID('M'), 0, "missing"));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(16, QStringLiteral("/"), QStringLiteral("p.txt"), 0, 18, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(17, 16, resourceID('P'), kVersionOffline, "old"));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(18, 16, resourceID('Q'), 0, "new", 2));

    // No downloads allowed: the cached file comes back, nothing is queued.
    ASSERT_TRUE(space()->setDownloadNetworkConnection(CNetworkState::NC_None));
    task().run();
    EXPECT_EQ(world.readFile(QStringLiteral("cached.txt")), QByteArray("cached"));
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 0);
    EXPECT_EQ(COfflineAvailableWorld::inFS(12), 0u);

    ASSERT_TRUE(space()->setDownloadNetworkConnection(CNetworkState::NC_Any));
    task().run();
    const QList<QByteArray> queued = [] {
        QList<QByteArray> ids;
        for (char c : {'M', 'P'})
            if (COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE "
                                                             "ResourceID = ?"),
                                              {resourceID(c)}) == 1)
                ids.append(resourceID(c));
        return ids;
    }();
    EXPECT_EQ(queued, (QList<QByteArray>{resourceID('M'), resourceID('P')}));
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 2);
}

TEST_F(OfflineTask, longUnpurgePassesKeepACursorAndOtherPassesStartOver)
{
    // Pinned versions of files nobody keeps offline: each row is cheap.
    auto addPinned = [](quint32 n) {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return false;
        for (quint32 i = 0; i < n; ++i) {
            const quint32 file = 1000 + 2 * i;
            if (!COfflineAvailableWorld::addFile(file, QStringLiteral("/"), QStringLiteral("f%1").arg(i), 0,
                                                 file + 1, 0) ||
                !COfflineAvailableWorld::addVersion(file + 1, file, resourceID('R'), kVersionOffline))
                return false;
        }
        return guard.commit();
    };
    ASSERT_TRUE(addPinned(4001));

    // Outside the unpurge phases: a full batch asks again at once, no cursor.
    task().run();
    EXPECT_EQ(task().schedules, QList<qint64>{-1});
    EXPECT_EQ(task().getLastUnpurgedFileID(), 0u);

    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_IN_FS));
    task().run();
    EXPECT_EQ(task().schedules, QList<qint64>{-1});
    EXPECT_EQ(task().getLastUnpurgedFileID(), 1000u + 2 * 3999);
    EXPECT_EQ(space()->getPhase(), CSpace::P_UNPURGING_SPACE_IN_FS);

    // The rest, then the pass is complete.
    task().run();
    EXPECT_EQ(task().getLastUnpurgedFileID(), 0u);
    EXPECT_EQ(space()->getPhase(), CSpace::P_ACTIVE);
}

TEST_F(OfflineTask, anEmptyBackupFolderEndsTheBackupPhaseBeforeAnyStep)
{
    ASSERT_TRUE(QDir().mkpath(world.backup() + QStringLiteral("/empty")));
    ASSERT_TRUE(space()->setBackupSpaceRootInDB(CPath(world.backup())));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(12, QStringLiteral("/"), QStringLiteral("m.txt"), kOfflineAvailable,
                                                13, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(13, 12, resourceID('M'), 0));
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_FROM_BACKUP,
                                                 CSpace::PF_MoveFilesFromBackupInFS));
    task().run();
    // Already in phase 24 when the downloads were looked at (in 26 the
    // content would have come from the backup folder); the pass then ran
    // through and the Space is active.
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 1);
    EXPECT_EQ(space()->getPhase(), CSpace::P_ACTIVE);
    EXPECT_FALSE(space()->getPhaseOptions().testFlag(CSpace::PF_MoveFilesFromBackupInFS));

    // A backup folder that still holds a file is used first: no download.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_transferload")));
    QFile left(world.backup() + QStringLiteral("/left.txt"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly) && left.write("x") == 1);
    left.close();
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_FROM_BACKUP));
    ASSERT_TRUE(space()->setBackupSpaceRootInDB(CPath(world.backup())));
    CLogCapture log(CLog::LL_Debug);
    task().run();
    EXPECT_GE(log.count(QStringLiteral("skip triggering downloads")), 1);
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 0);
    EXPECT_EQ(space()->getPhase(), CSpace::P_UNPURGING_SPACE_IN_FS);
}

TEST_F(OfflineTask, aBackupPhaseWithoutABackupPathIsNotEndedBeforeTheSteps)
{
    // Without a backup path nothing says the backup is used up: the run
    // works in phase 26 (downloads allowed, as there is no folder to take
    // content from), and only its complete pass moves the Space on, to 24.
    ASSERT_TRUE(space()->getBackupSpaceRoot().isEmpty());
    ASSERT_TRUE(COfflineAvailableWorld::addFile(12, QStringLiteral("/"), QStringLiteral("m.txt"), kOfflineAvailable,
                                                13, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(13, 12, resourceID('M'), 0));
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_FROM_BACKUP,
                                                 CSpace::PF_MoveFilesFromBackupInFS));
    task().run();
    // Had the run begun by leaving the backup phase, the same complete pass
    // would have made the Space active.
    EXPECT_EQ(space()->getPhase(), CSpace::P_UNPURGING_SPACE_IN_FS);
    EXPECT_FALSE(space()->getPhaseOptions().testFlag(CSpace::PF_MoveFilesFromBackupInFS));
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 1);
}

TEST_F(OfflineTask, theCacheCleanUpJudgesOnlyVersionFolders)
{
    // A copy of a kept version (named in lower case on disk), a copy of a
    // forgotten version, and stray files above the version level.
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("a.txt"), 0, 11, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, resourceID('A'), kOfflineArchived | kVersionOffline));
    const QString kept = entryName(11);
    const QString gone = entryName(12);
    const QString cache = world.offlineCache();
    auto put = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    ASSERT_TRUE(put(cache + QLatin1Char('/') + kept.left(2) + QLatin1Char('/') + kept.toLower() + "/a.txt"));
    ASSERT_TRUE(put(cache + QLatin1Char('/') + gone.left(2) + QLatin1Char('/') + gone + "/b.txt"));
    ASSERT_TRUE(put(cache + "/stray.txt"));
    ASSERT_TRUE(put(cache + QLatin1Char('/') + kept.left(2) + "/stray.txt"));

    EXPECT_TRUE(task().within([this] { return task().cleanupOfflineArchiveCache(); }));
    EXPECT_TRUE(QFileInfo::exists(cache + QLatin1Char('/') + kept.left(2) + QLatin1Char('/') + kept.toLower() +
                                  "/a.txt"));
    EXPECT_FALSE(QFileInfo::exists(cache + QLatin1Char('/') + gone.left(2) + QLatin1Char('/') + gone));
    EXPECT_TRUE(QFileInfo::exists(cache + "/stray.txt"));
    EXPECT_TRUE(QFileInfo::exists(cache + QLatin1Char('/') + kept.left(2) + "/stray.txt"));

    // Without any offline copy in the rows the Space's folder goes whole.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET Flags = 0")));
    EXPECT_TRUE(task().within([this] { return task().cleanupOfflineArchiveCache(); }));
    EXPECT_FALSE(QFileInfo::exists(cache));
}

TEST_F(OfflineTask, anUnpurgedSpaceWhoseOfflineCacheCannotBeTidiedStaysInItsPhase)
{
    // A copy of a version no row keeps offline: the clean-up at the end of
    // the unpurge pass must remove it, and cannot.
    const QString gone = entryName(12);
    const QString folder = world.offlineCache() + QLatin1Char('/') + gone.left(2) + QLatin1Char('/') + gone;
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile copy(folder + QStringLiteral("/b.txt"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write("x") == 1);
    copy.close();
    CImmutableFolder locked(folder);
    if (!locked.isSet())
        GTEST_SKIP() << "the file system does not let this process make a folder immutable";
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space(), CSpace::P_UNPURGING_SPACE_IN_FS));

    task().run();
    EXPECT_EQ(space()->getPhase(), CSpace::P_UNPURGING_SPACE_IN_FS);
    EXPECT_EQ(task().schedules, QList<qint64>{60000});
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/b.txt")));

    locked.release();
    task().run();
    EXPECT_EQ(space()->getPhase(), CSpace::P_ACTIVE);
    EXPECT_FALSE(QFileInfo::exists(world.offlineCache()));
}

TEST_F(OfflineTask, aTaskThatMayNotRunLeavesWithoutScheduling)
{
    space()->setEnabled(false);
    task().run();
    EXPECT_TRUE(task().schedules.isEmpty());
}

TEST_F(OfflineTask, aMissingSpaceFolderSkipsOnlyTheFolderSteps)
{
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("a.txt"), 0, 11, 11));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, resourceID('A'), 0));
    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt")));
    ASSERT_TRUE(COfflineAvailableWorld::addFile(12, QStringLiteral("/"), QStringLiteral("m.txt"), kOfflineAvailable,
                                                13, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(13, 12, resourceID('M'), 0));
    space()->setSpaceError(CSpace::E_ROOT_MISSING, false);
    task().run();
    EXPECT_TRUE(world.exists(QStringLiteral("a.txt")));
    EXPECT_EQ(COfflineAvailableWorld::inFS(10), 11u);
    EXPECT_EQ(COfflineAvailableWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 1);
    space()->unsetSpaceError(CSpace::E_ROOT_MISSING, false);
}

TEST(OfflineTaskRecovery, aPointInTimeRecoveryEndsOnlyInARunThatFindsNothing)
{
    COfflineAvailableWorld world({{QStringLiteral("Mode"), int(CSpace::M_PointInTimeRecovery)}});
    ASSERT_TRUE(world.isValid());
    CSpace* space = world.space().data();
    ASSERT_TRUE(COfflineAvailableWorld::setPhase(space, CSpace::P_UNPURGING_SPACE_IN_FS));
    // A pinned version that cannot be copied yet: work found in every run.
    ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("p.txt"), 0, 12, 0));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, resourceID('P'), kVersionOffline));
    ASSERT_TRUE(COfflineAvailableWorld::addVersion(12, 10, resourceID('Q'), 0, "new", 2));
    world.task().run();
    EXPECT_EQ(space->getPhase(), CSpace::P_UNPURGING_SPACE_IN_FS);
    EXPECT_EQ(world.task().schedules, QList<qint64>{60000});

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET Flags = 0")));
    world.task().run();
    EXPECT_EQ(space->getPhase(), CSpace::P_PIT_RECOVERED);
}

// A point-in-time restore whose state names a version the server no longer
// holds (a version count dropped it, and its blob was deleted, after the
// snapshot): the rest comes into the folder, the restore ends in its preview,
// and the activities name the file that could not come and why. Its
// look-alike, a download that failed for another reason, keeps the restore
// waiting for that file, and nothing is named.
TEST(OfflineTaskRecovery, aRestoreBringsWhatTheServerHoldsAndNamesWhatItNoLongerHolds)
{
    struct Case {
        const char* name;
        ATransfer::HostServerErrorCode answer;
        CSpace::Phase phaseAfter;
        QStringList told;
    };
    const QList<Case> cases{
        {"the server no longer holds the blob", ATransfer::eHostServerErrorFileNotFound, CSpace::P_PIT_RECOVERED,
         {QStringLiteral("/dropped.txt could not be restored.|"
                         "The server no longer holds the content of this version.")}},
        {"another failure", ATransfer::eHostServerErrorAccessDenied, CSpace::P_UNPURGING_SPACE_IN_FS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COfflineAvailableWorld world({{QStringLiteral("Mode"), int(CSpace::M_PointInTimeRecovery)}});
        ASSERT_TRUE(world.isValid());
        CSpace* space = world.space().data();
        ASSERT_TRUE(COfflineAvailableWorld::setPhase(space, CSpace::P_UNPURGING_SPACE_IN_FS));
        const QByteArray kept = world.cachePackage(11, "kept");
        ASSERT_FALSE(kept.isEmpty());
        ASSERT_TRUE(COfflineAvailableWorld::addFile(10, QStringLiteral("/"), QStringLiteral("kept.txt"),
                                                    kOfflineAvailable, 11, 0));
        ASSERT_TRUE(COfflineAvailableWorld::addVersion(11, 10, kept, 0, "kept"));
        ASSERT_TRUE(COfflineAvailableWorld::addFile(12, QStringLiteral("/"), QStringLiteral("dropped.txt"),
                                                    kOfflineAvailable, 13, 0));
        ASSERT_TRUE(COfflineAvailableWorld::addVersion(13, 12, resourceID('D'), 0, "dropped"));

        world.task().run();
        EXPECT_EQ(world.readFile(QStringLiteral("kept.txt")), QByteArray("kept"));
        EXPECT_EQ(space->getPhase(), CSpace::P_UNPURGING_SPACE_IN_FS);

        // The downloader's two tries, each answered as the case says.
        CTransferManager* transfers = CTransferManager::instance();
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_EQ(transfers->getNextDownload(COfflineAvailableWorld::kSpaceID, true, false).getGlobalID(),
                      resourceID('D'));
            const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
            transfer->m_Result = ATransfer::makeHostServerError(true, ATransfer::eGetBlob, c.answer, QString(),
                                                                CHTTPImpl::CStatus());
            transfers->downloadInProgress(COfflineAvailableWorld::kSpaceID, resourceID('D'), transfer.get());
            ASSERT_TRUE(transfers->downloadComplete(COfflineAvailableWorld::kSpaceID, resourceID('D'), false, false));
        }

        // Two more runs: the phase ends at most once, and a file is named once.
        world.task().run();
        world.task().run();
        EXPECT_EQ(space->getPhase(), c.phaseAfter);
        EXPECT_EQ(world.readFile(QStringLiteral("kept.txt")), QByteArray("kept"));
        EXPECT_FALSE(world.exists(QStringLiteral("dropped.txt")));
        QStringList told;
        for (const CDBLog& entry : CFSDBWorld::logEntries())
            if (entry.getType() == CDBLogType::LT_TemporaryError)
                told << entry.getDetail(0).getDetail() + QLatin1Char('|') + entry.getDetail(1).getDetail();
        EXPECT_EQ(told, c.told);
    }
}

} // namespace
