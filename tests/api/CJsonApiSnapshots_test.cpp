// The host server's point-in-time snapshots through the real server: the
// list as the host stand-in keeps it, creating and deleting there, and the
// rules that refuse an action with their reason before the host is asked.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CHostStandIn.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

class SnapshotsApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        logInAsAlice();
        m_SavedCreateSnapshot = CSettings::instance()->getSettingAsString(CSetting::EnableCreateSnapshot);
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());

        CHostStandIn::COptions options;
        options.version = QStringLiteral("3.7.0");
        ASSERT_TRUE(m_Host.start(options)) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(
            m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.0")));
        // The host keeps point-in-time snapshots.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET Flags = 4")));
    }
    void TearDown() override
    {
        CSettings::instance()->setSetting(CSetting::EnableCreateSnapshot, m_SavedCreateSnapshot);
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        m_World.reset();
        ApiServerTest::TearDown();
    }

    // A Space on the stand-in's Space "42" with alice as member of the given
    // rights, at the message-log position given.
    bool addSpace(quint32 id, quint32 rights, QVariantHash columns = QVariantHash())
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("SpaceRoot"), root);
        columns.insert(QStringLiteral("LocalUser"), 100 + id);
        columns.insert(QStringLiteral("LocalDevice"), 200 + id);
        columns.insert(QStringLiteral("URL"),
                       QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port()));
        if (!columns.contains(QStringLiteral("LogPosition")))
            columns.insert(QStringLiteral("LogPosition"), QStringLiteral("5_0"));
        return QDir().mkpath(root) && m_World->addSpace(id, columns) &&
               m_World->addMember(id, 100 + id, QStringLiteral("alice"), rights, 200 + id,
                                  QStringLiteral("DEVALICE%1").arg(id));
    }
    // Snapshot entries as the host stores them.
    void hostHasSnapshots(const QJsonArray& items)
    {
        m_Host.control("POST", QStringLiteral("snapshots"), {{QStringLiteral("spid"), QStringLiteral("42")},
                                                            {QStringLiteral("items"), items}});
    }
    // How many requests since the log's start went to a command that
    // changes snapshots ("newsnap", "delsnap", "restsnap").
    int hostSnapshotChanges(int from = 0) const
    {
        int changes = 0;
        const QList<QJsonObject> log = m_Host.requestLog();
        for (int i = from; i < log.size(); ++i) {
            const QString path = log.at(i).value(QStringLiteral("path")).toString();
            for (const char* command : {"/newsnap", "/delsnap", "/restsnap"})
                changes += path.contains(QLatin1String(command)) ? 1 : 0;
        }
        return changes;
    }
    Reply call(const QByteArray& method, const QByteArray& path, const QByteArray& body = QByteArray()) const
    {
        return request(method, path,
                       {"Authorization: Basic " + QByteArray("alice:pw").toBase64(), "Content-Type: application/json"},
                       body);
    }
    static QVariant json(const Reply& reply) { return CJson::parse(reply.m_Body); }
    static QJsonObject snapshot(int id, const char* logPosition)
    {
        return {{QStringLiteral("snid"), id},
                {QStringLiteral("ctim"), 1700000000 + id},
                {QStringLiteral("mtim"), 1700000100 + id},
                {QStringLiteral("logp"), QString::fromLatin1(logPosition)},
                {QStringLiteral("slogp"), QStringLiteral("1_0")},
                {QStringLiteral("flag"), id % 2}};
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CHostStandIn m_Host;
    QString m_SavedCreateSnapshot;
};

} // namespace

TEST_F(SnapshotsApiTest, theHostsSnapshotsAreListedCreatedAndDeleted)
{
    ASSERT_TRUE(addSpace(3, 0x7FF));
    m_World->reload();
    QJsonObject sized = snapshot(13, "3_0");
    sized.insert(QStringLiteral("dels"), 2048);
    hostHasSnapshots({sized, snapshot(11, "2_0")});

    const Reply listed = call("GET", "/api/getSnapshots?spaceId=3");
    ASSERT_EQ(listed.m_Status, 200) << listed.m_Body.constData();
    const QVariantList list = json(listed).toList();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap first = list.at(0).toMap();
    const QVariantMap second = list.at(1).toMap();
    EXPECT_EQ(first.value(QStringLiteral("id")).toULongLong(), 11u);
    EXPECT_EQ(first.value(QStringLiteral("size")).toLongLong(), -1);
    EXPECT_TRUE(first.value(QStringLiteral("isUserCreated")).toBool());
    EXPECT_EQ(second.value(QStringLiteral("id")).toULongLong(), 13u);
    EXPECT_EQ(second.value(QStringLiteral("size")).toLongLong(), 2048);
    EXPECT_EQ(second.value(QStringLiteral("createTime")).toDateTime(),
              QDateTime::fromSecsSinceEpoch(1700000013, Qt::UTC));

    EXPECT_EQ(call("POST", "/api/deleteSnapshot", "{\"spaceId\":3,\"snapshotId\":11}").m_Body, "{ \"result\" : true }");
    EXPECT_EQ(hostSnapshotChanges(), 1);
    // The Space changed since its own last snapshot: its snapshot task is
    // told to make one, and the host's with it.
    EXPECT_EQ(call("POST", "/api/createSnapshot", "{\"spaceId\":3}").m_Body, "{ \"result\" : true }");
    const int forced = int(CSpace::PF_ForceCreateSnapshot | CSpace::PF_ForceCreatePitSnapshot);
    EXPECT_EQ((CTestSpaces::scalar(QStringLiteral("SELECT Phase >> 16 FROM tbl_space WHERE ID = 3")).toInt() & forced),
              forced);
    EXPECT_EQ(hostSnapshotChanges(), 1);
    // With the Space's own snapshots switched off the host makes one at once.
    CSettings::instance()->setSetting(CSetting::EnableCreateSnapshot, false);
    EXPECT_EQ(call("POST", "/api/createSnapshot", "{\"spaceId\":3}").m_Body, "{ \"result\" : true }");
    EXPECT_EQ(hostSnapshotChanges(), 2);
    QList<qulonglong> ids;
    for (const QVariant& entry : json(call("GET", "/api/getSnapshots?spaceId=3")).toList())
        ids.append(entry.toMap().value(QStringLiteral("id")).toULongLong());
    EXPECT_EQ(ids, (QList<qulonglong>{13, 14}));

    // A snapshot id the host cannot hold names none; it never reaches the
    // Space.
    const QVariantMap wide =
        json(call("POST", "/api/deleteSnapshot", "{\"spaceId\":3,\"snapshotId\":4294967297}")).toMap();
    EXPECT_EQ(wide.value(QStringLiteral("error")).toInt(), 21);
}

// Each refusal names its reason; the host is asked only for the list.
TEST_F(SnapshotsApiTest, actionsAreRefusedWithTheirReason)
{
    ASSERT_TRUE(addSpace(3, 0x7FF));
    ASSERT_TRUE(addSpace(4, 0x541));
    ASSERT_TRUE(addSpace(5, 0x7FF, {{QStringLiteral("Phase"), int(CSpace::P_PIT_RECOVERED)}}));
    ASSERT_TRUE(addSpace(6, 0x7FF,
                         {{QStringLiteral("Phase"), int(CSpace::P_PIT_RECOVERED)},
                          {QStringLiteral("PointInTimeSnapshotID"), 11},
                          {QStringLiteral("Flags"), int(CSpace::SF_RetentionDeleteGuard)}}));
    ASSERT_TRUE(addSpace(7, 0x7FF, {{QStringLiteral("LogPosition"), QStringLiteral("2_0")}}));
    ASSERT_TRUE(addSpace(8, 0x7FF, {{QStringLiteral("LogPosition"), QStringLiteral("3_0")}}));
    m_World->reload();
    hostHasSnapshots({snapshot(11, "3_0")});
    // The newest snapshot's place in the log is known once listed.
    for (const char* space : {"7", "8"})
        ASSERT_EQ(call("GET", QByteArray("/api/getSnapshots?spaceId=") + space).m_Status, 200);

    struct SCase {
        const char* path;
        const char* body;
        int error;
        const char* message;
    };
    const SCase cases[] = {
        {"/api/createSnapshot", "{\"spaceId\":4}", 3, "Insufficient rights"},
        {"/api/deleteSnapshot", "{\"spaceId\":4,\"snapshotId\":11}", 3, "Insufficient rights"},
        {"/api/commitCurrentSnapshot", "{\"spaceId\":4}", 3, "Insufficient rights"},
        {"/api/commitCurrentSnapshot", "{\"spaceId\":3}", 3, "Space is not in snapshot-preview mode"},
        {"/api/commitCurrentSnapshot", "{\"spaceId\":5}", 21, "No snapshot selected for this Space"},
        {"/api/commitCurrentSnapshot", "{\"spaceId\":6}", 3,
         "Snapshot recovery not allowed due to data retention policy"},
        {"/api/createSnapshot", "{\"spaceId\":5}", 3, "Space needs to be active"},
        {"/api/createSnapshot", "{\"spaceId\":7}", 3, "There is already a more recent snapshot"},
        {"/api/createSnapshot", "{\"spaceId\":0}", 20, "Missing Parameter: 'id'"},
        {"/api/deleteSnapshot", "{\"spaceId\":9}", 40, "Unknown Space: 9"},
    };
    const int logStart = m_Host.requestLog().size();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + c.body);
        const QVariantMap reply = json(call("POST", c.path, c.body)).toMap();
        EXPECT_EQ(reply.value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(reply.value(QStringLiteral("error_message")).toString(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(hostSnapshotChanges(logStart), 0);
    // A member who may not act still sees the list.
    EXPECT_EQ(json(call("GET", "/api/getSnapshots?spaceId=4")).toList().size(), 1);
    // At the newest snapshot's own place a new one is allowed.
    EXPECT_EQ(call("POST", "/api/createSnapshot", "{\"spaceId\":8}").m_Body, "{ \"result\" : true }");

    // Without the host's point-in-time snapshots, or on an older host,
    // nothing is allowed, and the older host is not even asked for a list.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET Flags = 0")));
    m_World->reload();
    const QVariantMap switchedOff = json(call("POST", "/api/createSnapshot", "{\"spaceId\":3}")).toMap();
    EXPECT_EQ(switchedOff.value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Point-in-time snapshots are disabled on the server"));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = '3.6.9'")));
    m_World->reload();
    for (const char* path : {"/api/getSnapshots", "/api/createSnapshot", "/api/deleteSnapshot",
                             "/api/commitCurrentSnapshot"}) {
        SCOPED_TRACE(path);
        const QVariantMap reply = json(call("POST", path, "{\"spaceId\":3,\"snapshotId\":11}")).toMap();
        EXPECT_EQ(reply.value(QStringLiteral("error")).toInt(), 3);
        EXPECT_EQ(reply.value(QStringLiteral("error_message")).toString(),
                  QStringLiteral("Server does not support Point-in-time Recovery"));
    }
}
