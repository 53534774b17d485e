// The snapshot task's steps that other members' input reaches: the snapshot
// log's events and the sizes they claim.
#include "CSnapshotWorld.h"

#include "core/CTaskManager.h"
#include "cryptography/CEncryptedFile.h"
#include "db/CDBSnapshot.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshotTask.h"
#include "support/CLogCapture.h"
#include "support/CTestSuperPin.h"
#include "sync/CArchiveManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The task bound to the world's Space as a run binds it, always runnable.
class CProbeSnapshotTask : public CSnapshotTask
{
public:
    using CSnapshotTask::CSnapshotTask;
    void attach(const QSharedPointer<CSpace>& space) { m_TaskSpace = space; }
    bool isRunnable(bool, bool) override { return true; }
    void schedule(quint64 ms) override { m_LastScheduleMs = static_cast<qint64>(ms); }
};

const QByteArray kSnapshotID("SNAPSHOTSNAPSHOTSNAPSHOTSNAPSHOT");

CEvent createEvent(const QByteArray& sender, const QByteArray& creator, const QByteArray& snapshotID)
{
    CEvent event(CEventType::ET_CreateSnapshot);
    event.setUserGlobalID(sender);
    event.setUserName(QStringLiteral("bob"));
    event.setEventTimeStamp(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    CCreateSnapshotEvent view = event.m_CreateSnapshotEvent;
    view.setSnapshotGlobalID(snapshotID);
    view.setResourceGlobalID(QByteArray("RESOURCERESOURCERESOURCERESOURCE"));
    view.setCreatorID(creator);
    view.setCreateTime(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    view.setSpaceLogPosition(QByteArray("1_0"));
    view.setDatabaseVersion(51);
    view.setSize(100);
    view.setFingerPrint(QByteArray(16, 'f'));
    return event;
}

CEvent deleteEvent(const QByteArray& sender, const QByteArray& snapshotID)
{
    CEvent event(CEventType::ET_DeleteSnapshot);
    event.setUserGlobalID(sender);
    event.setUserName(QStringLiteral("bob"));
    event.setEventTimeStamp(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    CDeleteSnapshotEvent view = event.m_DeleteSnapshotEvent;
    view.setSnapshotGlobalID(snapshotID);
    view.setDeleterID(sender);
    view.setDeleteTime(QDateTime::fromMSecsSinceEpoch(1700000001000, Qt::UTC));
    return event;
}

bool queue(const QByteArray& bytes, int type = 2)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_eventin (SpaceID, Event, Type) VALUES (3, ?, ?)"),
                             {bytes, type});
}

class SnapshotTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        task.reset(CTask::create<CProbeSnapshotTask>(CSnapshotWorld::kSpaceID));
        task->attach(world.spaces().space(CSnapshotWorld::kSpaceID));
    }
    void TearDown() override { task.reset(); }

    CSnapshotWorld world;
    std::unique_ptr<CProbeSnapshotTask> task;
};
} // namespace

TEST_F(SnapshotTask, oneBadEventNeverHoldsBackTheLog)
{
    ASSERT_TRUE(queue(QByteArray("not an event")));
    ASSERT_TRUE(queue(deleteEvent("DEVBOB", kSnapshotID).storeForDB()));  // unknown snapshot
    ASSERT_TRUE(queue(createEvent("DEVBOB", "DEVBOB", "../../escape").storeForDB()));
    ASSERT_TRUE(queue(createEvent("DEVALICE", "DEVBOB", kSnapshotID).storeForDB()));  // sender is not the creator
    CEvent other(CEventType::ET_SetFileData);
    other.setUserGlobalID("DEVBOB");
    other.setUserName(QStringLiteral("bob"));
    other.setEventTimeStamp(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    ASSERT_TRUE(queue(other.storeForDB()));
    ASSERT_TRUE(queue(createEvent("DEVBOB", "DEVBOB", kSnapshotID).storeForDB()));

    CLogCapture log;
    EXPECT_TRUE(task->processEvents());
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin WHERE SpaceID = 3")), 0);
    const QList<CDBSnapshot> records = CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().getGlobalID(), kSnapshotID);
    EXPECT_EQ(records.first().getPhase(), CSnapshot::Synced);
    EXPECT_EQ(log.count(QStringLiteral("whose sender is not the device it names")), 1);
    EXPECT_EQ(log.count(QStringLiteral("snapshot ID is not a global ID")), 1);
}

TEST_F(SnapshotTask, aKickedDevicesEventsAreRefused)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_device SET DeviceStatus = 5 WHERE ID = 21")));
    world.spaces().reload();
    task->attach(world.spaces().space(CSnapshotWorld::kSpaceID));
    ASSERT_TRUE(queue(createEvent("DEVBOB", "DEVBOB", kSnapshotID).storeForDB()));
    CLogCapture log;
    EXPECT_TRUE(task->processEvents());
    EXPECT_TRUE(CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID).isEmpty());
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin WHERE SpaceID = 3")), 0);
}

TEST_F(SnapshotTask, aDeleteEventMarksTheRecordDeleted)
{
    ASSERT_TRUE(queue(createEvent("DEVBOB", "DEVBOB", kSnapshotID).storeForDB()));
    ASSERT_TRUE(queue(deleteEvent("DEVBOB", kSnapshotID).storeForDB()));
    EXPECT_TRUE(task->processEvents());
    const CDBSnapshot record = CDBSnapshot::getEntryByGlobalID(kSnapshotID);
    EXPECT_EQ(record.getPhase(), CSnapshot::Deleted);
    EXPECT_EQ(record.getDeleterGlobalID(), QByteArray("DEVBOB"));
}

TEST(SnapshotTaskEstimate, aPeersSizeIsCappedAndNeverBlocksCreation)
{
    struct Case
    {
        qint64 previous;
        qint64 database;
        qint64 expected;
    };
    const Case cases[] = {
        {0, 1000, 500},               // no snapshot yet: half the database file
        {-1, 1000, 500},              // a size that says nothing
        {100, 1000, 110},             // 110 % of the previous one
        {qint64(1) << 62, 1000, 2000},  // a member's huge claim: twice the file at most
        {0, 1, 0},                    // a 1-byte database: no estimate
        {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSnapshotTask::estimateSize(c.previous, c.database), c.expected) << c.previous << " " << c.database;
}

namespace {
CDBSnapshot syncedRecord(const QByteArray& globalID, const QString& position)
{
    CDBSnapshot record;
    record.setSpaceID(CSnapshotWorld::kSpaceID);
    record.setGlobalID(globalID);
    record.setResourceID(QByteArray("RESOURCERESOURCERESOURCERESOURCE"));
    record.setCreatorGlobalID(QByteArray("DEVBOB"));
    record.setCreateTime(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    record.setSpaceLogPosition(position);
    record.setDatabaseVersion(51);
    record.setSize(100);
    record.setFingerprint(QByteArray(16, 'f'));
    record.setPhase(CSnapshot::Synced);
    return record;
}
} // namespace

TEST_F(SnapshotTask, theSecondFailedLoadMarksTheSnapshotLoadFailed)
{
    CDBSnapshot record = syncedRecord(kSnapshotID, QStringLiteral("1_0"));
    ASSERT_TRUE(record.commitDB());
    CLogCapture log;
    EXPECT_TRUE(task->loadFailed(record));
    EXPECT_EQ(CDBSnapshot::getEntryByGlobalID(kSnapshotID).getPhase(), CSnapshot::Synced);
    task->loadFailed(record);
    EXPECT_EQ(CDBSnapshot::getEntryByGlobalID(kSnapshotID).getPhase(), CSnapshot::LoadFailed);
}

TEST(SnapshotTaskPhase, aSnapshotWhosePositionDoesNotParseIsNeverChosen)
{
    CSnapshotWorld world({{QStringLiteral("Phase"), 28}});
    ASSERT_TRUE(world.isValid());
    std::unique_ptr<CProbeSnapshotTask> task(CTask::create<CProbeSnapshotTask>(CSnapshotWorld::kSpaceID));
    task->attach(world.spaces().space(CSnapshotWorld::kSpaceID));
    CDBSnapshot record = syncedRecord(kSnapshotID, QStringLiteral("not a position"));
    ASSERT_TRUE(record.commitDB());
    ASSERT_EQ(int(world.space()->getPhase()), 28);
    CLogCapture log;
    EXPECT_TRUE(task->handleSnapshotPhase()) << log.messages().join('\n').toStdString();
    EXPECT_EQ(CDBSnapshot::getEntryByGlobalID(kSnapshotID).getPhase(), CSnapshot::LoadFailed);
    // The phase ended without a snapshot: the log is replayed from its start.
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT Phase & 65535 FROM tbl_space WHERE ID = 3")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Passing over a snapshot whose log position does not parse")), 1);
    task.reset();
}

namespace {
QByteArray id32(char c)
{
    return QByteArray(32, c);
}

CDBSnapshot storedRecord(char c, const QString& position, unsigned int databaseVersion, CSnapshot::Phase phase)
{
    CDBSnapshot record = syncedRecord(id32(c), position);
    record.setResourceID(id32(char(c + 1)));
    record.setDatabaseVersion(databaseVersion);
    record.setPhase(phase);
    return record.commitDB() ? CDBSnapshot::getEntryByGlobalID(id32(c)) : CDBSnapshot();
}
} // namespace

// Retiring: only a snapshot that is uploaded and synced retires the older
// ones; the newest one an older schema can read stays; a record whose
// position does not parse or that lies at the newest one's position is kept
// with one warning, and the others are still retired.
TEST_F(SnapshotTask, retiringKeepsTheCompatibleAndTheUnorderableSnapshots)
{
    const CDBSnapshot older = storedRecord('B', QStringLiteral("2_0"), 51, CSnapshot::Synced);
    const CDBSnapshot compatible = storedRecord('D', QStringLiteral("3_0"), 37, CSnapshot::Synced);
    const CDBSnapshot oldCompatible = storedRecord('F', QStringLiteral("1_0"), 30, CSnapshot::Synced);
    const CDBSnapshot unparsable = storedRecord('H', QStringLiteral("no position"), 51, CSnapshot::Synced);
    const CDBSnapshot twin = storedRecord('J', QStringLiteral("5_0"), 51, CSnapshot::Synced);
    CDBSnapshot current = storedRecord('L', QStringLiteral("5_0"), 51, CSnapshot::Synced);
    ASSERT_TRUE(older.isValid() && compatible.isValid() && oldCompatible.isValid() && unparsable.isValid() &&
                twin.isValid() && current.isValid());
    const auto phaseOf = [](char c) { return CDBSnapshot::getEntryByGlobalID(id32(c)).getPhase(); };

    // Synced but not yet uploaded by this device: it retires nothing.
    EXPECT_TRUE(task->checkDeleteOldSnapshots(current));
    EXPECT_EQ(phaseOf('B'), CSnapshot::Synced);

    current.setPhase(CSnapshot::Uploaded_And_Synced);
    ASSERT_TRUE(current.commitDB());
    task->m_LastScheduleMs = -1;
    CLogCapture log;
    task->checkDeleteOldSnapshots(current);
    EXPECT_EQ(phaseOf('B'), CSnapshot::Deleting);
    EXPECT_EQ(phaseOf('F'), CSnapshot::Deleting);
    EXPECT_EQ(phaseOf('D'), CSnapshot::Synced);
    EXPECT_EQ(phaseOf('H'), CSnapshot::Synced);
    EXPECT_EQ(phaseOf('J'), CSnapshot::Synced);
    EXPECT_EQ(phaseOf('L'), CSnapshot::Uploaded_And_Synced);
    EXPECT_EQ(log.count(QStringLiteral("Keeping a snapshot that does not lie before the newest one")), 1);
    // Each retired blob is queued for deletion and each gets a delete event.
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout WHERE SpaceID = 3 AND "
                                                   "GlobalID IN (?, ?)"),
                                    {id32('C'), id32('G')}),
              2);
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout WHERE SpaceID = 3 AND "
                                                   "GlobalID IN (?, ?, ?)"),
                                    {id32('E'), id32('I'), id32('K')}),
              0);
}

namespace {
// A Space joining from a snapshot, with a snapshot of its rows packed into
// the version cache and a Synced record naming it.
class SnapshotTaskLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        CArchiveManager* archive = CArchiveManager::instance();
        archive->onSettingsReset();
        world.spaces().reload();
        ASSERT_TRUE(world.space() && world.space()->getArchiveCache());
        task.reset(CTask::create<CProbeSnapshotTask>(CSnapshotWorld::kSpaceID));
        task->attach(world.spaces().space(CSnapshotWorld::kSpaceID));
        ASSERT_TRUE(world.addFile(QStringLiteral("/"), QStringLiteral("a.txt")));

        CSnapshot snapshot(world.space(), world.task());
        ASSERT_TRUE(snapshot.store());
        file = snapshot.getSnapshotFileName().absolutePathAndName(false, false);
        const qint64 size = CEncryptedFile(file).sizeFromClosedFile();  // the content, as the task announces it
        QByteArray resource, digest;
        ASSERT_TRUE(archive->copyToArchive([] { return true; }, CSnapshotWorld::kSpaceID,
                                           snapshot.getSnapshotFileName(),
                                           QString::fromLatin1(snapshot.getSnapshotGlobalID()), resource, digest, true));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_file WHERE SpaceID = 3")));

        CDBSnapshot made = syncedRecord(snapshot.getSnapshotGlobalID(), QStringLiteral("1_0"));
        made.setResourceID(resource);
        made.setSize(size);
        made.setFingerprint(digest);
        ASSERT_TRUE(made.commitDB());
        record = CDBSnapshot::getEntryByGlobalID(snapshot.getSnapshotGlobalID());
        ASSERT_TRUE(record.isValid(true));
    }
    void TearDown() override { task.reset(); }

    CSnapshot::Phase phase() const { return CDBSnapshot::getEntryByGlobalID(record.getGlobalID()).getPhase(); }
    static int files()
    {
        return CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = 3 AND Name = 'a.txt'"));
    }

    CSnapshotWorld world{{{QStringLiteral("Phase"), 28}}};
    std::unique_ptr<CProbeSnapshotTask> task;
    CDBSnapshot record;
    QString file;
};
} // namespace

TEST_F(SnapshotTaskLoad, aMatchingBlobIsLoadedAndItsPlainFileGoes)
{
    ASSERT_EQ(files(), 0);
    EXPECT_TRUE(task->loadSnapshot(record));
    EXPECT_EQ(files(), 1);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_NE(int(world.space()->getPhase()), 28);
}

// A blob whose size or digest does not match its record counts as a failed
// load, the second marks the snapshot LoadFailed, and no plain file stays.
TEST_F(SnapshotTaskLoad, aBlobThatDoesNotMatchItsRecordCountsAsAFailedLoad)
{
    CDBSnapshot wrongSize = record;
    wrongSize.setSize(record.getSize() + 1);
    EXPECT_FALSE(task->loadSnapshot(wrongSize));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(phase(), CSnapshot::Synced);
    CDBSnapshot wrongDigest = record;
    wrongDigest.setFingerprint(QByteArray(record.getFingerprint().size(), 'x'));
    EXPECT_FALSE(task->loadSnapshot(wrongDigest));
    EXPECT_EQ(phase(), CSnapshot::LoadFailed);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(files(), 0);
}

// With installation encryption on from the start, the snapshot is written
// encrypted, packed from its plain content, taken out of the version cache
// encrypted again, and still read back.
class SnapshotTaskLoadEncrypted : public SnapshotTaskLoad
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pin.unlock());
        SnapshotTaskLoad::SetUp();
    }
    CTestSuperPin pin;
};

TEST_F(SnapshotTaskLoadEncrypted, theCopyIsReadThroughTheEncryptedFile)
{
    CLogCapture log;
    EXPECT_TRUE(task->loadSnapshot(record)) << log.messages().join('\n').toStdString();
    EXPECT_EQ(files(), 1);
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A due snapshot holds its Space only while the Space is quiet: a quiet
// Space is set in progress first and written on the next run; rows that came
// in after that moment (a poll that was already under way) let the tasks that
// handle them go again, else they would wait for a quiet moment that only
// those tasks could bring; runs still finishing are looked at again shortly.
TEST_F(SnapshotTask, aSnapshotHoldsItsSpaceOnlyWhileTheSpaceIsQuiet)
{
    CSpace* space = world.space();
    CTask* offlineAvailable = space->getTask(CTask::T_OfflineAvailableSpace);
    ASSERT_TRUE(offlineAvailable);
    space->setSnapshotRequested(true);
    const auto step = [&](bool write, bool inProgress, qint64 scheduled) {
        task->m_LastScheduleMs = -1;
        EXPECT_EQ(task->holdSpaceForSnapshot(), write);
        EXPECT_EQ(space->isSnapshotInProgress(), inProgress);
        EXPECT_TRUE(space->isSnapshotRequested());
        EXPECT_EQ(task->m_LastScheduleMs, scheduled);
    };
    {
        SCOPED_TRACE("quiet: in progress first, written on the next run");
        step(false, true, -1);
        step(true, true, -1);
    }
    {
        SCOPED_TRACE("a row came in meanwhile: the flag goes, the request stays");
        ASSERT_TRUE(queue(QByteArray("an event of the main log"), 1));
        step(false, false, 10000);
        // Waiting as any request does while the row is there.
        step(false, false, 10000);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventin WHERE SpaceID = 3")));
        step(false, true, -1);
    }
    {
        SCOPED_TRACE("in progress, a run of the Space still finishing: a short look again");
        CTaskManager::instance()->taskEnteredPerform(offlineAvailable);
        step(false, true, static_cast<qint64>(CSnapshotTask::kWindDownLookMs));
        CTaskManager::instance()->taskExitsPerform(offlineAvailable);
        step(true, true, -1);
    }
    {
        SCOPED_TRACE("not in progress, a run still finishing: the usual wait");
        space->setSnapshotInProgress(false);
        CTaskManager::instance()->taskEnteredPerform(offlineAvailable);
        step(false, false, 10000);
        CTaskManager::instance()->taskExitsPerform(offlineAvailable);
    }
    task->resetRequestOrProgress(true);
}

// Making a snapshot on an active Space: the file is written, checked and
// packed into the version cache, a create event is queued for the snapshot
// log, the record starts as New, and no plain file stays behind.
TEST(SnapshotTaskCreate, aNewSnapshotIsPackedAnnouncedAndRecorded)
{
    CSnapshotWorld world;
    ASSERT_TRUE(world.isValid());
    CArchiveManager* archive = CArchiveManager::instance();
    archive->onSettingsReset();
    world.spaces().reload();
    ASSERT_TRUE(world.space() && world.space()->getArchiveCache());
    std::unique_ptr<CProbeSnapshotTask> task(CTask::create<CProbeSnapshotTask>(CSnapshotWorld::kSpaceID));
    task->attach(world.spaces().space(CSnapshotWorld::kSpaceID));
    ASSERT_TRUE(world.addFile(QStringLiteral("/"), QStringLiteral("a.txt")));
    const int eventsBefore = CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 3"));
    // The size estimate reads the database file where the settings place it.
    const QString databaseFile = CSettings::instance()->DBDataBaseName();
    QDir().mkpath(QFileInfo(databaseFile).absolutePath());
    ASSERT_TRUE(QFile::copy(world.spaces().database().fileName(), databaseFile));

    // Only the reading of the database holds the Space: the check and the
    // packing leave its tasks free; the request stands until the run ends.
    world.space()->setSnapshotRequested(true);
    world.space()->setSnapshotInProgress(true);
    EXPECT_TRUE(task->createSnapshot(CDBSnapshot::emptyRecord()));
    EXPECT_FALSE(world.space()->isSnapshotInProgress());
    EXPECT_TRUE(world.space()->isSnapshotRequested());
    task->resetRequestOrProgress(true);
    const QList<CDBSnapshot> records = CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID);
    ASSERT_EQ(records.size(), 1);
    const CDBSnapshot& made = records.first();
    EXPECT_EQ(made.getPhase(), CSnapshot::New);
    EXPECT_EQ(made.getDatabaseVersion(), CSnapshotTask::s_DatabaseVersion);
    EXPECT_GT(made.getSize(), 0);
    EXPECT_FALSE(made.getFingerprint().isEmpty());
    EXPECT_EQ(made.getCreatorGlobalID(), QByteArray("DEVALICE"));
    EXPECT_TRUE(archive->packageExists(CSnapshotWorld::kSpaceID, made.getResourceID()));
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 3")),
              eventsBefore + 1);
    const QDir folder(CSnapshot::getTempSnapshotPathForSpace(CSnapshotWorld::kSpaceGlobalID).absolutePathAndName(false, false));
    EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
    task.reset();
}
