// Paths on a storage server: parsing, the text form, taking apart, joining
// and the lazy settling of components changed from outside.
#include "transfer/CTransferPath.h"

#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QString text(const CTransferPath& path)
{
    return path.toString();
}

} // namespace

TEST(CTransferPathTest, parsingGivesComponentsAndFlags)
{
    struct Case
    {
        const char* input;
        QStringList components;
        bool absolute;
        bool dir;
        const char* written;
    };
    const Case cases[] = {
        {"", {}, false, false, ""},
        {"/", {}, true, true, "/"},
        {"/a//b/", {"a", "b"}, true, true, "/a/b/"},
        {"a//b", {"a", "b"}, false, false, "a/b"},
        {"//x//", {"x"}, true, true, "/x/"},
        {"a\\b", {"a\\b"}, false, false, "a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const CTransferPath path{QString::fromUtf8(c.input)};
        EXPECT_EQ(path.components(), c.components);
        EXPECT_EQ(path.isAbsolute(), c.absolute);
        EXPECT_EQ(path.isDir(), c.dir);
        EXPECT_EQ(text(path), QString::fromUtf8(c.written));
        EXPECT_EQ(path.isEmpty(), *c.written == '\0');
    }
    EXPECT_TRUE(CTransferPath(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_EQ(text(CTransferPath(QStringLiteral("s"), QStringLiteral("/log/"), QString(), QStringLiteral("x"))),
              QStringLiteral("s/log/x"));
}

TEST(CTransferPathTest, takingApart)
{
    EXPECT_EQ(text(CTransferPath("a/").rest()), QStringLiteral("/"));
    EXPECT_TRUE(CTransferPath("a").rest().isEmpty());
    EXPECT_EQ(text(CTransferPath("/a/b").rest()), QStringLiteral("b"));
    EXPECT_EQ(CTransferPath("/a/b").first(), QStringLiteral("a"));
    EXPECT_EQ(CTransferPath("/a/b").last(), QStringLiteral("b"));
    EXPECT_TRUE(CTransferPath("/").last().isEmpty());
    EXPECT_EQ(text(CTransferPath("/a/b").parent()), QStringLiteral("/a/"));

    // The root is a valid address: its parent is itself, and nothing is
    // reported.
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(text(CTransferPath("/").parent()), QStringLiteral("/"));
    EXPECT_EQ(log.assertions(), 0);

    EXPECT_EQ(text(CTransferPath("/s/log/").relativeTo(CTransferPath("/s/log/12L/3M"))), QStringLiteral("12L/3M"));
    EXPECT_EQ(text(CTransferPath("/s/log/").relativeTo(CTransferPath("/s/other/1"))), QStringLiteral("other/1"));
}

TEST(CTransferPathTest, changedComponentsSettleOnTheNextRead)
{
    struct Case
    {
        int index;
        const char* value;
        const char* written;
        int count;
    };
    const Case cases[] = {
        {0, "x/y", "x/y/b", 3},
        {0, "", "/b", 1},
        {1, "", "a/", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CTransferPath path("a/b");
        path[c.index] = QString::fromUtf8(c.value);
        EXPECT_EQ(text(path), QString::fromUtf8(c.written));
        EXPECT_EQ(path.count(), c.count);
    }
    CTransferPath named;
    named.lastRef() = QStringLiteral("f");
    EXPECT_EQ(text(named), QStringLiteral("f"));
    CTransferPath left;
    left.lastRef();
    EXPECT_TRUE(left.isEmpty());

    CTransferPath log("/s/log/12L");
    log.lastRef() = QStringLiteral("13L");
    EXPECT_EQ(text(log), QStringLiteral("/s/log/13L"));
}

TEST(CTransferPathTest, joiningFollowsTheTextForms)
{
    struct Case
    {
        const char* base;
        const char* other;
        const char* written;
    };
    const Case cases[] = {
        {"a/b", "c", "a/bc"},     {"a/b/", "c", "a/b/c"}, {"a/b", "/c", "a/b/c"}, {"", "x/", "x/"},
        {"x/", "", "x"},          {"a", "c/d", "ac/d"},   {"a/", "b/c", "a/b/c"}, {"", "/x", "/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.other);
        CTransferPath path(c.base);
        path.append(CTransferPath(c.other));
        EXPECT_EQ(text(path), QString::fromUtf8(c.written));
        EXPECT_EQ(text(CTransferPath(c.base) + CTransferPath(c.other)), QString::fromUtf8(c.written));
    }
    EXPECT_EQ(text(CTransferPath("d/").concat(CTransferPath("n"), QStringLiteral("/tmp/"))), QStringLiteral("d/n.tmp"));
    EXPECT_EQ(text(CTransferPath("data/").concat(CTransferPath("abc"), QStringLiteral("tmp"))),
              QStringLiteral("data/abc.tmp"));
    EXPECT_EQ(text(CTransferPath("a").concat(CTransferPath("b/"), QStringLiteral("tmp"))), QStringLiteral("ab/.tmp"));

    CTransferPath dir("a");
    dir.appendDir(CTransferPath("/b"));
    EXPECT_EQ(text(dir), QStringLiteral("a/b/"));
    CTransferPath file("a/");
    file.appendFile(CTransferPath("b/"));
    EXPECT_EQ(text(file), QStringLiteral("a/b"));
    CTransferPath tail("c");
    tail.prepend(CTransferPath("/a/b/"));
    EXPECT_EQ(text(tail), QStringLiteral("/a/b/c"));

    EXPECT_EQ(CTransferPath::forceNoLeadingAndTrailingPathSeperators(QStringLiteral("//a/b//")), QStringLiteral("a/b"));
    EXPECT_TRUE(CTransferPath::forceNoLeadingAndTrailingPathSeperators(QStringLiteral("///")).isEmpty());
}

TEST(CTransferPathTest, comparison)
{
    EXPECT_NE(CTransferPath("a"), CTransferPath("a/"));
    EXPECT_TRUE(CTransferPath("a") < CTransferPath("a/"));
    EXPECT_EQ(CTransferPath("/a//b"), CTransferPath("/a/b"));
    CTransferPath changed("x/b");
    changed[0] = QStringLiteral("a");
    EXPECT_EQ(changed, CTransferPath("a/b"));
    CTransferPath copy;
    copy = changed;
    EXPECT_EQ(text(copy), QStringLiteral("a/b"));
}
