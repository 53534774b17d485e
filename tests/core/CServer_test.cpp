// A host-server record: loading from its row, its Space flags, its XML forms
// and access files, and changing its name and address with the change notice
// to the members of its Spaces.
#include "CSpaceTestSupport.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "core/CServer.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "support/CTestTimeZone.h"

#include <QDomDocument>
#include <QTemporaryDir>

#include <ctime>

namespace {

// The messages the server queues for the registration server.
class CRecordingMessageQueue : public ARegistrationCalls
{
public:
    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag) override
    {
        EXPECT_TRUE(flag);
        m_Messages.append(message.staticCast<CChangeServerMessage>());
        return true;
    }
    QList<QSharedPointer<CChangeServerMessage>> m_Messages;
};

class CServerTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        m_Queue = std::make_shared<CRecordingMessageQueue>();
        CRegistrationCallsService::install(m_Queue);
    }
    void TearDown() override
    {
        CRegistrationCallsService::install(nullptr);
        CSpaceTest::TearDown();
    }

    // The server of the row as the manager hands it out; unlocked again.
    QSharedPointer<CServer> server(quint32 id)
    {
        const QSharedPointer<CServer> found = spaces()->debug_getServer(id, __FILE__, __LINE__);
        if (found)
            found->unlockServer();
        return found;
    }

    // The text elements the record writes into a Server element.
    static QDomElement exported(const CServer& server)
    {
        CEncryptedXMLWriter writer;
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("Server"));
        server.exportServerToXml(writer);
        writer.writeEndElement();
        writer.writeEndDocument();
        QDomDocument document;
        EXPECT_TRUE(document.setContent(writer.getUnencrypted()));
        return document.documentElement();
    }
    static QStringList childNames(const QDomElement& element)
    {
        QStringList names;
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            names.append(child.tagName());
        return names;
    }

    std::shared_ptr<CRecordingMessageQueue> m_Queue;
};

} // namespace

TEST_F(CServerTest, rowsThatCannotGiveAnAddressGiveNoServer)
{
    // An address that decrypts to nothing.
    QByteArray emptyUrl;
    CLocalCrypter crypter(QStringLiteral("alice"));
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, QByteArray(""), emptyUrl));
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("kl2s://a.example:443")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerURL = ? WHERE ID = 1"), {emptyUrl}));
    {
        CLogCapture log;
        EXPECT_TRUE(spaces()->debug_getServer(1, __FILE__, __LINE__).isNull());
        ASSERT_EQ(log.containing(QStringLiteral("Server URL is Empty")).size(), 1);
    }
    // Before any login the address cannot be decrypted.
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Home"), "srv-2", QStringLiteral("kl2s://b.example:443")));
    m_World->account()->m_UserName.clear();
    {
        CLogCapture log;
        EXPECT_TRUE(spaces()->debug_getServer(2, __FILE__, __LINE__).isNull());
        ASSERT_EQ(log.containing(QStringLiteral("No user name!")).size(), 1);
    }
    m_World->account()->m_UserName = QStringLiteral("alice");
    // Bytes that are no container of this installation.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerURL = x'00112233' WHERE ID = 2")));
    CLogCapture log;
    EXPECT_TRUE(spaces()->debug_getServer(2, __FILE__, __LINE__).isNull());
    EXPECT_EQ(log.containing(QStringLiteral("Decryption of Server URL Failed")).size(), 1);
}

TEST_F(CServerTest, spaceFlagsFollowTheServerAndTheHttpsSetting)
{
    struct Case
    {
        unsigned int serverFlags;
        const char* https;
        unsigned int spaceFlags;
    };
    const Case cases[] = {
        {8, "default", 2}, {8, "true", 3}, {8, "false", 0}, {16, "default", 4}, {16, "true", 7}, {16, "false", 4},
        {4, "default", 1},
    };
    for (const Case& c : cases) {
        setSetting(CSetting::EnableHttpsHostserver, QString::fromLatin1(c.https));
        EXPECT_EQ(static_cast<unsigned int>(CServer::getSpaceServerFlags(CServer::Flags(c.serverFlags))), c.spaceFlags)
            << c.serverFlags << " " << c.https;
    }
}

TEST_F(CServerTest, exportWritesOnlyWhatTheServerHas)
{
    CServer bare(0, CServer::None);
    QDomDocument document;
    document.setContent(QByteArray("<Server><RepositoryName>Depot</RepositoryName><globalDepotID>g</globalDepotID>"
                                   "<HostUrl>kl2s://h.example:443</HostUrl><OwnerName>bob</OwnerName></Server>"));
    ASSERT_TRUE(bare.importServerFromXml(document.documentElement()));
    EXPECT_EQ(childNames(exported(bare)),
              (QStringList{QStringLiteral("RepositoryName"), QStringLiteral("globalDepotID"), QStringLiteral("HostUrl"),
                           QStringLiteral("OwnerName"), QStringLiteral("RepositoryCreated")}));

    CServer local(0, CServer::Flags(1 + 4 + 32));
    ASSERT_TRUE(local.importServerFromXml(document.documentElement()));
    EXPECT_EQ(exported(local).firstChildElement(QStringLiteral("ServerFlags")).text(), QStringLiteral("4"));
    CServer marks(0, CServer::Flags(2 + 64));
    ASSERT_TRUE(marks.importServerFromXml(document.documentElement()));
    EXPECT_TRUE(exported(marks).firstChildElement(QStringLiteral("ServerFlags")).isNull());
}

// The creation time goes out as UTC without a zone and comes back as UTC,
// wherever the computer is.
TEST_F(CServerTest, creationTimeSurvivesRoundTripsInAnyTimeZone)
{
    const CTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("kl2s://a.example:443")));
    const QSharedPointer<CServer> stored = server(1);
    ASSERT_TRUE(stored);
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(qint64(1.0e12), Qt::UTC);
    EXPECT_EQ(stored->getCreationTime(), created);
    const QDomElement element = exported(*stored);
    EXPECT_EQ(element.firstChildElement(QStringLiteral("RepositoryCreated")).text(),
              QStringLiteral("09.09.2001 01:46:40"));

    CServer fromBackup(0, CServer::None);
    ASSERT_TRUE(fromBackup.importServerFromXml(element));
    EXPECT_EQ(fromBackup.getCreationTime().toMSecsSinceEpoch(), created.toMSecsSinceEpoch());
    EXPECT_EQ(exported(fromBackup).firstChildElement(QStringLiteral("RepositoryCreated")).text(),
              QStringLiteral("09.09.2001 01:46:40"));

    QTemporaryDir folder;
    const CPath file(folder.filePath(QStringLiteral("office.klsv")));
    ASSERT_TRUE(stored->exportDataToFile(file, false));
    CServer fromFile(0, CServer::None);
    ASSERT_TRUE(fromFile.importDataFromFile(file));
    EXPECT_EQ(fromFile.getCreationTime().toMSecsSinceEpoch(), created.toMSecsSinceEpoch());
}

TEST_F(CServerTest, accessFilesOpenForTheirAccountOrWithTheBuiltInKey)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1",
                                   QStringLiteral("kl2s://u:secret@a.example:443/base")));
    const QSharedPointer<CServer> stored = server(1);
    ASSERT_TRUE(stored);
    QTemporaryDir folder;
    const CPath personal(folder.filePath(QStringLiteral("personal.klsv")));
    const CPath key(folder.filePath(QStringLiteral("key.klsv")));
    ASSERT_TRUE(stored->exportDataToFile(personal, false));
    ASSERT_TRUE(stored->exportDataToFile(key, true));

    CServer mine(0, CServer::None);
    ASSERT_TRUE(mine.importDataFromFile(personal));
    EXPECT_EQ(mine.getServerName(), QStringLiteral("Office"));
    EXPECT_EQ(mine.getServerGlobalID(), QByteArray("srv-1"));
    EXPECT_EQ(mine.getServerURL().toLogicalProtocolString(CTransferUrl::AllComponents),
              QStringLiteral("kl2s://u:secret@a.example:443/base"));
    EXPECT_FALSE(mine.isCompanyDepot());

    m_World->account()->m_UserName = QStringLiteral("mallory");
    CServer other(0, CServer::None);
    {
        CLogCapture log;
        EXPECT_FALSE(other.importDataFromFile(personal));
    }
    CServer company(0, CServer::None);
    ASSERT_TRUE(company.importDataFromFile(key));
    EXPECT_TRUE(company.isCompanyDepot());
    EXPECT_EQ(company.getServerName(), QStringLiteral("Office"));
    m_World->account()->m_UserName = QStringLiteral("alice");
}

TEST_F(CServerTest, accessDocumentsChooseProtocolIdentityAndOwner)
{
    struct Case
    {
        const char* document;
        CTransferUrl::TLogicalProtocolType type;
        const char* scheme;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><document type=\"webdavs\"><RepositoryName>D</RepositoryName><HostUrl>https://d.example/dav</HostUrl>"
         "<RepositoryID>17</RepositoryID><OwnerName>a::b::c</OwnerName></document>",
         CTransferUrl::eDAV, "https"},
        {"<?xml version=\"1.0\"?><document type=\"klp\"><RepositoryName>K</RepositoryName><HostUrl>http://k.example/x</HostUrl>"
         "<RepositoryID>17</RepositoryID><OwnerName>a::b::c</OwnerName></document>",
         CTransferUrl::eKLP, "http"},
    };
    for (const Case& c : cases) {
        CServer record(0, CServer::None);
        ASSERT_TRUE(record.importServerFromBytes(QByteArray(c.document)));
        EXPECT_EQ(record.getServerURL().getType(), c.type);
        EXPECT_EQ(record.getServerURL().getScheme(), QString::fromLatin1(c.scheme));
        EXPECT_EQ(record.getServerGlobalID(), QByteArray("70efdf2ec9b086079795c442636b55fb"));
        EXPECT_EQ(record.getOwnerName(), QStringLiteral("a"));
        EXPECT_TRUE(record.getCreationTime().isValid());
    }
    // A text a backup file could not keep is refused.
    {
        CServer control(0, CServer::None);
        CLogCapture log;
        EXPECT_FALSE(control.importServerFromBytes(QByteArray("<?xml version=\"1.0\"?><document><RepositoryName>A\x14"
                                                              "B</RepositoryName><HostUrl>kl2s://c.example</HostUrl>"
                                                              "</document>")));
    }
    // Without repository a fresh global ID.
    CServer fresh(0, CServer::None);
    ASSERT_TRUE(fresh.importServerFromBytes(
        QByteArray("<?xml version=\"1.0\"?><document><RepositoryName>F</RepositoryName><HostUrl>kl2s://f.example</HostUrl></document>")));
    EXPECT_EQ(fresh.getServerGlobalID().size(), 32);

    // The backup reader cuts at the last "::"; a name without one stays.
    struct Owner
    {
        const char* text;
        const char* owner;
    };
    for (const Owner& o : {Owner{"a::b::c", "a::b"}, Owner{"user::server", "user"}, Owner{"plain", "plain"}}) {
        QDomDocument document;
        document.setContent(QStringLiteral("<Server><RepositoryName>B</RepositoryName><HostUrl>kl2s://b.example</HostUrl>"
                                           "<OwnerName>%1</OwnerName></Server>")
                                .arg(QString::fromLatin1(o.text)));
        CServer record(0, CServer::None);
        ASSERT_TRUE(record.importServerFromXml(document.documentElement()));
        EXPECT_EQ(record.getOwnerName(), QString::fromLatin1(o.owner));
    }
}

TEST_F(CServerTest, lockingTwiceFromOneThreadNeedsTwoUnlocks)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("kl2s://a.example:443")));
    const QSharedPointer<CServer> held = spaces()->debug_getServer(1, __FILE__, __LINE__);
    ASSERT_TRUE(held);
    held->debug_lockServer(__FILE__, __LINE__);
    EXPECT_EQ(held->getLockCount(), 2);
    held->unlockServer();
    std::atomic<bool> got{false};
    CHelperThread other([&] {
        const QSharedPointer<CServer> s = spaces()->debug_getServer(1, __FILE__, __LINE__);
        got = true;
        s->unlockServer();
    });
    ASSERT_TRUE(waitUntilBlocked(other.tid()));
    EXPECT_FALSE(got.load());
    {
        const CServerUnlockingPointer first{held};
        const CServerUnlockingPointer copy = first;
        EXPECT_EQ(copy->getServerID(), 1u);
    }
    EXPECT_TRUE(other.join());
    EXPECT_TRUE(got.load());
}

// ---- Changes and the change notice ---------------------------------------------------------------------

namespace {

class CServerChangeTest : public CServerTest
{
protected:
    // Server 1 with two Spaces on it, sharing the members bob and carol
    // and one member without user name; Space 5 lies on another server.
    void SetUp() override
    {
        CServerTest::SetUp();
        ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1",
                                       QStringLiteral("kl2s://u:pw@a.example:443/base")));
        ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Other"), "srv-2", QStringLiteral("kl2s://o.example:443")));
        for (const quint32 id : {3u, 4u}) {
            const QSharedPointer<CSpace> space =
                loadWithMember(id, 0x7FF,
                               {{QStringLiteral("DepotGlobalID"), QByteArray("srv-1")},
                                {QStringLiteral("URL"), QStringLiteral("kl2s://%1:key@a.example:443/base/sp%1").arg(id)}});
            ASSERT_TRUE(space);
            ASSERT_TRUE(m_World->addMember(id, 20 + id * 100, QStringLiteral("bob"), 0x541, 0, QString()));
            ASSERT_TRUE(m_World->addMember(id, 30 + id * 100, QStringLiteral("carol"), 0x1, 0, QString()));
            ASSERT_TRUE(m_World->addMember(id, 40 + id * 100, QString(), 0x1, 0, QString()));
        }
        load(5, {{QStringLiteral("DepotGlobalID"), QByteArray("srv-2")},
                 {QStringLiteral("URL"), QStringLiteral("kl2s://5:key@o.example:443/sp5")}});
        m_World->reload();
        m_Calls.clear();
    }
    static QString spaceUrl(quint32 id)
    {
        return CSpaceManager::instance()
            ->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__)
            ->getSpaceURL()
            // All but the query, which carries the Space's restore ID.
            .toLogicalProtocolString(CTransferUrl::UrlComponents(CTransferUrl::AllComponents ^ CTransferUrl::Query));
    }
    static CTransferUrl url(const char* text)
    {
        CTransferUrl result;
        result.setEncodedUrl(QByteArray(text));
        return result;
    }
};

} // namespace

TEST_F(CServerChangeTest, aNewAddressReachesTheSpacesAndTheActiveMembers)
{
    // A kicked member is told nothing: the address carries the server's
    // access data.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 5 WHERE ID IN (330, 430)")));
    m_World->reload();
    const QSharedPointer<CServer> office = spaces()->debug_getServer(1, __FILE__, __LINE__);
    ASSERT_TRUE(office);
    const CServerUnlocker unlocker(office);
    ASSERT_TRUE(office->setServerURL(url("kl2s://u:pw@b.example:8443/base"), true));

    EXPECT_EQ(office->getServerName(), QStringLiteral("Office"));
    EXPECT_EQ(CTransferUrl::fromLocalEncrypted(
                  CTestSpaces::scalar(QStringLiteral("SELECT ServerURL FROM tbl_server WHERE ID = 1")).toByteArray(),
                  QStringLiteral("alice"))
                  .toLogicalProtocolString(CTransferUrl::AllComponents),
              QStringLiteral("kl2s://u:pw@b.example:8443/base"));
    EXPECT_EQ(spaceUrl(3), QStringLiteral("kl2s://3:key@b.example:8443/base/sp3"));
    EXPECT_EQ(spaceUrl(4), QStringLiteral("kl2s://4:key@b.example:8443/base/sp4"));
    EXPECT_EQ(spaceUrl(5), QStringLiteral("kl2s://5:key@o.example:443/sp5"));

    // alice and bob once each, in the order of their addresses; the member
    // without user name and the kicked carol get nothing.
    QList<quint32> recipients;
    for (const auto& message : qAsConst(m_Queue->m_Messages)) {
        recipients.append(message->m_AddressID);
        EXPECT_EQ(message->m_ServerGlobalID, QByteArray("srv-1"));
        EXPECT_EQ(message->m_ServerUrl, QStringLiteral("kl2s://u:pw@b.example:8443/base"));
        EXPECT_EQ(message->m_GlobalSpaceIDs.size(), 2);
    }
    const QList<quint32> expected{
        CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = 'alice'")).toUInt(),
        CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = 'bob'")).toUInt()};
    QList<quint32> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(recipients, sorted);
}

TEST_F(CServerChangeTest, twoSpacesSharingMembersQueueOneMessagePerNamedMember)
{
    // Only the shared members: the local user of each Space is someone else.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_user WHERE ID IN (310, 410)")));
    m_World->reload();
    const QSharedPointer<CServer> office = spaces()->debug_getServer(1, __FILE__, __LINE__);
    ASSERT_TRUE(office);
    const CServerUnlocker unlocker(office);
    ASSERT_TRUE(office->setServerParameters(QString(), CTransferUrl(), true));
    ASSERT_EQ(m_Queue->m_Messages.size(), 2);
    for (const auto& message : qAsConst(m_Queue->m_Messages)) {
        EXPECT_EQ(message->m_GlobalSpaceIDs.size(), 2);
        EXPECT_NE(message->m_GlobalSpaceIDs.first(), message->m_GlobalSpaceIDs.last());
    }
}

TEST_F(CServerChangeTest, theCurrentAddressOnlyWritesTheBackup)
{
    const QSharedPointer<CServer> office = spaces()->debug_getServer(1, __FILE__, __LINE__);
    ASSERT_TRUE(office);
    const CServerUnlocker unlocker(office);
    ASSERT_TRUE(office->setServerParameters(QString(), office->getServerURL(), true));
    EXPECT_TRUE(m_Queue->m_Messages.isEmpty());
    EXPECT_EQ(m_Calls.calls(), QStringList{QStringLiteral("backup")});
}

// An address that cannot be encrypted, or a refused write, leaves the
// server, its row and its Spaces as they were, and nobody is told.
TEST_F(CServerChangeTest, aFailedChangeTouchesNothing)
{
    const QSharedPointer<CServer> office = spaces()->debug_getServer(1, __FILE__, __LINE__);
    ASSERT_TRUE(office);
    const CServerUnlocker unlocker(office);
    const QByteArray storedBefore =
        CTestSpaces::scalar(QStringLiteral("SELECT ServerURL FROM tbl_server WHERE ID = 1")).toByteArray();

    m_World->account()->m_UserName.clear();
    {
        CLogCapture log;
        EXPECT_FALSE(office->setServerParameters(QStringLiteral("Renamed"), url("kl2s://u:pw@evil.example/base"), true));
        EXPECT_EQ(log.containing(QStringLiteral("unable to crypt server url")).size(), 1);
    }
    m_World->account()->m_UserName = QStringLiteral("alice");

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER failServer BEFORE UPDATE ON tbl_server "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    {
        CLogCapture log;
        EXPECT_FALSE(office->setServerParameters(QStringLiteral("Renamed"), url("kl2s://u:pw@c.example/base"), true));
    }
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER failServer")));

    EXPECT_EQ(office->getServerName(), QStringLiteral("Office"));
    EXPECT_EQ(office->getServerURL().toLogicalProtocolString(CTransferUrl::AllComponents),
              QStringLiteral("kl2s://u:pw@a.example:443/base"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerName FROM tbl_server WHERE ID = 1")).toString(),
              QStringLiteral("Office"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerURL FROM tbl_server WHERE ID = 1")).toByteArray(),
              storedBefore);
    EXPECT_EQ(spaceUrl(3), QStringLiteral("kl2s://3:key@a.example:443/base/sp3"));
    EXPECT_TRUE(m_Queue->m_Messages.isEmpty());
    EXPECT_TRUE(m_Calls.calls().isEmpty());
}

TEST_F(CServerChangeTest, addSpacesMovesThemAndTellsTheMembers)
{
    const QSharedPointer<CServer> other = spaces()->debug_getServer(2, __FILE__, __LINE__);
    ASSERT_TRUE(other);
    const CServerUnlocker unlocker(other);
    EXPECT_TRUE(other->addSpaces(QList<quint32>(), true));
    EXPECT_TRUE(m_Queue->m_Messages.isEmpty());
    ASSERT_TRUE(other->addSpaces({3}, true));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT DepotGlobalID FROM tbl_space WHERE ID = 3")).toByteArray(),
              QByteArray("srv-2"));
    EXPECT_TRUE(spaceUrl(3).startsWith(QStringLiteral("kl2s://3:key@o.example:443/")));
    EXPECT_FALSE(m_Queue->m_Messages.isEmpty());
    EXPECT_FALSE(other->addSpaces({99}, false));
}
