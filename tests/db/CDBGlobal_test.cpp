#include "db/CDBGlobal.h"
#include "db/CQDateTimeConverter.h"

#include "DBTestHelpers.h"

#include <QSqlError>

#include <gtest/gtest.h>

TEST(CDBGlobal, patternsAsTable)
{
    struct Case {
        QString actual;
        QString expected;
    };
    const Case cases[] = {
        {CDBGlobal::escapeForLike(QStringLiteral("50%_off"), CDBGlobal::LOC_Anywhere, true), QStringLiteral("%50^%^_off%")},
        {CDBGlobal::escapeForLike(QStringLiteral("a^b"), CDBGlobal::LOC_Exact, true), QStringLiteral("a^^b")},
        {CDBGlobal::escapeForLike(QStringLiteral("it's"), CDBGlobal::LOC_AtStart, false), QStringLiteral("it''s%")},
        {CDBGlobal::escapeForLike(QStringLiteral("it's"), CDBGlobal::LOC_AtStart, true), QStringLiteral("it's%")},
        {CDBGlobal::escapeForGlob(QStringLiteral("a*b?"), CDBGlobal::LOC_AtEnd, true), QStringLiteral("*a[*]b[?]")},
        {CDBGlobal::escapeForGlob(QStringLiteral("[x]"), CDBGlobal::LOC_Exact, true), QStringLiteral("[[]x[]]")},
        {CDBGlobal::escapeForGlob(QStringLiteral("it's"), CDBGlobal::LOC_Exact, false), QStringLiteral("it''s")},
        {CDBGlobal::escapeForGlob(QStringLiteral("a\\b"), CDBGlobal::LOC_Anywhere, true), QStringLiteral("*a\\b*")},
        {CDBGlobal::escapeLikePattern(QStringLiteral("a_"), CDBGlobal::LOC_Exact, true, Qt::CaseSensitive),
         QStringLiteral("a_")},
        {CDBGlobal::escapeLikePattern(QStringLiteral("a_"), CDBGlobal::LOC_Exact, true, Qt::CaseInsensitive),
         QStringLiteral("a^_")},
        {CDBGlobal::makeBindedLike(QStringLiteral("name"), true, Qt::CaseInsensitive),
         QStringLiteral(" name NOT LIKE ? ESCAPE '^' ")},
        {CDBGlobal::makeBindedLike(QStringLiteral("name"), false, Qt::CaseSensitive), QStringLiteral(" name GLOB ? ")},
        {CDBGlobal::makeUnbindedLike(QStringLiteral("name"), QStringLiteral("sqlite_"), CDBGlobal::LOC_AtStart, true,
                                     Qt::CaseInsensitive),
         QStringLiteral(" name NOT LIKE 'sqlite^_%' ESCAPE '^' ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(CDBGlobal, unboundPatternsAreForConstantsOnly)
{
    CLogCapture log;
    // Quoted and escaped all the same (a "%" and a digit stay as they are),
    // but flagged: such text must be bound.
    EXPECT_EQ(CDBGlobal::makeUnbindedLike(QStringLiteral("p"), QStringLiteral("%1'"), CDBGlobal::LOC_Exact, false,
                                          Qt::CaseSensitive),
              QStringLiteral(" p GLOB '%1''' "));
    EXPECT_TRUE(logged(log, QStringLiteral("ASSERT:")));
}

TEST(CDBGlobal, unknownLocationAssertsAndAddsNoWildcards)
{
    CLogCapture log;
    EXPECT_EQ(CDBGlobal::escapeForLike(QStringLiteral("a%"), static_cast<CDBGlobal::Location>(7), true),
              QStringLiteral("a^%"));
    EXPECT_TRUE(logged(log, QStringLiteral("ASSERT: \"false\"")));
}

TEST(CDBGlobal, sqlErrorsAreLoggedOnceInTheirForm)
{
    CLogCapture log;
    EXPECT_TRUE(CDBGlobal::checkSqlError(QSqlError()));
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_FALSE(CDBGlobal::checkSqlError(
        QSqlError(QStringLiteral("driver"), QStringLiteral("db"), QSqlError::StatementError, QStringLiteral("19"))));
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, QStringLiteral("StatementError: [19]")));
}

TEST(CQDateTimeConverter, storedFormsOfTimes)
{
    const QDateTime utc(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(CQDateTimeConverter::convertQDateTimeToDouble(utc), 1577836800000.0);
    EXPECT_EQ(CQDateTimeConverter::convertQDateTimeToInt64(utc), 1577836800000LL);
    // The same instant given in UTC or local time stores the same number.
    EXPECT_EQ(CQDateTimeConverter::convertQDateTimeToInt64(utc.toOffsetFromUtc(3600)), 1577836800000LL);

    const QDateTime back = CQDateTimeConverter::convertDoubleToQDateTime(1577836800000.9, CQDateTimeConverter::ZeroIsNull);
    EXPECT_EQ(back.toMSecsSinceEpoch(), 1577836800000LL);
    EXPECT_EQ(back.timeSpec(), Qt::UTC);

    EXPECT_EQ(CQDateTimeConverter::convertQDateTimeToDouble(QDateTime()), 0.0);
    EXPECT_TRUE(CQDateTimeConverter::convertDoubleToQDateTime(0.0, CQDateTimeConverter::ZeroIsNull).isNull());
    EXPECT_EQ(CQDateTimeConverter::convertDoubleToQDateTime(0.0, CQDateTimeConverter::ZeroIsEpoch),
              QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_TRUE(CQDateTimeConverter::convertInt64ToQDateTime(0).isNull());
    EXPECT_EQ(CQDateTimeConverter::convertInt64ToQDateTime(1577836800000ULL), utc);
}
