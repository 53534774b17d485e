// The version requests through the real server on a real database. The test
// plays the synchroniser as the file request tests do: it takes the event
// from the Space's GUI event manager, writes the change and completes it.
#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

class VersionsApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        logInAsAlice();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        for (const auto& s : {std::make_pair(12u, 0x7FFu), std::make_pair(14u, 0x001u)}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(s.first));
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(m_World->addSpace(s.first, {{QStringLiteral("LocalUser"), 10 + s.first},
                                                    {QStringLiteral("LocalDevice"), 20 + s.first},
                                                    {QStringLiteral("SpaceRoot"), root}}));
            ASSERT_TRUE(m_World->addMember(s.first, 10 + s.first, QStringLiteral("alice"), s.second, 20 + s.first,
                                          QStringLiteral("DEVALICE%1").arg(s.first)));
        }
        m_World->reload();
        // File 5: current 52, 53 in the local folder, 51 older, 50 deleted.
        ASSERT_TRUE(addFile(5, 12, 52, 53));
        for (const quint32 id : {50u, 51u, 52u, 53u})
            ASSERT_TRUE(addVersion(id, 12, 5, id == 50 ? 1 : 0));
        // File 6 in the Space where alice may only look; file 7 of a Space
        // that is gone.
        ASSERT_TRUE(addFile(6, 14, 61, 61) && addVersion(60, 14, 6, 0) && addVersion(61, 14, 6, 0));
        ASSERT_TRUE(addFile(7, 99, 71, 71) && addVersion(70, 99, 7, 0) && addVersion(71, 99, 7, 0));
        invalidate();
    }
    void TearDown() override
    {
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    static bool addFile(quint32 id, quint32 space, quint32 current, quint32 inFS)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, ?, 22, 4, 1.0e12, ?, '/', ?, ?, ?)"),
            {id, space, QByteArray::number(id).rightJustified(32, 'F'), QStringLiteral("f%1.txt").arg(id), current,
             inFS});
    }
    static bool addVersion(quint32 id, quint32 space, quint32 file, quint32 flags)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID, DeleterID, DeleteTime) VALUES (?, ?, ?, 22, 1000.0, 3, 1, ?, ?, ?, ?, ?, ?)"),
            {id, space, file, flags, QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
             QByteArray("RES") + QByteArray::number(id), (flags & 1) ? 22 : 0, (flags & 1) ? 2000.0 : 0.0});
    }
    static void invalidate()
    {
        CGuiItemCache::instance()->invalidateSpace(12);
        CGuiItemCache::instance()->invalidateVersions({50, 51, 52, 53, 60, 61, 70, 71});
    }

    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(VersionsApiTest, lookUpsAnswerOnceWithTheirError)
{
    struct Case
    {
        QByteArray path;
        int status;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"/api/getVersion", 400, 20, "versionId missing"},
        {"/api/getVersion?versionId=0", 400, 20, "versionId missing"},
        {"/api/getVersion?versionId=999", 400, 20, "Unknown versionId=999"},
        {"/api/getVersions?fileId=999", 400, 20, "Unknown fileId=999"},
        {"/api/getVersions", 400, 20, "Unknown fileId=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Reply reply = call(c.path);
        EXPECT_TRUE(reply.m_Complete);
        EXPECT_EQ(reply.m_Status, c.status);
        // One reply: the body is the error object and nothing after it.
        const QVariantMap error = json(reply);
        EXPECT_EQ(error.value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(error.value(QStringLiteral("error_message")).toString(), QString::fromLatin1(c.message));
        EXPECT_EQ(reply.m_Body.count("\"result\""), 1);
    }
    // Every version of the file, the deleted one too.
    QList<quint32> ids;
    for (const QVariant& entry : CJson::parse(call("/api/getVersions?fileId=5").m_Body).toList())
        ids.append(entry.toMap().value(QStringLiteral("versionId")).toUInt());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<quint32>{50, 51, 52, 53}));
    const QVariantMap one = json(call("/api/getVersion?versionId=51"));
    EXPECT_EQ(one.value(QStringLiteral("versionId")).toUInt(), 51u);
    EXPECT_EQ(one.value(QStringLiteral("fileId")).toUInt(), 5u);
}

TEST_F(VersionsApiTest, deleteVersionRefusesTheCurrentOnesAndWaitsForItsGroup)
{
    struct Case
    {
        const char* what;
        QByteArray body;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"current in the database", "{\"versionId\":52}", 30, "This version is the current version."},
        {"current in the local folder", "{\"versionId\":53}", 30, "This version is the current version."},
        {"no right to delete", "{\"versionId\":60}", 30, "Insufficient rights"},
        {"a Space that is gone", "{\"versionId\":70}", 40, "Unknown Space"},
        {"no id", "{}", 20, "versionId missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantMap error = json(post("/api/deleteVersion", c.body));
        EXPECT_EQ(error.value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(error.value(QStringLiteral("error_message")).toString(), QString::fromLatin1(c.message));
    }
    // Already deleted: success at once, nothing generated.
    const QVariantMap deleted = json(post("/api/deleteVersion", "{\"versionId\":50}"));
    EXPECT_TRUE(deleted.value(QStringLiteral("result")).toBool());
    EXPECT_TRUE(deleted.value(QStringLiteral("version")).toMap().value(QStringLiteral("deleted")).toBool());
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));

    {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/deleteVersion", "{\"versionId\":51}");
        events()->complete(takeEvent(), false);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 500);
        EXPECT_EQ(open->json().value(QStringLiteral("error_message")).toString(), QStringLiteral("Failed to process events"));
    }
    const std::unique_ptr<OpenRequest> open = postOpen("/api/deleteVersion", "{\"versionId\":51}");
    const CEvent event = takeEvent();
    EXPECT_EQ(event.getEventType(), CEventType::ET_DeleteFileVersion);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET Flags = 1, DeleterID = 22, DeleteTime = 2000.0 WHERE ID = 51")));
    invalidate();
    events()->complete(event, true);
    ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
    EXPECT_EQ(open->status(), 200);
    EXPECT_TRUE(open->json().value(QStringLiteral("version")).toMap().value(QStringLiteral("deleted")).toBool());
}

TEST_F(VersionsApiTest, theCurrentVersionAnswersAtOnceUnlessAConflictIsResolved)
{
    const QVariantMap current = json(post("/api/setCurrentVersion", "{\"versionId\":52}"));
    EXPECT_TRUE(current.value(QStringLiteral("result")).toBool());
    EXPECT_EQ(current.value(QStringLiteral("file")).toMap().value(QStringLiteral("id")).toUInt(), 5u);
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
    EXPECT_EQ(json(post("/api/setCurrentVersion", "{\"versionId\":60}")).value(QStringLiteral("error")).toInt(), 30);

    const std::unique_ptr<OpenRequest> resolve = postOpen("/api/resolveVersionConflict", "{\"versionId\":52}");
    const CEvent resolved = takeEvent();
    EXPECT_EQ(resolved.getEventType(), CEventType::ET_SetCurrentFileVersion);
    events()->complete(resolved, true);
    ASSERT_TRUE(waitUntil([&]() { return resolve->m_Closed; }));
    EXPECT_EQ(resolve->status(), 200);

    const std::unique_ptr<OpenRequest> open = postOpen("/api/setCurrentVersion", "{\"versionId\":51}");
    const CEvent event = takeEvent();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = 51 WHERE ID = 5")));
    invalidate();
    events()->complete(event, true);
    ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
    EXPECT_EQ(open->status(), 200);
    EXPECT_EQ(open->json().value(QStringLiteral("version")).toMap().value(QStringLiteral("versionId")).toUInt(), 51u);
    EXPECT_EQ(open->json().value(QStringLiteral("file")).toMap().value(QStringLiteral("currentVersionId")).toUInt(), 51u);
}

// Another account kept its Space on this installation (its row is under
// registration 2): each request that names one of its ids, reading or
// changing, answers exactly as it does for an id nobody has, and changes
// nothing of hers. Ids are small and counted up, so the next account can
// name every one of them.
TEST_F(VersionsApiTest, idsOfAnotherAccountsSpaceAnswerAsIdsThatDoNotExist)
{
    // Space 16 is hers: file 30 with versions 300 (current) and 301, a
    // comment on it and one on the Space, an inbox, and a storage server.
    ASSERT_TRUE(m_World->addSpace(16, {{QStringLiteral("RegistrationID"), 2}}));
    ASSERT_TRUE(addFile(30, 16, 300, 300) && addVersion(300, 16, 30, 0) && addVersion(301, 16, 30, 0));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, DeleterID, CreateTime, "
                       "GlobalID, Comment) VALUES (?, 16, ?, ?, 22, 0, 1.5e12, ?, 'hers')"),
        {3000, 30, 300, QByteArray(32, 'C')}));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, DeleterID, CreateTime, "
                       "GlobalID, Comment) VALUES (?, 16, 0, 0, 22, 0, 1.5e12, ?, 'on her Space')"),
        {3001, QByteArray(32, 'D')}));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_inbox (ID, SpaceID, CreatorID, CreateTime, GlobalID, Path) "
                       "VALUES (400, 16, 22, 1.7e12, ?, '/drop')"),
        {QByteArray(32, 'I')}));
    ASSERT_TRUE(m_World->addServer(9, QStringLiteral("hers"), QByteArray(32, 'S'),
                                   QStringLiteral("https://dav.example/hers")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET RegistrationID = 2 WHERE ID = 9")));
    m_World->reload();
    ASSERT_TRUE(m_World->space(16).isNull());
    CGuiItemCache::instance()->invalidateSpace(16);
    CGuiItemCache::instance()->invalidateVersions({300, 301});

    // Everything of hers a request could change, as one text.
    const auto hers = []() {
        const QStringList parts = {
            CTestSpaces::scalar(QStringLiteral(
                "SELECT group_concat(ID || ':' || Flags || ':' || Path || Name || ':' || CurrentVersionID || ':' || "
                "ifnull(TrashTime, '') || ':' || ifnull(DocumentMonth, '') || ':' || ifnull(DocumentYear, '')) "
                "FROM tbl_file WHERE SpaceID = 16")).toString(),
            CTestSpaces::scalar(QStringLiteral("SELECT group_concat(ID || ':' || Flags || ':' || ifnull(OpenTime, '') "
                                               "|| ':' || DeleterID) FROM tbl_version WHERE SpaceID = 16")).toString(),
            CTestSpaces::scalar(QStringLiteral("SELECT group_concat(ID || ':' || DeleterID || ':' || Comment) "
                                               "FROM tbl_comment WHERE SpaceID = 16")).toString(),
            CTestSpaces::scalar(QStringLiteral("SELECT group_concat(ID || ':' || DeleterID || ':' || Flags) "
                                               "FROM tbl_inbox WHERE SpaceID = 16")).toString(),
            CTestSpaces::scalar(QStringLiteral("SELECT group_concat(ID || ':' || Phase || ':' || Flags) "
                                               "FROM tbl_space WHERE ID = 16")).toString(),
            CTestSpaces::scalar(QStringLiteral("SELECT group_concat(ID || ':' || ServerName) "
                                               "FROM tbl_server WHERE ID = 9")).toString(),
        };
        return parts.join(QLatin1Char('|'));
    };
    const QString before = hers();
    ASSERT_FALSE(before.contains(QStringLiteral("||")));

    // %1 is her id, or one that names nothing (the unknown id of the case).
    struct Case
    {
        const char* request;
        const char* body;
        quint32 herId;
        quint32 unknownId;
    };
    const quint32 file = 30, version = 300, space = 16;
    const Case cases[] = {
        {"getFile", "{\"id\":%1}", file, 9999},
        {"getVersions", "{\"fileId\":%1}", file, 9999},
        {"getComments", "{\"fileId\":%1}", file, 9999},
        {"addComment", "{\"fileId\":%1,\"comment\":\"mine\"}", file, 9999},
        {"moveFile", "{\"fileId\":%1,\"newFilePath\":\"/moved.txt\"}", file, 9999},
        {"setTrashed", "{\"fileId\":%1,\"trashed\":true}", file, 9999},
        {"deleteFileFromTrash", "{\"fileId\":%1}", file, 9999},
        {"lockFile", "{\"fileId\":%1}", file, 9999},
        {"unlockFile", "{\"fileId\":%1}", file, 9999},
        {"publishFile", "{\"fileId\":%1}", file, 9999},
        {"unpublishFile", "{\"fileId\":%1}", file, 9999},
        {"removeLocallyFile", "{\"id\":%1}", file, 9999},
        {"restoreLocallyFile", "{\"id\":%1}", file, 9999},
        {"setRetentionStartTime", "{\"fileId\":%1,\"startTime\":\"2026-01-01T00:00:00Z\"}", file, 9999},
        {"setAutoDelete", "{\"fileId\":%1,\"autoDelete\":true}", file, 9999},
        {"createInbox", "{\"folderId\":%1}", file, 9999},
        {"getReadConfirmations", "{\"spaceId\":12,\"fileId\":%1}", file, 9999},
        {"getVersion", "{\"versionId\":%1}", version, 9998},
        {"deleteVersion", "{\"versionId\":%1}", 301, 9998},
        {"setCurrentVersion", "{\"versionId\":%1}", 301, 9998},
        {"resolveVersionConflict", "{\"versionId\":%1}", 301, 9998},
        {"sendReadConfirmation", "{\"id\":%1}", version, 9998},
        {"removeComment", "{\"commentId\":%1}", 3000, 9997},
        {"getInbox", "{\"id\":%1}", 400, 9996},
        {"updateInbox", "{\"id\":%1,\"description\":\"mine\"}", 400, 9996},
        {"deleteInbox", "{\"id\":%1}", 400, 9996},
        {"getServer", "{\"id\":%1}", 9, 9995},
        {"editServer", "{\"id\":%1,\"url\":\"https://dav.example/mine\",\"type\":\"WebDAV\"}", 9, 9995},
        {"deleteServer", "{\"id\":%1}", 9, 9995},
        {"getSpace", "{\"id\":%1}", space, 9994},
        {"getSpaceSettings", "{\"id\":%1}", space, 9994},
        {"setSpaceSetting", "{\"id\":%1,\"key\":\"active\",\"value\":false}", space, 9994},
        {"setSpaceSyncEnabled", "{\"id\":%1,\"enable\":false}", space, 9994},
        {"getSpaceStatistics", "{\"id\":%1}", space, 9994},
        {"getSpaceComments", "{\"spaceId\":%1}", space, 9994},
        {"addSpaceComment", "{\"spaceId\":%1,\"comment\":\"mine\"}", space, 9994},
        {"setLastViewTime", "{\"spaceId\":%1}", space, 9994},
        {"getSpaceMembers", "{\"spaceId\":%1}", space, 9994},
        {"getSpaceMemberIds", "{\"spaceId\":%1}", space, 9994},
        {"getMember", "{\"spaceId\":%1,\"addressId\":1}", space, 9994},
        {"kickMember", "{\"spaceId\":%1,\"addressId\":1}", space, 9994},
        {"setMemberPermissionLevel", "{\"spaceId\":%1,\"addressId\":1,\"permissionLevel\":\"read\"}", space, 9994},
        {"getSnapshots", "{\"spaceId\":%1}", space, 9994},
        {"createSnapshot", "{\"spaceId\":%1}", space, 9994},
        {"commitCurrentSnapshot", "{\"spaceId\":%1}", space, 9994},
        {"deleteSnapshot", "{\"spaceId\":%1,\"snapshotId\":1}", space, 9994},
        {"getReadConfirmations", "{\"spaceId\":%1}", space, 9994},
        {"getActivities", "{\"spaceIds\":[%1]}", space, 9994},
        {"getActivityDetails", "{\"activityId\":\"1_%1_2461000_0_0\"}", space, 9994},
        {"getActivityMetas", "{\"activityId\":\"1_%1_2461000_0_0_7\"}", space, 9994},
        {"findFiles", "{\"spaceIds\":[%1],\"recursive\":true}", space, 9994},
        {"getFolderContent", "{\"spaceId\":%1,\"filePath\":\"/\"}", space, 9994},
        {"getFolderInfo", "{\"spaceId\":%1,\"filePath\":\"/\"}", space, 9994},
        {"fuseFileSystemStat", "{\"spaceId\":%1,\"filePath\":\"/f30.txt\"}", space, 9994},
        {"setFeatureChoice", "{\"featureId\":1,\"spaceId\":%1,\"useNewFeature\":true}", space, 9994},
        {"deleteSpace", "{\"id\":%1}", space, 9994},
        {"joinSpace", "{\"id\":%1}", space, 9994},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.body);
        const QString path = QStringLiteral("/api/") + QLatin1String(c.request);
        const auto ask = [&](quint32 id) {
            return post(path.toLatin1(), QString::fromLatin1(c.body).arg(id).toUtf8());
        };
        const Reply unknown = ask(c.unknownId);
        const Reply herReply = ask(c.herId);
        ASSERT_TRUE(unknown.m_Complete && herReply.m_Complete);
        EXPECT_EQ(herReply.m_Status, unknown.m_Status);
        // The unknown id's answer names its id where hers names hers.
        const QByteArray expected =
            QByteArray(unknown.m_Body).replace(QByteArray::number(c.unknownId), QByteArray::number(c.herId));
        EXPECT_EQ(QString::fromUtf8(herReply.m_Body), QString::fromUtf8(expected));
        EXPECT_FALSE(herReply.m_Body.contains("f30.txt")) << "her file's name went out";
    }
    EXPECT_EQ(hers(), before);
    EXPECT_TRUE(m_World->space(16).isNull()) << "her Space was taken into this account's";
}
