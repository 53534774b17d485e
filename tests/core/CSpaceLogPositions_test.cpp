// How far a Space has read its logs, and the blob clean-up that waits for
// both logs before telling the host server which blobs are still in use.
#include "CSpaceTestSupport.h"

#include "support/CHostTransferDouble.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

constexpr CTransferTypes::Type Message = CTransferTypes::DB_TRANSFERIN_MESSAGE;
constexpr CTransferTypes::Type Snapshots = CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE;

QJsonObject documentOf(const CHostTransferDouble::Call& call)
{
    return QJsonDocument::fromJson(call.data).object();
}

QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

QString statistic(quint32 spaceID, const char* name)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE SpaceID = ? AND "
                                              "SpaceMetaName = ? AND Type = 0"),
                               {spaceID, QString::fromLatin1(name)})
        .toString();
}

class CSpaceLogPositionsTest : public CSpaceTest
{
protected:
    // A Space on a v3 host whose clean-up the server started, the message
    // log to end at 5_10 and the snapshot log at 2_3.
    QSharedPointer<CSpace> startCleanup(quint32 id)
    {
        const QSharedPointer<CSpace> space = loadOnZoda3Host(id);
        CHostTransferDouble::Answer started;
        started.positions = qMakePair(QStringLiteral("5_10"), QStringLiteral("2_3"));
        m_Server.answer(QStringLiteral("initclup"), started);
        EXPECT_TRUE(space->initBlobCleanup());
        return space;
    }

    CHostTransferDouble m_Server;
};

} // namespace

TEST_F(CSpaceLogPositionsTest, positionsMoveOnlyWhenPageOrOffsetMove)
{
    const QSharedPointer<CSpace> space =
        load(3, {{QStringLiteral("URL"), QStringLiteral("kl2s://12@host.example:443/s")},
                 {QStringLiteral("LogPosition"), QStringLiteral("3_7:0")}});
    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);

    bool changed = true;
    EXPECT_TRUE(space->setLogPosition(Message, QStringLiteral("3_7:1"), true, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(modified.count(), 0);
    EXPECT_EQ(column(3, QStringLiteral("LogPosition")).toString(), QStringLiteral("3_7:0"));

    EXPECT_TRUE(space->setLogPosition(Message, QStringLiteral("3_8"), true, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(column(3, QStringLiteral("LogPosition")).toString(), QStringLiteral("3_8"));

    // The snapshot log is stored as quietly as it moves.
    EXPECT_TRUE(space->setLogPosition(Snapshots, QStringLiteral("1_4"), true, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(column(3, QStringLiteral("SnapshotLogPosition")).toString(), QStringLiteral("1_4"));

    CLogCapture log;
    EXPECT_FALSE(space->setLogPosition(CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB, QStringLiteral("9_9"), true,
                                       &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(log.assertions(), 1);
}

TEST_F(CSpaceLogPositionsTest, cleanupStartsOnceWithTheServersEnds)
{
    const QSharedPointer<CSpace> space = startCleanup(4);
    EXPECT_EQ(space->getPhase(), CSpace::P_CLEANUP_BLOBS);
    EXPECT_TRUE(space->isCleanupBlobsRequested());
    EXPECT_FALSE(space->isLogPollerReadyForCleanupBlobs());
    EXPECT_EQ(column(4, QStringLiteral("BlobCleanupLogPosition")).toString(), QStringLiteral("5_10"));
    EXPECT_EQ(column(4, QStringLiteral("BlobCleanupSnapshotLogPosition")).toString(), QStringLiteral("2_3"));
    EXPECT_EQ(column(4, QStringLiteral("Phase")).toUInt() & 0xFFFF, 310u);
    EXPECT_TRUE(space->isStatisticsRequestedAsap());
    const CHostTransferDouble::Call call = m_Server.calls().value(0);
    EXPECT_EQ(call.spaceId, 4u);
    EXPECT_EQ(call.url.getUserName(), QStringLiteral("4"));

    // Reaching the ends: the stored positions against the server's.
    EXPECT_FALSE(space->hasReachedMaxLogPos(Message, false));
    EXPECT_TRUE(space->setLogPosition(Message, QStringLiteral("5_10"), true));
    EXPECT_TRUE(space->hasReachedMaxLogPos(Message, false));

    // A second start while one is running asks the server nothing.
    EXPECT_TRUE(space->initBlobCleanup());
    EXPECT_EQ(m_Server.commands(), QStringList({"initclup"}));
}

TEST_F(CSpaceLogPositionsTest, aRefusedStartChangesNothing)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(5);
    m_Server.answer(QStringLiteral("initclup"), CHostTransferDouble::failure());
    EXPECT_FALSE(space->initBlobCleanup());
    EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
    EXPECT_FALSE(space->isCleanupBlobsRequested());
    EXPECT_TRUE(column(5, QStringLiteral("BlobCleanupLogPosition")).toString().isEmpty());

    // An answer without the message log's end is no start either.
    CLogCapture log;
    CHostTransferDouble::Answer noEnd;
    noEnd.positions = qMakePair(QString(), QStringLiteral("2_3"));
    m_Server.answer(QStringLiteral("initclup"), noEnd);
    EXPECT_FALSE(space->initBlobCleanup());
    EXPECT_EQ(log.assertions(QStringLiteral("!data.first.isEmpty()")), 1);
    EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
}

TEST_F(CSpaceLogPositionsTest, cancellingSendsOnlyTheStartPositions)
{
    const QSharedPointer<CSpace> space = startCleanup(6);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, "
                                                 "CreateTime, Flags, GlobalID, ResourceID) VALUES "
                                                 "(1, 6, 1, 1, 1.0, 0, 'V1', 'R1')")));
    EXPECT_TRUE(space->completeBlobCleanup(true));
    const QList<CHostTransferDouble::Call> sent = m_Server.calls(QStringLiteral("compclup"));
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject document = documentOf(sent.first());
    EXPECT_EQ(sortedKeys(document), QStringList({"logp", "slogp"}));
    EXPECT_EQ(document.value(QStringLiteral("logp")).toString(), QStringLiteral("0_0"));
    EXPECT_EQ(document.value(QStringLiteral("slogp")).toString(), QStringLiteral("0_0"));
    EXPECT_EQ(sent.first().userName, QStringLiteral("alice"));
    EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
    EXPECT_FALSE(space->isCleanupBlobsRequested());
    EXPECT_EQ(statistic(6, "com.keldarine.space-blob-cleanup-phase"), QStringLiteral("0"));
}

TEST_F(CSpaceLogPositionsTest, completionListsTheBlobsAndPublishedVersionsInUse)
{
    const QSharedPointer<CSpace> space = startCleanup(7);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, "
                                                 "CreateTime, Flags, GlobalID, ResourceID) VALUES "
                                                 "(1, 7, 1, 1, 1.0, 0, 'V1', 'R1'), (2, 7, 1, 1, 1.0, 0, 'V2', 'R2')")));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, PublishFlags, "
                       "PublishTime, ExpiryTime, PublishName) VALUES (1, 7, 1, 1, 1, 1, 1.0, 4102444800000.0, 'a'), "
                       "(2, 7, 1, 2, 1, 2, 1.0, 0.0, 'b')")));

    // Not yet ready: nothing goes out.
    EXPECT_FALSE(space->completeBlobCleanup(false));
    EXPECT_TRUE(m_Server.calls(QStringLiteral("compclup")).isEmpty());

    space->setLogPollerReadyForCleanupBlobs(true);
    EXPECT_TRUE(space->completeBlobCleanup(false));
    const QList<CHostTransferDouble::Call> sent = m_Server.calls(QStringLiteral("compclup"));
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject document = documentOf(sent.first());
    EXPECT_EQ(sortedKeys(document), QStringList({"data", "logp", "public", "slogp"}));
    EXPECT_EQ(document.value(QStringLiteral("logp")).toString(), QStringLiteral("5_10"));
    EXPECT_EQ(document.value(QStringLiteral("slogp")).toString(), QStringLiteral("2_3"));
    QStringList blobs;
    for (const QJsonValue& blob : document.value(QStringLiteral("data")).toArray())
        blobs.append(blob.toString());
    blobs.sort();
    EXPECT_EQ(blobs, QStringList({"R1", "R2"}));

    QMap<QString, QJsonObject> published;
    for (const QJsonValue& entry : document.value(QStringLiteral("public")).toArray())
        published.insert(entry.toObject().value(QStringLiteral("gid")).toString(), entry.toObject());
    ASSERT_EQ(published.keys(), QStringList({"V1", "V2"}));
    EXPECT_EQ(published["V1"].value(QStringLiteral("u_p")).toString(), QStringLiteral(":1"));
    EXPECT_EQ(published["V1"].value(QStringLiteral("expi")).toDouble(), 4102444800000.0);
    EXPECT_EQ(published["V2"].value(QStringLiteral("u_p")).toString(), QStringLiteral(":0"));
    EXPECT_FALSE(published["V2"].contains(QStringLiteral("expi")));

    EXPECT_EQ(space->getPhase(), CSpace::P_ACTIVE);
    EXPECT_EQ(statistic(7, "com.keldarine.space-blob-cleanup-phase"), QStringLiteral("2"));
}

TEST_F(CSpaceLogPositionsTest, aRefusedCompletionStaysInCleanupWithNeitherFlag)
{
    const QSharedPointer<CSpace> space = startCleanup(8);
    space->setLogPollerReadyForCleanupBlobs(true);
    m_Server.answer(QStringLiteral("compclup"), CHostTransferDouble::failure());
    EXPECT_FALSE(space->completeBlobCleanup(false));
    EXPECT_EQ(space->getPhase(), CSpace::P_CLEANUP_BLOBS);
    EXPECT_FALSE(space->isCleanupBlobsRequested());
    EXPECT_FALSE(space->isLogPollerReadyForCleanupBlobs());
}

TEST_F(CSpaceLogPositionsTest, anUnreadableBlobListIsNeverSent)
{
    const QSharedPointer<CSpace> space = startCleanup(9);
    space->setLogPollerReadyForCleanupBlobs(true);
    // Without the versions table the blobs in use cannot be told: an empty
    // list would let the server delete every blob of the Space.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version RENAME TO tbl_version_gone")));
    {
        CLogCapture log;
        EXPECT_FALSE(space->completeBlobCleanup(false));
    }
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version_gone RENAME TO tbl_version")));
    EXPECT_EQ(m_Server.commands(), QStringList({"initclup"}));
    EXPECT_EQ(space->getPhase(), CSpace::P_CLEANUP_BLOBS);
    EXPECT_FALSE(space->isCleanupBlobsRequested());
}

TEST_F(CSpaceLogPositionsTest, theLastTrashTaskPositionIsAStatistic)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(10);
    EXPECT_EQ(space->getLastTrashTaskLogPos().toString(), QStringLiteral("0_0"));
    EXPECT_TRUE(space->setLastTrashTaskLogPos(QStringLiteral("4_2")));
    EXPECT_EQ(space->getLastTrashTaskLogPos().toString(), QStringLiteral("4_2"));
    EXPECT_EQ(statistic(10, "com.keldarine.space-last-trash-task-log-position"), QStringLiteral("4_2"));
}
