#include "misc/QRCode.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {
qint32 field32(const QByteArray& file, int offset)
{
    return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(file.constData() + offset));
}
qint16 field16(const QByteArray& file, int offset)
{
    return qFromLittleEndian<qint16>(reinterpret_cast<const uchar*>(file.constData() + offset));
}
} // namespace

TEST(QRCode, shortTextGivesAVersionOneBitmap)
{
    const QByteArray file = createQRCode(QStringLiteral("abc"), 0, 0, 0);
    ASSERT_EQ(file.size(), 84726);
    EXPECT_TRUE(file.startsWith("BM"));
    EXPECT_EQ(field32(file, 2), 84726);
    EXPECT_EQ(field16(file, 6), 0);
    EXPECT_EQ(field32(file, 10), 54);
    EXPECT_EQ(field32(file, 14), 40);
    EXPECT_EQ(field32(file, 18), 168);
    EXPECT_EQ(field32(file, 22), -168);
    EXPECT_EQ(field16(file, 26), 1);
    EXPECT_EQ(field16(file, 28), 24);
    for (int i = 30; i < 54; ++i)
        EXPECT_EQ(file.at(i), 0) << i;
}

TEST(QRCode, modulesArePaintedAsEightPixelSquares)
{
    const QByteArray file = createQRCode(QStringLiteral("abc"), 255, 0, 0);
    ASSERT_FALSE(file.isEmpty());
    const int width = 168;
    auto pixel = [&](int x, int y) { return file.mid(54 + (y * width + x) * 3, 3); };
    // The top-left finder pattern: its corner module is dark, stored blue,
    // green, red; the module inside its white ring is light.
    EXPECT_EQ(pixel(0, 0), QByteArray("\x00\x00\xff", 3));
    EXPECT_EQ(pixel(7, 7), QByteArray("\x00\x00\xff", 3));
    EXPECT_EQ(pixel(8, 8), QByteArray("\xff\xff\xff", 3));
    EXPECT_EQ(pixel(16, 16), QByteArray("\x00\x00\xff", 3)); // the finder's dark centre

    // Qt reads it as the same picture: every 8 × 8 square is one colour.
    QImage image;
    ASSERT_TRUE(image.loadFromData(file, "BMP"));
    ASSERT_EQ(image.size(), QSize(width, width));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    for (int y = 0; y < width; y += 8) {
        for (int x = 0; x < width; x += 8) {
            const QRgb corner = image.pixel(x, y);
            EXPECT_EQ(image.pixel(x + 7, y + 7), corner);
            EXPECT_TRUE(corner == qRgb(255, 0, 0) || corner == qRgb(255, 255, 255));
        }
    }
}

TEST(QRCode, textIsEncodedAsUtf8AndLongerTextGrows)
{
    // "äöü" is six UTF-8 bytes and still fits version 1; 40 bytes do not.
    EXPECT_EQ(createQRCode(QStringLiteral("\u00e4\u00f6\u00fc"), 0, 0, 0).size(), 84726);
    const QByteArray larger = createQRCode(QString(40, QLatin1Char('x')), 0, 0, 0);
    ASSERT_GT(larger.size(), 84726);
    const int side = field32(larger, 18);
    EXPECT_EQ(side % 8, 0);
    EXPECT_EQ(larger.size(), 54 + side * side * 3);
}
