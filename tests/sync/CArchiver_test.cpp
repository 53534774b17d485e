// The archiver on a real Space folder and database: which created and
// modified events it skips, how a new folder becomes a row with its activity
// entry and outgoing event, how a new or changed file becomes a version, and
// when a file still open or still being written becomes a delayed one.
#include "CArchiverWorld.h"

#include "cryptography/CHashMd5.h"
#include "db/CDBConnection.h"
#include "db/CDBLog.h"
#include "db/CDBPreparedStatementCache.h"
#include "db/CDBVersion.h"
#include "support/CLogCapture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Status = CFSDBOperations::Status;

class Archiver : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_World.isReady()); }

    CSpace* space() { return m_World.space(); }
    Status process(CEvent event)
    {
        CTestArchiver archiver(space());
        const bool result = archiver.process(event);
        EXPECT_EQ(result, archiver.getStatus() <= CFSDBOperations::Skip);
        return archiver.getStatus();
    }
    // The versions of the live file at the root, newest first.
    static QList<CDBVersion> versionsOf(const QString& name)
    {
        const QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/"), name);
        if (rows.size() != 1)
            return {};
        return CDBVersion::getEntriesDesc(rows.first().getID(), CDBVersionFlag::VF_All);
    }

    CArchiverWorld m_World;
};

} // namespace

TEST_F(Archiver, skipsWhatNoLongerStandsAsTheEventSaysAndLinks)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("gone.txt")));
    const CEvent gone = m_World.created(QStringLiteral("gone.txt"));
    ASSERT_TRUE(m_World.remove(QStringLiteral("gone.txt")));

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("kind")));
    const CEvent fileEvent = m_World.created(QStringLiteral("kind"));
    ASSERT_TRUE(m_World.remove(QStringLiteral("kind")));
    ASSERT_TRUE(m_World.mkdir(QStringLiteral("kind")));

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("target.txt")));
    ASSERT_TRUE(QFile::link(m_World.path(QStringLiteral("target.txt")), m_World.path(QStringLiteral("link.txt"))));
    const CEvent link = m_World.created(QStringLiteral("link.txt"));

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("moved.txt")));
    CEvent moved = m_World.moved(m_World.record(QStringLiteral("moved.txt")), QStringLiteral("moved.txt"));

    struct Case {
        const char* name;
        CEvent event;
        const char* warning;
    } const cases[] = {
        {"vanished", gone, "skipping, file/dir does not exist"},
        {"a folder where the event says file", fileEvent, "skipping, file/dir does not exist"},
        {"symbolic link", link, "skipping symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        EXPECT_EQ(process(c.event), CFSDBOperations::Skip);
        EXPECT_EQ(log.count(QString::fromLatin1(c.warning)), 1);
    }
    // A moved event handed to the created handler is not one it reads.
    CTestArchiver archiver(space());
    archiver.m_CurrentEvent = moved;
    EXPECT_TRUE(archiver.processCreateOrModify());
    EXPECT_EQ(archiver.getStatus(), CFSDBOperations::Skip);

    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
}

TEST_F(Archiver, aNewFolderGivesOneActivityEntryAndOneCreateDirectoryEventCarryingItsID)
{
    ASSERT_TRUE(m_World.mkdir(QStringLiteral("docs")));
    EXPECT_EQ(process(m_World.created(QStringLiteral("docs"))), CFSDBOperations::Success);

    const QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("docs"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().isDirectory());

    QList<CDBLog> added;
    for (const CDBLog& entry : CFSDBWorld::logEntries()) {
        if (entry.getType() == CDBLogType::LT_FolderAdded)
            added.append(entry);
    }
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().getDetail(0).getDetail(), QStringLiteral("/"));
    EXPECT_EQ(added.first().getDetail(1).getDetail(), QStringLiteral("docs"));
    EXPECT_EQ(added.first().getDeviceID(), CFSDBWorld::kLocalDeviceID);

    const QList<CEvent> out = CArchiverWorld::outgoing();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.first().getEventType(), CEventType::ET_CreateDirectory);
    EXPECT_EQ(out.first().m_Header.getLogID(), added.first().getID());
    EXPECT_EQ(out.first().m_CreateDirectoryEvent.getName(), QStringLiteral("docs"));
}

TEST_F(Archiver, aNewFileInANewFolderBecomesAVersionWhoseBlobHoldsItsContent)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a/b/new.txt"), "new content"));
    CEvent event = m_World.created(QStringLiteral("a/b/new.txt"));
    EXPECT_EQ(process(event), CFSDBOperations::Success);

    // The folders came from the disk, parents first.
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("a")).size(), 1);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/a/"), QStringLiteral("b")).size(), 1);
    const QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/a/b/"), QStringLiteral("new.txt"));
    ASSERT_EQ(rows.size(), 1);
    const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(rows.first().getID(), CDBVersionFlag::VF_All);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_FALSE(versions.first().getResourceID().isEmpty());
    EXPECT_EQ(versions.first().getFingerprint(), CHashMd5::hash(QByteArray("new content")));
    EXPECT_TRUE(CArchiverWorld::outgoingTypes().contains(CEventType::ET_CreateFileVersion));
}

TEST_F(Archiver, anOpenModifiedFileIsDelayedUnlessForcedAndAnUnfinishedWriteAlways)
{
    struct Case {
        const char* name;
        bool created;
        bool force;
        bool open;
        bool sizeDiffers;
        bool timeSetBack;
        Status status;
    } const cases[] = {
        {"modified, open, not forced", false, false, true, false, false, CFSDBOperations::Delay},
        {"modified, open, forced", false, true, true, false, false, CFSDBOperations::Success},
        {"modified, closed", false, false, false, false, false, CFSDBOperations::Success},
        {"created, open", true, false, true, false, false, CFSDBOperations::Success},
        {"created, size differs, forced", true, true, false, true, false, CFSDBOperations::Delay},
        {"modified, size differs, forced", false, true, false, true, false, CFSDBOperations::Delay},
        {"created, modify time set back, forced", true, true, false, false, true, CFSDBOperations::Delay},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("f%1.txt").arg(n++);
        ASSERT_TRUE(m_World.writeFile(name, "first"));
        if (!c.created) {
            ASSERT_TRUE(m_World.takeIn(name));
            ASSERT_TRUE(m_World.writeFile(name, "second!"));
        }
        CEvent event = c.created ? m_World.created(name, c.force) : m_World.modified(name, c.force);
        if (c.sizeDiffers)
            ASSERT_TRUE(m_World.writeFile(name, "still being written"));
        if (c.timeSetBack)
            ASSERT_TRUE(m_World.setModifyTime(name, 1767268800)); // 2026-01-01
        if (c.open)
            ASSERT_TRUE(m_World.holdOpen(name));
        EXPECT_EQ(process(event), c.status);
        m_World.release();

        const QList<CDBVersion> versions = versionsOf(name);
        ASSERT_EQ(versions.size(), c.created ? 1 : 2);
        // A delayed version has no content yet.
        EXPECT_EQ(versions.first().getResourceID().isEmpty(), c.status == CFSDBOperations::Delay);
    }
}

// A camera, an archive or "touch -d @0" leave any modify time: 1970 itself,
// before it, far ahead. Each file is taken in whole, and so is a later edit.
TEST_F(Archiver, aFileOfAnyModifyTimeBecomesAWholeVersion)
{
    struct Case {
        const char* name;
        qint64 seconds;
    } const cases[] = {
        {"the first second of 1970", 0},
        {"a year before 1970", -86400LL * 365},
        {"2001", 978307200},
        {"2100", 4102444800LL},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("dated%1.txt").arg(n++);
        ASSERT_TRUE(m_World.writeFile(name, "dated content"));
        ASSERT_TRUE(m_World.setModifyTime(name, c.seconds));
        EXPECT_EQ(process(m_World.created(name)), CFSDBOperations::Success);
        QList<CDBVersion> versions = versionsOf(name);
        ASSERT_EQ(versions.size(), 1);
        EXPECT_FALSE(versions.first().getResourceID().isEmpty());
        EXPECT_EQ(versions.first().getFingerprint(), CHashMd5::hash(QByteArray("dated content")));

        // An edit that keeps the odd time is a version of its own.
        ASSERT_TRUE(m_World.writeFile(name, "edited, same odd time"));
        ASSERT_TRUE(m_World.setModifyTime(name, c.seconds));
        EXPECT_EQ(process(m_World.modified(name)), CFSDBOperations::Success);
        versions = versionsOf(name);
        ASSERT_EQ(versions.size(), 2);
        EXPECT_FALSE(versions.first().getResourceID().isEmpty());
        EXPECT_EQ(versions.first().getFingerprint(), CHashMd5::hash(QByteArray("edited, same odd time")));

        // Caught half-way it waits as a delayed version, and is completed by
        // the next look once its writer let it be.
        const QString later = QStringLiteral("late%1.txt").arg(n);
        ASSERT_TRUE(m_World.writeFile(later, "first part"));
        ASSERT_TRUE(m_World.setModifyTime(later, c.seconds));
        const CEvent early = m_World.created(later);
        ASSERT_TRUE(m_World.writeFile(later, "first part and the rest"));
        ASSERT_TRUE(m_World.setModifyTime(later, c.seconds));
        EXPECT_EQ(process(early), CFSDBOperations::Delay);
        EXPECT_EQ(process(m_World.modified(later)), CFSDBOperations::Success);
        versions = versionsOf(later);
        ASSERT_EQ(versions.size(), 1);
        EXPECT_FALSE(versions.first().getResourceID().isEmpty());
        EXPECT_EQ(versions.first().getFingerprint(), CHashMd5::hash(QByteArray("first part and the rest")));
    }
}

TEST_F(Archiver, refusesWhatItCannotHandleAndAbortsWithoutItsFolder)
{
    {
        CLogCapture log;
        EXPECT_EQ(process(CEvent(CEventType::ET_CreateDirectory)), CFSDBOperations::Error);
        EXPECT_EQ(log.count(QStringLiteral("unexpected event type")), 1);
    }
    {
        ASSERT_TRUE(m_World.mkdir(QStringLiteral("x")));
        const CEvent event = m_World.created(QStringLiteral("x"));
        ASSERT_TRUE(QDir(m_World.root()).removeRecursively());
        CLogCapture log;
        EXPECT_EQ(process(event), CFSDBOperations::Abort);
        EXPECT_EQ(log.count(QStringLiteral("space root does not exist:")), 1);
    }
    {
        CLogCapture log;
        CArchiver noSpace(nullptr, nullptr);
        CEvent event(CEventType::ET_FS_FileCreated);
        EXPECT_FALSE(noSpace.process(event));
        EXPECT_EQ(noSpace.getStatus(), CFSDBOperations::Error);
        EXPECT_GE(log.assertions(QStringLiteral("m_Space")), 1);
    }
}

TEST_F(Archiver, newNamesTakenInAddNoStatementToTheConnectionsCache)
{
    // Each new entry is checked for a twin in other letter case, which once
    // wrote the IDs it found into a statement of its own: one kept for the
    // connection's life with every file. A few files first, so the cache
    // holds what taking in a file uses; a case twin among the later ones, so
    // the check finds more than the file itself.
    const CDBPreparedStatementCache* cache = CDBConnection::aquire(CDBConnection::QSQLITE)->preparedStatements();
    auto takeIn = [&](const QString& name) {
        ASSERT_TRUE(m_World.writeFile(QStringLiteral("many/") + name, name.toUtf8()));
        EXPECT_EQ(process(m_World.created(QStringLiteral("many/") + name)), CFSDBOperations::Success) << name.toStdString();
    };
    for (int i = 0; i < 3; ++i)
        takeIn(QStringLiteral("first-%1.txt").arg(i));
    takeIn(QStringLiteral("Twin.txt"));
    const int before = cache->size();
    for (int i = 0; i < 60; ++i)
        takeIn(QStringLiteral("new-%1.txt").arg(i));
    takeIn(QStringLiteral("TWIN.txt"));
    EXPECT_LE(cache->size(), before);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/many/"), QStringLiteral("new-59.txt")).size(), 1);
}
