// Where a local or imported file becomes a version: new files and versions,
// old content that came back, metadata-only changes, delayed versions and
// the order of blob and rows around the database transaction.
#include "CArchiveWorld.h"
#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBInbox.h"
#include "db/CDBLog.h"
#include "kernel/CSettings.h"
#include "support/CTestStatementTrace.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

namespace {

const QByteArray kVersionsSpaceGlobalID = QByteArray("SPACE3") + QByteArray(26, 'V');
const qint64 kThreshold = 52428800; // the first size stored after the commit

// A Space whose blobs go into a real version cache in the program's data
// folder.
class CVersionsWorld : public CFSDBWorld
{
public:
    CVersionsWorld() : CFSDBWorld({{QStringLiteral("GlobalID"), kVersionsSpaceGlobalID}})
    {
        CSettings::instance()->setSetting(CSetting::DataPath, CArchiveWorld::dataFolder() + QLatin1Char('/'));
        QDir().mkpath(CArchiveWorld::dataFolder());
        QDir(CArchiveWorld::dataFolder() + QStringLiteral("/versionCache")).removeRecursively();
        CArchiveManager* manager = CArchiveManager::instance();
        manager->onSettingsReset();
        CTaskManager::instance()->resetQueues();
        m_ArchiveReady = manager->refreshCurrentTotalPackageSizes(true);
        manager->setActualCacheSize(-1);
    }
    bool isReady() const { return isValid() && m_ArchiveReady; }

    bool setMode(const QString& relative, mode_t mode) const
    {
        return ::chmod(QFile::encodeName(root() + QLatin1Char('/') + relative).constData(), mode) == 0;
    }

    // Sets a file's modify time to whole seconds since 1970.
    bool setModifyTime(const QString& relative, qint64 seconds) const
    {
        struct utimbuf times;
        times.actime = static_cast<time_t>(seconds);
        times.modtime = static_cast<time_t>(seconds);
        return ::utime(QFile::encodeName(root() + QLatin1Char('/') + relative).constData(), &times) == 0;
    }

private:
    bool m_ArchiveReady = false;
};

const qint64 kVersionsNoon = 1767268800; // 2026-01-01 12:00:00 UTC

// The target of the archiver for a file on disk at the root.
CDBFile diskTarget(const CFSDBWorld& world, const QString& name, int permissions = 0x6644)
{
    CDBFile file;
    file.setSpaceID(CFSDBWorld::kSpaceID);
    file.setPath(QStringLiteral("/"));
    file.setName(name);
    file.setFlags(CDBFileFlag::Visible);
    file.setCreateTimeDouble(1.7e12);
    file.setCreatorID(CFSDBWorld::kLocalDeviceID);
    file.setGlobalID(QByteArray(31, 'F') + name.left(1).toLatin1());
    file.setPermissions(QFileDevice::Permissions(permissions));
    file.setFSID(world.fsidOf(name));
    return file;
}

CDBVersion newVersion(qint64 size, char tag = 'N')
{
    CDBVersion version;
    version.setSpaceID(CFSDBWorld::kSpaceID);
    version.setCreatorID(CFSDBWorld::kLocalDeviceID);
    version.setCreateTimeDouble(kVersionsNoon * 1000.0);
    version.setSize(size);
    version.setGlobalID(QByteArray(31, 'G') + tag);
    return version;
}

// A stored file with one complete version per content, the last one
// current and on disk; the disk holds `onDisk`.
struct CStoredFile
{
    CDBFile file;
    QList<CDBVersion> versions;
};

// Files on disk have mode 0644 (0x6644 in the stored form).
CStoredFile storeFile(CVersionsWorld& world, const QString& name, const QList<QByteArray>& contents,
                      const QByteArray& onDisk)
{
    CStoredFile stored;
    EXPECT_TRUE(world.writeFile(name, onDisk));
    EXPECT_TRUE(world.setMode(name, 0644));
    EXPECT_TRUE(world.setModifyTime(name, kVersionsNoon));
    stored.file = diskTarget(world, name);
    EXPECT_TRUE(stored.file.commitDB());
    char tag = 'a';
    for (const QByteArray& content : contents) {
        CDBVersion v = newVersion(content.size(), tag);
        v.setFileID(stored.file.getID());
        v.setFingerprint(CHashMd5::hash(content));
        v.setResourceID(QByteArray(31, 'R') + tag);
        v.setParentVersionID(stored.versions.isEmpty() ? 0 : stored.versions.last().getID());
        EXPECT_TRUE(v.commitDB());
        stored.versions.append(v);
        ++tag;
    }
    stored.file.setCurrentVersionID(stored.versions.last().getID());
    stored.file.setCurrentVersionIDInFS(stored.versions.last().getID());
    EXPECT_TRUE(stored.file.commitDB());
    return stored;
}

CEvent eventOut(int n)
{
    CEvent event;
    event.loadEvent(
        CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID LIMIT 1 OFFSET ?"), {n})
            .toByteArray());
    return event;
}

bool hasMeta(const CDBLog& entry, CDBLogMetaType::LogMetaType type)
{
    return entry.getMetas().contains(type);
}

quint64 meta(const CDBLog& entry, CDBLogMetaType::LogMetaType type)
{
    return entry.getMetas().value(type).getValue();
}

struct CCall
{
    bool result = false;
    CFSDBOperations::Status status = CFSDBOperations::Success;
    bool delayed = false;
};

CCall create(CFSDBOperations& ops, CDBFile& file, CDBVersion& version, bool delay = false,
             const QString& importPath = QString(), CDBInbox inbox = CDBInbox::s_Empty)
{
    CCall call;
    call.delayed = delay;
    call.result = ops.createFileVersion(file, version, inbox, call.delayed, importPath, QString());
    call.status = ops.getStatus();
    return call;
}

} // namespace

TEST(CFSDBOperationsVersions, aSmallNewFileIsStoredBeforeItsRowsAndAnnounced)
{
    CVersionsWorld world;
    ASSERT_TRUE(world.isReady());
    const QByteArray content("0123456789");
    ASSERT_TRUE(world.writeFile(QStringLiteral("ten.txt"), content));
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = diskTarget(world, QStringLiteral("ten.txt"));
    CDBVersion version = newVersion(content.size());

    CTestStatementTrace trace;
    const CCall call = create(ops, file, version);
    ASSERT_TRUE(call.result);
    EXPECT_EQ(call.status, CFSDBOperations::Success);
    EXPECT_FALSE(call.delayed);

    // The blob came first: the version row went in once, complete.
    EXPECT_EQ(trace.startingWith(QStringLiteral("INSERT INTO tbl_version")).size(), 1);
    EXPECT_TRUE(trace.startingWith(QStringLiteral("UPDATE tbl_version")).isEmpty());

    const CDBFile stored = CFSDBWorld::reload(file);
    const CDBVersion storedVersion = CDBVersion::getEntryByID(version.getID());
    EXPECT_EQ(stored.getCurrentVersionIDInFS(), version.getID());
    EXPECT_EQ(storedVersion.getFingerprint(), CHashMd5::hash(content));
    EXPECT_FALSE(storedVersion.getResourceID().isEmpty());
    EXPECT_TRUE(CArchiveManager::instance()->packageExists(CFSDBWorld::kSpaceID, storedVersion.getResourceID()));
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    EXPECT_EQ(eventOut(0).getEventType(), CEventType::ET_CreateFileVersion);
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileAdded);
}

TEST(CFSDBOperationsVersions, fiftyMebibytesAndMoreAreStoredAfterTheCommit)
{
    const struct
    {
        qint64 size;
        bool blobFirst;
    } cases[] = {{kThreshold - 1, true}, {kThreshold, false}};
    for (const auto& c : cases) {
        CVersionsWorld world;
        ASSERT_TRUE(world.isReady());
        ASSERT_TRUE(world.writeFile(QStringLiteral("big.bin"), QByteArray(static_cast<int>(c.size), 'b')));
        CRunnableOps ops(world.space(), nullptr);
        CDBFile file = diskTarget(world, QStringLiteral("big.bin"));
        CDBVersion version = newVersion(c.size);

        CTestStatementTrace trace;
        const CCall call = create(ops, file, version);
        ASSERT_TRUE(call.result) << c.size;
        // Stored before: the row goes in once, complete. Stored after: the
        // row goes in without its blob and is completed afterwards.
        EXPECT_EQ(trace.startingWith(QStringLiteral("INSERT INTO tbl_version")).size(), 1) << c.size;
        EXPECT_EQ(trace.startingWith(QStringLiteral("UPDATE tbl_version")).isEmpty(), c.blobFirst) << c.size;
        EXPECT_FALSE(CDBVersion::getEntryByID(version.getID()).getResourceID().isEmpty()) << c.size;
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1) << c.size;
        EXPECT_EQ(CFSDBWorld::logEntries().size(), 1) << c.size;
    }
}

TEST(CFSDBOperationsVersions, knownContentChangesNothingOrOnlyWhatDiffers)
{
    // Identical to the current version: nothing to do.
    {
        CVersionsWorld world;
        ASSERT_TRUE(world.isReady());
        CStoredFile s = storeFile(world, QStringLiteral("same.txt"), {"hello"}, "hello");
        CRunnableOps ops(world.space(), nullptr);
        CDBFile target = diskTarget(world, QStringLiteral("same.txt"));
        CDBVersion version = newVersion(5);
        const CCall call = create(ops, target, version);
        EXPECT_TRUE(call.result);
        EXPECT_EQ(call.status, CFSDBOperations::Skip);
        EXPECT_TRUE(CFSDBWorld::reload(s.file) == s.file);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 1);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
    }
    // An older version's content came back.
    {
        CVersionsWorld world;
        ASSERT_TRUE(world.isReady());
        CStoredFile s = storeFile(world, QStringLiteral("old.txt"), {"first", "second"}, "first");
        CRunnableOps ops(world.space(), nullptr);
        CDBFile target = diskTarget(world, QStringLiteral("old.txt"));
        CDBVersion version = newVersion(5);
        ASSERT_TRUE(create(ops, target, version).result);
        EXPECT_EQ(version.getID(), s.versions[0].getID());
        EXPECT_EQ(CFSDBWorld::reload(s.file).getCurrentVersionIDInFS(), s.versions[0].getID());
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 2);
        ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
        EXPECT_EQ(eventOut(0).getEventType(), CEventType::ET_SetCurrentFileVersion);
        const QList<CDBLog> entries = CFSDBWorld::logEntries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileCurrentVersionChanged);
        EXPECT_EQ(meta(entries[0], CDBLogMetaType::LMT_CurrentVersionID), s.versions[1].getID());
        EXPECT_EQ(meta(entries[0], CDBLogMetaType::LMT_VersionID), s.versions[0].getID());
        EXPECT_EQ(eventOut(0).m_Header.getLogID(), entries[0].getID());
    }
    // Same content, other permissions.
    {
        CVersionsWorld world;
        ASSERT_TRUE(world.isReady());
        CStoredFile s = storeFile(world, QStringLiteral("perm.txt"), {"hello"}, "hello");
        ASSERT_TRUE(world.setMode(QStringLiteral("perm.txt"), 0755));
        CRunnableOps ops(world.space(), nullptr);
        CDBFile target = diskTarget(world, QStringLiteral("perm.txt"), 0x7755);
        CDBVersion version = newVersion(5);
        ASSERT_TRUE(create(ops, target, version).result);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 1);
        ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
        const CEvent event = eventOut(0);
        EXPECT_EQ(event.getEventType(), CEventType::ET_SetFileData);
        EXPECT_EQ(static_cast<int>(event.m_SetFileDataEvent.getPermissions()), 0x7055);
        EXPECT_EQ(event.m_SetFileDataEvent.getFileGlobalID(), s.file.getGlobalID());
        const QList<CDBLog> entries = CFSDBWorld::logEntries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileChanged);
        EXPECT_EQ(meta(entries[0], CDBLogMetaType::LMT_FilePermissions), 0x7055u);
        EXPECT_FALSE(hasMeta(entries[0], CDBLogMetaType::LMT_FileAttributes));
        EXPECT_EQ(static_cast<int>(CFSDBWorld::reload(s.file).getPermissions()), 0x7755);
    }
}

TEST(CFSDBOperationsVersions, anEditWithinTheSameSecondIsANewVersionAndTheOldOneStaysIntact)
{
    const struct
    {
        const char* edit;
    } cases[] = {{"HELLO"}, {"hello, world"}};
    for (const auto& c : cases) {
        CVersionsWorld world;
        ASSERT_TRUE(world.isReady());
        const QByteArray edit(c.edit);
        CStoredFile s = storeFile(world, QStringLiteral("edit.txt"), {"hello"}, edit);
        CRunnableOps ops(world.space(), nullptr);
        CDBFile target = diskTarget(world, QStringLiteral("edit.txt"));
        CDBVersion version = newVersion(edit.size());
        ASSERT_TRUE(create(ops, target, version).result) << c.edit;

        const CDBVersion old = CDBVersion::getEntryByID(s.versions[0].getID());
        EXPECT_EQ(old.getSize(), 5) << c.edit;
        EXPECT_EQ(old.getFingerprint(), CHashMd5::hash(QByteArray("hello"))) << c.edit;
        EXPECT_NE(version.getID(), old.getID());
        EXPECT_EQ(version.getParentVersionID(), old.getID());
        EXPECT_EQ(CDBVersion::getEntryByID(version.getID()).getFingerprint(), CHashMd5::hash(edit)) << c.edit;
        EXPECT_EQ(CFSDBWorld::reload(s.file).getCurrentVersionIDInFS(), version.getID());
        ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
        EXPECT_EQ(eventOut(0).getEventType(), CEventType::ET_NewFileVersion);
        EXPECT_EQ(CFSDBWorld::logEntries().value(0).getType(), CDBLogType::LT_VersionAdded);
    }
}

TEST(CFSDBOperationsVersions, aBlobThatCannotBeStoredAfterTheCommitLeavesADelayedVersionToComplete)
{
    CVersionsWorld world;
    ASSERT_TRUE(world.isReady());
    const QByteArray content("large in name only");
    ASSERT_TRUE(world.writeFile(QStringLiteral("huge.bin"), content));
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = diskTarget(world, QStringLiteral("huge.bin"));
    // A size no working cache grants: the import after the commit fails.
    CDBVersion version = newVersion(1LL << 50);
    const CCall call = create(ops, file, version);
    EXPECT_FALSE(call.result);
    EXPECT_EQ(call.status, CFSDBOperations::Delay);
    EXPECT_TRUE(call.delayed);
    const CDBVersion delayed = CDBVersion::getEntryByID(version.getID());
    ASSERT_TRUE(delayed.isValid());
    EXPECT_TRUE(delayed.getResourceID().isEmpty());
    EXPECT_EQ(CFSDBWorld::reload(file).getCurrentVersionIDInFS(), delayed.getID());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);

    // The next pass completes it with the size on disk and announces the
    // file as new.
    CRunnableOps again(world.space(), nullptr);
    CDBFile target = diskTarget(world, QStringLiteral("huge.bin"));
    CDBVersion next = newVersion(content.size(), 'M');
    const CCall second = create(again, target, next);
    ASSERT_TRUE(second.result);
    EXPECT_FALSE(second.delayed);
    EXPECT_EQ(next.getID(), delayed.getID());
    const CDBVersion completed = CDBVersion::getEntryByID(delayed.getID());
    EXPECT_EQ(completed.getSize(), content.size());
    EXPECT_EQ(completed.getFingerprint(), CHashMd5::hash(content));
    EXPECT_FALSE(completed.getResourceID().isEmpty());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 1);
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    EXPECT_EQ(eventOut(0).getEventType(), CEventType::ET_CreateFileVersion);
    EXPECT_EQ(CFSDBWorld::logEntries().value(0).getType(), CDBLogType::LT_FileAdded);
}

TEST(CFSDBOperationsVersions, aRequestedDelayStoresTheVersionWithoutBlobOrEvent)
{
    CVersionsWorld world;
    ASSERT_TRUE(world.isReady());
    CStoredFile s = storeFile(world, QStringLiteral("busy.txt"), {"hello"}, "being written");
    CRunnableOps ops(world.space(), nullptr);
    CDBFile target = diskTarget(world, QStringLiteral("busy.txt"));
    CDBVersion version = newVersion(13);
    const CCall call = create(ops, target, version, true);
    ASSERT_TRUE(call.result);
    EXPECT_TRUE(call.delayed);
    EXPECT_TRUE(CDBVersion::getEntryByID(version.getID()).getResourceID().isEmpty());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);

    // The writer went back to the old content: the delayed version goes.
    ASSERT_TRUE(world.writeFile(QStringLiteral("busy.txt"), "hello"));
    ASSERT_TRUE(world.setModifyTime(QStringLiteral("busy.txt"), kVersionsNoon));
    CRunnableOps again(world.space(), nullptr);
    CDBFile back = diskTarget(world, QStringLiteral("busy.txt"));
    CDBVersion next = newVersion(5, 'M');
    ASSERT_TRUE(create(again, back, next).result);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 1);
    EXPECT_EQ(CFSDBWorld::reload(s.file).getCurrentVersionIDInFS(), s.versions[0].getID());
}

TEST(CFSDBOperationsVersions, importsFindTheirFileByGlobalIDAndCreateFoldersInTheDatabaseOnly)
{
    CVersionsWorld world;
    ASSERT_TRUE(world.isReady());
    const QString source = world.outside() + QStringLiteral("/report.pdf");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("imported bytes");
    }
    CRunnableOps ops(world.space(), nullptr);
    ops.m_CurrentEvent = CEvent(CEventType::ET_ImportFileVersion);
    CDBFile target = diskTarget(world, QStringLiteral("report.pdf"));
    target.setPath(QStringLiteral("/in/box/"));
    target.setFSID(0);
    CDBVersion version = newVersion(14);
    CDBInbox inbox;
    inbox.setSpaceID(CFSDBWorld::kSpaceID);
    inbox.setGlobalID(QByteArray(32, 'I'));
    inbox.setCreatorID(CFSDBWorld::kLocalDeviceID);
    inbox.setPath(QStringLiteral("/in/box/"));
    inbox.setUploadCount(2);
    inbox.setUploadSize(100);
    ASSERT_TRUE(inbox.commitDB());
    QSignalSpy imported(&ops, &CFSDBOperations::fileVersionImported);

    const CCall call = create(ops, target, version, false, source, inbox);
    ASSERT_TRUE(call.result);
    EXPECT_TRUE(ops.m_ScheduleOfflineAvailableTask);
    ASSERT_EQ(imported.count(), 1);
    EXPECT_EQ(imported.at(0).at(0).toUInt(), target.getID());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 3); // /in, /in/box and the file
    EXPECT_FALSE(world.exists(QStringLiteral("in")));
    const CDBInbox counted = CDBInbox::getEntryByID(inbox.getID());
    EXPECT_EQ(counted.getUploadCount(), 3u);
    EXPECT_EQ(counted.getUploadSize(), 114);
    EXPECT_TRUE(QFileInfo::exists(source)); // removing the source is the caller's

    // A second import of other content into the same file by global ID.
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("imported again");
    }
    CDBFile byGlobalID;
    byGlobalID.setSpaceID(CFSDBWorld::kSpaceID);
    byGlobalID.setPath(QStringLiteral("/elsewhere/"));
    byGlobalID.setName(QStringLiteral("report.pdf"));
    byGlobalID.setFlags(CDBFileFlag::Visible);
    byGlobalID.setGlobalID(target.getGlobalID());
    CDBVersion second = newVersion(14, 'M');
    ASSERT_TRUE(create(ops, byGlobalID, second, false, source).result);
    EXPECT_EQ(byGlobalID.getID(), target.getID());
    EXPECT_EQ(second.getParentVersionID(), version.getID());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 2);
}

TEST(CFSDBOperationsVersions, onlyRegularFilesAreImported)
{
    CVersionsWorld world;
    ASSERT_TRUE(world.isReady());
    const QString fifo = world.outside() + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& source : {fifo, world.outside()}) {
        CRunnableOps ops(world.space(), nullptr);
        CDBFile target = diskTarget(world, QStringLiteral("pipe"));
        CDBVersion version = newVersion(0);
        const CCall call = create(ops, target, version, false, source);
        EXPECT_FALSE(call.result) << source.toStdString();
        EXPECT_EQ(call.status, CFSDBOperations::Error);
    }
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 0);
}

TEST(CFSDBOperationsVersions, aFileBehindALinkIsNeverTakenIn)
{
    CVersionsWorld world;
    ASSERT_TRUE(world.isReady());
    {
        QFile f(world.outside() + QStringLiteral("/secret.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not the Space's");
    }
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(world.outside() + QStringLiteral("/secret.txt"),
                            world.root() + QStringLiteral("/alias.txt")));
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {{"/link/", "secret.txt"}, {"/", "alias.txt"}, {"/../outside/", "secret.txt"}};
    for (const auto& c : cases) {
        CRunnableOps ops(world.space(), nullptr);
        CDBFile target = diskTarget(world, QString::fromLatin1(c.name));
        target.setPath(QString::fromLatin1(c.path));
        CDBVersion version = newVersion(15);
        EXPECT_FALSE(create(ops, target, version).result) << c.path << c.name;
    }
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_package")).toInt(), 0);
}

TEST(CFSDBOperationsVersions, refusesFoldersAndForeignInboxes)
{
    CVersionsWorld world;
    ASSERT_TRUE(world.isReady());
    CRunnableOps ops(world.space(), nullptr);
    CDBFile folder = diskTarget(world, QStringLiteral("dir"));
    folder.setFlags(CDBFileFlag::Visible | CDBFileFlag::Directory);
    CDBVersion version = newVersion(1);
    EXPECT_EQ(create(ops, folder, version).status, CFSDBOperations::Error);

    CRunnableOps other(world.space(), nullptr);
    CDBFile file = diskTarget(world, QStringLiteral("f"));
    CDBInbox notStored;
    notStored.setPath(QStringLiteral("/x/"));
    EXPECT_EQ(create(other, file, version, false, QString(), notStored).status, CFSDBOperations::Error);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
}
