// The mapping of the server's exception codes to result codes, as the
// transport reads them from a reply; and what of a reply reaches the log.
#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegLogRedactor.h"
#include "RegServerCom/CRegResult.h"
#include "RegServerCom/CRegServerAccess.h"

#include <gtest/gtest.h>

namespace {

TEST(RegResult, primaryCodesMapToResultCodes)
{
    struct Case
    {
        const char* primary;
        bool exception;
        int result;
    } cases[] = {
        {"-30", true, -1001},      {"-24924", true, -30},      {"-1012", true, -1001},  {"-1011", true, -1011},
        {"-1013", true, -1013},    {"-30107", true, -1001},    {"-30111", true, -1001}, {"-30118", true, -1001},
        {"-24906", true, -1005},   {"-25010", true, -25010},   {"-24957", true, -24957}, {"-12555", true, -1007},
        {"-30003", true, -19},     {"-24903", true, -1008},    {"-30000", true, -1013}, {"-5", true, -5},
        {"-104", true, -104},      {"-2003", true, -2003},     {"-31", true, -1001},    {"17", true, -1001},
        {"abc", true, -1001},      {" -2 ", true, -2},         {"0", false, 0},         {"", false, 0},
    };
    for (const Case& c : cases) {
        CXMLReader reader;
        ASSERT_TRUE(reader.loadInXMLByByteArray(QByteArray("<keldarine><x><primarycode>") + c.primary +
                                                "</primarycode></x><message>m</message></keldarine>"));
        CRegResult::Code code = CRegResult::eRegOK;
        EXPECT_EQ(CRegServerAccess::hasException(&reader, code), c.exception) << c.primary;
        EXPECT_EQ(int(code), c.result) << c.primary;
    }
    CXMLReader none;
    ASSERT_TRUE(none.loadInXMLByByteArray("<keldarine><intresult>0</intresult></keldarine>"));
    CRegResult::Code untouched = CRegResult::eRegUnknownUser;
    EXPECT_FALSE(CRegServerAccess::hasException(&none, untouched));
    EXPECT_EQ(untouched, CRegResult::eRegUnknownUser);
}

TEST(RegResult, theLogSeesNoSecretOfAReply)
{
    const QByteArray reply = "<keldarine><deviceid>3</deviceid><shadowkey>S3cr3tShadow</shadowkey>"
                             "<account><code>AUTHCODE</code><username>alice</username></account>"
                             "<md5password>abcdef</md5password><message>hello";
    const QByteArray logged = CRegLogRedactor::reply(reply);
    EXPECT_FALSE(logged.contains("S3cr3tShadow"));
    EXPECT_FALSE(logged.contains("AUTHCODE"));
    EXPECT_FALSE(logged.contains("abcdef"));
    EXPECT_FALSE(logged.contains("hello"));
    EXPECT_TRUE(logged.contains("<shadowkey><redacted, 12 bytes></shadowkey>"));
    EXPECT_TRUE(logged.contains("<username>alice</username>"));
    EXPECT_TRUE(logged.contains("<deviceid>3</deviceid>"));
    EXPECT_TRUE(logged.endsWith("<message><redacted, 5 bytes>"));

    EXPECT_EQ(CRegLogRedactor::settingValue(QStringLiteral("http-api-password"), QStringLiteral("pw")),
              QStringLiteral("<redacted, 2 bytes>"));
    EXPECT_EQ(CRegLogRedactor::settingValue(QStringLiteral("proxy-credentials"), QStringLiteral("u:p")),
              QStringLiteral("<redacted, 3 bytes>"));
    EXPECT_EQ(CRegLogRedactor::settingValue(QStringLiteral("poll-interval"), QStringLiteral("300")),
              QStringLiteral("300"));
}

TEST(RegResult, valuesFollowTheTextRule)
{
    EXPECT_EQ(CRegServerAccess::textValue(QStringLiteral("plain-Value_1")), QByteArray("plain-Value_1"));
    EXPECT_EQ(CRegServerAccess::textValue(QStringLiteral("a<b")), QByteArray("<![CDATA[a<b]]>"));
    EXPECT_EQ(CRegServerAccess::textValue(QStringLiteral("x]]><y&'\"")), QByteArray("x]]&gt;&lt;y&amp;&#39;&quot;"));
    // Key blocks read back with bare line feeds get CR LF again.
    EXPECT_EQ(CRegServerAccess::keyBlockLineEnds("a\nb\r\nc"), QByteArray("a\r\nb\r\nc"));
}

} // namespace
