#include "DBTestHelpers.h"
#include "RecordTestSupport.h"
#include "db/CDBAPI.h"
#include "db/CDBHost.h"

namespace {

class CDBAPIHostsTest : public CRecordTest
{
protected:
    static QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }
    static QByteArray encryptedUrl(const char* text, const QString& user)
    {
        CTransferUrl url;
        url.setEncodedUrl(QByteArray(text));
        return CTransferUrl::toLocalEncrypted(url, user);
    }
    static void addRegistration(unsigned int id, const QString& name)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_registration (ID, UserRegName, Current, LoginData, "
                                        "RegServerList) VALUES (%1, '%2', 0, x'00', x'00')")
                             .arg(id)
                             .arg(name)));
    }
    static void addSpace(unsigned int id, unsigned int registrationID, const QString& urlHex, unsigned int hostID = 0)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, HostID, Phase, Mode, GlobalID, "
                                        "OriginalName, SpaceKey, URL, CreationTime) VALUES (%1, %2, %3, 5, 0, 'S%1', "
                                        "'s', x'00', %4, 0.0)")
                             .arg(id)
                             .arg(registrationID)
                             .arg(hostID)
                             .arg(urlHex)));
    }
    static void addServer(unsigned int registrationID, const QString& urlHex, unsigned int flags,
                          const QString& publicKeyID)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_server (RegistrationID, ServerName, ServerGlobalID, ServerURL, "
                                        "CreationTime, RepositoryID, PublicKeyID, ServerFlags, LogPageSize) VALUES "
                                        "(%1, 's', '%2', %3, 0.0, 1, '%2', %4, 0)")
                             .arg(registrationID)
                             .arg(publicKeyID)
                             .arg(urlHex)
                             .arg(flags)));
    }
    static void addMeta(unsigned int spaceID, const QString& name, const QString& value)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName, SpaceMetaValue) VALUES "
                                        "(%1, '%2', '%3')")
                             .arg(spaceID)
                             .arg(name, value)));
    }
    static QString literal(const char* url, const QString& user)
    {
        return QStringLiteral("x'%1'").arg(hex(encryptedUrl(url, user)));
    }
    static QList<CDBHost> hostsOf(unsigned int registrationID)
    {
        bool ok = false;
        return CDBHost::getList(CDBAPI().getAllHostInfosDesc(registrationID), &ok);
    }
    static unsigned int hostOf(unsigned int spaceID)
    {
        return scalar(QStringLiteral("SELECT HostID FROM tbl_space WHERE ID = %1").arg(spaceID)).toUInt();
    }
};

} // namespace

TEST_F(CDBAPIHostsTest, spacesOnOneServerShareOneHost)
{
    addRegistration(1, QStringLiteral("anna"));
    addSpace(1, 1, literal("davo://sid1:pw@h.example:8443/a", QStringLiteral("anna")));
    addSpace(2, 1, literal("davo://sid2:pw@h.example:8443/b", QStringLiteral("anna")));
    addSpace(3, 1, QStringLiteral("'-'"));
    addSpace(4, 1, QStringLiteral("x'2D'"), 9);
    addServer(1, literal("davo://h.example:8443/srv", QStringLiteral("anna")), 8, QStringLiteral("key-1"));
    addMeta(1, QStringLiteral("com.keldarine.host-snapshot-threshold"), QStringLiteral("77"));
    addMeta(2, QStringLiteral("com.keldarine.depot-status"), QStringLiteral("x"));
    addMeta(2, QStringLiteral("other"), QStringLiteral("y"));

    ASSERT_TRUE(CDBAPI().createHostsFromStatistics({{1, qMakePair(5u, 30000LL)}, {2, qMakePair(5u, 30000LL)}}));
    const QList<CDBHost> hosts = hostsOf(1);
    ASSERT_EQ(hosts.size(), 1);
    const CDBHost host = hosts.first();
    EXPECT_EQ(host.getUrl(QStringLiteral("anna")).toLogicalProtocolString(CTransferUrl::AllComponents),
              QStringLiteral("davo://h.example:8443"));
    EXPECT_EQ(host.getHostName(), QStringLiteral("key-1"));
    EXPECT_EQ(host.getPollFrequency(), 30000);
    EXPECT_EQ(host.getSnapshotThreshold(), 77);
    EXPECT_EQ(unsigned(host.getStoredFlags()), 1u | 2u | 4u);
    EXPECT_EQ(hostOf(1), host.getID());
    EXPECT_EQ(hostOf(2), host.getID());
    EXPECT_EQ(hostOf(3), 0u);
    EXPECT_EQ(hostOf(4), 9u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(SpaceMetaName) FROM tbl_spacemeta")).toString(),
              QStringLiteral("other"));
}

TEST_F(CDBAPIHostsTest, aSpaceMetaOfZeroClearsTheServersHttpsFlag)
{
    addRegistration(1, QStringLiteral("anna"));
    addSpace(1, 1, literal("davo://h/a", QStringLiteral("anna")));
    addServer(1, literal("davo://h/", QStringLiteral("anna")), 8, QStringLiteral("k"));
    addMeta(1, QStringLiteral("com.keldarine.host-use-https"), QStringLiteral("0"));
    ASSERT_TRUE(CDBAPI().createHostsFromStatistics({}));
    const QList<CDBHost> hosts = hostsOf(1);
    ASSERT_EQ(hosts.size(), 1);
    EXPECT_FALSE(hosts.first().getStoredFlags().testFlag(CDBHostFlag::HttpsUsedByClients));
    EXPECT_EQ(hosts.first().getPollFrequency(), 60000);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_spacemeta WHERE SpaceMetaName LIKE "
                                    "'com.keldarine.host-%'"))
                  .toInt(),
              0);
}

TEST_F(CDBAPIHostsTest, anUndecryptableAddressDoesNotHideTheAccountsOtherHosts)
{
    addRegistration(1, QStringLiteral("anna"));
    addSpace(1, 1, literal("davo://good/a", QStringLiteral("anna")));
    addSpace(2, 1, literal("davo://bad/a", QStringLiteral("someone else")));
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(CDBAPI().createHostsFromStatistics({}));
    EXPECT_EQ(count(QStringLiteral("tbl_host")), 2);
    const QList<CDBHost> hosts = hostsOf(1);
    ASSERT_EQ(hosts.size(), 1);
    EXPECT_EQ(hosts.first().getUrl(QStringLiteral("anna")).getHost(), QStringLiteral("good"));
}

TEST_F(CDBAPIHostsTest, hostsOfSpacesOfAnotherAccountAreCleared)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_host (ID, RegistrationID, URL) VALUES (5, 1, x'01'), (6, 1, "
                                    "x'01'), (7, 2, x'01')")));
    addSpace(1, 2, QStringLiteral("x'00'"), 5);
    addSpace(2, 1, QStringLiteral("x'00'"), 5);
    addSpace(3, 2, QStringLiteral("x'00'"), 7);
    ASSERT_TRUE(CDBAPI().clearBrokenHostEntries());
    EXPECT_EQ(hostOf(1), 0u);
    EXPECT_EQ(hostOf(2), 0u);
    EXPECT_EQ(hostOf(3), 7u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(ID) FROM tbl_host")).toString(), QStringLiteral("7"));
}

TEST_F(CDBAPIHostsTest, withoutBrokenHostsNothingChanges)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_host (ID, RegistrationID, URL) VALUES (5, 1, x'01'), (6, 1, "
                                    "x'01')")));
    addSpace(1, 1, QStringLiteral("x'00'"), 5);
    ASSERT_TRUE(CDBAPI().clearBrokenHostEntries());
    EXPECT_EQ(count(QStringLiteral("tbl_host")), 2);
}
