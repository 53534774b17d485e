// Moves applied by the synchroniser: renames and moves of files with and
// without their local copy, trashing and untrashing, names that cannot exist
// on disk, folder moves, and the sender check.
#include "CSyncHandlerFixture.h"

#include "core/CSpace.h"
#include "support/CLogCapture.h"

#include <QDir>

// The tests live in the fixture's namespace rather than pulling it in with a
// using-directive, which would reach the files compiled after this one.
namespace synctest {

namespace {

using FF = CDBFileFlag;

CEvent moveFile(const CDBFile& file, const QString& newPath, const QString& newName, bool targetTrashed = false)
{
    CEvent ev(CEventType::ET_MoveFile);
    CMoveFileEvent& e = ev.m_MoveFileEvent;
    e.setFileGlobalID(file.getGlobalID());
    e.setPath(file.getPath());
    e.setName(file.getName());
    e.setNewPath(newPath);
    e.setNewName(newName);
    e.setSourceTrashed(file.isTrashed());
    e.setTargetTrashed(targetTrashed);
    if (targetTrashed) {
        e.setFileTrasherID(CFSDBWorld::kOtherDevice);
        e.setFileTrashTime(QDateTime(QDate(2026, 3, 14), QTime(11, 0), Qt::UTC));
    }
    return ev;
}

CEvent moveDirectory(const QString& path, const QString& name, const QString& newPath, const QString& newName,
                     const QString& deletePath, unsigned int count)
{
    CEvent ev(CEventType::ET_MoveDirectory);
    CMoveDirectoryEvent& e = ev.m_MoveDirectoryEvent;
    e.setPath(path);
    e.setName(name);
    e.setNewPath(newPath);
    e.setNewName(newName);
    e.setSourceTrashed(false);
    e.setTargetTrashed(false);
    e.setDeletePath(deletePath);
    e.setDeletePathCount(count);
    e.setFileCreatorID(CFSDBWorld::kOtherDevice);
    e.setFileCreateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    e.setPermissions(QFileDevice::Permissions(0x7755));
    return ev;
}

class SyncMoves : public SyncHandlers
{
};

} // namespace

TEST_F(SyncMoves, aRenameWithAFreeNameMovesTheLocalCopy)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true);
    CEvent ev = fromLog(moveFile(f.file, QString(), QStringLiteral("b.txt")));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    const CDBFile stored = CFSDBWorld::reload(f.file);
    EXPECT_EQ(stored.getName(), QStringLiteral("b.txt"));
    EXPECT_EQ(stored.getCurrentVersionIDInFS(), f.current().getID());
    EXPECT_FALSE(m_World.exists(QStringLiteral("a.txt")));
    EXPECT_EQ(readAll(m_World.root() + QStringLiteral("/b.txt")), QByteArray("content"));
    EXPECT_TRUE(m_Sync->m_ScheduleOfflineAvailableTask);
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_FileRenamed});
}

// The local copy never lands on another entry's name, in any letter case
// (Unicode's, as QString compares): it is purged and the offline-available
// task brings it back where it belongs. The other entry counts whether or not
// its copy is on disk; a trashed one, or a name that merely sorts near the
// new one, leaves the name free.
TEST_F(SyncMoves, aNameTakenByAnotherLiveEntryPurgesInsteadOfMoving)
{
    const struct {
        const char* taken; // UTF-8
        const char* newName;
        bool takenOnDisk;
        quint32 takenFlags;
        bool moved;
    } cases[] = {
        {"b.txt", "b.txt", true, 0, false},
        {"B.TXT", "b.txt", true, 0, false},
        {"B.TXT", "b.txt", false, 0, false},
        {"\xC3\x84PFEL.txt", "\xC3\xA4pfel.txt", false, 0, false},
        {"\xE2\x84\xAA.txt", "k.txt", false, 0, false},
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82", false, 0, false},
        {"\xF0\x90\x90\x80.txt", "\xF0\x90\x90\xA8.txt", false, 0, false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.TXT", "abcdefghijklmnopqrstuvwxyz.txt", false, 0, false},
        {"B.TXT", "b.txt", false, CDBFileFlag::Trashed, true},
        {"abcdeXghij.txt", "abcdefghij.txt", false, 0, true},
        {"abcdefghij.tx", "abcdefghij.txt", false, 0, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString taken = QString::fromUtf8(c.taken);
        const QString newName = QString::fromUtf8(c.newName);
        const QString folder = QStringLiteral("/d%1/").arg(++n);
        addDir(QStringLiteral("/"), folder.mid(1, folder.size() - 2), true);
        CStoredFile f = addFile(folder, QStringLiteral("a.txt"), 1, true);
        CStoredFile other = addFile(folder, taken, 1, c.takenOnDisk, c.takenFlags, "other");
        CEvent ev = fromLog(moveFile(f.file, QString(), newName));
        ASSERT_TRUE(apply(ev)) << c.taken;
        const CDBFile stored = CFSDBWorld::reload(f.file);
        EXPECT_EQ(stored.getName(), newName) << c.taken;
        EXPECT_FALSE(m_World.exists(folder.mid(1) + QStringLiteral("a.txt"))) << c.taken;
        if (c.moved) {
            EXPECT_EQ(stored.getCurrentVersionIDInFS(), f.current().getID()) << c.taken;
            EXPECT_EQ(readAll(m_World.root() + folder + newName), QByteArray("content")) << c.taken;
        } else {
            EXPECT_EQ(stored.getCurrentVersionIDInFS(), 0u) << c.taken;
            EXPECT_EQ(stored.getFSID(), 0) << c.taken;
            if (!c.takenOnDisk)
                EXPECT_FALSE(m_World.exists(folder.mid(1) + newName)) << c.taken;
        }
        if (c.takenOnDisk) {
            EXPECT_EQ(readAll(m_World.root() + folder + taken), QByteArray("other")) << c.taken;
            EXPECT_EQ(CFSDBWorld::reload(other.file).getCurrentVersionIDInFS(), other.current().getID());
        }
    }
}

// Paths and names from other members are judged as sent: one that cannot
// exist on disk marks the row and is never turned into a local path.
TEST_F(SyncMoves, aTargetThatCannotExistOnDiskIsStoredVirtualAndPurged)
{
    ASSERT_TRUE(QDir().mkpath(m_World.outside() + QStringLiteral("/x")));
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/a/../../outside/x/", "f.txt"},
        {"/", ".."},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("f%1.txt").arg(++n);
        CStoredFile f = addFile(QStringLiteral("/"), name, 1, true);
        CEvent ev = fromLog(moveFile(f.file, QString::fromLatin1(c.path), QString::fromLatin1(c.name)));
        ASSERT_TRUE(apply(ev)) << c.path << c.name;
        const CDBFile stored = CFSDBWorld::reload(f.file);
        EXPECT_TRUE(stored.getFlags().testFlag(FF::InvalidPathName)) << c.path << c.name;
        EXPECT_TRUE(stored.getFlags().testFlag(FF::Virtual)) << c.path << c.name;
        EXPECT_EQ(stored.getCurrentVersionIDInFS(), 0u);
        EXPECT_FALSE(m_World.exists(name));
    }
    EXPECT_TRUE(QDir(m_World.outside() + QStringLiteral("/x")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_World.root() + QStringLiteral("/../f2.txt")));
}

TEST_F(SyncMoves, intoTheTrashPurgesAndLeavesTheOfflineMarkAlone)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true);
    CEvent ev = fromLog(moveFile(f.file, QString(), QString(), true));
    ASSERT_TRUE(apply(ev));
    const CDBFile stored = CFSDBWorld::reload(f.file);
    EXPECT_TRUE(stored.isTrashed());
    EXPECT_EQ(stored.getTrasherID(), CFSDBWorld::kOtherDeviceID);
    EXPECT_EQ(stored.getCurrentVersionIDInFS(), 0u);
    EXPECT_FALSE(m_World.exists(QStringLiteral("a.txt")));
    EXPECT_FALSE(m_Sync->m_ScheduleOfflineAvailableTask);
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_FileTrashed});
}

TEST_F(SyncMoves, untrashingAnOfflineAvailableFileAsksForItsBlob)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, false,
                            FF::Trashed | FF::OfflineAvailable);
    CEvent ev = fromLog(moveFile(f.file, QString(), QString(), false));
    ASSERT_TRUE(apply(ev));
    EXPECT_FALSE(CFSDBWorld::reload(f.file).isTrashed());
    EXPECT_TRUE(m_Sync->m_ScheduleOfflineAvailableTask);
    EXPECT_TRUE(m_Sync->m_ScheduleDownloader);
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_FileUntrashed});
}

TEST_F(SyncMoves, unknownFilesAndUnentitledSendersAreSkipped)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true);
    CDBFile unknown = f.file;
    unknown.setGlobalID(newID());
    CEvent ev = fromLog(moveFile(unknown, QString(), QStringLiteral("b.txt")));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);

    CLogCapture log;
    CEvent byReader = fromLog(moveFile(f.file, QString(), QStringLiteral("b.txt")), kReaderDevice);
    ASSERT_TRUE(apply(byReader));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(log.count(QStringLiteral("Event refused")), 1);
    EXPECT_EQ(CFSDBWorld::reload(f.file).getName(), QStringLiteral("a.txt"));
    EXPECT_TRUE(m_World.exists(QStringLiteral("a.txt")));
    EXPECT_TRUE(logTypes().isEmpty());
}

TEST_F(SyncMoves, aMoveOfTheOwnInterfaceIsLoggedAndSent)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true);
    addDir(QStringLiteral("/"), QStringLiteral("d"), true);
    CEvent ev = fromGui(moveFile(f.file, QStringLiteral("/d/"), QString()));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(readAll(m_World.root() + QStringLiteral("/d/a.txt")), QByteArray("content"));
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileMoved);
    // The event sent carries the entry, for its read-back to find.
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    CEvent sent;
    sent.loadEvent(CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout")).toByteArray());
    EXPECT_EQ(sent.m_Header.getLogID(), entries[0].getID());
}

// This device's own moves come back from the log after they were applied
// here. One the user has overtaken since (the file moved again) is left as
// it is: applying it again would undo the newer move on disk. One that
// still stands, and one this database never applied (rebuilt from the
// log), are applied as always.
TEST_F(SyncMoves, anOwnMoveReadBackNeverUndoesANewerMove)
{
    enum Since { MovedAgain, Unchanged, NeverAppliedHere };
    const struct
    {
        const char* what;
        Since since;
        const char* expectedPlace; // where a.txt lies afterwards, on disk and in its row
    } cases[] = {
        {"the user moved the file back since", MovedAgain, "/"},
        {"nothing changed since", Unchanged, "/d/"},
        {"a database rebuilt from the log", NeverAppliedHere, "/d/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_file"));
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
        QDir(m_World.root()).removeRecursively();
        QDir().mkpath(m_World.root());
        CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true);
        addDir(QStringLiteral("/"), QStringLiteral("d"), true);

        CEvent sent;
        if (c.since == NeverAppliedHere) {
            sent = fromGui(moveFile(f.file, QStringLiteral("/d/"), QString()));
            sent.m_Header.setLogID(987654);
        } else {
            CEvent made = fromGui(moveFile(f.file, QStringLiteral("/d/"), QString()));
            ASSERT_TRUE(apply(made));
            sent.loadEvent(CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID LIMIT 1"))
                               .toByteArray());
            ASSERT_NE(sent.m_Header.getLogID(), 0u);
        }
        if (c.since == MovedAgain) {
            CEvent back = fromGui(moveFile(CFSDBWorld::reload(f.file), QStringLiteral("/"), QString()));
            ASSERT_TRUE(apply(back));
            ASSERT_EQ(readAll(m_World.root() + QStringLiteral("/a.txt")), QByteArray("content"));
        }

        CEvent readBack = fromLog(sent, CFSDBWorld::kLocalDevice);
        ASSERT_TRUE(apply(readBack));
        const QString place = QString::fromLatin1(c.expectedPlace);
        EXPECT_EQ(CFSDBWorld::reload(f.file).getPath(), place);
        EXPECT_EQ(readAll(m_World.root() + place + QStringLiteral("a.txt")), QByteArray("content"));
        EXPECT_FALSE(m_World.exists((place == QLatin1String("/") ? QStringLiteral("d/") : QString()) +
                                    QStringLiteral("a.txt")));
    }
}

// ---- Folders -----------------------------------------------------------------------------------

// The same for a folder: an own folder move read back after the user moved
// the folder on does not bring back the folder he moved away.
TEST_F(SyncMoves, anOwnFolderMoveReadBackNeverBringsBackAFolderMovedOn)
{
    for (const bool movedOn : {true, false}) {
        SCOPED_TRACE(movedOn ? "moved on since" : "unchanged since");
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_file"));
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
        addDir(QStringLiteral("/"), QStringLiteral("src"), false);
        CEvent made = fromGui(moveDirectory(QStringLiteral("/"), QStringLiteral("src"), QStringLiteral("/"),
                                            QStringLiteral("dst"), QStringLiteral("/src/"), 1));
        ASSERT_TRUE(apply(made));
        CEvent sent;
        sent.loadEvent(
            CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID LIMIT 1")).toByteArray());
        ASSERT_NE(sent.m_Header.getLogID(), 0u);
        if (movedOn) {
            CEvent back = fromGui(moveDirectory(QStringLiteral("/"), QStringLiteral("dst"), QStringLiteral("/"),
                                                QStringLiteral("src"), QStringLiteral("/dst/"), 1));
            ASSERT_TRUE(apply(back));
        }
        CEvent readBack = fromLog(sent, CFSDBWorld::kLocalDevice);
        ASSERT_TRUE(apply(readBack));
        const auto liveFolders = [](const QString& name) {
            return rows(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE Path = '/' AND Name = ? AND (Flags & 7) = 5"),
                        {name});
        };
        EXPECT_EQ(liveFolders(QStringLiteral("dst")), movedOn ? 0 : 1);
        EXPECT_EQ(liveFolders(QStringLiteral("src")), movedOn ? 1 : 0);
    }
}

TEST_F(SyncMoves, aFolderMoveKeepsItsNameAndTheSourcesOfflineMark)
{
    addDir(QStringLiteral("/"), QStringLiteral("src"), true, FF::OfflineAvailable);
    CEvent ev = fromLog(moveDirectory(QStringLiteral("/"), QStringLiteral("src"), QStringLiteral("/dst/"), QString(),
                                      QStringLiteral("/src/"), 1));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    bool ok = false;
    const QList<CDBFile> targets =
        CDBFile::getEntries(CFSDBWorld::kSpaceID, QStringLiteral("/dst/"), QStringLiteral("src"),
                            FF::FF_VisibleDirectoriesNotTrashed, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(targets.size(), 1);
    EXPECT_TRUE(targets[0].isOfflineAvailable());
    EXPECT_EQ(targets[0].getCreatorID(), CFSDBWorld::kOtherDeviceID);
    EXPECT_EQ(int(targets[0].getPermissions()), 0x7755);
    EXPECT_TRUE(m_Sync->m_ScheduleOfflineAvailableTask);
    EXPECT_TRUE(logTypes().contains(CDBLogType::LT_FolderMoved));
}

TEST_F(SyncMoves, aSourceFolderGoneFromDiskAsksForAScan)
{
    addDir(QStringLiteral("/"), QStringLiteral("src"), true);
    ASSERT_TRUE(QDir(m_World.root() + QStringLiteral("/src")).removeRecursively());
    CEvent ev = fromLog(moveDirectory(QStringLiteral("/"), QStringLiteral("src"), QStringLiteral("/"),
                                      QStringLiteral("renamed"), QStringLiteral("/src/"), 1));
    EXPECT_FALSE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Rescan);
    // The row change was committed before the disk was found different.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE Name = 'renamed'")), 1);
}

TEST_F(SyncMoves, aFolderNameThatCannotExistOnDiskIsStoredVirtual)
{
    CEvent ev = fromLog(moveDirectory(QStringLiteral("/"), QStringLiteral("src"), QStringLiteral("/a/../../x/"),
                                      QStringLiteral(".."), QString(), 0));
    ASSERT_TRUE(apply(ev));
    const quint32 flags =
        rows(QStringLiteral("SELECT Flags FROM tbl_file WHERE Name = '..' AND Path = '/a/../../x/'"));
    EXPECT_TRUE(flags & FF::InvalidPathName);
    EXPECT_TRUE(flags & FF::Virtual);
    EXPECT_FALSE(QFileInfo::exists(m_World.root() + QStringLiteral("/../x")));
}

} // namespace synctest
