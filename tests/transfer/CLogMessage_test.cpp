// The frame of a host server's log page, byte for byte, and the scan that
// cuts a downloaded stretch of a page into frames and steps over damage.
#include "support/CLogCapture.h"
#include "transfer/CLogMessage.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

const QByteArray kID("0123456789ABCDEF0123456789ABCDEF");

struct Scanned {
    CLogMessage::ScanResult result;
    quint32 offset = 0;
    QByteArray id;
    QByteArray data;
};

QList<Scanned> scanAll(const QByteArray& bytes, qint64 basePage = 2, qint64 baseOffset = 100)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QList<Scanned> out;
    for (;;) {
        CLogMessage frame;
        Scanned s;
        s.result = CLogMessage::scanNext(&buffer, basePage, baseOffset, frame, s.offset);
        s.id = frame.m_ID;
        s.data = frame.m_Data;
        out.append(s);
        if (s.result != CLogMessage::SR_Found)
            return out;
    }
}

} // namespace

TEST(LogFrame, theFrameIsPinnedByteForByte)
{
    const QByteArray frame = CLogMessage::serialize(kID, "abc");
    EXPECT_EQ(frame.toHex(), QByteArray("fa01ab0209e203000000") + kID.toHex() + QByteArray("616263fa02cdfe"));
    EXPECT_EQ(frame.size(), 49);
    EXPECT_EQ(CLogMessage::checksum(kID, "abc"), 0xE209);  // a logical shift would give 0x1DF9
    EXPECT_EQ(CLogMessage::checksum(QByteArray(32, '\0'), "abc"), 0x6783);
    EXPECT_EQ(hashArray(77, "abc", 0, 0), 77);

    // A short identifier is padded with zero bytes, and the checksum covers them.
    const QByteArray padded = CLogMessage::serialize("0123456789", "xyz");
    EXPECT_EQ(padded.size(), 3 + 46);
    EXPECT_EQ(padded.mid(10, 32), QByteArray("0123456789") + QByteArray(22, '\0'));

    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(CLogMessage::serialize(kID, QByteArray()).isEmpty());
    EXPECT_TRUE(CLogMessage::serialize(QByteArray(), "abc").isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("unable to serialize")), 2);
}

TEST(LogFrame, scanFindsFramesAndStepsOverDamage)
{
    const QByteArray first = CLogMessage::serialize(kID, "abc");
    const QByteArray second = CLogMessage::serialize("SECOND", QByteArray(300, 'z'));
    {
        const QList<Scanned> s = scanAll(first + second);
        ASSERT_EQ(s.size(), 3);
        EXPECT_EQ(s[0].result, CLogMessage::SR_Found);
        EXPECT_EQ(s[0].offset, 0u);
        EXPECT_EQ(s[0].data, QByteArray("abc"));
        EXPECT_EQ(s[1].offset, 49u);
        EXPECT_EQ(s[1].id, QByteArray("SECOND") + QByteArray(26, '\0'));
        EXPECT_EQ(s[2].result, CLogMessage::SR_NoData);
    }
    {
        CLogCapture log(CLog::LL_Debug);
        const QList<Scanned> s = scanAll("xyz" + first);
        ASSERT_EQ(s.size(), 2);
        EXPECT_EQ(s[0].offset, 3u);
        EXPECT_EQ(log.containing(QStringLiteral("corrupted log of length 3")).size(), 1);
        EXPECT_EQ(s[1].result, CLogMessage::SR_NoData);
    }
    {
        CLogCapture log(CLog::LL_Debug);
        const QList<Scanned> s = scanAll(first + second.left(20));
        ASSERT_EQ(s.size(), 2);
        EXPECT_EQ(s[0].result, CLogMessage::SR_Found);
        EXPECT_EQ(s[1].result, CLogMessage::SR_Junk);
        EXPECT_EQ(log.containing(QStringLiteral("junk at end of file of size 20")).size(), 1);
    }
    {
        // The last data byte changed: wrong checksum, then byte-wise resync
        // finds the intact frame behind it.
        QByteArray damaged = first;
        damaged[44] = 'C';
        CLogCapture log(CLog::LL_Debug);
        const QList<Scanned> s = scanAll(damaged + second);
        ASSERT_EQ(s.size(), 2);
        EXPECT_EQ(s[0].offset, 49u);
        EXPECT_EQ(s[0].data, QByteArray(300, 'z'));
        EXPECT_EQ(log.count(QStringLiteral("corrupted log: wrong checksum: expected:")), 1);
    }
    {
        // A length field far beyond the buffer is refused before any read.
        QByteArray huge = first;
        huge[9] = '\x7f';
        CLogCapture log(CLog::LL_Debug);
        const QList<Scanned> s = scanAll(huge);
        EXPECT_EQ(s.last().result, CLogMessage::SR_Junk);
        EXPECT_GE(log.count(QStringLiteral("corrupted log: message tuncated at position")), 1);
    }
    EXPECT_EQ(scanAll(QByteArray()).first().result, CLogMessage::SR_NoData);
    CLogCapture log(CLog::LL_Debug);
    CLogMessage frame;
    quint32 offset = 0;
    EXPECT_EQ(CLogMessage::scanNext(nullptr, 0, 0, frame, offset), CLogMessage::SR_NoBuffer);
    EXPECT_EQ(log.assertions(QStringLiteral("m_GetLogBuffer")), 1);
}
