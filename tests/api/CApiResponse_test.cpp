// The API answer base: JSON error replies that end a chain.
#include "ApiTestWorld.h"

#include "api/CApiResponse.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/json/CJson.h"

#include <gtest/gtest.h>

using namespace apitest;

namespace {

// "/files/error/<code>": the error reply, with a step after it that must not
// run.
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

} // namespace
