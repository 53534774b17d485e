// The log polling of all ZODa3 Spaces against the host stand-in: which
// Spaces are due and how they are grouped into requests, messages stored in
// order with the position the server gives, the halving of requests that are
// too long, replies whose payload must be cut by each entry's length, and
// the waits after failures. The clock is the database clock, fixed.
#include "transfer/CMultiGetLogTask.h"

#include "core/CKLPv3SpaceMeta.h"
#include "core/CNetworkState.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CHashSha256.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBAPI.h"
#include "events/CEvent.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTaskRunOnce.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/CLogMessage.h"
#include "transfer/CMessageFormat.h"
#include "transfer/CZODa3Reply.h"
#include "CMemberEventMessages.h"
#include "CTransferTestValues.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const qint64 kMultiGetNow = 1700000000000;
qint64 s_ClockMs = kMultiGetNow;

qint64 getLogClock()
{
    return s_ClockMs;
}

// A log frame holding one encrypted message that makes a folder.
QByteArray logFrame(const QString& folder)
{
    CEvent event(CEventType::ET_CreateDirectory);
    event.setUserGlobalID("DEV-BOB");
    event.setUserName(QStringLiteral("bob"));
    event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
    event.m_CreateDirectoryEvent.setName(folder);
    QByteArray container;
    EXPECT_TRUE(CSAESWrapper::encryptWithKey(&always, 1, CSAES::CryptType(0), event.storeForWeb(),
                                             CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64())),
                                             &container));
    // Every message has an ID of its own: here the folder's name, filled up.
    return CLogMessage::serialize((folder.toLatin1() + QByteArray(32, 'M')).left(32),
                                  le32(CMessageFormat::encodeVersion(1)) + container);
}

// Records what the task asks of the queues instead of queueing it.
class CRecordingMultiGetLogTask : public CMultiGetLogTask
{
public:
    explicit CRecordingMultiGetLogTask(CSpaceManager* manager) : CMultiGetLogTask(manager) {}
    void schedule(quint64 ms) override { m_Waits.append(qint64(ms)); }
    void scheduleAsap(bool) override { ++m_Asap; }

    QList<qint64> m_Waits;
    int m_Asap = 0;
};

class MultiGetLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        s_ClockMs = kMultiGetNow;
        m_PreviousClock = CDBAPI::setClock(&getLogClock);
        m_PreviousStopwatchClock = CStopwatch::setClock(&getLogClock);
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        m_Host.control("POST", QStringLiteral("clock"), QJsonObject{{"fixed", kMultiGetNow / 1000}});
        ASSERT_TRUE(addSpace(1, m_Host, "42", "s3cr3tkey"));
        ASSERT_TRUE(addSpace(2, m_Host, "43", "0123abcd"));
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()),
                                     QStringLiteral("3.7.5")));
        reload();
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        m_TasksMayStart = CTask::getTasksMayStart();
        CTask::setTasksMayStart(true);
        m_Task.reset(CTask::create<CRecordingMultiGetLogTask>(CSpaceManager::instance()));
    }
    void TearDown() override
    {
        m_Task.reset();
        CTask::setTasksMayStart(m_TasksMayStart);
        m_World.reset();
        CStopwatch::setClock(m_PreviousStopwatchClock);
        CDBAPI::setClock(m_PreviousClock);
    }

    bool addSpace(quint32 id, const CHostStandIn& host, const QString& spid, const QString& password)
    {
        if (!host.createSpace(spid, password))
            return false;
        return m_World->addSpace(
            id, {{QStringLiteral("URL"),
                  QStringLiteral("kl2://%1:%2@127.0.0.1:%3/base").arg(spid, password).arg(host.port())},
                 {QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                 {QStringLiteral("LogPosition"), QStringLiteral("0_0")}});
    }
    void reload()
    {
        m_World->reload();
        for (quint32 id : CSpaceManager::instance()->getAllSpaceIDs()) {
            const QSharedPointer<CSpace> space = m_World->space(id);
            space->setEnabled(true);
            space->setStatsSetTime(kMultiGetNow);
        }
    }
    void append(const CHostStandIn& host, const char* spid, const QByteArray& bytes)
    {
        const QString target = QStringLiteral("/_standin/log/%1/protolog/last.log?append=1").arg(QLatin1String(spid));
        ASSERT_EQ(host.request("PUT", target.toUtf8(), bytes).status, 200);
    }
    // The paths of the getlog requests a stand-in saw, in order.
    static QStringList getlogs(const CHostStandIn& host)
    {
        QStringList paths;
        for (const QJsonObject& line : host.requestLog())
            if (line.value(QStringLiteral("path")).toString().contains(QStringLiteral("/getlog/")))
                paths << line.value(QStringLiteral("path")).toString();
        return paths;
    }
    static int storedEvents(quint32 spaceId)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin WHERE SpaceID = ?"), {spaceId})
            .toInt();
    }
    // The first or last event stored for the Space.
    static QByteArray storedEvent(quint32 spaceId, const char* order)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventin WHERE SpaceID = ? ORDER BY ID %1 "
                                                  "LIMIT 1")
                                       .arg(QLatin1String(order)),
                                   {spaceId})
            .toByteArray();
    }
    static bool holds(const QByteArray& blob, const QString& text)
    {
        const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return blob.contains(text.toUtf8()) || blob.contains(utf16);
    }
    static QString storedPosition(quint32 spaceId)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = ?"), {spaceId})
            .toString();
    }
    QSharedPointer<CSpace> space(quint32 id) const { return m_World->space(id); }
    qint64 nextPoll(quint32 id) const { return qint64(space(id)->getZODa3NextPollTime()); }
    qint64 pollThese(const QList<quint32>& ids)
    {
        qint64 wait = -1;
        inTaskRun(m_Task.get(), [&] { wait = m_Task->performForThese(ids).getMsDiff(); });
        return wait;
    }

    // A getlog reply served in place of the stand-in's own, authenticated
    // with the keys of the Spaces its entries name.
    void serveGetlog(const QByteArray& json, const QByteArray& keys, const QByteArray& payload)
    {
        const QByteArray tail =
            CHashSha256::hash(json + keys).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QByteArray body = json + tail;
        if (!payload.isEmpty())
            body += "\n\n" + payload;
        const QJsonObject rule{{"action", "replace"},
                               {"path", "/getlog/"},
                               {"content_type", "application/json"},
                               {"body_b64", QString::fromLatin1(body.toBase64())}};
        m_Host.control("POST", QStringLiteral("faults"), QJsonObject{{"rules", QJsonArray{rule}}});
    }

    CTestSettings m_Settings;
    CDBAPI::Clock m_PreviousClock = nullptr;
    CStopwatch::Clock m_PreviousStopwatchClock;
    std::unique_ptr<CTestSpaces> m_World;
    CHostStandIn m_Host;
    std::unique_ptr<CRecordingMultiGetLogTask> m_Task;
    bool m_TasksMayStart = false;
};

} // namespace

TEST_F(MultiGetLog, theTaskIsMadeAsTheQueuesExpectIt)
{
    EXPECT_EQ(m_Task->getTaskType(), CTask::T_MultiGetLog);
    EXPECT_EQ(m_Task->getTaskName(), QStringLiteral("CMultiGetLogTask"));
    EXPECT_TRUE(m_Task->getDescription().isEmpty());
    EXPECT_EQ(m_Task->getExpiry(), -1);
}

TEST_F(MultiGetLog, messagesOfAllSpacesComeWithOneRequestInOrder)
{
    const QByteArray a = logFrame(QStringLiteral("alpha-folder"));
    const QByteArray b = logFrame(QStringLiteral("beta-folder"));
    const QByteArray c = logFrame(QStringLiteral("c"));
    append(m_Host, "42", a + b);
    append(m_Host, "43", c);

    CLogCapture log(CLog::LL_Debug);
    runTaskOnce(m_Task.get());
    // The Spaces' passwords and the request's code stay out of the log.
    EXPECT_EQ(log.count(QStringLiteral("s3cr3tkey")), 0);
    EXPECT_EQ(log.count(QStringLiteral("0123abcd")), 0);
    const QString path = getlogs(m_Host).value(0);
    const QString code = path.mid(path.indexOf(QStringLiteral("/auth~")) + 6);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(log.count(code), 0);
    const QStringList requests = getlogs(m_Host);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().contains(QStringLiteral("/spid~42/")));
    EXPECT_TRUE(requests.first().contains(QStringLiteral("/spid~43/")));
    EXPECT_EQ(storedEvents(1), 2);
    EXPECT_EQ(storedEvents(2), 1);
    EXPECT_EQ(storedPosition(1), QStringLiteral("0_%1").arg(a.size() + b.size()));
    EXPECT_EQ(storedPosition(2), QStringLiteral("0_%1").arg(c.size()));
    EXPECT_TRUE(holds(storedEvent(1, "ASC"), QStringLiteral("alpha-folder")));
    EXPECT_TRUE(holds(storedEvent(1, "DESC"), QStringLiteral("beta-folder")));
    // More may wait: both are due at once, and so is the task.
    EXPECT_EQ(nextPoll(1), 0);
    EXPECT_EQ(nextPoll(2), 0);
    EXPECT_EQ(m_Task->m_Waits, QList<qint64>{0});

    // Nothing new: a minute, for the Spaces and the task.
    runTaskOnce(m_Task.get());
    EXPECT_EQ(getlogs(m_Host).size(), 2);
    EXPECT_EQ(storedEvents(1), 2);
    EXPECT_EQ(nextPoll(1), kMultiGetNow + 60000);
    EXPECT_EQ(nextPoll(2), kMultiGetNow + 60000);
    EXPECT_EQ(m_Task->m_Waits.last(), 60000);
}

TEST_F(MultiGetLog, spacesAreDueLessThanTwoSecondsAhead)
{
    space(1)->setZODa3NextPollTime(quint64(kMultiGetNow + 1500));
    space(2)->setZODa3NextPollTime(quint64(kMultiGetNow + 2000));
    const auto groups = m_Task->groupHostServerSpacesByHostName();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first(), QSet<quint32>{1});
}

TEST_F(MultiGetLog, serversAreGroupedByHostNameThenSchemeAndPort)
{
    ASSERT_TRUE(m_World->addSpace(3, {{QStringLiteral("URL"), QStringLiteral("kl2://7:pw@b.example:443/base")}}));
    ASSERT_TRUE(m_World->addSpace(4, {{QStringLiteral("URL"), QStringLiteral("kl2://8:pw@a.example:443/base")}}));
    ASSERT_TRUE(m_World->addSpace(5, {{QStringLiteral("URL"), QStringLiteral("kl2://9:pw@a.example:444/base")}}));
    ASSERT_TRUE(m_World->addHost(2, QStringLiteral("kl2://b.example:443"), QStringLiteral("3.7.5")));
    ASSERT_TRUE(m_World->addHost(3, QStringLiteral("kl2://a.example:443"), QStringLiteral("3.7.5")));
    ASSERT_TRUE(m_World->addHost(4, QStringLiteral("kl2://a.example:444"), QStringLiteral("3.7.5")));
    reload();
    const auto groups = m_Task->groupHostServerSpacesByHostName();
    QStringList hosts;
    QList<QSet<quint32>> members;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        hosts << it.key().first;
        members << it.value();
    }
    ASSERT_EQ(hosts, QStringList({"127.0.0.1", "a.example", "a.example", "b.example"}));
    EXPECT_EQ(members.at(0), QSet<quint32>({1, 2}));
    EXPECT_EQ(members.at(1) + members.at(2), QSet<quint32>({4, 5}));
    EXPECT_EQ(members.at(1).size(), 1);
    EXPECT_EQ(members.at(3), QSet<quint32>{3});
}

// The server hands out an entry a second time (ZODa3): the copy is passed
// and changes nothing, and what follows it is taken in.
TEST_F(MultiGetLog, aRepeatedEntryIsPassedAndChangesNothing)
{
    const QByteArray a = logFrame(QStringLiteral("alpha-folder"));
    const QByteArray b = logFrame(QStringLiteral("beta-folder"));
    append(m_Host, "42", a + a + b);
    CLogCapture log;
    runTaskOnce(m_Task.get());
    EXPECT_EQ(storedEvents(1), 2);
    EXPECT_TRUE(holds(storedEvent(1, "ASC"), QStringLiteral("alpha-folder")));
    EXPECT_TRUE(holds(storedEvent(1, "DESC"), QStringLiteral("beta-folder")));
    EXPECT_EQ(storedPosition(1), QStringLiteral("0_%1").arg(2 * a.size() + b.size()));
    EXPECT_EQ(log.count(QStringLiteral("its copy at 0_%1:%1 changes nothing").arg(a.size())), 1);
}

// Each kind of change a member sends, followed by a copy of its entry under a
// fresh ID: the copies change nothing; a late message of older changes after
// them comes in.
TEST_F(MultiGetLog, anEntryRepeatedUnderAFreshIDChangesNothing)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto id = [](int n) { return QByteArray::number(n).rightJustified(32, 'M'); };
    const QList<CMemberEventMessage> kinds = memberEventMessages(now);
    QByteArray page;
    int n = 0;
    for (const CMemberEventMessage& m : kinds) {
        const QByteArray message = encryptedLogMessage(m.plain);
        page += CLogMessage::serialize(id(n++), message);
        page += CLogMessage::serialize(id(n++), message);
    }
    page += CLogMessage::serialize(id(n++), encryptedLogMessage(memberEventMessages(now.addDays(-30)).at(1).plain));
    append(m_Host, "42", page);
    CLogCapture log;
    for (int run = 0; run < 5 && storedPosition(1) != QStringLiteral("0_%1").arg(page.size()); ++run)
        runTaskOnce(m_Task.get());
    EXPECT_EQ(storedPosition(1), QStringLiteral("0_%1").arg(page.size()));
    EXPECT_EQ(storedEvents(1), kinds.size() + 1);
    EXPECT_EQ(log.count(QStringLiteral("the copy changes nothing")), kinds.size());
}

TEST_F(MultiGetLog, spacesOnOneHostNameButTwoPortsAskTheirOwnServer)
{
    CHostStandIn other;
    ASSERT_TRUE(other.start()) << other.errorString().toStdString();
    other.control("POST", QStringLiteral("clock"), QJsonObject{{"fixed", kMultiGetNow / 1000}});
    ASSERT_TRUE(addSpace(3, other, "42", "other-key"));
    ASSERT_TRUE(m_World->addHost(2, QStringLiteral("kl2://127.0.0.1:%1").arg(other.port()), QStringLiteral("3.7.5")));
    reload();
    const QByteArray mine = logFrame(QStringLiteral("mine"));
    const QByteArray theirs = logFrame(QStringLiteral("theirs"));
    const QByteArray more = logFrame(QStringLiteral("theirs too"));
    append(m_Host, "42", mine);
    append(other, "42", theirs + more);

    runTaskOnce(m_Task.get());
    EXPECT_EQ(getlogs(m_Host).size(), 1);
    ASSERT_EQ(getlogs(other).size(), 1);
    EXPECT_FALSE(getlogs(other).first().contains(QStringLiteral("spid~43")));
    EXPECT_EQ(storedEvents(1), 1);
    EXPECT_EQ(storedEvents(3), 2);
    EXPECT_EQ(storedPosition(3), QStringLiteral("0_%1").arg(theirs.size() + more.size()));
    EXPECT_TRUE(space(3)->useZODa3());
}

TEST_F(MultiGetLog, requestsTooLongForTheProxyAreHalvedSecondHalfFirst)
{
    for (quint32 id = 3; id <= 6; ++id)
        ASSERT_TRUE(addSpace(id, m_Host, QString::number(40 + id + 1), QStringLiteral("pw%1").arg(id)));
    reload();
    m_Host.control("POST", QStringLiteral("faults"),
                   QJsonObject{{"rules", QJsonArray{QJsonObject{{"action", "url_limit"}, {"max", 254}, {"count", 0}}}}});

    runTaskOnce(m_Task.get());
    const QStringList requests = getlogs(m_Host);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).count(QStringLiteral("/spid~")), 6);
    for (const QString& spid : {QStringLiteral("45"), QStringLiteral("46"), QStringLiteral("47")})
        EXPECT_TRUE(requests.at(1).contains(QStringLiteral("/spid~") + spid + '/')) << spid.toStdString();
    for (const QString& spid : {QStringLiteral("42"), QStringLiteral("43"), QStringLiteral("44")})
        EXPECT_TRUE(requests.at(2).contains(QStringLiteral("/spid~") + spid + '/')) << spid.toStdString();
    for (quint32 id = 1; id <= 6; ++id)
        EXPECT_EQ(nextPoll(id), kMultiGetNow + 60000) << id;
}

TEST_F(MultiGetLog, aSpaceTooLongOnItsOwnFailsAloneAndNothingIsSent)
{
    const QString longId(1600, QLatin1Char('9'));
    ASSERT_TRUE(m_World->addSpace(
        3, {{QStringLiteral("URL"), QStringLiteral("kl2://%1:pw@127.0.0.1:%2/base").arg(longId).arg(m_Host.port())},
            {QStringLiteral("LogPosition"), QStringLiteral("0_0")}}));
    reload();
    append(m_Host, "42", logFrame(QStringLiteral("a")));

    EXPECT_EQ(pollThese({3}), 60000);
    EXPECT_TRUE(getlogs(m_Host).isEmpty());
    EXPECT_EQ(nextPoll(3), kMultiGetNow + 60000);

    // Beside others, only that Space fails.
    runTaskOnce(m_Task.get());
    ASSERT_EQ(getlogs(m_Host).size(), 1);
    EXPECT_EQ(storedEvents(1), 1);
    EXPECT_EQ(storedPosition(3), QStringLiteral("0_0"));
}

TEST_F(MultiGetLog, eachEntryReadsOnlyItsOwnSliceOfThePayload)
{
    const QByteArray mine = logFrame(QStringLiteral("mine"));
    // Space 42 answers with an error but its length, a Space not asked for
    // sends bytes, and then comes 43's frame.
    const QByteArray json = QByteArray(R"({"type":"spaces","cont":"getlog","slist":[)") +
                            R"({"spid":42,"err":-25014,"rlen":5,"npos":"0_5"},)" +
                            R"({"spid":99,"err":0,"rlen":3,"npos":"0_3"},)" + R"({"spid":43,"err":0,"rlen":)" +
                            QByteArray::number(mine.size()) + R"(,"npos":"0_)" + QByteArray::number(mine.size()) +
                            R"("}]})";
    serveGetlog(json, "s3cr3tkey0123abcd", QByteArray("junk!") + "xyz" + mine);

    runTaskOnce(m_Task.get());
    EXPECT_EQ(storedEvents(1), 0);
    EXPECT_EQ(storedPosition(1), QStringLiteral("0_0"));
    EXPECT_EQ(nextPoll(1), kMultiGetNow + 60000);
    EXPECT_EQ(storedEvents(2), 1);
    EXPECT_EQ(storedPosition(2), QStringLiteral("0_%1").arg(mine.size()));
}

TEST_F(MultiGetLog, slicesThatDoNotAddUpFailTheWholeRequest)
{
    const QByteArray mine = logFrame(QStringLiteral("mine"));
    const QByteArray json = QByteArray(R"({"type":"spaces","cont":"getlog","slist":[)") +
                            R"({"spid":42,"err":0,"rlen":0,"npos":"0_0"},)" + R"({"spid":43,"err":0,"rlen":)" +
                            QByteArray::number(mine.size()) + R"(,"npos":"0_)" + QByteArray::number(mine.size()) +
                            R"("}]})";
    serveGetlog(json, "s3cr3tkey0123abcd", mine + "more");

    runTaskOnce(m_Task.get());
    EXPECT_EQ(storedEvents(2), 0);
    EXPECT_EQ(storedPosition(2), QStringLiteral("0_0"));
    // A reply out of step counts as a failed request: ten seconds.
    EXPECT_EQ(nextPoll(1), kMultiGetNow + 10000);
    EXPECT_EQ(nextPoll(2), kMultiGetNow + 10000);
}

TEST_F(MultiGetLog, aPositionBeforeItsDataStoresNothing)
{
    const QByteArray mine = logFrame(QStringLiteral("mine"));
    const QByteArray json = QByteArray(R"({"type":"spaces","cont":"getlog","slist":[{"spid":43,"err":0,"rlen":)") +
                            QByteArray::number(mine.size()) + R"(,"npos":"0_3"}]})";
    serveGetlog(json, "0123abcd", mine);

    EXPECT_EQ(pollThese({2}), 60000);
    EXPECT_EQ(storedEvents(2), 0);
    EXPECT_EQ(storedPosition(2), QStringLiteral("0_0"));
}

TEST_F(MultiGetLog, emptyDataMovesOnAtOnceOrWaitsAtTheEnd)
{
    // The position moves (a closed page): due at once, no end-of-log; a
    // requested snapshot that saw an end before is not at a quiet end now.
    space(1)->setSnapshotRequested(true);
    space(1)->setLogPollerReadyForSnapshot(true);
    const QByteArray closed = logFrame(QStringLiteral("x"));
    ASSERT_EQ(m_Host.request("PUT", "/_standin/log/42/protolog/0.log", closed).status, 200);
    ASSERT_TRUE(space(1)->setLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                         QStringLiteral("0_%1").arg(closed.size()), true));
    EXPECT_EQ(pollThese({1}), 0);
    EXPECT_EQ(storedPosition(1), QStringLiteral("1_0"));
    EXPECT_EQ(nextPoll(1), kMultiGetNow);
    EXPECT_FALSE(space(1)->isLogPollerReadyForSnapshot());

    // Unchanged: a minute, and a requested snapshot hears of the log's end.
    EXPECT_EQ(pollThese({1}), 60000);
    EXPECT_EQ(nextPoll(1), kMultiGetNow + 60000);
    EXPECT_TRUE(space(1)->isLogPollerReadyForSnapshot());
}

TEST_F(MultiGetLog, failuresWaitByTheirKind)
{
    CStopwatch threeSeconds;
    threeSeconds.start();
    s_ClockMs += 3000;
    threeSeconds.stop();
    CStopwatch eightSeconds;
    eightSeconds.start();
    s_ClockMs += 8000;
    eightSeconds.stop();
    s_ClockMs = kMultiGetNow;
    const CKLPv3Time now(kMultiGetNow);

    CHTTPImpl::CStatus refused(QNetworkReply::ConnectionRefusedError, 0, QStringLiteral("GET"), {}, QString());
    const ATransfer network = ATransfer::makeNetworkError(true, ATransfer::eGetLog, refused);
    EXPECT_EQ(m_Task->handleNetworkError(threeSeconds, network, {1, 2}, now).getMsDiff(), 10000);
    EXPECT_EQ(nextPoll(2), kMultiGetNow + 10000);
    EXPECT_EQ(m_Task->handleNetworkError(eightSeconds, network, {1}, now).getMsDiff(), 16000);
    EXPECT_EQ(nextPoll(1), kMultiGetNow + 16000);

    const ATransfer refusedByServer = ATransfer::makeHostServerError(
        true, ATransfer::eGetLog, ATransfer::HostServerErrorCode(-25014), QString(),
        CHTTPImpl::CStatus(0, 200, QStringLiteral("GET"), {}, QString()));
    EXPECT_EQ(m_Task->handleNetworkError(eightSeconds, refusedByServer, {1}, now).getMsDiff(), 60000);
    EXPECT_EQ(nextPoll(1), kMultiGetNow + 60000);

    // Not found: polled by the Space's own poller from now on.
    space(2)->setZODa3NextPollTime(5);
    const ATransfer missing = ATransfer::makeHostServerError(
        true, ATransfer::eGetLog, ATransfer::eHostServerErrorFileNotFound, QString(),
        CHTTPImpl::CStatus(0, 200, QStringLiteral("GET"), {}, QString()));
    EXPECT_EQ(m_Task->handleNetworkError(eightSeconds, missing, {2}, now).getMsDiff(), 60000);
    EXPECT_FALSE(space(2)->isZODa3Compatible());
    EXPECT_EQ(nextPoll(2), 5);
}

TEST_F(MultiGetLog, metaItemsAreAppliedOnlyWithAModificationNumberOutsideRecovery)
{
    COneSpaceReply entry;
    entry.mmod = 0;
    space(1)->setModNo(3);
    m_Task->processMetaData(space(1), entry);
    EXPECT_EQ(space(1)->getModNo(), 3u);

    entry.mmod = 7;
    m_Task->processMetaData(space(1), entry);
    EXPECT_EQ(space(1)->getModNo(), 7u);

    ASSERT_TRUE(m_World->addSpace(3, {{QStringLiteral("Mode"), int(CSpace::M_PointInTimeRecovery)}}));
    reload();
    space(3)->setModNo(3);
    m_Task->processMetaData(space(3), entry);
    EXPECT_EQ(space(3)->getModNo(), 3u);
}

TEST_F(MultiGetLog, aSoftLockSetOnTheSpaceComesBackThroughTheLog)
{
    const QByteArray lock("<?xml version=\"1.0\"?><softlock><type>2</type><id>task-lock-1</id><fileGlobalID/>"
                          "<versionGlobalID/><loct>1700000000000</loct><user>bob</user><displayname>Bob</displayname>"
                          "<dev>7</dev></softlock>");
    QList<ATransfer::CSpaceMetaData> written;
    ASSERT_TRUE(space(1)->setZODa3MetaData(QStringLiteral("task-lock-1"), lock, CKLPv3SpaceMeta::SoftLocks, written,
                                           CKLPv3SpaceMeta::NewMeta, [] { return true; }));
    const QJsonObject dump = m_Host.control("GET", QStringLiteral("dump"));
    const QJsonArray items = dump.value("spaces").toObject().value("42").toObject().value("meta").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().toObject().value("mtyp").toInt(), 1);
    EXPECT_TRUE(space(1)->getSoftLock(QStringLiteral("task-lock-1")).isEmpty());

    runTaskOnce(m_Task.get());
    EXPECT_NE(space(1)->getModNo(), 0u);
    const CSoftLock back = space(1)->getSoftLock(QStringLiteral("task-lock-1"));
    EXPECT_EQ(back.type(), CSoftLock::TaskLock);
    EXPECT_EQ(back.userName(), QStringLiteral("bob"));
}
