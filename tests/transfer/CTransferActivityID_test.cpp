// The ids of the transfer list: text form both ways, order, equality, hash.
#include "transfer/CTransferActivityID.h"

#include "support/CLogCapture.h"

#include <QVariant>

#include <gtest/gtest.h>

TEST(CTransferActivityID, writesAndReadsItsTextForm)
{
    const CTransferActivityID id(CTransferTypes::Download, 7, "ABC", 15, 3);
    EXPECT_EQ(id.toString(), QStringLiteral("2_7_ABC_15_3"));
    EXPECT_EQ(CTransferActivityID(id.toString()), id);

    const CTransferActivityID withoutVersion(QStringLiteral("2_7_ABC_15"));
    EXPECT_EQ(withoutVersion, CTransferActivityID(CTransferTypes::Download, 7, "ABC", 15, 0));
    EXPECT_FALSE(withoutVersion.isGroup());
    EXPECT_TRUE(withoutVersion.isValid());
}

TEST(CTransferActivityID, textThatDoesNotParseGivesTheDefaultID)
{
    struct Case
    {
        const char* text;
        const char* assertion;
    };
    const Case cases[] = {
        {"0_7_ABC_15_3", "ok"},
        {"2_7__15_3", "!globalID.isEmpty()"},
        {"2_7_ABC", "(idList.length() == 4) || (idList.length() == 5)"},
        {"1_12__0_0", "!globalID.isEmpty()"},
        {"", "!id.isEmpty()"},
        {"2_x_ABC_15_3", "ok"},
        {"2_7_ABC_15_3_9", "(idList.length() == 4) || (idList.length() == 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLogCapture log;
        const CTransferActivityID id{QString::fromLatin1(c.text)};
        EXPECT_EQ(id, CTransferActivityID());
        EXPECT_FALSE(id.isValid());
        EXPECT_EQ(log.assertions(QString::fromLatin1(c.assertion)), 1);
    }
}

TEST(CTransferActivityID, groupIDsNameADirectionOfASpace)
{
    const CTransferActivityID group(CTransferTypes::Upload, 12, QByteArray(), 0, 0);
    EXPECT_TRUE(group.isGroup());
    EXPECT_TRUE(group.isValid());
    EXPECT_EQ(group.toString(), QStringLiteral("1_12__0_0"));
    EXPECT_FALSE(CTransferActivityID(CTransferTypes::Upload, 12, QByteArray(), 0, 4).isGroup());
    EXPECT_FALSE(CTransferActivityID(CTransferTypes::None, 12, QByteArray(), 0, 0).isValid());
    EXPECT_FALSE(CTransferActivityID(CTransferTypes::Upload, 0, QByteArray(), 0, 0).isValid());
}

TEST(CTransferActivityID, idsDifferingInTheVersionAreUnequalAndOrderByItLast)
{
    const CTransferActivityID a(CTransferTypes::Download, 7, "ABC", 15, 3);
    CTransferActivityID b = a;
    EXPECT_EQ(a, b);
    b = CTransferActivityID(CTransferTypes::Download, 7, "ABC", 15, 4);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_NE(qHash(a), qHash(b));

    // Type, then Space, then transfer ID, then global ID, then version.
    const CTransferActivityID ordered[] = {
        CTransferActivityID(CTransferTypes::Upload, 9, "ZZZ", 99, 9),
        CTransferActivityID(CTransferTypes::Download, 1, "ZZZ", 99, 9),
        CTransferActivityID(CTransferTypes::Download, 2, "ZZZ", 1, 9),
        CTransferActivityID(CTransferTypes::Download, 2, "AAA", 2, 9),
        CTransferActivityID(CTransferTypes::Download, 2, "BBB", 2, 0),
        CTransferActivityID(CTransferTypes::Download, 2, "BBB", 2, 1),
    };
    for (size_t i = 1; i < sizeof(ordered) / sizeof(ordered[0]); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ordered[i - 1] < ordered[i]);
        EXPECT_FALSE(ordered[i] < ordered[i - 1]);
    }
    EXPECT_EQ(CTransferActivityID(), CTransferActivityID());
}

TEST(CTransferActivityID, debugStreamShowsTheTextQuotedWithoutTrailingSpace)
{
    QString text;
    QDebug(&text) << CTransferActivityID(CTransferTypes::Upload, 3, "G", 5, 1) << "next";
    EXPECT_EQ(text, QStringLiteral("\"1_3_G_5_1\"next "));
}
