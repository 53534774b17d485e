// The key of an item of a Space: equality, hash and prefix test.
#include "core/CSpacePathKey.h"

#include "db/CDBFile.h"
#include "support/QtPrinters.h"

#include <QDebug>
#include <QHash>

#include <gtest/gtest.h>

TEST(CSpacePathKey, hashesByTheFixedFormulaWithoutTheSeed)
{
    struct Case
    {
        quint32 space;
        const char* path;
        bool trashed;
    };
    const Case cases[] = {{3, "/docs/a.txt", false}, {3, "/docs/a.txt", true}, {0x7FFF, "/", false}, {1, "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CSpacePathKey k(c.space, CPath(c.path), c.trashed);
        const uint expected = (c.space << 17) ^ (uint(c.trashed) << 18) ^ qHash(CPath(c.path).absolutePathAndName(), 0u);
        EXPECT_EQ(qHash(k), expected);
        EXPECT_EQ(qHash(k, 12345u), expected);
    }
    QHash<CSpacePathKey, int> table;
    table.insert(CSpacePathKey(3, CPath("/a"), false), 1);
    table.insert(CSpacePathKey(3, CPath("/a"), true), 2);
    table.insert(CSpacePathKey(4, CPath("/a"), false), 3);
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(CSpacePathKey(3, CPath("/a/"), true)), 2);
}

TEST(CSpacePathKey, startsWithComparesTextIgnoringCaseWithinOneSpaceAndTrash)
{
    const CSpacePathKey key(3, CPath("/A/bc"), false);
    EXPECT_TRUE(key.startsWith(CSpacePathKey(3, CPath("/a/b"), false)));
    EXPECT_TRUE(key.startsWith(CSpacePathKey(3, CPath("/a/BC"), false)));
    EXPECT_FALSE(key.startsWith(CSpacePathKey(3, CPath("/a/b"), true)));
    EXPECT_FALSE(key.startsWith(CSpacePathKey(4, CPath("/a/b"), false)));
    EXPECT_FALSE(key.startsWith(CSpacePathKey(3, CPath("/a/bcd"), false)));
}

TEST(CSpacePathKey, isBuiltFromPathAndNameOrFromAFileRecord)
{
    EXPECT_EQ(CSpacePathKey(3, CPath("/docs"), CPath("a.txt"), true), CSpacePathKey(3, CPath("/docs/a.txt"), true));
    EXPECT_NE(CSpacePathKey(3, CPath("/docs/a.txt"), true), CSpacePathKey(3, CPath("/docs/a.txt"), false));

    CDBFile file;
    file.setID(5);
    file.setSpaceID(3);
    file.setPath(QStringLiteral("/docs"));
    file.setName(QStringLiteral("a.txt"));
    file.setFlags(CDBFileFlag::Trashed);
    EXPECT_EQ(CSpacePathKey(file), CSpacePathKey(3, CPath("/docs/a.txt"), true));

    QString text;
    QDebug(&text) << CSpacePathKey(3, CPath("/docs/a.txt"), true);
    EXPECT_TRUE(text.startsWith(QStringLiteral("CSpacePathKey(3, ")));
    EXPECT_TRUE(text.contains(QStringLiteral("trashed)")));
}
