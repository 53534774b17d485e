// Creating, joining, restoring and leaving Spaces through the real server on
// a real database: what the client is refused before anything changes, what
// each way of deleting leaves behind, and how long "joinSpace" with "sync"
// waits.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerMessage.h"
#include "api/CJsonApi.h"
#include "core/CRemovedSpaceNotice.h"
#include "core/CServer.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"
#include "support/CApacheDav.h"
#include "support/CTestSpaces.h"
#include "transfer/CTransferUrl.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

class SpaceLifecycleApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        api()->setRoutes(CHttpApi::defaultRoutes());
        CRegServer* account = CRegServer::instance();
        account->setRegUserName(QStringLiteral("alice"));
        account->setRegServerDeviceID(42);
        account->setAccountActive(true);
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
        for (const CSetting::ID id : c_CreateSwitches)
            m_SavedCreateSwitches.insert(id, settings->getSettingAsString(id));
        settings->setSetting(CSetting::EnableWebdav, true);
        settings->setSetting(CSetting::SpacesPath, m_Dir.filePath(QStringLiteral("Spaces")));
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        CUserManager::instance()->loadAddressBook(1);
        m_SavedWaitLimit = CJsonApi::s_JoinSpaceWaitLimitMs;
    }
    void TearDown() override
    {
        CJsonApi::s_JoinSpaceWaitLimitMs = m_SavedWaitLimit;
        CSettings* settings = CSettings::instance();
        for (const CSetting::ID id : c_CreateSwitches)
            settings->setSetting(id, m_SavedCreateSwitches.value(id));
        // No registration has this id: the book stays empty for later tests.
        CUserManager::instance()->loadAddressBook(0xFFFFFFFFu);
        CRegServer* account = CRegServer::instance();
        account->clearRecord();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        m_World.reset();
        ApiServerTest::TearDown();
    }

    // A Space of alice, administrator with her device, whose folder exists.
    bool addSpace(quint32 id, QVariantHash columns = QVariantHash(), quint32 rights = 0x7FF)
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("SpaceRoot"), root);
        columns.insert(QStringLiteral("LocalUser"), 100 + id);
        columns.insert(QStringLiteral("LocalDevice"), 200 + id);
        return QDir().mkpath(root) && m_World->addSpace(id, columns) &&
               m_World->addMember(id, 100 + id, QStringLiteral("alice"), rights, 200 + id,
                                  QStringLiteral("DEVALICE%1").arg(id));
    }
    // A pending invitation; command 101 seals it with a password.
    static unsigned int addInvitation(int command)
    {
        const QString xml = QStringLiteral("<invitation><Command>%1</Command><UserName>bob</UserName>"
                                           "<RegServerName>reg.example</RegServerName>"
                                           "<GlobalSpaceID>GID-9</GlobalSpaceID>"
                                           "<SpaceURL>75726c</SpaceURL><SpaceKey>6b6579</SpaceKey>"
                                           "<SpaceRights>3</SpaceRights></invitation>")
                                .arg(command);
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertInvitation(CRegServer::instance()->getRegistrationID(), 5,
                                              QString::fromLatin1(CRegServer::sealStoredText(xml)), 0, id));
        return id;
    }
    Reply post(const QByteArray& path, const QByteArray& body) const
    {
        return request("POST", path,
                       {"Authorization: Basic " + QByteArray("alice:pw").toBase64(), "Content-Type: application/json"},
                       body);
    }
    static QVariantMap json(const Reply& reply) { return CJson::parse(reply.m_Body).toMap(); }
    static int phaseOf(quint32 id)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Phase & 65535 FROM tbl_space WHERE ID = ?"), {id}).toInt();
    }

    // Any of them on lets the user create Spaces.
    static constexpr CSetting::ID c_CreateSwitches[] = {CSetting::EnableEnterpriseServer, CSetting::EnableKlps,
                                                         CSetting::EnableWebdav, CSetting::EnableImportServer};

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    int m_SavedWaitLimit = 0;
    QMap<CSetting::ID, QString> m_SavedCreateSwitches;
};

} // namespace

// Every refusal comes before the Space creator is asked: no Space appears.
TEST_F(SpaceLifecycleApiTest, createSpaceRefusesBadChoicesBeforeCreating)
{
    m_World->reload();
    EXPECT_EQ(post("/api/createSpace", "{\"spaceName\":\"T\",\"defaultJoinMode\":\"Virtual\"}").m_Body,
              "{ \"error\" : 21, \"error_message\" : \"Invalid Parameter: 'defaultJoinMode' = Virtual\", "
              "\"result\" : false, \"status_code\" : 400 }");
    struct SCase {
        const char* path;
        const char* body;
        int error;
        const char* message;
    };
    const SCase cases[] = {
        {"/api/createSpace", "{\"spaceName\":\"T\",\"webAccess\":\"TRUE\"}", 21,
         "Invalid Parameter: 'webAccess' = TRUE"},
        {"/api/createSpace", "{\"spaceName\":\"T\",\"mountInVirtualFS\":true}", 21, "Virtual filesystem not supported"},
        {"/api/createSpace", "{\"spaceName\":\"T\",\"spacePath\":\"Documents/Team\"}", 20, "Invalid parameters"},
        // The web GUI's Space never has a local folder, whatever is asked.
        {"/web/createSpace", "{\"spaceName\":\"T\",\"defaultJoinMode\":\"nope\"}", 21,
         "Invalid Parameter: 'defaultJoinMode' = nope"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.body);
        const Reply reply = post(c.path, c.body);
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(json(reply).value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(json(reply).value(QStringLiteral("error_message")).toString(), QString::fromUtf8(c.message));
    }

    // A valid choice passes the checks: the creator itself refuses a server
    // that does not exist, with its own text.
    for (const char* body : {"{\"spaceName\":\"T\",\"defaultJoinMode\":\"virtual\",\"serverId\":77}",
                             "{\"spaceName\":\"T\",\"webAccess\":\"true\",\"serverId\":77}"}) {
        SCOPED_TRACE(body);
        const QVariantMap refused = json(post("/api/createSpace", body));
        EXPECT_EQ(refused.value(QStringLiteral("error")).toInt(), 3);
        EXPECT_FALSE(refused.value(QStringLiteral("error_message")).toString().isEmpty());
    }

    for (const CSetting::ID id : c_CreateSwitches)
        CSettings::instance()->setSetting(id, false);
    const QVariantMap disabled = json(post("/api/createSpace", "{\"spaceName\":\"T\"}"));
    EXPECT_EQ(disabled.value(QStringLiteral("error")).toInt(), 3);
    EXPECT_EQ(disabled.value(QStringLiteral("error_message")).toString(), QStringLiteral("Create Space disabled"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(), 0);
}

// A setting the chosen server cannot keep is refused in words, per server
// kind, before anything is made; the same request without it passes these
// checks.
TEST_F(SpaceLifecycleApiTest, createSpaceRefusesASettingItsServerCannotKeep)
{
    struct Case {
        const char* server;
        const char* path;
        const char* body;
        const char* key;
    };
    const Case cases[] = {
        {"davs://dav.example:443/dav/", "/api/createSpace", "{\"spaceName\":\"K\",\"dataRetentionPeriod\":1}",
         "dataRetentionPeriod"},
        {"davs://dav.example:443/dav/", "/web/createSpace",
         "{\"spaceName\":\"K\",\"defaultJoinMode\":\"non-offline-available\"}", "defaultJoinMode"},
        {"davo://host.example:443/", "/api/createSpace", "{\"spaceName\":\"K\",\"dataRetentionPeriod\":1}",
         "dataRetentionPeriod"},
        {"davo://host.example:443/", "/api/createSpace",
         "{\"spaceName\":\"K\",\"defaultJoinMode\":\"non-offline-available\"}", "defaultJoinMode"},
    };
    quint32 serverId = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.body);
        ++serverId;
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_server")));
        ASSERT_TRUE(m_World->addServer(serverId, QStringLiteral("S"), QByteArray(32, 'S'), QString::fromLatin1(c.server)));
        m_World->reload();
        QByteArray body(c.body);
        body.chop(1);
        body += ",\"serverId\":" + QByteArray::number(serverId) + "}";
        const QVariantMap refused = json(post(c.path, body));
        EXPECT_EQ(refused.value(QStringLiteral("error")).toInt(), 3);
        EXPECT_EQ(refused.value(QStringLiteral("error_message")).toString(),
                  QStringLiteral("The chosen server cannot keep the setting \"%1\"; the Space was not created.")
                      .arg(QLatin1String(c.key)));
    }
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(), 0);
}

// Pages never see local paths: a refused name is answered with the reason
// and what a name may not be, not with the folder it would have become.
TEST_F(SpaceLifecycleApiTest, createSpaceTellsWhyANameIsRefusedWithoutLocalPaths)
{
    m_World->reload();
    const QString spaces = CSettings::instance()->getSettingAsCPath(CSetting::SpacesPath).absolutePathAndName(false, false);
    ASSERT_FALSE(spaces.isEmpty());
    for (const char* path : {"/api/createSpace", "/web/createSpace"}) {
        for (const QByteArray name : {"a:b", "CON", "Team.", ".."}) {
            SCOPED_TRACE(std::string(path) + " " + name.constData());
            const QVariantMap refused = json(post(path, "{\"spaceName\":\"" + name + "\",\"serverId\":77}"));
            const QString message = refused.value(QStringLiteral("error_message")).toString();
            EXPECT_EQ(refused.value(QStringLiteral("error")).toInt(), 3);
            EXPECT_TRUE(message.startsWith(QStringLiteral("Invalid Space name. A Space name must not contain < > :")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("CON, PRN"))) << message.toStdString();
            EXPECT_FALSE(message.contains(spaces)) << message.toStdString();
            EXPECT_FALSE(message.contains(QLatin1Char('\n'))) << message.toStdString();
        }
    }
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(), 0);
}

TEST_F(SpaceLifecycleApiTest, joinSpaceRefusesWhatItCannotJoin)
{
    ASSERT_TRUE(addSpace(3));
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:9"), QStringLiteral("3.6.9")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET URL = ? WHERE ID = 3"),
                                  {CTestSpaces::encrypted(QStringLiteral("kl2://42:key@127.0.0.1:9/base"))}));
    const unsigned int sealed = addInvitation(101) | 0x80000000u;
    m_World->reload();
    const QByteArray sealedId = QByteArray::number(sealed);
    struct SCase {
        const char* path;
        QByteArray body;
        int error;
        const char* message;
    };
    const SCase cases[] = {
        {"/api/joinSpace", "{\"id\":3,\"spacePath\":\"Documents/Team\"}", 20, "Invalid parameters"},
        {"/api/joinSpace", "{\"id\":3,\"backupPath\":\"old/Team\"}", 20, "Invalid parameters"},
        {"/api/joinSpace", "{\"id\":3,\"mountInVirtualFS\":true}", 21, "Virtual filesystem not supported"},
        {"/api/joinSpace", "{\"id\":2147483747}", 21, "Unknown invitation"},
        {"/api/joinSpace", "{\"id\":" + sealedId + "}", 20, "Invitation is password protected"},
        {"/api/joinSpace", "{\"id\":" + sealedId + ",\"password\":\"wrong\"}", 21, "Failed to decrypt invitation"},
        {"/api/joinSpace", "{\"id\":99}", 21, "Space not found"},
        // A failed restore started nothing: "sync" answers at once.
        {"/api/joinSpace", "{\"id\":99,\"sync\":true}", 21, "Space not found"},
        {"/web/joinSpace", "{\"id\":99,\"sync\":true,\"spacePath\":\"Documents/Team\"}", 21, "Space not found"},
        {"/api/joinSpace", "{\"id\":3,\"snapshotId\":5,\"sync\":true}", 3,
         "Server does not support Point-in-time Recovery"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = post(c.path, c.body);
        EXPECT_EQ(json(reply).value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(json(reply).value(QStringLiteral("error_message")).toString(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(phaseOf(3), int(CSpace::P_ACTIVE));
}

// A Space the user archived comes back under the name and in the folder the
// full path gives; with "sync" the answer waits until it has settled.
TEST_F(SpaceLifecycleApiTest, joinSpaceRestoresUnderTheGivenPathAndWaitsWhenAsked)
{
    ASSERT_TRUE(addSpace(3, {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)},
                             {QStringLiteral("Flags"), int(CSpace::SF_OfflineAvailable)}}));
    m_World->reload();
    const QString parent = m_Dir.filePath(QStringLiteral("Spaces"));
    ASSERT_TRUE(QDir().mkpath(parent));
    const QByteArray body = "{\"id\":3,\"spacePath\":\"" + (parent + QStringLiteral("/Team")).toUtf8() + "\"}";
    const QVariantMap restored = json(post("/api/joinSpace", body));
    ASSERT_TRUE(restored.value(QStringLiteral("result")).toBool()) << CJson::serialize(restored).constData();
    EXPECT_EQ(restored.value(QStringLiteral("space")).toMap().value(QStringLiteral("id")).toUInt(), 3u);
    const QSharedPointer<CSpace> space = m_World->space(3);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->getSpaceRoot().absolutePathAndName(), parent + QStringLiteral("/Team"));
}

// The wait of "sync" ends when the Space leaves joining, recovering and
// restoring; news of other Spaces, or of no change, keep it waiting. A
// Space that goes meanwhile, or never settles, still gets its one answer.
TEST_F(SpaceLifecycleApiTest, aSyncedJoinAnswersOnceTheSpaceHasSettled)
{
    struct SCase {
        const char* name;
        int limitMs;
        std::function<void()> change;
        int status;
        int error;
    };
    CSwitchBoard* board = CSwitchBoard::instance();
    const SCase cases[] = {
        {"never settles", 300, []() {}, 503, 60},
        {"settles", 60 * 1000,
         [this, board]() {
             QTimer::singleShot(50, board, [board]() {
                 emit board->doSpaceModified(4);
                 emit board->doSpaceModified(3);
             });
             QTimer::singleShot(150, board, [this, board]() {
                 bool changed = false;
                 EXPECT_TRUE(m_World->space(3)->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PhaseOptions(), changed));
                 emit board->doSpaceModified(3);
             });
         },
         200, 0},
        {"is gone", 60 * 1000,
         [board]() {
             QTimer::singleShot(50, board, [board]() {
                 ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 3")));
                 CKernel::sSpaceManager()->removeDeletedSpace(3);
                 emit board->doSpaceModified(3);
             });
         },
         404, 40},
    };
    ASSERT_TRUE(addSpace(3, {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    ASSERT_TRUE(addSpace(4));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = ? WHERE ID = 3"),
                                      {int(CSpace::P_ARCHIVED)}));
        m_World->reload();
        CJsonApi::s_JoinSpaceWaitLimitMs = c.limitMs;
        c.change();
        const Reply reply = post("/api/joinSpace", "{\"id\":3,\"sync\":true}");
        EXPECT_EQ(reply.m_Status, c.status) << reply.m_Body.constData();
        const QVariantMap answer = json(reply);
        if (c.error != 0) {
            EXPECT_EQ(answer.value(QStringLiteral("error")).toInt(), c.error);
            continue;
        }
        EXPECT_EQ(answer.value(QStringLiteral("id")).toUInt(), 3u);
        EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    }
}

TEST_F(SpaceLifecycleApiTest, deleteSpaceLeavesRemovesOrRejectsAsAsked)
{
    for (quint32 id = 3; id <= 7; ++id)
        ASSERT_TRUE(addSpace(id));
    ASSERT_TRUE(addSpace(8, {}, 0x541));
    // The refusal is queued under the user's registration.
    ASSERT_TRUE(CRegServer::instance()->saveRegistrationData(false));
    const unsigned int invitation = addInvitation(100);
    m_World->reload();

    // The refusal is queued for the inviter, and the invitation is gone.
    const QByteArray invitationBody = "{\"id\":" + QByteArray::number(invitation | 0x80000000u) + "}";
    EXPECT_EQ(post("/api/deleteSpace", invitationBody).m_Body, "{ \"result\" : true }");
    EXPECT_TRUE(CRegServer::instance()->getInvitationByID(invitation).isNull());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT MessageType FROM tbl_regservermessage")).toInt(),
              int(CRegServerMessage::MT_RejectInvitation));
    EXPECT_EQ(post("/api/deleteSpace", invitationBody).m_Body, "{ \"result\" : false }");

    struct SCase {
        const char* path;
        const char* body;
        const char* reply;
        int phase; // -1: not asked
    };
    const SCase cases[] = {
        // Only "id": left, kept as an archive, the files stay.
        {"/api/deleteSpace", "{\"id\":3}", "{ \"result\" : true }", CSpace::P_USER_LEAVING_ARC},
        {"/api/deleteSpace", "{\"id\":4,\"delInFs\":true}", "{ \"result\" : true }",
         CSpace::P_USER_LEAVING_ARC_DELINFS},
        {"/api/deleteSpace", "{\"id\":5,\"delInDB\":true}", "{ \"result\" : true }", CSpace::P_USER_LEFT_DELETE},
        {"/api/deleteSpace", "{\"id\":6,\"delOnServer\":true,\"delInDB\":true}", "{ \"result\" : true }",
         CSpace::P_DELETE_SERVER},
        // The web GUI keeps nothing on this machine.
        {"/web/deleteSpace", "{\"id\":7,\"delInFs\":false,\"delInDB\":false}", "{ \"result\" : true }",
         CSpace::P_USER_LEFT_DELETE_DELINFS},
        {"/api/deleteSpace", "{\"id\":8,\"delOnServer\":true,\"delInDB\":true}",
         "{ \"error\" : 30, \"error_message\" : \"Insufficient rights\", \"result\" : false, \"status_code\" : 400 }",
         CSpace::P_ACTIVE},
        {"/api/deleteSpace", "{\"id\":99}", "{ \"result\" : false }", -1},
        {"/api/deleteSpace", "{\"id\":0,\"delOnServer\":true}",
         "{ \"error\" : 30, \"error_message\" : \"Insufficient rights\", \"result\" : false, \"status_code\" : 400 }",
         -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(post(c.path, c.body).m_Body, QByteArray(c.reply));
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.body);
        const quint32 id = CJson::parse(QByteArray(c.body)).toMap().value(QStringLiteral("id")).toUInt();
        if (c.phase >= 0)
            EXPECT_EQ(phaseOf(id), c.phase);
    }
    EXPECT_TRUE(QDir(m_Dir.filePath(QStringLiteral("space3"))).exists());
}

// A Space whose member was removed by another stays listed, in words,
// until the person dismisses it; the folder its files were kept in stays.
// A Space the member left and deleted is not listed, nor dismissed.
TEST_F(SpaceLifecycleApiTest, aSpaceItsMemberWasRemovedFromIsListedInWordsUntilDismissed)
{
    ASSERT_TRUE(addSpace(3));
    ASSERT_TRUE(addSpace(4, {{QStringLiteral("Phase"), int(CSpace::P_DELETED)}}));
    ASSERT_TRUE(addSpace(5, {{QStringLiteral("Phase"), int(CSpace::P_DELETED)}}));
    const QString kept = QDir::toNativeSeparators(m_Dir.filePath(QStringLiteral("space4_backup")));
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(removedSpaceNotice::leave(4, kept));
    m_World->reload();
    const auto list = [this](const QByteArray& path) {
        return request("GET", path, {"Authorization: Basic " + QByteArray("alice:pw").toBase64()}, QByteArray());
    };

    EXPECT_EQ(list("/api/getSpaceIds").m_Body, "[ 3, 4 ]");
    QVariantMap removed;
    for (const QVariant& entry : CJson::parse(list("/api/getSpaces").m_Body).toList()) {
        if (entry.toMap().value(QStringLiteral("id")).toUInt() == 4)
            removed = entry.toMap();
    }
    EXPECT_EQ(removed.value(QStringLiteral("status")).toString(), QStringLiteral("deleted"));
    EXPECT_EQ(removed.value(QStringLiteral("status_message")).toString(),
              QStringLiteral("Removed from Space. Files not yet sent are kept in %1").arg(kept));

    EXPECT_EQ(post("/api/deleteSpace", "{\"id\":5}").m_Body, "{ \"result\" : true }");
    EXPECT_EQ(phaseOf(5), int(CSpace::P_DELETED));
    EXPECT_EQ(post("/api/deleteSpace", "{\"id\":4,\"delOnServer\":true}").m_Body, "{ \"result\" : true }");
    EXPECT_EQ(list("/api/getSpaceIds").m_Body, "[ 3 ]");
    EXPECT_TRUE(QDir(kept).exists());
}

// A Space on a real WebDAV server: the reply names the new Space; the web
// GUI's Space gets no folder of the client's choosing. (A WebDAV Space keeps
// no web-access setting; only a v3 host stores one.)
TEST_F(SpaceLifecycleApiTest, createSpaceOnWebDavAnswersTheNewSpace)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed";
    CApacheDav dav;
    ASSERT_TRUE(dav.start()) << dav.error().toStdString();
    m_World->reload();
    quint32 serverId = 0;
    ASSERT_TRUE(CSpaceManager::instance()->createServer(serverId, QStringLiteral("Dav"),
                                                        CTransferUrl(dav.url(), CTransferUrl::eDAV), 100));

    const Reply reply = post("/api/createSpace", "{\"spaceName\":\"Team\",\"serverId\":" +
                                                     QByteArray::number(serverId) + "}");
    ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
    const QVariantMap created = json(reply);
    EXPECT_TRUE(created.value(QStringLiteral("result")).toBool());
    const quint32 spaceId = created.value(QStringLiteral("spaceId")).toUInt();
    EXPECT_NE(spaceId, 0u);
    EXPECT_EQ(created.value(QStringLiteral("space")).toMap().value(QStringLiteral("id")).toUInt(), spaceId);
    EXPECT_EQ(created.value(QStringLiteral("space")).toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("Team"));
    EXPECT_EQ(QDir(dav.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    const QString elsewhere = m_Dir.filePath(QStringLiteral("elsewhere"));
    const QByteArray webBody = "{\"spaceName\":\"Web\",\"spacePath\":\"" + elsewhere.toUtf8() +
                               "\",\"webAccess\":\"false\",\"serverId\":" + QByteArray::number(serverId) + "}";
    const QVariantMap web = json(post("/web/createSpace", webBody));
    ASSERT_TRUE(web.value(QStringLiteral("result")).toBool()) << CJson::serialize(web).constData();
    const QSharedPointer<CSpace> webSpace = m_World->space(web.value(QStringLiteral("spaceId")).toUInt());
    ASSERT_TRUE(webSpace);
    EXPECT_FALSE(webSpace->getSpaceRoot().absolutePathAndName().startsWith(elsewhere));
    EXPECT_FALSE(web.value(QStringLiteral("space")).toMap().contains(QStringLiteral("spaceRoot")));
}

// A server added by hand is not made the default: a Space asked for without
// a server goes to the only server there is; with two and neither the
// default the person is asked to choose, and nothing is created; without
// any server the answer says to add one. Never an internal error.
TEST_F(SpaceLifecycleApiTest, aSpaceWithoutANamedServerGoesToTheOnlyServerAndSeveralAskForAChoice)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed";
    CApacheDav dav;
    ASSERT_TRUE(dav.start()) << dav.error().toStdString();
    m_World->reload();
    const auto spaceCount = [] { return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(); };

    const QVariantMap none = json(post("/api/createSpace", "{\"spaceName\":\"Nowhere\"}"));
    EXPECT_EQ(none.value(QStringLiteral("error")).toInt(), 3);
    EXPECT_EQ(none.value(QStringLiteral("error_message")).toString(),
              QStringLiteral("There is no server for new Spaces yet. Add one in the settings."));
    EXPECT_EQ(spaceCount(), 0);

    quint32 first = 0;
    ASSERT_TRUE(CSpaceManager::instance()->createServer(first, QStringLiteral("Apache"),
                                                        CTransferUrl(dav.url(), CTransferUrl::eDAV), 100));
    ASSERT_TRUE(CSpaceManager::instance()->getDefaultServer().isEmpty());
    const QVariantMap only = json(post("/api/createSpace", "{\"spaceName\":\"Team\"}"));
    ASSERT_TRUE(only.value(QStringLiteral("result")).toBool()) << CJson::serialize(only).constData();
    const QSharedPointer<CSpace> team = m_World->space(only.value(QStringLiteral("spaceId")).toUInt());
    ASSERT_TRUE(team);
    {
        const QSharedPointer<CServer> server = CSpaceManager::instance()->getServerById(first);
        ASSERT_TRUE(server);
        const CServerUnlocker unlocker(server);
        EXPECT_EQ(team->getGlobalServerID(), server->getServerGlobalID());
    }

    quint32 second = 0;
    ASSERT_TRUE(CSpaceManager::instance()->createServer(second, QStringLiteral("Second"),
                                                        CTransferUrl(dav.url(), CTransferUrl::eDAV), 100));
    const QVariantMap several = json(post("/api/createSpace", "{\"spaceName\":\"Choose\"}"));
    EXPECT_EQ(several.value(QStringLiteral("error")).toInt(), 3);
    EXPECT_EQ(several.value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Choose the server for the new Space."));
    EXPECT_EQ(spaceCount(), 1);

    // The chosen one takes it.
    const QVariantMap chosen = json(post("/api/createSpace", "{\"spaceName\":\"Chosen\",\"serverId\":" +
                                                                 QByteArray::number(second) + "}"));
    ASSERT_TRUE(chosen.value(QStringLiteral("result")).toBool()) << CJson::serialize(chosen).constData();
    EXPECT_EQ(spaceCount(), 2);
}

// A Space whose folder went missing is pointed at its folder where it is
// now; a healthy one is placed anew at the path, taking its files from where
// they are.
TEST_F(SpaceLifecycleApiTest, setSpacePathRelinksAMissingFolderAndMovesAHealthyOne)
{
    ASSERT_TRUE(addSpace(3));
    ASSERT_TRUE(addSpace(4, {{QStringLiteral("Flags"), int(CSpace::SF_OfflineAvailable)}}));
    m_World->reload();
    ASSERT_TRUE(m_World->space(3)->setSpaceError(CSpace::E_ROOT_MISSING, false));
    const QString moved = m_Dir.filePath(QStringLiteral("moved/space3"));
    ASSERT_TRUE(QDir().mkpath(moved));

    const QByteArray nowhere = m_Dir.filePath(QStringLiteral("nowhere")).toUtf8();
    const QVariantMap missing = json(post("/api/setSpacePath", "{\"id\":3,\"path\":\"" + nowhere + "\"}"));
    EXPECT_EQ(missing.value(QStringLiteral("error")).toInt(), 21);
    EXPECT_TRUE(missing.value(QStringLiteral("error_message")).toString().startsWith(QStringLiteral("Invalid path: ")));
    EXPECT_EQ(post("/api/setSpacePath", "{\"id\":3,\"path\":\"" + moved.toUtf8() + "\"}").m_Body,
              "{ \"result\" : true }");
    EXPECT_EQ(m_World->space(3)->getSpaceRoot().absolutePathAndName(), moved);

    const QString target = m_Dir.filePath(QStringLiteral("Other/Team"));
    ASSERT_TRUE(QDir().mkpath(m_Dir.filePath(QStringLiteral("Other"))));
    const QVariantMap placed = json(post("/api/setSpacePath", "{\"id\":4,\"path\":\"" + target.toUtf8() + "\"}"));
    EXPECT_TRUE(placed.value(QStringLiteral("result")).toBool()) << CJson::serialize(placed).constData();
    EXPECT_EQ(m_World->space(4)->getSpaceRoot().absolutePathAndName(), target);
    const QVariantMap unknown = json(post("/api/setSpacePath", "{\"id\":42,\"path\":\"/x\"}"));
    EXPECT_EQ(unknown.value(QStringLiteral("error")).toInt(), 40);
}

// Accepting an invitation: the Space is named and placed as the full path
// says; with "sync" the answer is the Space object once it has joined.
TEST_F(SpaceLifecycleApiTest, joinSpaceAcceptsAnInvitationUnderTheGivenPath)
{
    m_World->reload();
    const QString parent = m_Dir.filePath(QStringLiteral("Joined"));
    ASSERT_TRUE(QDir().mkpath(parent));
    struct SCase {
        const char* globalId;
        bool sync;
    };
    const SCase cases[] = {{"GLOBALSPACEID0000000000000000001", false}, {"GLOBALSPACEID0000000000000000002", true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.sync ? "sync" : "at once");
        const QString xml = QStringLiteral("<invitation><Command>100</Command><UserName>alice</UserName>"
                                           "<RegServerName>reg.example</RegServerName><GlobalSpaceID>%1</GlobalSpaceID>"
                                           "<SpaceName>Theirs</SpaceName><OriginalName>Theirs</OriginalName>"
                                           "<SpaceURL>http://127.0.0.1:9/dav/S%1/</SpaceURL>"
                                           "<SpaceKey>%2</SpaceKey><SpaceRights>1345</SpaceRights></invitation>")
                                .arg(QLatin1String(c.globalId), QString::fromLatin1(QByteArray(32, 'k').toBase64()));
        unsigned int invitation = 0;
        ASSERT_TRUE(CDBAPI().insertInvitation(CRegServer::instance()->getRegistrationID(), 5,
                                              QString::fromLatin1(CRegServer::sealStoredText(xml)), 0, invitation));
        const QString name = QStringLiteral("Team%1").arg(c.sync ? 2 : 1);
        const QByteArray body = "{\"id\":" + QByteArray::number(invitation | 0x80000000u) + ",\"sync\":" +
                                (c.sync ? "true" : "false") + ",\"spacePath\":\"" +
                                (parent + '/' + name).toUtf8() + "\"}";
        if (c.sync) {
            // The phase task is not running here: the test lets the Space
            // arrive.
            QTimer::singleShot(100, CSwitchBoard::instance(), []() {
                CSpaceManager* spaces = CKernel::sSpaceManager();
                for (const quint32 id : spaces->getAllSpaceIDs()) {
                    bool changed = false;
                    const QSharedPointer<CSpace> space =
                        spaces->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
                    if (space && space->getPhase() != CSpace::P_ACTIVE)
                        space->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PhaseOptions(), changed);
                    emit CSwitchBoard::instance()->doSpaceModified(id);
                }
            });
        }
        const Reply reply = post("/api/joinSpace", body);
        ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
        const QVariantMap answer = json(reply);
        const QVariantMap space = c.sync ? answer : answer.value(QStringLiteral("space")).toMap();
        EXPECT_EQ(space.value(QStringLiteral("name")).toString(), name);
        EXPECT_EQ(space.value(QStringLiteral("spaceRoot")).toString(), parent + '/' + name);
        if (c.sync)
            EXPECT_EQ(space.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
        else
            EXPECT_EQ(answer.value(QStringLiteral("spaceId")).toUInt(), space.value(QStringLiteral("id")).toUInt());
        EXPECT_TRUE(CRegServer::instance()->getInvitationByID(invitation).isNull());
    }
}
