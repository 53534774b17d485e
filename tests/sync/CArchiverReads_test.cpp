// What the archiver reads from the Space folder, and when it must not take
// what it read: a file written to while its content is copied into the
// version cache is taken again once its writer has let it be, so that every
// version holds a state the file really had; an entry this process may not
// read is left out and named, and the Space's other changes go on. Real
// database file, real Space folder, real version cache; the scanner and the
// archiver tasks run as their workers run them, on replaced clocks. The
// writes during a copy come from the version cache's own test hook, between
// two pieces of the copy, so that the overlap is certain.
#include "CArchiverWorld.h"
#include "CFSDBOperationsWorld.h"
#include "CRecordingScannerTask.h"

#include "core/CTask.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBVersion.h"
#include "misc/CStopwatch.h"
#include "support/CLogCapture.h"
#include "support/CTaskRunOnce.h"
#include "support/CWithoutFileBypass.h"
#include "sync/CArchiverTask.h"
#include "sync/CFSDBOperations.h"
#include "sync/CScannerTask.h"
#include "sync/CVersionCache.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

qint64 s_ReadsNow = 0;
qint64 readsClock()
{
    return s_ReadsNow;
}

// The writer the copy meets: before the given piece of every copy (1 is
// the first), as long as rewrites are left, the file at s_WrittenPath is
// written to, and its modification time moves on by a second as a writer's
// does (a clock tick may be coarser than the copy).
QString s_WrittenPath;
int s_WriteBeforePiece = 2;
int s_RewritesLeft = 0;
int s_Piece = 0;
int s_Copies = 0;
bool s_Append = false;
char s_NextFill = 'B';

QByteArray filled(qint64 size, char fill)
{
    return QByteArray(static_cast<int>(size), fill);
}

void writeDuringCopy(const char* point)
{
    const QByteArray name(point);
    if (name == "copyIn:afterBackup") {
        s_Piece = 0;
        ++s_Copies;
        return;
    }
    if (name != "copyIn:insideEntry" || ++s_Piece != s_WriteBeforePiece || s_RewritesLeft <= 0)
        return;
    --s_RewritesLeft;
    QFile file(s_WrittenPath);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const qint64 size = file.size();
    struct stat before;
    ::fstat(file.handle(), &before);
    if (s_Append) {
        file.seek(size);
        file.write(filled(1024 * 1024, s_NextFill));
    } else {
        file.write(filled(size, s_NextFill));
    }
    file.flush();
    const struct timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ::futimens(file.handle(), times);
    ++s_NextFill;
}

class CReadsArchiverTask : public CRecordingTask<CArchiverTask>
{
public:
    using CRecordingTask<CArchiverTask>::CRecordingTask;
    bool isRunnable(bool, bool) override { return true; }
};

class ArchiverReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isReady());
        ASSERT_TRUE(m_World.letTasksRun());
        s_ReadsNow = QDateTime::currentMSecsSinceEpoch();
        m_PreviousClock = CStopwatch::setClock(&readsClock);
        m_PreviousDBClock = CDBAPI::setClock(&readsClock);
        m_Scanner.reset(CTask::create<CRecordingScannerTask>(CFSDBWorld::kSpaceID));
        m_Archiver.reset(CTask::create<CReadsArchiverTask>(CFSDBWorld::kSpaceID));
        s_RewritesLeft = 0;
        s_Copies = 0;
        s_Append = false;
        s_NextFill = 'B';
        s_WriteBeforePiece = 2;
        CVersionCache::setCrashPointHook(&writeDuringCopy);
    }
    void TearDown() override
    {
        CVersionCache::setCrashPointHook(nullptr);
        m_Archiver.reset();
        m_Scanner.reset();
        CDBAPI::setClock(m_PreviousDBClock);
        CStopwatch::setClock(m_PreviousClock);
    }
    CSpace* space() { return m_World.space(); }

    // The folders reported, scanned once the reports settled, and what the
    // scan left taken by one run of the archiver.
    void scanThenArchive(const QStringList& folders)
    {
        QList<CPath> paths;
        for (const QString& folder : folders)
            paths.append(CPath(folder));
        space()->setFSNotifications(paths);
        m_Scanner->run();
        s_ReadsNow += 2000;
        m_Scanner->run();
        EXPECT_FALSE(space()->hasFSNotifications());
        m_Archiver->run();
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0) << "nothing holds back the Space's changes";
    }
    // One run of the archiver once the delayed files are due again.
    void archiveWhenDelayedAreDue()
    {
        s_ReadsNow += 31000;
        m_Archiver->run();
    }

    static CDBFile fileAt(const QString& path, const QString& name)
    {
        const QList<CDBFile> rows = CArchiverWorld::rowsAt(path, name);
        return rows.value(0);
    }
    static QList<CDBVersion> versionsOf(const CDBFile& file)
    {
        return CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_All);
    }
    QByteArray blobOf(const CDBVersion& version)
    {
        QByteArray blob;
        QBuffer out(&blob);
        if (!out.open(QIODevice::WriteOnly))
            return QByteArray();
        QByteArray hash;
        qint64 size = 0;
        if (!space()->getArchiveCache()->copyOut(nullptr, &out, version.getResourceID(),
                                                 QString::fromLatin1(version.getGlobalID()), hash, size))
            return QByteArray("<no blob>");
        return blob;
    }
    // The versions sent to the other members, as global IDs.
    static QList<QByteArray> sentVersions()
    {
        QList<QByteArray> ids;
        for (const CEvent& event : CArchiverWorld::outgoing()) {
            if (event.getEventType() == CEventType::ET_CreateFileVersion ||
                event.getEventType() == CEventType::ET_NewFileVersion)
                ids.append(event.m_CreateFileVersionEvent.getVersionGlobalID());
        }
        return ids;
    }
    // The texts of this device's activities about entries not synced.
    static QStringList notSyncedActivities()
    {
        QStringList texts;
        for (const CDBLog& entry : CFSDBWorld::logEntries()) {
            if (entry.getType() == CDBLogType::LT_TemporaryError)
                texts << entry.getDetail(0).getDetail() + QLatin1Char(' ') + entry.getDetail(1).getDetail();
        }
        return texts;
    }
    static QList<CEventType::EventType> sentTypes() { return CArchiverWorld::outgoingTypes(); }
    // The assertions of the run, but the one of a working cache without a
    // started program around it (reported once per test program).
    static int assertionsOf(const CLogCapture& log)
    {
        return log.assertions() - log.assertions(QStringLiteral("startUp()->dataBaseStarted()"));
    }
    // The Warning and Critical lines that name the entry.
    static QStringList loudLinesAbout(const CLogCapture& log, const QString& entry)
    {
        QStringList lines;
        for (const CCapturedRecord& record : log.records()) {
            const bool loud = record.line.contains(QStringLiteral("[Warning]")) ||
                              record.line.contains(QStringLiteral("[Critical]"));
            if (loud && record.message.contains(entry))
                lines << record.line;
        }
        return lines;
    }

    CArchiverWorld m_World;
    CStopwatch::Clock m_PreviousClock = nullptr;
    CDBAPI::Clock m_PreviousDBClock = nullptr;
    std::unique_ptr<CRecordingScannerTask> m_Scanner;
    std::unique_ptr<CReadsArchiverTask> m_Archiver;
};

// ---- Files written to while they are read -----------------------------------------------------

struct CWriterCase
{
    const char* name;
    qint64 size;     // below or above the size whose blob is stored after the commit
    int rewrites;    // copies met by a write; 0: a file that is only read
    bool append;     // the writer appends instead of rewriting in place
};

void PrintTo(const CWriterCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArchiverReadsWhileWritten : public ArchiverReads, public ::testing::WithParamInterface<CWriterCase>
{
};

// Only whole states become versions: each copy a write overlapped is
// dropped, the file is taken again once the copy meets no write, and the
// one version holds the last state whole. A file that is only read is taken
// once, at once.
TEST_P(ArchiverReadsWhileWritten, onlyAStateTheFileReallyHadBecomesItsVersion)
{
    const CWriterCase& c = GetParam();
    const QString relative = QStringLiteral("d/out.bin");
    ASSERT_TRUE(m_World.writeFile(relative, filled(c.size, 'A')));
    s_WrittenPath = m_World.path(relative);
    s_RewritesLeft = c.rewrites;
    s_Append = c.append;
    CLogCapture log;

    scanThenArchive({QStringLiteral("/d")});
    for (int round = 0; round < c.rewrites; ++round) {
        SCOPED_TRACE(round);
        // Nothing of a torn copy went out or stays in the cache.
        EXPECT_TRUE(sentVersions().isEmpty());
        EXPECT_EQ(space()->getDelayedVersionsCount(), 1u);
        archiveWhenDelayedAreDue();
    }
    EXPECT_EQ(s_Copies, c.rewrites + 1) << "one copy per write met, and the one that met none";
    EXPECT_EQ(log.count(QStringLiteral("The file changed while it was read")), c.rewrites);

    QFile disk(s_WrittenPath);
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    const QByteArray last = disk.readAll();
    const CDBFile file = fileAt(QStringLiteral("/d/"), QStringLiteral("out.bin"));
    ASSERT_NE(file.getID(), 0u);
    const QList<CDBVersion> versions = versionsOf(file);
    ASSERT_EQ(versions.size(), 1);
    const CDBVersion& version = versions.first();
    EXPECT_FALSE(version.getResourceID().isEmpty());
    EXPECT_EQ(version.getSize(), last.size());
    EXPECT_EQ(version.getFingerprint(), CHashMd5::hash(last));
    EXPECT_TRUE(blobOf(version) == last) << "the blob is the file's last state, whole";
    EXPECT_EQ(sentVersions(), QList<QByteArray>{version.getGlobalID()});
    EXPECT_EQ(space()->getDelayedVersionsCount(), 0u);
    EXPECT_EQ(assertionsOf(log), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ArchiverReadsWhileWritten,
    ::testing::Values(CWriterCase{"smallOnlyRead", 9 * 1024 * 1024, 0, false},
                      CWriterCase{"smallRewrittenOnce", 9 * 1024 * 1024, 1, false},
                      CWriterCase{"smallAppendedTo", 9 * 1024 * 1024, 1, true},
                      CWriterCase{"smallNeverQuietForThreeCopies", 9 * 1024 * 1024, 3, false},
                      CWriterCase{"largeOnlyRead", 60 * 1024 * 1024, 0, false},
                      CWriterCase{"largeRewrittenOnce", 60 * 1024 * 1024, 1, false}),
    [](const ::testing::TestParamInfo<CWriterCase>& info) { return std::string(info.param.name); });

// The look-alike: a file edited after it was taken in gets its next
// version, based on the first, with the edit whole.
TEST_F(ArchiverReads, aFileEditedAfterItWasTakenInGetsItsNextVersion)
{
    const QString relative = QStringLiteral("d/out.bin");
    ASSERT_TRUE(m_World.writeFile(relative, filled(5 * 1024 * 1024, 'A')));
    scanThenArchive({QStringLiteral("/d")});
    const CDBFile file = fileAt(QStringLiteral("/d/"), QStringLiteral("out.bin"));
    ASSERT_EQ(versionsOf(file).size(), 1);
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));

    const QByteArray edit = filled(6 * 1024 * 1024, 'E');
    ASSERT_TRUE(m_World.writeFile(relative, edit));
    scanThenArchive({QStringLiteral("/d")});
    const QList<CDBVersion> versions = versionsOf(file);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions.first().getParentVersionID(), versions.last().getID());
    EXPECT_EQ(versions.first().getFingerprint(), CHashMd5::hash(edit));
    EXPECT_TRUE(blobOf(versions.first()) == edit);
    EXPECT_EQ(sentVersions(), QList<QByteArray>{versions.first().getGlobalID()});
}

// ---- Entries that may not be read -------------------------------------------------------------

class ArchiverReadsRefused : public ArchiverReads
{
protected:
    void SetUp() override
    {
        ArchiverReads::SetUp();
        m_Refusal.reset(new CWithoutFileBypass());
        if (!m_Refusal->refusesUnreadable(m_World.root()))
            GTEST_SKIP() << "file permissions cannot be made to count for this process";
    }
    void TearDown() override
    {
        m_Refusal.reset();
        ArchiverReads::TearDown();
    }
    bool setMode(const QString& relative, mode_t mode)
    {
        return ::chmod(QFile::encodeName(m_World.path(relative)).constData(), mode) == 0;
    }

    std::unique_ptr<CWithoutFileBypass> m_Refusal;
};

// An unreadable file and an unreadable folder are left out and named, once
// each; their readable neighbour reaches the other members at once; both
// are taken in once they can be read, the folder with what it holds and
// with the permissions it has then.
TEST_F(ArchiverReadsRefused, anUnreadableEntryIsNamedAndLeftOutWhileItsNeighbourGoesOn)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/secret.txt"), "secret"));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/locked/inside.txt"), "inside"));
    ASSERT_TRUE(setMode(QStringLiteral("d/secret.txt"), 0));
    ASSERT_TRUE(setMode(QStringLiteral("d/locked"), 0));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/neighbour.txt"), "neighbour"));
    CLogCapture log;

    scanThenArchive({QStringLiteral("/d")});
    EXPECT_NE(fileAt(QStringLiteral("/d/"), QStringLiteral("neighbour.txt")).getID(), 0u);
    EXPECT_EQ(fileAt(QStringLiteral("/d/"), QStringLiteral("secret.txt")).getID(), 0u);
    EXPECT_EQ(fileAt(QStringLiteral("/d/"), QStringLiteral("locked")).getID(), 0u);
    EXPECT_EQ(sentTypes(), QList<CEventType::EventType>{CEventType::ET_CreateFileVersion})
        << "the neighbour, nothing of the unreadable entries";
    const QStringList named{
        QStringLiteral("File /d/secret.txt is not synced: no permission to read it. It is synced once it can be read."),
        QStringLiteral("Folder /d/locked is not synced: no permission to read it. It is synced once it can be read.")};
    QStringList activities = notSyncedActivities();
    activities.sort();
    EXPECT_EQ(activities, named);
    EXPECT_EQ(assertionsOf(log), 0);

    const QStringList secretLines = loudLinesAbout(log, QStringLiteral("secret.txt"));
    const QStringList lockedLines = loudLinesAbout(log, QStringLiteral("locked"));
    EXPECT_LE(secretLines.size(), 1) << secretLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_LE(lockedLines.size(), 1) << lockedLines.join(QLatin1Char('\n')).toStdString();

    // Seen again by later scans: named no second time, in the activities
    // nor in the log.
    scanThenArchive({QStringLiteral("/d")});
    scanThenArchive({QStringLiteral("/d")});
    activities = notSyncedActivities();
    activities.sort();
    EXPECT_EQ(activities, named);
    EXPECT_EQ(loudLinesAbout(log, QStringLiteral("secret.txt")), secretLines);
    EXPECT_EQ(loudLinesAbout(log, QStringLiteral("locked")), lockedLines);
    EXPECT_EQ(log.count(QStringLiteral("Permission denied")), 0);

    // Readable again: the change of the permissions is reported (the
    // watcher sees it in the folder), and the entries are taken in.
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    ASSERT_TRUE(setMode(QStringLiteral("d/secret.txt"), 0644));
    ASSERT_TRUE(setMode(QStringLiteral("d/locked"), 0755));
    scanThenArchive({QStringLiteral("/d")});
    EXPECT_NE(fileAt(QStringLiteral("/d/"), QStringLiteral("secret.txt")).getID(), 0u);
    const CDBFile locked = fileAt(QStringLiteral("/d/"), QStringLiteral("locked"));
    ASSERT_NE(locked.getID(), 0u);
    EXPECT_TRUE(locked.getPermissions() & QFileDevice::ReadOwner);
    EXPECT_NE(fileAt(QStringLiteral("/d/locked/"), QStringLiteral("inside.txt")).getID(), 0u);
    QList<CEventType::EventType> types = sentTypes();
    std::sort(types.begin(), types.end());
    QList<CEventType::EventType> expected{CEventType::ET_CreateDirectory, CEventType::ET_CreateFileVersion,
                                          CEventType::ET_CreateFileVersion};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(types, expected);
    EXPECT_EQ(assertionsOf(log), 0);
}

// A folder already taken in that can no longer be read is not emptied: what
// it held is not seen, which is not gone. Nothing is trashed or sent, and
// the folder is named.
TEST_F(ArchiverReadsRefused, aKnownFolderThatCannotBeReadKeepsItsFilesForEveryone)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/locked/inside.txt"), "inside"));
    scanThenArchive({QStringLiteral("/d")});
    const CDBFile inside = fileAt(QStringLiteral("/d/locked/"), QStringLiteral("inside.txt"));
    ASSERT_NE(inside.getID(), 0u);
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    CLogCapture log;

    ASSERT_TRUE(setMode(QStringLiteral("d/locked"), 0));
    scanThenArchive({QStringLiteral("/d"), QStringLiteral("/d/locked")});
    EXPECT_EQ(CFSDBWorld::reload(inside).isTrashed(), false);
    EXPECT_NE(fileAt(QStringLiteral("/d/locked/"), QStringLiteral("inside.txt")).getID(), 0u);
    EXPECT_TRUE(sentTypes().isEmpty());
    EXPECT_EQ(notSyncedActivities(),
              QStringList{QStringLiteral("Folder /d/locked is not synced: no permission to read it. It is synced "
                                         "once it can be read.")});
    EXPECT_EQ(assertionsOf(log), 0);

    ASSERT_TRUE(setMode(QStringLiteral("d/locked"), 0755));
    scanThenArchive({QStringLiteral("/d"), QStringLiteral("/d/locked")});
    EXPECT_NE(fileAt(QStringLiteral("/d/locked/"), QStringLiteral("inside.txt")).getID(), 0u);
    EXPECT_TRUE(sentTypes().isEmpty());
}

// A file already taken in that can no longer be read keeps its version and
// its permissions for everyone; a neighbour written meanwhile goes out; once
// the file is readable as before, nothing is left to send.
TEST_F(ArchiverReadsRefused, aKnownFileThatCannotBeReadKeepsItsVersionForEveryone)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/known.txt"), "known"));
    scanThenArchive({QStringLiteral("/d")});
    const CDBFile known = fileAt(QStringLiteral("/d/"), QStringLiteral("known.txt"));
    ASSERT_EQ(versionsOf(known).size(), 1);
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    CLogCapture log;

    ASSERT_TRUE(setMode(QStringLiteral("d/known.txt"), 0));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/neighbour.txt"), "neighbour"));
    scanThenArchive({QStringLiteral("/d")});
    EXPECT_EQ(sentTypes(), QList<CEventType::EventType>{CEventType::ET_CreateFileVersion});
    EXPECT_NE(fileAt(QStringLiteral("/d/"), QStringLiteral("neighbour.txt")).getID(), 0u);
    EXPECT_EQ(versionsOf(known).size(), 1);
    EXPECT_EQ(CFSDBWorld::reload(known).getPermissions(), known.getPermissions());
    EXPECT_EQ(notSyncedActivities(),
              QStringList{QStringLiteral("File /d/known.txt is not synced: no permission to read it. It is synced "
                                         "once it can be read.")});
    EXPECT_EQ(assertionsOf(log), 0);

    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    ASSERT_TRUE(setMode(QStringLiteral("d/known.txt"), 0644));
    scanThenArchive({QStringLiteral("/d")});
    EXPECT_TRUE(sentTypes().isEmpty());
    EXPECT_EQ(versionsOf(known).size(), 1);
}

// ---- Files made unreadable between the archiver's look and the copy ---------------------------

// The file made unreadable when its content is about to be copied, once.
QString s_UnreadableBeforeCopy;

void unreadableBeforeCopy(const char* point)
{
    if (s_UnreadableBeforeCopy.isEmpty() || QByteArray(point) != "importBlob:beforeCopy")
        return;
    ::chmod(QFile::encodeName(s_UnreadableBeforeCopy).constData(), 0);
    s_UnreadableBeforeCopy.clear();
}

struct CUnreadableCase
{
    const char* name;
    qint64 size;    // below or above the size whose blob is stored after the commit
    bool changed;   // a new version of a file taken in before, not a new file
};

void PrintTo(const CUnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArchiverReadsUnreadableAtCopy : public ArchiverReadsRefused,
                                      public ::testing::WithParamInterface<CUnreadableCase>
{
protected:
    void TearDown() override
    {
        CFSDBOperations::setCrashPointHook(nullptr);
        s_UnreadableBeforeCopy.clear();
        ArchiverReadsRefused::TearDown();
    }
};

// A file that could be read when the archiver looked and no longer can
// when its content is copied: no version without content goes to the
// others. It waits as a delayed version, named once, while it stays
// unreadable; once it can be read it becomes one version, whole, sent once.
TEST_P(ArchiverReadsUnreadableAtCopy, waitsAsADelayedVersionUntilItCanBeRead)
{
    const CUnreadableCase& c = GetParam();
    const QString relative = QStringLiteral("d/late.bin");
    QList<QByteArray> before;
    if (c.changed) {
        ASSERT_TRUE(m_World.writeFile(relative, filled(1024, 'A')));
        scanThenArchive({QStringLiteral("/d")});
        before = sentVersions();
        ASSERT_EQ(before.size(), 1);
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    }
    const QByteArray content = filled(c.size, 'L');
    ASSERT_TRUE(m_World.writeFile(relative, content));
    s_UnreadableBeforeCopy = m_World.path(relative);
    CFSDBOperations::setCrashPointHook(&unreadableBeforeCopy);
    CLogCapture log;

    scanThenArchive({QStringLiteral("/d")});
    ASSERT_TRUE(s_UnreadableBeforeCopy.isEmpty()) << "the copy was never tried";
    const CDBFile file = fileAt(QStringLiteral("/d/"), QStringLiteral("late.bin"));
    ASSERT_NE(file.getID(), 0u);
    const auto waiting = [&]() {
        EXPECT_TRUE(sentTypes().isEmpty()) << "nothing of a version without content goes out";
        const QList<CDBVersion> versions = versionsOf(file);
        ASSERT_EQ(versions.size(), c.changed ? 2 : 1);
        EXPECT_TRUE(versions.first().getResourceID().isEmpty());
        EXPECT_EQ(CFSDBWorld::reload(file).getCurrentVersionIDInFS(), versions.first().getID());
        EXPECT_EQ(space()->getDelayedVersionsCount(), 1u);
    };
    waiting();

    // Still unreadable when the delayed files are due: it waits on, named
    // once.
    archiveWhenDelayedAreDue();
    waiting();
    EXPECT_EQ(notSyncedActivities(),
              QStringList{QStringLiteral("File /d/late.bin is not synced: no permission to read it. It is synced "
                                         "once it can be read.")});

    ASSERT_TRUE(setMode(relative, 0644));
    archiveWhenDelayedAreDue();
    const QList<CDBVersion> versions = versionsOf(file);
    ASSERT_EQ(versions.size(), c.changed ? 2 : 1);
    const CDBVersion& version = versions.first();
    EXPECT_FALSE(version.getResourceID().isEmpty());
    EXPECT_EQ(version.getSize(), content.size());
    EXPECT_EQ(version.getFingerprint(), CHashMd5::hash(content));
    EXPECT_TRUE(blobOf(version) == content) << "the blob is the file's content, whole";
    EXPECT_EQ(sentVersions(), QList<QByteArray>{version.getGlobalID()});
    EXPECT_EQ(space()->getDelayedVersionsCount(), 0u);
    EXPECT_EQ(assertionsOf(log), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ArchiverReadsUnreadableAtCopy,
    ::testing::Values(CUnreadableCase{"newSmall", 4096, false}, CUnreadableCase{"changedSmall", 4096, true},
                      CUnreadableCase{"newLarge", 60 * 1024 * 1024, false}),
    [](const ::testing::TestParamInfo<CUnreadableCase>& info) { return std::string(info.param.name); });

} // namespace
