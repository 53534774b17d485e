// A folder renamed on disk and renamed back by the user while the archiver
// is still taking the first move in, on a real Space folder and database:
// the scanner's events go through the archiver as the tasks run them, an
// event that asks for a rescan leads to the error scan, and the end is what
// the user left on disk: the folder under its first name with every file,
// nothing under the name of the move and nothing in the trash; and a new
// folder made at the old place meanwhile stays. A folder of hundreds of
// files is taken in in a few transactions, a rename back met part way ends
// the work toward the abandoned name, and a move stopped part way goes on
// when its event is taken again.
#include "CArchiverWorld.h"

#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"
#include "sync/CScanner.h"

#include <QDir>

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

namespace {

// The archiver of a task run, and the user at the disk beside it: the
// action runs once, at the archiver's first check after the condition has
// come to hold.
class CUserBesideArchiver : public CTestArchiver
{
public:
    CUserBesideArchiver(CSpace* space, std::function<bool()> when, std::function<void()> action)
        : CTestArchiver(space)
        , m_When(std::move(when))
        , m_Action(std::move(action))
    {
    }
    bool isRunnable() override
    {
        if (m_Action && m_When()) {
            const std::function<void()> action = std::move(m_Action);
            m_Action = nullptr;
            action();
        }
        return true;
    }

private:
    std::function<bool()> m_When;
    std::function<void()> m_Action;
};

// The archiver of a task that may no longer go on once the condition holds
// (the program stops).
class CStoppedArchiver : public CTestArchiver
{
public:
    CStoppedArchiver(CSpace* space, std::function<bool()> when)
        : CTestArchiver(space)
        , m_When(std::move(when))
    {
    }
    bool isRunnable() override { return !m_When(); }

private:
    std::function<bool()> m_When;
};

// When the user renames the folder back: the archiver's first check after
// the condition holds.
struct MoveBackCase
{
    const char* m_When;
    std::function<bool()> m_Condition;
    // Whether A ends up telling the others of the move and the move back.
    bool m_MoveSent;
};

void PrintTo(const MoveBackCase& c, std::ostream* out)
{
    *out << c.m_When;
}

bool rowAt(const char* path, const char* name)
{
    return !CArchiverWorld::rowsAt(QString::fromLatin1(path), QString::fromLatin1(name)).isEmpty();
}

class ArchiverMoveWorld : public ::testing::Test
{
protected:
    static constexpr int kFiles = 6;

    void SetUp() override
    {
        ASSERT_TRUE(m_World.isReady());
        CTask::setTasksMayStart(true);
        space()->setEnabled(true);
        ASSERT_TRUE(space()->isScannerRunnable());
        QStringList entries{QStringLiteral("big")};
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_TRUE(m_World.writeFile(file(QStringLiteral("big"), i), "content " + QByteArray::number(i)));
            entries << file(QStringLiteral("big"), i);
        }
        for (const QString& entry : entries)
            ASSERT_TRUE(m_World.takeIn(entry)) << entry.toStdString();
    }

    CSpace* space() { return m_World.space(); }
    static QString file(const QString& folder, int i) { return folder + QStringLiteral("/f%1.txt").arg(i); }

    // A scan as the scanner task runs it: of the reported folders, or a
    // whole one of the given kind.
    void scan(CScanJob::ScanType type, const QStringList& folders = {})
    {
        space()->triggerScan(CScanJob(type, 0, false));
        space()->enterPerformScan();
        CScanner scanner(space(), nullptr);
        QList<CPath> paths;
        for (const QString& folder : folders)
            paths << CPath(folder);
        const bool ok = folders.isEmpty() ? scanner.process(nullptr) : scanner.process(paths, nullptr);
        space()->exitPerformScan();
        EXPECT_TRUE(ok) << "scan status " << scanner.getStatus();
    }
    // The events the scans left, oldest first, taken out of tbl_eventfs.
    QList<CEvent> takeEvents()
    {
        bool ok = false;
        const QList<CEvent> events = CFSDBWorld::storedFsEvents(&ok);
        EXPECT_TRUE(ok);
        CFSDBOperations ops(space(), nullptr);
        EXPECT_TRUE(ops.cleanupFSEvents(CFSDBWorld::kSpaceID));
        return events;
    }
    // Runs the events through the archiver as its task does: an event that
    // asks for a rescan drops the rest, and the error scan's events run in
    // turn, until none are left.
    void archiveAll(CArchiver& archiver)
    {
        for (int round = 0; round < 5; ++round) {
            const QList<CEvent> events = takeEvents();
            if (events.isEmpty())
                return;
            bool rescan = false;
            for (CEvent event : events) {
                archiver.process(event);
                const CFSDBOperations::Status status = archiver.getStatus();
                EXPECT_TRUE(status == CFSDBOperations::Success || status == CFSDBOperations::Skip
                            || status == CFSDBOperations::Rescan)
                    << "status " << status;
                if (status == CFSDBOperations::Rescan) {
                    rescan = true;
                    break;
                }
            }
            if (rescan)
                scan(CScanJob::ST_Error);
        }
        ADD_FAILURE() << "the events did not settle";
    }
    // Rows in the trash (Trashed, 2) that are still shown there (Visible, 4).
    static int trashedRows()
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = %1 AND (Flags & 6) = 6")
                                       .arg(CFSDBWorld::kSpaceID))
            .toInt();
    }

    CArchiverWorld m_World;
};

class ArchiverMoveBack : public ArchiverMoveWorld, public ::testing::WithParamInterface<MoveBackCase>
{
};

using ArchiverMoveAside = ArchiverMoveWorld;

// A folder "many" of kMany files taken in, renamed on disk to "many-moved",
// and the scan that found the rename.
class ArchiverFolderMove : public ArchiverMoveWorld
{
protected:
    static constexpr int kMany = 300;
    static constexpr int kBatch = 50;

    void SetUp() override
    {
        ArchiverMoveWorld::SetUp();
        ASSERT_TRUE(m_World.addTakenInFolder(QStringLiteral("many"), kMany).isValid());
        ASSERT_TRUE(m_World.rename(QStringLiteral("many"), QStringLiteral("many-moved")));
        scan(CScanJob::ST_FSChange, {QStringLiteral("/")});
    }
    static int rowsBelow(const QString& path)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = ? AND Path = ? AND "
                                                  "(Flags & 6) = 4"),
                                   {CFSDBWorld::kSpaceID, path})
            .toInt();
    }
    // The file moves sent to the other members from one folder to another.
    static int fileMoves(const QString& from, const QString& to)
    {
        int moves = 0;
        for (const CEvent& event : CArchiverWorld::outgoing()) {
            if (event.getEventType() == CEventType::ET_MoveFile && event.m_MoveFileEvent.getPath() == from
                && event.m_MoveFileEvent.getNewPath() == to)
                ++moves;
        }
        return moves;
    }
    static QString folderMoves()
    {
        QStringList moves;
        for (const CEvent& event : CArchiverWorld::outgoing()) {
            if (event.getEventType() == CEventType::ET_MoveDirectory)
                moves << event.m_MoveDirectoryEvent.getName() + QStringLiteral(" -> ")
                             + event.m_MoveDirectoryEvent.getNewName();
        }
        return moves.join(QStringLiteral(", "));
    }
};

} // namespace

// The user renames `big` back while the archiver takes its move in: before
// it starts, once the moved folder's row is stored (as a listing shows it),
// part way through its files, or once every file is recorded under the new
// name. The folder that holds the user's files is left alone on disk, and
// the rename back is a move back, never a deletion of the moved folder.
TEST_P(ArchiverMoveBack, aFolderRenamedBackWhileItsMoveIsTakenInEndsAsTheUserLeftIt)
{
    ASSERT_TRUE(m_World.rename(QStringLiteral("big"), QStringLiteral("big-moved")));
    scan(CScanJob::ST_FSChange, {QStringLiteral("/")});

    bool renamedBack = false;
    CUserBesideArchiver archiver(space(), GetParam().m_Condition,
                                 [&] { renamedBack = m_World.rename(QStringLiteral("big-moved"), QStringLiteral("big")); });
    archiveAll(archiver);
    ASSERT_TRUE(renamedBack) << "the archiver never got that far";
    // The scan the disk watcher asks for after the rename back.
    scan(CScanJob::ST_FSChange, {QStringLiteral("/")});
    archiveAll(archiver);

    EXPECT_FALSE(QFileInfo::exists(m_World.path(QStringLiteral("big-moved"))));
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        QFile onDisk(m_World.path(file(QStringLiteral("big"), i)));
        ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
        EXPECT_EQ(onDisk.readAll(), "content " + QByteArray::number(i));
        EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/big/"), QStringLiteral("f%1.txt").arg(i)).size(), 1);
        EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/big-moved/"), QStringLiteral("f%1.txt").arg(i)).isEmpty());
    }
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("big")).size(), 1);
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("big-moved")).isEmpty());
    EXPECT_EQ(trashedRows(), 0);

    // The other members are told of no trashing; of the move, if it was
    // taken in, and then of the move back.
    QStringList folderMoves;
    for (const CEvent& event : CArchiverWorld::outgoing()) {
        if (event.getEventType() == CEventType::ET_MoveDirectory) {
            const CMoveDirectoryEvent& move = event.m_MoveDirectoryEvent;
            EXPECT_FALSE(move.isTargetTrashed());
            folderMoves << move.getName() + QStringLiteral(" -> ") + move.getNewName();
        } else if (event.getEventType() == CEventType::ET_MoveFile) {
            EXPECT_FALSE(event.m_MoveFileEvent.isTargetTrashed());
        }
    }
    if (GetParam().m_MoveSent)
        EXPECT_EQ(folderMoves.join(QStringLiteral(", ")).toStdString(), "big -> big-moved, big-moved -> big");
    else
        EXPECT_TRUE(folderMoves.isEmpty()) << folderMoves.join(QStringLiteral(", ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    WhenTheUserRenamesBack, ArchiverMoveBack,
    ::testing::Values(MoveBackCase{"before the archiver starts", [] { return true; }, false},
                      MoveBackCase{"once the moved folder's row is stored", [] { return rowAt("/", "big-moved"); }, true},
                      MoveBackCase{"part way through its files", [] { return rowAt("/big-moved/", "f1.txt"); }, true},
                      MoveBackCase{"once every file is recorded", [] { return rowAt("/big-moved/", "f5.txt"); }, true}));

// A new folder the user makes at the old place while the move is taken in
// is the user's: it stays on disk and is taken in, and the moved folder
// keeps every file.
TEST_F(ArchiverMoveAside, aFolderMadeAtTheOldPlaceWhileTheMoveIsTakenInStays)
{
    ASSERT_TRUE(m_World.rename(QStringLiteral("big"), QStringLiteral("big-moved")));
    scan(CScanJob::ST_FSChange, {QStringLiteral("/")});
    bool made = false;
    CUserBesideArchiver archiver(space(), [] { return rowAt("/", "big-moved"); },
                                 [&] { made = m_World.mkdir(QStringLiteral("big")); });
    archiveAll(archiver);
    ASSERT_TRUE(made);
    scan(CScanJob::ST_FSChange, {QStringLiteral("/")});
    archiveAll(archiver);

    EXPECT_TRUE(QFileInfo(m_World.path(QStringLiteral("big"))).isDir());
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("big")).size(), 1);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("big-moved")).size(), 1);
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(QFileInfo::exists(m_World.path(file(QStringLiteral("big-moved"), i))));
        EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/big-moved/"), QStringLiteral("f%1.txt").arg(i)).size(), 1);
    }
    EXPECT_EQ(trashedRows(), 0);
}

// Each transaction waits for the disk: a folder of hundreds of files moved
// on disk is taken in in a few of them, not in one per entry, and ends
// whole under its new name, every entry's move sent once.
TEST_F(ArchiverFolderMove, aFolderMovedOnDiskIsTakenInInAFewTransactions)
{
    const QList<CEvent> events = takeEvents();
    ASSERT_FALSE(events.isEmpty());
    CTestArchiver archiver(space());
    archiver.setFolderMoveBatchEntries(kBatch);
    CTestStatementTrace trace;
    ASSERT_TRUE(trace.isValid());
    for (CEvent event : events) {
        archiver.process(event);
        EXPECT_TRUE(archiver.getStatus() == CFSDBOperations::Success || archiver.getStatus() == CFSDBOperations::Skip)
            << "status " << archiver.getStatus();
    }
    // One per batch of kBatch entries, or per batch ended by its time on a
    // slow machine, and a few besides; one per entry before.
    EXPECT_LT(trace.commits(), kMany / 5);
    EXPECT_GT(trace.commits(), kMany / kBatch);

    EXPECT_EQ(rowsBelow(QStringLiteral("/many-moved/")), kMany);
    EXPECT_EQ(rowsBelow(QStringLiteral("/many/")), 0);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("many-moved")).size(), 1);
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("many")).isEmpty());
    EXPECT_EQ(fileMoves(QStringLiteral("/many/"), QStringLiteral("/many-moved/")), kMany);
    EXPECT_EQ(folderMoves().toStdString(), "many -> many-moved");
}

// The user renames the folder back while its first batch is taken in: the
// batches stop there, what was taken in goes back (and the others are told),
// and no entry after that batch is moved toward the abandoned name.
TEST_F(ArchiverFolderMove, aRenameBackMetPartWayStopsTheWorkTowardTheAbandonedName)
{
    bool renamedBack = false;
    CUserBesideArchiver archiver(space(), [] { return rowAt("/many-moved/", "f00010.txt"); },
                                 [&] { renamedBack = m_World.rename(QStringLiteral("many-moved"), QStringLiteral("many")); });
    archiver.setFolderMoveBatchEntries(kBatch);
    archiveAll(archiver);
    ASSERT_TRUE(renamedBack) << "the archiver never got that far";
    const int toward = fileMoves(QStringLiteral("/many/"), QStringLiteral("/many-moved/"));
    EXPECT_GT(toward, 10);
    EXPECT_LE(toward, 2 * kBatch);
    EXPECT_EQ(fileMoves(QStringLiteral("/many-moved/"), QStringLiteral("/many/")), toward);
    // The scan the disk watcher asks for after the rename back finds
    // nothing more to do.
    scan(CScanJob::ST_FSChange, {QStringLiteral("/")});
    archiveAll(archiver);

    EXPECT_EQ(rowsBelow(QStringLiteral("/many/")), kMany);
    EXPECT_EQ(rowsBelow(QStringLiteral("/many-moved/")), 0);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("many")).size(), 1);
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("many-moved")).isEmpty());
    EXPECT_EQ(trashedRows(), 0);
    EXPECT_EQ(fileMoves(QStringLiteral("/many/"), QStringLiteral("/many-moved/")), toward);
    EXPECT_EQ(folderMoves().toStdString(), "many -> many-moved, many-moved -> many");
    EXPECT_EQ(QDir(m_World.path(QStringLiteral("many"))).entryList(QDir::Files).size(), kMany);
}

// The program stops part way through the batches: what was committed
// stays (the old folder's row with what it still holds as well), and the
// event taken again by the next run moves the rest, each file's move sent
// once.
TEST_F(ArchiverFolderMove, aFolderMoveStoppedPartWayGoesOnWhenItsEventIsTakenAgain)
{
    const QList<CEvent> events = takeEvents();
    ASSERT_FALSE(events.isEmpty());
    {
        CStoppedArchiver stopping(space(), [] { return rowAt("/many-moved/", "f00120.txt"); });
        stopping.setFolderMoveBatchEntries(kBatch);
        for (CEvent event : events) {
            stopping.process(event);
            if (stopping.getStatus() == CFSDBOperations::Abort)
                break;
        }
        EXPECT_EQ(stopping.getStatus(), CFSDBOperations::Abort);
    }
    const int taken = rowsBelow(QStringLiteral("/many-moved/"));
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, kMany);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("many-moved")).size(), 1);

    CTestArchiver archiver(space());
    archiver.setFolderMoveBatchEntries(kBatch);
    for (CEvent event : events) {
        archiver.process(event);
        EXPECT_TRUE(archiver.getStatus() == CFSDBOperations::Success || archiver.getStatus() == CFSDBOperations::Skip)
            << "status " << archiver.getStatus();
    }
    EXPECT_EQ(rowsBelow(QStringLiteral("/many-moved/")), kMany);
    EXPECT_EQ(rowsBelow(QStringLiteral("/many/")), 0);
    EXPECT_EQ(fileMoves(QStringLiteral("/many/"), QStringLiteral("/many-moved/")), kMany);
    // The folder's own move is sent again with the rest, as for any event
    // taken again.
    EXPECT_EQ(folderMoves().toStdString(), "many -> many-moved, many -> many-moved");
}
