#include "RecordTestSupport.h"
#include "db/CDBSnapshot.h"
#include "events/CEvent.h"
#include "support/CTestSpaces.h"

#include <functional>
#include <memory>

namespace {

class CDBSnapshotTest : public CRecordTest
{
protected:
    // A snapshot of Space 3 made at the log position "page_offset".
    CDBSnapshot stored(const QByteArray& globalID, const QString& position,
                       CSnapshot::Phase phase = CSnapshot::Synced, unsigned int databaseVersion = 51)
    {
        CDBSnapshot snapshot = make(globalID);
        snapshot.setSpaceLogPosition(position);
        snapshot.setPhase(phase);
        snapshot.setDatabaseVersion(databaseVersion);
        EXPECT_TRUE(snapshot.commitDB());
        return snapshot;
    }
    static CDBSnapshot make(const QByteArray& globalID)
    {
        CDBSnapshot snapshot;
        snapshot.setSpaceID(3);
        snapshot.setGlobalID(globalID);
        snapshot.setCreatorGlobalID("device-1");
        snapshot.setCreateTime(utc(QStringLiteral("2021-03-04T05:06:07.089Z")));
        return snapshot;
    }
    // The Space 3 as the records see it: a real Space loaded from its row,
    // on a host server (whose positions are "page_offset") or on no known
    // storage protocol.
    CSpace* space(CSpace::Mode mode = CSpace::M_Normal, const QString& recovery = QString(), bool known = true)
    {
        m_Space.clear();
        m_World.reset();
        m_World.reset(new CTestSpaces(m_DB));
        EXPECT_TRUE(m_World->addSpace(3, {{QStringLiteral("Mode"), static_cast<int>(mode)},
                                          {QStringLiteral("PointInTimeRecoveryLogPosition"), recovery},
                                          {QStringLiteral("URL"), known ? QStringLiteral("kl2s://12@host.example:443/s")
                                                                        : QString()}}));
        m_Space = m_World->space(3);
        return m_Space.data();
    }
    void TearDown() override
    {
        m_Space.clear();
        m_World.reset();
        CRecordTest::TearDown();
    }

    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
};

const QSet<CSnapshot::Phase> kAnyPhase;

} // namespace

TEST_F(CDBSnapshotTest, defaultRecord)
{
    CLogCapture log;
    const CDBSnapshot snapshot;
    EXPECT_FALSE(snapshot.isValid(false));
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_EQ(snapshot.toString(), QStringLiteral("empty CDBSnapshot"));
    EXPECT_EQ(snapshot.getSize(), -1);
    EXPECT_EQ(snapshot.getCreateTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_TRUE(snapshot.getDeleteTime().isNull());
}

TEST_F(CDBSnapshotTest, validityRules)
{
    struct Case
    {
        const char* name;
        std::function<void(CDBSnapshot&)> change;
        bool requireID;
        bool valid;
    };
    const QDateTime deleted = utc(QStringLiteral("2022-01-01T00:00:00Z"));
    const QList<Case> cases = {
        {"new", [](CDBSnapshot&) {}, false, true},
        {"new but ID required", [](CDBSnapshot&) {}, true, false},
        {"deleter without time", [](CDBSnapshot& s) { s.setDeleterGlobalID("d"); }, false, false},
        {"time without deleter", [deleted](CDBSnapshot& s) { s.setDeleteTime(deleted); }, false, false},
        {"deleted",
         [deleted](CDBSnapshot& s) {
             s.setDeleterGlobalID("d");
             s.setDeleteTime(deleted);
         },
         false, true},
        {"no create time", [](CDBSnapshot& s) { s.setCreateTimeDouble(0.0); }, false, false},
        {"no creator", [](CDBSnapshot& s) { s.setCreatorGlobalID(QByteArray()); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDBSnapshot snapshot = make("snap");
        c.change(snapshot);
        CLogCapture log;
        EXPECT_EQ(snapshot.isValid(c.requireID), c.valid);
        EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), c.valid ? 0 : 1);
    }
}

TEST_F(CDBSnapshotTest, storedForms)
{
    const CDBSnapshot snapshot = stored("snap", QString(), CSnapshot::Uploaded_And_Synced);
    const QString where = QStringLiteral(" FROM tbl_snapshot WHERE ID = %1").arg(snapshot.getID());
    EXPECT_TRUE(scalar(QStringLiteral("SELECT ResourceID IS NULL") + where).toBool());
    EXPECT_TRUE(scalar(QStringLiteral("SELECT DeleterGlobalID IS NULL") + where).toBool());
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(SpaceLogPosition)") + where).toString(), QStringLiteral("text"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(SpaceLogPosition)") + where).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(Fingerprint)") + where).toString(), QStringLiteral("blob"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(Fingerprint)") + where).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(SnapshotPhase)") + where).toString(), QStringLiteral("integer"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SnapshotPhase") + where).toInt(), 4);

    bool ok = false;
    const CDBSnapshot loaded = CDBSnapshot::getEntryByGlobalID("snap", &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(loaded == snapshot);
    EXPECT_EQ(loaded.getPhase(), CSnapshot::Uploaded_And_Synced);
}

TEST_F(CDBSnapshotTest, textFormNamesThePhase)
{
    CDBSnapshot snapshot = make("snap");
    snapshot.setID(2);
    snapshot.setPhase(CSnapshot::Uploaded_And_Synced);
    snapshot.setResourceID("r");
    snapshot.setSpaceLogPosition(QStringLiteral("4_5"));
    snapshot.setKernelVersion(QStringLiteral("4.6.2441"));
    EXPECT_EQ(snapshot.toString(),
              QStringLiteral("ID: 2 SID: 3 DBV: 0 KV: 4.6.2441 SLogPos: \"4_5\" S: -1 P: Uploaded_And_Synced CT: "
                             "04.03.2021 05:06:07:089 DT:  CGID: \"device-1\" DGID: \"\" RID: \"52\" GID: \"snap\" "
                             "FP: \"\""));
    snapshot.setPhase(static_cast<CSnapshot::Phase>(42));
    EXPECT_TRUE(snapshot.toString().contains(QStringLiteral(" P: 42 ")));
}

TEST_F(CDBSnapshotTest, queriesBySpacePhaseAndResource)
{
    stored("a", QStringLiteral("1_0"), CSnapshot::New);
    stored("b", QStringLiteral("2_0"), CSnapshot::Synced);
    CDBSnapshot withBlob = make("c");
    withBlob.setResourceID("blob-c");
    withBlob.setPhase(CSnapshot::Deleted);
    withBlob.setDeleterGlobalID("device-2");
    withBlob.setDeleteTime(utc(QStringLiteral("2022-01-01T00:00:00Z")));
    ASSERT_TRUE(withBlob.commitDB());

    bool ok = false;
    EXPECT_EQ(CDBSnapshot::getEntriesBySpaceID(3, &ok).size(), 3);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CDBSnapshot::getEntriesBySpaceIDAndPhases(3, kAnyPhase).size(), 3);
    EXPECT_EQ(CDBSnapshot::getEntriesBySpaceIDAndPhases(3, {CSnapshot::New, CSnapshot::Deleted}).size(), 2);
    EXPECT_TRUE(CDBSnapshot::getEntriesBySpaceID(4).isEmpty());
    EXPECT_TRUE(CDBSnapshot::getEntryByResourceID("blob-c", &ok) == withBlob);
    EXPECT_TRUE(ok);
}

TEST_F(CDBSnapshotTest, oneDamagedRowDoesNotHideTheSpacesSnapshots)
{
    stored("a", QStringLiteral("1_0"));
    const CDBSnapshot broken = stored("b", QStringLiteral("2_0"));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_snapshot SET CreateTime = 0 WHERE ID = %1").arg(broken.getID())));
    CLogCapture log;
    bool ok = false;
    const QList<CDBSnapshot> snapshots = CDBSnapshot::getEntriesBySpaceID(3, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(snapshots.first().getGlobalID(), QByteArray("a"));
}

TEST_F(CDBSnapshotTest, mostRecentIsTheLatestLogPosition)
{
    stored("a", QStringLiteral("2_10"));
    const CDBSnapshot latest = stored("b", QStringLiteral("3_0"));
    stored("c", QStringLiteral("2_99"));
    EXPECT_TRUE(CDBSnapshot::getMostRecentSnapshot(space(), kAnyPhase, 0) == latest);
}

TEST_F(CDBSnapshotTest, mostRecentOfTwoAtOnePositionIsTheOneReadFirst)
{
    const CDBSnapshot first = stored("a", QStringLiteral("5_5"));
    stored("b", QStringLiteral("5_5"));
    EXPECT_EQ(CDBSnapshot::getMostRecentSnapshot(space(), kAnyPhase, 0).getGlobalID(), first.getGlobalID());
}

TEST_F(CDBSnapshotTest, mostRecentPassesOverLaterSchemaVersions)
{
    const CDBSnapshot old = stored("a", QStringLiteral("1_0"), CSnapshot::Synced, 37);
    stored("b", QStringLiteral("9_0"), CSnapshot::Synced, 38);
    EXPECT_TRUE(CDBSnapshot::getMostRecentSnapshot(space(), kAnyPhase, 37) == old);
    EXPECT_EQ(CDBSnapshot::getMostRecentSnapshot(space(), kAnyPhase, 0).getGlobalID(), QByteArray("b"));
}

TEST_F(CDBSnapshotTest, pointInTimeRecoveryCountsSnapshotsUpToTheRecoveryPosition)
{
    const CDBSnapshot atRecovery = stored("a", QStringLiteral("4_7"));
    stored("b", QStringLiteral("4_8"));
    stored("c", QStringLiteral("3_0"));
    EXPECT_TRUE(CDBSnapshot::getMostRecentSnapshot(space(CSpace::M_PointInTimeRecovery, QStringLiteral("4_7")),
                                                   kAnyPhase, 0) == atRecovery);
    EXPECT_EQ(CDBSnapshot::getMostRecentSnapshot(space(CSpace::M_Normal, QStringLiteral("4_7")), kAnyPhase, 0)
                  .getGlobalID(),
              QByteArray("b"));
}

TEST_F(CDBSnapshotTest, mostRecentFollowsThePhaseFilter)
{
    stored("a", QStringLiteral("1_0"), CSnapshot::Synced);
    stored("b", QStringLiteral("2_0"), CSnapshot::DownloadFailed);
    EXPECT_EQ(CDBSnapshot::getMostRecentSnapshot(space(), {CSnapshot::Synced}, 0).getGlobalID(), QByteArray("a"));
}

TEST_F(CDBSnapshotTest, mostRecentWithoutCandidatesOrSpaceIsEmpty)
{
    EXPECT_TRUE(CDBSnapshot::getMostRecentSnapshot(space(), kAnyPhase, 0) == CDBSnapshot::s_Empty);
    CLogCapture log;
    EXPECT_TRUE(CDBSnapshot::getMostRecentSnapshot(nullptr, kAnyPhase, 0) == CDBSnapshot::s_Empty);
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("\"space\"")));
}

TEST_F(CDBSnapshotTest, candidatesWithoutAPositionArePassedOver)
{
    const CDBSnapshot first = stored("a", QStringLiteral("1_0"));
    stored("b", QStringLiteral("2_0"));
    CLogCapture log;
    EXPECT_TRUE(CDBSnapshot::getMostRecentSnapshot(space(CSpace::M_Normal, QString(), false), kAnyPhase, 0) ==
                first);
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("!mostRecentSpaceLogPos.isNull()")));
}

TEST_F(CDBSnapshotTest, deletingWithoutAnIDRunsNoStatement)
{
    CDBSnapshot snapshot = make("a");
    CLogCapture log;
    EXPECT_FALSE(snapshot.deleteDB());
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("\"idMember\"")));
    ASSERT_TRUE(snapshot.commitDB());
    EXPECT_TRUE(snapshot.deleteDB());
    EXPECT_EQ(count(QStringLiteral("tbl_snapshot")), 0);
}

TEST_F(CDBSnapshotTest, recordFromACreateSnapshotEvent)
{
    CEvent event(CEvent::ET_CreateSnapshot);
    event.setEventTimeStamp(utc(QStringLiteral("2021-03-04T05:06:07.089Z")));
    event.m_CreateSnapshotEvent.setDatabaseVersion(51);
    event.m_CreateSnapshotEvent.setKernelVersion(QStringLiteral("4.6.2441"));
    event.m_CreateSnapshotEvent.setCreatorID("device-1");
    event.m_CreateSnapshotEvent.setResourceGlobalID("blob");
    event.m_CreateSnapshotEvent.setSnapshotGlobalID("snap");
    event.m_CreateSnapshotEvent.setSpaceLogPosition(QByteArray("12_34\0junk", 10));
    event.m_CreateSnapshotEvent.setSize(2048);
    event.m_CreateSnapshotEvent.setFingerPrint("fp");

    CDBSnapshot snapshot = CDBSnapshot::fromEvent(event);
    EXPECT_EQ(snapshot.getDatabaseVersion(), 51u);
    EXPECT_EQ(snapshot.getKernelVersion(), QStringLiteral("4.6.2441"));
    EXPECT_EQ(snapshot.getCreateTime(), utc(QStringLiteral("2021-03-04T05:06:07.089Z")));
    EXPECT_EQ(snapshot.getCreatorGlobalID(), QByteArray("device-1"));
    EXPECT_EQ(snapshot.getResourceID(), QByteArray("blob"));
    EXPECT_EQ(snapshot.getGlobalID(), QByteArray("snap"));
    EXPECT_EQ(snapshot.getSpaceLogPosition(), QStringLiteral("12_34"));
    EXPECT_EQ(snapshot.getSize(), 2048);
    EXPECT_EQ(snapshot.getFingerprint(), QByteArray("fp"));
    EXPECT_EQ(snapshot.getID(), 0u);
    EXPECT_EQ(snapshot.getSpaceID(), 0u);
    EXPECT_EQ(snapshot.getPhase(), CSnapshot::New);

    snapshot.setSpaceID(3);
    EXPECT_TRUE(snapshot.isValid(false));
    EXPECT_TRUE(snapshot.commitDB());
}

TEST_F(CDBSnapshotTest, recordFromADeleteSnapshotEvent)
{
    CEvent event(CEvent::ET_DeleteSnapshot);
    event.setEventTimeStamp(utc(QStringLiteral("2022-01-01T00:00:00Z")));
    event.m_DeleteSnapshotEvent.setSnapshotGlobalID("snap");
    event.m_DeleteSnapshotEvent.setDeleterID("device-2");

    const CDBSnapshot snapshot = CDBSnapshot::fromEvent(event);
    EXPECT_EQ(snapshot.getGlobalID(), QByteArray("snap"));
    EXPECT_EQ(snapshot.getDeleterGlobalID(), QByteArray("device-2"));
    EXPECT_EQ(snapshot.getDeleteTime(), utc(QStringLiteral("2022-01-01T00:00:00Z")));
    EXPECT_EQ(snapshot.getCreateTimeDouble(), 0.0);
}

TEST_F(CDBSnapshotTest, recordFromAnyOtherEventIsEmpty)
{
    CLogCapture log;
    EXPECT_TRUE(CDBSnapshot::fromEvent(CEvent(CEvent::ET_JoinSpace)) == CDBSnapshot::s_Empty);
    EXPECT_TRUE(CDBSnapshot::fromEvent(CEvent()) == CDBSnapshot::s_Empty);
    EXPECT_EQ(log.containing(QStringLiteral("ev.isValid()")).size(), 2);
}
