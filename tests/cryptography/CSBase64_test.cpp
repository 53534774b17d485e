// Base64 in its three forms, checked against Qt's own coder.
#include "cryptography/CSBase64.h"

#include <gtest/gtest.h>

namespace {

QByteArray encode(const QByteArray& data, int lineLength)
{
    CSBase64 coder;
    CSVarbin in = CSVarbin::copyFromByteArray(data);
    CSVarchar text = coder.base64_encode(in, lineLength);
    in.setNull(false);
    if (text.isNull())
        return QByteArray();
    return text.takeAsByteArray();
}

struct Decoded
{
    bool isNull;
    QByteArray bytes;
    int code;
};

Decoded decode(const QByteArray& text)
{
    CSBase64 coder;
    CSVarchar in(CSVarbin::copyFromByteArray(text));
    CSVarbin out = coder.base64_decode(in);
    in.setNull(false);
    Decoded d{out.isNull(), out.copyAsByteArray(), coder.getError()->getCode()};
    out.setNull(false);
    return d;
}

QByteArray base64Pattern(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 37 + 11);
    return bytes;
}

// Qt's standard Base64 broken into lines of width characters.
QByteArray qtLines(const QByteArray& data, int width)
{
    const QByteArray plain = data.toBase64();
    QByteArray out;
    for (int i = 0; i < plain.size(); i += width) {
        if (i > 0)
            out += "\r\n";
        out += plain.mid(i, width);
    }
    return out;
}

} // namespace

TEST(CSBase64, encodesTheThreeForms)
{
    struct Case
    {
        QByteArray data;
        int lineLength;
        QByteArray expected;
    } cases[] = {
        {"abc", 0, "YWJj"},
        {"ab", 0, "YWI="},
        {"ab", -1, "YWI"},
        {"a", 0, "YQ=="},
        {"a", -1, "YQ"},
        {QByteArray::fromHex("FBFF"), 0, "+/8="},
        {QByteArray::fromHex("FBFF"), -1, "-_8"},
        {QByteArray::fromHex("FBFF"), 76, "+/8="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(c.data, c.lineLength), c.expected) << c.data.toHex().constData() << " L=" << c.lineLength;
}

TEST(CSBase64, emptyDataGivesTheNullText)
{
    CSBase64 coder;
    CSVarbin empty = CSVarbin::copyFromByteArray(QByteArray(""));
    EXPECT_TRUE(coder.base64_encode(empty, 0).isNull());
    EXPECT_TRUE(coder.base64_encode(CSVarbin(), 76).isNull());
    empty.setNull(false);
}

TEST(CSBase64, breaksLinesAtTheLengthRoundedUpToFour)
{
    EXPECT_EQ(encode(base64Pattern(57), 76), base64Pattern(57).toBase64());
    const QByteArray two = encode(base64Pattern(58), 76);
    EXPECT_EQ(two.size(), 76 + 2 + 4);
    EXPECT_EQ(two.mid(76, 2), "\r\n");
    EXPECT_TRUE(two.endsWith("=="));
    EXPECT_EQ(encode(base64Pattern(58), 75), two);
    EXPECT_EQ(encode(base64Pattern(58), 73), two);
}

TEST(CSBase64, longInputsMatchQtAcrossBlocks)
{
    for (int n : {1, 2, 3, 1481, 1482, 1483, 1559, 1560, 1561, 3120, 3121, 10000}) {
        const QByteArray data = base64Pattern(n);
        EXPECT_EQ(encode(data, 76), qtLines(data, 76)) << n;
        EXPECT_EQ(encode(data, 64), qtLines(data, 64)) << n;
        EXPECT_EQ(encode(data, 0), data.toBase64()) << n;
        EXPECT_EQ(encode(data, -1), data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            << n;
        for (int lineLength : {76, 0, -1}) {
            const Decoded back = decode(encode(data, lineLength));
            EXPECT_FALSE(back.isNull);
            EXPECT_EQ(back.bytes, data) << n << " L=" << lineLength;
        }
    }
}

TEST(CSBase64, decodesBothAlphabetsAndIgnoresWhiteSpace)
{
    struct Case
    {
        QByteArray text;
        QByteArray expected;
    } cases[] = {
        {"+/8=", QByteArray::fromHex("FBFF")},
        {"-_8", QByteArray::fromHex("FBFF")},
        {"YWJj", "abc"},
        {"YWI", "ab"},
        {"YWI=", "ab"},
        {" Y W\r\nJ\tj \n", "abc"},
        {"YQ==\r\n", "a"},
        {"-/+_", QByteArray::fromHex("FBFFBF")},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.text);
        EXPECT_FALSE(d.isNull) << c.text.constData();
        EXPECT_EQ(d.bytes, c.expected) << c.text.constData();
    }

    const QByteArray data = base64Pattern(3000);
    QByteArray spaced = encode(data, 76);
    spaced.replace("\r\n", " \n\t  \r\n ");
    EXPECT_EQ(decode(spaced).bytes, data);
}

TEST(CSBase64, nothingToDecodeGivesTheNullBuffer)
{
    for (const QByteArray& text : {QByteArray(), QByteArray(" \r\n"), QByteArray("=="), QByteArray("Q")}) {
        const Decoded d = decode(text);
        EXPECT_TRUE(d.isNull) << text.constData();
        EXPECT_EQ(d.code, 0) << text.constData();
    }
    CSBase64 coder;
    CSVarbin fromText = coder.base64_decode("YWJj");
    EXPECT_EQ(fromText.takeAsByteArray(), "abc");
}

TEST(CSBase64, foreignCharactersFailTheDecode)
{
    for (const QByteArray& text :
         {QByteArray("YW*j"), QByteArray("YWJj!"), QByteArray("YW\0Jj", 5), QByteArray("YW.J"), QByteArray("\xC3\xA4YWJj")}) {
        const Decoded d = decode(text);
        EXPECT_TRUE(d.isNull) << text.toHex().constData();
        EXPECT_EQ(d.code, CSBase64::E_InvalidCharacter) << text.toHex().constData();
    }
}
