#include "fs/CFSNotificationBuffer.h"
#include "support/QtPrinters.h"

#include <QDebug>
#include <QSet>

#include <utility>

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

// Each step on one buffer, and what it then holds: a folder whole, or
// with the files it was reported for.
TEST(CFSNotificationBufferTest, aFolderIsHeldForItsFilesUntilAnythingElseOfItIsReported)
{
    CFSNotificationBuffer buffer;
    const auto held = [&buffer]() {
        QStringList list;
        for (const CPath& folder : buffer.sorted()) {
            QSet<QString> names;
            QString text = folder.absolutePathAndName(false, false);
            if (buffer.filesOnlyOf(folder, names)) {
                QStringList sorted = names.values();
                sorted.sort();
                text += QStringLiteral(": ") + sorted.join(QLatin1Char(' '));
            }
            list << text;
        }
        return list;
    };
    EXPECT_TRUE(buffer.addFile(CPath("/d"), QStringLiteral("a.txt")));
    EXPECT_FALSE(buffer.addFile(CPath("/d"), QStringLiteral("b.txt")));
    EXPECT_FALSE(buffer.addFile(CPath("/d"), QStringLiteral("a.txt")));
    EXPECT_TRUE(buffer.addFile(CPath("/e"), QStringLiteral("x")));
    EXPECT_EQ(held(), (QStringList{"/d: a.txt b.txt", "/e: x"}));
    // A folder reported whole stays whole.
    EXPECT_FALSE(buffer.add({CPath("/d")}));
    EXPECT_FALSE(buffer.addFile(CPath("/d"), QStringLiteral("c.txt")));
    EXPECT_EQ(held(), (QStringList{"/d", "/e: x"}));
    // No name, or no folder: whole, or nothing.
    EXPECT_FALSE(buffer.addFile(CPath("/e"), QString()));
    EXPECT_FALSE(buffer.addFile(CPath(), QStringLiteral("y")));
    EXPECT_EQ(held(), (QStringList{"/d", "/e"}));

    // Taken into another buffer, whole wins over files either way round.
    CFSNotificationBuffer into;
    into.add({CPath("/f")});
    into.addFile(CPath("/d"), QStringLiteral("z"));
    into.addFile(CPath("/g"), QStringLiteral("1"));
    buffer.addFile(CPath("/f"), QStringLiteral("2"));
    buffer.addFile(CPath("/g"), QStringLiteral("3"));
    into.takeFrom(buffer);
    EXPECT_TRUE(buffer.isEmpty());
    std::swap(buffer, into);
    EXPECT_EQ(held(), (QStringList{"/d", "/e", "/f", "/g: 1 3"}));
    EXPECT_TRUE(buffer.remove({CPath("/g")}));
    EXPECT_TRUE(buffer.addFile(CPath("/g"), QStringLiteral("4")));
    EXPECT_EQ(held(), (QStringList{"/d", "/e", "/f", "/g: 4"}));
    buffer.getAll(true);
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_TRUE(buffer.addFile(CPath("/d"), QStringLiteral("a.txt")));
    EXPECT_EQ(held(), QStringList{"/d: a.txt"});

    // Past the bound of names, the folder is held whole.
    for (int i = 0; i < CFSNotificationBuffer::kMaxFilesOfFolder; ++i)
        buffer.addFile(CPath("/d"), QString::number(i));
    EXPECT_EQ(held(), QStringList{"/d"});
}

} // namespace
