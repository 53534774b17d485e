// The request state machine against a scripted server: retries, redirects,
// blob downloads in blocks, resumption, and downloads that must not loop.
#include "CHttpRequestWait.h"
#include "transfer/CHttpProtocol.h"

#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CScriptedResponder.h"
#include "support/CTestSettings.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Response = CScriptedResponder::CResponse;

class HttpProtocol : public ::testing::Test
{
protected:
    void SetUp() override { m_Settings.load(); }

    CTransferUrl url(const char* path) const
    {
        return CTransferUrl(m_Server.url(QString::fromLatin1(path)), CTransferUrl::eKL1);
    }

    static bool finished(QSignalSpy& spy, bool* error) { return requestFinished(spy, 60000, error); }

    static Response reply(int status, const QByteArray& body = QByteArray())
    {
        Response response;
        response.status = status;
        response.body = body;
        return response;
    }

    QByteArray blob(int size) const
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char('a' + (i * 7) % 26);
        return bytes;
    }

    CTestSettings m_Settings;
    CScriptedResponder m_Server;
};

} // namespace

TEST_F(HttpProtocol, retriesByStatus)
{
    struct Case
    {
        const char* path;
        int status;
        bool post;
        int requests;
    };
    const Case cases[] = {
        {"/get404", 404, false, 1},
        {"/get403", 403, false, 4},
        {"/post500", 500, true, 1},
        {"/post400", 400, true, 4},
    };
    for (const Case& c : cases) {
        m_Server.setResponse(c.path, reply(c.status, "no"));
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        if (c.post)
            protocol.post("body", url(c.path), 0);
        else
            protocol.download(url(c.path), CHTTPImpl::CDownloadRange(), 0);
        bool error = false;
        ASSERT_TRUE(finished(spy, &error)) << c.path;
        EXPECT_TRUE(error) << c.path;
        EXPECT_EQ(m_Server.requestCount(c.path), c.requests) << c.path;
        EXPECT_EQ(protocol.getLastResults(ATransfer::eGetBlob).size(), c.requests) << c.path;
    }

    CHttpProtocol refused;
    QSignalSpy spy(&refused, &CHttpProtocol::requestFinished);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    refused.download(CTransferUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed)), CTransferUrl::eKL1),
                     CHTTPImpl::CDownloadRange(), 0);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(refused.getLastResults(ATransfer::eGetBlob).size(), 1);
}

TEST_F(HttpProtocol, twoRedirectsAreFollowedAThirdFails)
{
    m_Server.redirect("/r1", "/r2");
    m_Server.redirect("/r2", "/target");
    m_Server.setResponse("/target", reply(200, "content"));
    m_Server.redirect("/s1", "/s2");
    m_Server.redirect("/s2", "/s3");
    m_Server.redirect("/s3", "/target");

    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    protocol.download(url("/r1"), CHTTPImpl::CDownloadRange(), 0);
    bool error = true;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(protocol.getLastContent(), QByteArray("content"));
    const QList<ATransfer> results = protocol.getLastResults(ATransfer::eGetLog);
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results.first().getJob(), ATransfer::eGetLog);
    EXPECT_EQ(results.first().getStatus().m_StatusCode, 302);

    spy.clear();
    protocol.download(url("/s1"), CHTTPImpl::CDownloadRange(), 0);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(m_Server.requestCount("/target"), 1);

    m_Server.redirect("/one", "/target");
    spy.clear();
    protocol.download(url("/one"), CHTTPImpl::CDownloadRange(), 0);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_EQ(protocol.getLastResults(ATransfer::eGetLog).size(), 2);

    // A redirect the client declines ends the request with a text that
    // names it and where it pointed, never Qt's "Unknown error".
    m_Server.redirect("/a/b/declined", "https://127.0.0.1:1/x/y/z/elsewhere", 307);
    spy.clear();
    protocol.download(url("/a/b/declined"), CHTTPImpl::CDownloadRange(), 0);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    const CHTTPImpl::CStatus last = protocol.getLastResults(ATransfer::eGetLog).last().getStatus();
    EXPECT_EQ(last.error(), QNetworkReply::ProtocolFailure);
    EXPECT_EQ(last.m_StatusCode, 307);
    EXPECT_EQ(last.m_ErrorString, QStringLiteral("redirect (307) to https://127.0.0.1:1 not followed: the target "
                                                 "names another file"));
}

TEST_F(HttpProtocol, blobInBlocks)
{
    const QByteArray bytes = blob(600000);
    Response ranged = reply(200, bytes);
    ranged.ranges = CScriptedResponder::ContentRange;
    m_Server.setResponse("/blob", ranged);
    CSettings::instance()->setSetting(CSetting::UseBlocks, true);
    CSettings::instance()->setSetting(CSetting::BlockSize, 256000);

    QBuffer device;
    device.open(QIODevice::ReadWrite);
    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    protocol.download(url("/blob"), &device, 0);
    bool error = true;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(device.data() == bytes);
    QList<QByteArray> ranges;
    for (const CScriptedResponder::CRequest& request : m_Server.requests())
        ranges.append(request.headers.value("range"));
    EXPECT_EQ(ranges, (QList<QByteArray>{"bytes=0-255999", "bytes=256000-511999", "bytes=512000-599999"}));

    CSettings::instance()->setSetting(CSetting::UseBlocks, false);
    QBuffer whole;
    whole.open(QIODevice::ReadWrite);
    spy.clear();
    protocol.download(url("/blob"), &whole, 0);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(whole.data() == bytes);
    EXPECT_FALSE(m_Server.requests().last().headers.contains("range"));
}

TEST_F(HttpProtocol, partialRepliesWithoutTotalDoNotEndEarly)
{
    // A server that answers parts with Content-Length only: the length of
    // one block is not the size of the blob.
    const QByteArray bytes = blob(600000);
    Response ranged = reply(200, bytes);
    ranged.ranges = CScriptedResponder::ContentLengthOnly;
    m_Server.setResponse("/blob", ranged);
    CSettings::instance()->setSetting(CSetting::UseBlocks, true);
    CSettings::instance()->setSetting(CSetting::BlockSize, 256000);
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    protocol.download(url("/blob"), &device, 0);
    bool error = true;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(device.size(), 600000);
    EXPECT_TRUE(device.data() == bytes);
    CSettings::instance()->setSetting(CSetting::UseBlocks, false);
}

TEST_F(HttpProtocol, timeoutHalfWayResumesAtTheDeviceSize)
{
    const QByteArray bytes = blob(100000);
    Response stalling = reply(200, bytes);
    stalling.ranges = CScriptedResponder::ContentRange;
    stalling.stallAfter = 40000;
    m_Server.addResponse("/blob", stalling);
    Response rest = reply(200, bytes);
    rest.ranges = CScriptedResponder::ContentRange;
    m_Server.addResponse("/blob", rest);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("blob")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    // The stall ends the first try by a time-out: the initial one when Qt
    // reported no progress yet, else the full one (at least ten seconds).
    CSettings::instance()->setSetting(CSetting::HttpTimeout, 1);
    protocol.download(url("/blob"), &file, 5000);
    bool error = true;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    file.flush();
    EXPECT_EQ(file.size(), bytes.size());
    ASSERT_EQ(m_Server.requestCount("/blob"), 2);
    EXPECT_EQ(m_Server.requests().at(1).headers.value("range"), QByteArray("bytes=40000-99999"));
    m_Server.closeAll();
}

TEST_F(HttpProtocol, emptyBlocksEndInsteadOfLooping)
{
    // Full blocks announced by a total, but every reply is empty: each try
    // that brings nothing spends the budget.
    Response empty = reply(200, QByteArray());
    empty.headers.append(qMakePair(QByteArray("P1Length"), QByteArray("500000")));
    m_Server.setResponse("/blob", empty);
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    protocol.download(url("/blob"), &device, 0);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(m_Server.requestCount("/blob"), 4);
}

TEST_F(HttpProtocol, blobEdgeCases)
{
    // 404: the device is truncated and the request fails.
    m_Server.setResponse("/gone", reply(404, "<html>not here</html>"));
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    device.write("partial");
    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    protocol.download(url("/gone"), &device, 0);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(device.size(), 0);

    // A device already longer than the blob is truncated and fails.
    Response ranged = reply(200, "0123456789");
    ranged.ranges = CScriptedResponder::ContentRange;
    m_Server.setResponse("/short", ranged);
    QBuffer longer;
    longer.open(QIODevice::ReadWrite);
    longer.write("0123456789abc");
    spy.clear();
    protocol.download(url("/short"), &longer, 0);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(longer.size(), 0);

    // A device that already holds the whole blob: 416 with the total is
    // completion, not a reason to throw the blob away.
    QBuffer whole;
    whole.open(QIODevice::ReadWrite);
    whole.write("0123456789");
    spy.clear();
    protocol.download(url("/short"), &whole, 0);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(whole.data(), QByteArray("0123456789"));

    // No device: finished at once, nothing sent.
    const int before = m_Server.requestCount();
    QSignalSpy nullSpy(&protocol, &CHttpProtocol::requestFinished);
    CLogCapture log(CLog::LL_Debug);
    protocol.download(url("/short"), static_cast<QIODevice*>(nullptr), 0);
    ASSERT_EQ(nullSpy.count(), 1);
    EXPECT_TRUE(nullSpy.first().first().toBool());
    EXPECT_EQ(m_Server.requestCount(), before);
}

TEST_F(HttpProtocol, multipartAndPostBodies)
{
    m_Server.setResponse("/support", reply(200, "thanks"));
    CMultipartFormData form;
    form.appendFormInput(QStringLiteral("a"), QStringLiteral("1"));
    form.appendFile(QStringLiteral("f"), QStringLiteral("log.zip"), QStringLiteral("application/zip"), "PK");
    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    protocol.uploadSupportForm(form, url("/support"), 0);
    bool error = true;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(m_Server.requests().last().body, form.data());
    EXPECT_EQ(protocol.getLastContent(), QByteArray("thanks"));
}

TEST_F(HttpProtocol, warningsNeverCarryTheSpacePassword)
{
    Response stalling = reply(200, blob(50000));
    stalling.ranges = CScriptedResponder::ContentRange;
    m_Server.setResponse("/blob", stalling);
    QBuffer longer;
    longer.open(QIODevice::ReadWrite);
    longer.write(blob(60000));
    QUrl address = m_Server.url(QStringLiteral("/blob"));
    address.setUserInfo(QStringLiteral("space-id:access-secret"));
    CHttpProtocol protocol;
    QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
    CLogCapture log(CLog::LL_Debug);
    protocol.download(CTransferUrl(address, CTransferUrl::eKL2), &longer, 0);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    // The warning names the blob's address, without its credentials.
    EXPECT_EQ(log.count(QStringLiteral("range not satisfiable")), 1);
    EXPECT_EQ(log.count(QStringLiteral("127.0.0.1")), 1);
    for (const CCapturedRecord& record : log.records())
        EXPECT_FALSE(record.message.contains(QLatin1String("access-secret"))) << record.message.toStdString();
}
