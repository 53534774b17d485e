// Activity IDs and what travels with them: the text form the web GUI hands
// back, order and hashing as map keys, the activity of a log entry on its UTC
// day, the grouping rule, combined day ranges and the Space snapshot.
#include "CSpaceTestSupport.h"

#include "core/CActivityID.h"
#include "core/SpaceData.h"
#include "db/CDBLog.h"
#include "db/CQDateTimeConverter.h"
#include "misc/CVariantHelper.h"
#include "support/CTestTimeZone.h"

#include <QHash>
#include <QVariant>

#include <algorithm>

TEST(CActivityID, readsTheTextFormOrGivesTheNullIDWithOneAssertion)
{
    struct Case
    {
        const char* text;
        const char* printed;    // null: the parse fails
        const char* assertion;  // of a failure
    };
    const Case cases[] = {
        {"31_7_2459000_12_3", "31_7_2459000_12_3_0", nullptr},
        {"31_7_2459000_12_3_815", "31_7_2459000_12_3_815", nullptr},
        {"31_7_-5_12_3_0", "31_7_-5_12_3_0", nullptr},
        {"86_4294967295_1_4294967295_4294967295_4294967295", "86_4294967295_1_4294967295_4294967295_4294967295",
         nullptr},
        {"", nullptr, "!id.isEmpty()"},
        {"87_7_2459000_12_3_0", nullptr, "ok"},
        {"-1_7_2459000_12_3_0", nullptr, "ok"},
        {"x_7_2459000_12_3_0", nullptr, "ok"},
        {"31_7_2459000_12_3_0_1", nullptr, "(idList.length() == 5) || (idList.length() == 6)"},
        {"31_7_2459000", nullptr, "(idList.length() == 5) || (idList.length() == 6)"},
        {"31__2459000_12_3_0", nullptr, "ok"},
        {"31_-7_2459000_12_3_0", nullptr, "ok"},
        {"31_4294967296_2459000_12_3_0", nullptr, "ok"},
        {"31_7_2459000x_12_3_0", nullptr, "ok"},
        {"31_7_2459000_12_3_", nullptr, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLogCapture log;
        const CActivityID id{QString::fromLatin1(c.text)};
        if (c.printed) {
            EXPECT_EQ(id.toString(), QString::fromLatin1(c.printed));
            EXPECT_EQ(CActivityID(id.toString()), id);
            EXPECT_TRUE(id.isValid());
            EXPECT_EQ(log.assertions(), 0);
        } else {
            EXPECT_EQ(id, CActivityID());
            EXPECT_FALSE(id.isValid());
            EXPECT_EQ(log.assertions(), 1);
            EXPECT_EQ(log.assertions(QString::fromLatin1(c.assertion)), 1);
        }
    }
}

TEST(CActivityID, splittingKeepsTheFieldsReadBeforeAFailure)
{
    CLogCapture log;
    CDBLogType::LogType type = CDBLogType::LT_None;
    unsigned int spaceID = 0, addressID = 0, userID = 0, logID = 99;
    qint64 day = 0;
    EXPECT_FALSE(CActivityID::splitActivityID(QStringLiteral("31_7_2459000_x_3_5"), type, spaceID, day, addressID,
                                              userID, logID));
    EXPECT_EQ(type, CDBLogType::LT_FileAdded);
    EXPECT_EQ(spaceID, 7u);
    EXPECT_EQ(day, 2459000);
    EXPECT_EQ(addressID, 0u);
    EXPECT_EQ(logID, 99u);
    EXPECT_TRUE(CActivityID::splitActivityID(QStringLiteral("2_7_2459000_0_0"), type, spaceID, day, addressID, userID,
                                             logID));
    EXPECT_EQ(logID, 0u);
}

TEST(CActivityID, validityNeedsAKnownTypeAndADay)
{
    EXPECT_FALSE(CActivityID().isValid());
    EXPECT_FALSE(CActivityID(CDBLogType::LT_FileAdded, 7, 0, 12, 3).isValid());
    EXPECT_TRUE(CActivityID(CDBLogType::LT_None, 7, 1, 0, 0).isValid());
    EXPECT_FALSE(CActivityID(static_cast<CDBLogType::LogType>(87), 7, 2459000, 0, 0).isValid());
    EXPECT_FALSE(CActivityID(static_cast<CDBLogType::LogType>(-1), 7, 2459000, 0, 0).isValid());
}

TEST(CActivityID, sortsEachActivityBeforeItsEntriesAndByTypeFirst)
{
    const CActivityID files(CDBLogType::LT_FileAdded, 1, 2459000, 12, 3);
    const CActivityID joins(CDBLogType::LT_UserJoined, 9, 2459001, 0, 0);
    QList<CActivityID> ids = {files.detail(20), joins.detail(815), files, files.detail(7), joins,
                              CActivityID(CDBLogType::LT_FileAdded, 1, 2459000, 12, 4)};
    std::sort(ids.begin(), ids.end());
    QStringList texts;
    for (const CActivityID& id : ids)
        texts.append(id.toString());
    EXPECT_EQ(texts, (QStringList{"2_9_2459001_0_0_0", "2_9_2459001_0_0_815", "31_1_2459000_12_3_0",
                                  "31_1_2459000_12_3_7", "31_1_2459000_12_3_20", "31_1_2459000_12_4_0"}));
    // Negative days sort as the signed numbers they are.
    EXPECT_TRUE(CActivityID(CDBLogType::LT_FileAdded, 1, -5, 0, 0) < CActivityID(CDBLogType::LT_FileAdded, 1, 3, 0, 0));
}

TEST(CActivityID, entriesOfOneActivityShareItsFieldsButAreDistinctKeys)
{
    CActivityID activity(CDBLogType::LT_FileAdded, 7, 2459000, 12, 3);
    const CActivityID a = activity.detail(5);
    const CActivityID b = activity.detail(9);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.activity(), activity);
    EXPECT_EQ(qHash(a) ^ qHash(b), 5u ^ 9u);
    EXPECT_EQ(b.getGroupKey(), ActivityGroupKey(2459000, {12, 3}));
    QHash<CActivityID, int> map{{activity, 0}, {a, 1}, {b, 2}};
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.value(CActivityID(QStringLiteral("31_7_2459000_12_3_9"))), 2);

    // Changing the activity's group field leaves its entries' IDs alone.
    activity.setSpaceID(8);
    EXPECT_EQ(a.getSpaceID(), 7u);
    EXPECT_EQ(activity.toString(), QStringLiteral("31_8_2459000_12_3_0"));

    // The hash folds a 64-bit day as Qt folds it.
    const CActivityID far(CDBLogType::LT_None, 0, qint64(1) << 40, 0, 0);
    EXPECT_EQ(qHash(far), qHash(qint64(1) << 40));
    EXPECT_EQ(qHash(CActivityID(CDBLogType::LT_None, 0, -5, 0, 0)), qHash(qint64(-5)));
}

TEST(CActivityID, aVariantOfAnIDSortsComparesAndPrints)
{
    CActivityID::registerMetaType();
    CActivityID::registerMetaType();
    const QVariant low = QVariant::fromValue(CActivityID(QStringLiteral("2_9_2459001_0_0_4")));
    const QVariant high = QVariant::fromValue(CActivityID(QStringLiteral("31_1_2459000_12_3_0")));
    EXPECT_EQ(QString::fromLatin1(QMetaType::typeName(low.userType())), QStringLiteral("CActivityID"));
    EXPECT_EQ(low.toString(), QStringLiteral("2_9_2459001_0_0_4"));
    EXPECT_TRUE(CVariantHelper::lessThan(low, high));
    EXPECT_FALSE(CVariantHelper::lessThan(high, low));
    EXPECT_EQ(high, QVariant::fromValue(CActivityID(QStringLiteral("31_1_2459000_12_3"))));
    QString printed;
    QDebug(&printed) << low;
    EXPECT_TRUE(printed.contains(QStringLiteral("2_9_2459001_0_0_4"))) << printed.toStdString();
}

TEST(CActivityID, anEntryBelongsToTheActivityOfItsUtcDay)
{
    const CTimeZone chatham("Pacific/Chatham");
    // 2020-06-01 20:00 UTC is already 2 June in Chatham (UTC+12:45).
    const QDateTime utc(QDate(2020, 6, 1), QTime(20, 0, 0, 250), Qt::UTC);
    ASSERT_NE(utc.toLocalTime().date(), utc.date());
    struct Case
    {
        CDBLogType::LogType type;
        const char* id;
    };
    const Case cases[] = {
        {CDBLogType::LT_UserJoined, "2_7_2459002_0_0_0"},
        {CDBLogType::LT_UserRightsChanged, "5_7_2459002_0_0_0"},
        {CDBLogType::LT_UserProfileUserNameChanged, "6_7_2459002_12_3_0"},
        {CDBLogType::LT_FileAdded, "31_7_2459002_12_3_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CDBLog entry;
        entry.setType(c.type);
        entry.setSpaceID(7);
        entry.setAddressID(12);
        entry.setUserID(3);
        // Given in local time, as a writer may hand it over.
        entry.setTimestamp(utc.toLocalTime());
        EXPECT_EQ(CActivityID::activityOf(entry).toString(), QString::fromLatin1(c.id));
        EXPECT_EQ(activityTimeOfDay(entry), 20 * 3600000 + 250);
    }
}

TEST(CActivityID, groupsByActorAllTypesButMembershipChanges)
{
    struct Case
    {
        int type;
        bool byActor;
        int assertions;
    };
    const Case cases[] = {{0, false, 1},  {1, false, 0},  {4, false, 0},  {5, false, 0}, {6, true, 0},
                          {31, true, 0},  {86, true, 0},  {87, false, 1}, {-1, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CLogCapture log;
        EXPECT_EQ(groupActivityByUser(static_cast<CDBLogType::LogType>(c.type)), c.byActor);
        EXPECT_EQ(log.assertions(QStringLiteral("false")), c.assertions);
    }
}

TEST(CActivityID, aGroupHoldsEachEntryOnceInTimeOrder)
{
    ActivityGroup group;
    EXPECT_TRUE(group.addDetail(500, 1));
    EXPECT_TRUE(group.addDetail(100, 2));
    EXPECT_TRUE(group.addDetail(500, 3));
    EXPECT_FALSE(group.addDetail(900, 2));
    // Earliest first; of one millisecond the entry added last first.
    EXPECT_EQ(group.details.values(), (QList<unsigned int>{2, 3, 1}));
    EXPECT_TRUE(group.removeDetail(3));
    EXPECT_FALSE(group.removeDetail(3));
    EXPECT_EQ(group.details.values(), (QList<unsigned int>{2, 1}));
    // Taken out by position, an entry may come again.
    group.eraseDetail(group.details.begin());
    EXPECT_FALSE(group.containsDetail(2));
    EXPECT_TRUE(group.containsDetail(1));
    EXPECT_TRUE(group.addDetail(700, 2));
    EXPECT_EQ(group.details.values(), (QList<unsigned int>{1, 2}));
}

TEST(CActivityID, combinesDayRanges)
{
    using Ranges = QList<QPair<long long, long long>>;
    struct Case
    {
        Ranges ranges;
        JulianDayRange expected;
    };
    const Case cases[] = {
        {{}, {0, 0}},
        {{{0, 0}}, {0, 0}},
        {{{0, 0}, {10, 20}, {5, 12}}, {5, 20}},
        {{{3, 4}, {0, 0}}, {3, 4}},
        {{{10, 20}, {12, 15}}, {10, 20}},
        {{{-5, -1}, {2, 3}}, {-5, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maxJulianDayRange(c.ranges), c.expected);
}

TEST(CActivityID, storedMillisecondsBecomeUtcTimes)
{
    EXPECT_TRUE(CQDateTimeConverter::convertInt64ToQDateTime(0).isNull());
    const QDateTime time = CQDateTimeConverter::convertInt64ToQDateTime(86400000);
    EXPECT_EQ(time, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(time.timeSpec(), Qt::UTC);
}

class CSpaceDataTest : public CSpaceTest
{
};

TEST_F(CSpaceDataTest, copiesWhatTheTextsReadOfASpace)
{
    const QSharedPointer<CSpace> space = loadWithMember(1, 0x7FF, {{QStringLiteral("OriginalName"), QStringLiteral("Plans")}});
    ASSERT_TRUE(space);
    ASSERT_TRUE(m_World->addMember(1, 111, QStringLiteral("bob"), 0x541, 201, QStringLiteral("DEV-BOB")));
    m_World->reload();
    const QSharedPointer<CSpace> loaded = m_World->space(1);
    ASSERT_TRUE(loaded);
    loaded->setEnabled(true);
    m_Spaces.append(loaded);

    const SpaceData plain(*loaded, false);
    EXPECT_EQ(plain.spaceName, QStringLiteral("Plans"));
    EXPECT_EQ(plain.localUserID, 110u);
    EXPECT_EQ(plain.lastViewTime, loaded->getLastViewTime());
    EXPECT_EQ(plain.members.size(), 2);
    EXPECT_EQ(plain.members.value(201).getUserID(), 111u);
    EXPECT_EQ(plain.userDisplayNames, loaded->getAllUserDisplayNames());
    EXPECT_FALSE(plain.userDisplayNames.value(111).isEmpty());
    EXPECT_TRUE(plain.userDeviceNames.isEmpty());
    EXPECT_EQ(plain.inactive, !loaded->getTransferEnabled(false));

    const SpaceData withDevices(*loaded, true);
    EXPECT_EQ(withDevices.userDeviceNames, loaded->getAllUserDeviceNames());
    EXPECT_FALSE(withDevices.userDeviceNames.isEmpty());
}

TEST_F(CSpaceDataTest, aSpaceWithoutTransfersOrThatTheUserLeftOrArchivedIsInactive)
{
    struct Case
    {
        CSpace::Phase phase;
        int transferEnabled;
        bool inactive;
    };
    const Case cases[] = {{CSpace::P_ACTIVE, 1, false},
                          {CSpace::P_ACTIVE, 0, true},
                          {CSpace::P_USER_LEFT_ARCHIVE, 1, true},
                          {CSpace::P_USER_LEFT_ARCHIVE_DELINFS, 1, true},
                          {CSpace::P_ARCHIVED, 1, true},
                          {CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS, 1, true},
                          {CSpace::P_UNPURGING_SPACE_FROM_BACKUP, 1, false}};
    quint32 id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.phase));
        const QSharedPointer<CSpace> space = load(id++, {{QStringLiteral("Phase"), storedPhase(c.phase)},
                                                         {QStringLiteral("TransferEnabled"), c.transferEnabled}});
        ASSERT_TRUE(space);
        EXPECT_EQ(SpaceData(*space, false).inactive, c.inactive);
    }
}
