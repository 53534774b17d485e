// The names under which log and meta types leave the program (API JSON, CSV
// columns), the meta JSON text, the enumeration texts they are made from and
// the type sets the feed reads by.
#include "core/CActivitiesNames.h"
#include "misc/EnumToString.h"
#include "support/CLogCapture.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

TEST(CActivitiesNames, logTypesAreTheirKeysInLowerCamelCase)
{
    struct Case
    {
        int type;
        const char* name;
        int assertions;
    };
    const Case cases[] = {
        {CDBLogType::LT_FileAdded, "fileAdded", 0},
        {CDBLogType::LT_SpaceMaxVersionsOnServerChanged, "spaceMaxVersionsOnServerChanged", 0},
        {CDBLogType::LT_None, "none", 0},
        {CDBLogType::LT_DefaultJoinModeChanged, "defaultJoinModeChanged", 0},
        {13, "none", 1},
        {87, "none", 1},
        {-1, "none", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CLogCapture log;
        EXPECT_EQ(logTypeToString(static_cast<CDBLogType::LogType>(c.type)), QString::fromLatin1(c.name));
        EXPECT_EQ(log.assertions(QStringLiteral("logTypeString.startsWith(QStringLiteral(\"LT_\"))")), c.assertions);
    }
    EXPECT_NE(QMetaType::type("CDBLogType::LogType"), int(QMetaType::UnknownType));
}

TEST(CActivitiesNames, metaTypesWriteIDAsId)
{
    struct Case
    {
        int type;
        const char* name;
        int assertions;
    };
    const Case cases[] = {
        {CDBLogMetaType::LMT_ConflictedFileID, "conflictedFileId", 0},
        {CDBLogMetaType::LMT_AddressID, "addressId", 0},
        {CDBLogMetaType::LMT_FileID, "fileId", 0},
        {CDBLogMetaType::LMT_ConflictedVersionID, "conflictedVersionId", 0},
        {CDBLogMetaType::LMT_NewUserRights, "newUserRights", 0},
        {CDBLogMetaType::LMT_TotalDiskFreeSize, "totalDiskFreeSize", 0},
        {CDBLogMetaType::LMT_None, "none", 0},
        {19, "none", 1},
        {22, "none", 1},
        {59, "none", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CLogCapture log;
        EXPECT_EQ(logMetaTypeToString(static_cast<CDBLogMetaType::LogMetaType>(c.type)), QString::fromLatin1(c.name));
        EXPECT_EQ(log.assertions(QStringLiteral("logMetaTypeString.startsWith(QStringLiteral(\"LMT_\"))")),
                  c.assertions);
    }
}

TEST(CActivitiesNames, everyNamedTypeHasADistinctName)
{
    const QMetaEnum logTypes = QMetaEnum::fromType<CDBLogType::LogType>();
    QSet<QString> names;
    for (int i = 0; i < logTypes.keyCount(); ++i)
        names.insert(logTypeToString(static_cast<CDBLogType::LogType>(logTypes.value(i))));
    EXPECT_EQ(names.size(), logTypes.keyCount());
    const QMetaEnum metaTypes = QMetaEnum::fromType<CDBLogMetaType::LogMetaType>();
    names.clear();
    for (int i = 0; i < metaTypes.keyCount(); ++i)
        names.insert(logMetaTypeToString(static_cast<CDBLogMetaType::LogMetaType>(metaTypes.value(i))));
    EXPECT_EQ(names.size(), metaTypes.keyCount());
}

TEST(CActivitiesNames, metasBecomeACompactJsonList)
{
    using Metas = QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta>;
    const auto meta = [](CDBLogMetaType::LogMetaType type, quint64 value) {
        return CDBLogMeta(0, 1, 1, type, value);
    };
    EXPECT_EQ(logMetasToJSON(Metas()), QString());

    Metas one;
    one.insert(CDBLogMetaType::LMT_UserID, meta(CDBLogMetaType::LMT_UserID, 7));
    EXPECT_EQ(logMetasToJSON(one), QStringLiteral("[ { \"userId\": 7 } ]"));

    // By type; of one type the meta inserted last first; values unsigned.
    Metas several;
    several.insert(CDBLogMetaType::LMT_VersionID, meta(CDBLogMetaType::LMT_VersionID, 34));
    several.insert(CDBLogMetaType::LMT_FileID, meta(CDBLogMetaType::LMT_FileID, 12));
    several.insert(CDBLogMetaType::LMT_FileID, meta(CDBLogMetaType::LMT_FileID, 18446744073709551615ull));
    EXPECT_EQ(logMetasToJSON(several),
              QStringLiteral("[ { \"fileId\": 18446744073709551615 }, { \"fileId\": 12 }, { \"versionId\": 34 } ]"));
}

TEST(CActivitiesNames, enumerationTextsFallBackToTheNumber)
{
    using LT = CDBLogType::LogType;
    EXPECT_EQ((enumToString<CDBLogType, LT>(CDBLogType::LT_FileAdded, "LogType", false, true)),
              QStringLiteral("LT_FileAdded"));
    EXPECT_EQ((enumToString<CDBLogType, LT>(CDBLogType::LT_FileAdded, "LogType", false, false)),
              QStringLiteral("CDBLogType::LogType (LT_FileAdded)"));
    EXPECT_EQ((enumToString<CDBLogType, LT>(static_cast<LT>(13), "LogType", false, true)), QStringLiteral("13"));
    EXPECT_EQ((enumToString<CDBLogType, LT>(static_cast<LT>(13), "LogType", false, false)),
              QStringLiteral("CDBLogType::LogType (13)"));
    EXPECT_EQ((enumToString<CDBLogType, LT>(CDBLogType::LT_FileAdded, "NoSuchEnum", false, true)),
              QStringLiteral("31"));
    using LC = CDBLogType::LogCategory;
    EXPECT_EQ((enumToString<CDBLogType, LC>(static_cast<LC>(int(CDBLogType::LC_Comments) | int(CDBLogType::LC_ConflictsAndErrors)),
                                            "LogCategories", true, true)),
              QStringLiteral("LC_ConflictsAndErrors|LC_Comments"));
}

TEST(CActivitiesNames, typeSetsOfTheFeed)
{
    using LT = CDBLogType::LogType;
    EXPECT_EQ(CDBLogType::s_ExcludeLogTypes, QSet<LT>{CDBLogType::LT_FolderChanged});

    // All named types but five; 13 has no name and is no type.
    EXPECT_EQ(CDBLogType::s_AllLogTypes.size(), 86 - 1 - 4);
    for (const int left : {0, 13, 45, 72, 73, 74})
        EXPECT_FALSE(CDBLogType::s_AllLogTypes.contains(static_cast<LT>(left))) << left;
    for (const int kept : {1, 12, 14, 44, 46, 71, 75, 86})
        EXPECT_TRUE(CDBLogType::s_AllLogTypes.contains(static_cast<LT>(kept))) << kept;

    const QSet<int> nonFile = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                               23, 24, 25, 26, 29, 30, 39, 40, 41, 42, 43, 44, 59, 60, 61, 62, 63, 65, 66, 67, 68,
                               69, 70, 71, 75, 76, 77, 80, 81, 82, 83, 84, 85, 86};
    QSet<int> actual;
    for (const LT type : CDBLogType::s_NonFileLogTypes)
        actual.insert(type);
    EXPECT_EQ(actual, nonFile);
}
