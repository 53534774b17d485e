// Local moves on a real Space folder and database: events that no longer
// match the disk or the database, a folder that takes its contents along, a
// rename, and a moved file that is still held open.
#include "CArchiverWorld.h"

#include "db/CDBLog.h"
#include "db/CDBVersion.h"
#include "support/CLogCapture.h"

#include <gtest/gtest.h>

namespace {

using Status = CFSDBOperations::Status;

class ArchiverMoves : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_World.isReady()); }

    CSpace* space() { return m_World.space(); }
    Status process(CEvent event)
    {
        CTestArchiver archiver(space());
        archiver.process(event);
        return archiver.getStatus();
    }
    // Takes in every entry of the list, in order.
    void takeIn(const QStringList& entries)
    {
        for (const QString& entry : entries)
            ASSERT_TRUE(m_World.takeIn(entry)) << entry.toStdString();
    }
    bool hasRescanError(const QString& relative) { return space()->hasRescanError(m_World.path(relative)); }

    CArchiverWorld m_World;
};

} // namespace

TEST_F(ArchiverMoves, aMoveThatNoLongerMatchesTheDiskRecordsARescanErrorForThePlaceThatDiffers)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a.txt")));
    takeIn({QStringLiteral("a.txt")});
    const CFileRecord before = m_World.record(QStringLiteral("a.txt"));

    // A rename to the same place is nothing.
    EXPECT_EQ(process(m_World.moved(before, QStringLiteral("a.txt"))), CFSDBOperations::Skip);

    // The old place is occupied again.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("b.txt")));
    {
        CLogCapture log;
        EXPECT_EQ(process(m_World.moved(before, QStringLiteral("b.txt"))), CFSDBOperations::Rescan);
        EXPECT_EQ(log.count(QStringLiteral("source exists: ")), 1);
        EXPECT_TRUE(hasRescanError(QStringLiteral("a.txt")));
    }
    // The new place is empty.
    const CEvent toC = [&] {
        EXPECT_TRUE(m_World.rename(QStringLiteral("a.txt"), QStringLiteral("c.txt")));
        const CEvent event = m_World.moved(before, QStringLiteral("c.txt"));
        EXPECT_TRUE(m_World.remove(QStringLiteral("c.txt")));
        return event;
    }();
    {
        CLogCapture log;
        EXPECT_EQ(process(toC), CFSDBOperations::Rescan);
        EXPECT_EQ(log.count(QStringLiteral("target does not exists: ")), 1);
        EXPECT_TRUE(hasRescanError(QStringLiteral("c.txt")));
    }
    // Nothing was moved.
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("a.txt")).size(), 1);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
}

TEST_F(ArchiverMoves, aFileMovedOntoAPlaceTheDatabaseKnowsIsSkippedWhenIdenticAndRescannedOtherwise)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("known.txt"), "known"));
    takeIn({QStringLiteral("known.txt")});
    // An unknown old place moved onto the known one.
    CFileRecord unknown = m_World.record(QStringLiteral("known.txt"));
    unknown.setName(QStringLiteral("unknown.txt"));
    EXPECT_EQ(process(m_World.moved(unknown, QStringLiteral("known.txt"))), CFSDBOperations::Skip);

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("known.txt"), "other content"));
    EXPECT_EQ(process(m_World.moved(unknown, QStringLiteral("known.txt"))), CFSDBOperations::Rescan);
    EXPECT_TRUE(hasRescanError(QStringLiteral("unknown.txt")));
}

TEST_F(ArchiverMoves, aRenamedFileKeepsItsRowAndIdentityAndIsAnnouncedAsAMove)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("r.txt"), "content"));
    takeIn({QStringLiteral("r.txt")});
    const CDBFile before = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("r.txt")).value(0);
    const CFileRecord record = m_World.record(QStringLiteral("r.txt"));
    ASSERT_TRUE(m_World.rename(QStringLiteral("r.txt"), QStringLiteral("s.txt")));

    EXPECT_EQ(process(m_World.moved(record, QStringLiteral("s.txt"))), CFSDBOperations::Success);
    const QList<CDBFile> after = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("s.txt"));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().getID(), before.getID());
    EXPECT_EQ(after.first().getGlobalID(), before.getGlobalID());
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("r.txt")).isEmpty());
    // Same content: no new version.
    EXPECT_EQ(CDBVersion::getEntriesDesc(before.getID(), CDBVersionFlag::VF_All).size(), 1);
    // After the creation, the move is announced, naming the same file.
    const QList<CEvent> out = CArchiverWorld::outgoing();
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out.at(1).getEventType(), CEventType::ET_MoveFile);
    EXPECT_EQ(out.at(1).m_MoveFileEvent.getFileGlobalID(), before.getGlobalID());
    EXPECT_EQ(out.at(1).m_MoveFileEvent.getNewName(), QStringLiteral("s.txt"));
    int renames = 0;
    for (const CDBLog& entry : CFSDBWorld::logEntries())
        renames += entry.getType() == CDBLogType::LT_FileRenamed ? 1 : 0;
    EXPECT_EQ(renames, 1);
}

TEST_F(ArchiverMoves, aMovedFolderTakesItsContentsAlongParentsFirst)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a/b/c/d.txt"), "d"));
    takeIn({QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c"), QStringLiteral("a/b/c/d.txt")});
    const CFileRecord before = m_World.record(QStringLiteral("a/b"));
    const int sent = CFSDBWorld::count(QStringLiteral("tbl_eventout"));
    ASSERT_TRUE(m_World.mkdir(QStringLiteral("x")));
    ASSERT_TRUE(m_World.rename(QStringLiteral("a/b"), QStringLiteral("x/b")));

    EXPECT_EQ(process(m_World.moved(before, QStringLiteral("x/b"))), CFSDBOperations::Success);

    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/x/"), QStringLiteral("b")).size(), 1);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/x/b/"), QStringLiteral("c")).size(), 1);
    const QList<CDBFile> file = CArchiverWorld::rowsAt(QStringLiteral("/x/b/c/"), QStringLiteral("d.txt"));
    ASSERT_EQ(file.size(), 1);
    EXPECT_EQ(file.first().getPath(), QStringLiteral("/x/b/c/"));
    // Nothing live is left at the old places.
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/a/"), QStringLiteral("b")).isEmpty());
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/a/b/"), QStringLiteral("c")).isEmpty());

    QList<CEvent> moves = CArchiverWorld::outgoing().mid(sent);
    QStringList order;
    for (const CEvent& event : moves) {
        if (event.getEventType() == CEventType::ET_MoveDirectory)
            order << event.m_MoveDirectoryEvent.getName();
        else if (event.getEventType() == CEventType::ET_MoveFile)
            order << QStringLiteral("file");
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("file")}));
}

TEST_F(ArchiverMoves, aMovedFileStillHeldOpenIsMovedAndItsNewContentDelayed)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("m.txt"), "first"));
    takeIn({QStringLiteral("m.txt")});
    const CFileRecord before = m_World.record(QStringLiteral("m.txt"));
    ASSERT_TRUE(m_World.rename(QStringLiteral("m.txt"), QStringLiteral("n.txt")));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("n.txt"), "edited"));
    ASSERT_TRUE(m_World.holdOpen(QStringLiteral("n.txt")));

    EXPECT_EQ(process(m_World.moved(before, QStringLiteral("n.txt"))), CFSDBOperations::Delay);
    m_World.release();

    const QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("n.txt"));
    ASSERT_EQ(rows.size(), 1);
    const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(rows.first().getID(), CDBVersionFlag::VF_All);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_TRUE(versions.first().getResourceID().isEmpty());
}
