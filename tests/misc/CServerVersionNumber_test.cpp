#include "misc/CServerVersionNumber.h"

#include "support/CLogCapture.h"

#include <gtest/gtest.h>

TEST(CServerVersionNumber, splitsUpToThreeNumbers)
{
    struct Case
    {
        const char* text;
        bool ok;
        int major, minor, patch;
    };
    const Case cases[] = {
        {"1.4.12", true, 1, 4, 12},
        {"1.2.3.4", true, 1, 2, 3},
        {"7", true, 7, 0, 0},
        {"7.1", true, 7, 1, 0},
        {"-1.2.3", true, -1, 2, 3},
        {"1.x.3", false, 0, 0, 0},
        {"1..3", false, 0, 0, 0},
        {"x", false, 0, 0, 0},
        {"1.2.", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int major = 9, minor = 9, patch = 9;
        EXPECT_EQ(splitVersionNumber(QString::fromLatin1(c.text), major, minor, patch), c.ok);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(patch, c.patch);
    }
}

TEST(CServerVersionNumber, textRoundTrips)
{
    const CServerVersionNumber version(1, 4, 12);
    EXPECT_EQ(serverVersionNumberToString(version, 0, QLatin1Char('0')), QStringLiteral("1.4.12"));
    EXPECT_EQ(serverVersionNumberToString(version, 3, QLatin1Char('0')), QStringLiteral("001.004.012"));
    EXPECT_EQ(serverVersionNumberToString(version, -3, QLatin1Char('_')), QStringLiteral("1__.4__.12_"));

    bool ok = false;
    EXPECT_EQ(serverVersionNumberFromString(serverVersionNumberToString(version), &ok), version);
    EXPECT_TRUE(ok);
    EXPECT_EQ(serverVersionNumberFromString(QStringLiteral("1.x.3"), &ok), CServerVersionNumber(0, 0, 0));
    EXPECT_FALSE(ok);
}

TEST(CServerVersionNumber, emptyTextIsReported)
{
    CLogCapture catcher;
    bool ok = true;
    EXPECT_EQ(serverVersionNumberFromString(QString(), &ok), CServerVersionNumber(0, 0, 0));
    EXPECT_FALSE(ok);
    EXPECT_EQ(catcher.assertions(QStringLiteral("!str.isEmpty()")), 1);
}
