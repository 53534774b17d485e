// The log poller over scripted log requests and a clock of the test's own:
// how many passes it makes, when it says the end of the log is reached and
// how long it waits after a failure.
#include "core/CSpace.h"
#include "core/CTask.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/CLogPoller.h"
#include "transfer/CLogPollerSources.h"
#include "CTransferTestValues.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CRunnableTask : public CTask
{
public:
    void performTask() override {}
    bool isRunnable(bool, bool) override { return m_Runs-- > 0; }
    int m_Runs = 1000;

protected:
    CRunnableTask()
        : CTask(T_LogPoller, QStringLiteral("RunnablePollerTask"), QString(), -1)
    {
    }
};

// Each log request takes the next scripted pass; the clock moves by the
// pass's duration while the request runs.
class CScriptedLog : public ALogPollerSources
{
public:
    struct Step {
        CPass pass;
        qint64 durationMs = 0;
    };
    CPass getLog(const QSharedPointer<CSpace>&, const QString& position, const CTransferUrl&, const CPath&,
                 CTransferTypes::Type type, quint32, bool zoda3Allowed) override
    {
        m_Positions.append(position);
        m_Types.append(type);
        m_ZODa3Allowed.append(zoda3Allowed);
        if (m_Steps.isEmpty()) {
            CPass none;
            none.m_Result = ATransfer::makeNoError(false, ATransfer::eGetLog, 200);
            return none;
        }
        const Step step = m_Steps.takeFirst();
        m_Now += step.durationMs;
        return step.pass;
    }
    void reachedEndOfLog(quint32 spaceID) override { m_EndOfLog.append(spaceID); }
    qint64 nowMs() override { return m_Now; }

    QList<Step> m_Steps;
    QStringList m_Positions;
    QList<CTransferTypes::Type> m_Types;
    QList<bool> m_ZODa3Allowed;
    QList<quint32> m_EndOfLog;
    qint64 m_Now = 1000000;
};

CScriptedLog::Step messages(bool found)
{
    CScriptedLog::Step step;
    step.pass.m_Result = ATransfer::makeNoError(false, ATransfer::eGetLog, 200);
    step.pass.m_ValidMessagesFound = found;
    return step;
}

CScriptedLog::Step networkError(qint64 durationMs)
{
    CScriptedLog::Step step;
    step.pass.m_Result = ATransfer::makeNetworkError(
        false, ATransfer::eGetLog,
        CHTTPImpl::CStatus(QNetworkReply::TimeoutError, 0, QStringLiteral("GET"), {}, QStringLiteral("timed out")));
    step.durationMs = durationMs;
    return step;
}

CScriptedLog::Step serverError(qint64 durationMs)
{
    CScriptedLog::Step step;
    step.pass.m_Result = ATransfer::makeHostServerError(false, ATransfer::eGetLog,
                                                        ATransfer::eHostServerErrorUnknownError, QStringLiteral("no"),
                                                        CHTTPImpl::CStatus(0, 200, QStringLiteral("GET"), {}, QString()));
    step.durationMs = durationMs;
    return step;
}

class LogPoller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("LogPosition"), QStringLiteral("4_96")}}));
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        m_Log = std::make_shared<CScriptedLog>();
        CLogPollerSourcesService::install(m_Log);
        m_Task.reset(CTask::create<CRunnableTask>());
    }
    void TearDown() override
    {
        CLogPollerSourcesService::install(nullptr);
        m_Task.reset();
        m_Space.clear();
        m_World.reset();
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
    std::shared_ptr<CScriptedLog> m_Log;
    std::unique_ptr<CRunnableTask> m_Task;
};

} // namespace

TEST_F(LogPoller, passesGoOnWhileMessagesComeThenTheEndIsReached)
{
    m_Log->m_Steps = {messages(true), messages(true), messages(false)};
    CLogPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_TRUE(poller.process(-1));
    EXPECT_EQ(m_Log->m_Positions.size(), 3);
    EXPECT_EQ(m_Log->m_Positions.first(), QStringLiteral("4_96"));
    EXPECT_EQ(m_Log->m_ZODa3Allowed, (QList<bool>{false, false, false}));
    EXPECT_TRUE(poller.m_ReachedEndOfLog);
    EXPECT_EQ(poller.m_NextPollInterval, m_Space->getPollInterval());
    EXPECT_GE(poller.m_NextPollInterval, 20000);
}

TEST_F(LogPoller, aPassLimitEndsEarlyWithTheNextPollAtOnce)
{
    m_Log->m_Steps = {messages(true), messages(true)};
    CLogPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, true);
    EXPECT_TRUE(poller.process(1));
    EXPECT_EQ(m_Log->m_Positions.size(), 1);
    EXPECT_FALSE(poller.m_ReachedEndOfLog);
    EXPECT_EQ(poller.m_NextPollInterval, 0);

    CLogPoller none(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, true);
    EXPECT_TRUE(none.process(0));
    EXPECT_EQ(m_Log->m_Positions.size(), 1);
    EXPECT_TRUE(none.m_ReachedEndOfLog);
}

// Passes that only move past slots without messages end a poll after a
// bound; the rest waits for the next poll. Messages in between start the
// count again, and a long run of messages is read whole.
TEST_F(LogPoller, passesThatOnlyPassSlotsWithoutMessagesAreBoundedPerPoll)
{
    const auto passedOnly = [] {
        CScriptedLog::Step step = messages(true);
        step.pass.m_OnlyUnreadablePassed = true;
        return step;
    };
    const int bound = CLogPoller::s_MaxPassesWithoutMessages;
    for (int i = 0; i < 3 * bound; ++i)
        m_Log->m_Steps.append(passedOnly());
    CLogPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_TRUE(poller.process(-1));
    EXPECT_EQ(m_Log->m_Positions.size(), bound);
    EXPECT_FALSE(poller.m_ReachedEndOfLog);
    EXPECT_EQ(poller.m_NextPollInterval, m_Space->getPollInterval());

    m_Log->m_Steps.clear();
    m_Log->m_Positions.clear();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < bound - 1; ++i)
            m_Log->m_Steps.append(passedOnly());
        m_Log->m_Steps.append(messages(true));
    }
    for (int i = 0; i < 5 * bound; ++i)
        m_Log->m_Steps.append(messages(true));
    m_Log->m_Steps.append(messages(false));
    const int all = m_Log->m_Steps.size();
    CLogPoller reader(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_TRUE(reader.process(-1));
    EXPECT_EQ(m_Log->m_Positions.size(), all);
    EXPECT_TRUE(reader.m_ReachedEndOfLog);
}

// Slots that the page's listing names, with the evidence to pass them, are
// passed at the server's pace: a poll goes on through them for a while and
// the next follows after a short pause, not a poll interval per hundred.
// One pass of the run without a listing behind it keeps the bound and the
// poll interval.
TEST_F(LogPoller, listedSlotsWithoutMessagesGoOnAfterAShortPauseUnlistedOnesAfterAPollInterval)
{
    constexpr qint64 passMs = 700;
    const auto passedOnly = [](bool listed) {
        CScriptedLog::Step step = messages(true);
        step.pass.m_OnlyUnreadablePassed = true;
        step.pass.m_PassedListedSlots = listed;
        step.durationMs = passMs;
        return step;
    };
    const int bound = CLogPoller::s_MaxPassesWithoutMessages;
    const int listedRun = int((CLogPoller::s_ListedRunMs + passMs - 1) / passMs);
    ASSERT_LT(listedRun, bound);
    ASSERT_LT(CLogPoller::s_PauseAfterListedSlotsMs, m_Space->getPollInterval());
    struct Case
    {
        const char* name;
        int unlistedAt;   // the pass of the run without a listing, or -1
        int passes;       // in the poll
        qint64 next;
    };
    const Case cases[] = {
        {"all listed", -1, listedRun, CLogPoller::s_PauseAfterListedSlotsMs},
        {"the first unlisted", 0, bound, m_Space->getPollInterval()},
        {"one unlisted in the run", listedRun - 1, bound, m_Space->getPollInterval()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Log->m_Steps.clear();
        m_Log->m_Positions.clear();
        for (int i = 0; i < 3 * bound; ++i)
            m_Log->m_Steps.append(passedOnly(i != c.unlistedAt));
        CLogPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_EQ(m_Log->m_Positions.size(), c.passes);
        EXPECT_FALSE(poller.m_ReachedEndOfLog);
        EXPECT_EQ(poller.m_NextPollInterval, c.next);
    }
    // A message starts the run again: the unlisted pass before it no
    // longer counts.
    m_Log->m_Steps.clear();
    m_Log->m_Positions.clear();
    m_Log->m_Steps.append(passedOnly(false));
    m_Log->m_Steps.append(messages(true));
    for (int i = 0; i < 3 * bound; ++i)
        m_Log->m_Steps.append(passedOnly(true));
    CLogPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_TRUE(poller.process(-1));
    EXPECT_EQ(m_Log->m_Positions.size(), listedRun + 1);
    EXPECT_EQ(poller.m_NextPollInterval, CLogPoller::s_PauseAfterListedSlotsMs);
}

TEST_F(LogPoller, afterAFailureTheNextPollWaitsByTheKindOfErrorAndTheRequestsLength)
{
    struct Case {
        const char* name;
        CScriptedLog::Step step;
        CTransferTypes::Type type;
        qint64 interval;
    } cases[] = {
        {"network error after 40 s", networkError(40000), CTransferTypes::DB_TRANSFERIN_MESSAGE, 80000},
        {"network error after 5 s", networkError(5000), CTransferTypes::DB_TRANSFERIN_MESSAGE, 30000},
        {"snapshot log, network error after 5 s", networkError(5000), CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE,
         10000},
        {"server error after 1 s", serverError(1000), CTransferTypes::DB_TRANSFERIN_MESSAGE,
         qMin<qint64>(m_Space->getPollInterval(), 120000)},
        {"server error after 90 s", serverError(90000), CTransferTypes::DB_TRANSFERIN_MESSAGE, 180000},
    };
    for (const Case& c : cases) {
        m_Log->m_Steps = {c.step};
        CLogPoller poller(m_Space, m_Task.get(), c.type, false);
        EXPECT_FALSE(poller.process(-1)) << c.name;
        EXPECT_FALSE(poller.m_ReachedEndOfLog) << c.name;
        EXPECT_EQ(poller.m_NextPollInterval, c.interval) << c.name;
        EXPECT_TRUE(poller.m_LastResult.hasError()) << c.name;
    }
}

TEST_F(LogPoller, aLongPollIntervalIsCappedAfterAnError)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://host.example:443"), QStringLiteral("3.5.0")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET PollFrequency = 300000")));
    m_World->reload();
    m_Space = m_World->space(kSpace);
    ASSERT_EQ(m_Space->getPollInterval(), 300000);
    m_Log->m_Steps = {serverError(1000)};
    CLogPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_FALSE(poller.process(-1));
    EXPECT_EQ(poller.m_NextPollInterval, 120000);
}

TEST_F(LogPoller, aStopBetweenPassesEndsTheRunAndAMissingProtocolMeansTheEnd)
{
    m_Log->m_Steps = {messages(true), messages(true)};
    m_Task->m_Runs = 1;
    CLogPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_FALSE(poller.process(-1));
    EXPECT_EQ(m_Log->m_Positions.size(), 1);

    // No storage protocol for the Space: nothing is read, and the Space is
    // polled again after its interval.
    CScriptedLog::Step none = messages(false);
    none.pass.m_HasProtocol = false;
    m_Log->m_Steps = {none};
    m_Task->m_Runs = 1000;
    CLogPoller idle(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_TRUE(idle.process(-1));
    EXPECT_TRUE(idle.m_ReachedEndOfLog);
    EXPECT_EQ(idle.m_NextPollInterval, m_Space->getPollInterval());
}
