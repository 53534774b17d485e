// Names that differ only in letter case on a disk that tells them apart:
// two such files made side by side, and the renames that change only the
// letter case of a name. The Space may hold a name only once in any letter
// case for the members whose disks do not tell case apart, so a newcomer
// beside its twin is taken in under a name of its own in the same folder,
// on this disk too: every member then holds both files alike, each at its
// place. A rename in letter case stays a rename. Twins made on two devices
// at once meet in the synchroniser: an incoming one waits for its maker's
// rename or this device renames its own. Real database file, real Space
// folder, real version cache; the scanner and archiver tasks run as their
// workers run them, on replaced clocks.
#include "CArchiverWorld.h"
#include "CFSDBOperationsWorld.h"
#include "CRecordingScannerTask.h"
#include "CSynchronizerScript.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CTask.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBVersion.h"
#include "misc/CStopwatch.h"
#include "support/CLogCapture.h"
#include "sync/CArchiverTask.h"
#include "sync/CSynchronizer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

qint64 s_TwinsNow = 0;
qint64 twinsClock()
{
    return s_TwinsNow;
}

class CTwinsArchiverTask : public CRecordingTask<CArchiverTask>
{
public:
    using CRecordingTask<CArchiverTask>::CRecordingTask;
    bool isRunnable(bool, bool) override { return true; }
};

// One step of a case: what the user does on disk, then a scan and an
// archiver run.
using CTwinsStep = std::function<bool(CArchiverWorld&)>;

struct CTwinsCase
{
    const char* name;
    // The files written and taken in before.
    QList<QPair<QString, QByteArray>> before;
    CTwinsStep change;
    // What the Space folder and the live rows hold afterwards, by name: one
    // of these.
    QList<QMap<QString, QByteArray>> ends;
    // The events sent for the change, in order.
    QList<CEventType::EventType> sent;
    // Whether the person is told of a file taken in under a name of its own.
    bool told;
    // Whether the events may come in any order (a folder read again whole
    // after it was renamed, its content beside its twin's).
    bool anyOrder = false;
};

void PrintTo(const CTwinsCase& c, std::ostream* os)
{
    *os << c.name;
}

// The world of the cases: a Space whose folder and database the scanner and
// archiver tasks take changes from as they run.
class CTwinsWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isReady());
        ASSERT_TRUE(m_World.letTasksRun());
        s_TwinsNow = QDateTime::currentMSecsSinceEpoch();
        m_PreviousClock = CStopwatch::setClock(&twinsClock);
        m_PreviousDBClock = CDBAPI::setClock(&twinsClock);
        m_Scanner.reset(CTask::create<CRecordingScannerTask>(CFSDBWorld::kSpaceID));
        m_Archiver.reset(CTask::create<CTwinsArchiverTask>(CFSDBWorld::kSpaceID));
    }
    void TearDown() override
    {
        m_Archiver.reset();
        m_Scanner.reset();
        CDBAPI::setClock(m_PreviousDBClock);
        CStopwatch::setClock(m_PreviousClock);
    }

    // The Space root reported, scanned once the reports settled, and what
    // the scan left taken by one run of the archiver.
    // Once more while the archiver asked for a folder to be read again (a
    // folder it took in under a name of its own), as the scanner task runs
    // whenever it is asked.
    void scanThenArchive()
    {
        m_World.space()->setFSNotifications(QList<CPath>{CPath(QStringLiteral("/"))});
        for (int round = 0; round < 3; ++round) {
            m_Scanner->run();
            s_TwinsNow += 2000;
            m_Scanner->run();
            m_Archiver->run();
            if (CFSDBWorld::count(QStringLiteral("tbl_eventfs")) == 0 && !m_World.space()->hasFSNotifications() &&
                m_World.space()->getNextScanJob().isNull() && !m_World.space()->hasAnyRescanError())
                break;
        }
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventfs")), 0);
    }
    // The entries of the Space folder by their path below it, a folder's
    // with a slash at its end and no content, a file's with its content.
    QMap<QString, QByteArray> onDisk() const
    {
        QMap<QString, QByteArray> entries;
        collect(QString(), entries);
        return entries;
    }
    void collect(const QString& below, QMap<QString, QByteArray>& entries) const
    {
        const QDir folder(m_World.path(below));
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                entries.insert(below + name, file.readAll());
        }
        for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            entries.insert(below + name + QLatin1Char('/'), QByteArray());
            collect(below + name + QLatin1Char('/'), entries);
        }
    }
    // How many live rows (files and folders, the root's aside) the Space holds.
    static int liveEntries()
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = 3 AND (Flags & 2) = 0 "
                                                  "AND (Flags & 4) = 4 AND Path <> ''"))
            .toInt();
    }
    static QStringList told()
    {
        QStringList texts;
        for (const CDBLog& entry : CFSDBWorld::logEntries()) {
            if (entry.getType() == CDBLogType::LT_TemporaryError)
                texts << entry.getDetail(0).getDetail();
        }
        return texts;
    }

    CArchiverWorld m_World;
    CStopwatch::Clock m_PreviousClock = nullptr;
    CDBAPI::Clock m_PreviousDBClock = nullptr;
    std::unique_ptr<CRecordingScannerTask> m_Scanner;
    std::unique_ptr<CTwinsArchiverTask> m_Archiver;
};

class CaseTwinsEndToEnd : public CTwinsWorldTest, public ::testing::WithParamInterface<CTwinsCase>
{
};

// Each case from the same start: what the user did on disk ends as one
// live row per file on disk, at its name, real (no name conflict, not
// virtual), on disk in the version it holds, and the events the other
// members need for it.
TEST_P(CaseTwinsEndToEnd, everyFileEndsAtANameOfItsOwnAsTheOthersWillHoldIt)
{
    const CTwinsCase& c = GetParam();
    for (const auto& file : c.before)
        ASSERT_TRUE(m_World.writeFile(file.first, file.second));
    if (!c.before.isEmpty()) {
        scanThenArchive();
        // As their events read back from the log make them.
        CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = CurrentVersionIDInFS WHERE "
                                         "(Flags & 1) = 0"));
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    }
    CLogCapture log;
    ASSERT_TRUE(c.change(m_World));
    scanThenArchive();

    QMap<QString, QByteArray> after = c.ends.first();
    for (const auto& end : c.ends) {
        if (onDisk() == end)
            after = end;
    }
    EXPECT_EQ(onDisk(), after);
    EXPECT_EQ(liveEntries(), after.size());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const bool folder = it.key().endsWith(QLatin1Char('/'));
        const QString bare = folder ? it.key().chopped(1) : it.key();
        const int slash = bare.lastIndexOf(QLatin1Char('/'));
        const QString name = bare.mid(slash + 1);
        const QList<CDBFile> rows =
            CArchiverWorld::rowsAt(QLatin1Char('/') + bare.left(slash + 1), name);
        ASSERT_EQ(rows.size(), 1);
        const CDBFile& row = rows.first();
        EXPECT_EQ(row.getName(), name) << "the row's name in its letter case";
        EXPECT_EQ(row.isDirectory(), folder);
        EXPECT_FALSE(row.hasNameConflict());
        EXPECT_FALSE(row.isVirtual());
        if (!folder) {
            const CDBVersion version = CDBVersion::getEntryByID(row.getCurrentVersionIDInFS());
            EXPECT_EQ(version.getFingerprint(), CHashMd5::hash(it.value()));
        }
    }
    QList<CEventType::EventType> sent = CArchiverWorld::outgoingTypes();
    QList<CEventType::EventType> expected = c.sent;
    if (c.anyOrder) {
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(sent, expected);
    // The names the others are sent are the names on this disk.
    for (const CEvent& event : CArchiverWorld::outgoing()) {
        if (event.getEventType() == CEventType::ET_CreateFileVersion) {
            const CCreateFileVersionEvent& created = event.m_CreateFileVersionEvent;
            const QString place = created.getPath().mid(1) + created.getName();
            EXPECT_TRUE(after.contains(place)) << place.toStdString();
        }
        if (event.getEventType() == CEventType::ET_CreateDirectory) {
            const CCreateDirectoryEvent& created = event.m_CreateDirectoryEvent;
            const QString place = created.getPath().mid(1) + created.getName() + QLatin1Char('/');
            EXPECT_TRUE(after.contains(place)) << place.toStdString();
        }
    }
    EXPECT_EQ(told().size(), c.told ? 1 : 0) << told().join(QLatin1Char('\n')).toStdString();
    // But those of a version cache and a working cache without a started
    // program around them (reported once per test program).
    EXPECT_EQ(log.assertions() - log.assertions(QStringLiteral("CSettings::resetDone()")) -
                  log.assertions(QStringLiteral("startUp()->dataBaseStarted()")),
              0)
        << log.messages().filter(QStringLiteral("ASSERT")).join(QLatin1Char('\n')).toStdString();

    // Nothing is left for a later scan to find, nor sent twice.
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    scanThenArchive();
    EXPECT_TRUE(CArchiverWorld::outgoingTypes().isEmpty());
    EXPECT_EQ(onDisk(), after);
}

bool writeBoth(CArchiverWorld& world)
{
    return world.writeFile(QStringLiteral("Readme.txt"), "the first readme") &&
           world.writeFile(QStringLiteral("README.txt"), "THE SECOND README, LONGER");
}

bool renameInCase(CArchiverWorld& world)
{
    return world.rename(QStringLiteral("report.txt"), QStringLiteral("Report.txt"));
}

bool copyInCaseAndDelete(CArchiverWorld& world)
{
    return QFile::copy(world.path(QStringLiteral("report.txt")), world.path(QStringLiteral("Report.txt"))) &&
           world.remove(QStringLiteral("report.txt"));
}

bool addTwinOfKnown(CArchiverWorld& world)
{
    return world.writeFile(QStringLiteral("REPORT.txt"), "another report");
}

const QByteArray kReport("the report");

bool writeBothFolders(CArchiverWorld& world)
{
    return world.writeFile(QStringLiteral("docs/a.txt"), "alpha") &&
           world.writeFile(QStringLiteral("Docs/b.txt"), "BETA, THE OTHER FOLDER'S");
}

bool addTwinOfKnownFolder(CArchiverWorld& world)
{
    return world.writeFile(QStringLiteral("Docs/a.txt"), "ALPHA, THE OTHER FOLDER'S") &&
           world.writeFile(QStringLiteral("Docs/c.txt"), "gamma");
}

bool renameFolderInCase(CArchiverWorld& world)
{
    return world.rename(QStringLiteral("docs"), QStringLiteral("Docs"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CaseTwinsEndToEnd,
    ::testing::Values(
        // Both made at once: whichever is taken in second gets " (2)".
        CTwinsCase{"twinsMadeTogether",
                   {},
                   &writeBoth,
                   {{{QStringLiteral("Readme.txt"), "the first readme"},
                     {QStringLiteral("README (2).txt"), "THE SECOND README, LONGER"}},
                    {{QStringLiteral("README.txt"), "THE SECOND README, LONGER"},
                     {QStringLiteral("Readme (2).txt"), "the first readme"}}},
                   {CEventType::ET_CreateFileVersion, CEventType::ET_CreateFileVersion},
                   true},
        // A twin of a file the Space holds: the newcomer gets " (2)".
        CTwinsCase{"twinOfAKnownFile",
                   {{QStringLiteral("report.txt"), kReport}},
                   &addTwinOfKnown,
                   {{{QStringLiteral("report.txt"), kReport}, {QStringLiteral("REPORT (2).txt"), "another report"}}},
                   {CEventType::ET_CreateFileVersion},
                   true},
        // The look-alikes: a rename in letter case stays a rename, however
        // it is made.
        CTwinsCase{"renamedInCase",
                   {{QStringLiteral("report.txt"), kReport}},
                   &renameInCase,
                   {{{QStringLiteral("Report.txt"), kReport}}},
                   {CEventType::ET_MoveFile},
                   false},
        // Copied under the new spelling, the old one deleted: a new entry
        // there, the old one in the trash.
        CTwinsCase{"copiedInCaseAndDeleted",
                   {{QStringLiteral("report.txt"), kReport}},
                   &copyInCaseAndDelete,
                   {{{QStringLiteral("Report.txt"), kReport}}},
                   {CEventType::ET_CreateFileVersion, CEventType::ET_MoveFile},
                   false},
        // Folders with content made at once: whichever is taken in second
        // is read again whole under " (2)".
        CTwinsCase{"foldersMadeTogether",
                   {},
                   &writeBothFolders,
                   {{{QStringLiteral("docs/"), {}},
                     {QStringLiteral("docs/a.txt"), "alpha"},
                     {QStringLiteral("Docs (2)/"), {}},
                     {QStringLiteral("Docs (2)/b.txt"), "BETA, THE OTHER FOLDER'S"}},
                    {{QStringLiteral("Docs/"), {}},
                     {QStringLiteral("Docs/b.txt"), "BETA, THE OTHER FOLDER'S"},
                     {QStringLiteral("docs (2)/"), {}},
                     {QStringLiteral("docs (2)/a.txt"), "alpha"}}},
                   {CEventType::ET_CreateDirectory, CEventType::ET_CreateDirectory, CEventType::ET_CreateFileVersion,
                    CEventType::ET_CreateFileVersion},
                   true,
                   true},
        // A twin of a folder the Space holds, a file of the same name in
        // each: the new folder and all it holds under " (2)".
        CTwinsCase{"folderTwinOfAKnownFolder",
                   {{QStringLiteral("docs/a.txt"), "alpha"}},
                   &addTwinOfKnownFolder,
                   {{{QStringLiteral("docs/"), {}},
                     {QStringLiteral("docs/a.txt"), "alpha"},
                     {QStringLiteral("Docs (2)/"), {}},
                     {QStringLiteral("Docs (2)/a.txt"), "ALPHA, THE OTHER FOLDER'S"},
                     {QStringLiteral("Docs (2)/c.txt"), "gamma"}}},
                   {CEventType::ET_CreateDirectory, CEventType::ET_CreateFileVersion,
                    CEventType::ET_CreateFileVersion},
                   true,
                   true},
        // A folder renamed in letter case stays a rename, its content with it.
        CTwinsCase{"folderRenamedInCase",
                   {{QStringLiteral("docs/a.txt"), "alpha"}},
                   &renameFolderInCase,
                   {{{QStringLiteral("Docs/"), {}}, {QStringLiteral("Docs/a.txt"), "alpha"}}},
                   {CEventType::ET_MoveDirectory, CEventType::ET_MoveFile},
                   false}),
    [](const ::testing::TestParamInfo<CTwinsCase>& info) { return std::string(info.param.name); });

// Another member's new file from the log, of the given global ID, name and
// bytes, made at about the time this device made its twin.
CEvent twinFromTheLog(const QByteArray& fileID, const QString& name, const QByteArray& bytes)
{
    CEvent ev(CEventType::ET_CreateFileVersion);
    ev.setUserGlobalID(CFSDBWorld::kOtherDevice);
    ev.setUserName(QStringLiteral("bob"));
    ev.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    ev.m_Header.setEventOrigin(CEventType::EO_Log);
    CCreateFileVersionEvent& e = ev.m_CreateFileVersionEvent;
    e.setFileGlobalID(fileID);
    e.setVersionGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    e.setPath(QStringLiteral("/"));
    e.setName(name);
    e.setTrashed(false);
    e.setFileCreatorID(CFSDBWorld::kOtherDevice);
    e.setVersionCreatorID(CFSDBWorld::kOtherDevice);
    e.setResourceGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
    e.setSize(bytes.size());
    e.setFingerPrint(CHashMd5::hash(bytes));
    e.setFileCreateTime(QDateTime::currentDateTimeUtc());
    e.setVersionCreateTime(QDateTime::currentDateTimeUtc());
    e.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    return ev;
}

// The other member's rename of its file in the Space's root, from the log.
CEvent twinRenamedInTheLog(const QByteArray& fileID, const QString& newName)
{
    CEvent ev(CEventType::ET_MoveFile);
    ev.setUserGlobalID(CFSDBWorld::kOtherDevice);
    ev.setUserName(QStringLiteral("bob"));
    ev.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    ev.m_Header.setEventOrigin(CEventType::EO_Log);
    ev.m_MoveFileEvent.setFileGlobalID(fileID);
    ev.m_MoveFileEvent.setNewPath(QStringLiteral("/"));
    ev.m_MoveFileEvent.setNewName(newName);
    ev.m_MoveFileEvent.setTargetTrashed(false);
    return ev;
}

// What a file below the Space root holds; "<missing>" when it is not there.
QByteArray twinBytes(const CArchiverWorld& world, const QString& relative)
{
    QFile file(world.path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// report.txt made here and Report.txt by another member at about the same
// time, each device's taken in before it had the other's: this device's file
// stays on its disk, whole, and the other's waits off the disk. The one with
// the greater global ID is renamed by the device that made it: made here,
// this device renames it to "report (2).txt" on disk, in words, and its scan
// sends the rename, which brings the other's file to the disk at its name;
// made there, this device keeps its name and the other's rename, read from
// the log, brings the other's file to the disk under its new name. Either
// way both files end at two names of their own, real, and nothing is
// trashed.
TEST_F(CTwinsWorldTest, caseTwinsMadeOnTwoDevicesAtOnceBothStayWithTheGreaterIDRenamedByItsMaker)
{
    struct Case {
        const char* what;
        char theirsFirst;  // the other file's global ID begins so; ours with "M"
        bool oursRenamed;
    };
    const Case cases[] = {
        {"ours has the greater global ID", 'A', true},
        {"theirs has the greater global ID", 'Z', false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString ours = QStringLiteral("report%1.txt").arg(k);
        const QString theirs = QStringLiteral("Report%1.txt").arg(k);
        const QString oursRenamed = QStringLiteral("report%1 (2).txt").arg(k);
        const QString theirsRenamed = QStringLiteral("Report%1 (2).txt").arg(k);
        ++k;
        const QByteArray ourBytes("made on this device");
        ASSERT_TRUE(m_World.writeFile(ours, ourBytes));
        scanThenArchive();
        QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/"), ours);
        ASSERT_EQ(rows.size(), 1);
        const QByteArray ourID = "M" + CGlobalIDGenerator::instance()->createGlobalID().mid(1);
        const QByteArray theirID = c.theirsFirst + CGlobalIDGenerator::instance()->createGlobalID().mid(1);
        // Read back from the log, as its event makes it.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET GlobalID = ?, CurrentVersionID = "
                                                     "CurrentVersionIDInFS WHERE ID = ?"),
                                      {ourID, rows.first().getID()}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
        const int toldBefore = told().size();

        CSyncScript script;
        std::unique_ptr<CTestSynchronizerTask> task(
            CTask::create<CTestSynchronizerTask>(CFSDBWorld::kSpaceID, &script));
        CEvent created = twinFromTheLog(theirID, theirs, "made on the other device");
        {
            CSynchronizer sync(m_World.space(), task.get());
            ASSERT_TRUE(sync.process(created));
        }
        const CDBFile waiting = CDBFile::getEntryByGlobalID(theirID);
        ASSERT_TRUE(waiting.isValid(true));
        EXPECT_TRUE(waiting.isVirtual()) << "the other's file waits off the disk";
        EXPECT_FALSE(QFile::exists(m_World.path(theirs)));
        // Ours stays whole on this disk, renamed by this device alone when
        // its ID is the greater.
        EXPECT_EQ(twinBytes(m_World, c.oursRenamed ? oursRenamed : ours), ourBytes);
        EXPECT_EQ(QFile::exists(m_World.path(ours)), !c.oursRenamed);
        EXPECT_EQ(told().size() - toldBefore, c.oursRenamed ? 1 : 0) << told().join(QLatin1Char('\n')).toStdString();

        if (c.oursRenamed) {
            // The scan takes the rename in as the user's and sends it.
            scanThenArchive();
            EXPECT_EQ(CArchiverWorld::outgoingTypes(), QList<CEventType::EventType>{CEventType::ET_MoveFile});
        } else {
            // The other device's rename of its file, read from the log.
            CEvent moved = twinRenamedInTheLog(theirID, theirsRenamed);
            CSynchronizer sync(m_World.space(), task.get());
            ASSERT_TRUE(sync.process(moved));
            scanThenArchive();
            EXPECT_TRUE(CArchiverWorld::outgoingTypes().isEmpty());
        }
        const CDBFile ourRow = CDBFile::getEntryByGlobalID(ourID);
        const CDBFile theirRow = CDBFile::getEntryByGlobalID(theirID);
        EXPECT_EQ(ourRow.getName(), c.oursRenamed ? oursRenamed : ours);
        EXPECT_EQ(theirRow.getName(), c.oursRenamed ? theirs : theirsRenamed);
        for (const CDBFile& row : {ourRow, theirRow}) {
            SCOPED_TRACE(row.getName().toStdString());
            EXPECT_FALSE(row.isTrashed());
            EXPECT_FALSE(row.hasNameConflict());
            EXPECT_FALSE(row.isVirtual()) << "on the disk once its blob is here";
        }
        EXPECT_EQ(twinBytes(m_World, c.oursRenamed ? oursRenamed : ours), ourBytes);
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout"));
    }
}

} // namespace
