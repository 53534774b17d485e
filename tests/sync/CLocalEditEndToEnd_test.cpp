// A local edit that keeps the file's size, from the disk to a new version:
// the folder is reported (by a destroying operation that found the edit and
// held back, or by the watcher), the scanner task scans it after the reports
// settled, and the archiver task turns the event the scan left into a version
// whose blob holds the edited bytes. Real database file, real Space folder,
// real version cache; both tasks run as their workers run them, on a
// replaced clock.
#include "CRecordingScannerTask.h"
#include "CTestFileTimes.h"
#include "CArchiverWorld.h"
#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBVersion.h"
#include "misc/CStopwatch.h"
#include "support/CLogCapture.h"
#include "sync/CArchiverTask.h"
#include "sync/CScannerTask.h"
#include "sync/CVersionCache.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <memory>

namespace {

// A stop of the program right after a purge committed its row, before the
// copy went: the hook keeps the copy at its place under its inode (a hard
// link) and the row as committed, to be put back after the purge.
QString s_StopPlace;
CDBFile s_StoppedRow;

void stopAfterPurgeCommit(const char* point)
{
    if (s_StopPlace.isEmpty() || QByteArray(point) != "purgeFile:afterCommit")
        return;
    const QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/d/"), QStringLiteral("a.txt"));
    s_StoppedRow = rows.value(0);
    ::link(QFile::encodeName(s_StopPlace).constData(), QFile::encodeName(s_StopPlace + QStringLiteral(".kept")).constData());
}

qint64 s_EditNow = 0;
qint64 editClock()
{
    return s_EditNow;
}

// 2026-03-14 12:00:00 UTC, in whole seconds.
const qint64 kEditSeconds = 1773489600;


class CRunArchiverTask : public CArchiverTask
{
public:
    using CArchiverTask::CArchiverTask;
    void schedule(quint64 ms) override { schedules.append(static_cast<qint64>(ms)); }
    bool isRunnable(bool, bool) override { return true; }
    void run()
    {
        prepareTask();
        performTask();
        m_TaskSpace.clear();
    }
    QList<qint64> schedules;

protected:
    std::unique_ptr<CArchiver> makeArchiver() override
    {
        return std::unique_ptr<CArchiver>(new CTestArchiver(m_TaskSpace.data()));
    }
};

class LocalEditEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isReady());
        ASSERT_TRUE(m_World.letTasksRun());
        s_EditNow = QDateTime::currentMSecsSinceEpoch();
        m_PreviousClock = CStopwatch::setClock(&editClock);
        m_Scanner.reset(CTask::create<CRecordingScannerTask>(CFSDBWorld::kSpaceID));
        m_Archiver.reset(CTask::create<CRunArchiverTask>(CFSDBWorld::kSpaceID));
    }
    void TearDown() override
    {
        m_Archiver.reset();
        m_Scanner.reset();
        CStopwatch::setClock(m_PreviousClock);
    }
    CSpace* space() { return m_World.space(); }

    // "d/a.txt" taken in with the first content, modified at kEditSeconds.
    CDBFile takenIn()
    {
        EXPECT_TRUE(m_World.writeFile(QStringLiteral("d/a.txt"), kFirst));
        EXPECT_TRUE(setModifySeconds(m_World.path(QStringLiteral("d/a.txt")), kEditSeconds));
        EXPECT_TRUE(m_World.takeIn(QStringLiteral("d/a.txt")));
        const QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/d/"), QStringLiteral("a.txt"));
        EXPECT_EQ(rows.size(), 1);
        // Whatever taking it in queued is done with.
        space()->getFSNotifications();
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
        return rows.value(0);
    }
    // The reported folders scanned once the reports settled, then one run
    // of the archiver over what the scan left.
    void scanThenArchive()
    {
        ASSERT_TRUE(space()->hasFSNotifications());
        m_Scanner->run();
        EXPECT_EQ(m_Scanner->schedules, QList<qint64>{2000});
        s_EditNow += 2000;
        m_Scanner->run();
        EXPECT_FALSE(space()->hasFSNotifications());
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 1);
        m_Archiver->run();
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0);
    }
    // The file now has a second version, the one on disk, based on the
    // first; its blob is the edit, and the other members are told of it.
    // (The file's current version proper follows when the version comes
    // back through the Space's log, not here.)
    void expectEditTakenIn(const CDBFile& before)
    {
        const CDBFile file = CFSDBWorld::reload(before);
        const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_All);
        ASSERT_EQ(versions.size(), 2);
        const CDBVersion& edit = versions.first();
        const CDBVersion& first = versions.last();
        EXPECT_EQ(file.getCurrentVersionIDInFS(), edit.getID());
        EXPECT_EQ(edit.getParentVersionID(), first.getID());
        EXPECT_EQ(edit.getSize(), kEdit.size());
        EXPECT_EQ(edit.getFingerprint(), CHashMd5::hash(kEdit));
        EXPECT_EQ(first.getFingerprint(), CHashMd5::hash(kFirst));
        ASSERT_FALSE(edit.getResourceID().isEmpty());

        QByteArray blob;
        QBuffer out(&blob);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray hash;
        qint64 size = 0;
        ASSERT_TRUE(space()->getArchiveCache()->copyOut(nullptr, &out, edit.getResourceID(),
                                                        QString::fromLatin1(edit.getGlobalID()), hash, size));
        EXPECT_EQ(CHashMd5::hash(blob), CHashMd5::hash(kEdit));

        // A further version of a known file goes out as a new file version.
        const QList<CEvent> sent = CArchiverWorld::outgoing();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().getEventType(), CEventType::ET_NewFileVersion);
        EXPECT_EQ(sent.first().m_CreateFileVersionEvent.getVersionGlobalID(), edit.getGlobalID());
        EXPECT_EQ(sent.first().m_CreateFileVersionEvent.getParentVersionGlobalID(), first.getGlobalID());
    }

    const QByteArray kFirst = QByteArrayLiteral("first content");
    const QByteArray kEdit = QByteArrayLiteral("other content");
    CArchiverWorld m_World;
    CStopwatch::Clock m_PreviousClock = nullptr;
    std::unique_ptr<CRecordingScannerTask> m_Scanner;
    std::unique_ptr<CRunArchiverTask> m_Archiver;
};

} // namespace

// Two seconds later: a destroying operation finds the edit, keeps the file
// with Delay and queues its folder; the scan and the archiver take it in.
TEST_F(LocalEditEndToEnd, aSameSizeEditTwoSecondsLaterBecomesAVersion)
{
    ASSERT_EQ(kFirst.size(), kEdit.size());
    const CDBFile file = takenIn();
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/a.txt"), kEdit));
    ASSERT_TRUE(setModifySeconds(m_World.path(QStringLiteral("d/a.txt")), kEditSeconds + 2));

    CLogCapture log;
    CRunnableOps ops(space(), nullptr);
    CDBFile row = CFSDBWorld::reload(file);
    EXPECT_FALSE(ops.purgeFile(row));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Delay);
    EXPECT_TRUE(m_World.exists(QStringLiteral("d/a.txt")));

    scanThenArchive();
    expectEditTakenIn(file);
}

// The same second too: only the content tells, and the scanner reads it for
// a file whose metadata all agree; the watcher reported the folder.
TEST_F(LocalEditEndToEnd, aSameSizeEditInTheSameSecondBecomesAVersion)
{
    const CDBFile file = takenIn();
    const qint64 fsid = m_World.fsidOf(QStringLiteral("d/a.txt"));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/a.txt"), kEdit));
    ASSERT_TRUE(setModifySeconds(m_World.path(QStringLiteral("d/a.txt")), kEditSeconds));
    ASSERT_EQ(m_World.fsidOf(QStringLiteral("d/a.txt")), fsid);

    space()->setFSNotifications({CPath(QStringLiteral("/d"))});
    scanThenArchive();
    expectEditTakenIn(file);
}

// An old version's bytes found at a file: sent as the file's current version
// only when the user put them there. A copy this program took off the disk
// that stayed there (a stop right after the purge's row was committed) is
// recorded on disk again and nothing is sent, even while a newer version of
// another member waits to be placed; the look-alikes, the user's copy of the
// old bytes over the file or where the program had taken its copy off, make
// that version the current one for everyone.
class OldBytesFound : public LocalEditEndToEnd
{
protected:
    enum How { StayedAfterAStop, CopiedOverTheFile, CopiedWhereNoCopyWas };
    void check(How how, bool sentAsCurrent);
};

void OldBytesFound::check(How how, bool sentAsCurrent)
{
    // Two versions, the second on disk; and, for the stop, a third of
    // another member's that is to take the place.
    const CDBFile file = takenIn();
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/a.txt"), kEdit));
    ASSERT_TRUE(setModifySeconds(m_World.path(QStringLiteral("d/a.txt")), kEditSeconds + 2));
    space()->setFSNotifications({CPath(QStringLiteral("/d"))});
    scanThenArchive();
    CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = CurrentVersionIDInFS"));
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_All);
    ASSERT_EQ(versions.size(), 2);
    const CDBVersion second = versions.first();
    const CDBVersion first = versions.last();
    CDBFile row = CFSDBWorld::reload(file);
    ASSERT_EQ(row.getCurrentVersionIDInFS(), second.getID());
    const qint64 inode = m_World.fsidOf(QStringLiteral("d/a.txt"));
    const int entries = CFSDBWorld::logEntries().size();
    CLogCapture log;

    unsigned int wantedInFS = first.getID();
    switch (how) {
    case StayedAfterAStop: {
        CDBVersion third = second;
        third.setID(0);
        third.setGlobalID(QByteArray(31, 'T') + 'V');
        third.setResourceID(QByteArray(31, 'T') + 'R');
        third.setFingerprint(CHashMd5::hash(QByteArrayLiteral("a third member's content")));
        third.setCreatorID(CFSDBWorld::kOtherDeviceID);
        third.setParentVersionID(second.getID());
        ASSERT_TRUE(third.commitDB());
        row.setCurrentVersionID(third.getID());
        ASSERT_TRUE(row.commitDB());
        s_StopPlace = m_World.path(QStringLiteral("d/a.txt"));
        CFSDBOperations::setCrashPointHook(&stopAfterPurgeCommit);
        CRunnableOps ops(space(), nullptr);
        EXPECT_TRUE(ops.purgeFile(row));
        CFSDBOperations::setCrashPointHook(nullptr);
        s_StopPlace.clear();
        EXPECT_EQ(s_StoppedRow.getCurrentVersionIDInFS(), 0u);
        EXPECT_EQ(s_StoppedRow.getFSID(), inode) << "the row names the copy being taken off by its ID";
        EXPECT_EQ(CFSDBWorld::reload(file).getFSID(), 0) << "and no more once it is gone";
        // The state the stop left: the copy at its place, the row as
        // committed then.
        ASSERT_EQ(::rename(QFile::encodeName(m_World.path(QStringLiteral("d/a.txt.kept"))).constData(),
                           QFile::encodeName(m_World.path(QStringLiteral("d/a.txt"))).constData()),
                  0);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = ?, FSID = ? WHERE ID = ?"),
                                      {s_StoppedRow.getCurrentVersionIDInFS(), s_StoppedRow.getFSID(), file.getID()}));
        wantedInFS = second.getID();
        break;
    }
    case CopiedOverTheFile:
        ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/a.txt"), kFirst));
        break;
    case CopiedWhereNoCopyWas: {
        CRunnableOps ops(space(), nullptr);
        ASSERT_TRUE(ops.purgeFile(row));
        ASSERT_FALSE(m_World.exists(QStringLiteral("d/a.txt")));
        ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/a.txt"), kFirst));
        break;
    }
    }
    space()->setFSNotifications({CPath(QStringLiteral("/d"))});
    scanThenArchive();

    const CDBFile after = CFSDBWorld::reload(file);
    EXPECT_EQ(after.getCurrentVersionIDInFS(), wantedInFS);
    EXPECT_EQ(after.getFSID(), m_World.fsidOf(QStringLiteral("d/a.txt")));
    EXPECT_EQ(CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_All).size(), how == StayedAfterAStop ? 3 : 2);
    const QList<CEvent> sent = CArchiverWorld::outgoing();
    if (sentAsCurrent) {
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().getEventType(), CEventType::ET_SetCurrentFileVersion);
        EXPECT_EQ(sent.first().m_SetCurrentFileVersionEvent.getVersionGlobalID(), first.getGlobalID());
    } else {
        EXPECT_TRUE(sent.isEmpty()) << "nothing of a copy the program itself took off goes out";
        EXPECT_EQ(CFSDBWorld::logEntries().size(), entries) << "nor is it shown as a change";
    }
}

TEST_F(OldBytesFound, aCopyThisProgramTookOffThatStayedAfterAStopIsRecordedAgainAndNotSent)
{
    check(StayedAfterAStop, false);
}

TEST_F(OldBytesFound, theUsersCopyOfTheOldBytesOverTheFileMakesThemCurrentForEveryone)
{
    check(CopiedOverTheFile, true);
}

TEST_F(OldBytesFound, theUsersCopyWhereTheProgramHadTakenItsCopyOffMakesThemCurrentForEveryone)
{
    check(CopiedWhereNoCopyWas, true);
}
