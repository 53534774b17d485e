// The API answer base: JSON error replies that end a chain, and waiting for
// an event group to be applied before answering.
#include "ApiTestWorld.h"

#include "api/CApiResponse.h"
#include "api/CGuiEventWaiter.h"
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
        {50, 500, "Missing session"},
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
