#include "kernel/CUtil.h"

#include "support/CLogCapture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(CUtilCut, firstAndLastSeparator)
{
    struct Case
    {
        const char* str;
        const char* sep;
        const char* left;
        const char* right;
        const char* lastLeft;
        const char* lastRight;
    };
    const Case cases[] = {
        {"key=value", "=", "key", "value", "key", "value"},
        {"key=value", ":", "key=value", "", "", "key=value"},
        {"a.b.c", ".", "a", "b.c", "a.b", "c"},
        {"a::b::c", "::", "a", "b::c", "a::b", "c"},
        {"=x=", "=", "", "x=", "=x", ""},
        {"", "=", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.str) + " at " + c.sep);
        const QString str = QString::fromLatin1(c.str);
        const QString sep = QString::fromLatin1(c.sep);
        const QString results[] = {CUtil::left(str, sep), CUtil::right(str, sep), CUtil::lastLeft(str, sep),
                                   CUtil::lastRight(str, sep)};
        EXPECT_EQ(results[0], QString::fromLatin1(c.left));
        EXPECT_EQ(results[1], QString::fromLatin1(c.right));
        EXPECT_EQ(results[2], QString::fromLatin1(c.lastLeft));
        EXPECT_EQ(results[3], QString::fromLatin1(c.lastRight));
        for (const QString& result : results)
            EXPECT_FALSE(result.isNull());
    }
}

TEST(CUtilCut, letterCaseFollowsTheArgument)
{
    EXPECT_EQ(CUtil::left("ABC", "b", Qt::CaseInsensitive), QStringLiteral("A"));
    EXPECT_EQ(CUtil::left("ABC", "b", Qt::CaseSensitive), QStringLiteral("ABC"));
    EXPECT_EQ(CUtil::lastRight("xAbyaBz", "ab", Qt::CaseInsensitive), QStringLiteral("z"));
    EXPECT_EQ(CUtil::removeTrailing("file.DESKTOP", ".desktop", Qt::CaseInsensitive), QStringLiteral("file"));
    EXPECT_EQ(CUtil::removeTrailing("file.DESKTOP", ".desktop", Qt::CaseSensitive), QStringLiteral("file.DESKTOP"));
}

TEST(CUtilCut, removeTrailingOnlyTakesTheEnding)
{
    EXPECT_EQ(CUtil::removeTrailing("file.desktop", ".desktop"), QStringLiteral("file"));
    EXPECT_EQ(CUtil::removeTrailing("file.txt", ".desktop"), QStringLiteral("file.txt"));
    EXPECT_EQ(CUtil::removeTrailing("a.desktop.desktop", ".desktop"), QStringLiteral("a.desktop"));
    EXPECT_EQ(CUtil::removeTrailing("aaa", "aa"), QStringLiteral("a"));
    EXPECT_EQ(CUtil::removeTrailing("abc", ""), QStringLiteral("abc"));
    const QString whole = CUtil::removeTrailing(".desktop", ".desktop");
    EXPECT_TRUE(whole.isEmpty());
    EXPECT_FALSE(whole.isNull());
}

TEST(CUtilCut, chopAfterKeepsTheMarker)
{
    QString text = QStringLiteral("{\"a\":1} trailing } junk");
    CUtil::chopAfter(text, "}");
    EXPECT_EQ(text, QStringLiteral("{\"a\":1}"));

    QString noMarker = QStringLiteral("{\"a\":1");
    CUtil::chopAfter(noMarker, "}");
    EXPECT_EQ(noMarker, QStringLiteral("{\"a\":1"));

    QString untouched = QStringLiteral("abc");
    CUtil::chopAfter(untouched, "");
    CUtil::chopAfter(untouched, nullptr);
    EXPECT_EQ(untouched, QStringLiteral("abc"));
}

TEST(CUtilCut, removeDirCharKeepsLoneSlash)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"/a/b//", "/a/b"}, {"/", "/"}, {"///", "/"}, {"a", "a"}, {"", ""}};
    for (const Case& c : cases) {
        QString path = QString::fromLatin1(c.in);
        CUtil::removeDirChar(path);
        EXPECT_EQ(path, QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(CUtilBase64, decodesBothAlphabetsWithOrWithoutPadding)
{
    struct Case
    {
        const char* text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YWI", "ab"},
        {"YQ==", "a"},
        {"YQ", "a"},
        {"+/8=", "\xFB\xFF"},
        {"-_8", "\xFB\xFF"},
        {"YW\r\nJj\n", "abc"},
        {" YQ== ", "a"},
    };
    CLogCapture catcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CUtil::fromBase64(QString::fromLatin1(c.text)), c.bytes);
    }
    EXPECT_EQ(catcher.count(QStringLiteral("ERROR")), 0);
}

TEST(CUtilBase64, longLineBrokenTextRoundTrips)
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append(char(i * 7));
    const QString text = QString::fromLatin1(bytes.toBase64()).replace(QRegularExpression("(.{76})"), "\\1\r\n");
    EXPECT_EQ(CUtil::fromBase64(text), bytes);
}

TEST(CUtilBase64, emptyTextIsNullWithoutReport)
{
    CLogCapture catcher;
    EXPECT_TRUE(CUtil::fromBase64(QString()).isNull());
    EXPECT_TRUE(CUtil::fromBase64(QStringLiteral("")).isNull());
    EXPECT_TRUE(catcher.messages().isEmpty());
}

TEST(CUtilBase64, textThatIsNoBase64IsReported)
{
    const QString cases[] = {
        QStringLiteral("YW*j"),
        QStringLiteral("YWJj!"),
        QStringLiteral("YQ==YQ=="),
        QStringLiteral("YW=J"),
        QStringLiteral("YWJjZ"),
        QStringLiteral("Y==="),
        QStringLiteral("YWI=="),
        QStringLiteral("=="),
        QStringLiteral("   "),
        QString::fromUtf8("YW\xC3\xA9J"),
        QStringLiteral("YWJj") + QChar(0) + QStringLiteral("ZGVm"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        CLogCapture catcher;
        EXPECT_TRUE(CUtil::fromBase64(text).isNull());
        EXPECT_EQ(catcher.count(QStringLiteral("ERROR")), 1);
    }
}
