#include "misc/CDateTimeHelper.h"

#include "support/CLogCapture.h"
#include "support/CTestFormatsLocale.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
class CDateTimeHelperTest : public ::testing::Test
{
protected:
    CTestFormatsLocale m_Formats{QLocale::c()};
};

QDate day(const char* iso)
{
    return QDate::fromString(QLatin1String(iso), Qt::ISODate);
}
} // namespace

TEST_F(CDateTimeHelperTest, datesShareAnIntervalOfEachKind)
{
    using H = CDateTimeHelper;
    struct Case
    {
        const char* d1;
        const char* d2;
        H::DateInterval interval;
        bool same;
    };
    const Case cases[] = {
        {"2020-12-28", "2021-01-03", H::Week, true}, // ISO week 53 of 2020
        {"2021-01-03", "2021-01-04", H::Week, false},
        {"2019-12-30", "2020-12-28", H::Week, false}, // week 1 of 2020 and week 53 of 2020
        {"2021-01-31", "2021-02-01", H::Month, false},
        {"2021-02-01", "2021-02-28", H::Month, true},
        {"2021-03-05", "2020-03-05", H::Month, false},
        {"2021-01-31", "2020-01-31", H::Year, false},
        {"2021-01-01", "2021-12-31", H::Year, true},
        {"2021-06-10", "2021-06-10", H::Day, true},
        {"2021-06-10", "2021-06-11", H::Day, false},
        {"2021-06-10", "2022-06-10", H::Day, false},
        {"2021-01-01", "2021-03-31", H::Quarter, true},
        {"2021-03-31", "2021-04-01", H::Quarter, false},
        {"2021-10-01", "2021-12-31", H::Quarter, true},
        {"2020-11-15", "2021-11-15", H::Quarter, false},
        {"2021-01-01", "2021-06-30", H::HalfYear, true},
        {"2021-06-30", "2021-07-01", H::HalfYear, false},
        {"2021-07-01", "2021-12-31", H::HalfYear, true},
        {"1999-01-01", "2021-12-31", H::Infinite, true},
        {"2021-01-01", "2021-01-01", static_cast<H::DateInterval>(9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.d1) + " " + c.d2 + " " + std::to_string(c.interval));
        EXPECT_EQ(H::isValidInterval(day(c.d1), day(c.d2), c.interval), c.same);
        EXPECT_EQ(H::isValidInterval(day(c.d2), day(c.d1), c.interval), c.same);
    }
}

TEST_F(CDateTimeHelperTest, invalidDateIsReportedAndNoMatch)
{
    CLogCapture catcher;
    EXPECT_FALSE(CDateTimeHelper::isValidInterval(QDate(), day("2021-01-01"), CDateTimeHelper::Infinite));
    EXPECT_EQ(catcher.assertions(QStringLiteral("d1.isValid() && d2.isValid()")), 1);
}

TEST_F(CDateTimeHelperTest, formatsLoseSecondsAndMilliseconds)
{
    struct Case
    {
        const char* format;
        bool seconds;
        bool milliseconds;
        const char* expected;
    };
    const Case cases[] = {
        {"HH:mm:ss.zzz", false, false, "HH:mm"},
        {"HH:mm:ss.zzz", true, false, "HH:mm:ss"},
        {"HH:mm:ss.zzz", true, true, "HH:mm:ss.zzz"},
        {"H.mm.ss", false, false, "H.mm."},
        {"h:mm:ss AP", false, false, "h:mm AP"},
        {"dd.MM.yyyy", false, false, "dd.MM.yyyy"},
        {"HH:mm:ss:z", false, false, "HH:mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(CDateTimeHelper::cutFormatString(QLatin1String(c.format), c.seconds, c.milliseconds),
                  QLatin1String(c.expected));
    }
}

TEST_F(CDateTimeHelperTest, localeFormatsAreCutAndCached)
{
    const QLocale system = QLocale::system();
    const QString time = CDateTimeHelper::getTimeFormatString(QLocale::ShortFormat, false, false);
    EXPECT_EQ(time, CDateTimeHelper::cutFormatString(system.timeFormat(QLocale::ShortFormat), false, false));
    EXPECT_FALSE(time.contains(QLatin1Char('s')));
    EXPECT_EQ(CDateTimeHelper::getTimeFormatString(QLocale::ShortFormat, false, false), time);
    EXPECT_EQ(CDateTimeHelper::getTimeFormatString(QLocale::LongFormat, true, true),
              system.timeFormat(QLocale::LongFormat));
    EXPECT_EQ(CDateTimeHelper::getDateFormatString(QLocale::LongFormat, false, false),
              CDateTimeHelper::cutFormatString(system.dateFormat(QLocale::LongFormat), false, false));
    EXPECT_EQ(CDateTimeHelper::getDateTimeFormatString(QLocale::ShortFormat, false, false),
              CDateTimeHelper::cutFormatString(system.dateTimeFormat(QLocale::ShortFormat), false, false));
}

TEST_F(CDateTimeHelperTest, guiTextsSayTodayForToday)
{
    const QString format = CDateTimeHelper::getTimeFormatString(QLocale::ShortFormat, false, false);
    const QTime noon(12, 34, 56);
    EXPECT_EQ(CDateTimeHelper::timeToGuiString(noon), noon.toString(format));
    // Every time of one minute shows the text made for the first of them.
    EXPECT_EQ(CDateTimeHelper::timeToGuiString(QTime(12, 34, 1)), noon.toString(format));

    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(CDateTimeHelper::dateTimeToGuiString(now),
              QStringLiteral("today ") + CDateTimeHelper::timeToGuiString(now.time()));
    const QDateTime yesterday = now.addDays(-1);
    EXPECT_EQ(CDateTimeHelper::dateTimeToGuiString(yesterday),
              yesterday.toString(CDateTimeHelper::getDateTimeFormatString(QLocale::ShortFormat, false, false)));

    EXPECT_EQ(CDateTimeHelper::dateToGuiString(QDate::currentDate(), QLocale::LongFormat), QStringLiteral("today"));
    const QDate past(2001, 2, 3);
    EXPECT_EQ(CDateTimeHelper::dateToGuiString(past, QLocale::ShortFormat),
              past.toString(CDateTimeHelper::getDateFormatString(QLocale::ShortFormat, false, false)));
}

TEST_F(CDateTimeHelperTest, monthCountsReadInYearsAndMonths)
{
    using H = CDateTimeHelper;
    const H::DateUnits both = H::Months | H::Years;
    struct Case
    {
        quint32 months;
        H::DateUnits units;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {5, both, 0, "5 month(s)"},
        {12, both, 0, "1 year(s)"},
        {14, both, 0, "1 year(s) 2 month(s)"},
        {14, both, 3, "1 year(s) 2 month(s)"},
        {24, both, 0, "2 year(s)"},
        {0, both, 0, "0 year(s)"},
        {18, H::Years, 1, "1.5 year(s)"},
        {5, H::Years, 0, "0 year(s)"},
        {30, H::Months, 2, "30 month(s)"},
        {30, H::Days, 2, "30 month(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.months);
        EXPECT_EQ(H::monthsAsString(c.months, c.units, 0, 'f', c.precision), QLatin1String(c.text));
    }
}

TEST_F(CDateTimeHelperTest, intervalNamesAndUnknownInterval)
{
    EXPECT_EQ(CDateTimeHelper::dateIntervalAsString(CDateTimeHelper::Infinite), QStringLiteral("in Total"));
    EXPECT_EQ(CDateTimeHelper::dateIntervalAsString(CDateTimeHelper::HalfYear), QStringLiteral("per HalfYear"));
    CLogCapture catcher;
    EXPECT_TRUE(CDateTimeHelper::dateIntervalAsString(static_cast<CDateTimeHelper::DateInterval>(42)).isNull());
    EXPECT_EQ(catcher.assertions(QStringLiteral("false")), 1);
}
