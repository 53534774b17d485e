#include "kernel/CCallStack.h"

#include "kernel/CGlobal.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(CCallStack, depthLimitKeepsThatManyFrames)
{
    EXPECT_EQ(CCallStack(2).getDepth(), 2);
    EXPECT_EQ(CCallStack(2).getStack().size(), 2);

    const int all = CCallStack(0).getDepth();
    EXPECT_GT(all, 2);
    EXPECT_LE(all, 63);
    EXPECT_EQ(CCallStack(-1).getDepth(), all);
    EXPECT_EQ(CCallStack(1000).getDepth(), all);
}

TEST(CCallStack, framesAreNumberedRightAlignedInThreeCharacters)
{
    const QStringList lines = CCallStack(0).getStack();
    ASSERT_FALSE(lines.isEmpty());
    for (int i = 0; i < lines.size(); ++i) {
        const QString number = QString::number(i).rightJustified(3, ' ');
        EXPECT_TRUE(lines.at(i).startsWith("[bt] " + number + " ")) << lines.at(i).toStdString();
    }
    EXPECT_TRUE(lines.first().startsWith("[bt]   0 "));
    if (lines.size() > 12)
        EXPECT_TRUE(lines.at(12).startsWith("[bt]  12 "));
}

TEST(CCallStack, streamWritesHeaderAndFrames)
{
    QString text;
    QDebug(&text) << CCallStack(3) << "after";
    const QRegularExpression pattern(QStringLiteral(
        "^Callstack for \"MAIN\"\\(%1\\):\n\\[bt\\]   0 [^\n]+\n\\[bt\\]   1 [^\n]+\n\\[bt\\]   2 [^\n]+ after ?$")
                                         .arg(getCurrentThreadIDLow32()));
    EXPECT_TRUE(pattern.match(text).hasMatch()) << text.toStdString();
}
