// Log positions of the storage protocols, made from their texts for a
// Space's address.
#include "transfer/CDAV2.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CKL2Protocol.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

CTransferUrl url(const char* text)
{
    CTransferUrl result;
    result.setEncodedUrl(QByteArray(text));
    return result;
}

} // namespace

TEST(LogPositions, hostServerPositions)
{
    struct Case
    {
        const char* text;
        qint64 page;
        qint64 offset;
        const char* written;
    };
    const Case cases[] = {
        {"", 0, 0, "0_0"},
        {"4_7", 4, 7, "4_7"},
        {"4_7:12", 4, 7, "4_7:12"},
        {"15", 15, 0, "15_0"},
        {"x_y", 0, 0, "0_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CKL2Protocol::CKL2LogPos position{QString::fromLatin1(c.text)};
        EXPECT_EQ(position.getLogPage(), c.page);
        EXPECT_EQ(position.getLogOffset(), c.offset);
        EXPECT_EQ(position.toString(), QString::fromLatin1(c.written));
    }
    // The server's third number is no part of the position.
    EXPECT_TRUE(CKL2Protocol::CKL2LogPos(QStringLiteral("4_7:1")).isSamePosition(
        CKL2Protocol::CKL2LogPos(QStringLiteral("4_7:2"))));
    EXPECT_TRUE(CKL2Protocol::CKL2LogPos(QStringLiteral("4_7")) < CKL2Protocol::CKL2LogPos(QStringLiteral("4_8")));
    EXPECT_TRUE(CKL2Protocol::CKL2LogPos(QStringLiteral("3_99")) < CKL2Protocol::CKL2LogPos(QStringLiteral("4_0")));
}

TEST(LogPositions, webDavPositionsCountMessages)
{
    const CDAV2::CDAVLogPos position(QStringLiteral("1234"), 100);
    EXPECT_EQ(position.getLogPage(), 12);
    EXPECT_EQ(position.getLogOffset(), 34);
    EXPECT_EQ(position.toString(), QStringLiteral("1234"));
    EXPECT_EQ(CDAV2::CDAVLogPos(QString(), 100).toString(), QStringLiteral("0"));
}

TEST(LogPositions, theAddressChoosesTheProtocol)
{
    struct Case
    {
        const char* address;
        int pageSize;
        bool made;
        const char* written;
    };
    const Case cases[] = {
        {"kl2s://12@host.example:443/s", 0, true, "5_6"},
        {"davo://12@host.example:443/s", 0, true, "5_6"},
        {"https://host.example/s", 0, true, "5_6"},
        {"davs://dav.example/s", 10, true, "5"},
        {"davs://dav.example/s", 0, false, ""},
        {"ftp://other.example/s", 10, false, ""},
        {"", 10, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QString text = QString::fromLatin1(c.pageSize ? "5" : "5_6");
        const QSharedPointer<ATransferProtocol::CLogPos> position = getLogPosition(url(c.address), text, c.pageSize);
        EXPECT_EQ(!position.isNull(), c.made);
        if (position)
            EXPECT_EQ(position->toString(), QString::fromLatin1(c.written));
    }
}
