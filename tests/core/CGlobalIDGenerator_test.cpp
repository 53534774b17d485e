#include "core/CGlobalIDGenerator.h"

#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

namespace {

const QString kAlphabet = QStringLiteral("0123456789ABCDEFGHXJKYMNZPQRSTUV");

// The reverse of the text form: 32 characters back to the 20 bytes.
QByteArray fromBase32(const QByteArray& text)
{
    QByteArray bytes;
    for (int offset = 0; offset + 8 <= text.size(); offset += 8) {
        quint64 value = 0;
        for (int i = offset; i < offset + 8; ++i) {
            const int digit = kAlphabet.indexOf(QLatin1Char(text.at(i)));
            EXPECT_GE(digit, 0) << text.toStdString();
            value = (value << 5) | quint64(digit);
        }
        for (int shift = 32; shift >= 0; shift -= 8)
            bytes.append(char(value >> shift));
    }
    return bytes;
}

quint32 readUInt32(const QByteArray& bytes, int offset)
{
    return (quint32(quint8(bytes.at(offset))) << 24) | (quint32(quint8(bytes.at(offset + 1))) << 16)
           | (quint32(quint8(bytes.at(offset + 2))) << 8) | quint32(quint8(bytes.at(offset + 3)));
}

quint64 readUInt64(const QByteArray& bytes, int offset)
{
    return (quint64(readUInt32(bytes, offset)) << 32) | readUInt32(bytes, offset + 4);
}

} // namespace

TEST(CGlobalIDGenerator, base32OfKnownBytes)
{
    const struct
    {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {QByteArray(5, '\0'), "00000000"},
        {QByteArray(5, '\xFF'), "VVVVVVVV"},
        {QByteArray::fromHex("0000000012"), "0000000X"},
        {QByteArray::fromHex("0000000015"), "0000000Y"},
        {QByteArray::fromHex("0000000018"), "0000000Z"},
        {QByteArray::fromHex("0842108421"), "11111111"},
        {QByteArray::fromHex("00000000000000000001"), "0000000000000001"},
        {QByteArray(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CGlobalIDGenerator::toBase32(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST(CGlobalIDGenerator, base32OfAShortGroupIsReportedAndZeroFilled)
{
    CLogCapture log;
    EXPECT_EQ(CGlobalIDGenerator::toBase32(QByteArray::fromHex("FF")), "VS000000");
    ASSERT_EQ(log.withTag("[Assert]").size(), 1);
    EXPECT_TRUE(log.records().first().message.startsWith("ASSERT: \"(bits.length() % 5) == 0\""));
}

TEST(CGlobalIDGenerator, toBytesIsBigEndian)
{
    EXPECT_EQ(CGlobalIDGenerator::toBytes(0x01020304u), QByteArray::fromHex("01020304"));
    EXPECT_EQ(CGlobalIDGenerator::toBytes(0xFFFFFFFFu), QByteArray::fromHex("FFFFFFFF"));
}

TEST(CGlobalIDGenerator, composedBytesKeepTheLowDeviceBitsAndMicroseconds)
{
    const QByteArray bytes =
        CGlobalIDGenerator::composeIDBytes(0xA1B2C3D4u, Q_UINT64_C(0x100000005), 1700000000123, 0xFFFFFFFFu);
    ASSERT_EQ(bytes.size(), 20);
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("A1B2C3D4"));
    EXPECT_EQ(bytes.mid(4, 4), QByteArray::fromHex("00000005"));
    EXPECT_EQ(readUInt64(bytes, 8), Q_UINT64_C(1700000000123000));
    EXPECT_EQ(bytes.mid(16), QByteArray::fromHex("FFFFFFFF"));
}

TEST(CGlobalIDGenerator, tenThousandIdsAreWellFormedAndCountUp)
{
    CGlobalIDGenerator* generator = CGlobalIDGenerator::instance();
    ASSERT_NE(generator, nullptr);
    const QRegularExpression form(QStringLiteral("^[0-9A-HJKMNP-VXYZ]{32}$"));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    QSet<QByteArray> seen;
    QByteArray previous;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray id = generator->createGlobalID();
        ASSERT_TRUE(form.match(QString::fromLatin1(id)).hasMatch()) << id.toStdString();
        const QByteArray bytes = fromBase32(id);
        ASSERT_EQ(bytes.size(), 20);
        const quint64 time = readUInt64(bytes, 8);
        EXPECT_EQ(time % 1000, 0u);
        EXPECT_GE(qint64(time / 1000), before);
        EXPECT_EQ(readUInt32(bytes, 4), 0u);
        if (!previous.isEmpty()) {
            const quint32 last = readUInt32(previous, 16);
            const quint32 counter = readUInt32(bytes, 16);
            // After a wrap to 0 the counter starts again at random.
            if (last != 0xFFFFFFFFu)
                ASSERT_EQ(counter, last + 1);
        }
        previous = bytes;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 10000);
}

TEST(CGlobalIDGenerator, threadsNeverShareACounterValue)
{
    constexpr int kPerThread = 500;
    QList<QByteArray> ids[4];
    QList<QThread*> threads;
    for (auto& list : ids)
        threads.append(QThread::create([&list] {
            for (int i = 0; i < kPerThread; ++i)
                list.append(CGlobalIDGenerator::instance()->createGlobalID());
        }));
    for (QThread* thread : threads)
        thread->start();
    QSet<quint32> counters;
    for (int t = 0; t < 4; ++t) {
        ASSERT_TRUE(threads.at(t)->wait(30000));
        delete threads.at(t);
        for (const QByteArray& id : ids[t])
            counters.insert(readUInt32(fromBase32(id), 16));
    }
    EXPECT_EQ(counters.size(), 4 * kPerThread);
}
