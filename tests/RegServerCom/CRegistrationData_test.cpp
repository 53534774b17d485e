// The registration data: the server list in its stored and received forms,
// loading the registration from its row with the super-PIN data, the key
// repository's document and queued wipe-outs, and the stored accounts.
#include "RegServerCom/CLoginUser.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CWipeOutTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBAPI.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include "IniFile/CIniFile.h"
#include "db/CDBQuery.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const auto kDataRunning = [] { return true; };

QByteArray group(const char* name, const QByteArray& keys)
{
    return QByteArray("[") + name + "]\r\n" + keys + "\r\n";
}

class RegistrationDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.writeDistributor("code=acme\nreg-server-name=AcmeReg\n"
                                             "reg-server-url=http://acme.example/reg/\n"
                                             "ping-url=http://acme.example/ping.xml\n"));
        m_Settings = m_World.load();
        ASSERT_NE(m_Settings, nullptr);
    }

    static QByteArray encrypted(const QByteArray& plain)
    {
        QByteArray out;
        CStaticMasterCrypter crypter;
        EXPECT_TRUE(crypter.encrypt(kDataRunning, plain, out));
        return out;
    }

    CTestSettings m_World;
    CSettings* m_Settings = nullptr;
};

TEST_F(RegistrationDataTest, aReceivedListAlwaysHoldsTheDistributorsServer)
{
    CRegistrationData data;
    const QByteArray list = group("Other", "reg-server-url=http://other.example/reg/\r\nreg-ver=3.1.7");
    ASSERT_TRUE(data.unpackRegServerList(list, QStringLiteral("AcmeReg"), QStringLiteral("test"), false, false));
    EXPECT_TRUE(data.hasRegServer(QStringLiteral("Other")));
    EXPECT_TRUE(data.hasRegServer(QStringLiteral("AcmeReg")));
    EXPECT_EQ(data.getRegServerUrlList(QStringLiteral("AcmeReg")), QStringLiteral("http://acme.example/reg/"));
    EXPECT_EQ(data.getRegServerUrlByName(QStringLiteral("Nobody")).isValid(), false);
}

TEST_F(RegistrationDataTest, aListWithoutTheAccountsServerIsRefusedStrictlyOnly)
{
    CRegistrationData data;
    const QByteArray first = group("Mine", "reg-server-url=http://mine.example/reg/");
    ASSERT_TRUE(data.unpackRegServerList(first, QStringLiteral("Mine"), QStringLiteral("test"), false, false));
    const QByteArray other = group("Other", "reg-server-url=http://other.example/reg/");
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(data.unpackRegServerList(other, QStringLiteral("Mine"), QStringLiteral("server"), false, false));
    EXPECT_EQ(log.count(QStringLiteral("Reg Server List does not contain Reg Server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Rejected Reg Server List, from:")), 1);
    EXPECT_TRUE(data.hasRegServer(QStringLiteral("Mine")));
    EXPECT_FALSE(data.hasRegServer(QStringLiteral("Other")));

    EXPECT_TRUE(data.unpackRegServerList(encrypted(other), QStringLiteral("Mine"), QStringLiteral("- List From DB -"),
                                         true, true));
    EXPECT_TRUE(data.hasRegServer(QStringLiteral("Other")));
    EXPECT_FALSE(data.hasRegServer(QStringLiteral("Mine")));
}

TEST_F(RegistrationDataTest, aListWithoutServerUrlsIsCorrupted)
{
    CRegistrationData data;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(data.unpackRegServerList("<html>proxy says no</html>", QString(), QStringLiteral("server"), false,
                                          true));
    EXPECT_EQ(log.count(QStringLiteral("Corrupted Reg Server List, from:")), 1);
    EXPECT_EQ(log.count(QStringLiteral("proxy says no")), 1);
    // An answer of any size: the log holds its size and its beginning.
    const QByteArray huge = "<html>" + QByteArray(100000, 'x') + "end of the answer</html>";
    EXPECT_FALSE(data.unpackRegServerList(huge, QString(), QStringLiteral("server"), false, true));
    EXPECT_EQ(log.count(QStringLiteral("characters: 100030")), 1);
    EXPECT_EQ(log.count(QStringLiteral("<html>xxxxx")), 1);
    EXPECT_EQ(log.count(QStringLiteral("end of the answer")), 0);
    for (const CCapturedRecord& record : log.records())
        EXPECT_LT(record.message.size(), 1000);
    EXPECT_FALSE(data.unpackRegServerList("not encrypted", QString(), QStringLiteral("db"), true, true));
    EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt Reg Server List from database")), 1);
}

TEST_F(RegistrationDataTest, serverRecordsParseTheirUrlsAndVersion)
{
    struct Case
    {
        const char* name;
        QByteArray keys;
        bool valid;
        CServerVersionNumber version;
    } cases[] = {
        {"version", "reg-server-url=http://a.example/reg/\r\nreg-ver=3.1.7", true, CServerVersionNumber(3, 1, 7)},
        {"no version", "reg-server-url=http://a.example/reg/", true, CServerVersionNumber(0, 0, 0)},
        {"bad version", "reg-server-url=http://a.example/reg/\r\nreg-ver=three", false, CServerVersionNumber(0, 0, 0)},
        {"bad notification URL", "reg-server-url=http://a.example/reg/\r\nnotification-url=http://ok.example/|::bad",
         false, CServerVersionNumber(0, 0, 0)},
    };
    for (const Case& c : cases) {
        CIniFile ini(group("S", c.keys), CPath(), false, false);
        const CRegServerData server(QStringLiteral("S"), ini);
        EXPECT_EQ(server.isValid(), c.valid) << c.name;
        EXPECT_EQ(server.getVersionNumber(), c.version) << c.name;

        CRegistrationData data;
        EXPECT_EQ(data.unpackRegServerList(group("S", c.keys), QStringLiteral("S"), QStringLiteral("t"), false, false),
                  c.valid)
            << c.name;
    }
    CRegServerData server;
    EXPECT_TRUE(server.setServerVersionNumber(CServerVersionNumber(1, 2, 3)));
    EXPECT_FALSE(server.setServerVersionNumber(CServerVersionNumber(1, 2, 3)));
}

TEST_F(RegistrationDataTest, urlsAreChosenRoundRobin)
{
    CRegistrationData data;
    const QByteArray list = group("S", "reg-server-url=http://a.example/r/|http://b.example/r/|http://c.example/r/");
    ASSERT_TRUE(data.unpackRegServerList(list, QStringLiteral("S"), QStringLiteral("t"), false, false));
    QSet<QString> seen;
    for (int i = 0; i < 3; ++i)
        seen.insert(data.getRegServerUrlByName(QStringLiteral("S")).getHost());
    EXPECT_EQ(seen, (QSet<QString>{QStringLiteral("a.example"), QStringLiteral("b.example"),
                                   QStringLiteral("c.example")}));

    // The setting forces the scheme of every registration URL.
    ASSERT_TRUE(m_Settings->setSetting(CSetting::EnableHttpsRegserver, "true"));
    EXPECT_EQ(data.getRegServerUrlByName(QStringLiteral("S")).getScheme(), QStringLiteral("https"));
}

TEST_F(RegistrationDataTest, theStoredListRoundTrips)
{
    CRegistrationData data;
    const QByteArray list = group("S", "reg-server-url=http://a.example/r/\r\nping-url=http://a.example/p\r\n"
                                       "reg-ver=2.0.1");
    ASSERT_TRUE(data.unpackRegServerList(list, QStringLiteral("S"), QStringLiteral("t"), false, false));
    const QByteArray packed = data.packRegServerList();
    EXPECT_FALSE(packed.contains("reg-server-url"));
    CRegistrationData back;
    ASSERT_TRUE(back.unpackRegServerList(packed, QStringLiteral("S"), QStringLiteral("- List From DB -"), true, true));
    const QList<CRegServerData> servers = back.getRegServerList();
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(back.getRegServerUrlList(QStringLiteral("S")), QStringLiteral("http://a.example/r/"));
    for (const CRegServerData& server : servers) {
        if (server.getRegServerName() == QLatin1String("S"))
            EXPECT_EQ(server.getVersionNumber(), CServerVersionNumber(2, 0, 1));
    }
}

TEST_F(RegistrationDataTest, aDeviceNeedsANumberAndASecret)
{
    CRegistrationData data;
    data.setLocalUserPasswordMD5(QStringLiteral("hash"));
    EXPECT_FALSE(data.isDeviceValid());
    data.setRegServerDeviceID(5);
    EXPECT_TRUE(data.isDeviceValid());
    data.setLocalUserPasswordMD5(QString());
    EXPECT_FALSE(data.isDeviceValid());
}

// ---- Rows -------------------------------------------------------------------------------

class RegistrationRowsTest : public RegistrationDataTest
{
protected:
    class CRecordingRepository : public CRegRepository
    {
    public:
        void regDataLoaded(const QByteArray& data) override { m_Loaded.append(data); }
        QList<QByteArray> m_Loaded;
    };

    void SetUp() override
    {
        RegistrationDataTest::SetUp();
        ASSERT_TRUE(m_Database.createSchemaFromCopy());
        CRegRepository::install(&m_Repository);
        CWipeOutTask::setHandler([this](unsigned int id) { m_WipedOut.append(id); });
        // The signals an earlier test queued to the switchboard arrive now,
        // not under this test's spies.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    void TearDown() override
    {
        CWipeOutTask::setHandler(nullptr);
        CRegRepository::install(nullptr);
    }

    unsigned int insertRow(const QString& userName, CLoginData::CurrentFlags current, const QByteArray& list,
                           const QByteArray& repo = QByteArray())
    {
        CLoginData record;
        record.setRegUserName(userName);
        record.setRegServerName(QStringLiteral("AcmeReg"));
        record.setLocalUserPasswordMD5(QStringLiteral("md5-") + userName);
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertRegistration(id, userName, QString(), current, record.packLoginData(),
                                                list.isNull() ? QByteArray("") : list, repo));
        return id;
    }

    CTestDatabase m_Database;
    CTestSuperPin m_Pin;
    CRecordingRepository m_Repository;
    QList<unsigned int> m_WipedOut;
};

TEST_F(RegistrationRowsTest, theCurrentRowLoadsWithItsRepositoryDocument)
{
    insertRow(QStringLiteral("old"), CLoginData::CF_None, QByteArray());
    const unsigned int wiped = insertRow(QStringLiteral("gone"), CLoginData::CF_Current | CLoginData::CF_WipedOut,
                                         QByteArray());
    const unsigned int id = insertRow(QStringLiteral("alice"), CLoginData::CF_Current, "broken list", "repo-doc");
    QSignalSpy changed(CSwitchBoard::instance(), &CSwitchBoard::doRegistrationChanged);
    CRegServer* client = CRegServer::instance();
    CPhrase phrase;
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(client->loadRegistrationData(phrase));
    EXPECT_EQ(client->getRegUserName(), QStringLiteral("alice"));
    EXPECT_EQ(client->getRegistrationID(), id);
    EXPECT_EQ(client->getLoadedRegistrationID(), id);
    EXPECT_EQ(m_WipedOut, QList<unsigned int>{wiped});
    EXPECT_EQ(m_Repository.m_Loaded, QList<QByteArray>{QByteArray("repo-doc")});
    // The broken list is logged and fails nothing.
    EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt Reg Server List from database")), 1);
    ASSERT_TRUE(changed.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(RegistrationRowsTest, superPinDataSetTheStatusBeforeTheLoginDataAreRead)
{
    ASSERT_TRUE(m_Pin.unlock());
    CLoginData sealed;
    sealed.setRegUserName(QStringLiteral("sealed"));
    sealed.setShadowKey(QStringLiteral("hidden"));
    unsigned int id = 0;
    ASSERT_TRUE(CDBAPI().insertRegistration(id, QStringLiteral("sealed"), QString(), CLoginData::CF_Current,
                                            sealed.packLoginData(), QByteArray(""), QByteArray()));
    ASSERT_TRUE(CDBAPI().updateSuperPinData(id, "{\"s-pin-hash-salt\":\"c2FsdA==\"}"));
    CSuperPIN::instance()->reset();
    CPhrase phrase;
    CRegServer* client = CRegServer::instance();
    ASSERT_TRUE(client->loadRegistrationData(phrase));
    EXPECT_EQ(CSuperPIN::instance()->getEncryptionStatus(), CSuperPIN::ENC_Locked);
    EXPECT_EQ(client->getRegUserName(), QStringLiteral("sealed"));
    EXPECT_TRUE(client->getShadowKey().isEmpty());
    EXPECT_GT(client->getSecureDataLen(), 0);
}

TEST_F(RegistrationRowsTest, undecryptableSuperPinDataFailTheLoadFirst)
{
    const unsigned int id = insertRow(QStringLiteral("bob"), CLoginData::CF_Current, QByteArray());
    ASSERT_TRUE(CTestDatabase::exec(
        QStringLiteral("UPDATE tbl_registration SET SuperPinData = X'0102030405' WHERE ID = %1").arg(id)));
    CRegServer* client = CRegServer::instance();
    client->setRegUserName(QStringLiteral("before"));
    CLogCapture log(CLog::LL_Debug);
    CPhrase phrase;
    EXPECT_FALSE(client->loadRegistrationData(phrase));
    EXPECT_EQ(log.count(QStringLiteral("Unable to decrypt local super pin data")), 1);
    EXPECT_EQ(client->getRegUserName(), QStringLiteral("before"));
    EXPECT_TRUE(m_Repository.m_Loaded.isEmpty());
}

TEST_F(RegistrationRowsTest, storedAccountsSkipWipedOutAndUnreadableRows)
{
    insertRow(QStringLiteral("one"), CLoginData::CF_Current, QByteArray());
    insertRow(QStringLiteral("gone"), CLoginData::CF_Current | CLoginData::CF_WipedOut, QByteArray());
    unsigned int broken = 0;
    ASSERT_TRUE(CDBAPI().insertRegistration(broken, QStringLiteral("broken"), QString(), CLoginData::CF_None,
                                            QByteArray("\x02no document", 12), QByteArray(""), QByteArray()));
    CLoginUserList list;
    list.loadList();
    ASSERT_EQ(list.users().size(), 1);
    EXPECT_EQ(list.users().first().getRegUserName(), QStringLiteral("one"));
    EXPECT_EQ(list.internalCount(), 1);
    EXPECT_FALSE(list.enableUserPicker());

    // Two entries of one row: equal hashes, different records.
    CDBQuery query = CDBAPI().getRegistration(list.users().first().getRegID());
    ASSERT_TRUE(query.next());
    CLoginUser a, b;
    ASSERT_TRUE(a.loadLoginUserFromQuery(query));
    ASSERT_TRUE(b.loadLoginUserFromQuery(query));
    EXPECT_FALSE(a == b);
    EXPECT_EQ(qHash(a), qHash(b));
    const CLoginUser copy = a;
    EXPECT_TRUE(copy == a);
}

TEST_F(RegistrationRowsTest, thePickerOffersTwoAccountsOrAnExternalOne)
{
    struct Case
    {
        int internal, external;
        bool picker;
    } cases[] = {{1, 0, false}, {2, 0, true}, {1, 1, true}, {0, 1, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("DELETE FROM tbl_registration")));
        for (int i = 0; i < c.internal + c.external; ++i) {
            CLoginData record;
            record.setRegUserName(QStringLiteral("u%1").arg(i));
            record.setUseAuthService(i >= c.internal);
            unsigned int id = 0;
            ASSERT_TRUE(CDBAPI().insertRegistration(id, record.getRegUserName(), QString(), CLoginData::CF_None,
                                                    record.packLoginData(), QByteArray(""), QByteArray()));
        }
        CLoginUserList list;
        list.loadList();
        EXPECT_EQ(list.internalCount(), c.internal);
        EXPECT_EQ(list.externalCount(), c.external);
        EXPECT_EQ(list.enableUserPicker(), c.picker) << c.internal << "+" << c.external;
    }
}

TEST_F(RegistrationRowsTest, theDeviceIsNamedByTheHost)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(CRegServer::getDeviceName(), QString::fromLocal8Bit(host));
    CSettings::DevCat category = -1;
    QString name, platform;
    ASSERT_TRUE(m_Settings->setSetting(CSetting::InstallationType, "PortableApps"));
    CRegServer::getLocalDeviceDetails(category, name, platform);
    EXPECT_EQ(name, QString::fromLocal8Bit(host));
    EXPECT_FALSE(platform.isEmpty());
}

} // namespace
