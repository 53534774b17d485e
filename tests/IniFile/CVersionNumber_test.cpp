#include "IniFile/CVersionNumber.h"

#include "support/CLogCapture.h"

#include <QVariant>

#include <gtest/gtest.h>

TEST(CVersionNumberText, ownVersionInEveryForm)
{
    const CVersionNumber own;
    EXPECT_EQ(own.toGuiString(), QStringLiteral("4.6.8 (Build: 2441)"));
    EXPECT_EQ(own.toGuiString(false), QStringLiteral("4.6.8"));
    EXPECT_EQ(own.toKernelString(), QStringLiteral("4.6.2441"));
    EXPECT_EQ(own.toExtendedKernelString(), QStringLiteral("4.6.8.2441"));
    EXPECT_EQ(own.toRegServerString(), QStringLiteral("04.06.08.02441"));
    EXPECT_TRUE(own.isValid());
}

TEST(CVersionNumberText, paddingWidensButNeverCuts)
{
    const CVersionNumber small(1, 2, QStringLiteral("3"), 5);
    EXPECT_EQ(small.toKernelString(), QStringLiteral("1.2.005"));
    EXPECT_EQ(small.toRegServerString(), QStringLiteral("01.02.03.00005"));
    const CVersionNumber large(123, 456, QStringLiteral("789x"), 1234567);
    EXPECT_EQ(large.toKernelString(), QStringLiteral("123.456.1234567"));
    EXPECT_EQ(large.toRegServerString(), QStringLiteral("123.456.789.1234567"));
    EXPECT_EQ(large.toGuiString(false), QStringLiteral("123.456.789x"));
}

TEST(CVersionNumberText, guiStringCallableThroughMetaObject)
{
    const CVersionNumber own;
    QString text;
    const QMetaObject& meta = CVersionNumber::staticMetaObject;
    const int index = meta.indexOfMethod("toGuiString(bool)");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(meta.method(index).invokeOnGadget(const_cast<CVersionNumber*>(&own), Q_RETURN_ARG(QString, text),
                                                  Q_ARG(bool, false)));
    EXPECT_EQ(text, QStringLiteral("4.6.8"));
    EXPECT_EQ(QVariant::fromValue(own).value<CVersionNumber>(), own);
}

TEST(CVersionNumberRead, everyWrittenFormReadsBack)
{
    const CVersionNumber own;
    for (const QString& text : {own.toExtendedKernelString(), own.toRegServerString()}) {
        SCOPED_TRACE(text.toStdString());
        bool ok = false;
        EXPECT_EQ(CVersionNumber::readKernelString(text, &ok), own);
        EXPECT_TRUE(ok);
    }
}

TEST(CVersionNumberRead, kernelFormBorrowsNoPatchLevel)
{
    bool ok = false;
    const CVersionNumber read = CVersionNumber::readKernelString(QStringLiteral("5.0.17"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read, CVersionNumber(5, 0, QStringLiteral("0"), 17));
    EXPECT_EQ(CVersionNumber::readKernelString(QStringLiteral("4.6.2441")), CVersionNumber(4, 6, QStringLiteral("0"), 2441));
}

TEST(CVersionNumberRead, patchTextLosesLeadingZeros)
{
    EXPECT_EQ(CVersionNumber::readKernelString(QStringLiteral("1.2.007.33")).getPatch(), QStringLiteral("7"));
    EXPECT_EQ(CVersionNumber::readKernelString(QStringLiteral("1.2.000.33")).getPatch(), QStringLiteral("0"));
    EXPECT_EQ(CVersionNumber::readKernelString(QStringLiteral("1.2.0,*8b.33")).getPatch(), QStringLiteral("8b"));
}

TEST(CVersionNumberRead, unreadableTextGivesInvalidVersion)
{
    for (const char* text : {"", "5.0", "x.1.2", "1.2.3.4.5", "1.2.x", "1.2.3.y", "1..3", "-1.2.3", "1.2.99999999999"}) {
        SCOPED_TRACE(text);
        bool ok = true;
        const CVersionNumber read = CVersionNumber::readKernelString(QString::fromLatin1(text), &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(read.isValid());
        EXPECT_EQ(read, CVersionNumber::s_Empty);
    }
}

TEST(CVersionNumberPatch, numericPatchLevel)
{
    const CVersionNumber v;
    struct Case
    {
        const char* patch;
        unsigned number;
    };
    const Case cases[] = {{"8", 8}, {"12b", 12}, {"", 0}, {"rc1", 0}, {"1.2", 0}, {"007", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        EXPECT_EQ(v.extractPatchNo(QString::fromLatin1(c.patch)), c.number);
    }

    CLogCapture catcher;
    EXPECT_EQ(v.extractPatchNo(QStringLiteral("99999999999")), 0u);
    EXPECT_EQ(catcher.assertions(QStringLiteral("ok")), 1);
}

TEST(CVersionNumberOrder, ordersByEveryFieldInTurn)
{
    const CVersionNumber v8b(4, 6, QStringLiteral("8b"), 2441);
    const CVersionNumber v8(4, 6, QStringLiteral("8"), 2441);
    EXPECT_TRUE(v8b < CVersionNumber(4, 6, QStringLiteral("9"), 1));
    EXPECT_TRUE(v8b < CVersionNumber(4, 6, QStringLiteral("8"), 2442));
    EXPECT_TRUE(CVersionNumber(3, 9, QStringLiteral("9"), 9999) < CVersionNumber(4, 0, QStringLiteral("0"), 0));
    EXPECT_TRUE(CVersionNumber(4, 5, QStringLiteral("99"), 9999) < CVersionNumber(4, 6, QStringLiteral("0"), 0));
    EXPECT_FALSE(v8b < v8);
    EXPECT_FALSE(v8 < v8b);
    EXPECT_FALSE(v8 < v8);
}

TEST(CVersionNumberOrder, equalityComparesAllFields)
{
    const CVersionNumber own;
    EXPECT_EQ(own, CVersionNumber(4, 6, QStringLiteral("8"), 2441));
    // Same build number, different releases.
    EXPECT_NE(own, CVersionNumber(5, 0, QStringLiteral("0"), 2441));
    EXPECT_NE(own, CVersionNumber(4, 7, QStringLiteral("8"), 2441));
    EXPECT_NE(own, CVersionNumber(4, 6, QStringLiteral("9"), 2441));
    EXPECT_NE(own, CVersionNumber(4, 6, QStringLiteral("8b"), 2441));
    EXPECT_NE(own, CVersionNumber(4, 6, QStringLiteral("8"), 2442));
}

TEST(CVersionNumberOrder, singleIntegerFollowsTheFields)
{
    EXPECT_EQ(CVersionNumber().toInt(), 4060802441ULL);
    EXPECT_EQ(CVersionNumber::s_Empty.toInt(), 0ULL);
    EXPECT_EQ(CVersionNumber(4, 2, 2).toInt(), 4020200000ULL);
    EXPECT_EQ(CVersionNumber(4, 2, 2).getBuild(), 0u);
}
