#include "platform/http/CHttpHeaders.h"

#include <gtest/gtest.h>

TEST(CHttpHeaders, findsAndReplacesNamesInAnyCase)
{
    CHttpHeaders headers;
    headers.set("Set-Cookie", "a=1");
    headers.set("Content-Type", "text/plain");
    headers.set("set-cookie", "b=2");
    EXPECT_EQ(headers.size(), 2);
    EXPECT_EQ(headers.value("SET-COOKIE"), "b=2");
    EXPECT_EQ(headers.entries().first().first, "set-cookie");
    EXPECT_EQ(headers.value("missing", "fallback"), "fallback");
    EXPECT_TRUE(headers.remove("content-type"));
    EXPECT_FALSE(headers.contains("Content-Type"));
}

TEST(CHttpHeaders, findsTokensOfListValues)
{
    CHttpHeaders headers;
    headers.set("Connection", "keep-alive, Upgrade");
    EXPECT_TRUE(headers.hasToken("connection", "upgrade"));
    EXPECT_TRUE(headers.hasToken("connection", "Keep-Alive"));
    EXPECT_FALSE(headers.hasToken("connection", "close"));
}

TEST(CHttpHeaders, refusesNamesAndValuesThatWouldSplitALine)
{
    const QByteArray goodNames[] = {"Content-Type", "X-a.b_c~1", "!#$%&'*+-.^_`|~"};
    for (const QByteArray& name : goodNames)
        EXPECT_TRUE(CHttpHeaders::isValidName(name)) << name.constData();
    const QByteArray badNames[] = {"", "Bad Name", "a:b", "a\r\nb", QByteArray("a\0b", 3), "\xC3\xA4"};
    for (const QByteArray& name : badNames)
        EXPECT_FALSE(CHttpHeaders::isValidName(name)) << name.toHex().constData();

    EXPECT_TRUE(CHttpHeaders::isValidValue("attachment; filename*=UTF-8''a%20b.txt"));
    EXPECT_TRUE(CHttpHeaders::isValidValue(""));
    EXPECT_FALSE(CHttpHeaders::isValidValue("x\r\nSet-Cookie: evil=1"));
    EXPECT_FALSE(CHttpHeaders::isValidValue("x\ny"));
    EXPECT_FALSE(CHttpHeaders::isValidValue(QByteArray("x\0y", 3)));
}
