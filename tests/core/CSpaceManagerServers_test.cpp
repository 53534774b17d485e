// The Space manager's host servers: importing and replacing them, unique
// names, the default server, deleting, the host version by ping, change
// messages from other members, and the lock order between server changes
// and server creation.
#include "CSpaceTestSupport.h"

#include "core/CServer.h"
#include "core/CSpaceStatistics.h"
#include "db/CDBAPI.h"
#include "support/CLoopbackResponder.h"

#include <QDomDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

QDomElement serverElement(const QString& name, const QString& globalID, const QString& url,
                          const QString& owner = QStringLiteral("bob"))
{
    static QList<QDomDocument> keep;
    QDomDocument document;
    document.setContent(QStringLiteral("<Server><RepositoryName>%1</RepositoryName><globalDepotID>%2</globalDepotID>"
                                       "<HostUrl>%3</HostUrl><OwnerName>%4</OwnerName>"
                                       "<RepositoryCreated>11.12.2026 19:20:44</RepositoryCreated></Server>")
                            .arg(name, globalID, url, owner));
    keep.append(document);
    return document.documentElement();
}

CTransferUrl url(const QString& text)
{
    CTransferUrl result;
    result.setEncodedUrl(text.toUtf8());
    return result;
}

QString serverNames()
{
    return CTestSpaces::scalar(QStringLiteral("SELECT GROUP_CONCAT(ServerName, ',') FROM "
                                              "(SELECT ServerName FROM tbl_server ORDER BY ID)"))
        .toString();
}

class CSpaceManagerServersTest : public CSpaceTest
{
};

} // namespace

TEST_F(CSpaceManagerServersTest, importingAKnownDepotKeepsItsIdRowAndTheDefault)
{
    // What a client holds: "Office" under ID 1, not the default; "Home" the
    // default under ID 2.
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("klp://a.example:443")));
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Home"), "srv-2", QStringLiteral("klp://h.example:443")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerFlags = 2 WHERE ID = 2")));
    m_World->reload();
    ASSERT_EQ(spaces()->getDefaultServer(), QStringLiteral("Home"));
    // The backup's record of it, under another name and address.
    QString name = QStringLiteral("Wished");
    bool isNew = true;
    ASSERT_TRUE(spaces()->createServerFromXml(
        serverElement(QStringLiteral("Office 2"), QStringLiteral("srv-1"), QStringLiteral("klp://b.example:443")), name,
        false, &isNew));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(name, QStringLiteral("Office"));
    EXPECT_EQ(serverNames(), QStringLiteral("Office,Home"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_server WHERE ServerGlobalID = ?"),
                                  {QByteArray("srv-1")})
                  .toUInt(),
              1u);
    EXPECT_TRUE(spaces()->getServerIds(false).contains(1));
    EXPECT_EQ(spaces()->getDefaultServer(), QStringLiteral("Home"));
    const QSharedPointer<CServer> kept = spaces()->getServerByGlobalID("srv-1");
    ASSERT_TRUE(kept);
    const CServerUnlocker unlocker(kept);
    EXPECT_EQ(kept->getServerID(), 1u);
    EXPECT_EQ(kept->getServerURL().getHost(), QStringLiteral("a.example"));
    EXPECT_FALSE(kept->isMyCloudServer());
}

TEST_F(CSpaceManagerServersTest, takenNamesGetACounter)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("klp://a.example:443")));
    m_World->reload();
    for (const QString& expected : {QStringLiteral("Office-2"), QStringLiteral("Office-3")}) {
        QString name;
        bool isNew = false;
        ASSERT_TRUE(spaces()->createServerFromXml(
            serverElement(QStringLiteral("Office"), QStringLiteral("g-") + expected, QStringLiteral("klp://c.example")),
            name, false, &isNew));
        EXPECT_TRUE(isNew);
        EXPECT_EQ(name, expected);
    }
    EXPECT_EQ(serverNames(), QStringLiteral("Office,Office-2,Office-3"));
}

TEST_F(CSpaceManagerServersTest, aRegistrationDepotReplacesEveryEarlierOne)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Old cloud"), "srv-1", QStringLiteral("klp://a.example:443")));
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Office"), "srv-2", QStringLiteral("klp://o.example:443")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerFlags = 32 WHERE ID = 1")));
    m_World->reload();
    QString name = QStringLiteral("ignored");
    ASSERT_TRUE(spaces()->creatDepotFromRegServer(
        QByteArray("<?xml version=\"1.0\"?><document><RepositoryName>Cloud</RepositoryName><globalDepotID>srv-9</globalDepotID>"
                   "<HostUrl>klp://cloud.example</HostUrl></document>"),
        CServer::Flags(CServer::IsRegServerDepot | CServer::IsMyCloudServer), name, true));
    EXPECT_EQ(name, QStringLiteral("Cloud"));
    EXPECT_EQ(serverNames(), QStringLiteral("Office,Cloud"));
    EXPECT_EQ(spaces()->getDefaultServer(), QStringLiteral("Cloud"));
    EXPECT_TRUE(spaces()->haveRegServerDepot());
}

TEST_F(CSpaceManagerServersTest, theDefaultServerFollowsMarkSettingAndMode)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("A"), "srv-1", QStringLiteral("klp://a.example")));
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("B"), "srv-2", QStringLiteral("klp://b.example")));
    setSetting(CSetting::DefaultServer, QString());
    m_World->reload();
    // No mark and no setting: the first server is marked.
    EXPECT_EQ(spaces()->getDefaultServer(), QStringLiteral("A"));

    setSetting(CSetting::DefaultServer, QStringLiteral("B"));
    setSetting(CSetting::DefaultServerMode, QStringLiteral("default"));
    EXPECT_EQ(spaces()->getDefaultServer(), QStringLiteral("B"));
    setSetting(CSetting::DefaultServerMode, QStringLiteral("use-selected"));
    EXPECT_EQ(spaces()->getDefaultServer(), QStringLiteral("A"));

    // A setting naming no server is cleared, unless the user's choice is to
    // be ignored.
    setSetting(CSetting::DefaultServer, QStringLiteral("Gone"));
    setSetting(CSetting::DefaultServerMode, QStringLiteral("ignore-user"));
    spaces()->setDefaultServer(QString());
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::DefaultServer), QStringLiteral("Gone"));
    setSetting(CSetting::DefaultServerMode, QStringLiteral("default"));
    spaces()->setDefaultServer(QString());
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::DefaultServer), QString());

    // Two marks: the first stays.
    for (const quint32 id : {1u, 2u}) {
        const QSharedPointer<CServer> server = spaces()->debug_getServer(id, __FILE__, __LINE__);
        server->setMyCloudServer();
        server->unlockServer();
    }
    spaces()->setDefaultServer(QString());
    EXPECT_EQ(spaces()->getDefaultServer(), QStringLiteral("A"));
    const QSharedPointer<CServer> b = spaces()->getServerByName(QStringLiteral("B"));
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->isMyCloudServer());
    b->unlockServer();
}

TEST_F(CSpaceManagerServersTest, deletingWritesOneEntryWithoutTheAccessData)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1",
                                   QStringLiteral("klp://user:secret@a.example:443/base")));
    load(3, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-1")}});
    m_World->reload();
    EXPECT_FALSE(spaces()->deleteServer(0, 7));
    ASSERT_TRUE(spaces()->deleteServer(1, 7));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_server")).toInt(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log")).toInt(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Type || ',' || Flags || ',' || AddressID FROM tbl_log"))
                  .toString(),
              QStringLiteral("22,2,7"));
    const QString address = CTestSpaces::scalar(QStringLiteral("SELECT d.Detail FROM tbl_log l, tbl_logdetail d "
                                                               "WHERE d.ID = l.DetailID4"))
                                .toString();
    EXPECT_EQ(address, QStringLiteral("klp://a.example:443/base"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_logdetail WHERE Detail LIKE '%secret%'"))
                  .toInt(),
              0);
    EXPECT_FALSE(spaces()->getServerIds(false).contains(1));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT DepotGlobalID FROM tbl_space WHERE ID = 3")).toByteArray(),
              QByteArray("srv-1"));
}

TEST_F(CSpaceManagerServersTest, thePingGivesTheHostItsVersion)
{
    CLoopbackResponder responder;
    ASSERT_TRUE(responder.isListening());
    const QString host = QStringLiteral("kl2://127.0.0.1:%1").arg(responder.url().port());
    struct Case
    {
        const char* body;
        bool result;
        const char* version; // null: unchanged
    };
    const Case cases[] = {
        {"<harbourstock><intresult>0</intresult><sver>3.6.2</sver></harbourstock>", true, "3.6.2"},
        {"<harbourstock><intresult></intresult><sver>3.6.2</sver></harbourstock>", true, nullptr},
        {"<harbourstock><intresult>x</intresult><sver>3.6.2</sver></harbourstock>", false, nullptr},
        {"<harbourstock><intresult>-5</intresult><sver>3.6.2</sver></harbourstock>", true, nullptr},
        {"<harbourstock><intresult>0</intresult><sver>0.0.0</sver></harbourstock>", true, nullptr},
        // The version reader takes a missing patch as 0.
        {"<harbourstock><intresult>0</intresult><sver>3.6</sver></harbourstock>", true, "3.6.0"},
        {"<harbourstock><intresult>0</intresult><sver>three</sver></harbourstock>", false, nullptr},
        {"<!DOCTYPE html><html><body><p>Not here<br></body></html>", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        responder.setBody(QByteArray(c.body));
        CDBHost info;
        info.setRegistrationID(1);
        info.setUrl(url(host), QStringLiteral("alice"));
        info.setServerVersion(QStringLiteral("1.0.0"));
        bool changed = c.version == nullptr;
        CLogCapture log;
        EXPECT_EQ(spaces()->updateServerVersionNumber(info, changed), c.result) << c.body;
        EXPECT_EQ(changed, c.version != nullptr) << c.body;
        EXPECT_EQ(info.getServerVersion(), QString::fromLatin1(c.version ? c.version : "1.0.0")) << c.body;
    }
    EXPECT_EQ(responder.requestCount(), int(sizeof(cases) / sizeof(cases[0])));
    EXPECT_TRUE(responder.requestLines().first().contains("/vxas/p1_as/p1a/ping.xml"));

    // Hosts of other protocols are not pinged.
    for (const QString& other : {QStringLiteral("davs://127.0.0.1:%1/dav"), QStringLiteral("klp://127.0.0.1:%1")}) {
        CDBHost info;
        info.setRegistrationID(1);
        info.setUrl(url(other.arg(responder.url().port())), QStringLiteral("alice"));
        bool changed = true;
        EXPECT_TRUE(spaces()->updateServerVersionNumber(info, changed));
        EXPECT_FALSE(changed);
    }
    EXPECT_EQ(responder.requestCount(), int(sizeof(cases) / sizeof(cases[0])));
    CLogCapture log;
    CDBHost empty;
    bool changed = true;
    EXPECT_FALSE(spaces()->updateServerVersionNumber(empty, changed));
}

TEST_F(CSpaceManagerServersTest, lookUpsFindServersByWhatTheyHold)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("klp://a.example:443/base")));
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Home"), "srv-2", QStringLiteral("klp://h.example/x")));
    load(3, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-2")}});
    load(4, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-1")}});
    m_World->reload();
    EXPECT_EQ(spaces()->getServerNameByID(2), QStringLiteral("Home"));
    EXPECT_EQ(spaces()->getServerNameByGlobalID("srv-1"), QStringLiteral("Office"));
    EXPECT_EQ(spaces()->getServerNameByID(9), QString());
    // Repository, host and path decide; the port does not.
    EXPECT_EQ(spaces()->getServerIDByRepositoryID(9, QStringLiteral("klp://a.example:8443/base")), 1u);
    EXPECT_EQ(spaces()->getServerIDByRepositoryID(8, QStringLiteral("klp://a.example:443/base")), 0u);
    EXPECT_EQ(spaces()->getSpaceIDsByServerGlobalID(QStringLiteral("srv-2")), QList<quint32>{3});
    EXPECT_FALSE(spaces()->haveRegServerDepot());
    const QSharedPointer<CServer> office = spaces()->getServerByName(QStringLiteral("Office"));
    ASSERT_TRUE(office);
    EXPECT_EQ(office->getLockCount(), 1);
    office->unlockServer();
}

// A server change in one thread (its server held, then the database) and a
// server creation in another (visiting the servers, then a transaction)
// must both finish: the creation never waits for a server inside its
// transaction.
TEST_F(CSpaceManagerServersTest, changingAndCreatingServersAtOnceBothFinish)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("klp://a.example:443")));
    m_World->reload();
    std::atomic<int> step{0};
    std::atomic<bool> changed{false};
    CHelperThread changer([&] {
        const QSharedPointer<CServer> server = spaces()->debug_getServer(1, __FILE__, __LINE__);
        step = 1;
        CProgress::instance().notify();
        CProgress::instance().waitUntil([&] { return step.load() == 2; });
        changed = server->setServerParameters(QStringLiteral("Renamed"), CTransferUrl(), false);
        server->unlockServer();
    });
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return step.load() == 1; }));
    std::atomic<bool> created{false};
    QString name;
    CHelperThread creator([&] {
        created = spaces()->createServerFromXml(
            serverElement(QStringLiteral("Renamed"), QStringLiteral("srv-7"), QStringLiteral("klp://n.example")), name,
            false, nullptr);
    });
    // The creator waits for the held server before its transaction begins.
    ASSERT_TRUE(waitUntilBlocked(creator.tid()));
    step = 2;
    CProgress::instance().notify();
    EXPECT_TRUE(changer.join());
    EXPECT_TRUE(creator.join());
    EXPECT_TRUE(changed.load());
    EXPECT_TRUE(created.load());
    EXPECT_EQ(name, QStringLiteral("Renamed-2"));
}

// ---- Change messages from other members ----------------------------------------------------------------

namespace {

class CServerChangeMessageTest : public CSpaceManagerServersTest
{
protected:
    // Server srv-1 owned by "olga", Spaces 3 and 4 on it with "bob" an
    // administrator in both and "carol" a plain member; Space 5 on srv-2.
    void SetUp() override
    {
        CSpaceManagerServersTest::SetUp();
        ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("kl2s://a.example:443/b")));
        ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Other"), "srv-2", QStringLiteral("kl2s://o.example:443")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = 'olga' WHERE ID = 1")));
        for (const quint32 id : {3u, 4u}) {
            ASSERT_TRUE(m_World->addSpace(id, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-1")},
                                               {QStringLiteral("GlobalID"), QByteArray("SP") + QByteArray::number(id)},
                                               {QStringLiteral("URL"),
                                                QStringLiteral("kl2s://%1:key@a.example:443/b/s%1").arg(id)}}));
            ASSERT_TRUE(m_World->addMember(id, 20 + id * 100, QStringLiteral("bob"), 0x7FF, 0, QString()));
            ASSERT_TRUE(m_World->addMember(id, 30 + id * 100, QStringLiteral("carol"), 0x541, 0, QString()));
        }
        ASSERT_TRUE(m_World->addSpace(5, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-2")},
                                          {QStringLiteral("GlobalID"), QByteArray("SP5")},
                                          {QStringLiteral("URL"), QStringLiteral("kl2s://5:key@o.example:443/s5")}}));
        m_World->reload();
    }
    static QString spaceHost(quint32 id)
    {
        return spaces()->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__)->getSpaceURL().getHost();
    }
    static QString serverHost()
    {
        const QSharedPointer<CServer> server = spaces()->debug_getServer(1, __FILE__, __LINE__);
        const CServerUnlocker unlocker(server);
        return server->getServerURL().getHost();
    }
};

} // namespace

TEST_F(CServerChangeMessageTest, onlyTheOwnerOrAnActiveAdministratorMovesTheSpaces)
{
    struct Case
    {
        const char* sender;
        const char* url;
        QList<QByteArray> spaces;
        bool applied;
    };
    const QList<Case> cases = {
        {"carol", "kl2s://evil.example:443/b", {"SP3", "SP4"}, false},
        {"", "kl2s://evil.example:443/b", {"SP3"}, false},
        {"mallory", "kl2s://evil.example:443/b", {"SP3"}, false},
        // The owner, but away from TLS or to another protocol.
        {"olga", "kl2://evil.example:80/b", {"SP3"}, false},
        {"olga", "davs://evil.example/b", {"SP3"}, false},
        // An administrator naming only Spaces of another server.
        {"bob", "kl2s://evil.example:443/b", {"SP5"}, false},
        {"bob", "kl2s://new.example:443/b", {"SP3", "SP5"}, true},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        const CTransferUrl target = url(QString::fromLatin1(c.url));
        const bool servers = spaces()->setServerAccessInServers(QStringLiteral("srv-1"), target,
                                                                QString::fromLatin1(c.sender), c.spaces);
        const bool spacesMoved =
            spaces()->setServerAccessInSpaces("srv-1", c.spaces, target, QString::fromLatin1(c.sender));
        EXPECT_EQ(servers, c.applied) << c.sender << " " << c.url;
        EXPECT_EQ(spacesMoved, c.applied) << c.sender << " " << c.url;
        if (!c.applied) {
            EXPECT_EQ(serverHost(), QStringLiteral("a.example"));
            EXPECT_EQ(spaceHost(3), QStringLiteral("a.example"));
            // Refusals are logged without the address and its access data.
            for (const CCapturedRecord& record : log.records())
                EXPECT_FALSE(record.message.contains(QStringLiteral("evil"))) << record.message.toStdString();
        }
    }
    EXPECT_EQ(serverHost(), QStringLiteral("new.example"));
    EXPECT_EQ(spaceHost(3), QStringLiteral("new.example"));
    // The server record carries every Space of the server along; Space 5,
    // listed but on another server, stays.
    EXPECT_EQ(spaceHost(4), QStringLiteral("new.example"));
    EXPECT_EQ(spaceHost(5), QStringLiteral("o.example"));
}

TEST_F(CServerChangeMessageTest, aKickedAdministratorNoLongerCounts)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 5 WHERE ID = 420")));
    m_World->reload();
    CLogCapture log;
    EXPECT_FALSE(spaces()->setServerAccessInSpaces("srv-1", {"SP3", "SP4"}, url(QStringLiteral("kl2s://n.example:443/b")),
                                                   QStringLiteral("bob")));
    EXPECT_EQ(spaceHost(3), QStringLiteral("a.example"));
    // The owner needs no membership.
    EXPECT_TRUE(spaces()->setServerAccessInSpaces("srv-1", {"SP3", "SP4"}, url(QStringLiteral("kl2s://n.example:443/b")),
                                                  QStringLiteral("olga")));
    EXPECT_EQ(spaceHost(4), QStringLiteral("n.example"));
}

// ---- Statistics and the disk limit ---------------------------------------------------------------------

TEST_F(CSpaceManagerServersTest, statisticsComeFromAnOwnSpaceOfTheServer)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Cloud"), "srv-1", QStringLiteral("klp://c.example")));
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-1")},
                                                                    {QStringLiteral("SpaceOwner"), 310}});
    ASSERT_TRUE(space);
    m_World->reload();
    CSpaceStatistics::CStatisticValues values;
    values.insert(CSpaceStatistics::DepotDiskUsed, QVariant(quint64(12)));
    space->setStatisticValues(values, true);
    // Server 1 is the only one and so the default.
    EXPECT_EQ(spaces()->getStatisticsForMyCloudServer().get<quint64>(CSpaceStatistics::DepotDiskUsed, 0), 12u);
    EXPECT_EQ(spaces()->getStatisticsForServer("srv-9", false).getValues().size(), 0);

    m_Calls.clear();
    CLogCapture log;
    EXPECT_FALSE(spaces()->handleDepotLimitReached(QByteArray(), COptional<bool>(), true));
    EXPECT_TRUE(spaces()->handleDepotLimitReached("srv-9", COptional<bool>(), true));
    EXPECT_TRUE(spaces()->handleDepotLimitReached("srv-1", COptional<bool>(false), true));
}

TEST_F(CSpaceManagerServersTest, accessFilesAreImportedWhenTheSettingsAllowIt)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("klp://a.example:443")));
    m_World->reload();
    QTemporaryDir folder;
    const CPath file(folder.filePath(QStringLiteral("office.klsv")));
    {
        const QSharedPointer<CServer> office = spaces()->debug_getServer(1, __FILE__, __LINE__);
        ASSERT_TRUE(office);
        const CServerUnlocker unlocker(office);
        ASSERT_TRUE(office->exportDataToFile(file, true));
    }
    ASSERT_TRUE(spaces()->deleteServer(1, 0));
    QString name;
    setSetting(CSetting::EnableImportServer, QStringLiteral("false"));
    EXPECT_FALSE(spaces()->createServerFromFile(file, name));
    setSetting(CSetting::EnableImportServer, QStringLiteral("true"));
    m_World->account()->m_InboxUser = true;
    EXPECT_FALSE(spaces()->createServerFromFile(file, name));
    m_World->account()->m_InboxUser = false;
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_server")).toInt(), 0);
    ASSERT_TRUE(spaces()->createServerFromFile(file, name));
    EXPECT_EQ(name, QStringLiteral("Office"));
    // An access key file makes a company Depot.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerGlobalID FROM tbl_server")).toByteArray(),
              QByteArray("srv-1"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerFlags & 1 FROM tbl_server")).toInt(), 1);
}

TEST_F(CSpaceManagerServersTest, aTypedInServerGetsItsRowAndOneHostRecord)
{
    QSignalSpy changed(spaces(), &CSpaceManager::hostInfoChanged);
    quint32 id = 0;
    ASSERT_TRUE(spaces()->createServer(id, QStringLiteral("Mine"), url(QStringLiteral("klp://m.example:8443/base")), 50));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(spaces()->getServerNameByID(id), QStringLiteral("Mine"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerFlags FROM tbl_server WHERE ID = ?"), {id}).toInt(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerOwnerName FROM tbl_server WHERE ID = ?"), {id}).toString(),
              QStringLiteral("alice"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_host")).toInt(), 1);
    EXPECT_EQ(changed.size(), 1);
    const CDBHost host = spaces()->getHostInfo(QStringLiteral("klp://m.example:8443"));
    EXPECT_NE(host.getID(), 0u);
    EXPECT_EQ(host.getPollFrequency(), 60000);

    // A second server on the same host keeps the one record; the name is
    // not made unique here.
    quint32 second = 0;
    ASSERT_TRUE(spaces()->createServer(second, QStringLiteral("Mine"), url(QStringLiteral("klp://m.example:8443/other")), 0));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_host")).toInt(), 1);
    EXPECT_EQ(serverNames(), QStringLiteral("Mine,Mine"));
}

TEST_F(CSpaceManagerServersTest, aHostRecordThatASpaceCannotTakeIsNotKept)
{
    ASSERT_TRUE(m_World->addSpace(3));
    m_World->reload();
    CDBHost host;
    host.setRegistrationID(1);
    host.setUrl(url(QStringLiteral("klp://h.example")), QStringLiteral("alice"));
    bool changed = false;
    ASSERT_TRUE(CSpaceTest::failSpaceUpdates(true));
    {
        CLogCapture log;
        EXPECT_FALSE(spaces()->setHostInfo(QStringLiteral("klp://h.example"), {3}, host, changed, false));
    }
    ASSERT_TRUE(CSpaceTest::failSpaceUpdates(false));
    EXPECT_FALSE(changed);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_host")).toInt(), 0);
    EXPECT_EQ(spaces()->getHostInfo(QStringLiteral("klp://h.example")).getID(), 0u);

    ASSERT_TRUE(spaces()->setHostInfo(QStringLiteral("klp://h.example"), {3}, host, changed, false));
    EXPECT_TRUE(changed);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT HostID FROM tbl_space WHERE ID = 3")).toUInt(), host.getID());
    // Present: nothing more is written.
    bool again = false;
    EXPECT_TRUE(spaces()->setHostInfo(QStringLiteral("klp://h.example"), {3}, host, again, false));
    EXPECT_FALSE(again);
}

// A host record written for a Space (the database held, then the Space)
// while another thread holds that Space and reads its server's flags, which
// come from the host records: both finish, with the record in place.
TEST_F(CSpaceManagerServersTest, aHostRecordWrittenWhileTheSpaceIsReadForItsFlagsBothFinish)
{
    ASSERT_TRUE(m_World->addSpace(3));
    m_World->reload();
    std::atomic<int> step{0};
    std::atomic<bool> flagsRead{false};
    CHelperThread reader([&] {
        const QSharedPointer<CSpace> space = spaces()->debug_getSpace(3, CSpace::LK_Read, __FILE__, __LINE__);
        step = 1;
        CProgress::instance().notify();
        CProgress::instance().waitUntil([&] { return step.load() == 2; });
        space->getSpaceServerFlags();
        flagsRead = true;
        space->unlockSpace();
    });
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return step.load() == 1; }));
    CDBHost host;
    host.setRegistrationID(1);
    host.setUrl(url(QStringLiteral("kl2s://host.example:443")), QStringLiteral("alice"));
    std::atomic<bool> stored{false};
    CHelperThread writer([&] {
        bool changed = false;
        stored = spaces()->setHostInfo(QStringLiteral("kl2s://host.example:443"), {3}, host, changed, false);
    });
    // The writer waits for the Space the reader holds.
    ASSERT_TRUE(waitUntilBlocked(writer.tid()));
    step = 2;
    CProgress::instance().notify();
    EXPECT_TRUE(reader.join());
    EXPECT_TRUE(writer.join());
    EXPECT_TRUE(flagsRead.load());
    EXPECT_TRUE(stored.load());
    EXPECT_NE(spaces()->getHostInfo(QStringLiteral("kl2s://host.example:443")).getID(), 0u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT HostID FROM tbl_space WHERE ID = 3")).toUInt(),
              spaces()->getHostInfo(QStringLiteral("kl2s://host.example:443")).getID());
}
