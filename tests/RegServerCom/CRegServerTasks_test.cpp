// The client's background tasks as the network and the start-up object
// switch them: the return of the network schedules each task only while it
// may run, the account's gates follow the record, and a login-status change
// asked for on a task thread has run on the start-up object's thread when
// the call returns.
#include "CRegServerSendersTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "app/CStartUp.h"
#include "kernel/CSettings.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

namespace {

class RegServerTasksTest : public SendersTest
{
protected:
    void TearDown() override
    {
        client()->pollerTask()->unschedule();
        client()->setUserDisabled(false);
        SendersTest::TearDown();
    }

    // Whether each of the client's tasks waits in a queue, in the order
    // profile (2), invitation sender (7), message sender (14), poller (15),
    // key repository (24).
    static std::vector<bool> queued()
    {
        std::vector<bool> result;
        for (CTask::Task type : {CTask::T_SetUserInfo, CTask::T_InvitationSender, CTask::T_SendMessage})
            result.push_back(waitsInQueue(type));
        result.push_back(client()->pollerTask()->getQueue() != nullptr);
        result.push_back(waitsInQueue(CTask::T_RegRepo));
        return result;
    }
    static void unscheduleAll()
    {
        for (CTask::Task type :
             {CTask::T_SetUserInfo, CTask::T_InvitationSender, CTask::T_SendMessage, CTask::T_RegRepo})
            client()->registrationTask(type)->unschedule();
        client()->pollerTask()->unschedule();
    }
};

TEST_F(RegServerTasksTest, theNetworksReturnSchedulesEachTaskOnlyWhileItMayRun)
{
    CRegServer* c = client();
    c->setAccountActive(true);
    ASSERT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::vector<bool> expected;
    };
    const std::vector<Case> cases = {
        {"logged in", [] {}, {true, true, true, true, true}},
        // A disabled account keeps only the poller, which learns when it is
        // enabled again.
        {"disabled", [c] { c->setUserDisabled(true); }, {false, false, false, true, false}},
        {"before the start", [] { CTask::setTasksMayStart(false); }, {false, false, false, false, false}},
        // The key repository waits for its once-off login; the others go on.
        {"repository login pending", [c] { c->setOnceOffLogin(CRegServer::OOL_RegRepo); },
         {true, true, true, true, false}},
        {"repository switched off by the setting",
         [] { CSettings::instance()->setSetting(CSetting::EnableKeyRepository, QStringLiteral("false")); },
         {true, true, true, true, false}},
    };
    for (const Case& test : cases) {
        c->setUserDisabled(false);
        c->setOnceOffLogin(CRegServer::OOL_None);
        CSettings::instance()->setSetting(CSetting::EnableKeyRepository, QStringLiteral("true"));
        CTask::setTasksMayStart(true);
        unscheduleAll();
        test.arrange();
        // Queued earlier, a task that may not run any more leaves its queue.
        if (!test.expected[0])
            c->registrationTask(CTask::T_SetUserInfo)->scheduleAsap(false);
        c->justWentOnline();
        EXPECT_EQ(queued(), test.expected) << test.name;
    }
    CSettings::instance()->setSetting(CSetting::EnableKeyRepository, QStringLiteral("true"));
}

TEST_F(RegServerTasksTest, aClearedRecordGatesNoTaskOfTheNextAccount)
{
    client()->setDeviceWipedOut(true);
    EXPECT_TRUE(ALoginAccount::currentDeviceWipedOut());
    EXPECT_FALSE(client()->registrationTask(CTask::T_SendMessage)->isSchedulable());
    client()->clearRecord();
    EXPECT_FALSE(ALoginAccount::currentDeviceWipedOut());
    EXPECT_TRUE(client()->registrationTask(CTask::T_SendMessage)->isSchedulable());
}

// The start-up object notes each queued call it receives, and the thread.
class CCallWatch : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall) {
            m_Thread.store(QThread::currentThread());
            ++m_Calls;
        }
        return false;
    }
    std::atomic<QThread*> m_Thread{nullptr};
    std::atomic<int> m_Calls{0};
};

TEST_F(RegServerTasksTest, aLoginStatusChangeFromATaskThreadHasRunOnTheStartUpThreadWhenItReturns)
{
    CStartUp startUp;
    CCallWatch watch;
    startUp.installEventFilter(&watch);
    std::atomic<bool> returned{false};
    std::atomic<int> callsAtReturn{-1};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        client()->loginStatusChanged();
        callsAtReturn.store(watch.m_Calls.load());
        returned.store(true);
    }));
    worker->start();
    // The watchdog: the blocking call must not hang the test.
    EXPECT_TRUE(deliverUntil([&] { return returned.load(); }));
    ASSERT_TRUE(worker->wait(20000));
    EXPECT_EQ(callsAtReturn.load(), 1);
    EXPECT_EQ(watch.m_Thread.load(), startUp.thread());

    // On the start-up object's own thread the call is direct.
    client()->loginStatusChanged();
    EXPECT_EQ(watch.m_Calls.load(), 1);
}

} // namespace
