// The storage servers through the real local server: the server JSON of
// stored records, adding and changing servers whose test runs for real
// (WebDAV on apache2, a personal host server on the host stand-in), the
// refusals that come before any test, deleting, and the process id.
#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CJsonApi.h"
#include "db/CDBLogType.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CApacheDav.h"
#include "support/CDavServers.h"
#include "support/CHostStandIn.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

const QString kKlpPassword = QStringLiteral("klp server pw");

class ServersApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1",
                                       QStringLiteral("kl2s://carol:hidden%20pw@a.example:443/b")));
        ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Plain"), "srv-2",
                                       QStringLiteral("https://plain.example/x/?q=1")));
        m_World->reload();
    }
    void TearDown() override
    {
        CJsonApi::s_ServerTestLimitMs = 3 * 60 * 1000;
        CRegServer::instance()->setAccountActive(false);
        m_World.reset();
        ApiServerTest::TearDown();
    }

    // A request whose answer waits for a real server test.
    Reply postTested(const QByteArray& path, const QVariantMap& parameters) const
    {
        const QByteArray body = CJson::serialize(parameters);
        return rawRequest(m_Port,
                          "POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + authorization() +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                          QHostAddress(QHostAddress::LocalHost), 120000);
    }
    QVariantList serverIds() const { return CJson::parse(call("/api/getServerIds").m_Body).toList(); }
    QVariantMap server(quint32 id) const { return json(call("/api/getServer?id=" + QByteArray::number(id))); }

    CTestSettings m_Settings;
};

// The apache2 server for a WebDAV test: alice's folder "sub" below /dav/.
class ApacheServersApiTest : public ServersApiTest
{
protected:
    void SetUp() override
    {
        ServersApiTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!CApacheDav::isInstalled())
            GTEST_SKIP() << "apache2 is not installed (package apache2)";
        ASSERT_TRUE(m_Apache.start("alice", "dav pw")) << m_Apache.error().toStdString();
        ASSERT_TRUE(QDir(m_Apache.root()).mkpath(QStringLiteral("sub")));
        m_Apache.own(QDir(m_Apache.root()).filePath(QStringLiteral("sub")));
    }
    // "http://127.0.0.1:port/dav", without user information.
    QString davUrl() const
    {
        QString text = m_Apache.url(QString(), false).toString();
        if (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        return text;
    }
    QVariantMap webDav(const QString& name, const QString& password) const
    {
        return {{QStringLiteral("name"), name},         {QStringLiteral("type"), QStringLiteral("WebDAV")},
                {QStringLiteral("url"), davUrl()},      {QStringLiteral("path"), QStringLiteral("sub")},
                {QStringLiteral("username"), QStringLiteral("alice")}, {QStringLiteral("password"), password}};
    }

    CApacheDav m_Apache;
};

} // namespace

TEST_F(ServersApiTest, serverJsonShowsKindAndUserButNeverThePassword)
{
    CSettings::instance()->setSetting(CSetting::DefaultServer, QStringLiteral("Plain"));
    const Reply listed = call("/api/getServers");
    ASSERT_EQ(listed.m_Status, 200) << listed.m_Body.constData();
    EXPECT_FALSE(listed.m_Body.contains("hidden")) << listed.m_Body.constData();
    const QVariantList servers = CJson::parse(listed.m_Body).toList();
    ASSERT_EQ(servers.size(), 2);
    const QVariantMap office = servers.at(0).toMap();
    EXPECT_EQ(office, server(1));
    EXPECT_EQ(office.value(QStringLiteral("name")).toString(), QStringLiteral("Office"));
    EXPECT_EQ(office.value(QStringLiteral("id")).toUInt(), 1u);
    EXPECT_EQ(office.value(QStringLiteral("url")).toString(), QStringLiteral("https://a.example:443/b"));
    EXPECT_EQ(office.value(QStringLiteral("username")).toString(), QStringLiteral("carol"));
    EXPECT_EQ(office.value(QStringLiteral("type")).toString(), QStringLiteral("Keldarine"));
    EXPECT_FALSE(office.value(QStringLiteral("isDefault")).toBool());
    // A plain HTTPS address has no kind.
    const QVariantMap plain = servers.at(1).toMap();
    EXPECT_FALSE(plain.contains(QStringLiteral("type")));
    EXPECT_EQ(plain.value(QStringLiteral("url")).toString(), QStringLiteral("https://plain.example/x/?q=1"));
    EXPECT_TRUE(plain.value(QStringLiteral("isDefault")).toBool());

    EXPECT_EQ(serverIds(), (QVariantList{1, 2}));
    CSettings::instance()->setSetting(CSetting::DefaultServer, QString());
}

TEST_F(ServersApiTest, unknownServerIdsAreError20WithTheId)
{
    for (const QByteArray& query : {QByteArray(), QByteArray("?id=99"), QByteArray("?id=abc")}) {
        SCOPED_TRACE(query.constData());
        const Reply reply = call("/api/getServer" + query);
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(error(reply), 20);
        EXPECT_EQ(message(reply), query == "?id=99" ? QStringLiteral("Unknown id=99") : QStringLiteral("Unknown id=0"));
    }
}

TEST_F(ServersApiTest, getServerInfoAnswersTheProcessIdOnlyOutsideTheWebGui)
{
    const Reply reply = call("/api/getServerInfo");
    ASSERT_EQ(reply.m_Status, 200);
    EXPECT_EQ(json(reply), (QVariantMap{{QStringLiteral("pid"), QCoreApplication::applicationPid()}}));
    EXPECT_EQ(message(call("/web/getServerInfo")), QStringLiteral("Unknown function"));
}

TEST_F(ServersApiTest, deleteServerNeedsAnIdAndAnswersWhetherOneWent)
{
    const Reply missing = post("/api/deleteServer", "{}");
    EXPECT_EQ(missing.m_Status, 400);
    EXPECT_EQ(error(missing), 20);
    struct SCase
    {
        const char* body;
        bool result;
    };
    for (const SCase& step : {SCase{"{\"id\":0}", false}, SCase{"{\"id\":2}", true}, SCase{"{\"id\":2}", false},
                              SCase{"{\"id\":77}", false}}) {
        SCOPED_TRACE(step.body);
        const Reply reply = post("/api/deleteServer", step.body);
        ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
        EXPECT_EQ(json(reply).value(QStringLiteral("result")).toBool(), step.result);
    }
    EXPECT_EQ(serverIds(), (QVariantList{1}));
    // The removal is recorded as an activity, without the address's user.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = ?"),
                                  {int(CDBLogType::LT_ServerAccessDeleted)})
                  .toInt(),
              1);
}

TEST_F(ApacheServersApiTest, refusalsComeBeforeAnyServerTest)
{
    CSettings* settings = CSettings::instance();
    struct SCase
    {
        const char* request;
        QVariantMap change; // over a valid WebDAV server "New"
        CSetting::ID disabled;
        int error;
        QString message;
    };
    const CSetting::ID none = CSetting::ID(0);
    const SCase cases[] = {
        {"addServer", {{QStringLiteral("type"), QStringLiteral("webdav")}}, none, 21,
         QStringLiteral("Invalid server type")},
        {"addServer", {{QStringLiteral("type"), QString()}}, none, 21, QStringLiteral("Invalid server type")},
        {"addServer", {{QStringLiteral("name"), QStringLiteral("Office")}}, none, 3,
         QStringLiteral("A server with this name already exists.")},
        {"addServer", {}, CSetting::EnableWebdav, 3, QStringLiteral("Creating WebDAV servers is disabled")},
        {"addServer", {{QStringLiteral("type"), QStringLiteral("DAVO")}}, CSetting::EnableKlps, 3,
         QStringLiteral("Creating DAVO servers is disabled")},
        {"addServer", {{QStringLiteral("url"), QStringLiteral("ftp://127.0.0.1/dav")}}, none, 21,
         QStringLiteral("Invalid Parameter: 'url'")},
        {"addServer", {{QStringLiteral("url"), QString()}}, none, 21, QStringLiteral("Invalid Parameter: 'url'")},
        {"addServer", {{QStringLiteral("name"), QStringLiteral(" ")}}, none, 20,
         QStringLiteral("Missing Parameter: 'name'")},
        {"editServer", {{QStringLiteral("id"), 9}}, none, 3, QStringLiteral("Invalid server id")},
        {"editServer", {{QStringLiteral("id"), 2}, {QStringLiteral("type"), QStringLiteral("webdav")}}, none, 21,
         QStringLiteral("Invalid Parameter: 'type' = webdav")},
        // A disabled kind is not reached by editing either.
        {"editServer", {{QStringLiteral("id"), 2}}, CSetting::EnableWebdav, 3,
         QStringLiteral("Creating WebDAV servers is disabled")},
        {"editServer", {{QStringLiteral("id"), 2}, {QStringLiteral("type"), QStringLiteral("DAVO")}},
         CSetting::EnableKlps, 3, QStringLiteral("Creating DAVO servers is disabled")},
    };
    m_Apache.markLog();
    for (const SCase& step : cases) {
        QVariantMap parameters = webDav(QStringLiteral("New"), QStringLiteral("dav pw"));
        for (auto it = step.change.begin(); it != step.change.end(); ++it)
            parameters.insert(it.key(), it.value());
        SCOPED_TRACE(step.request + (" " + CJson::serialize(parameters)).toStdString());
        if (step.disabled != none)
            settings->setSetting(step.disabled, false);
        const Reply reply = postTested("/api/" + QByteArray(step.request), parameters);
        if (step.disabled != none)
            settings->setSetting(step.disabled, true);
        EXPECT_EQ(error(reply), step.error) << reply.m_Body.constData();
        EXPECT_EQ(message(reply), step.message);
    }
    EXPECT_TRUE(m_Apache.requests().isEmpty());
    EXPECT_EQ(serverIds(), (QVariantList{1, 2}));
    EXPECT_EQ(server(2).value(QStringLiteral("url")).toString(), QStringLiteral("https://plain.example/x/?q=1"));
}

TEST_F(ApacheServersApiTest, aWebDavServerIsStoredWithItsFolderOnlyAfterItsTestPassed)
{
    const Reply refused = postTested("/api/addServer", webDav(QStringLiteral("Dav"), QStringLiteral("wrong")));
    EXPECT_EQ(refused.m_Status, 400) << refused.m_Body.constData();
    EXPECT_EQ(error(refused), 3);
    EXPECT_FALSE(message(refused).isEmpty());
    EXPECT_EQ(serverIds(), (QVariantList{1, 2}));

    m_Apache.markLog();
    const Reply added = postTested("/api/addServer", webDav(QStringLiteral("Dav"), QStringLiteral("dav pw")));
    ASSERT_EQ(added.m_Status, 200) << added.m_Body.constData();
    EXPECT_TRUE(json(added).value(QStringLiteral("result")).toBool());
    const quint32 id = json(added).value(QStringLiteral("id")).toUInt();
    ASSERT_NE(id, 0u);
    // The test ran in the folder that is stored.
    const QList<CApacheDav::CRequest> requests = m_Apache.requests();
    ASSERT_FALSE(requests.isEmpty());
    for (const CApacheDav::CRequest& request : requests)
        EXPECT_TRUE(request.path.startsWith(QStringLiteral("/dav/sub/"))) << request.path.toStdString();
    const QVariantMap stored = server(id);
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Dav"));
    EXPECT_EQ(stored.value(QStringLiteral("type")).toString(), QStringLiteral("WebDAV"));
    EXPECT_EQ(stored.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    // The folder is appended as a folder.
    EXPECT_EQ(stored.value(QStringLiteral("url")).toString(), davUrl() + QStringLiteral("/sub/"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT LogPageSize FROM tbl_server WHERE ID = ?"), {id}).toUInt(),
              2000u);
}

TEST_F(ApacheServersApiTest, editServerStoresTheNewAddressOnlyAfterItsTestPassed)
{
    QVariantMap change = webDav(QString(), QStringLiteral("wrong"));
    change.insert(QStringLiteral("id"), 2);
    const Reply refused = postTested("/api/editServer", change);
    EXPECT_EQ(error(refused), 3) << refused.m_Body.constData();
    EXPECT_EQ(server(2).value(QStringLiteral("url")).toString(), QStringLiteral("https://plain.example/x/?q=1"));

    change.insert(QStringLiteral("password"), QStringLiteral("dav pw"));
    const Reply edited = postTested("/api/editServer", change);
    ASSERT_EQ(edited.m_Status, 200) << edited.m_Body.constData();
    EXPECT_TRUE(json(edited).value(QStringLiteral("result")).toBool());
    const QVariantMap stored = server(2);
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Plain"));
    EXPECT_EQ(stored.value(QStringLiteral("type")).toString(), QStringLiteral("WebDAV"));
    EXPECT_EQ(stored.value(QStringLiteral("url")).toString(), davUrl() + QStringLiteral("/sub/"));
}

// A folder whose name needs escaping, pasted as a browser's address bar
// shows it or typed plainly: one folder either way, tested and stored in
// the same form, and the stored address given back by "getServer" and sent
// again names it still.
TEST_F(ApacheServersApiTest, anEscapedAndAPlainAddressNameTheSameFolder)
{
    const QString folder = QStringLiteral("Gemeinsame Ablage \u00e4+&");
    ASSERT_TRUE(QDir(m_Apache.root()).mkpath(folder));
    m_Apache.own(QDir(m_Apache.root()).filePath(folder));
    const QStringList typed{davUrl() + QStringLiteral("/Gemeinsame%20Ablage%20%C3%A4%2B%26/"),
                            davUrl() + QLatin1Char('/') + folder + QLatin1Char('/')};
    QStringList stored;
    for (int i = 0; i < typed.size(); ++i) {
        SCOPED_TRACE(typed.at(i).toStdString());
        QVariantMap parameters = webDav(QStringLiteral("Dav%1").arg(i), QStringLiteral("dav pw"));
        parameters.insert(QStringLiteral("url"), typed.at(i));
        parameters.insert(QStringLiteral("path"), QString());
        const Reply added = postTested("/api/addServer", parameters);
        ASSERT_EQ(added.m_Status, 200) << added.m_Body.constData();
        stored << server(json(added).value(QStringLiteral("id")).toUInt()).value(QStringLiteral("url")).toString();
    }
    EXPECT_EQ(stored.at(0), stored.at(1));
    EXPECT_EQ(stored.at(0), davUrl() + QStringLiteral("/Gemeinsame%20Ablage%20%C3%A4+&/"));
    // The test ran in that folder; nothing was made beside it.
    EXPECT_TRUE(QDir(m_Apache.root()).exists(folder + QStringLiteral("/.keldarine")));
    EXPECT_EQ(QDir(m_Apache.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{folder, QStringLiteral("sub")}));

    QVariantMap change = webDav(QString(), QStringLiteral("dav pw"));
    change.insert(QStringLiteral("id"), 2);
    change.insert(QStringLiteral("url"), stored.at(0));
    change.insert(QStringLiteral("path"), QString());
    const Reply edited = postTested("/api/editServer", change);
    ASSERT_EQ(edited.m_Status, 200) << edited.m_Body.constData();
    EXPECT_EQ(server(2).value(QStringLiteral("url")).toString(), stored.at(0));
}

// rclone's "serve webdav" answers every request with the right password, but
// its MKCOL of an existing folder succeeds again: the user is told that, not
// to look at the network or the password; a server that does not answer
// still gets that advice.
TEST_F(ServersApiTest, anIncompatibleServerIsNamedSoAndAnUnreachableOneIsNot)
{
    if (!CDavServer::isInstalled(CDavServer::Rclone))
        GTEST_SKIP() << "rclone is not installed (package rclone)";
    CDavServer rclone(CDavServer::Rclone);
    ASSERT_TRUE(rclone.start("alice", "dav pw")) << rclone.error().toStdString();
    QVariantMap parameters{{QStringLiteral("name"), QStringLiteral("Rclone")},
                           {QStringLiteral("type"), QStringLiteral("WebDAV")},
                           {QStringLiteral("url"), rclone.url(QString(), false).toString()},
                           {QStringLiteral("username"), QStringLiteral("alice")},
                           {QStringLiteral("password"), QStringLiteral("dav pw")}};
    const Reply incompatible = postTested("/api/addServer", parameters);
    EXPECT_EQ(error(incompatible), 3) << incompatible.m_Body.constData();
    EXPECT_EQ(message(incompatible), QStringLiteral("The server answered, but is not compatible: creating an existing "
                                                    "folder succeeded again"));

    parameters.insert(QStringLiteral("password"), QStringLiteral("wrong"));
    const Reply refused = postTested("/api/addServer", parameters);
    EXPECT_EQ(error(refused), 3) << refused.m_Body.constData();
    EXPECT_TRUE(message(refused).startsWith(QStringLiteral("Possible reasons for failure"))) << message(refused).toStdString();
    EXPECT_EQ(serverIds(), (QVariantList{1, 2}));
}

TEST_F(ServersApiTest, aDavoServerIsTestedWithAnEncryptedPingAndKeepsItsPath)
{
    CHostStandIn host;
    CHostStandIn::COptions options;
    options.klpPassword = kKlpPassword;
    ASSERT_TRUE(host.start(options)) << host.errorString().toStdString();
    QVariantMap parameters{{QStringLiteral("name"), QStringLiteral("Mine")},
                           {QStringLiteral("type"), QStringLiteral("DAVO")},
                           {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/base").arg(host.port())},
                           {QStringLiteral("path"), QStringLiteral("ignored")},
                           {QStringLiteral("username"), QStringLiteral("7")},
                           {QStringLiteral("password"), QStringLiteral("not the password")}};
    const Reply refused = postTested("/api/addServer", parameters);
    EXPECT_EQ(error(refused), 3) << refused.m_Body.constData();
    EXPECT_FALSE(message(refused).isEmpty());

    parameters.insert(QStringLiteral("password"), kKlpPassword);
    const Reply added = postTested("/api/addServer", parameters);
    ASSERT_EQ(added.m_Status, 200) << added.m_Body.constData();
    const quint32 id = json(added).value(QStringLiteral("id")).toUInt();
    const QVariantMap stored = server(id);
    EXPECT_EQ(stored.value(QStringLiteral("type")).toString(), QStringLiteral("DAVO"));
    EXPECT_EQ(stored.value(QStringLiteral("url")).toString(), QStringLiteral("http://127.0.0.1:%1/base").arg(host.port()));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT LogPageSize FROM tbl_server WHERE ID = ?"), {id}).toUInt(), 0u);
}

TEST_F(ServersApiTest, aServerThatNeverAnswersEndsAsAFailedTestInTime)
{
    CJsonApi::s_ServerTestLimitMs = 300;
    // A listening socket that never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QVariantMap parameters{{QStringLiteral("name"), QStringLiteral("Silent")},
                                 {QStringLiteral("type"), QStringLiteral("WebDAV")},
                                 {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/dav").arg(silent.serverPort())}};
    const Reply reply = postTested("/api/addServer", parameters);
    EXPECT_EQ(error(reply), 3) << reply.m_Body.constData();
    EXPECT_EQ(serverIds(), (QVariantList{1, 2}));
}
