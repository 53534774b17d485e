#include "core/CRightMap.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Flags = CRightMap::ERightFlags;

Flags mask(uint value)
{
    return Flags(value);
}

// The stored roles as the test found them come back when it ends.
class CKeptCustomRights
{
public:
    CKeptCustomRights() : m_Value(CSettings::instance()->getSettingAsString(CSetting::CustomUserRights)) {}
    ~CKeptCustomRights() { CSettings::instance()->setSetting(CSetting::CustomUserRights, m_Value); }

private:
    QString m_Value;
};

} // namespace

TEST(CRightMapTest, standardMasksHaveTheirNamesShortNamesAndLevels)
{
    const struct
    {
        uint mask;
        const char* name;
        const char* shortName;
        const char* level;
    } cases[] = {
        {0x000, "Read (Anonymous)", "R (A)", "none"},
        {0x001, "Read", "R", "read"},
        {0x541, "Read/Write", "R+W", "readWrite"},
        {0x753, "Superuser", "R+W+I", "superuser"},
        {0x7FF, "Administrator", "R+W+I+D", "administrator"},
        {0xFFF, "Master-User", "R+W+I+D", "masterUser"},
    };
    CRightMap map{QString()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.getRightNameByFlags(mask(c.mask)), QString::fromLatin1(c.name));
        EXPECT_EQ(map.getShortNameForFlags(mask(c.mask)), QString::fromLatin1(c.shortName));
        EXPECT_EQ(CRightMap::rightFlagsToPermissionLevel(mask(c.mask)), QString::fromLatin1(c.level));
        const COptional<Flags> back = CRightMap::permissionLevelToRightFlags(QString::fromLatin1(c.level));
        ASSERT_TRUE(back);
        EXPECT_EQ(uint(*back), c.mask);
        EXPECT_TRUE(map.isStandardRight(QString::fromLatin1(c.name)));
    }
    EXPECT_EQ(map.getRightCount(), 6);
    // Naming a standard mask adds nothing.
    EXPECT_TRUE(map.customRightsToString().isEmpty());
    // A custom mask holding none of the standard sets is just "R".
    EXPECT_EQ(map.getShortNameForFlags(mask(0x003)), QStringLiteral("R"));
}

TEST(CRightMapTest, permissionWordsAreExactAndOtherMasksHaveNone)
{
    EXPECT_FALSE(CRightMap::permissionLevelToRightFlags(QStringLiteral("ReadWrite")));
    EXPECT_FALSE(CRightMap::permissionLevelToRightFlags(QString()));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(CRightMap::rightFlagsToPermissionLevel(mask(0x003)).isEmpty());
    EXPECT_FALSE(log.containing(QStringLiteral("false")).isEmpty());
}

TEST(CRightMapTest, maskTests)
{
    const struct
    {
        uint have;
        uint sub;
        bool subOrEqual;
    } cases[] = {
        {0x7FF, 0x000, true}, {0xFFF, 0xFFF, false}, {0x541, 0x753, false}, {0x753, 0x541, true},
        {0x541, 0x541, true}, {0xFFF, 0x7FF, true},  {0x001, 0x003, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.have, 16).toStdString() + "/" + QString::number(c.sub, 16).toStdString());
        EXPECT_EQ(CRightMap::isSubOrEqualMask(mask(c.have), mask(c.sub)), c.subOrEqual);
    }
    EXPECT_TRUE(CRightMap::isAdmin(mask(0x7FF)));
    EXPECT_TRUE(CRightMap::isAdmin(mask(0xFFF)));
    EXPECT_FALSE(CRightMap::isAdmin(mask(0x753)));
    EXPECT_TRUE(CRightMap::isMasterUser(mask(0xFFF)));
    EXPECT_FALSE(CRightMap::isMasterUser(mask(0x800)));
    EXPECT_TRUE(CRightMap::isSuperuser(mask(0x753)));
    EXPECT_TRUE(CRightMap::isReadWrite(mask(0x541)));
    EXPECT_FALSE(CRightMap::isReadWrite(mask(0x501)));
    EXPECT_TRUE(CRightMap::isReadOnlyAnonymous(mask(0x000)));
    EXPECT_FALSE(CRightMap::isReadOnlyAnonymous(mask(0x001)));
}

TEST(CRightMapTest, unknownMasksBecomeNumberedRolesInMemoryOnly)
{
    CKeptCustomRights kept;
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::CustomUserRights, QString());
    CRightMap map;
    EXPECT_EQ(map.getRightNameByFlags(mask(0x003)), QStringLiteral("Custom Role 1"));
    EXPECT_EQ(map.getRightNameByFlags(mask(0x005)), QStringLiteral("Custom Role 2"));
    EXPECT_EQ(map.getRightNameByFlags(mask(0x003)), QStringLiteral("Custom Role 1"));
    EXPECT_EQ(map.getRightCount(), 8);
    EXPECT_TRUE(settings->getSettingAsString(CSetting::CustomUserRights).isEmpty());

    EXPECT_TRUE(map.deleteCustomRight(QStringLiteral("Custom Role 1")));
    EXPECT_FALSE(map.deleteCustomRight(QStringLiteral("Custom Role 1")));
    EXPECT_FALSE(map.contains(QStringLiteral("Custom Role 1")));
    EXPECT_EQ(uint(map.getFlags(QStringLiteral("nobody"))), 0u);
}

TEST(CRightMapTest, aRoleSortingBeforeAStandardNameOfItsMaskIsTheName)
{
    CRightMap map{QString()};
    map.addCustomRight(QStringLiteral("Editors"), mask(0x541));
    EXPECT_EQ(map.getRightNameByFlags(mask(0x541)), QStringLiteral("Editors"));
}

TEST(CRightMapTest, storedRolesSkipMalformedEntries)
{
    CRightMap map{QStringLiteral("Team%20Lead: 0541, Guests: 0001, a:b:0001, Bad: xyz, : 0003, Read: 0003, "
                                 "Guests: 0002,,")};
    EXPECT_EQ(map.getRightCount(), 8);
    EXPECT_EQ(uint(map.getFlags(QStringLiteral("Team Lead"))), 0x541u);
    EXPECT_EQ(uint(map.getFlags(QStringLiteral("Guests"))), 0x001u);
    EXPECT_EQ(uint(map.getFlags(QStringLiteral("Read"))), 0x001u);
    EXPECT_FALSE(map.contains(QStringLiteral("Bad")));
}

TEST(CRightMapTest, writtenRolesComeBackAfterARestart)
{
    CKeptCustomRights kept;
    {
        CRightMap map;
        map.addCustomRight(QStringLiteral("Team Lead"), mask(0x541));
        map.addCustomRight(QStringLiteral("a,b:c ü"), mask(0x003));
        EXPECT_EQ(map.customRightsToString(), QStringLiteral("Team%20Lead: 0541, a%2Cb%3Ac%20%C3%BC: 0003"));
        ASSERT_TRUE(map.writeRightSettings());
    }
    // A new map reads the setting as a new start of the program does.
    CRightMap again;
    EXPECT_EQ(uint(again.getFlags(QStringLiteral("Team Lead"))), 0x541u);
    EXPECT_EQ(uint(again.getFlags(QStringLiteral("a,b:c ü"))), 0x003u);
    EXPECT_EQ(again.getRightCount(), 8);
}

TEST(CRightMapTest, listsOfGrantableRightsLeaveOutMasterUser)
{
    CRightMap map{QStringLiteral("Helpers: 0003, Boss: 0fff")};
    const QStringList all = map.getAllRightNamesSubOrEqualMask(mask(0xFFF), false);
    EXPECT_FALSE(all.contains(QStringLiteral("Master-User")));
    EXPECT_FALSE(all.contains(QStringLiteral("Boss")));
    EXPECT_EQ(all.size(), 6);

    EXPECT_EQ(map.getAllRightNamesSubOrEqualMask(mask(0x753), false),
              QStringList({QStringLiteral("Read"), QStringLiteral("Read (Anonymous)"), QStringLiteral("Read/Write"),
                           QStringLiteral("Superuser"), QStringLiteral("Helpers")}));
    const QList<Flags> sorted = map.getAllRightsSubOrEqualMask(mask(0x753), true);
    ASSERT_EQ(sorted.size(), 5);
    for (int i = 1; i < sorted.size(); ++i)
        EXPECT_GE(uint(sorted.at(i - 1)), uint(sorted.at(i)));

    QList<uint> defaults;
    for (Flags f : map.getDefaultRightFlags())
        defaults.append(uint(f));
    EXPECT_EQ(defaults, QList<uint>({0x000, 0x001, 0x541, 0x753, 0x7FF, 0xFFF}));
}

TEST(CRightMapTest, threadsMeetingOneNewMaskShareOneRole)
{
    CRightMap map{QString()};
    std::vector<QString> names(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); ++i)
        threads.emplace_back([&map, &names, i] { names[i] = map.getRightNameByFlags(mask(0x00F)); });
    for (std::thread& t : threads)
        t.join();
    for (const QString& name : names)
        EXPECT_EQ(name, QStringLiteral("Custom Role 1"));
    EXPECT_EQ(map.getRightCount(), 7);
}
