// The byte buffer and text of the low-level cryptographic code.
#include "cryptography/CSErrorBuffer.h"
#include "cryptography/CSVarbin.h"
#include "cryptography/CSVarchar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Releases a buffer at the end of a test: the type itself never does.
struct Owned
{
    CSVarbin& buffer;
    ~Owned() { buffer.setNull(false); }
};

QByteArray bytesOf(const CSVarbin& b)
{
    return b.copyAsByteArray();
}

CSVarchar text(const char* s)
{
    CSVarchar t;
    t.setCString(s);
    return t;
}

} // namespace

TEST(CSVarbin, setSizeOnNullGivesEmptyTerminatedBuffer)
{
    CSVarbin b;
    Owned release{b};
    ASSERT_TRUE(b.isNull());
    ASSERT_TRUE(b.setSize(0));
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(b.getSize(), 0);
    EXPECT_EQ(b.getData()[0], 0);
}

TEST(CSVarbin, setDataKeepsTerminatorAndNullPointerGivesNullBuffer)
{
    CSVarbin b;
    const unsigned char bytes[] = {'a', 0, 'c'};
    ASSERT_TRUE(b.setData(bytes, 3));
    EXPECT_EQ(bytesOf(b), QByteArray("a\0c", 3));
    EXPECT_EQ(b.getData()[3], 0);
    EXPECT_TRUE(b.setData(nullptr, 5));
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(b.getSize(), 0);
}

TEST(CSVarbin, takeMovesTheBlockAndCopyIsIndependent)
{
    CSVarbin source = CSVarbin::copyFromByteArray("secret");
    CSVarbin copied = source.copy();
    copied.setNull(true);
    EXPECT_EQ(bytesOf(source), "secret");

    CSVarbin taken = source.take();
    Owned release{taken};
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(source.getSize(), 0);
    EXPECT_EQ(bytesOf(taken), "secret");
}

TEST(CSVarbin, appendDataCopiesAllPiecesInOrder)
{
    CSVarbin b = CSVarbin::copyFromByteArray("ab");
    Owned release{b};
    ASSERT_TRUE(b.appendData("c", 1, "de", 2, "", 0, "f", 1));
    EXPECT_EQ(bytesOf(b), "abcdef");
    ASSERT_TRUE(b.appendData("g", 1, "h", 1));
    EXPECT_EQ(bytesOf(b), "abcdefgh");
}

TEST(CSVarbin, toCStringTurnsZerosIntoBlanks)
{
    CSVarbin b = CSVarbin::copyFromByteArray(QByteArray("a\0b\0", 4));
    Owned release{b};
    b.toCString();
    EXPECT_EQ(bytesOf(b), "a b ");
}

TEST(CSVarbin, readWithAndWithoutSkippingSpace)
{
    CSVarbin b = CSVarbin::copyFromByteArray("ab c\nd");
    Owned release{b};
    unsigned char dst[8] = {};
    int got = -1;
    int pos = 0;
    b.read(got, pos, dst, 3, true, nullptr);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(dst), got), "abc");

    b.read(got, pos, dst, 8, false, nullptr);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(dst), got), "\nd");

    b.read(got, pos, dst, 8, false, nullptr);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(pos, 6);
}

TEST(CSVarbin, writeBeyondTheEndGrowsAndZeroesTheGap)
{
    CSVarbin b;
    Owned release{b};
    // Dirty the heap block first so a missing zeroing would show.
    ASSERT_TRUE(b.setSize(64));
    std::memset(b.getData(), 0xEE, 64);
    ASSERT_TRUE(b.setSize(4));
    std::memcpy(b.getData(), "abcd", 4);

    const unsigned char two[] = {'X', 'Y'};
    CSErrorBuffer err;
    ASSERT_TRUE(b.write(10, two, 2, &err));
    EXPECT_EQ(b.getSize(), 12);
    EXPECT_EQ(bytesOf(b), QByteArray("abcd\0\0\0\0\0\0XY", 12));
    EXPECT_EQ(err.getCode(), 0);

    ASSERT_TRUE(b.write(1, two, 2, &err));
    EXPECT_EQ(bytesOf(b), QByteArray("aXYd\0\0\0\0\0\0XY", 12));
}

TEST(CSVarbin, byteArrayConversions)
{
    CSVarbin empty = CSVarbin::copyFromByteArray(QByteArray(""));
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.takeAsByteArray(), QByteArray());
    EXPECT_TRUE(empty.isNull());

    CSVarbin b = CSVarbin::copyFromByteArray(QByteArray("x\0y", 3));
    EXPECT_EQ(b.takeAsByteArray(), QByteArray("x\0y", 3));
    EXPECT_TRUE(b.isNull());
}

TEST(CSVarchar, sharesTheBlockWhenBuiltFromABuffer)
{
    CSVarbin b = CSVarbin::copyFromByteArray("shared");
    CSVarchar t(b);
    EXPECT_EQ(t.getData(), b.getData());
    EXPECT_STREQ(t.getCString(), "shared");
    t.setNull(false);
    EXPECT_EQ(CSVarchar().getCString(), nullptr);
}

TEST(CSVarchar, setRightAndSetLeftAroundAMark)
{
    struct Case
    {
        const char* text;
        bool right;
        const char* expected;
    } cases[] = {
        {"key=value", true, "value"},
        {"key=value", false, "key"},
        {"a=b=c", true, "b=c"},
        {"a=b=c", false, "a"},
        {"novalue", true, ""},
        {"novalue", false, "novalue"},
        {"=lead", false, ""},
    };
    for (const Case& c : cases) {
        CSVarchar t = text(c.text);
        ASSERT_TRUE(c.right ? t.setRight("=") : t.setLeft("=")) << c.text;
        EXPECT_FALSE(t.isNull()) << c.text;
        EXPECT_STREQ(t.getCString(), c.expected) << c.text << (c.right ? " right" : " left");
        t.setNull(false);
    }
}

TEST(CSVarchar, appendsNumbersTextsAndOtherTexts)
{
    CSVarchar t;
    ASSERT_TRUE(t.setInt(-42));
    EXPECT_EQ(t.toInt(), -42);
    t.append(" and ");
    t.append(7);
    t.append("[", 3, "]");
    t.append("a", "b", "c", "d");
    CSVarchar other = text("!");
    t.append(other);
    other.setNull(false);
    EXPECT_STREQ(t.getCString(), "-42 and 7[3]abcd!");
    t.setNull(false);
}

TEST(CSVarchar, toIntAndToLowerFollowThePosixLocale)
{
    struct Case
    {
        const char* text;
        int value;
    } cases[] = {{"  12abc", 12}, {"-7", -7}, {"+5", 5}, {"abc", 0}, {"", 0}};
    for (const Case& c : cases) {
        CSVarchar t = text(c.text);
        EXPECT_EQ(t.toInt(), c.value) << c.text;
        t.setNull(false);
    }
    CSVarchar t = text("MiXeD 123 \xC4");
    t.toLower();
    EXPECT_STREQ(t.getCString(), "mixed 123 \xC4");
    t.setNull(false);
}

TEST(CSVarchar, appendDateWritesLocalTime)
{
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "UTC");
    tzset();
    CSVarchar t = text(">");
    ASSERT_TRUE(t.appendDate(0));
    EXPECT_STREQ(t.getCString(), ">01/01/1970 00:00:00.00");
    t.setNull(false);
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}
