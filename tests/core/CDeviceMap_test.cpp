#include "core/CDeviceMap.h"

#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(CDeviceMap, findsDevicesByBothKeys)
{
    CDeviceMap map;
    EXPECT_TRUE(map.add(QStringLiteral("DEV-A"), CMember(1000, 10, 100)));
    EXPECT_TRUE(map.add(QStringLiteral("DEV-B"), CMember(1001, 11, 101)));
    EXPECT_EQ(map.getMember(QStringLiteral("DEV-A")), CMember(1000, 10, 100));
    EXPECT_EQ(map.getMember(101u), CMember(1001, 11, 101));
    EXPECT_EQ(map.getUserID(100), 10u);
    EXPECT_EQ(map.getDeviceGlobalID(101), QStringLiteral("DEV-B"));
    EXPECT_EQ(map.getLocalDeviceMap().keys(), (QList<quint32>{100, 101}));
    // Case matters in global IDs.
    EXPECT_FALSE(map.getMember(QStringLiteral("dev-a")).isValid());
    // A device moved to another global ID is found only by the new one.
    EXPECT_TRUE(map.add(QStringLiteral("DEV-A2"), CMember(1000, 10, 100)));
    EXPECT_FALSE(map.getMember(QStringLiteral("DEV-A")).isValid());
    EXPECT_TRUE(map.getMember(QStringLiteral("DEV-A2")).isValid());
    map.clear();
    EXPECT_FALSE(map.getMember(100u).isValid());
}

TEST(CDeviceMap, incompleteMembersAndEmptyKeys)
{
    CDeviceMap map;
    EXPECT_FALSE(map.add(QStringLiteral("DEV-X"), CMember(0, 10, 100)));
    EXPECT_FALSE(map.add(QStringLiteral("DEV-X"), CMember(1000, 0, 100)));
    EXPECT_FALSE(map.add(QStringLiteral("DEV-X"), CMember(1000, 10, 0)));
    EXPECT_FALSE(map.getMember(QStringLiteral("DEV-X")).isValid());

    CLogCapture log;
    EXPECT_FALSE(map.getMember(QString()).isValid());
    EXPECT_EQ(log.assertions(QStringLiteral("!deviceGlobalID.isEmpty()")), 1);
    EXPECT_FALSE(map.getMember(0u).isValid());
    EXPECT_EQ(log.assertions(QStringLiteral("deviceID")), 1);
    EXPECT_EQ(map.getUserID(0), 0u);
    EXPECT_TRUE(map.getDeviceGlobalID(0).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("(deviceID > 0)")), 2);
}
