// The archiver's automatic soft locks on a ZODa3 Space: a file whose new
// version had to be delayed because another process held it open carries a
// lock of this device naming that version, and the periodic check takes it
// away once the file is closed, trashed or gone. Locks set by hand stay.
#include "CFSDBOperationsWorld.h"

#include "core/CSoftLocks.h"
#include "db/CDBVersion.h"
#include "support/CLogCapture.h"
#include "sync/CArchiver.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

class AutoSoftLock : public ::testing::Test
{
protected:
    AutoSoftLock()
        : m_World({{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")}})
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.spaces().addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.1")));
        m_World.spaces().reload();
        ASSERT_TRUE(space());
        space()->setEnabled(true);
        space()->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        ASSERT_TRUE(space()->isZODa3Compatible());
    }
    void TearDown() override
    {
        if (m_Holder.state() != QProcess::NotRunning) {
            m_Holder.kill();
            m_Holder.waitForFinished(30000);
        }
    }

    CSpace* space() { return m_World.space(); }

    // A file on disk with its row; `inFolder` is its CurrentVersionIDInFS.
    CDBFile addFile(const QString& name, const QByteArray& globalID, quint32 flags = CDBFileFlag::Visible,
                    unsigned int inFolder = 1)
    {
        EXPECT_TRUE(m_World.writeFile(name, "content"));
        CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), name, flags, 1.0e12, globalID);
        file.setCurrentVersionIDInFS(inFolder);
        EXPECT_TRUE(file.commitDB());
        return file;
    }
    static CDBVersion delayedVersion(const CDBFile& file, const QByteArray& globalID)
    {
        CDBVersion version;
        version.setSpaceID(file.getSpaceID());
        version.setFileID(file.getID());
        version.setGlobalID(globalID);
        return version;
    }
    // Whether this device's lock of the file is in force (set and not
    // marked for deletion).
    bool isLocked(const QByteArray& fileGlobalID)
    {
        const CSoftLock lock = space()->getFileLock(fileGlobalID);
        return !lock.isEmpty() && !lock.isDeleted();
    }
    // Another process holds the file open for reading, as `sleep 30 < f`.
    void holdOpen(const QString& name)
    {
        m_Holder.setStandardInputFile(m_World.root() + QLatin1Char('/') + name);
        m_Holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(m_Holder.waitForStarted(30000));
    }
    void release()
    {
        m_Holder.kill();
        ASSERT_TRUE(m_Holder.waitForFinished(30000));
    }

    CFSDBWorld m_World;
    QProcess m_Holder;
};

} // namespace

TEST_F(AutoSoftLock, aDelayedOpenFileIsLockedUntilTheFirstCheckAfterItWasClosed)
{
    const CDBFile file = addFile(QStringLiteral("report.odt"), "FILE-OPEN");
    holdOpen(QStringLiteral("report.odt"));
    CArchiver archiver(space(), nullptr);
    ASSERT_TRUE(archiver.isRunnable());

    EXPECT_TRUE(archiver.handleAutoLock(file, delayedVersion(file, "VER-DELAYED")));
    const CSoftLock lock = space()->getFileLock("FILE-OPEN");
    EXPECT_EQ(lock.versionGlobalId(), QByteArray("VER-DELAYED"));
    EXPECT_TRUE(lock.isOwn());

    // Still open: the check keeps it.
    EXPECT_TRUE(archiver.processAutoSoftLockCheck());
    EXPECT_EQ(archiver.getStatus(), CFSDBOperations::Success);
    EXPECT_TRUE(isLocked("FILE-OPEN"));

    release();
    EXPECT_TRUE(archiver.processAutoSoftLockCheck());
    EXPECT_FALSE(isLocked("FILE-OPEN"));
}

TEST_F(AutoSoftLock, aLockSetByHandStaysWhetherOrNotTheFileIsOpen)
{
    addFile(QStringLiteral("open.txt"), "FILE-HAND-OPEN");
    addFile(QStringLiteral("closed.txt"), "FILE-HAND-CLOSED");
    addFile(QStringLiteral("trashed.txt"), "FILE-HAND-TRASHED", CDBFileFlag::Visible | CDBFileFlag::Trashed);
    holdOpen(QStringLiteral("open.txt"));
    for (const char* id : {"FILE-HAND-OPEN", "FILE-HAND-CLOSED", "FILE-HAND-TRASHED"})
        ASSERT_TRUE(space()->setFileLock(id, QByteArray()));

    CArchiver archiver(space(), nullptr);
    EXPECT_TRUE(archiver.processAutoSoftLockCheck());
    for (const char* id : {"FILE-HAND-OPEN", "FILE-HAND-CLOSED", "FILE-HAND-TRASHED"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(isLocked(id));
    }
}

TEST_F(AutoSoftLock, anAutomaticLockWhoseFileIsTrashedGoneOrNotOnDiskIsRemoved)
{
    struct Case {
        const char* name;
        QByteArray fileGlobalID;
        std::function<void()> arrange;
    } const cases[] = {
        {"trashed", "FILE-TRASHED", [this] {
             addFile(QStringLiteral("t.txt"), "FILE-TRASHED", CDBFileFlag::Visible | CDBFileFlag::Trashed);
         }},
        {"no row", "FILE-GONE", [] {}},
        {"nothing on disk", "FILE-PURGED", [this] { addFile(QStringLiteral("p.txt"), "FILE-PURGED", CDBFileFlag::Visible, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ASSERT_TRUE(space()->setFileLock(c.fileGlobalID, "VER-1"));
    }
    // One that stays, held open.
    addFile(QStringLiteral("busy.txt"), "FILE-BUSY");
    ASSERT_TRUE(space()->setFileLock("FILE-BUSY", "VER-1"));
    holdOpen(QStringLiteral("busy.txt"));

    CArchiver archiver(space(), nullptr);
    EXPECT_TRUE(archiver.processAutoSoftLockCheck());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(isLocked(c.fileGlobalID));
    }
    EXPECT_TRUE(isLocked("FILE-BUSY"));
}

TEST_F(AutoSoftLock, withoutTheFileChangeRightTheCheckEndsWithErrorAndRemovesNothing)
{
    ASSERT_TRUE(space()->setFileLock("FILE-GONE", "VER-1"));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ? WHERE ID = 10"), {0x7FF & ~0x400}));
    m_World.spaces().reload();
    space()->setEnabled(true);
    ASSERT_FALSE(space()->getLocalUserRights().testFlag(CRightMap::eFileChange));

    CLogCapture log;
    CArchiver archiver(space(), nullptr);
    EXPECT_FALSE(archiver.processAutoSoftLockCheck());
    EXPECT_EQ(archiver.getStatus(), CFSDBOperations::Error);
    EXPECT_EQ(log.count(QStringLiteral("m_Space->getLocalUserRights().testFlag(CRightMap::eFileChange)")), 1);
}

TEST_F(AutoSoftLock, aLockIsOnlySetForAFileWithBothGlobalIDs)
{
    const CDBFile file = addFile(QStringLiteral("a.txt"), "FILE-A");
    CDBFile folder = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("dir"),
                                          CDBFileFlag::Directory | CDBFileFlag::Visible, 1.0e12,
                                          "FOLDER");
    CDBFile noID = file;
    noID.setGlobalID(QByteArray());
    struct Case {
        const char* assertion;
        CDBFile file;
        QByteArray versionGlobalID;
    } const cases[] = {
        {"!file.isDirectory()", folder, "VER-1"},
        {"!file.getGlobalID().isEmpty()", noID, "VER-1"},
        {"!version.getGlobalID().isEmpty()", file, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assertion);
        CLogCapture log;
        CArchiver archiver(space(), nullptr);
        EXPECT_FALSE(archiver.handleAutoLock(c.file, delayedVersion(c.file, c.versionGlobalID)));
        EXPECT_EQ(archiver.getStatus(), CFSDBOperations::Error);
        EXPECT_EQ(log.count(QString::fromLatin1(c.assertion)), 1);
    }
    EXPECT_TRUE(space()->getFileLockList(true).isEmpty());

    CLogCapture log;
    CArchiver withoutSpace(nullptr, nullptr);
    EXPECT_FALSE(withoutSpace.handleAutoLock(file, delayedVersion(file, "VER-1")));
    EXPECT_FALSE(withoutSpace.processAutoSoftLockCheck());
    EXPECT_GE(log.count(QStringLiteral("m_Space")), 2);
}
