#include "DBTestHelpers.h"
#include "RecordTestSupport.h"
#include "db/CDBAPI.h"
#include "db/CDBHost.h"
#include "kernel/CSettings.h"

namespace {

class CDBHostTest : public CRecordTest
{
protected:
    void TearDown() override
    {
        CSettings::instance()->removeSetting(CSetting::EnableHttpsHostserver);
        CRecordTest::TearDown();
    }
    static CTransferUrl url(const char* text)
    {
        CTransferUrl result;
        result.setEncodedUrl(QByteArray(text));
        return result;
    }
    static CDBHost stored(unsigned int registrationID, const char* address)
    {
        CDBHost host;
        host.setRegistrationID(registrationID);
        host.setUrl(url(address), QStringLiteral("anna"));
        EXPECT_TRUE(host.commitDB());
        return host;
    }
};

} // namespace

TEST_F(CDBHostTest, serverVersionIsSplitIntoNumbers)
{
    struct Case
    {
        const char* text;
        int major, minor, patch;
    };
    const Case cases[] = {{"4.6.8", 4, 6, 8}, {"5", 5, 0, 0}, {"4.x.1", 0, 0, 0}, {"", 0, 0, 0}};
    for (const Case& c : cases) {
        CDBHost host;
        host.setServerVersion(QLatin1String(c.text));
        EXPECT_EQ(host.getServerVersion(), QLatin1String(c.text));
        EXPECT_EQ(host.getServerVersionMajor(), c.major) << c.text;
        EXPECT_EQ(host.getServerVersionMinor(), c.minor) << c.text;
        EXPECT_EQ(host.getServerVersionPatch(), c.patch) << c.text;
    }
}

TEST_F(CDBHostTest, httpsSettingOverridesTheFlagsButNotTheColumn)
{
    CDBHost host = stored(1, "davo://h/");
    host.setFlags(CDBHostFlag::Flags(7));
    ASSERT_TRUE(host.commitDB());
    const QList<QPair<const char*, unsigned int>> cases{{"false", 4}, {"default", 7}};
    for (const auto& c : cases) {
        CSettings::instance()->setSetting(CSetting::EnableHttpsHostserver, c.first);
        EXPECT_EQ(unsigned(host.getFlags()), c.second) << c.first;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_host")).toUInt(), 7u);
    host.setFlags(CDBHostFlag::None);
    CSettings::instance()->setSetting(CSetting::EnableHttpsHostserver, "true");
    EXPECT_EQ(unsigned(host.getFlags()), 3u);
}

TEST_F(CDBHostTest, textFormAndEmptyRecord)
{
    CDBHost empty;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(empty.toString(), QStringLiteral("empty CDBHost"));
    EXPECT_FALSE(empty.isValid(false));
    EXPECT_TRUE(log.records().isEmpty());

    CDBHost host;
    host.setID(3);
    host.setRegistrationID(1);
    host.setHostName(QStringLiteral("h"));
    host.setServerVersion(QStringLiteral("4.6.8"));
    EXPECT_EQ(host.toString(),
              QStringLiteral("ID: 3 RID: 1 HN: h SV: 4.6.8 PF: 60000 SF: 5 ST: 0 RMA: 0 SMA: 0 Flags: 0"));
}

TEST_F(CDBHostTest, addressIsStoredEncryptedAndDecryptedOnce)
{
    const CDBHost host = stored(1, "davo://id:pw@h:8443/");
    const QByteArray column = scalar(QStringLiteral("SELECT URL FROM tbl_host")).toByteArray();
    EXPECT_FALSE(column.isEmpty());
    EXPECT_FALSE(column.contains("h:8443"));

    bool ok = false;
    const QList<CDBHost> hosts = CDBHost::getList(CDBAPI().getAllHostInfosDesc(1), &ok);
    ASSERT_EQ(hosts.size(), 1);
    const CDBHost loaded = hosts.first();
    {
        CLogCapture log(CLog::LL_Debug);
        EXPECT_TRUE(loaded.getUrl(QString()).isEmpty());
        EXPECT_FALSE(log.containing(QStringLiteral("!key.isEmpty()")).isEmpty());
    }
    EXPECT_EQ(loaded.getUrl(QStringLiteral("anna")), url("davo://id:pw@h:8443/"));
    // A copy sharing the data answers without the key.
    const CDBHost copy = loaded;
    EXPECT_EQ(copy.getUrl(QString()), url("davo://id:pw@h:8443/"));
}

TEST_F(CDBHostTest, validityNeedsAddressAndRegistration)
{
    CDBHost host;
    host.setRegistrationID(1);
    host.setHostName(QStringLiteral("h"));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(host.isValid(false));
    host.setUrl(url("klp://h/"), QStringLiteral("anna"));
    EXPECT_TRUE(host.isValid(false));
    EXPECT_FALSE(host.isValid(true));
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, host.toString()));
}

TEST_F(CDBHostTest, oneHostWithoutAddressDoesNotHideTheOthers)
{
    stored(1, "davo://a/");
    stored(1, "davo://b/");
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_host (RegistrationID, URL) VALUES (1, x'')")));
    bool ok = false;
    CLogCapture log(CLog::LL_Debug);
    const QList<CDBHost> hosts = CDBHost::getList(CDBAPI().getAllHostInfosDesc(1), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(hosts.size(), 2);
    EXPECT_GT(hosts.first().getID(), hosts.last().getID());
}

TEST_F(CDBHostTest, clockOffsetFollowsTheServer)
{
    CDBHost host;
    const long long now = QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
    host.setTimeDiffFromServerTime(now + 30);
    EXPECT_NEAR(double(host.getTimeDiff()), 30.0, 2.0);
    host.setTimeDiffFromServerTime(now - 30);
    EXPECT_NEAR(double(host.getTimeDiff()), -30.0, 2.0);
}
