#include "api/CRequestDecoders.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Cookies = QMap<QByteArray, QByteArray>;

struct CookieCase
{
    const char* what;
    QByteArray text;
    Cookies expected;
};

} // namespace

TEST(CRequestDecoders, cookieTextsSplitIntoNamesAndValues)
{
    const CookieCase cases[] = {
        {"two sessions", "SessionID=abc; InboxSessionID=def", {{"SessionID", "abc"}, {"InboxSessionID", "def"}}},
        {"comma separates like the semicolon", "a=1, b=2", {{"a", "1"}, {"b", "2"}}},
        {"blanks before are skipped, blanks after stay", " a = 1 ;b", {{"a ", "1 "}, {"b", ""}}},
        {"quoted value holds separators", "q=\"x; y, z\"; r=2", {{"q", "x; y, z"}, {"r", "2"}}},
        {"unclosed quote takes the rest", "q=\"x; r=2", {{"q", "x; r=2"}}},
        {"pair without name is dropped", "=v; ;; a", {{"a", ""}}},
        {"equals sign belongs to an unquoted value", "a=b=c", {{"a", "b=c"}}},
        {"repeated name keeps its last value", "a=1; a=2", {{"a", "2"}}},
        {"names are case-sensitive", "sessionid=x; SessionID=y", {{"sessionid", "x"}, {"SessionID", "y"}}},
        {"a tab is an ordinary byte", "\ta=1", {{"\ta", "1"}}},
        {"empty text", "", {}},
        {"only blanks and separators", "  ; , = ;", {}},
    };
    for (const CookieCase& c : cases)
        EXPECT_EQ(parseCookieString(c.text), c.expected) << c.what;
}

TEST(CRequestDecoders, everyPairStepConsumesInput)
{
    // A header made of nothing but the grammar's own bytes must still come
    // to an end, however they are mixed.
    const char alphabet[] = {' ', ';', '=', ',', '"', 'a'};
    for (int seed = 0; seed < 6 * 6 * 6 * 6 * 6; ++seed) {
        QByteArray text;
        for (int n = seed, i = 0; i < 5; ++i, n /= 6)
            text.append(alphabet[n % 6]);
        QByteArray rest = text;
        while (!rest.isEmpty()) {
            const int before = rest.size();
            parseCookieNameValue(rest);
            ASSERT_LT(rest.size(), before) << text.constData();
        }
    }
}

TEST(CRequestDecoders, formValuesDecodeToText)
{
    const struct
    {
        QString encoded;
        QString decoded;
    } cases[] = {
        {QStringLiteral("a+b%41%2b"), QStringLiteral("a bA+")},
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("%zz"), QStringLiteral("%zz")},
        {QStringLiteral("x%0Ay%0d%09"), QStringLiteral("x\ny\r\t")},
        {QStringLiteral("a%01b%1F%00c"), QStringLiteral("abc")},
        {QStringLiteral("%C3%A9"), QString(QChar(0xE9))},
        {QStringLiteral("+"), QStringLiteral(" ")},
        {QStringLiteral("a+"), QStringLiteral("a ")},
        {QStringLiteral("%4"), QStringLiteral("%4")},
        {QStringLiteral("%%41"), QStringLiteral("%A")},
        {QStringLiteral("%FF"), QString(QChar(0xFFFD))},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeUtf8XWwwFormUrlencoded(c.encoded), c.decoded) << c.encoded.toStdString();
}
