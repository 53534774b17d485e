// The response base every answer builds on: its headers, the small HTML
// reply, gzip, Basic authorization against the account and the readings of
// request headers.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpResponse.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"

#include <QMimeDatabase>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

// Answers "/files/<what>" with what the response base makes of the request.
class ResponseProbe : public CHttpResponse
{
public:
    ResponseProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
        : CHttpResponse(request, response, api)
    {
        const QString what = request->url().path().section(QLatin1Char('/'), 2, 2);
        const QUrlQuery query(request->url());
        QByteArray body;
        if (what == QLatin1String("compress")) {
            const int size = query.queryItemValue(QStringLiteral("size")).toInt();
            QByteArray plain;
            for (int i = 0; plain.size() < size; ++i)
                plain += QByteArray::number(i) + ' ';
            plain.truncate(size);
            body = compressByteArray(plain);
        } else if (what == QLatin1String("reply")) {
            generateReply(404, query.queryItemValue(QStringLiteral("m"), QUrl::FullyDecoded).toUtf8());
            return;
        } else if (what == QLatin1String("headers")) {
            setETag("abc");
            noCache();
            setLastModified(QDateTime(QDate(2019, 3, 5), QTime(15, 7, 9), Qt::OffsetFromUTC, 3600));
            setContentTypeByFileName(query.queryItemValue(QStringLiteral("name")));
            setAllowOrigin();
        } else {
            QVariantMap map;
            map.insert(QStringLiteral("authorized"), hasValidAuthorizationHeader());
            map.insert(QStringLiteral("local"), isLocalRequest());
            map.insert(QStringLiteral("agent"), guessUserAgent());
            map.insert(QStringLiteral("languages"), getBrowserLanguages());
            map.insert(QStringLiteral("userAgent"), getKnownHeader(QNetworkRequest::UserAgentHeader));
            body = CJson::serialize(map);
        }
        setContentLength(body);
        m_Response->write(body);
    }
};

class HttpResponseTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        m_FilesHandler = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
            new ResponseProbe(request, response, server);
        };
        CRegServer* account = CRegServer::instance();
        account->setRegUserName(QStringLiteral("Alice"));
        account->setLocalUserPasswordMD5(account->getMD6Hash(QStringLiteral("right horse")));
    }
    void TearDown() override
    {
        CRegServer::instance()->clearRecord();
        ApiServerTest::TearDown();
    }
    QVariantMap probe(const QList<QByteArray>& headers = {})
    {
        const Reply reply = get("/files/probe", headers);
        EXPECT_EQ(reply.m_Status, 200);
        return CJson::parse(reply.m_Body).toMap();
    }
    static QByteArray basic(const QByteArray& scheme, const QByteArray& credentials)
    {
        return "Authorization: " + scheme + ' ' + credentials.toBase64();
    }
};

TEST_F(HttpResponseTest, compressesLargeBodiesForClientsThatAcceptGzip)
{
    struct Case
    {
        int size;
        QByteArray acceptEncoding;
        bool setting;
        bool gzipped;
    };
    const Case cases[] = {
        {859, "gzip", true, false},
        {860, "gzip", true, true},
        {860, "deflate, br", true, false},
        {860, "br, gzip", true, true},
        {860, "x-gzip", true, true},
        {860, "", true, false},
        {5000, "gzip", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.acceptEncoding.toStdString());
        CSettings::instance()->setSetting(CSetting::HttpApiCompressReplies, c.setting);
        QList<QByteArray> headers;
        if (!c.acceptEncoding.isEmpty())
            headers.append("Accept-Encoding: " + c.acceptEncoding);
        const Reply reply = get("/files/compress?size=" + QByteArray::number(c.size), headers);
        ASSERT_EQ(reply.m_Status, 200);
        EXPECT_EQ(reply.header("content-encoding") == "gzip", c.gzipped);
        if (!c.gzipped) {
            EXPECT_EQ(reply.m_Body.size(), c.size);
            continue;
        }
        EXPECT_TRUE(reply.m_Body.startsWith(QByteArray::fromHex("1F8B080000000000000B")));
        EXPECT_EQ(reply.header("vary"), "Origin, Accept-Encoding");
        // Any gzip reader restores the body.
        const ProcessResult plain = runProcess(QStringLiteral("gzip"), {QStringLiteral("-dc")}, 30000, reply.m_Body);
        ASSERT_EQ(plain.m_ExitCode, 0) << plain.m_Errors.toStdString();
        EXPECT_EQ(plain.m_Output.size(), c.size);
        EXPECT_TRUE(plain.m_Output.startsWith("0 1 2 3 "));
    }
}

TEST_F(HttpResponseTest, gzipFramesTheDeflateDataWithCrcAndLength)
{
    const QByteArray body(100000, 'k');
    const QByteArray packed = CHttpResponse::gzip(body);
    ASSERT_GT(packed.size(), 18);
    EXPECT_TRUE(packed.startsWith(QByteArray::fromHex("1F8B080000000000000B")));
    const QByteArray trailer = packed.right(8);
    EXPECT_EQ(trailer.right(4), QByteArray::fromHex("a0860100")); // 100000, little-endian
    const ProcessResult plain = runProcess(QStringLiteral("gzip"), {QStringLiteral("-dc")}, 30000, packed);
    ASSERT_EQ(plain.m_ExitCode, 0);
    EXPECT_EQ(plain.m_Output, body);
    const ProcessResult empty =
        runProcess(QStringLiteral("gzip"), {QStringLiteral("-dc")}, 30000, CHttpResponse::gzip(QByteArray()));
    EXPECT_EQ(empty.m_ExitCode, 0);
    EXPECT_TRUE(empty.m_Output.isEmpty());
}

TEST_F(HttpResponseTest, basicAuthorizationChecksTheAccountAndNeverAWildcard)
{
    struct Case
    {
        const char* what;
        const char* setting;
        QByteArray header;
        bool authorized;
    };
    const Case cases[] = {
        {"account password", "", basic("Basic", "Alice:right horse"), true},
        {"scheme in lower case, name in any case", "", basic("basic", "aLiCe:right horse"), true},
        {"wrong password", "", basic("Basic", "Alice:wrong"), false},
        {"other user", "", basic("Basic", "bob:right horse"), false},
        {"no name", "", basic("Basic", ":right horse"), false},
        {"other scheme", "", basic("Bearer", "Alice:right horse"), false},
        {"no header", "", QByteArray(), false},
        {"setting password", "s3t", basic("Basic", "ALICE:s3t"), true},
        {"setting password, wrong", "s3t", basic("Basic", "Alice:s3"), false},
        {"setting password, other user", "s3t", basic("Basic", "bob:s3t"), false},
        {"wildcard is no password", "*", basic("Basic", "Alice:anything"), false},
        {"wildcard itself", "*", basic("Basic", "Alice:*"), false},
        {"wildcard: the account password", "*", basic("Basic", "Alice:right horse"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSettings::instance()->setSetting(CSetting::HttpApiPassword, QString::fromLatin1(c.setting));
        QList<QByteArray> headers;
        if (!c.header.isEmpty())
            headers.append(c.header);
        EXPECT_EQ(probe(headers).value(QStringLiteral("authorized")).toBool(), c.authorized);
    }
}

TEST_F(HttpResponseTest, readsTheRequestHeaders)
{
    const QVariantMap seen = probe({"Accept-Language: de-DE,de;q=0.9,en;q=0.8",
                                    "User-Agent: Mozilla/5.0 (iPad; CPU OS 12_0) AppleWebKit/605.1.15"});
    EXPECT_EQ(seen.value(QStringLiteral("languages")).toStringList(), QStringList({"de-DE", "de", "en"}));
    EXPECT_EQ(seen.value(QStringLiteral("agent")).toInt(), 1);
    EXPECT_TRUE(seen.value(QStringLiteral("local")).toBool());
    EXPECT_TRUE(seen.value(QStringLiteral("userAgent")).toString().startsWith(QLatin1String("Mozilla/5.0 (iPad")));
    EXPECT_EQ(probe({"User-Agent: Mozilla/5.0 (iPad) Gecko"}).value(QStringLiteral("agent")).toInt(), 0);
    EXPECT_EQ(probe({"User-Agent: Mozilla/5.0 (Macintosh) AppleWebKit"}).value(QStringLiteral("agent")).toInt(), 0);

    EXPECT_EQ(CHttpResponse::parseBrowserLanguages("und"), QStringList());
    EXPECT_EQ(CHttpResponse::parseBrowserLanguages(QByteArray()), QStringList({QString()}));
    CLogCapture log(CLog::LL_Debug);
    for (const char* local : {"[::1]", "::1", "127.0.0.1", "[::1]:4711"})
        EXPECT_TRUE(CHttpResponse::isLoopbackAddressText(QString::fromLatin1(local))) << local;
    for (const char* remote : {"192.168.1.2", "::ffff:192.168.1.2"})
        EXPECT_FALSE(CHttpResponse::isLoopbackAddressText(QString::fromLatin1(remote))) << remote;
    EXPECT_EQ(log.count(QStringLiteral("Unable to parse host address")), 0);
    EXPECT_FALSE(CHttpResponse::isLoopbackAddressText(QStringLiteral("not an address")));
    EXPECT_EQ(log.count(QStringLiteral("Unable to parse host address")), 1);
}

TEST_F(HttpResponseTest, htmlRepliesCarryTheMessageAsText)
{
    const Reply reply = get("/files/reply?m=%3Cscript%3Ealert(1)%3C%2Fscript%3E%20%26%20x%20Not%20found");
    EXPECT_EQ(reply.m_Status, 404);
    EXPECT_EQ(reply.m_Body, "<html><body>&lt;script&gt;alert(1)&lt;/script&gt; &amp; x Not found</body></html>");
    EXPECT_EQ(reply.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.header("content-security-policy"), "default-src 'none'");
}

TEST_F(HttpResponseTest, addsCachingTypeAndOriginHeaders)
{
    const Reply html = get("/files/headers?name=page.html", {"Origin: http://" + host()});
    EXPECT_EQ(html.header("etag"), "W/\"900150983cd24fb0d6963f7d28e17f72\"");
    EXPECT_EQ(html.header("cache-control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(html.header("last-modified"), "Tue, 05 Mar 2019 14:07:09 GMT");
    EXPECT_EQ(html.header("content-type"), "text/html");
    EXPECT_EQ(html.header("access-control-allow-origin"), "http://" + host());
    EXPECT_EQ(html.header("access-control-allow-credentials"), "true");

    const Reply capitals = get("/files/headers?name=PAGE.HTML", {"Origin: http://attacker.example"});
    // The platform's type for the name, not the forced one (which may agree).
    EXPECT_EQ(capitals.header("content-type"),
              QMimeDatabase().mimeTypeForFile(QStringLiteral("PAGE.HTML")).name().toUtf8());
    EXPECT_FALSE(capitals.hasHeader("access-control-allow-origin"));
    EXPECT_FALSE(capitals.hasHeader("access-control-allow-credentials"));
    EXPECT_EQ(get("/files/headers?name=x.unknownsuffix").header("content-type"), "application/octet-stream");
}

} // namespace
