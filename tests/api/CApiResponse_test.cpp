// The API answer base: JSON error replies that end a chain, and waiting for
// an event group to be applied before answering.
#include "ApiTestWorld.h"

#include "api/CApiResponse.h"
#include "api/CGuiEventWaiter.h"
#include "misc/cont/ContQt.h"
#include "transfer/CNetworkSettings.h"

#include <QNetworkProxy>
#include "kernel/CSwitchBoard.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"
#include "sync/CGenerateEvent.h"

#include <gtest/gtest.h>

using namespace apitest;

namespace {

void groupFinished(const QByteArray& groupID, bool result)
{
    emit CSwitchBoard::instance()->doGuiEventGroupProcessingFinished(groupID, result);
}

// "/files/error/<code>": the error reply, with a step after it that must not
// run; "/files/wait/<group>": the group's ID once it has been applied;
// "/files/queue": events queued by a generator that prepared none.
class ChainProbe : public CApiResponse
{
public:
    ChainProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api, int* stepsAfterError)
        : CApiResponse(request, response, api, false)
    {
        const QString what = request->url().path().section(QLatin1Char('/'), 2, 2);
        const QByteArray argument = request->url().path().section(QLatin1Char('/'), 3, 3).toUtf8();
        if (what == QLatin1String("error")) {
            (jsonErrorCont<QByteArray>(static_cast<ApiError>(argument.toInt()), QString()) >>=
             [stepsAfterError](QByteArray) {
                 ++*stepsAfterError;
                 return pure<Cont>(Unit());
             })
                .evalCont();
        } else if (what == QLatin1String("wait")) {
            (waitForEventGroup(new CGuiEventWaiter(argument)) >>=
             [this](QByteArray groupID) { return writeVariantResult(QString::fromLatin1(groupID)); })
                .evalCont();
        } else {
            CGenerateEvent generator;
            (queueEventsAndWait(generator) >>= [this](QByteArray) { return writeVariantResult(true); }).evalCont();
        }
    }
};

class ApiResponseTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        m_FilesHandler = [this](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
            new ChainProbe(request, response, server, &m_StepsAfterError);
        };
    }
    int m_StepsAfterError = 0;
};

TEST_F(ApiResponseTest, errorRepliesEndTheChainWithTheirStatus)
{
    struct Case
    {
        int error;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {1, 500, "Internal error"},        {2, 405, "HTTP method not allowed"},
        {21, 400, "Invalid parameter"},    {40, 404, "Unknown Space"},
        {43, 404, "Invalid file key"},     {44, 404, "Requested resource not found"},
        {50, 500, "Missing session"},      {51, 400, "Invalid login"},
        {52, 500, "Proxy authentication required"},
        {53, 400, "CJsonApi::ApiError (53)"}, {54, 500, "Super PIN required"},
        {55, 400, "Authentication required"},
        // Not 100: a client takes that for "go on sending".
        {60, 503, "Requested resource temporarily unavailable"},
        {61, 500, "Upgrade in progress, please try again shortly"},
        {62, 500, "This web-login has been disabled"}, {63, 500, "This inbox has been disabled"},
        {70, 409, "Upgrade required"},     {71, 409, "Confirmation required for super PIN activation"},
        {99, 500, "CJsonApi::ApiError (99)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Reply reply = get("/files/error/" + QByteArray::number(c.error));
        EXPECT_EQ(reply.m_Status, c.status);
        const QVariantMap body = CJson::parse(reply.m_Body).toMap();
        EXPECT_EQ(body.value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(body.value(QStringLiteral("status_code")).toInt(), c.status);
        EXPECT_EQ(body.value(QStringLiteral("error_message")).toString(), QString::fromLatin1(c.message));
        EXPECT_FALSE(body.value(QStringLiteral("result"), true).toBool());
        EXPECT_EQ(reply.header("cache-control"), "no-cache, no-store, must-revalidate");
    }
    EXPECT_EQ(m_StepsAfterError, 0);
}

TEST_F(ApiResponseTest, answersOnceTheGroupIsAppliedAndFailsWithAFailedGroup)
{
    struct Case
    {
        QByteArray group;
        bool result;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"applied", true, 200, "\"applied\""},
        {"failed", false, 500,
         "{ \"error\" : 1, \"error_message\" : \"Failed to process events\", \"result\" : false, "
         "\"status_code\" : 500 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group.toStdString());
        bool answered = false;
        QByteArray received;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_Port);
        ASSERT_TRUE(waitUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write("GET /files/wait/" + c.group + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
        QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { answered = true; });
        // Nothing before the group, and nothing for another group.
        EXPECT_FALSE(waitUntil([&]() { return !received.isEmpty(); }, 300));
        groupFinished("another", true);
        EXPECT_FALSE(waitUntil([&]() { return !received.isEmpty(); }, 300));
        groupFinished(c.group, c.result);
        ASSERT_TRUE(waitUntil([&]() { return answered; }));
        EXPECT_TRUE(received.startsWith("HTTP/1.1 " + QByteArray::number(c.status))) << received.toStdString();
        EXPECT_TRUE(received.endsWith("\r\n\r\n" + c.body)) << received.toStdString();
    }
}

TEST_F(ApiResponseTest, nothingQueuedIsAnInternalError)
{
    const Reply reply = get("/files/queue");
    EXPECT_EQ(reply.m_Status, 500);
    EXPECT_EQ(CJson::parse(reply.m_Body).toMap().value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Failed to queue events"));
}

TEST(GuiEventWaiter, deliversOnceWhetherTheGroupFinishesBeforeOrAfter)
{
    for (const bool finishedFirst : {true, false}) {
        SCOPED_TRACE(finishedFirst);
        QPointer<CGuiEventWaiter> waiter = new CGuiEventWaiter("group-1");
        QList<QByteArray> delivered;
        if (finishedFirst) {
            groupFinished("group-1", true);
            QCoreApplication::processEvents();
        }
        waiter->getCont(nullptr).runCont1([&](CGuiEventWaiter::Outcome outcome) {
            delivered.append(outcome.m_EventGroupGlobalID);
            EXPECT_TRUE(outcome.m_Result);
        });
        groupFinished("group-2", false);
        QCoreApplication::processEvents();
        if (!finishedFirst)
            EXPECT_TRUE(delivered.isEmpty());
        groupFinished("group-1", true);
        groupFinished("group-1", false);
        QCoreApplication::processEvents();
        EXPECT_EQ(delivered, QList<QByteArray>{"group-1"});
        // It goes once it has called back.
        EXPECT_TRUE(waitUntil([&]() { return waiter.isNull(); }));
    }
}

TEST(GuiEventWaiter, aWaiterDestroyedWhileWaitingSaysSo)
{
    CLogCapture log(CLog::LL_Debug);
    auto* waiter = new CGuiEventWaiter("group-3");
    bool called = false;
    waiter->getCont(nullptr).runCont1([&](CGuiEventWaiter::Outcome) { called = true; });
    delete waiter;
    groupFinished("group-3", true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(log.count(QStringLiteral("Object destroyed, callback function will not be called")), 1);
}

} // namespace

namespace {

// "/files/w/<what>": one writer or special reply each.
class WriterProbe : public CApiResponse
{
public:
    WriterProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api, int* stepsAfter)
        : CApiResponse(request, response, api, false)
    {
        const QString what = request->url().path().section(QLatin1Char('/'), 3, 3);
        const QString argument = request->url().path().section(QLatin1Char('/'), 4, 4);
        const auto after = [stepsAfter](QVariant) {
            ++*stepsAfter;
            return pure<Cont>(Unit());
        };
        if (what == QLatin1String("empty")) {
            writeVariantResult(QVariantMap()).evalCont();
        } else if (what == QLatin1String("null")) {
            writeVariantResult(QVariant()).evalCont();
        } else if (what == QLatin1String("nonfinite")) {
            writeVariantResult(QVariantMap{{QStringLiteral("x"), qInf()}}).evalCont();
        } else if (what == QLatin1String("sized")) {
            // A JSON string of exactly that many bytes with its quotes.
            writeVariantResult(QString(argument.toInt() - 2, QLatin1Char('x'))).evalCont();
        } else if (what == QLatin1String("errno")) {
            writeVariantResult(errnoReply(argument.toInt(), QString())).evalCont();
        } else if (what == QLatin1String("reg")) {
            writeVariantResult(regResultToVariant(static_cast<CRegResult::Code>(argument.toInt()),
                                                  CPhrase(), InvalidLogin))
                .evalCont();
        } else if (what == QLatin1String("feature")) {
            (featureUpgradeResponseCont<QVariant>(CDontShowAgainAlerts::Inbox, 12) >>= after).evalCont();
        } else if (what == QLatin1String("missing")) {
            (jsonErrorCont<QVariant>(MissingParameter, QString()) >>= after).evalCont();
        } else if (what == QLatin1String("twice")) {
            writeVariantResult(boolToVariant(true)).evalCont();
            writeVariantResult(QVariant()).evalCont();
        } else if (what == QLatin1String("eval")) {
            // A handler that waits for a chain which answers with an error
            // gets no value at once, and its own writer is refused.
            const QVariant value = evalWithEventLoop(jsonErrorCont<QVariant>(MissingParameter, QString()));
            (writeVariantResultVariant(value) >>= after).evalCont();
        } else if (what == QLatin1String("proxy")) {
            writeVariantResult(jsonError(ProxyAuthenticationRequired, QString())).evalCont();
        }
    }
};

class ApiWriterTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        m_FilesHandler = [this](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
            new WriterProbe(request, response, server, &m_StepsAfter);
        };
    }
    int m_StepsAfter = 0;
};

} // namespace

TEST_F(ApiWriterTest, repliesHaveTheirExactForm)
{
    struct Case
    {
        const char* path;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"/files/w/empty", 200, "{  }"},
        {"/files/w/null", 500,
         "{ \"error\" : 1, \"error_message\" : \"ResultVariant Null\", \"result\" : false, \"status_code\" : 500 }"},
        {"/files/w/nonfinite", 500,
         "{ \"error\" : 1, \"error_message\" : \"Reply has no JSON form\", \"result\" : false, \"status_code\" : 500 }"},
        {"/files/w/errno/-1", 200,
         "{ \"errno\" : -1, \"error_message\" : \"Internal error\", \"internalError\" : true, \"result\" : true }"},
        {"/files/w/errno/2", 200,
         "{ \"errno\" : 2, \"error_message\" : \"No such file or directory\", \"internalError\" : false, "
         "\"result\" : true }"},
        {"/files/w/reg/0", 200, "{ \"result\" : true }"},
        {"/files/w/missing", 400,
         "{ \"error\" : 20, \"error_message\" : \"Missing parameter\", \"result\" : false, \"status_code\" : 400 }"},
        {"/files/w/twice", 200, "{ \"result\" : true }"},
        {"/files/w/eval", 400,
         "{ \"error\" : 20, \"error_message\" : \"Missing parameter\", \"result\" : false, \"status_code\" : 400 }"},
        {"/files/w/proxy", 500,
         "{ \"error\" : 52, \"error_message\" : \"Proxy authentication required\", \"result\" : false, "
         "\"status_code\" : 500 }"},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply reply = get(c.path);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(reply.m_Body, c.body);
    }
    EXPECT_EQ(m_StepsAfter, 0);
    EXPECT_EQ(log.assertions(QStringLiteral("!m_BodyWritten")), 2);
    EXPECT_EQ(log.count(QStringLiteral("/files/w/nonfinite with internal error 500")), 1);
    EXPECT_EQ(log.count(QStringLiteral("errnoReply: ")), 2);

    // While a proxy waits for credentials, error 52 names it.
    CNetworkSettings* network = CNetworkSettings::instance();
    network->onProxyAuthenticationRequired(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128), QStringLiteral("Staff"));
    const QVariantMap proxy = CJson::parse(get("/files/w/proxy").m_Body).toMap();
    network->resetAuthentication();
    EXPECT_EQ(proxy.value(QStringLiteral("proxyHost")).toString(), QStringLiteral("proxy.example"));
    EXPECT_EQ(proxy.value(QStringLiteral("proxyPort")).toInt(), 3128);
    EXPECT_EQ(proxy.value(QStringLiteral("proxyRealm")).toString(), QStringLiteral("Staff"));

    // A super PIN is asked for whatever the caller would have answered.
    const QVariantMap superPin = CJson::parse(get("/files/w/reg/-30").m_Body).toMap();
    EXPECT_EQ(superPin.value(QStringLiteral("error")).toInt(), 54);
}

TEST_F(ApiWriterTest, theFeatureQuestionIsAnUpgradeError)
{
    const Reply reply = get("/files/w/feature");
    EXPECT_EQ(reply.m_Status, 409);
    const QVariantMap body = CJson::parse(reply.m_Body).toMap();
    EXPECT_EQ(body.value(QStringLiteral("error")).toInt(), 70);
    EXPECT_EQ(body.value(QStringLiteral("featureId")).toInt(), 100);
    EXPECT_EQ(body.value(QStringLiteral("featureSpaceId")).toUInt(), 12u);
    EXPECT_EQ(body.value(QStringLiteral("featureQuestion")).toString(),
              CDontShowAgainAlerts::instance()->featureUpgradeQuestion(CDontShowAgainAlerts::Inbox));
    EXPECT_FALSE(body.value(QStringLiteral("featureQuestion")).toString().isEmpty());
    EXPECT_FALSE(body.value(QStringLiteral("featureHasOldBehaviour")).toBool());
    EXPECT_EQ(m_StepsAfter, 0);
}

TEST_F(ApiWriterTest, longRepliesAreCompressedForClientsThatAsk)
{
    struct Case
    {
        int size;
        bool compressed;
    };
    for (const Case c : {Case{2000, true}, Case{860, true}, Case{859, false}}) {
        SCOPED_TRACE(c.size);
        const Reply reply = get("/files/w/sized/" + QByteArray::number(c.size), {"Accept-Encoding: gzip, deflate"});
        EXPECT_EQ(reply.header("content-encoding"), c.compressed ? "gzip" : "");
        EXPECT_EQ(reply.header("content-length"), QByteArray::number(reply.m_Body.size()));
        const ProcessResult gunzipped = runProcess(QStringLiteral("/usr/bin/python3"),
                                                   {QStringLiteral("-c"),
                                                    QStringLiteral("import sys,gzip;d=sys.stdin.buffer.read();"
                                                                   "sys.stdout.buffer.write(gzip.decompress(d) "
                                                                   "if d[:2]==b'\\x1f\\x8b' else d)")},
                                                   60000, reply.m_Body);
        EXPECT_EQ(gunzipped.m_Output, '"' + QByteArray(c.size - 2, 'x') + '"');
    }
    EXPECT_TRUE(get("/files/w/sized/2000").header("content-encoding").isEmpty());
}
