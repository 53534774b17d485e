#include "platform/http/CHttpRequestParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the parser reported for a whole input: one "METHOD target" line per
// head, "end:<body>" per finished request, "error:<status>" on a refusal.
struct ParseRun
{
    std::vector<std::string> events;
    QVector<CHttpRequestHead> heads;
    bool fitsLimit = true;
};

ParseRun parseAll(const QByteArray& input, int step, const CHttpLimits& limits = CHttpLimits())
{
    CHttpRequestParser parser(limits);
    ParseRun run;
    QByteArray body;
    int offset = 0;
    int chunkEnd = 0;
    while (offset < input.size()) {
        if (offset >= chunkEnd)
            chunkEnd = qMin(input.size(), offset + step);
        qint64 used = 0;
        const CHttpRequestParser::Status status = parser.feed(input.constData() + offset, chunkEnd - offset, &used);
        offset += static_cast<int>(used);
        for (const QByteArray& piece : parser.takeBodyPieces())
            body += piece;
        switch (status) {
        case CHttpRequestParser::StatusNeedMore:
            EXPECT_EQ(offset, chunkEnd);
            break;
        case CHttpRequestParser::StatusHead:
            run.heads.append(parser.head());
            run.events.push_back(std::string(http_method_str(http_method(parser.head().m_Method))) + ' '
                                 + parser.head().m_Target.toStdString());
            run.fitsLimit = run.fitsLimit && parser.bodyFitsLimit();
            break;
        case CHttpRequestParser::StatusMessageEnd:
            run.events.push_back("end:" + body.toStdString());
            body.clear();
            break;
        case CHttpRequestParser::StatusError:
            run.events.push_back("error:" + std::to_string(parser.errorStatus()));
            return run;
        }
    }
    return run;
}

struct ParseCase
{
    const char* name;
    QByteArray input;
    std::vector<std::string> events;
};

class RequestParsing : public ::testing::TestWithParam<int>
{
};

} // namespace

// Every request reads the same whether it arrives whole, in odd pieces or
// byte by byte.
TEST_P(RequestParsing, givesTheSameRequestsWhateverTheSplit)
{
    const CHttpLimits limits;
    const QByteArray hugeLine = "GET / HTTP/1.1\r\nX-Big: " + QByteArray(100 * 1024, 'a') + "\r\n\r\n";
    QByteArray manyHeaders = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 1000; ++i)
        manyHeaders += "a:b\r\n";
    manyHeaders += "\r\n";

    const ParseCase cases[] = {
        {"plain GET", "GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", {"GET /a?x=1", "end:"}},
        {"body by length", "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", {"POST /p", "end:hello"}},
        {"chunked body",
         "PUT /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n",
         {"PUT /u", "end:hello world"}},
        {"pipelined requests in order",
         "GET /1 HTTP/1.1\r\n\r\nPOST /2 HTTP/1.1\r\nContent-Length: 2\r\n\r\nokGET /3 HTTP/1.1\r\n\r\n",
         {"GET /1", "end:", "POST /2", "end:ok", "GET /3", "end:"}},
        {"blank lines between requests", "GET /1 HTTP/1.1\r\n\r\n\r\nGET /2 HTTP/1.1\r\n\r\n",
         {"GET /1", "end:", "GET /2", "end:"}},
        {"malformed request line", "GARBAGE\r\n\r\n", {"error:400"}},
        {"no version", "GET /\r\n\r\n", {"error:505"}},
        {"unsupported version", "GET / HTTP/2.0\r\n\r\n", {"error:505"}},
        {"target too long", "GET /" + QByteArray(limits.m_MaxUrlLength, 'u') + " HTTP/1.1\r\n\r\n", {"error:414"}},
        {"100 KiB header line", hugeLine, {"error:431"}},
        {"too many header lines", manyHeaders, {"error:431"}},
        {"length and chunked together",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         {"error:400"}},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         {"error:400"}},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", {"error:400"}},
        {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", {"POST /", "error:400"}},
        {"blank inside a header name", "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", {"error:400"}},
        {"blank before the colon", "POST / HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n", {"error:400"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseAll(c.input, GetParam()).events, c.events);
    }
}

INSTANTIATE_TEST_SUITE_P(Splits, RequestParsing, ::testing::Values(1, 7, 1 << 20));

TEST(CHttpRequestParser, keysHeadersByLowerCaseNameAndJoinsRepeatedLines)
{
    const ParseRun run = parseAll("GET / HTTP/1.1\r\nUser-Agent:  curl/8  \r\nACCEPT: a\r\naccept: b\r\n"
                                  "Cookie: x=1\r\nCookie: y=2\r\nX-Empty:\r\n\r\n",
                                  1 << 20);
    ASSERT_EQ(run.heads.size(), 1);
    const CHttpHeaders& headers = run.heads.first().m_Headers;
    EXPECT_EQ(headers.names(), QList<QByteArray>({"user-agent", "accept", "cookie", "x-empty"}));
    EXPECT_EQ(headers.value("user-agent"), "curl/8");
    EXPECT_EQ(headers.value("accept"), "a, b");
    EXPECT_EQ(headers.value("cookie"), "x=1; y=2");
    EXPECT_TRUE(headers.contains("X-EMPTY"));
}

TEST(CHttpRequestParser, tellsWhetherTheConnectionMayStayOpen)
{
    struct Case
    {
        QByteArray input;
        bool keepAlive;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n", false},
        {"CONNECT host:443 HTTP/1.1\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.constData());
        const ParseRun run = parseAll(c.input, 1 << 20);
        ASSERT_EQ(run.heads.size(), 1);
        EXPECT_EQ(run.heads.first().m_KeepAlive, c.keepAlive);
    }
}

TEST(CHttpRequestParser, ignoresWhatFollowsAnUpgrade)
{
    const ParseRun run =
        parseAll("GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n\x81\x05hello", 1 << 20);
    EXPECT_EQ(run.events, std::vector<std::string>({"GET /ws", "end:"}));
    ASSERT_EQ(run.heads.size(), 1);
    EXPECT_TRUE(run.heads.first().m_Upgrade);
}

TEST(CHttpRequestParser, readsLengthChunkingAndExpectation)
{
    const ParseRun run = parseAll("PUT /a HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-Continue\r\n\r\nabc"
                                  "PUT /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                                  "PUT /c HTTP/1.0\r\nContent-Length: 0\r\nExpect: 100-continue\r\n\r\n",
                                  1 << 20);
    ASSERT_EQ(run.heads.size(), 3);
    EXPECT_EQ(run.heads[0].m_ContentLength, 3);
    EXPECT_TRUE(run.heads[0].m_ExpectContinue);
    EXPECT_EQ(run.heads[1].m_ContentLength, -1);
    EXPECT_TRUE(run.heads[1].m_Chunked);
    EXPECT_FALSE(run.heads[1].m_ExpectContinue);
    EXPECT_EQ(run.heads[2].m_VersionMinor, 0);
    EXPECT_FALSE(run.heads[2].m_ExpectContinue); // HTTP/1.0 clients know no 100 Continue
}

TEST(CHttpRequestParser, refusesBodiesBeyondTheLimit)
{
    CHttpLimits limits;
    limits.m_MaxBodySize = 4;

    // An announced length is caught before a byte of the body is read.
    const ParseRun announced = parseAll("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", 1 << 20, limits);
    EXPECT_FALSE(announced.fitsLimit);

    // A chunked body is caught as it grows.
    const ParseRun chunked =
        parseAll("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", 1 << 20, limits);
    EXPECT_EQ(chunked.events, std::vector<std::string>({"POST /", "error:413"}));

    const ParseRun fits = parseAll("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", 1 << 20, limits);
    EXPECT_TRUE(fits.fitsLimit);
    EXPECT_EQ(fits.events, std::vector<std::string>({"POST /", "end:abcd"}));
}

TEST(CHttpRequestParser, takesALimitChangedOnceTheHeadIsKnown)
{
    CHttpLimits limits;
    limits.m_MaxBodySize = 2;
    CHttpRequestParser parser(limits);
    const QByteArray input = "POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\nabcdef";
    qint64 used = 0;
    ASSERT_EQ(parser.feed(input.constData(), input.size(), &used), CHttpRequestParser::StatusHead);
    EXPECT_FALSE(parser.bodyFitsLimit());
    parser.setMaxBodySize(10);
    EXPECT_TRUE(parser.bodyFitsLimit());
    qint64 rest = 0;
    EXPECT_EQ(parser.feed(input.constData() + used, input.size() - used, &rest), CHttpRequestParser::StatusMessageEnd);
    EXPECT_EQ(parser.takeBodyPieces().join(), "abcdef");
}

TEST(CHttpRequestParser, takesNothingMoreAfterAnError)
{
    CHttpRequestParser parser;
    qint64 used = 0;
    ASSERT_EQ(parser.feed("BAD\r\n\r\n", 7, &used), CHttpRequestParser::StatusError);
    EXPECT_EQ(parser.feed("GET / HTTP/1.1\r\n\r\n", 18, &used), CHttpRequestParser::StatusError);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(parser.errorStatus(), 400);
}
