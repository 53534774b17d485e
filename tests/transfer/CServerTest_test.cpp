// The server test: the encrypted ping of a personal host server against the
// host stand-in and a scripted server, the WebDAV compatibility test on
// apache and a scripted server, the time-out and the thread form.
#include "cryptography/CSAESWrapper.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CScriptedResponder.h"
#include "support/CTestSettings.h"
#include "support/CWebDavStandIn.h"
#include "kernel/CPhrase.h"
#include "transfer/ATransfer.h"
#include "transfer/CServerTest.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kPingPassword = QStringLiteral("ping pass");
const auto kRunning = [] { return true; };

CTransferUrl klpUrl(const QUrl& http, const QString& scheme = QStringLiteral("klp"))
{
    QUrl url = http;
    url.setUserName(QStringLiteral("7"));
    url.setPassword(kPingPassword);
    CTransferUrl result(url, CTransferUrl::eKLP);
    result.setScheme(scheme);
    return result;
}

// The server test disposes of its manager and ping later, from the event loop.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Starts the test and waits for its (first) result.
int runTest(CServerTest& test, const CTransferUrl& url, bool reachability = false)
{
    QSignalSpy finished(&test, &CServerTest::testFinished);
    test.startTest(url, reachability);
    if (finished.isEmpty())
        finished.wait(120000);
    const int count = finished.size();
    flushDeletes();
    return count;
}

QByteArray encrypted(const QByteArray& plain, const QString& password)
{
    QByteArray result;
    EXPECT_TRUE(CSAESWrapper::encryptForDAVO(kRunning, plain, password, &result));
    return result;
}

class CServerTestPing : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(m_Settings.load(), nullptr); }

    CTestSettings m_Settings;
};

} // namespace

TEST_F(CServerTestPing, RightPasswordPassesWithAnEncryptedTimedPingAndAFreshId)
{
    CScriptedResponder server;
    CScriptedResponder::CResponse reply;
    reply.body = encrypted("<?xml version=\"1.0\"?><keldarine><intresult>0</intresult></keldarine>", kPingPassword);
    server.setResponse("/base/", reply);
    const CTransferUrl url = klpUrl(server.url(QStringLiteral("/base/")));
    for (int round = 0; round < 2; ++round) {
        CServerTest test;
        ASSERT_EQ(runTest(test, url), 1);
        EXPECT_EQ(test.getStatus(), CServerTest::Passed);
    }
    ASSERT_EQ(server.requests().size(), 2);
    QStringList ids;
    for (const CScriptedResponder::CRequest& request : server.requests()) {
        EXPECT_EQ(request.method, QByteArray("POST"));
        QByteArray plain;
        ASSERT_TRUE(CSAESWrapper::decryptFromDAVO(kRunning, request.body, kPingPassword, &plain));
        plain = plain.left(plain.indexOf('\0') < 0 ? plain.size() : plain.indexOf('\0'));
        const QRegularExpression document(QStringLiteral(
            "^<\\?xml version='1.0' encoding='utf-8'\\?><keldarine><version>1000</version><command>ping</command>"
            "<requesttime>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}</requesttime></keldarine>$"));
        EXPECT_TRUE(document.match(QString::fromUtf8(plain)).hasMatch()) << plain.toStdString();
        const QUrlQuery query(QUrl(QString::fromLatin1(request.target)));
        ids << query.queryItemValue(QStringLiteral("vx-id"));
        EXPECT_FALSE(ids.last().isEmpty()) << request.target.toStdString();
        EXPECT_FALSE(request.target.contains(kPingPassword.toUtf8()));
    }
    EXPECT_NE(ids.first(), ids.last());
}

TEST_F(CServerTestPing, AnswersGiveTheirVerdictAndPhrase)
{
    const QByteArray refusal =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><harbourstock><errorcode>-25104</errorcode>"
        "<message>request does not decrypt</message></harbourstock>";
    struct Case
    {
        const char* what;
        QByteArray body;
        bool reachability;
        CServerTest::ServerTestResult status;
        int phrase; // 0: not checked
    } cases[] = {
        {"empty body", QByteArray(), false, CServerTest::Failed, 209},
        {"body that does not decrypt", QByteArray("not a container at all, just bytes"), false, CServerTest::Failed,
         210},
        {"wrong password", encrypted("<keldarine/>", QStringLiteral("other")), false, CServerTest::Failed, 210},
        {"refusal with the reachability flag", refusal, true, CServerTest::Passed, 0},
        {"refusal without the flag", refusal, false, CServerTest::Failed,
         ATransfer::hostServerErrorCodeToPhraseID(ATransfer::eHostServerErrorAESDecryptionFailed).m_PhraseID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptedResponder server;
        CScriptedResponder::CResponse reply;
        reply.body = c.body;
        server.setResponse("/base/", reply);
        CServerTest test;
        ASSERT_EQ(runTest(test, klpUrl(server.url(QStringLiteral("/base/"))), c.reachability), 1);
        EXPECT_EQ(test.getStatus(), c.status);
        if (c.phrase != 0) {
            EXPECT_EQ(int(test.getPhraseID()), c.phrase);
            EXPECT_FALSE(test.getResultText().isEmpty());
        }
    }
}

TEST_F(CServerTestPing, HostStandInAnswersThePing)
{
    CHostStandIn standIn;
    CHostStandIn::COptions options;
    options.klpPassword = kPingPassword;
    if (!standIn.start(options))
        GTEST_SKIP() << "host stand-in not started (python3-cryptography): " << standIn.errorString().toStdString();
    CServerTest test;
    ASSERT_EQ(runTest(test, klpUrl(standIn.url(QStringLiteral("/base/")))), 1);
    EXPECT_EQ(test.getStatus(), CServerTest::Passed) << test.getResultText().toStdString();
}

TEST_F(CServerTestPing, Kl2UrlWarnsAndIsPingedOtherUrlsFailAtOnce)
{
    CScriptedResponder server;
    CScriptedResponder::CResponse reply;
    reply.body = encrypted("<keldarine/>", kPingPassword);
    server.setResponse("/base/", reply);
    {
        CLogCapture log;
        CTransferUrl url = klpUrl(server.url(QStringLiteral("/base/")));
        url.setScheme(QStringLiteral("kl2"));
        ASSERT_EQ(url.getType(), CTransferUrl::eKL2);
        CServerTest test;
        ASSERT_EQ(runTest(test, url), 1);
        EXPECT_EQ(test.getStatus(), CServerTest::Passed);
        EXPECT_EQ(log.count(QStringLiteral("wrong type for klps test:")), 1);
        EXPECT_EQ(server.requests().size(), 1);
    }
    // A URL of no supported kind: nothing starts, but the caller hears the end.
    for (const CTransferUrl::TLogicalProtocolType type : {CTransferUrl::eKL1, CTransferUrl::eNone}) {
        CLogCapture log;
        CServerTest test;
        ASSERT_EQ(runTest(test, CTransferUrl(server.url(QStringLiteral("/base/")), type)), 1);
        EXPECT_EQ(test.getStatus(), CServerTest::Failed);
        EXPECT_EQ(int(test.getPhraseID()), 208);
    }
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CServerTestPing, TimedOutEndsWithTimeoutAndALaterAnswerIsIgnored)
{
    CScriptedResponder server;
    CScriptedResponder::CResponse reply;
    reply.body = encrypted("<keldarine/>", kPingPassword);
    reply.stallAfter = 0; // the answer never completes
    server.setResponse("/base/", reply);
    CServerTest test;
    QSignalSpy finished(&test, &CServerTest::testFinished);
    QSignalSpy received(&server, &CScriptedResponder::requestReceived);
    test.startTest(klpUrl(server.url(QStringLiteral("/base/"))), false);
    ASSERT_EQ(test.getStatus(), CServerTest::Running);
    ASSERT_TRUE(!received.isEmpty() || received.wait(10000));
    test.timedOut();
    EXPECT_EQ(test.getStatus(), CServerTest::Timeout);
    EXPECT_EQ(int(test.getPhraseID()), 154);
    EXPECT_EQ(finished.size(), 1);
    test.onDAVOTestFinished(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(test.getStatus(), CServerTest::Timeout);
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(CServerTestPing, ThreadFormTimesOutWithAndWithoutATest)
{
    CScriptedResponder server;
    CScriptedResponder::CResponse reply;
    reply.stallAfter = 0;
    server.setResponse("/base/", reply);
    {
        CServerTestThread thread;
        thread.setDAVOServer(klpUrl(server.url(QStringLiteral("/base/"))));
        thread.start();
        thread.waitForCompletion(300);
        EXPECT_EQ(thread.getTestResult(), CServerTest::Timeout);
        EXPECT_EQ(int(thread.getTestResultPhraseID().first), 154);
        // The queued time-out ends the test on its own thread.
        ASSERT_TRUE(thread.wait(20000));
        EXPECT_EQ(thread.getTestResult(), CServerTest::Timeout);
    }
    {
        // Never started: no test to time out, the wait still ends.
        CServerTestThread thread;
        thread.waitForCompletion(200);
        EXPECT_EQ(thread.getTestResult(), CServerTest::Timeout);
    }
}

TEST_F(CServerTestPing, WebDavOnApachePassesAFailingOneStaysFailed)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed (package apache2)";
    CApacheDav apache;
    ASSERT_TRUE(apache.start("alice", "s3cret pw")) << apache.error().toStdString();
    {
        // Wrong password: every request is refused. First: the network
        // manager of a thread keeps credentials that once passed for a
        // server and offers them for URLs without user information.
        QUrl wrong = apache.url();
        wrong.setPassword(QStringLiteral("wrong"));
        CServerTest test;
        QSignalSpy finished(&test, &CServerTest::testFinished);
        test.startTest(CTransferUrl(wrong, CTransferUrl::eDAV), false);
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(120000));
        EXPECT_EQ(test.getStatus(), CServerTest::Failed);
        EXPECT_EQ(int(test.getPhraseID()), 208);
        EXPECT_EQ(test.getResultText(), CPhrase(208).toString());
        // The manager's end of its tests comes after the failure and
        // changes nothing.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(test.getStatus(), CServerTest::Failed);
        EXPECT_EQ(finished.size(), 1);
    }
    {
        CServerTest test;
        ASSERT_EQ(runTest(test, CTransferUrl(apache.url(), CTransferUrl::eDAV)), 1);
        EXPECT_EQ(test.getStatus(), CServerTest::Passed);
    }
}

// What the user is told when a WebDAV test fails: a server that answered
// but departs from what the storage needs is named as such, with what it
// did; no answer, or a refused password, keeps the phrase that points at
// the network and the credentials.
TEST_F(CServerTestPing, AnIncompatibleWebDavServerIsToldApartFromAnUnreachableOne)
{
    const QString unreachable = CPhrase(208).toString();
    CWebDavStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    ASSERT_TRUE(QDir().mkpath(standIn.root() + QStringLiteral("/dav")));
    ASSERT_TRUE(standIn.configure({{"move_ignores_overwrite", true}}));
    // A port that refuses connections: one that was listened on and closed.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    struct Case
    {
        const char* what;
        QUrl url;
        QString told;
    } cases[] = {
        {"answers, but moves onto an existing file", standIn.davUrl(QStringLiteral("dav/")),
         QStringLiteral("The server answered, but is not compatible: moving a file onto an existing one was not "
                        "refused (HTTP 204)")},
        {"nothing listens", QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(closedPort)), unreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        CServerTest test;
        ASSERT_EQ(runTest(test, CTransferUrl(c.url, CTransferUrl::eDAV)), 1);
        EXPECT_EQ(test.getStatus(), CServerTest::Failed);
        EXPECT_EQ(int(test.getPhraseID()), 208);
        EXPECT_EQ(test.getResultText(), c.told);
        if (c.told != unreachable)
            EXPECT_EQ(log.count(QStringLiteral("Server incompatible: step TestStage_Test9 answered 204")), 1);
    }
}
