// Folder rows: one folder stored with its activity entry, and the folders on
// an entry's path forced into the database.
#include "CFSDBOperationsWorld.h"

#include "db/CDBLog.h"
#include "sync/CFSDBOperations.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A file row as an incoming event describes it, not yet stored.
CDBFile fileAt(const QString& path, const QString& name, quint32 flags = CDBFileFlag::Visible)
{
    CDBFile file;
    file.setSpaceID(CFSDBWorld::kSpaceID);
    file.setPath(path);
    file.setName(name);
    file.setFlags(CDBFileFlag::Flags(static_cast<int>(flags)));
    file.setCreateTimeDouble(1.7e12);
    file.setCreatorID(CFSDBWorld::kOtherDeviceID);
    if (flags & CDBFileFlag::Trashed) {
        file.setTrashTimeDouble(1.7e12 + 5);
        file.setTrasherID(CFSDBWorld::kOtherDeviceID);
    }
    return file;
}

QList<CDBFile> foldersAt(const QString& path, const QString& name, CDBFileFlag::Filter filter)
{
    return CDBFile::getEntries(CFSDBWorld::kSpaceID, path, name, filter);
}

// The one live folder row at a place, or an invalid row.
CDBFile liveFolder(const QString& path, const QString& name)
{
    const QList<CDBFile> rows = foldersAt(path, name, CDBFileFlag::FF_DirectoriesNotTrashed);
    return rows.size() == 1 ? rows.first() : CDBFile();
}

quint64 metaOf(const CDBLog& entry, CDBLogMetaType::LogMetaType type, bool* present)
{
    const CDBLog::Metas metas = entry.getMetas();
    *present = metas.contains(type);
    return *present ? metas.value(type).getValue() : 0;
}

} // namespace

TEST(CFSDBOperationsFolders, aFileInTheRootNeedsNoFolder)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/"), QStringLiteral("x"));
    EXPECT_TRUE(ops.forcePath(file, false, false));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Skip);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
}

TEST(CFSDBOperationsFolders, missingFoldersAreCreatedTopDownAndLendTheirStateToTheEntry)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const CDBFile a = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a"), kDir);
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/a/b/c/"), QStringLiteral("x"),
                          CDBFileFlag::Visible | CDBFileFlag::OfflineAvailable);
    ASSERT_TRUE(ops.forcePath(file, false, false));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Success);
    EXPECT_TRUE(ops.m_ScheduleOfflineAvailableTask);

    const CDBFile b = liveFolder(QStringLiteral("/a/"), QStringLiteral("b"));
    const CDBFile c = liveFolder(QStringLiteral("/a/b/"), QStringLiteral("c"));
    ASSERT_TRUE(b.isValid());
    ASSERT_TRUE(c.isValid());
    EXPECT_LT(b.getID(), c.getID()); // the upper folder first
    EXPECT_TRUE(CFSDBWorld::reload(a) == a);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 3);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
    for (const CDBFile& dir : {b, c}) {
        EXPECT_TRUE(dir.isVisible());
        EXPECT_TRUE(dir.isOfflineAvailable()); // taken from the entry
        EXPECT_EQ(dir.getCurrentVersionIDInFS(), 0u);
        EXPECT_EQ(dir.getFSID(), 0);
        EXPECT_EQ(dir.getCreatorID(), CFSDBWorld::kOtherDeviceID);
    }

    // Once they exist, nothing more is created, and the parent's Virtual
    // and OfflineAvailable bits reach the entry.
    CDBFile cRow = c;
    cRow.setFlag(CDBFileFlag::Virtual, true);
    ASSERT_TRUE(cRow.commitDB());
    CDBFile other = fileAt(QStringLiteral("/a/b/c/"), QStringLiteral("y"));
    ASSERT_TRUE(ops.forcePath(other, false, false));
    EXPECT_EQ(static_cast<int>(other.getFlags()),
              CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::OfflineAvailable);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 3);
}

TEST(CFSDBOperationsFolders, aParentWithAnInvalidNameMakesTheEntryInvalidAndVirtual)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("p"),
                         kDir | CDBFileFlag::InvalidPathName | CDBFileFlag::Virtual);
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/p/"), QStringLiteral("x"));
    ASSERT_TRUE(ops.forcePath(file, false, false));
    EXPECT_EQ(static_cast<int>(file.getFlags()) & 0x60, 0x60);
}

TEST(CFSDBOperationsFolders, anInvisibleFolderIsMadeVisibleAndTheWalkGoesOnAboveIt)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const CDBFile a = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a"), CDBFileFlag::Directory);
    CDBFile hiddenB = CFSDBWorld::addEntry(QStringLiteral("/a/"), QStringLiteral("b"), CDBFileFlag::Directory);
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/a/b/"), QStringLiteral("x"));
    ASSERT_TRUE(ops.forcePath(file, false, false));

    for (const CDBFile& before : {a, hiddenB}) {
        const CDBFile row = CFSDBWorld::reload(before);
        EXPECT_TRUE(row.isVisible()) << row.toString().toStdString();
        EXPECT_EQ(row.getCurrentVersionIDInFS(), 0u);
        EXPECT_EQ(row.getFSID(), 0);
    }
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 2);
}

TEST(CFSDBOperationsFolders, aMissingFolderTakesTheMetadataOfItsTwinInTheOtherTrashState)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile twin = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("t"), kDir | CDBFileFlag::Trashed, 1.5e12);
    twin.setCreatorID(CFSDBWorld::kLocalDeviceID);
    twin.setAttributes(CFSInfo::Attributes(0x4));
    twin.setPermissions(QFileDevice::Permissions(0x7550));
    ASSERT_TRUE(twin.commitDB());

    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/t/"), QStringLiteral("x"));
    ASSERT_TRUE(ops.forcePath(file, false, false));
    const CDBFile made = liveFolder(QStringLiteral("/"), QStringLiteral("t"));
    ASSERT_TRUE(made.isValid());
    EXPECT_NE(made.getID(), twin.getID());
    EXPECT_EQ(made.getCreateTimeDouble(), 1.5e12);
    EXPECT_EQ(made.getCreatorID(), CFSDBWorld::kLocalDeviceID);
    EXPECT_EQ(static_cast<int>(made.getAttributes()), 0x4);
    EXPECT_EQ(static_cast<int>(made.getPermissions()), 0x7750); // owner bits mirrored
}

TEST(CFSDBOperationsFolders, includeSelfForcesTheFolderItself)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CRunnableOps ops(world.space(), nullptr);
    CDBFile inboxDir = fileAt(QStringLiteral("/in/"), QStringLiteral("box"), kDir);
    ASSERT_TRUE(ops.forcePath(inboxDir, false, true));
    EXPECT_TRUE(liveFolder(QStringLiteral("/"), QStringLiteral("in")).isValid());
    EXPECT_TRUE(liveFolder(QStringLiteral("/in/"), QStringLiteral("box")).isValid());
}

TEST(CFSDBOperationsFolders, foldersFoundOnDiskAreBuiltFromTheDisk)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(QDir().mkpath(world.root() + QStringLiteral("/d/e")));
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/d/e/f/"), QStringLiteral("x"));
    ASSERT_TRUE(ops.forcePath(file, true, false));
    EXPECT_FALSE(ops.m_ScheduleOfflineAvailableTask);

    const CDBFile d = liveFolder(QStringLiteral("/"), QStringLiteral("d"));
    const CDBFile e = liveFolder(QStringLiteral("/d/"), QStringLiteral("e"));
    const CDBFile f = liveFolder(QStringLiteral("/d/e/"), QStringLiteral("f"));
    ASSERT_TRUE(d.isValid() && e.isValid() && f.isValid());
    EXPECT_EQ(d.getFSID(), world.fsidOf(QStringLiteral("d")));
    EXPECT_EQ(e.getFSID(), world.fsidOf(QStringLiteral("d/e")));
    EXPECT_NE(e.getCurrentVersionIDInFS(), 0u);
    EXPECT_EQ(f.getFSID(), 0); // not on disk: a default row
    EXPECT_EQ(f.getCurrentVersionIDInFS(), 0u);
}

TEST(CFSDBOperationsFolders, aLinkedFolderIsNeverTakenFromOutsideTheSpace)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(QDir().mkpath(world.outside() + QStringLiteral("/inner")));
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/link")));
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/link/inner/"), QStringLiteral("x"));
    ASSERT_TRUE(ops.forcePath(file, true, false));
    for (const CDBFile& dir : {liveFolder(QStringLiteral("/"), QStringLiteral("link")),
                               liveFolder(QStringLiteral("/link/"), QStringLiteral("inner"))}) {
        ASSERT_TRUE(dir.isValid());
        EXPECT_EQ(dir.getFSID(), 0);
        EXPECT_EQ(dir.getCurrentVersionIDInFS(), 0u);
    }
    EXPECT_EQ(QDir(world.outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("inner")});
}

TEST(CFSDBOperationsFolders, aFolderThatExistsGetsAChangeEntryWithOnlyWhatChanged)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile existing = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("g"), kDir);
    existing.setAttributes(CFSInfo::Attributes(0x2));
    existing.setPermissions(QFileDevice::Permissions(0x7755));
    ASSERT_TRUE(existing.commitDB());

    CRunnableOps ops(world.space(), nullptr);
    CDBFile target = fileAt(QStringLiteral("/"), QStringLiteral("g"), kDir);
    target.setAttributes(CFSInfo::Attributes(0x2));
    target.setPermissions(QFileDevice::Permissions(0x7700));
    CDBLog log;
    log.setSpaceID(CFSDBWorld::kSpaceID);
    log.setType(CDBLogType::LT_FolderAdded);
    log.setTimestampDouble(1.7e12);
    log.setUserID(11);
    log.setDeviceID(CFSDBWorld::kOtherDeviceID);
    ASSERT_TRUE(ops.createDirectory(target, log, false));
    EXPECT_EQ(target.getID(), existing.getID());

    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FolderChanged);
    bool present = false;
    EXPECT_EQ(metaOf(entries[0], CDBLogMetaType::LMT_FilePermissions, &present), 0x7000u);
    EXPECT_TRUE(present);
    metaOf(entries[0], CDBLogMetaType::LMT_FileAttributes, &present);
    EXPECT_FALSE(present);
    EXPECT_EQ(metaOf(entries[0], CDBLogMetaType::LMT_FileID, &present), existing.getID());

    // A new folder keeps its "added" type; the empty record writes nothing.
    CDBFile fresh = fileAt(QStringLiteral("/"), QStringLiteral("h"), kDir);
    CDBLog added;
    added.setSpaceID(CFSDBWorld::kSpaceID);
    added.setType(CDBLogType::LT_FolderAdded);
    added.setTimestampDouble(1.7e12);
    ASSERT_TRUE(ops.createDirectory(fresh, added, false));
    CDBFile silent = fileAt(QStringLiteral("/"), QStringLiteral("i"), kDir);
    CDBLog none;
    ASSERT_TRUE(ops.createDirectory(silent, none, false));
    const QList<CDBLog> after = CFSDBWorld::logEntries();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[1].getType(), CDBLogType::LT_FolderAdded);
    EXPECT_TRUE(silent.isValid());
}

TEST(CFSDBOperationsFolders, createDirectoryRefusesAFile)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CRunnableOps ops(world.space(), nullptr);
    CDBFile file = fileAt(QStringLiteral("/"), QStringLiteral("f"));
    CDBLog none;
    EXPECT_FALSE(ops.createDirectory(file, none, false));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Error);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
}

TEST(CFSDBOperationsFolders, hostilePathsNeverReachOutsideTheSpaceFolder)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(QDir().mkpath(world.outside() + QStringLiteral("/x")));
    const char* paths[] = {"/a/../../x/", "/../", "/../outside/x/", "/a//b/", "/./c/"};
    for (const bool inFS : {false, true}) {
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(path) + (inFS ? " on disk" : " in the database"));
            CRunnableOps ops(world.space(), nullptr);
            CDBFile file = fileAt(QString::fromLatin1(path), QStringLiteral("f.txt"),
                                  CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName);
            EXPECT_TRUE(ops.forcePath(file, inFS, false));
            // No bit is taken away, and no folder row names a parent.
            EXPECT_EQ(static_cast<int>(file.getFlags()) & 0x60, 0x60);
            // An entry not yet marked becomes one that cannot exist on disk.
            CDBFile unmarked = fileAt(QString::fromLatin1(path), QStringLiteral("g.txt"));
            EXPECT_TRUE(ops.forcePath(unmarked, inFS, false));
            EXPECT_EQ(static_cast<int>(unmarked.getFlags()) & 0x60, 0x60);
        }
    }
    // Nor is any folder made of the paths' normalised forms ("/x", "/c",
    // "/a/b", "/outside/x").
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
    // Folders that exist only beside the Space folder are never taken from
    // the disk.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE FSID != 0")).toInt(), 0);
    EXPECT_EQ(QDir(world.outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"x"});
    EXPECT_TRUE(QDir(world.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
