#include "core/CNetworkState.h"

#include "core/CNetworkStateServices.h"
#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include "support/CLoopbackResponder.h"
#include "support/CRegStandIn.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {
// The stand-in's real ping against the registration-server stand-in, with
// the clock, the registration client's boot state, the reachability and the
// Space manager under the test's control.
class CTestServices : public CNetworkStateStandIn
{
public:
    // A busy machine may take seconds to answer; no test waits for the
    // time-out of a ping to a server that is there.
    explicit CTestServices(const QUrl& pingUrl, int timeoutMs = 30000)
        : CNetworkStateStandIn(pingUrl, timeoutMs)
    {
    }

    bool isRegistrationBooted() override { return booted; }
    int pingRegServer(const QString& userName) override
    {
        ++pings;
        return CNetworkStateStandIn::pingRegServer(userName);
    }
    void justWentOnline() override { ++wentOnline; }
    QString regUserName() override { return QStringLiteral("anna"); }
    bool isSpaceManagerInitialized() override { return spaceManager; }
    void toggleTransferTasks() override { ++toggles; }
    void unscheduleTransferTasks() override { ++unschedules; }
    void checkNetworkVolumeSpaces() override { ++volumeChecks; }
    int checkNetworkReachability() override { return reachability; }
    QDateTime now() override { return clock; }

    std::atomic<bool> booted{true};
    std::atomic<int> pings{0};
    int wentOnline = 0;
    bool spaceManager = true;
    int toggles = 0;
    int unschedules = 0;
    int volumeChecks = 0;
    std::atomic<int> reachability{1};
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
};

class CTestNetworkState : public CNetworkState
{
public:
    explicit CTestNetworkState(std::shared_ptr<CNetworkStateServices> services)
        : CNetworkState(std::move(services))
    {
    }
};

class CNetworkStateTest : public ::testing::Test
{
protected:
    // One registration-server stand-in for the suite, reset for every test.
    static void SetUpTestSuite()
    {
        s_RegServer = new CRegStandIn;
        if (!s_RegServer->start())
            ADD_FAILURE() << s_RegServer->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_RegServer;
        s_RegServer = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_RegServer->isRunning());
        int status = 0;
        s_RegServer->control("POST", QStringLiteral("reset"), {}, &status);
        ASSERT_EQ(status, 200);
        setSyncSetting("any");
        m_Services = std::make_shared<CTestServices>(s_RegServer->pingUrl());
        // Two seconds after the construction time: a ping is due.
        m_State = std::make_unique<CTestNetworkState>(m_Services);
        m_Services->clock = m_Services->clock.addSecs(2);
    }
    void TearDown() override
    {
        CTask::s_AppState.store(0);
        setSyncSetting("any");
    }

    static void setSyncSetting(const char* value)
    {
        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::SyncNetworkConnection, QLatin1String(value)));
    }
    static QString syncSetting()
    {
        return CSettings::instance()->getSettingAsString(CSetting::SyncNetworkConnection);
    }
    void advanceClock(int seconds) { m_Services->clock = m_Services->clock.addSecs(seconds); }

    // The pings the server answered (or refused), in the order they came.
    static QList<QJsonObject> pings()
    {
        QList<QJsonObject> found;
        for (const QJsonObject& line : s_RegServer->requestLog()) {
            if (line.value(QStringLiteral("path")).toString() == QStringLiteral("/ping.xml"))
                found.append(line);
        }
        return found;
    }
    // The next ping waits at the server until releaseHeld().
    static void holdNextPing()
    {
        ASSERT_TRUE(s_RegServer->addFault({{QStringLiteral("path"), QStringLiteral("^/ping\\.xml$")},
                                           {QStringLiteral("action"), QStringLiteral("hold")}}));
    }

    static CRegStandIn* s_RegServer;
    std::shared_ptr<CTestServices> m_Services;
    std::unique_ptr<CTestNetworkState> m_State;
};

CRegStandIn* CNetworkStateTest::s_RegServer = nullptr;
} // namespace

TEST_F(CNetworkStateTest, startsOnlineWithSynchronisationOn)
{
    EXPECT_EQ(m_State->getSyncState(), CNetworkState::SS_On);
    EXPECT_EQ(m_State->getRegServerState(), CNetworkState::NS_Online);
    EXPECT_EQ(m_State->getNetworkReachability(), CNetworkState::NR_ReachableViaWifi);
    EXPECT_EQ(m_Services->pings, 0);
}

TEST_F(CNetworkStateTest, unchangedSyncStateEmitsNothing)
{
    QSignalSpy spy(m_State.get(), &CNetworkState::doSyncStateChanged);
    m_State->setSyncState(CNetworkState::SS_On);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(m_Services->toggles + m_Services->unschedules, 0);

    m_State->setSyncState(CNetworkState::SS_Off);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<CNetworkState::ESyncState>(), CNetworkState::SS_Off);
    EXPECT_EQ(m_Services->unschedules, 1);
    m_State->setSyncState(CNetworkState::SS_On);
    EXPECT_EQ(m_Services->toggles, 1);
}

TEST_F(CNetworkStateTest, forcedPingsWithinTwoSecondsSendOneRequest)
{
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), true));
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), true));
    ASSERT_EQ(pings().size(), 1);
    EXPECT_EQ(pings().value(0).value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_EQ(pings().value(0).value(QStringLiteral("http")).toInt(), 200);

    advanceClock(2);
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), true));
    EXPECT_EQ(pings().size(), 2);
    // Unforced while online: nothing to find out.
    advanceClock(5);
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), false));
    EXPECT_EQ(pings().size(), 2);
}

TEST_F(CNetworkStateTest, unreachableServerTakesTheStateOffline)
{
    m_Services = std::make_shared<CTestServices>(CLoopbackResponder::closedPortUrl());
    m_Services->clock = m_Services->clock.addSecs(2);
    m_State->setServices(m_Services);
    QSignalSpy spy(m_State.get(), &CNetworkState::doRegserverStateChanged);

    EXPECT_FALSE(m_State->pingNetwork(QStringLiteral("anna"), true));
    EXPECT_EQ(m_State->getRegServerState(), CNetworkState::NS_Offline);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<CNetworkState::ENetworkState>(), CNetworkState::NS_Offline);
    // Within 2 seconds of the failed ping nobody pings again.
    EXPECT_FALSE(m_State->pingNetwork(QStringLiteral("anna"), false));
    EXPECT_EQ(m_Services->pings, 1);
}

TEST_F(CNetworkStateTest, comingBackOnlineWakesTheRegistrationClientAndTransfers)
{
    m_State->setRegServerState(CNetworkState::NS_Offline);
    advanceClock(2);
    QSignalSpy spy(m_State.get(), &CNetworkState::doRegserverStateChanged);
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), false));
    EXPECT_EQ(pings().size(), 1);
    EXPECT_EQ(m_Services->wentOnline, 1);
    EXPECT_EQ(m_Services->toggles, 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<CNetworkState::ENetworkState>(), CNetworkState::NS_Online);
}

TEST_F(CNetworkStateTest, stateReportHoldsBackTheNextPing)
{
    // A successful poll right before a forced ping suppresses it.
    m_State->setRegServerState(CNetworkState::NS_Online);
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), true));
    m_State->waitABitWithPing();
    advanceClock(1);
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), true));
    EXPECT_EQ(pings().size(), 0);
}

TEST_F(CNetworkStateTest, noPingWhileShuttingDownOrBeforeRegistrationBooted)
{
    m_State->setRegServerState(CNetworkState::NS_Offline);
    advanceClock(2);
    CTask::s_AppState.store(2);
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), true));
    EXPECT_EQ(m_State->getRegServerState(), CNetworkState::NS_Offline);
    CTask::s_AppState.store(0);
    m_Services->booted = false;
    EXPECT_TRUE(m_State->pingNetwork(QStringLiteral("anna"), true));
    EXPECT_EQ(pings().size(), 0);
    EXPECT_EQ(m_State->getRegServerState(), CNetworkState::NS_Offline);
}

TEST_F(CNetworkStateTest, syncSettingAndReachabilityDecideTheStates)
{
    struct Case
    {
        const char* setting;
        int reachability;
        CNetworkState::ESyncState sync;
        CNetworkState::ENetworkState regServer;
    };
    const Case cases[] = {
        {"wifi", 2, CNetworkState::SS_Off, CNetworkState::NS_Offline},
        {"wifi", 1, CNetworkState::SS_On, CNetworkState::NS_Online},
        {"wifi", 0, CNetworkState::SS_Off, CNetworkState::NS_Offline},
        {"none", 1, CNetworkState::SS_Off, CNetworkState::NS_Online},
        {"none", 0, CNetworkState::SS_Off, CNetworkState::NS_Offline},
        {"any", 2, CNetworkState::SS_On, CNetworkState::NS_Online},
        {"any", 0, CNetworkState::SS_On, CNetworkState::NS_Offline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.reachability));
        setSyncSetting(c.setting);
        m_Services->reachability = c.reachability;
        m_State->checkSyncState();
        EXPECT_EQ(m_State->getSyncState(), c.sync);
        EXPECT_EQ(m_State->getRegServerState(), c.regServer);
        EXPECT_EQ(int(m_State->getNetworkReachability()), c.reachability);
    }
}

TEST_F(CNetworkStateTest, toggleGoesFromWifiToNoneToAny)
{
    setSyncSetting("wifi");
    m_State->toggleSynchronization();
    EXPECT_EQ(syncSetting(), QStringLiteral("none"));
    m_State->toggleSynchronization();
    EXPECT_EQ(syncSetting(), QStringLiteral("any"));
    m_State->toggleSynchronization();
    EXPECT_EQ(syncSetting(), QStringLiteral("none"));
}

TEST_F(CNetworkStateTest, stateReportsDoNotWaitForARunningPing)
{
    // The ping waits as long as the test holds it, however slowly a busy
    // machine gets there and back: the held ping must not time out.
    m_Services = std::make_shared<CTestServices>(s_RegServer->pingUrl(), 120000);
    m_Services->clock = m_Services->clock.addSecs(2);
    m_State->setServices(m_Services);
    // Once by an outside trigger of the online check, once by a forced ping.
    for (const bool throughOnlineCheck : {true, false}) {
        SCOPED_TRACE(throughOnlineCheck);
        ASSERT_NO_FATAL_FAILURE(holdNextPing());
        m_State->setRegServerState(CNetworkState::NS_Offline);
        advanceClock(2);
        std::atomic<bool> pingDone{false};
        CTestNetworkState* state = m_State.get();
        QThread* pinger = QThread::create([state, &pingDone, throughOnlineCheck] {
            if (throughOnlineCheck)
                state->onOnlineStateChanged(true);
            else
                state->pingNetwork(QStringLiteral("anna"), true);
            pingDone = true;
        });
        pinger->start();
        ASSERT_TRUE(s_RegServer->waitForHeld(1));

        // The ping waits for the server's answer; reports go through.
        m_State->setRegServerState(CNetworkState::NS_Online);
        m_State->setRegServerState(CNetworkState::NS_Offline);
        EXPECT_FALSE(pingDone);
        EXPECT_EQ(m_State->getRegServerState(), CNetworkState::NS_Offline);

        // The release is a request of its own to the stand-in, which answers
        // the held ping on another of its threads: the pinger may well be done
        // before releaseHeld() returns. So wait for the thread's end itself,
        // not for a finished() still to come.
        s_RegServer->releaseHeld();
        if (!pinger->wait(60000)) {
            ADD_FAILURE() << "the released ping did not end";
            // Its own time-out ends it; the thread uses this frame.
            pinger->wait();
        }
        delete pinger;
        EXPECT_EQ(m_State->getRegServerState(), CNetworkState::NS_Online);
    }
}

TEST_F(CNetworkStateTest, failedOutsideCheckRetriesAfterTwoSeconds)
{
    m_State->setRegServerState(CNetworkState::NS_Offline);
    advanceClock(2);
    auto unreachable = std::make_shared<CTestServices>(CLoopbackResponder::closedPortUrl());
    unreachable->clock = m_Services->clock;
    m_State->setServices(unreachable);
    m_State->onOnlineStateChanged();
    EXPECT_EQ(unreachable->pings, 1);
    EXPECT_EQ(unreachable->volumeChecks, 1);

    // The retry finds the server again.
    m_Services->clock = m_Services->clock.addSecs(2);
    m_State->setServices(m_Services);
    QSignalSpy online(m_State.get(), &CNetworkState::doRegserverStateChanged);
    ASSERT_TRUE(online.wait(30000));
    EXPECT_EQ(pings().size(), 1);
    EXPECT_EQ(m_State->getRegServerState(), CNetworkState::NS_Online);
}

TEST_F(CNetworkStateTest, changesReachConsumersThroughTheSwitchboard)
{
    // Deliver what earlier tests left queued first.
    QCoreApplication::sendPostedEvents();
    QSignalSpy relayed(CSwitchBoard::instance(), &CSwitchBoard::doRegserverStateChanged);
    QSignalSpy relayedSync(CSwitchBoard::instance(), &CSwitchBoard::doSyncStateChanged);
    m_State->setRegServerState(CNetworkState::NS_Offline);
    m_State->setSyncState(CNetworkState::SS_Off);
    ASSERT_TRUE(relayed.count() > 0 || relayed.wait(5000));
    EXPECT_EQ(relayed.at(0).at(0).value<CNetworkState::ENetworkState>(), CNetworkState::NS_Offline);
    ASSERT_TRUE(relayedSync.count() > 0 || relayedSync.wait(5000));
    EXPECT_EQ(relayedSync.at(0).at(0).value<CNetworkState::ESyncState>(), CNetworkState::SS_Off);
}
