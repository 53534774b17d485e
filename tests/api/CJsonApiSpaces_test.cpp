// How handlers find Spaces and files, and the requests that list Spaces,
// through the real server on a real database.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegServer.h"
#include "api/CJsonApi.h"
#include "core/CRightMap.h"
#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/json/CJson.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QTimer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

// Answers "/files/<look-up>?..." by running that one look-up on the
// request's query, as a handler would, and writing what it gave.
class CSpacesApiLookupProbe : public CJsonApi
{
public:
    CSpacesApiLookupProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
        : CJsonApi(request, response, QStringLiteral("/files/"), api, DefaultApi, false, StartMode::ReadOnly)
    {
        setQuery(QUrlQuery(request->url()));
        const QString which = request->url().path().mid(7);
        const auto found = [](const CSpacePathKey& key) -> QVariant {
            return QVariantMap{{QStringLiteral("spaceId"), key.getSpaceID()},
                               {QStringLiteral("path"), key.getPath().absolutePathAndName()},
                               {QStringLiteral("trashed"), key.isTrashed()}};
        };
        const auto fileId = [](const CDBFile& file) { return pure<Cont>(QVariant(file.getID())); };
        const auto spaceId = [](const QSharedPointer<CSpace>& space) { return QVariant(space->getSpaceID()); };
        const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
        Cont<QVariant> answer;
        if (which == QLatin1String("key"))
            answer = pure<Cont>(withFileKey(found, false));
        else if (which == QLatin1String("keyCont"))
            answer = withFileKeyCont() >>= [found](CSpacePathKey key) { return pure<Cont>(found(key)); };
        else if (which == QLatin1String("file"))
            answer = getFileByFileKeyCont(getFileKeyParameter(false)) >>= fileId;
        else if (which == QLatin1String("fileId"))
            answer = getFileByIDCont(id) >>= fileId;
        else if (which == QLatin1String("fileIdSync"))
            answer = pure<Cont>(getFileByID(id ? *id : 0u, [](const CDBFile& file) { return QVariant(file.getID()); }));
        else if (which == QLatin1String("space"))
            answer = pure<Cont>(getSpaceNoLockByID(id ? *id : 0u, spaceId));
        else
            answer = getSpaceNoLockByIDCont(id ? *id : 0u) >>= [spaceId](QSharedPointer<CSpace> space) {
                return pure<Cont>(spaceId(space));
            };
        (answer >>= [this](QVariant value) { return writeVariantResult(value); }).evalCont();
    }
};

// A key repository with a switch pending, that neither saves nor runs.
class CSpacesApiBusyRepository : public CRegRepository
{
protected:
    bool saveRegRepoData(const QByteArray&) override { return true; }
    void scheduleTask() override {}
};

class SpacesApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        CHttpApi::Routes routes = CHttpApi::defaultRoutes();
        routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
            new CSpacesApiLookupProbe(request, response, server);
        };
        api()->setRoutes(routes);
        CRegServer* account = CRegServer::instance();
        account->setRegUserName(QStringLiteral("alice"));
        account->setRegServerDeviceID(42);
        account->setAccountActive(true);
        CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
        // After the login: the Space manager reads the Spaces of the
        // registration the test account names.
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
    }
    void TearDown() override
    {
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        m_World.reset();
        ApiServerTest::TearDown();
    }

    bool addSpace(quint32 id, QVariantHash columns = QVariantHash())
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("SpaceRoot"), root);
        return QDir().mkpath(root) && m_World->addSpace(id, columns);
    }
    static bool addFile(quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, TrashTime, "
                           "TrasherID) VALUES (?, ?, 1, ?, 1.0e12, ?, ?, ?, ?, ?)"),
            {id, space, flags, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(), path, name,
             (flags & 2) ? 1.0e12 : 0.0, (flags & 2) ? 1 : 0});
    }
    Reply call(const QByteArray& path) const
    {
        return get(path, {"Authorization: Basic " + QByteArray("alice:pw").toBase64()});
    }
    static QVariant json(const Reply& reply) { return CJson::parse(reply.m_Body); }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
};

} // namespace

// The form of a file key is judged before the Space's existence, and the
// file record is read only after both.
TEST_F(SpacesApiTest, lookUpsAnswerTheirOwnErrors)
{
    ASSERT_TRUE(addSpace(12));
    m_World->reload();
    const quint32 visible = 4;
    const quint32 trashed = 2;
    ASSERT_TRUE(addFile(5, 12, visible, QStringLiteral("/"), QStringLiteral("a.txt")));
    ASSERT_TRUE(addFile(6, 12, visible | trashed, QStringLiteral("/"), QStringLiteral("a.txt")));
    struct SCase {
        const char* path;
        int status;
        int error; // 0: the look-up went on
        const char* message;
        const char* found;
    };
    const SCase cases[] = {
        {"/files/key?filePath=/a.txt", 404, 43, "Invalid file key", ""},
        {"/files/key?spaceId=0&filePath=/a.txt", 404, 43, "Invalid file key", ""},
        {"/files/key?spaceId=2147483648&filePath=/a.txt", 404, 43, "Invalid file key", ""},
        {"/files/key?spaceId=2147483660&filePath=/a.txt", 404, 43, "Invalid file key", ""},
        {"/files/key?spaceId=12&filePath=", 404, 43, "Invalid file key", ""},
        {"/files/key?spaceId=12", 404, 43, "Invalid file key", ""},
        {"/files/key?spaceId=12&filePath=/", 200, 0, "", "{ \"path\" : \"/\", \"spaceId\" : 12, \"trashed\" : false }"},
        {"/files/key?spaceId=17&filePath=/a.txt", 404, 40, "Invalid Parameter: 'spaceId' = 17", ""},
        {"/files/keyCont?spaceId=17&filePath=/a.txt", 404, 40, "Unknown Space", ""},
        {"/files/keyCont?spaceId=0&filePath=/a.txt", 404, 43, "Invalid file key", ""},
        {"/files/keyCont?spaceId=12&filePath=/a.txt&trashed=1", 200, 0, "",
         "{ \"path\" : \"/a.txt\", \"spaceId\" : 12, \"trashed\" : true }"},
        {"/files/file?spaceId=12&filePath=/missing.txt", 404, 43, "File not found", ""},
        {"/files/file?spaceId=17&filePath=/a.txt", 404, 40, "Unknown Space", ""},
        {"/files/file?spaceId=12&filePath=/a.txt", 200, 0, "", "5"},
        {"/files/file?spaceId=12&filePath=/a.txt&trashed=true", 200, 0, "", "6"},
        {"/files/fileId", 404, 43, "File not found", ""},
        {"/files/fileId?id=99", 404, 43, "File not found", ""},
        {"/files/fileId?id=5", 200, 0, "", "5"},
        {"/files/fileIdSync?id=0", 404, 43, "File not found", ""},
        {"/files/fileIdSync?id=6", 200, 0, "", "6"},
        {"/files/space", 400, 20, "Missing Parameter: 'id'", ""},
        {"/files/space?id=42", 404, 40, "Unknown Space: 42", ""},
        {"/files/space?id=12", 200, 0, "", "12"},
        {"/files/spaceCont?id=0", 404, 40, "Unknown Space", ""},
        {"/files/spaceCont?id=42", 404, 40, "Unknown Space: 42", ""},
        {"/files/spaceCont?id=12", 200, 0, "", "12"},
        {"/api/getSpace", 400, 20, "Missing Parameter: 'id'", ""},
        {"/api/getSpace?id=42", 404, 40, "Unknown Space: 42", ""},
        {"/api/getSpace?id=2147483690", 404, 40, "Unknown Space: 2147483690", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply reply = call(c.path);
        EXPECT_EQ(reply.m_Status, c.status);
        if (c.error == 0) {
            EXPECT_EQ(reply.m_Body, QByteArray(c.found));
            continue;
        }
        const QVariantMap error = json(reply).toMap();
        EXPECT_EQ(error.value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(error.value(QStringLiteral("error_message")).toString(), QString::fromUtf8(c.message));
    }
}

TEST_F(SpacesApiTest, spaceListsNameSpacesAndInvitations)
{
    ASSERT_TRUE(addSpace(3));
    ASSERT_TRUE(addSpace(5));
    ASSERT_TRUE(addSpace(6, {{QStringLiteral("TransferEnabled"), 0}}));
    const quint32 registration = CRegServer::instance()->getRegistrationID();
    for (const int invitation : {7, 9})
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_invitation (ID, RegistrationID, "
                                                     "ServerMessageID, MessageText) VALUES (?, ?, ?, 'x')"),
                                      {invitation, registration, invitation}));
    m_World->reload();

    EXPECT_EQ(call("/api/getSpaceIds").m_Body, "[ 3, 5, 6, 2147483655, 2147483657 ]");
    // The invitation ids a list read before are read again once anything
    // was written: an invitation that arrives or goes shows at the next call.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_invitation (ID, RegistrationID, ServerMessageID, "
                                                 "MessageText) VALUES (8, ?, 8, 'x')"),
                                  {registration}));
    EXPECT_EQ(call("/api/getSpaceIds").m_Body, "[ 3, 5, 6, 2147483655, 2147483656, 2147483657 ]");
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_invitation WHERE ID = 8")));
    EXPECT_EQ(call("/api/getSpaceIds").m_Body, "[ 3, 5, 6, 2147483655, 2147483657 ]");

    // Only Spaces that transfer; each with its local folder.
    const QVariantList local = json(call("/api/getSpaceList")).toList();
    ASSERT_EQ(local.size(), 2);
    EXPECT_EQ(local.at(0).toMap().value(QStringLiteral("id")).toUInt(), 3u);
    EXPECT_EQ(local.at(1).toMap().value(QStringLiteral("spaceRoot")).toString(),
              QDir::toNativeSeparators(m_Dir.filePath(QStringLiteral("space5"))));
    EXPECT_EQ(call("/web/getSpaceList").m_Status, 400);

    for (const char* root : {"/api/", "/web/"}) {
        SCOPED_TRACE(root);
        const bool web = QByteArray(root) == "/web/";
        const Reply reply = call(root + QByteArray("getSpaces"));
        // An entry that cannot be read stands as its error; the list is
        // still the answer, with its own status.
        EXPECT_EQ(reply.m_Status, 200);
        const QVariantList spaces = json(reply).toList();
        ASSERT_EQ(spaces.size(), 5);
        QList<quint32> ids;
        for (const QVariant& entry : spaces) {
            const QVariantMap map = entry.toMap();
            if (map.contains(QStringLiteral("error"))) {
                EXPECT_EQ(map.value(QStringLiteral("error")).toInt(), 40);
                continue;
            }
            ids.append(map.value(QStringLiteral("id")).toUInt());
            EXPECT_EQ(map.contains(QStringLiteral("spaceRoot")), !web);
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids.mid(0, 3), (QList<quint32>{3, 5, 6}));

        const QVariantMap statistics = json(call(root + QByteArray("getSpaceStatistics?id=3"))).toMap();
        EXPECT_TRUE(statistics.contains(QStringLiteral("totalFileCount")));
        EXPECT_EQ(statistics.contains(QStringLiteral("localFileCount")), !web);
    }
    // Even "sync" answers at once when the key repository has nothing to do.
    EXPECT_EQ(call("/api/getSpaces?sync=true").m_Status, 200);

    const Reply unknownInvitation = call("/api/getSpaceStatistics?id=2147483747");
    EXPECT_EQ(unknownInvitation.m_Status, 404);
    EXPECT_EQ(json(unknownInvitation).toMap().value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Unknown Space: 2147483747"));
    EXPECT_EQ(json(call("/api/getSpaceStatistics")).toMap().value(QStringLiteral("error")).toInt(), 20);
}

// "sync" waits for the key repository; the wait ends when it reports its
// work done, and at the latest after the limit with error 60, which must not
// go out as a status a client reads as "continue".
TEST_F(SpacesApiTest, aSyncedListWaitsForTheKeyRepositoryWithinALimit)
{
    ASSERT_TRUE(addSpace(3));
    m_World->reload();
    const bool tasksMayStart = CTask::getTasksMayStart();
    CTask::setTasksMayStart(true);
    CSpacesApiBusyRepository repository;
    CRegRepository::install(&repository);
    repository.enabledRegRepo(true);
    ASSERT_TRUE(CRegServer::instance()->isRegRepoRunnable());
    const int savedLimit = CJsonApi::s_RegRepoWaitLimitMs;
    CJsonApi::s_RegRepoWaitLimitMs = 200;

    const Reply timedOut = call("/api/getSpaces?sync=true");
    EXPECT_EQ(timedOut.m_Status, 503);
    EXPECT_EQ(timedOut.m_Body, "{ \"error\" : 60, \"error_message\" : \"Requested resource temporarily unavailable\", "
                               "\"result\" : false, \"status_code\" : 503 }");

    CJsonApi::s_RegRepoWaitLimitMs = 60 * 1000;
    QTimer::singleShot(50, CRegServer::instance(), []() { emit CRegServer::instance()->regRepoWorkDone(); });
    const Reply done = call("/api/getSpaces?sync=true");
    EXPECT_EQ(done.m_Status, 200);
    EXPECT_EQ(json(done).toList().size(), 1);
    // Without "sync" nothing waits.
    EXPECT_EQ(call("/api/getSpaces?sync=false").m_Status, 200);

    CJsonApi::s_RegRepoWaitLimitMs = savedLimit;
    CRegRepository::install(nullptr);
    CTask::setTasksMayStart(tasksMayStart);
}

// Members: who is listed, what one member shows, and which changes of
// members the local user is refused.
TEST_F(SpacesApiTest, membersAreShownAndChangedOnlyAsTheRightsAllow)
{
    ASSERT_TRUE(addSpace(3, {{QStringLiteral("LocalUser"), 10}, {QStringLiteral("LocalDevice"), 20}}));
    ASSERT_TRUE(m_World->addMember(3, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE")));
    ASSERT_TRUE(m_World->addMember(3, 11, QStringLiteral("bob"), 0x541, 21, QStringLiteral("DEVBOB")));
    ASSERT_TRUE(m_World->addMember(3, 12, QStringLiteral("carol"), 0x541, 22, QStringLiteral("DEVCAROL")));
    ASSERT_TRUE(m_World->addMember(3, 13, QStringLiteral("dave"), 0x541, 23, QStringLiteral("DEVDAVE")));
    ASSERT_TRUE(m_World->addMember(3, 14, QStringLiteral("erin"), 0xFFF, 24, QStringLiteral("DEVERIN")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceOwner = 10 WHERE ID = 3")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 5 WHERE ID = 12")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 6 WHERE ID = 13")));
    m_World->reload();
    // The fixture gives the account's own user address 1000 and every other
    // member 2000 + its user id.
    const QMap<QString, quint32> address{{QStringLiteral("alice"), 1000}, {QStringLiteral("bob"), 2011},
                                         {QStringLiteral("carol"), 2012}, {QStringLiteral("dave"), 2013},
                                         {QStringLiteral("erin"), 2014}};
    const auto sortedIds = [](const QVariantList& list) {
        QList<quint32> ids;
        for (const QVariant& entry : list)
            ids.append(entry.type() == QVariant::Map ? entry.toMap().value(QStringLiteral("addressId")).toUInt()
                                                     : entry.toUInt());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    QList<quint32> listed{address.value(QStringLiteral("alice")), address.value(QStringLiteral("bob")),
                          address.value(QStringLiteral("carol")), address.value(QStringLiteral("erin"))};
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(sortedIds(json(call("/api/getSpaceMembers?spaceId=3")).toList()), listed);
    EXPECT_EQ(sortedIds(json(call("/api/getSpaceMemberIds?spaceId=3")).toList()), listed);
    const QByteArray bob = QByteArray::number(address.value(QStringLiteral("bob")));
    const QByteArray alice = QByteArray::number(address.value(QStringLiteral("alice")));
    EXPECT_EQ(call("/api/getMember?spaceId=3&addressId=" + bob).m_Body,
              "{ \"addressId\" : " + bob +
                  ", \"permissionLevel\" : \"readWrite\", \"spaceId\" : 3, \"status\" : \"active\", "
                  "\"status_message\" : \"Joined Space\" }");

    const auto post = [this](const QByteArray& path, const QByteArray& body) {
        return request("POST", path,
                       {"Authorization: Basic " + QByteArray("alice:pw").toBase64(), "Content-Type: application/json"},
                       body);
    };
    const QByteArray dave = QByteArray::number(address.value(QStringLiteral("dave")));
    const QByteArray erin = QByteArray::number(address.value(QStringLiteral("erin")));
    struct SCase {
        Reply reply;
        int error;
        QString message;
    };
    const SCase cases[] = {
        {call("/api/getSpaceMembers"), 40, QStringLiteral("Invalid Parameter: 'spaceId' = 0")},
        {call("/api/getSpaceMembers?spaceId=2147483648"), 21, QStringLiteral("Invalid parameter")},
        {call("/api/getSpaceMemberIds?spaceId=42"), 40, QStringLiteral("Invalid Parameter: 'spaceId' = 42")},
        // Not in the Space: hidden from one member as from the list.
        {call("/api/getMember?spaceId=3&addressId=" + dave), 42, QStringLiteral("Invalid Parameter: 'addressId' = ") + QString::fromLatin1(dave)},
        {call("/api/getMember?spaceId=3&addressId=999999"), 42, QStringLiteral("Invalid Parameter: 'addressId' = 999999")},
        {post("/api/setMemberPermissionLevel", "{\"spaceId\":3,\"addressId\":" + bob + ",\"permissionLevel\":\"Administrator\"}"),
         21, QStringLiteral("Invalid Parameter: 'permissionLevel' = Administrator")},
        {post("/api/setMemberPermissionLevel", "{\"spaceId\":3,\"addressId\":" + bob + ",\"permissionLevel\":\"masterUser\"}"),
         30, QString()},
        {post("/api/setMemberPermissionLevel", "{\"spaceId\":42,\"addressId\":" + bob + ",\"permissionLevel\":\"bad\"}"),
         40, QStringLiteral("Invalid Parameter: 'spaceId' = 42")},
        // The owner's rights stay as they are, and the answer says so.
        {post("/api/setMemberPermissionLevel", "{\"spaceId\":3,\"addressId\":" + erin + ",\"permissionLevel\":\"read\"}"),
         30, QStringLiteral("The rights of the Space's owner cannot be changed.")},
        {post("/api/kickMember", "{\"spaceId\":3,\"addressId\":" + alice + "}"), 30, QString()},
        {post("/api/kickMember", "{\"spaceId\":3,\"addressId\":" + erin + "}"), 30, QString()},
        {post("/api/kickMember", "{\"spaceId\":42,\"addressId\":" + erin + "}"), 40, QStringLiteral("Invalid Parameter: 'spaceId' = 42")},
        {post("/api/kickMember", "{\"spaceId\":3,\"addressId\":999999}"), 42, QStringLiteral("Invalid Parameter: 'addressId' = 999999")},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.message.toStdString() + " " + std::to_string(c.error));
        const QVariantMap error = json(c.reply).toMap();
        EXPECT_EQ(error.value(QStringLiteral("error")).toInt(), c.error);
        if (!c.message.isEmpty())
            EXPECT_EQ(error.value(QStringLiteral("error_message")).toString(), c.message);
    }
    // Refused changes leave the member as it was.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UserRights FROM tbl_user WHERE ID = 11")).toInt(), 0x541);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UserStatus FROM tbl_user WHERE ID = 14")).toInt(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UserRights FROM tbl_user WHERE ID = 14")).toInt(), 0xFFF);

    // A change within the local user's rights is made, and a second one to
    // the same level changes nothing more.
    const COptional<CRightMap::ERightFlags> readMask = CRightMap::permissionLevelToRightFlags(QStringLiteral("read"));
    ASSERT_TRUE(readMask);
    for (int round = 0; round < 2; ++round) {
        const Reply changed = post("/api/setMemberPermissionLevel",
                                   "{\"spaceId\":3,\"addressId\":" + bob + ",\"permissionLevel\":\"read\"}");
        EXPECT_EQ(changed.m_Body, "{ \"result\" : true }") << round;
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UserRights FROM tbl_user WHERE ID = 11")).toInt(),
                  int(*readMask))
            << round;
    }
    EXPECT_EQ(json(call("/api/getMember?spaceId=3&addressId=" + bob)).toMap().value(QStringLiteral("permissionLevel")),
              QStringLiteral("read"));

    const Reply plainLevels = call("/api/getSpacePermissionLevels");
    const QVariantList levels = json(plainLevels).toList();
    ASSERT_EQ(levels.size(), 6);
    QStringList levelIds;
    for (const QVariant& level : levels)
        levelIds.append(level.toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(levelIds, QStringList({QStringLiteral("none"), QStringLiteral("read"), QStringLiteral("readWrite"),
                                     QStringLiteral("superuser"), QStringLiteral("administrator"),
                                     QStringLiteral("masterUser")}));
    // The list is long enough to travel compressed to a client that asks,
    // and comes out of the gzip stream byte for byte as the plain reply.
    const Reply zippedLevels = get("/api/getSpacePermissionLevels",
                                   {"Authorization: Basic " + QByteArray("alice:pw").toBase64(),
                                    "Accept-Encoding: gzip"});
    EXPECT_EQ(zippedLevels.header("content-encoding"), "gzip");
    const ProcessResult gunzipped = runProcess(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys,gzip;sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))")},
        60000, zippedLevels.m_Body);
    EXPECT_EQ(gunzipped.m_Output, plainLevels.m_Body);
    EXPECT_EQ(plainLevels.m_Body.size(), 1879);

    // A local user of level "none" sees only itself.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceOwner = 11 WHERE ID = 3")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 0 WHERE ID = 10")));
    m_World->reload();
    EXPECT_EQ(sortedIds(json(call("/api/getSpaceMembers?spaceId=3")).toList()),
              QList<quint32>{address.value(QStringLiteral("alice"))});
    EXPECT_EQ(json(call("/api/getMember?spaceId=3&addressId=" + bob)).toMap().value(QStringLiteral("error")).toInt(), 42);
}
