// Writing sessions with a host-server folder: the key code, the age on a
// monotonic clock, what a reply does to a session, and which URLs share one.
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CKL2Session.h"
#include "transfer/CLogMessage.h"

#include <QNetworkRequest>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

CTransferUrl sessionUrl(const char* text)
{
    CTransferUrl result;
    result.setEncodedUrl(QByteArray(text));
    return result;
}

const char* const kLog = "kl2://S:00112233445566778899aabbccddeeff@host.example:8080/base/S/protolog/last.log";

// A clock the test moves by hand.
struct CManualClock
{
    CManualClock()
    {
        previous = CKL2Session::setClock([this] { return now; });
    }
    ~CManualClock() { CKL2Session::setClock(previous); }
    qint64 now = 1000;
    CKL2Session::Clock previous;
};

} // namespace

TEST(KL2Session, theKeyCodeMixesPasswordAndNextCode)
{
    CKL2Session session(sessionUrl(kLog));
    EXPECT_EQ(session.generateKeyCode(), QByteArray("265EC7764ABC66F3915BBEF6E76FB8B5"));
    session.process("ID", "00ff00ff", 200, QStringLiteral("POST"));
    EXPECT_EQ(session.getNextCode(), QByteArray::fromHex("00ff00ff"));
    EXPECT_EQ(session.generateKeyCode(), QByteArray("C6071060CA3A33B405C36A40D652ED19"));

    QNetworkRequest request;
    session.process(request);
    EXPECT_EQ(request.rawHeader("P1Session"), QByteArray("ID"));
    EXPECT_EQ(request.rawHeader("P1KeyCode"), QByteArray("C6071060CA3A33B405C36A40D652ED19"));

    CLogCapture log(CLog::LL_Debug);
    CKL2Session bare(sessionUrl("kl2://S@host.example/base/S/protolog/last.log"));
    QNetworkRequest unprepared;
    bare.process(unprepared);
    EXPECT_EQ(log.count(QStringLiteral("no session")), 1);
    EXPECT_EQ(log.count(QStringLiteral("no password")), 1);
    EXPECT_EQ(unprepared.rawHeader("P1KeyCode").size(), 32);
}

TEST(KL2Session, aSessionLivesTwentySecondsOnTheMonotonicClock)
{
    CManualClock clock;
    CKL2Session session(sessionUrl(kLog));
    EXPECT_TRUE(session.isGone());
    session.process("ID", QByteArray(), 200, QStringLiteral("POST"));
    EXPECT_TRUE(session.isGone());  // no next code yet
    session.process("OTHER", "0102", 200, QStringLiteral("POST"));
    EXPECT_EQ(session.getSessionID(), QByteArray("ID"));  // kept until invalidated
    EXPECT_FALSE(session.isGone());
    clock.now += 20000;
    EXPECT_FALSE(session.isGone());
    clock.now += 1;
    EXPECT_TRUE(session.isGone());
    // The age does not depend on the time of day: a next code that came at
    // 23:59:59 is live at 00:00:05.
    session.process("ID", "0304", 200, QStringLiteral("PUT"));
    clock.now += 6000;
    EXPECT_FALSE(session.isGone());
}

TEST(KL2Session, aRefusedWriteEndsTheSessionARefusedReadDoesNot)
{
    CKL2Session session(sessionUrl(kLog));
    session.process("ID", "0102", 200, QStringLiteral("POST"));
    session.process(QByteArray(), "0506", 404, QStringLiteral("get"));
    EXPECT_EQ(session.getSessionID(), QByteArray("ID"));
    EXPECT_EQ(session.getNextCode(), QByteArray::fromHex("0506"));

    CLogCapture log(CLog::LL_Debug);
    session.process(QByteArray(), "0708", 403, QStringLiteral("POST"));
    EXPECT_EQ(log.count(QStringLiteral("unexpected nextcode")), 1);
    EXPECT_TRUE(session.getSessionID().isEmpty());
    EXPECT_TRUE(session.getNextCode().isEmpty());
    EXPECT_TRUE(session.isGone());
}

TEST(KL2SessionManager, aFolderOfOneServerWithOnePasswordSharesASession)
{
    CManualClock clock;
    CKL2SessionManager manager;
    const CTransferUrl log = sessionUrl(kLog);
    EXPECT_FALSE(manager.hasValidKL2Session(log));
    manager.get(log).process("ID", "0102", 200, QStringLiteral("POST"));
    EXPECT_EQ(manager.count(), 1);

    struct Case
    {
        const char* address;
        bool shared;
    };
    const Case cases[] = {
        {"kl2://S:00112233445566778899aabbccddeeff@host.example:8080/base/S/protolog/7.log", true},
        {"kl2://S:00112233445566778899aabbccddeeff@host.example:8080/base/S/protolog/", true},
        {"kl2://S:00112233445566778899aabbccddeeff@host.example:8080/base/S/protolog/7.log?SeekPos=5", true},
        {"kl2://S:00112233445566778899aabbccddeeff@host.example:8080/base/S/data/X", false},
        {"kl2://S:ffff@host.example:8080/base/S/protolog/7.log", false},
        {"kl2://S:00112233445566778899aabbccddeeff@other.example:8080/base/S/protolog/7.log", false},
        {"kl2://S:00112233445566778899aabbccddeeff@host.example:8081/base/S/protolog/7.log", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(manager.hasValidKL2Session(sessionUrl(c.address)), c.shared);
        EXPECT_EQ(manager.const_get(sessionUrl(c.address)).getSessionID().isEmpty(), !c.shared);
    }
    EXPECT_EQ(manager.count(), 1);  // const_get stores nothing

    CKL2Session& blobs = manager.get(sessionUrl("kl2://S:00112233445566778899aabbccddeeff@host.example:8080/base/S/data/X"));
    EXPECT_TRUE(blobs.getSessionID().isEmpty());
    EXPECT_EQ(manager.count(), 2);

    // Once gone, the next get drops the stale sessions and makes a fresh one.
    manager.get(log).process("ID", "0102", 200, QStringLiteral("POST"));
    clock.now += 20001;
    EXPECT_FALSE(manager.hasValidKL2Session(log));
    EXPECT_TRUE(manager.get(log).getSessionID().isEmpty());
    EXPECT_EQ(manager.count(), 1);
}

TEST(KL2SessionManager, theHttpClientLogsInAndWritesWithinTheSession)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CHostStandIn server;
    ASSERT_TRUE(server.start());
    const QString password = QStringLiteral("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(server.createSpace(QStringLiteral("S"), password));

    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(sessionUrl(QStringLiteral("kl2://S:%1@127.0.0.1:%2/base/S/protolog/last.log")
                                 .arg(password)
                                 .arg(server.port())
                                 .toUtf8()
                                 .constData()));
    EXPECT_FALSE(client.hasValidKL2Session());
    client.hostServerPost("LOGIN\r\n");
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_EQ(client.getLastStatusCode(), 200);
    EXPECT_TRUE(client.hasValidKL2Session());

    // Two appends: each spends the next code and the reply brings a new one.
    for (int i = 0; i < 2; ++i) {
        spy.clear();
        client.hostServerPut(CLogMessage::serialize("0123456789ABCDEF0123456789ABCDEF", "abc"), QByteArray(), -1);
        ASSERT_TRUE(spy.wait(30000));
        EXPECT_EQ(client.getLastStatusCode(), 200) << i;
        EXPECT_TRUE(client.hasValidKL2Session()) << i;
    }
}
