// The statistics poller: when a host is due, how long the task waits, and
// what a statistics document does to the host record and to real Spaces,
// including what an unverified reply may not change.
#include "transfer/CStatisticsPollerTask.h"

#include "IniFile/CXMLReader.h"
#include "core/CSpaceStatistics.h"
#include "core/CSpaceUser.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <gtest/gtest.h>

namespace {

const char kUrl[] = "kl2://127.0.0.1:9/base";

CDBHost hostWith(long long frequency, long long factor, long long lastPoll, bool failed)
{
    CDBHost host;
    host.setPollFrequency(frequency);
    host.setStatisticFactor(factor);
    host.setLastStatisticsPoll(lastPoll);
    host.setStatisticsPollerFlag(failed);
    return host;
}

QString document(const QString& hostChildren, const QString& spaces)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><keldarine><errorcode>0</errorcode><host>%1</host>"
                          "<spacelist>%2</spacelist></keldarine>")
        .arg(hostChildren, spaces);
}

struct CSettingText
{
    explicit CSettingText(const char* value)
    {
        m_Previous = CSettings::instance()->getSettingAsString(CSetting::EnableHttpsHostserver);
        CSettings::instance()->setSetting(CSetting::EnableHttpsHostserver, value);
    }
    ~CSettingText() { CSettings::instance()->setSetting(CSetting::EnableHttpsHostserver, m_Previous); }
    QString m_Previous;
};

class StatisticsPoller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addSpace(1, {{QStringLiteral("URL"), QStringLiteral("kl2://42:pw@127.0.0.1:9/base")}}));
        ASSERT_TRUE(m_World.addSpace(2, {{QStringLiteral("URL"), QStringLiteral("kl2://43:pw@127.0.0.1:9/base")}}));
        m_World.reload();
        m_Task = CTask::create<CStatisticsPollerTask>();
        CTransferUrl url;
        url.setEncodedUrl(kUrl);
        m_Host.setRegistrationID(1);
        m_Host.setUrl(url, m_World.account()->m_UserName);
        m_Host.setPollFrequency(60000);
        m_Host.setStatisticFactor(5);
    }
    void TearDown() override { delete m_Task; }

    int evaluate(const QString& xml, bool verifiedTls, const QHash<quint64, quint32>& spaces = {})
    {
        CXMLReader reader;
        EXPECT_TRUE(reader.loadInXMLByString(xml));
        return m_Task->evaluateStatistics(reader, spaces, m_Host, ATransfer(), verifiedTls, [] { return true; });
    }

    CTestSpaces m_World;
    CStatisticsPollerTask* m_Task = nullptr;
    CDBHost m_Host;
};

} // namespace

TEST(StatisticsPollerRules, boolStringsAreExact)
{
    EXPECT_EQ(boolStringToInt(QStringLiteral("true")), 1);
    EXPECT_EQ(boolStringToInt(QStringLiteral("false")), 0);
    EXPECT_EQ(boolStringToInt(QStringLiteral("True")), -1);
    EXPECT_EQ(boolStringToInt(QStringLiteral("default")), -1);
    EXPECT_EQ(boolStringToInt(QString()), -1);
}

TEST(StatisticsPollerRules, hostsAreDueByTheirIntervalAndLastOutcome)
{
    const qint64 now = 1700000000000;
    using T = CStatisticsPollerTask;
    // 20000 ms x 5 is below the floor.
    EXPECT_EQ(T::statisticsInterval(hostWith(20000, 5, 0, false)), 120000);
    EXPECT_EQ(T::statisticsInterval(hostWith(60000, 5, 0, false)), 300000);

    const struct
    {
        const char* what;
        CDBHost host;
        int spaces;
        bool kl2;
        bool webportal;
        bool due;
    } cases[] = {
        {"failed 3 min ago", hostWith(60000, 5, now - 180000, true), 1, true, false, true},
        {"good 3 min ago, Z 5 min", hostWith(60000, 5, now - 180000, false), 1, true, false, false},
        {"good 5 min ago, Z 5 min", hostWith(60000, 5, now - 300000, false), 1, true, false, true},
        {"never polled", hostWith(60000, 5, 0, false), 1, false, false, true},
        {"klp without Spaces, never polled", hostWith(60000, 5, 0, false), 0, false, false, false},
        {"kl2 without Spaces at start", hostWith(60000, 5, 0, false), 0, true, false, true},
        {"kl2 without Spaces, 23 h", hostWith(60000, 5, now - 23 * 3600000LL, false), 0, true, false, false},
        {"kl2 without Spaces, a day", hostWith(60000, 5, now - 24 * 3600000LL, false), 0, true, false, true},
        {"kl2 failed an hour ago", hostWith(60000, 5, now - 3600000, true), 0, true, false, false},
        {"kl2 failed an hour ago, web portal", hostWith(60000, 5, now - 3600000, true), 0, true, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T::isHostDue(c.host, c.spaces, c.kl2, now, c.webportal), c.due) << c.what;

    // Not yet due: the rest of Z, never under 20 s.
    EXPECT_EQ(T::pauseUntilDue(hostWith(60000, 5, now - 180000, false), now), 120000);
    EXPECT_EQ(T::pauseUntilDue(hostWith(60000, 5, now - 295000, false), now), 20000);
}

TEST_F(StatisticsPoller, theTaskIsMadeAsTheQueuesExpectIt)
{
    EXPECT_EQ(m_Task->getTaskType(), CTask::T_StatisticsPoller);
    EXPECT_EQ(m_Task->getTaskName(), QStringLiteral("CStatisticsPollerTask"));
    EXPECT_EQ(m_Task->getExpiry(), -1);
}

TEST_F(StatisticsPoller, hostValuesAndTheirOlderNames)
{
    EXPECT_EQ(evaluate(QStringLiteral("<?xml version=\"1.0\"?><keldarine><host/></keldarine>"), true),
              CStatisticsPollerTask::kUnusableReply);
    EXPECT_EQ(m_Host.getPollFrequency(), 60000);

    ASSERT_EQ(evaluate(document(QStringLiteral("<sver>3.7.5</sver><pfreq>0</pfreq><interval>90</interval>"
                                               "<sfact>7</sfact><sshot>12</sshot><rnmad>x</rnmad><snq>true</snq>"
                                               "<pcac>TRUE</pcac><pubpre/>"),
                                QString()),
                       true),
              0);
    EXPECT_EQ(m_Host.getPollFrequency(), 90000);
    EXPECT_EQ(m_Host.getStatisticFactor(), 7);
    EXPECT_EQ(m_Host.getSnapshotThreshold(), 12);
    EXPECT_EQ(m_Host.getDefaultReadConfirmationMaxAge(), 0);
    EXPECT_EQ(m_Host.getServerVersionMinor(), 7);
    const CDBHostFlag::Flags flags = m_Host.getStoredFlags();
    EXPECT_TRUE(flags.testFlag(CDBHostFlag::PITSnapshots));
    EXPECT_FALSE(flags.testFlag(CDBHostFlag::ProxyCaching));
    EXPECT_TRUE(flags.testFlag(CDBHostFlag::PublicUrlPrefix));

    // No number anywhere: frequency and factor stay.
    ASSERT_EQ(evaluate(document(QStringLiteral("<pfreq>abc</pfreq><statisticfactor>0</statisticfactor>"), QString()),
                       true),
              0);
    EXPECT_EQ(m_Host.getPollFrequency(), 90000);
    EXPECT_EQ(m_Host.getStatisticFactor(), 7);
}

TEST_F(StatisticsPoller, httpsFlagsFollowTheSettingAndTheReplysOrigin)
{
    const auto httpsFlags = [this] {
        const CDBHostFlag::Flags flags = m_Host.getStoredFlags();
        return QPair<bool, bool>(flags.testFlag(CDBHostFlag::HttpsUsedByClients),
                                 flags.testFlag(CDBHostFlag::UseHttpsForPublish));
    };
    const QString on = document(QStringLiteral("<scp>true</scp><spub>true</spub>"), QString());
    const QString off = document(QStringLiteral("<scp>false</scp><spub>false</spub>"), QString());
    {
        CSettingText setting("default");
        ASSERT_EQ(evaluate(on, true), 0);
        EXPECT_EQ(httpsFlags(), qMakePair(true, true));
        // An unverified reply cannot switch the host to plain HTTP ...
        ASSERT_EQ(evaluate(off, false), 0);
        EXPECT_EQ(httpsFlags(), qMakePair(true, true));
        // ... a verified one can.
        ASSERT_EQ(evaluate(off, true), 0);
        EXPECT_EQ(httpsFlags(), qMakePair(false, false));
        // Asking for more protection is taken from anyone.
        ASSERT_EQ(evaluate(on, false), 0);
        EXPECT_EQ(httpsFlags(), qMakePair(true, true));
    }
    {
        CSettingText setting("false");
        ASSERT_EQ(evaluate(on, true), 0);
        EXPECT_EQ(httpsFlags(), qMakePair(false, false));
    }
    {
        CSettingText setting("true");
        ASSERT_EQ(evaluate(off, true), 0);
        EXPECT_EQ(httpsFlags(), qMakePair(true, true));
    }
}

TEST_F(StatisticsPoller, spaceValuesReachTheSpaces)
{
    const QString spaces = QStringLiteral(
        "<space><sid>42</sid><straf>5</straf><ddiscl>100</ddiscl><ddiscu>150</ddiscu><clupphase></clupphase>"
        "<screated>1600000000</screated><meta>"
        "<entry><val>1000</val><mid>9</mid><mage>60</mage><mq>1</mq></entry>"
        "<entry><val>4</val><mid>8</mid><mage>1</mage><mq>1</mq></entry>"
        "<entry><val> 1</val><mid>7</mid><mage>1</mage><mq>1</mq></entry></meta></space>"
        "text is skipped<space><sid>7</sid><straf>1</straf></space>"
        "<space><sid>43</sid><straf></straf><sdisc>3</sdisc></space>");
    CLogCapture log;
    ASSERT_EQ(evaluate(document(QStringLiteral("<sver>3.7.5</sver>"), spaces), true, {{42, 1}, {43, 2}}), 0);
    // Both Spaces lie on one Depot (here: none known, which the Space
    // manager reports once per call): the Depot is judged once.
    EXPECT_EQ(log.assertions(QStringLiteral("!serverGlobalID.isEmpty()")), 1);

    const CSpaceStatistics first = m_World.space(1)->getStatistics();
    EXPECT_EQ(first.get<qint64>(CSpaceStatistics::SpaceTraffic, -1), 5);
    EXPECT_EQ(first.get<qint64>(CSpaceStatistics::ReadConfirmationMaxId, -1), 9);
    EXPECT_EQ(first.get<qint64>(CSpaceStatistics::ReadConfirmationMaxAge, -1), 60);
    EXPECT_EQ(first.get<qint64>(CSpaceStatistics::ReadConfirmationEnabled, -1), 1);
    EXPECT_FALSE(first.has(CSpaceStatistics::SoftLockMaxId));
    EXPECT_FALSE(first.has(CSpaceStatistics::BlobCleanupPhase));
    EXPECT_EQ(m_World.space(1)->getCreationTime().toSecsSinceEpoch(), 1600000000);

    // An empty straf leaves the value as it was.
    const CSpaceStatistics second = m_World.space(2)->getStatistics();
    EXPECT_FALSE(second.has(CSpaceStatistics::SpaceTraffic));
    EXPECT_EQ(second.get<qint64>(CSpaceStatistics::SpaceDisk, -1), 3);
}

TEST_F(StatisticsPoller, onlyAVerifiedReplyNamesCreatorAndOwner)
{
    const quint32 creatorBefore = m_World.space(1)->getSpaceCreator();
    const quint32 ownerBefore = m_World.space(1)->getSpaceOwner();
    const QString spaces = QStringLiteral("<space><sid>42</sid><sowner>mallory</sowner><downer>mallory</downer>"
                                          "<demail>m@example.org</demail><dregserver>reg.example</dregserver></space>");
    ASSERT_EQ(evaluate(document(QString(), spaces), false, {{42, 1}}), 0);
    EXPECT_EQ(m_World.space(1)->getUserByUserName(QStringLiteral("mallory")), nullptr);
    EXPECT_EQ(m_World.space(1)->getSpaceCreator(), creatorBefore);
    EXPECT_EQ(m_World.space(1)->getSpaceOwner(), ownerBefore);
}
