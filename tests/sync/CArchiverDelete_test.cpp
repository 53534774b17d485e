// Local deletions on a real Space folder and database: entries go into the
// trash (a folder with everything below it, under one trash time and
// trasher), an entry back on disk is never trashed, and a file that only
// existed as a delayed version leaves no trace.
#include "CArchiverWorld.h"

#include "db/CDBLog.h"
#include "db/CDBVersion.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using Status = CFSDBOperations::Status;

class ArchiverDelete : public ::testing::Test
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
    void takeIn(const QStringList& entries)
    {
        for (const QString& entry : entries)
            ASSERT_TRUE(m_World.takeIn(entry)) << entry.toStdString();
    }
    // Makes the file's newest version a delayed one: changed while open.
    void delayNewContent(const QString& name)
    {
        ASSERT_TRUE(m_World.writeFile(name, "changed while open"));
        ASSERT_TRUE(m_World.holdOpen(name));
        EXPECT_EQ(process(m_World.modified(name)), CFSDBOperations::Delay);
        m_World.release();
    }

    CArchiverWorld m_World;
};

} // namespace

TEST_F(ArchiverDelete, anEntryOnDiskIsNeverTrashed)
{
    // Neither on disk nor known.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("never.txt")));
    const CFileRecord never = m_World.record(QStringLiteral("never.txt"));
    ASSERT_TRUE(m_World.remove(QStringLiteral("never.txt")));
    EXPECT_EQ(process(m_World.deleted(never)), CFSDBOperations::Skip);

    // Back on disk as it was: the event is stale.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("back.txt"), "same"));
    takeIn({QStringLiteral("back.txt")});
    const CFileRecord back = m_World.record(QStringLiteral("back.txt"));
    EXPECT_EQ(process(m_World.deleted(back)), CFSDBOperations::Skip);

    // Back on disk, changed: scan it again.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("back.txt"), "changed content"));
    EXPECT_EQ(process(m_World.deleted(back)), CFSDBOperations::Rescan);
    EXPECT_TRUE(space()->hasRescanError(m_World.path(QStringLiteral("back.txt"))));

    // On disk but unknown.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("stranger.txt")));
    EXPECT_EQ(process(m_World.deleted(m_World.record(QStringLiteral("stranger.txt")))), CFSDBOperations::Rescan);

    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("back.txt"), true).isEmpty());
}

TEST_F(ArchiverDelete, aFileWhereAFolderNowStandsGoesIntoTheTrashAndTheFolderStays)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("thing"), "file"));
    takeIn({QStringLiteral("thing")});
    const CFileRecord file = m_World.record(QStringLiteral("thing"));
    ASSERT_TRUE(m_World.remove(QStringLiteral("thing")));
    ASSERT_TRUE(m_World.mkdir(QStringLiteral("thing")));

    EXPECT_EQ(process(m_World.deleted(file)), CFSDBOperations::Success);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("thing"), true).size(), 1);
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("thing")).isEmpty());
    EXPECT_TRUE(m_World.exists(QStringLiteral("thing")));
}

TEST_F(ArchiverDelete, aDelayedNewestVersionIsDeletedAndTheFileTrashedByThisDevice)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("two.txt"), "first"));
    takeIn({QStringLiteral("two.txt")});
    delayNewContent(QStringLiteral("two.txt"));
    const CFileRecord before = m_World.record(QStringLiteral("two.txt"));
    const CDBFile row = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("two.txt")).value(0);
    ASSERT_EQ(CDBVersion::getEntriesDesc(row.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting).size(), 2);
    ASSERT_TRUE(m_World.remove(QStringLiteral("two.txt")));

    EXPECT_EQ(process(m_World.deleted(before)), CFSDBOperations::Success);

    const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(row.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_FALSE(versions.first().getResourceID().isEmpty());
    const QList<CDBFile> trashed = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("two.txt"), true);
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(trashed.first().getID(), row.getID());
    EXPECT_EQ(trashed.first().getTrasherID(), CFSDBWorld::kLocalDeviceID);
    EXPECT_EQ(trashed.first().getCurrentVersionIDInFS(), 0u);
    EXPECT_EQ(trashed.first().getFSID(), 0);
    EXPECT_EQ(CArchiverWorld::outgoingTypes().last(), CEventType::ET_MoveFile);
}

TEST_F(ArchiverDelete, aFileWhoseOnlyVersionIsDelayedLeavesNoTrace)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("only.txt"), "short"));
    const CEvent created = m_World.created(QStringLiteral("only.txt"), true);
    // Still being written when the scanner looked.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("only.txt"), "much longer now"));
    ASSERT_EQ(process(created), CFSDBOperations::Delay);
    const CFileRecord before = m_World.record(QStringLiteral("only.txt"));
    ASSERT_TRUE(m_World.remove(QStringLiteral("only.txt")));
    const int sent = CFSDBWorld::count(QStringLiteral("tbl_eventout"));

    EXPECT_EQ(process(m_World.deleted(before)), CFSDBOperations::Skip);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 0);
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("only.txt"), true).isEmpty());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), sent);
}

TEST_F(ArchiverDelete, aDeletedFolderGoesIntoTheTrashWithEverythingBelowItUnderOneTimeAndTrasher)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/e/f.txt"), "f"));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/g.txt"), "g"));
    takeIn({QStringLiteral("d"), QStringLiteral("d/e"), QStringLiteral("d/e/f.txt"), QStringLiteral("d/g.txt")});
    const CFileRecord before = m_World.record(QStringLiteral("d"));
    ASSERT_TRUE(m_World.remove(QStringLiteral("d")));
    const int logged = CFSDBWorld::count(QStringLiteral("tbl_log"));

    EXPECT_EQ(process(m_World.deleted(before)), CFSDBOperations::Success);

    QList<CDBFile> trashed = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("d"), true);
    trashed += CArchiverWorld::rowsAt(QStringLiteral("/d/"), QStringLiteral("e"), true);
    trashed += CArchiverWorld::rowsAt(QStringLiteral("/d/e/"), QStringLiteral("f.txt"), true);
    trashed += CArchiverWorld::rowsAt(QStringLiteral("/d/"), QStringLiteral("g.txt"), true);
    ASSERT_EQ(trashed.size(), 4);
    QSet<double> times;
    for (const CDBFile& entry : trashed) {
        EXPECT_EQ(entry.getTrasherID(), CFSDBWorld::kLocalDeviceID);
        times.insert(entry.getTrashTimeDouble());
    }
    EXPECT_EQ(times.size(), 1);

    int trashings = 0;
    for (const CDBLog& entry : CFSDBWorld::logEntries().mid(logged)) {
        if (entry.getType() == CDBLogType::LT_FolderTrashed || entry.getType() == CDBLogType::LT_FileTrashed)
            ++trashings;
    }
    EXPECT_EQ(trashings, 4);
    EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/d/"), QStringLiteral("g.txt")).isEmpty());
}
