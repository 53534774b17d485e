// Moves applied by the synchroniser: renames and moves of files with and
// without their local copy, trashing and untrashing, names that cannot exist
// on disk, folder moves, and the sender check.
#include "CSyncHandlerFixture.h"

#include "core/CSpace.h"
#include "support/CLogCapture.h"

#include <QDir>
#include <QDirIterator>

#include <functional>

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


// ---- Two members moving the same entry ---------------------------------------------------------

// Two members change the same entry at about the same time, and the log
// orders their messages. Each member's side is played in turn on the one
// world: its own change made through the interface, then the log read in its
// order, its own messages coming back and the other's arriving. Both sides
// must end alike, in their rows and on disk, with the change the log orders
// last; a member's own later change of the entry (made after the other's
// arrived) still ends as its user left it.
class SyncMembersMoving : public SyncHandlers
{
protected:
    using Events = QList<CEvent>;
    using Change = std::function<Events()>;

    static CDBFile liveAt(const QString& path, const QString& name)
    {
        bool ok = false;
        const QList<CDBFile> found =
            CDBFile::getEntries(CFSDBWorld::kSpaceID, path, name, FF::FF_VisibleNotTrashed, &ok);
        EXPECT_TRUE(ok && found.size() == 1) << path.toStdString() << name.toStdString();
        return found.value(0);
    }
    static CEvent withDeletePath(CEvent ev, const QString& deletePath, unsigned int count)
    {
        ev.m_MoveFileEvent.setDeletePath(deletePath);
        ev.m_MoveFileEvent.setDeletePathCount(count);
        return ev;
    }
    // The changes, as the interface sends them: a folder's rename is its own
    // event and one per entry below it.
    static Change renameFile(const QString& name, const QString& newName)
    {
        return [=]() { return Events{moveFile(liveAt(QStringLiteral("/"), name), QString(), newName)}; };
    }
    static Change trashFile(const QString& name)
    {
        return [=]() { return Events{moveFile(liveAt(QStringLiteral("/"), name), QString(), QString(), true)}; };
    }
    static Change moveInto(const QString& name, const QString& folder)
    {
        return [=]() {
            return Events{moveFile(liveAt(QStringLiteral("/"), name), QLatin1Char('/') + folder + QLatin1Char('/'),
                                   QString())};
        };
    }
    static Change renameFolder(const QString& name, const QString& newName, const QStringList& files)
    {
        return [=]() {
            const QString from = QLatin1Char('/') + name + QLatin1Char('/');
            // The folder keeps the time it was made, as the interface sends it.
            CEvent folder = moveDirectory(QStringLiteral("/"), name, QStringLiteral("/"), newName, from, 1);
            folder.m_MoveDirectoryEvent.setFileCreateTime(liveAt(QStringLiteral("/"), name).getCreateTime());
            Events events{folder};
            for (const QString& file : files)
                events.append(withDeletePath(
                    moveFile(liveAt(from, file), QLatin1Char('/') + newName + QLatin1Char('/'), QString()), from, 1));
            return events;
        };
    }

    // A fresh world: a.txt and x.txt at the top, d/ with y.txt and f/ with
    // f1.txt and f2.txt, every file on disk.
    void freshWorld()
    {
        m_Sync.reset();
        for (const char* table : {"tbl_file", "tbl_version", "tbl_log", "tbl_logmeta", "tbl_logdetail", "tbl_eventout"})
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        ASSERT_TRUE(QDir(m_World.root()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_World.root()));
        reload();
        m_FormerA = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true).file;
        addFile(QStringLiteral("/"), QStringLiteral("x.txt"), 1, true);
        for (const char* dir : {"d", "f"})
            addDir(QStringLiteral("/"), QLatin1String(dir), true);
        addFile(QStringLiteral("/d/"), QStringLiteral("y.txt"), 1, true);
        addFile(QStringLiteral("/f/"), QStringLiteral("f1.txt"), 1, true);
        addFile(QStringLiteral("/f/"), QStringLiteral("f2.txt"), 1, true);
    }
    static CDBQuery select(const QString& statement)
    {
        bool ok = false;
        CDBQuery query = CDBQuery::mkPrepared(statement, &ok);
        EXPECT_TRUE(ok && query.execute()) << statement.toStdString();
        return query;
    }
    // Makes the change through this device's interface; the messages it
    // sends, as they come back from the log.
    Events makeHere(const Change& change)
    {
        const int sentBefore = CFSDBWorld::count(QStringLiteral("tbl_eventout"));
        for (CEvent ev : change()) {
            CEvent made = fromGui(ev);
            EXPECT_TRUE(apply(made));
        }
        Events sent;
        CDBQuery rows = select(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID"));
        for (int i = 0; rows.next(); ++i) {
            if (i < sentBefore)
                continue;
            CEvent ev;
            ev.loadEvent(rows.value(0).toByteArray());
            sent.append(fromLog(ev, CFSDBWorld::kLocalDevice));
        }
        return sent;
    }
    void readFromLog(Events events)
    {
        for (CEvent& ev : events)
            EXPECT_TRUE(apply(ev)) << ev.toString().toStdString();
    }
    // Every visible row (path, name, folder, trashed, copy on disk) and
    // every entry below the Space folder.
    QStringList state() const
    {
        QStringList seen;
        CDBQuery rows = select(QStringLiteral(
            "SELECT Path, Name, Flags, CurrentVersionIDInFS FROM tbl_file WHERE SpaceID = 3 AND (Flags & 4) != 0"));
        while (rows.next()) {
            const quint32 flags = rows.value(2).toUInt();
            // A folder's own mark of being on disk differs by how it came
            // there; the listing of the disk below tells.
            const bool folder = flags & FF::Directory;
            seen.append(QStringLiteral("row %1%2%3%4%5")
                            .arg(rows.value(0).toString(), rows.value(1).toString(),
                                 folder ? QStringLiteral("/") : QString(),
                                 (flags & FF::Trashed) ? QStringLiteral(" trashed") : QString(),
                                 !folder && rows.value(3).toUInt() != 0 ? QStringLiteral(" on disk") : QString()));
        }
        // Not the program's hidden working folder.
        QDirIterator disk(m_World.root(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (disk.hasNext()) {
            disk.next();
            seen.append(QStringLiteral("disk /") + QDir(m_World.root()).relativeFilePath(disk.filePath()) +
                        (disk.fileInfo().isDir() ? QStringLiteral("/") : QString()));
        }
        seen.sort();
        return seen;
    }

    enum Writer { A, B };
    struct CCase
    {
        const char* what;
        Change byA;
        Change byB;
        // A's later change, made after B's message came and before its own
        // came back (none when empty); its message is the log's last.
        Change laterByA;
        // A line both sides must show, and the start of lines neither may
        // show: with A's message last, and with B's.
        const char* shown[2];
        const char* gone[2];
    };

    // One member's side: its own change, then the log in its order. With
    // m_ForcingBatched the side's moves are applied as the synchroniser's
    // batches apply them: the names each move changes on disk are forced
    // once, after the last.
    QStringList playSide(const CCase& c, Writer side, Writer first)
    {
        freshWorld();
        if (m_ForcingBatched)
            m_Sync->batchNameForcing(true);
        // The other member's messages, made from the same rows.
        const auto fromOther = [](Events events) {
            for (CEvent& ev : events)
                ev = fromLog(ev);
            return events;
        };
        const Events other = fromOther((side == A ? c.byB : c.byA)());
        const Events own = makeHere(side == A ? c.byA : c.byB);
        if (first == side) {
            readFromLog(own);
            readFromLog(other);
            if (side == B && c.laterByA)
                readFromLog(fromOther(c.laterByA()));
        } else {
            readFromLog(other);
            const Events ownLater = side == A && c.laterByA ? makeHere(c.laterByA) : Events();
            readFromLog(own);
            readFromLog(ownLater);
        }
        if (m_ForcingBatched)
            m_Sync->batchNameForcing(false);
        return state();
    }

    // The file that was a.txt, wherever it is now.
    CEvent renameFormerA(const QString& newName) const
    {
        return moveFile(CFSDBWorld::reload(m_FormerA), QString(), newName);
    }
    CDBFile m_FormerA;
    bool m_ForcingBatched = false;
};

TEST_F(SyncMembersMoving, bothEndAlikeWithTheChangeTheLogOrdersLast)
{
    const QString a = QStringLiteral("a.txt");
    const QStringList folderFiles{QStringLiteral("f1.txt"), QStringLiteral("f2.txt")};
    const CCase cases[] = {
        {"a file renamed by both", renameFile(a, QStringLiteral("a-by-A.txt")),
         renameFile(a, QStringLiteral("a-by-B.txt")), Change(),
         {"row /a-by-A.txt on disk", "row /a-by-B.txt on disk"}, {"row /a-by-B.txt", "row /a-by-A.txt"}},
        {"a folder renamed by both", renameFolder(QStringLiteral("f"), QStringLiteral("f-by-A"), folderFiles),
         renameFolder(QStringLiteral("f"), QStringLiteral("f-by-B"), folderFiles), Change(),
         {"disk /f-by-A/f1.txt", "disk /f-by-B/f2.txt"}, {"disk /f-by-B/f", "disk /f-by-A/f"}},
        {"a file renamed by A, trashed by B", renameFile(a, QStringLiteral("a-by-A.txt")), trashFile(a), Change(),
         {"row /a-by-A.txt", "row /a-by-A.txt trashed"}, {"row /a.txt", "row /a.txt"}},
        {"a file moved into d by A, d renamed by B", moveInto(QStringLiteral("x.txt"), QStringLiteral("d")),
         renameFolder(QStringLiteral("d"), QStringLiteral("e"), {QStringLiteral("y.txt")}), Change(),
         {"row /d/x.txt on disk", "row /d/x.txt on disk"}, {"row /x.txt", "row /x.txt"}},
        {"a file renamed by both, and by A again after B's rename came", renameFile(a, QStringLiteral("a-by-A.txt")),
         renameFile(a, QStringLiteral("a-by-B.txt")),
         [this]() { return Events{renameFormerA(QStringLiteral("a-final.txt"))}; },
         {"row /a-final.txt on disk", nullptr}, {"row /a-by-", nullptr}},
    };
    for (const CCase& c : cases) {
        for (const Writer first : {A, B}) {
            if (c.laterByA && first == A)
                continue; // A's later change follows B's message
            SCOPED_TRACE(std::string(c.what) + (first == A ? ", A's message first" : ", B's message first"));
            const QStringList onA = playSide(c, A, first);
            const QStringList onB = playSide(c, B, first);
            EXPECT_EQ(onA, onB);
            const int last = first == A ? 1 : 0; // the index of the writer whose message is last
            const std::string seen = onA.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(onA.contains(QLatin1String(c.shown[last]))) << seen;
            for (const QString& line : onA)
                EXPECT_FALSE(line.startsWith(QLatin1String(c.gone[last]))) << seen;
            EXPECT_TRUE(onA.contains(QStringLiteral("disk /d/y.txt")) || onA.contains(QStringLiteral("disk /e/y.txt")))
                << seen;
        }
    }
}

// Both members rename one folder at about the same time: the later rename
// in the log holds the files, and the folder the earlier one made is gone on
// both, from the rows and from the disk, in either order. Each side's moves
// are applied with their forcing noted for the batch, so that the other's
// rename comes while the first one's forcing is pending: what is forced at
// the end are the folders that stand, never the folder a move emptied and
// took away (nor the one it was renamed from).
TEST_F(SyncMembersMoving, theEarlierOfTwoRenamesOfAFolderLeavesNoFolderBehind)
{
    const QStringList files{QStringLiteral("f1.txt"), QStringLiteral("f2.txt")};
    const CCase renamedByBoth{"a folder renamed by both",
                              renameFolder(QStringLiteral("f"), QStringLiteral("f-by-A"), files),
                              renameFolder(QStringLiteral("f"), QStringLiteral("f-by-B"), files), Change(),
                              {nullptr, nullptr}, {nullptr, nullptr}};
    m_ForcingBatched = true;
    for (const Writer first : {A, B}) {
        const QString later = first == A ? QStringLiteral("f-by-B") : QStringLiteral("f-by-A");
        const QString earlier = first == A ? QStringLiteral("f-by-A") : QStringLiteral("f-by-B");
        for (const Writer side : {A, B}) {
            SCOPED_TRACE(std::string(side == A ? "A's side" : "B's side") +
                         (first == A ? ", A's message first" : ", B's message first"));
            CLogCapture log(CLog::LL_Debug);
            const QStringList seen = playSide(renamedByBoth, side, first);
            const std::string shown = seen.join(QLatin1Char('\n')).toStdString();
            const QStringList wanted{QStringLiteral("row /%1/").arg(later),
                                     QStringLiteral("row /%1/f1.txt on disk").arg(later),
                                     QStringLiteral("row /%1/f2.txt on disk").arg(later),
                                     QStringLiteral("disk /%1/").arg(later),
                                     QStringLiteral("disk /%1/f1.txt").arg(later),
                                     QStringLiteral("disk /%1/f2.txt").arg(later)};
            for (const QString& line : wanted)
                EXPECT_TRUE(seen.contains(line)) << line.toStdString() << " in\n" << shown;
            for (const QString& line : seen) {
                EXPECT_FALSE(line.contains(earlier)) << shown;
                EXPECT_FALSE(line.startsWith(QLatin1String("row /f/")) || line.startsWith(QLatin1String("disk /f/")))
                    << shown;
            }
            EXPECT_EQ(log.count(QStringLiteral("cannot open the folder to force it")), 0);
            EXPECT_EQ(log.count(QStringLiteral("may not survive a power cut")), 0);
        }
    }
}

// Only the folder the earlier rename made goes: a file that was moved by
// itself into another folder before the rename of its former folder came
// follows the rename, and the folder it leaves stays, even empty.
TEST_F(SyncMembersMoving, aFolderAFileWasMovedIntoByItselfStaysWhenTheRenameTakesTheFile)
{
    freshWorld();
    // Made a day after f.
    CDBFile g = addDir(QStringLiteral("/"), QStringLiteral("g"), true);
    g.setCreateTimeDouble(liveAt(QStringLiteral("/"), QStringLiteral("f")).getCreateTimeDouble() + 86400000.0);
    ASSERT_TRUE(g.commitDB());
    // The other member's rename, made from the rows as they were; this
    // device's move of f1 into g lands in the log first.
    Events rename = renameFolder(QStringLiteral("f"), QStringLiteral("f-by-B"),
                                 {QStringLiteral("f1.txt"), QStringLiteral("f2.txt")})();
    for (CEvent& ev : rename)
        ev = fromLog(ev);
    const Events own = makeHere([]() {
        return Events{moveFile(liveAt(QStringLiteral("/f/"), QStringLiteral("f1.txt")), QStringLiteral("/g/"), QString())};
    });
    readFromLog(own);
    readFromLog(rename);
    const QStringList seen = state();
    const std::string shown = seen.join(QLatin1Char('\n')).toStdString();
    for (const char* line : {"row /g/", "disk /g/", "row /f-by-B/f1.txt on disk", "disk /f-by-B/f1.txt",
                             "disk /f-by-B/f2.txt"})
        EXPECT_TRUE(seen.contains(QLatin1String(line))) << line << " in\n" << shown;
}

} // namespace synctest
