// The KL2 log position (text form, order, continuous form, snapshot rule) and
// the scan that cuts a downloaded stretch of a log page into frames with the
// positions of each.
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CLogMessage.h"

#include <gtest/gtest.h>

using Pos = CKL2Protocol::CKL2LogPos;

TEST(KL2LogPosition, textsReadAndWriteByTheirParts)
{
    struct Case
    {
        const char* text;
        qint64 page;
        qint64 offset;
        qint64 size;
        const char* written;
        const char* assertion;  // reported while reading or writing, or null
    };
    const Case cases[] = {
        {"", 0, 0, -1, "0_0", nullptr},
        {"5_100:46", 5, 100, 46, "5_100:46", nullptr},
        {"5_100", 5, 100, -1, "5_100", nullptr},
        {"5_100:0", 5, 100, -1, "5_100", nullptr},
        {"5", 5, -1, -1, "0_0", "false"},
        {"x_1", -1, 1, -1, "0_0", "ok"},
        {"5_", 5, -1, -1, "0_0", "ok"},
        {"0_8388608", 0, 8388608, -1, "0_8388608", nullptr},
        {"-3_4", -3, 4, -1, "0_0", "false"},
        {"99999999999999999999_1", -1, 1, -1, "0_0", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLogCapture log(CLog::LL_Debug);
        const Pos position{QString::fromLatin1(c.text)};
        EXPECT_EQ(position.getLogPage(), c.page);
        EXPECT_EQ(position.getLogOffset(), c.offset);
        EXPECT_EQ(position.getMessageSize(), c.size);
        EXPECT_EQ(position.toString(), QString::fromLatin1(c.written));
        if (c.assertion)
            EXPECT_GE(log.assertions(QString::fromLatin1(c.assertion)), 1);
        else
            EXPECT_EQ(log.assertions(), 0);
    }

    const Pos unknown;
    EXPECT_EQ(unknown.getLogPage(), -1);
    EXPECT_EQ(unknown.getLogOffset(), -1);
    EXPECT_EQ(unknown.getMessageSize(), -1);
    EXPECT_EQ(Pos(1, 2, 0).getMessageSize(), -1);
    EXPECT_EQ(getfromLogPosition(QStringLiteral("1_2:3"), 2), 3);
    EXPECT_EQ(getfromLogPosition(QStringLiteral("1_2:3"), 3), -1);
    EXPECT_EQ(getfromLogPosition(QString(), 0), -1);
}

TEST(KL2LogPosition, orderIgnoresTheSizeInequalityDoesNot)
{
    EXPECT_TRUE(Pos(3, 10, -1) >= Pos(2, 99999, -1));
    EXPECT_FALSE(Pos(3, 10, -1) >= Pos(3, 11, -1));
    EXPECT_TRUE(Pos(3, 10, 46) >= Pos(3, 10, -1));
    EXPECT_TRUE(Pos(3, 10, 46) != Pos(3, 10, -1));
    EXPECT_FALSE(Pos(3, 10, 46) != Pos(3, 10, 46));
    EXPECT_TRUE(Pos(3, 10, 46) != Pos(3, 11, 46));

    EXPECT_EQ(Pos(2, 100, -1).getContinuousLogPosition(), 16777316);
    EXPECT_EQ(Pos(0, 5, -1).getContinuousLogPosition(), 5);
    // Absurd pages from outside wrap instead of overflowing.
    Pos(Q_INT64_C(0x7fffffffffffffff), 1, -1).getContinuousLogPosition();
}

TEST(KL2LogPosition, aDeviceSnapshotsOnceTheLogGrewByItsDistance)
{
    // "A": 65 mod 41 = 24, so the distance is the interval plus 4 per cent.
    const QByteArray device("A");
    EXPECT_FALSE(Pos(0, 1040, -1).shouldCreateSnapshot(device, 1000, {}));
    EXPECT_TRUE(Pos(0, 1041, -1).shouldCreateSnapshot(device, 1000, {}));

    // Interval 0 takes 393216 bytes: 393216 + trunc(0.04 * 393216) = 408944.
    EXPECT_FALSE(Pos(0, 408944, -1).shouldCreateSnapshot(device, 0, {}));
    EXPECT_TRUE(Pos(0, 408945, -1).shouldCreateSnapshot(device, 0, {}));
    // Across pages the continuous form counts: page 1 starts at 8 MiB.
    const QSharedPointer<ATransferProtocol::CLogPos> last = QSharedPointer<Pos>::create(1, 0, -1);
    EXPECT_FALSE(Pos(1, 1040, -1).shouldCreateSnapshot(device, 1000, last));
    EXPECT_TRUE(Pos(1, 1041, -1).shouldCreateSnapshot(device, 1000, last));
    EXPECT_FALSE(Pos(0, 999999, -1).shouldCreateSnapshot(device, 1000, last));
    // Every device's distance lies within 20 per cent of the default.
    for (char byte = '0'; byte <= 'z'; ++byte) {
        const QByteArray id(1, byte);
        EXPECT_FALSE(Pos(0, 314572, -1).shouldCreateSnapshot(id, 0, {}));
        EXPECT_TRUE(Pos(0, 471860, -1).shouldCreateSnapshot(id, 0, {}));
    }

    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(Pos(9, 0, -1).shouldCreateSnapshot(QByteArray(), 1000, {}));
    EXPECT_EQ(log.assertions(QStringLiteral("!deviceID.isEmpty()")), 1);
}

TEST(KL2LogScan, framesComeWithTheirOwnPositionAndTheNext)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    const QByteArray first = CLogMessage::serialize("0123456789ABCDEF0123456789ABCDEF", "abc");
    const QByteArray second = CLogMessage::serialize("SECOND", QByteArray(300, 'z'));

    CKL2Protocol protocol;
    ASSERT_TRUE(protocol.loadLogBuffer("xyz" + first + second + second.left(20), Pos(3, 1000, -1)));
    Pos at;
    Pos next;
    QByteArray id;
    QByteArray data;
    {
        CLogCapture log(CLog::LL_Debug);
        ASSERT_EQ(protocol.deserializeNextMessage(at, id, next, data), ATransfer::eProtocolNoError);
        EXPECT_EQ(log.count(QStringLiteral("corrupted log of length 3")), 1);
    }
    EXPECT_EQ(at.toString(), QStringLiteral("3_1003:49"));
    EXPECT_EQ(next.toString(), QStringLiteral("3_1052"));
    EXPECT_EQ(data, QByteArray("abc"));

    // The text form: both positions written back.
    QString atText;
    QString nextText;
    ASSERT_EQ(protocol.deserializeNextMessage2(atText, id, nextText, data), ATransfer::eProtocolNoError);
    EXPECT_EQ(atText, QStringLiteral("3_1052:346"));
    EXPECT_EQ(nextText, QStringLiteral("3_1398"));
    EXPECT_EQ(id, QByteArray("SECOND") + QByteArray(26, '\0'));

    // The torn frame at the end: junk, and nothing set.
    CLogCapture log(CLog::LL_Debug);
    data = "kept";
    const Pos before = at;
    EXPECT_EQ(protocol.deserializeNextMessage(at, id, next, data), ATransfer::eProtocolJunkAtEndOfLog);
    EXPECT_EQ(log.count(QStringLiteral("junk at end of file of size 20")), 1);
    EXPECT_EQ(data, QByteArray("kept"));
    EXPECT_FALSE(at != before);
    atText = QStringLiteral("7_7");
    nextText = QString();
    EXPECT_EQ(protocol.deserializeNextMessage2(atText, id, nextText, data), ATransfer::eProtocolNoData);
    EXPECT_EQ(atText, QStringLiteral("7_7"));
    EXPECT_EQ(nextText, QStringLiteral("0_0"));

    ASSERT_TRUE(protocol.loadLogBuffer(QByteArray(), Pos(0, 0, -1)));
    EXPECT_EQ(protocol.deserializeNextMessage(at, id, next, data), ATransfer::eProtocolNoData);
}

TEST(KL2LogScan, withoutAnOpenBufferNothingIsRead)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CKL2Protocol protocol;
    Pos at;
    Pos next;
    QByteArray id;
    QByteArray data;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(protocol.deserializeNextMessage(at, id, next, data), ATransfer::eProtocolWritingDestination);
    EXPECT_EQ(log.assertions(QStringLiteral("m_GetLogBuffer")), 1);
    protocol.resetLogBuffer();
    EXPECT_EQ(protocol.deserializeNextMessage(at, id, next, data), ATransfer::eProtocolWritingDestination);
    EXPECT_EQ(log.assertions(QStringLiteral("m_GetLogBuffer->isOpen()")), 1);
}
