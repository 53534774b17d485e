// The disk-facing steps of the synchroniser: purging and restoring local
// copies, un-purging folders, moving files on disk, and the content of
// versions. Every step that destroys or replaces a local copy must first
// prove it holds the recorded version; names from other members and links
// inside the Space must never lead a step outside the Space folder.
#include "CTestFileTimes.h"
#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestRefusedCommits.h"
#include "sync/CFileRecord.h"
#include "sync/CScanner.h"
#include "sync/CSpaceFileCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Seconds since 1970 of the recorded versions (2026-03-15 12:00:00 UTC).
const qint64 kDiskVersionSeconds = 1773576000;

QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}


QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct CFileWithVersion
{
    CDBFile file;
    CDBVersion version;
};

// A file row with one version of the given content; with onDisk the file
// is written (its modify time the version's) and recorded as on disk.
CFileWithVersion addFile(const CFSDBWorld& world, const QString& path, const QString& name, const QByteArray& bytes,
                         bool onDisk, quint32 extraFlags = 0)
{
    CFileWithVersion made;
    made.file = CFSDBWorld::addEntry(path, name, kFile | extraFlags);
    made.file.setPermissions(QFileDevice::Permissions(0x6644));
    CDBVersion& version = made.version;
    version.setSpaceID(CFSDBWorld::kSpaceID);
    version.setFileID(made.file.getID());
    version.setCreatorID(CFSDBWorld::kOtherDeviceID);
    version.setGlobalID(made.file.getGlobalID().left(30) + "VV");
    version.setResourceID(made.file.getGlobalID().left(30) + "RR");
    version.setSize(bytes.size());
    version.setFingerprint(md5(bytes));
    version.setCreateTimeDouble(static_cast<double>(kDiskVersionSeconds) * 1000.0);
    EXPECT_TRUE(version.commitDB());
    made.file.setCurrentVersionID(version.getID());
    if (onDisk) {
        const QString relative = path.mid(1) + name;
        EXPECT_TRUE(world.writeFile(relative, bytes));
        EXPECT_TRUE(setModifySeconds(world.root() + QLatin1Char('/') + relative, kDiskVersionSeconds));
        ::chmod(QFile::encodeName(world.root() + QLatin1Char('/') + relative).constData(), 0644);
        made.file.setCurrentVersionIDInFS(version.getID());
        made.file.setFSID(world.fsidOf(relative));
    }
    EXPECT_TRUE(made.file.commitDB());
    return made;
}

CDBFile addDir(const QString& path, const QString& name, bool onDisk)
{
    CDBFile dir = CFSDBWorld::addEntry(path, name, kDir);
    dir.setPermissions(QFileDevice::Permissions(0x7755));
    dir.setCurrentVersionIDInFS(onDisk ? 0xFFFFFFFF : 0);
    EXPECT_TRUE(dir.commitDB());
    return dir;
}

QStringList temporaryFiles(const QString& folder)
{
    return QDir(folder).entryList(QStringList{QStringLiteral("~*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// A task to record rescan errors for.
class CDiskTask : public CTask
{
public:
    void performTask() override {}
    bool isRunnable(bool, bool) override { return true; }

protected:
    CDiskTask() : CTask(T_Synchronizer, QStringLiteral("DiskTask"), QStringLiteral("records rescans"), -1) {}
};

class CHashCompareSetting
{
public:
    explicit CHashCompareSetting(bool on)
        : m_Previous(CSettings::instance()->getSettingAsBool(CSetting::HashCompareFiles))
    {
        CSettings::instance()->setSetting(CSetting::HashCompareFiles, on);
    }
    ~CHashCompareSetting() { CSettings::instance()->setSetting(CSetting::HashCompareFiles, m_Previous); }

private:
    bool m_Previous;
};

// A newer version of a file the world holds on disk: its row, made the
// file's current version (the old copy stays recorded on disk), and, with
// inFileCache, its content in the Space file cache.
CDBVersion addNewerVersion(const CFSDBWorld& world, CDBFile& file, const CDBVersion& older, const QByteArray& bytes,
                           bool inFileCache)
{
    CDBVersion newer = older;
    newer.setID(0);
    newer.setGlobalID(file.getGlobalID().left(30) + "NN");
    newer.setResourceID(file.getGlobalID().left(30) + "NR");
    newer.setFingerprint(md5(bytes));
    newer.setSize(bytes.size());
    newer.setParentVersionID(older.getID());
    EXPECT_TRUE(newer.commitDB());
    file.setCurrentVersionID(newer.getID());
    EXPECT_TRUE(file.commitDB());
    if (inFileCache) {
        const QString source = world.outside() + QStringLiteral("/newer");
        QFile out(source);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        out.close();
        EXPECT_TRUE(CSpaceFileCacheManager::instance()->moveIn(CFSDBWorld::kSpaceID, CPath(source),
                                                               newer.getGlobalID(), true));
    }
    return newer;
}

// The changes a scan of the whole Space folder finds, as the scanner task
// runs it.
QList<CEvent> changesFoundByAScan(CSpace* space)
{
    CFSDBOperations cleaner(space, nullptr);
    EXPECT_TRUE(cleaner.cleanupFSEvents(CFSDBWorld::kSpaceID));
    space->setEnabled(true);
    EXPECT_TRUE(space->isScannerRunnable());
    space->triggerScan(CScanJob(CScanJob::ST_Manual, 0, false));
    space->enterPerformScan();
    CScanner scanner(space, nullptr);
    EXPECT_TRUE(scanner.process(nullptr)) << "scan status " << scanner.getStatus();
    space->exitPerformScan();
    bool ok = false;
    const QList<CEvent> events = CFSDBWorld::storedFsEvents(&ok);
    EXPECT_TRUE(ok);
    return events;
}

// The deletions among them.
int deletionsFoundByAScan(CSpace* space)
{
    int deletions = 0;
    for (const CEvent& event : changesFoundByAScan(space))
        deletions += event.getEventType() == CEventType::ET_FS_FileDeleted ? 1 : 0;
    return deletions;
}

} // namespace

// ---- Purging -----------------------------------------------------------------------------------------

// The row of a purged copy is written before the copy goes: a database that
// refuses it (full) leaves the copy on disk and named by its row, so that no
// scan reads it as the user's deletion. The look-alike: the user's own
// deletion of the same file is still found.
TEST(CFSDBOperationsDiskPurge, aRowTheDatabaseRefusesLeavesTheCopyWhereItIs)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("r1.bin"), "content", true);
    CRunnableOps ops(world.space(), nullptr);
    QSignalSpy purged(&ops, &CFSDBOperations::filePurged);
    {
        CTestRefusedCommits refused(1);
        ASSERT_TRUE(refused.isValid());
        EXPECT_FALSE(ops.purgeFile(made.file));
        EXPECT_EQ(refused.refused(), 1);
    }
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Error);
    EXPECT_EQ(readAll(world.root() + QStringLiteral("/r1.bin")), QByteArray("content"));
    EXPECT_EQ(made.file.getCurrentVersionIDInFS(), made.version.getID());
    EXPECT_EQ(CFSDBWorld::reload(made.file).getCurrentVersionIDInFS(), made.version.getID());
    EXPECT_EQ(purged.count(), 0);
    EXPECT_EQ(deletionsFoundByAScan(world.space()), 0);

    ASSERT_TRUE(QFile::remove(world.root() + QStringLiteral("/r1.bin")));
    EXPECT_EQ(deletionsFoundByAScan(world.space()), 1);
}

TEST(CFSDBOperationsDiskPurge, trashedOrInvalidPathTouchesNoDisk)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    ASSERT_TRUE(world.writeFile(QStringLiteral("../outside/f.txt"), "outside"));
    const struct {
        const char* path;
        const char* name;
        quint32 flags;
    } cases[] = {
        {"/", "trashed.txt", CDBFileFlag::Trashed},
        {"/../outside/", "f.txt", 0},
        {"/a/../../outside/", "f.txt", 0},
        {"/", "..", 0},
    };
    for (const auto& c : cases) {
        CFileWithVersion made = addFile(world, QString::fromUtf8(c.path), QString::fromUtf8(c.name), "outside",
                                        false, c.flags);
        made.file.setCurrentVersionIDInFS(made.version.getID());
        made.file.setFSID(99);
        if (c.flags & CDBFileFlag::Trashed)
            ASSERT_TRUE(world.writeFile(QStringLiteral("trashed.txt"), "outside"));
        ASSERT_TRUE(made.file.commitDB());
        CRunnableOps ops(world.space(), nullptr);
        EXPECT_TRUE(ops.purgeFile(made.file)) << c.path << c.name;
        const CDBFile stored = CFSDBWorld::reload(made.file);
        EXPECT_EQ(stored.getCurrentVersionIDInFS(), 0u) << c.path << c.name;
        EXPECT_EQ(stored.getFSID(), 0) << c.path << c.name;
    }
    EXPECT_EQ(readAll(world.outside() + QStringLiteral("/f.txt")), QByteArray("outside"));
    EXPECT_TRUE(world.exists(QStringLiteral("trashed.txt")));
}

TEST(CFSDBOperationsDiskPurge, unmodifiedCopyLeavesTheDiskAndIsAnnounced)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
    CRunnableOps ops(world.space(), nullptr);
    QSignalSpy purged(&ops, &CFSDBOperations::filePurged);
    ASSERT_TRUE(ops.purgeFile(made.file));
    EXPECT_FALSE(world.exists(QStringLiteral("a.txt")));
    EXPECT_EQ(CFSDBWorld::reload(made.file).getCurrentVersionIDInFS(), 0u);
    EXPECT_EQ(purged.count(), 1);

    // Already gone from disk: the same, without any disk work.
    CFileWithVersion gone = addFile(world, QStringLiteral("/"), QStringLiteral("b.txt"), "content", false);
    gone.file.setCurrentVersionIDInFS(gone.version.getID());
    ASSERT_TRUE(gone.file.commitDB());
    EXPECT_TRUE(ops.purgeFile(gone.file));
    EXPECT_EQ(CFSDBWorld::reload(gone.file).getCurrentVersionIDInFS(), 0u);
}

// A local edit the archiver has not taken in yet exists nowhere else: every
// destroying step leaves it alone with Delay and queues its folder for a
// scan, with the setting "hash-compare-files" off and on.
TEST(CFSDBOperationsDiskPurge, localEditsAreNeverDestroyed)
{
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 seconds;
        bool unmodified;
    } cases[] = {
        {"same size, time + 2 s", "CONTENT", kDiskVersionSeconds + 2, false},
        {"other size, time kept", "content!", kDiskVersionSeconds, false},
        {"old content with a new time", "content", kDiskVersionSeconds + 3600, true},
    };
    for (const bool hashing : {false, true}) {
        for (const auto& c : cases) {
            CFSDBWorld world;
            ASSERT_TRUE(world.isValid());
            CHashCompareSetting setting(hashing);
            CLogCapture log;
            const QString what = QStringLiteral("%1, hashing %2").arg(QLatin1String(c.what)).arg(hashing);
            const QString path = world.root() + QStringLiteral("/d/a.txt");

            // purgeFile
            CFileWithVersion made = addFile(world, QStringLiteral("/d/"), QStringLiteral("a.txt"), "content", true);
            ASSERT_TRUE(world.writeFile(QStringLiteral("d/a.txt"), c.bytes));
            ASSERT_TRUE(setModifySeconds(path, c.seconds));
            CRunnableOps ops(world.space(), nullptr);
            QSignalSpy purged(&ops, &CFSDBOperations::filePurged);
            QSignalSpy changed(&ops, &CFSDBOperations::fileEntryChanged);
            EXPECT_EQ(ops.purgeFile(made.file), c.unmodified) << qPrintable(what);
            if (c.unmodified) {
                EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(what);
                continue;
            }
            EXPECT_EQ(ops.getStatus(), CFSDBOperations::Delay) << qPrintable(what);
            EXPECT_EQ(readAll(path), c.bytes) << qPrintable(what);
            EXPECT_EQ(purged.count(), 0) << qPrintable(what);
            EXPECT_EQ(changed.count(), 1) << qPrintable(what);
            // The edit's folder waits for the scan that takes it in.
            EXPECT_EQ(world.space()->getFSNotifications(), QList<CPath>{CPath(QStringLiteral("/d"))})
                << qPrintable(what);
            EXPECT_EQ(CFSDBWorld::reload(made.file).getCurrentVersionIDInFS(), made.version.getID());

            // moveFileInFS of the edited file
            CRunnableOps mover(world.space(), nullptr);
            CDBFile source = CFSDBWorld::reload(made.file);
            CDBFile target = source;
            target.setName(QStringLiteral("b.txt"));
            EXPECT_FALSE(mover.moveFileInFS(source, target)) << qPrintable(what);
            EXPECT_EQ(mover.getStatus(), CFSDBOperations::Delay) << qPrintable(what);
            EXPECT_EQ(readAll(path), c.bytes) << qPrintable(what);
            EXPECT_FALSE(world.exists(QStringLiteral("d/b.txt"))) << qPrintable(what);

            // unPurgeFileVersion of a newer incoming version over the edit
            CDBFile purgedRow = CFSDBWorld::reload(made.file);
            purgedRow.setCurrentVersionIDInFS(0);
            purgedRow.setFSID(0);
            ASSERT_TRUE(purgedRow.commitDB());
            CDBVersion newer = made.version;
            newer.setID(0);
            newer.setGlobalID(made.file.getGlobalID().left(30) + "NN");
            newer.setFingerprint(md5("newer"));
            newer.setSize(5);
            ASSERT_TRUE(newer.commitDB());
            CRunnableOps unpurger(world.space(), nullptr);
            EXPECT_FALSE(unpurger.unPurgeFileVersion(purgedRow, newer)) << qPrintable(what);
            EXPECT_EQ(unpurger.getStatus(), CFSDBOperations::Delay) << qPrintable(what);
            EXPECT_EQ(readAll(path), c.bytes) << qPrintable(what);
        }
    }
}

// ---- Restoring ---------------------------------------------------------------------------------------

TEST(CFSDBOperationsDiskRestore, cachedVersionComesBackWithoutTouchingOtherFiles)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
    // A user's own "~" (filtered, never synchronised) stays as it is.
    ASSERT_TRUE(world.writeFile(QStringLiteral("~"), "mine"));
    CRunnableOps ops(world.space(), nullptr);
    ASSERT_TRUE(ops.purgeFile(made.file));
    ASSERT_FALSE(world.exists(QStringLiteral("a.txt")));
    CSpaceFileCacheManager* cache = CSpaceFileCacheManager::instance();
    const bool cached = cache->exists(CFSDBWorld::kSpaceID, made.version.getGlobalID());

    CDBFile file = CFSDBWorld::reload(made.file);
    CDBVersion version = made.version;
    version.setSize(7); // in memory only: a version out of the cache is not committed
    version.setFlags(CDBVersionFlag::Flags(CDBVersionFlag::Received));
    const bool restored = ops.restoreFileVersionInFS(file, version);
    if (cached) {
        ASSERT_TRUE(restored);
        EXPECT_EQ(readAll(world.root() + QStringLiteral("/a.txt")), QByteArray("content"));
        EXPECT_FALSE(cache->exists(CFSDBWorld::kSpaceID, made.version.getGlobalID()));
        EXPECT_EQ(CDBVersion::getEntryByID(version.getID()).getFlags(), made.version.getFlags());
        EXPECT_EQ(QFileInfo(world.root() + QStringLiteral("/a.txt")).lastModified().toSecsSinceEpoch(),
                  kDiskVersionSeconds);
    } else {
        ADD_FAILURE() << "the purged copy did not reach the Space file cache";
    }
    EXPECT_EQ(readAll(world.root() + QStringLiteral("/~")), QByteArray("mine"));
    EXPECT_TRUE(temporaryFiles(world.root()).contains(QStringLiteral("~")));
    EXPECT_EQ(temporaryFiles(world.root()).size(), 1);
}

// A new version of a file held on disk replaces the old copy only once it
// is whole beside it: while it still has to be downloaded, or the database
// refuses the old copy's purge, the member keeps its old copy, recorded as
// on disk, and no temporary file stays. With both, the new version takes
// the place and the old copy goes into the Space file cache.
TEST(CFSDBOperationsDiskRestore, theOldCopyStaysUntilTheNewVersionIsWholeBesideIt)
{
    const struct {
        const char* what;
        bool inFileCache;
        int refusedCommits;
        CFSDBOperations::Status status;
        QByteArray onDisk;
    } cases[] = {
        {"still to be downloaded", false, 0, CFSDBOperations::WaitForDownload, "old content"},
        {"a database that refuses the purge", true, 1, CFSDBOperations::Error, "old content"},
        {"whole in the Space file cache", true, 0, CFSDBOperations::Success, "new content!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFSDBWorld world;
        ASSERT_TRUE(world.isValid());
        CLogCapture log;
        CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("r1.bin"), "old content", true);
        CDBVersion newer = addNewerVersion(world, made.file, made.version, "new content!", c.inFileCache);
        CSpaceFileCacheManager* cache = CSpaceFileCacheManager::instance();
        CRunnableOps ops(world.space(), nullptr);
        bool done = false;
        {
            CTestRefusedCommits refused(c.refusedCommits);
            done = ops.unPurgeFileVersion(made.file, newer);
            EXPECT_EQ(refused.refused(), c.refusedCommits);
        }
        EXPECT_EQ(done, c.status == CFSDBOperations::Success);
        EXPECT_EQ(ops.getStatus(), c.status);
        EXPECT_EQ(readAll(world.root() + QStringLiteral("/r1.bin")), c.onDisk);
        EXPECT_TRUE(temporaryFiles(world.root()).isEmpty()) << temporaryFiles(world.root()).join(' ').toStdString();
        const bool replaced = c.status == CFSDBOperations::Success;
        EXPECT_EQ(CFSDBWorld::reload(made.file).getCurrentVersionIDInFS(),
                  replaced ? newer.getID() : made.version.getID());
        EXPECT_EQ(cache->exists(CFSDBWorld::kSpaceID, newer.getGlobalID()), c.inFileCache && !replaced);
        EXPECT_EQ(cache->exists(CFSDBWorld::kSpaceID, made.version.getGlobalID()), replaced);
        EXPECT_EQ(deletionsFoundByAScan(world.space()), 0);
    }
}

// A new version of the same size as the old copy, made within the same
// second (a file renamed onto another by another member): the old copy is
// not taken for it. The new version takes the place, the old copy goes into
// the Space file cache under its own version, and a scan then finds no
// change to send.
TEST(CFSDBOperationsDiskRestore, aNewVersionOfTheOldCopysSizeAndSecondReplacesIt)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("taken.txt"), "old content", true);
    CDBVersion newer = addNewerVersion(world, made.file, made.version, "new content", true);
    ASSERT_EQ(newer.getSize(), made.version.getSize());
    ASSERT_EQ(newer.getCreateTimeDouble(), made.version.getCreateTimeDouble());
    CRunnableOps ops(world.space(), nullptr);
    ASSERT_TRUE(ops.unPurgeFileVersion(made.file, newer));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Success);
    EXPECT_EQ(readAll(world.root() + QStringLiteral("/taken.txt")), QByteArray("new content"));
    EXPECT_EQ(CFSDBWorld::reload(made.file).getCurrentVersionIDInFS(), newer.getID());
    CSpaceFileCacheManager* cache = CSpaceFileCacheManager::instance();
    EXPECT_TRUE(cache->exists(CFSDBWorld::kSpaceID, made.version.getGlobalID()));
    EXPECT_FALSE(cache->exists(CFSDBWorld::kSpaceID, newer.getGlobalID()));
    EXPECT_TRUE(changesFoundByAScan(world.space()).isEmpty());
}

TEST(CFSDBOperationsDiskRestore, aFileMadeAtTheTargetMeanwhileStays)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
    CRunnableOps ops(world.space(), nullptr);
    ASSERT_TRUE(ops.purgeFile(made.file));
    ASSERT_TRUE(CSpaceFileCacheManager::instance()->exists(CFSDBWorld::kSpaceID, made.version.getGlobalID()));
    ASSERT_TRUE(world.writeFile(QStringLiteral("a.txt"), "someone else's"));

    CDBFile file = CFSDBWorld::reload(made.file);
    EXPECT_FALSE(ops.restoreFileVersionInFS(file, made.version));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Delay);
    EXPECT_EQ(readAll(world.root() + QStringLiteral("/a.txt")), QByteArray("someone else's"));
    EXPECT_TRUE(temporaryFiles(world.root()).isEmpty());
    // The cached content went back to the cache, ready for the retry.
    EXPECT_TRUE(CSpaceFileCacheManager::instance()->exists(CFSDBWorld::kSpaceID, made.version.getGlobalID()));
}

TEST(CFSDBOperationsDiskRestore, pathsThatCannotExistOrLeadOutsideAreSkipped)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/ln")));
    const struct {
        QString path;
        QString name;
        bool skip;
    } cases[] = {
        {QStringLiteral("/"), QString(300, QLatin1Char('n')), true},
        {QStringLiteral("/../outside/"), QStringLiteral("f.txt"), true},
        {QStringLiteral("/a/../../outside/"), QStringLiteral("f.txt"), true},
        {QStringLiteral("/"), QStringLiteral(".."), true},
        {QStringLiteral("/ln/"), QStringLiteral("f.txt"), false},
    };
    for (const auto& c : cases) {
        CFileWithVersion made = addFile(world, c.path, c.name, "content", false);
        CRunnableOps ops(world.space(), nullptr);
        const bool result = ops.restoreFileVersionInFS(made.file, made.version);
        EXPECT_EQ(result, c.skip) << qPrintable(c.path + c.name);
        EXPECT_EQ(ops.getStatus(), c.skip ? CFSDBOperations::Skip : CFSDBOperations::Error)
            << qPrintable(c.path + c.name);
    }
    EXPECT_TRUE(QDir(world.outside()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

// ---- Folders -----------------------------------------------------------------------------------------

TEST(CFSDBOperationsDiskRestore, unPurgingAFolderCreatesItsParentsTopDown)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const CDBFile a = addDir(QStringLiteral("/"), QStringLiteral("a"), false);
    const CDBFile b = addDir(QStringLiteral("/a/"), QStringLiteral("b"), false);
    CDBFile c = addDir(QStringLiteral("/a/b/"), QStringLiteral("c"), false);
    CRunnableOps ops(world.space(), nullptr);
    QSignalSpy unpurged(&ops, &CFSDBOperations::fileUnpurged);
    ASSERT_TRUE(ops.unPurgeDirectory(c));
    for (const auto& pair : {qMakePair(a, QStringLiteral("a")), qMakePair(b, QStringLiteral("a/b")),
                             qMakePair(c, QStringLiteral("a/b/c"))}) {
        const CDBFile stored = CFSDBWorld::reload(pair.first);
        EXPECT_EQ(stored.getCurrentVersionIDInFS(), 0xFFFFFFFFu) << qPrintable(pair.second);
        EXPECT_NE(stored.getFSID(), 0) << qPrintable(pair.second);
        EXPECT_EQ(stored.getFSID(), world.fsidOf(pair.second)) << qPrintable(pair.second);
        EXPECT_EQ(QFileInfo(world.root() + QLatin1Char('/') + pair.second).permissions() & 0x7077, 0x7055);
    }
    ASSERT_EQ(unpurged.count(), 3);
    EXPECT_EQ(unpurged.at(0).at(0).value<CDBFile>().getName(), QStringLiteral("a"));
    EXPECT_EQ(unpurged.at(2).at(0).value<CDBFile>().getName(), QStringLiteral("c"));
}

TEST(CFSDBOperationsDiskRestore, aParentRecordedOnDiskButGoneAsksForAScan)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    addDir(QStringLiteral("/"), QStringLiteral("a"), true); // recorded, but no folder
    CDBFile c = addDir(QStringLiteral("/a/"), QStringLiteral("c"), false);
    std::unique_ptr<CDiskTask> task(CTask::create<CDiskTask>());
    CRunnableOps ops(world.space(), task.get());
    EXPECT_FALSE(ops.unPurgeDirectory(c));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Rescan);
    EXPECT_EQ(log.count(QStringLiteral("dir is currentInFs but does not exist in fs")), 1);
    EXPECT_FALSE(world.exists(QStringLiteral("a")));
}

TEST(CFSDBOperationsDiskRestore, aFolderLinkNeverCarriesFoldersOutside)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/ln")));
    addDir(QStringLiteral("/"), QStringLiteral("ln"), true);
    CDBFile sub = addDir(QStringLiteral("/ln/"), QStringLiteral("sub"), false);
    std::unique_ptr<CDiskTask> task(CTask::create<CDiskTask>());
    CRunnableOps ops(world.space(), task.get());
    EXPECT_FALSE(ops.unPurgeDirectory(sub));
    EXPECT_FALSE(QFileInfo::exists(world.outside() + QStringLiteral("/sub")));
    CDBFile link = addDir(QStringLiteral("/"), QStringLiteral("ln2"), false);
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/ln2")));
    EXPECT_FALSE(ops.unPurgeDirectory(link)); // a link where the folder should be
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Rescan);
}

// ---- Moves on disk -----------------------------------------------------------------------------------

TEST(CFSDBOperationsDiskMoves, whatLiesAtBothPlacesDecides)
{
    CLogCapture log;
    enum Setup {
        IdenticalAtTarget,
        OtherAtTarget,
        LookAlikeAtTarget,
        FolderAtTarget,
        CaseClash,
        NeitherPlace,
        PlainMove,
        LinkOnWay
    };
    const struct {
        const char* what;
        Setup setup;
        CFSDBOperations::Status status;
        bool sourceStays;
        QByteArray targetBytes;
    } cases[] = {
        {"identical content at the target", IdenticalAtTarget, CFSDBOperations::Success, false, "content"},
        {"other content at the target", OtherAtTarget, CFSDBOperations::Delay, true, "other"},
        {"other content of the same size and second at the target", LookAlikeAtTarget, CFSDBOperations::Delay, true,
         "CONTENT"},
        {"a folder at the target", FolderAtTarget, CFSDBOperations::Rescan, true, "<missing>"},
        {"a case-only clash", CaseClash, CFSDBOperations::Success, false, "<missing>"},
        {"neither place, no copy", NeitherPlace, CFSDBOperations::Skip, false, "<missing>"},
        {"a plain move", PlainMove, CFSDBOperations::Success, false, "content"},
        {"a link on the way", LinkOnWay, CFSDBOperations::Error, true, "<missing>"},
    };
    for (const auto& c : cases) {
        CFSDBWorld world;
        ASSERT_TRUE(world.isValid());
        const bool onDisk = c.setup != NeitherPlace;
        CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", onDisk);
        CDBFile source = CFSDBWorld::reload(made.file);
        CDBFile target = source;
        target.setPath(QStringLiteral("/sub/"));
        target.setName(QStringLiteral("b.txt"));
        const QString targetPath = world.root() + QStringLiteral("/sub/b.txt");
        switch (c.setup) {
        case IdenticalAtTarget:
            ASSERT_TRUE(world.writeFile(QStringLiteral("sub/b.txt"), "content"));
            ASSERT_TRUE(setModifySeconds(targetPath, kDiskVersionSeconds));
            break;
        case OtherAtTarget:
            ASSERT_TRUE(world.writeFile(QStringLiteral("sub/b.txt"), "other"));
            break;
        case LookAlikeAtTarget:
            ASSERT_TRUE(world.writeFile(QStringLiteral("sub/b.txt"), "CONTENT"));
            ASSERT_TRUE(setModifySeconds(targetPath, kDiskVersionSeconds));
            break;
        case FolderAtTarget:
            ASSERT_TRUE(QDir().mkpath(targetPath));
            break;
        case CaseClash:
            ASSERT_TRUE(world.writeFile(QStringLiteral("sub/B.txt"), "other"));
            break;
        case LinkOnWay:
            ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/sub")));
            break;
        default:
            break;
        }
        if (c.setup == PlainMove || c.setup == LinkOnWay)
            addDir(QStringLiteral("/"), QStringLiteral("sub"), false);
        std::unique_ptr<CDiskTask> task(CTask::create<CDiskTask>());
        CRunnableOps ops(world.space(), task.get());
        ops.moveFileInFS(source, target);
        EXPECT_EQ(ops.getStatus(), c.status) << c.what;
        EXPECT_EQ(world.exists(QStringLiteral("a.txt")), c.sourceStays && onDisk) << c.what;
        if (c.setup != FolderAtTarget)
            EXPECT_EQ(readAll(targetPath), c.targetBytes) << c.what;
        if (c.setup == CaseClash)
            EXPECT_EQ(target.getCurrentVersionIDInFS(), 0u) << c.what;
        EXPECT_TRUE(QDir(world.outside()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << c.what;
    }
}

TEST(CFSDBOperationsDiskMoves, onlyLegacyExcelFilesCanCountAsOpenAndModified)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.writeFile(QStringLiteral("sheet.xlsx"), "PK"));
    ASSERT_TRUE(world.writeFile(QStringLiteral("sheet.xls"), "not a compound file"));
    CRunnableOps ops(world.space(), nullptr);
    EXPECT_FALSE(ops.isModifiedOpenedLegacyMSOfficeExcelFile(CPath(world.root() + QStringLiteral("/sheet.xlsx"))));
    EXPECT_FALSE(ops.isModifiedOpenedLegacyMSOfficeExcelFile(CPath(world.root() + QStringLiteral("/sheet.xls"))));
    CLogCapture log;
    EXPECT_FALSE(ops.isModifiedOpenedLegacyMSOfficeExcelFile(CPath()));
}

TEST(CFSDBOperationsDiskMoves, unPurgingAdoptsTheWantedVersionAlreadyOnDisk)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
    CDBFile file = CFSDBWorld::reload(made.file);
    file.setCurrentVersionIDInFS(0);
    file.setFSID(0);
    ASSERT_TRUE(file.commitDB());
    const qint64 inode = world.fsidOf(QStringLiteral("a.txt"));
    CRunnableOps ops(world.space(), nullptr);
    ASSERT_TRUE(ops.unPurgeFileVersion(file, made.version));
    const CDBFile stored = CFSDBWorld::reload(file);
    EXPECT_EQ(stored.getCurrentVersionIDInFS(), made.version.getID());
    EXPECT_EQ(stored.getFSID(), inode);
    EXPECT_EQ(world.fsidOf(QStringLiteral("a.txt")), inode); // no file written
}

TEST(CFSDBOperationsDiskMoves, permissionChangesApplyOnlyToAnUnmodifiedCopy)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
    const QString path = world.root() + QStringLiteral("/a.txt");
    CDBFile file = CFSDBWorld::reload(made.file);
    const QFileDevice::Permissions previous = file.getPermissions() & QFileDevice::Permissions(0x7077);
    file.setPermissions(QFileDevice::Permissions(0x6600));
    CRunnableOps ops(world.space(), nullptr);
    ASSERT_TRUE(ops.handlePermissionAndAttributeChange(file, previous, file.getAttributes()));
    EXPECT_EQ(static_cast<int>(QFileInfo(path).permissions() & 0x7077), 0x6000);

    // A link in place of the file is never followed.
    CLogCapture log;
    ASSERT_TRUE(world.writeFile(QStringLiteral("../outside/t.txt"), "outside"));
    ::chmod(QFile::encodeName(world.outside() + QStringLiteral("/t.txt")).constData(), 0644);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(world.outside() + QStringLiteral("/t.txt"), path));
    file.setPermissions(QFileDevice::Permissions(0x7777));
    EXPECT_FALSE(ops.handlePermissionAndAttributeChange(file, QFileDevice::Permissions(0x6600), file.getAttributes()));
    EXPECT_EQ(static_cast<int>(QFileInfo(world.outside() + QStringLiteral("/t.txt")).permissions() & 0x7077),
              0x6044);
}

TEST(CFSDBOperationsDiskRestore, aVersionFoundNowhereWaitsForItsDownload)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", false);
    // Marked as archived, but the version cache does not hold it: the
    // refresh clears the flag and the download is asked for.
    made.version.setFlag(CDBVersionFlag::Archived, true);
    CRunnableOps ops(world.space(), nullptr);
    EXPECT_FALSE(ops.restoreFileVersionInFS(made.file, made.version));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::WaitForDownload);
    EXPECT_FALSE(made.version.getFlags().testFlag(CDBVersionFlag::Archived));
    EXPECT_FALSE(world.exists(QStringLiteral("a.txt")));
    EXPECT_TRUE(temporaryFiles(world.root()).isEmpty());
}

TEST(CFSDBOperationsDiskPurge, aGlobalIDNotOfTheGeneratorsFormNamesNoCacheFile)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    CFileWithVersion made = addFile(world, QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
    CDBVersion version = made.version;
    version.setGlobalID("../../../outside/xxxxxxxxxxxxxxxxxxxxx");
    CRunnableOps ops(world.space(), nullptr);
    EXPECT_TRUE(ops.deleteFileVersionInFS(made.file, version));
    EXPECT_EQ(log.assertions(QStringLiteral("CGlobalIDGenerator::isNameForm(version.getGlobalID())")), 1);
    EXPECT_FALSE(world.exists(QStringLiteral("a.txt")));
    EXPECT_TRUE(QDir(world.outside()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(CSpaceFileCacheManager::instance()->exists(CFSDBWorld::kSpaceID, version.getGlobalID()));
}
