// The synchronous GET the host-server ping is made with, against a real
// socket on 127.0.0.1: the body and status come back, a refused connection
// is a failure, and a bad address never leaves the caller.
#include "transfer/CHttpRequest.h"

#include "support/CLogCapture.h"
#include "support/CLoopbackResponder.h"
#include "support/CTestSettings.h"
#include "transfer/CTransferUrl.h"

#include <gtest/gtest.h>

namespace {

class HttpRequest : public ::testing::Test
{
protected:
    void SetUp() override { m_Settings.load(); }

    CTestSettings m_Settings;
};

} // namespace

TEST_F(HttpRequest, fetchesTheWholeResourceAndItsStatus)
{
    CLoopbackResponder responder;
    ASSERT_TRUE(responder.isListening());
    responder.setBody("<keldarine><intresult>0</intresult></keldarine>");
    CHttpRequest request;
    QByteArray body;
    ATransfer result;
    ASSERT_TRUE(request.download(CTransferUrl(responder.url(QStringLiteral("/ping.xml")), CTransferUrl::eKL2), body,
                                 result));
    EXPECT_EQ(body, QByteArray("<keldarine><intresult>0</intresult></keldarine>"));
    EXPECT_FALSE(result.hasError());
    ASSERT_EQ(responder.requestCount(), 1);
    EXPECT_TRUE(responder.requestLines().first().startsWith("GET /ping.xml ")) << responder.requestLines().first().toStdString();

    // The same object serves a second request.
    responder.setBody("again");
    ASSERT_TRUE(request.download(CTransferUrl(responder.url(QStringLiteral("/ping.xml")), CTransferUrl::eKL2), body,
                                 result));
    EXPECT_EQ(body, QByteArray("again"));
}

TEST_F(HttpRequest, aRefusedConnectionFailsAndABadAddressTouchesNothing)
{
    CHttpRequest request;
    QByteArray body("kept");
    ATransfer result;
    EXPECT_FALSE(request.download(CTransferUrl(CLoopbackResponder::closedPortUrl(), CTransferUrl::eKL2), body,
                                  result));
    EXPECT_TRUE(result.hasError());
    EXPECT_EQ(body, QByteArray("kept"));

    const ATransfer before = result;
    CLogCapture log;
    EXPECT_FALSE(request.download(CTransferUrl(), body, result));
    EXPECT_EQ(result, before);
    EXPECT_EQ(body, QByteArray("kept"));
    EXPECT_EQ(log.count(QStringLiteral("URL is not valid")), 1);
}
