// The hosting-service client against the host stand-in over TLS: the request
// document byte for byte, Space creation for kl2 servers (also through the
// storage protocol's service), the statistics request pair, refusals, and
// one run of the statistics poller through the installed request.
#include "transfer/CHosting.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/ARegistrationCalls.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceStatistics.h"
#include "cryptography/CHashSha256.h"
#include "db/CDBAPI.h"
#include "support/CTaskRunOnce.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CStatisticsPollerTask.h"
#include "CTransferTestValues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <memory>

namespace {

const qint64 kNow = 1700000000000;

qint64 testClock()
{
    return kNow;
}

const QString kServicePath = QStringLiteral("/vxas/p1_as/p1a/service.htm");

QList<CHosting::Argument> newSpaceArguments(const QString& title)
{
    return {{"deviceid", "18446744073709551615"}, {"repositoryid", "7"}, {"contract", "C-1"},
            {"password", "depot-secret-Xy9"},      {"title", title},      {"sizeestimate", "0"},
            {"publickeyid", "pk-1"},               {"username", "alice"}, {"email", "alice@example.org"},
            {"language", "de"},                    {"userid", "12"},      {"hdrp", "false"}};
}

QDateTime fixedTime()
{
    return QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
}

class CLoggedIn : public ARegistrationCalls
{
public:
    int getRegistrationStatus() override { return 5; }
};

class CRecordingStatisticsPoller : public CStatisticsPollerTask
{
public:
    void schedule(quint64 ms) override { m_Waits.append(qint64(ms)); }
    QList<qint64> m_Waits;
};

class Hosting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_PreviousClock = CDBAPI::setClock(&testClock);
        CHostStandIn::COptions options;
        options.tls = true;
        ASSERT_TRUE(m_Host.start(options)) << m_Host.errorString().toStdString();
        m_PreviousSsl = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = m_PreviousSsl;
        trusting.addCaCertificates(QSslCertificate::fromPath(m_Host.certificateFile()));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    void TearDown() override
    {
        QSslConfiguration::setDefaultConfiguration(m_PreviousSsl);
        CDBAPI::setClock(m_PreviousClock);
    }

    CTransferUrl serverUrl() const
    {
        CTransferUrl url;
        url.setEncodedUrl(QStringLiteral("kl2://:server-pw@127.0.0.1:%1/base").arg(m_Host.tlsPort()).toUtf8());
        return url;
    }
    // The hosting requests the stand-in saw.
    QList<QJsonObject> serviceRequests() const
    {
        QList<QJsonObject> lines;
        for (const QJsonObject& line : m_Host.requestLog())
            if (line.value(QStringLiteral("path")).toString() == kServicePath)
                lines << line;
        return lines;
    }

    CTestSettings m_Settings;
    CDBAPI::Clock m_PreviousClock = nullptr;
    QSslConfiguration m_PreviousSsl;
    CHostStandIn m_Host;
};

} // namespace

TEST(HostingDocument, isOneLineWithItsTextsEscaped)
{
    const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    EXPECT_EQ(CHosting::requestDocument(QStringLiteral("newspace"),
                                        newSpaceArguments(QStringLiteral("Pläne & <Räume>")), time),
              QStringLiteral("<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version><command>"
                             "newspace</command><requesttime>2024-01-02 03:04:05.678</requesttime><deviceid>"
                             "18446744073709551615</deviceid><repositoryid>7</repositoryid><contract>C-1</contract>"
                             "<password>depot-secret-Xy9</password><title>Pläne &amp; &lt;Räume&gt;</title>"
                             "<sizeestimate>0</sizeestimate><publickeyid>pk-1</publickeyid><username>alice"
                             "</username><email>alice@example.org</email><language>de</language><userid>12</userid>"
                             "<hdrp>false</hdrp></keldarine>")
                  .toUtf8());
    const QByteArray lines = CHosting::requestDocument(QStringLiteral("newspace"),
                                                       newSpaceArguments(QStringLiteral("a\r\nb\tc")), time);
    EXPECT_TRUE(lines.contains("<title>a&#13;&#10;b\tc</title>"));
    EXPECT_FALSE(lines.contains('\n'));
    // XML 1.0 has no way to write other control characters.
    EXPECT_TRUE(CHosting::requestDocument(QStringLiteral("newspace"),
                                          newSpaceArguments(QStringLiteral("a\x01")), time)
                    .isEmpty());
}

TEST(HostingDocument, goesToTheServicePageOverHttps)
{
    const struct
    {
        const char* url;
        const char* service;
    } cases[] = {
        {"kl2://42:pw@host.example:8080/base?P1RID=3", "https://host.example:8080/vxas/p1_as/p1a/service.htm"},
        {"kl2s://host.example/base/deeper", "https://host.example/vxas/p1_as/p1a/service.htm"},
        {"klp://:pw@host.example:8443/x", "https://host.example:8443/vxas/p1_as/p1a/service.htm"},
    };
    for (const auto& c : cases) {
        CTransferUrl url;
        url.setEncodedUrl(c.url);
        EXPECT_EQ(CHosting::serviceUrl(url).getUrl().toString(), QString::fromLatin1(c.service)) << c.url;
    }
}

TEST_F(Hosting, newSpaceMakesASpaceAndNamesIt)
{
    const QString title = QStringLiteral("Pläne & <Räume>");
    QString reply;
    CLogCapture log(CLog::LL_Debug);
    const int code = CHosting::newSpace(18446744073709551615ULL, serverUrl(), 7, QStringLiteral("C-1"),
                                        QStringLiteral("depot-secret-Xy9"), title, 0, QStringLiteral("pk-1"),
                                        QStringLiteral("alice"), QStringLiteral("alice@example.org"),
                                        QStringLiteral("de"), 12, false, reply);
    ASSERT_EQ(code, 0);
    CXMLReader reader;
    ASSERT_TRUE(reader.loadInXMLByString(reply));
    CTransferUrl made;
    made.setUrl(reader.getValueDefNull(QStringLiteral("spaceurl")));
    EXPECT_EQ(made.getType(), CTransferUrl::eKL2);
    EXPECT_NE(made.getUserName().toULongLong(), 0u);
    EXPECT_EQ(made.getPassword().size(), 32);
    // Neither the server's password nor the new Space's reaches the log.
    EXPECT_EQ(log.count(QStringLiteral("depot-secret-Xy9")), 0);
    EXPECT_EQ(log.count(made.getPassword()), 0);

    const QList<QJsonObject> requests = serviceRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(requests.first().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_TRUE(requests.first().value(QStringLiteral("query")).toString().isEmpty());
    EXPECT_EQ(requests.first().value(QStringLiteral("body_sha256")).toString(),
              sha256Hex(CHosting::requestDocument(QStringLiteral("newspace"), newSpaceArguments(title), fixedTime())));
}

TEST_F(Hosting, refusalsAndSilenceComeBackAsCodes)
{
    m_Host.control("POST", QStringLiteral("faults"),
                   QJsonObject{{"rules", QJsonArray{QJsonObject{{"action", "status"},
                                                                {"command", "newspace"},
                                                                {"status", 200},
                                                                {"errorcode", -24950},
                                                                {"message", "no such Depot"}}}}});
    QString reply = QStringLiteral("stale");
    const auto create = [&reply, this] {
        return CHosting::newSpace(5, serverUrl(), 7, QString(), QString(), QStringLiteral("T"), 0, QString(),
                                  QStringLiteral("alice"), QString(), QStringLiteral("en"), 12, true, reply);
    };
    EXPECT_EQ(create(), -24950);
    EXPECT_TRUE(reply.isEmpty());

    // A text XML cannot carry is never sent.
    QString unused;
    EXPECT_EQ(CHosting::newSpace(5, serverUrl(), 7, QString(), QString(), QStringLiteral("bell\a"), 0, QString(),
                                 QStringLiteral("alice"), QString(), QStringLiteral("en"), 12, true, unused),
              -1);
    EXPECT_EQ(serviceRequests().size(), 1);

    m_Host.stop();
    EXPECT_EQ(create(), -1);
}

TEST_F(Hosting, statisticsAskTheServerNameFirst)
{
    ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
    ASSERT_TRUE(m_Host.createSpace(QStringLiteral("43"), QStringLiteral("0123abcd")));
    QString name = QStringLiteral("old name");
    CXMLReader reader;
    ATransfer result;
    bool verified = false;
    ASSERT_EQ(CHosting::getSpaceStatistic(5, name, serverUrl(), QStringLiteral("42,7,43"),
                                          QStringLiteral("1,2,3,1000"), reader, result, &verified),
              0);
    EXPECT_EQ(name, QStringLiteral("hoststandin"));
    EXPECT_FALSE(result.hasError());
    EXPECT_TRUE(verified);
    const QMap<QString, QDomElement> root = reader.getRootElements();
    ASSERT_TRUE(root.contains(QStringLiteral("host")));
    ASSERT_TRUE(root.contains(QStringLiteral("spacelist")));
    EXPECT_EQ(root.value(QStringLiteral("spacelist")).childNodes().size(), 2);

    const QList<QJsonObject> requests = serviceRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).value(QStringLiteral("body_sha256")).toString(),
              sha256Hex(CHosting::requestDocument(QStringLiteral("getServerName"), {{"deviceid", "5"}}, fixedTime())));
    EXPECT_EQ(requests.at(1).value(QStringLiteral("body_sha256")).toString(),
              sha256Hex(CHosting::requestDocument(QStringLiteral("GetSpaceStatistik"),
                                                  {{"deviceid", "5"},
                                                   {"servername", "hoststandin"},
                                                   {"spaceids", "42,7,43"},
                                                   {"metatypes", "1,2,3,1000"}},
                                                  fixedTime())));

    // A refused statistics request is the server's code and a failed result.
    m_Host.control("POST", QStringLiteral("faults"),
                   QJsonObject{{"rules", QJsonArray{QJsonObject{{"action", "status"},
                                                                {"command", "GetSpaceStatistik"},
                                                                {"status", 200},
                                                                {"errorcode", -24953}}}}});
    EXPECT_EQ(CHosting::getSpaceStatistic(5, name, serverUrl(), QStringLiteral("42"), QStringLiteral("1"), reader,
                                          result, &verified),
              -24953);
    EXPECT_TRUE(result.hasError());
    EXPECT_FALSE(verified);
}

TEST_F(Hosting, theTransferFacadeAsksForStatisticsThroughTheHostingClient)
{
    ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
    CHostTransfer transfer;
    QString name;
    CXMLReader reader;
    ASSERT_EQ(transfer.getStatistics(serverUrl(), name, CDBHostFlag::None, QStringLiteral("42"), QStringLiteral("1"),
                                     reader),
              0);
    EXPECT_EQ(name, QStringLiteral("hoststandin"));
    EXPECT_TRUE(reader.getRootElements().contains(QStringLiteral("spacelist")));
    EXPECT_FALSE(transfer.m_Result.hasError());
    EXPECT_EQ(transfer.m_Result.getJob(), ATransfer::eStatistic);
    EXPECT_EQ(serviceRequests().size(), 2);

    // A URL no protocol serves asks nobody.
    CHostTransfer unserved;
    CLogCapture log;
    EXPECT_EQ(unserved.getStatistics(CTransferUrl(), name, CDBHostFlag::None, QStringLiteral("42"),
                                     QStringLiteral("1"), reader),
              ATransfer::eHostServerErrorNetworkError);
    EXPECT_EQ(unserved.m_Result.getJob(), ATransfer::eStatistic);
    EXPECT_EQ(log.count(QStringLiteral("getStatistics: failed to init")), 1);
    EXPECT_EQ(serviceRequests().size(), 2);
}

TEST_F(Hosting, kl2SpaceCreationUsesTheInstalledClient)
{
    const auto previous = CKL2Protocol::setNewSpaceService(nullptr);
    CHosting::installServices();
    CKL2Protocol protocol;
    QSignalSpy spy(&protocol, &ATransferProtocol::doRequestFinished);
    protocol.createSpace(9, serverUrl(), 4, QStringLiteral("C-1"), QStringLiteral("T"), 0, QString(),
                         QStringLiteral("alice"), QString(), QStringLiteral("en"), 815, false);
    if (spy.isEmpty())
        EXPECT_TRUE(spy.wait(60000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.first().first().value<ATransfer>().hasError());
    EXPECT_EQ(protocol.getCreateSpaceNewUrl().getType(), CTransferUrl::eKL2);
    EXPECT_NE(protocol.getCreateSpaceNewUrl().getUserName().toULongLong(), 0u);
    CKL2Protocol::setNewSpaceService(previous);
    CStatisticsPollerTask::setStatisticsRequest(nullptr);
}

TEST_F(Hosting, theStatisticsPollerAsksThroughTheInstalledClient)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
    ASSERT_TRUE(m_Host.createSpace(QStringLiteral("43"), QStringLiteral("0123abcd")));
    // An active Space, one being joined (it loads nothing before its first
    // statistics, so it must be asked for as well) and an archived one (not
    // asked for).
    const struct
    {
        quint32 id;
        const char* spid;
        CSpace::Phase phase;
    } spaces[] = {{1, "42:s3cr3tkey", CSpace::P_ACTIVE},
                  {2, "43:0123abcd", CSpace::P_JOINING_FROM_SNAPSHOT},
                  {3, "44:4567cdef", CSpace::P_ARCHIVED}};
    for (const auto& space : spaces) {
        unsigned int phase = 0;
        CSpace::encodePhase(space.phase, CSpace::PF_None, phase);
        ASSERT_TRUE(world.addSpace(space.id, {{QStringLiteral("URL"), QStringLiteral("kl2://%1@127.0.0.1:%2/base")
                                                                          .arg(QLatin1String(space.spid))
                                                                          .arg(m_Host.tlsPort())},
                                              {QStringLiteral("Phase"), phase}}));
    }
    ASSERT_TRUE(world.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.tlsPort()), QStringLiteral("3.7.5")));
    world.reload();
    for (quint32 id : {1u, 2u, 3u})
        world.space(id)->setEnabled(true);

    CRegistrationCallsService::install(std::make_shared<CLoggedIn>());
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    const bool tasksMayStart = CTask::getTasksMayStart();
    CTask::setTasksMayStart(true);
    const auto previous = CKL2Protocol::setNewSpaceService(nullptr);
    CHosting::installServices();
    std::unique_ptr<CRecordingStatisticsPoller> task(CTask::create<CRecordingStatisticsPoller>());

    runTaskOnce(task.get());

    CStatisticsPollerTask::setStatisticsRequest(nullptr);
    CKL2Protocol::setNewSpaceService(previous);
    CTask::setTasksMayStart(tasksMayStart);
    CRegistrationCallsService::install(nullptr);

    const QList<QJsonObject> requests = serviceRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).value(QStringLiteral("body_sha256")).toString(),
              sha256Hex(CHosting::requestDocument(QStringLiteral("GetSpaceStatistik"),
                                                  {{"deviceid", QString::number(world.account()->m_DeviceID)},
                                                   {"servername", "hoststandin"},
                                                   {"spaceids", "42,43"},
                                                   {"metatypes", "1,2,3,1000"}},
                                                  fixedTime())));
    for (quint32 id : {1u, 2u}) {
        EXPECT_NE(world.space(id)->getStatsSetTime(), 0) << id;
        EXPECT_TRUE(world.space(id)->hasStatisticsRetrievedFromServer()) << id;
        EXPECT_EQ(world.space(id)->getStatistics().get<quint64>(CSpaceStatistics::DepotDiskLimit, 0),
                  1099511627776ULL)
            << id;
    }
    const CDBHost host = CSpaceManager::instance()->getHostInfo(world.space(1)->getEncodedServerString());
    EXPECT_EQ(host.getHostName(), QStringLiteral("hoststandin"));
    EXPECT_FALSE(host.getStatisticsPollerFlag());
    // The reply's interval counts from the next run on.
    EXPECT_EQ(host.getPollFrequency(), 60000);
    EXPECT_EQ(host.getStatisticFactor(), 5);
    EXPECT_EQ(task->m_Waits.size(), 1);
}
