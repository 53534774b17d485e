#include "fs/CFSNotificationBuffer.h"
#include "support/QtPrinters.h"

#include <QDebug>

#include <gtest/gtest.h>

namespace {

QStringList texts(const QList<CPath>& paths)
{
    QStringList list;
    for (const CPath& p : paths)
        list << p.absolutePathAndName(false, false);
    return list;
}

TEST(CFSNotificationBufferTest, keepsEachPathOnce)
{
    CFSNotificationBuffer buffer;
    EXPECT_TRUE(buffer.add({CPath("/a"), CPath("/b"), CPath("/a")}));
    EXPECT_FALSE(buffer.add({CPath("/a")}));
    EXPECT_FALSE(buffer.add({}));
    EXPECT_FALSE(buffer.add({CPath(), CPath()}));
    EXPECT_TRUE(buffer.add({CPath(), CPath("/c")}));
    EXPECT_EQ(texts(buffer.getAll(false)), QStringList({"/a", "/b", "/c"}));
}

TEST(CFSNotificationBufferTest, getAllSortsByTextWithCase)
{
    CFSNotificationBuffer buffer;
    buffer.add({CPath("/b"), CPath("/B"), CPath("/a"), CPath("/a/c")});
    EXPECT_EQ(texts(buffer.getAll(false)), QStringList({"/B", "/a", "/a/c", "/b"}));
    // The buffer itself keeps insertion order.
    QString text;
    QDebug(&text) << buffer;
    EXPECT_EQ(text, QStringLiteral("(\"/b\", \"/B\", \"/a\", \"/a/c\")"));
    // Log lines write without quotes of QDebug's own.
    text.clear();
    QDebug(&text).noquote() << buffer;
    EXPECT_EQ(text, QStringLiteral("(/b, /B, /a, /a/c)"));
}

TEST(CFSNotificationBufferTest, getAllWithClearEmptiesTheBuffer)
{
    CFSNotificationBuffer buffer;
    buffer.add({CPath("/x"), CPath("/y")});
    EXPECT_EQ(buffer.getAll(false), buffer.getAll(false));
    EXPECT_EQ(texts(buffer.getAll(true)), QStringList({"/x", "/y"}));
    EXPECT_TRUE(buffer.getAll(false).isEmpty());
    EXPECT_TRUE(buffer.add({CPath("/x")}));
}

TEST(CFSNotificationBufferTest, removeDropsEqualPaths)
{
    CFSNotificationBuffer buffer;
    buffer.add({CPath("/x"), CPath("/y")});
    EXPECT_FALSE(buffer.remove({}));
    EXPECT_FALSE(buffer.remove({CPath("/X")}));
    EXPECT_TRUE(buffer.remove({CPath("/x"), CPath()}));
    EXPECT_EQ(texts(buffer.getAll(false)), QStringList({"/y"}));
}

} // namespace
