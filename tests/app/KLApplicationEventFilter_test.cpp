// The clock watch of the application event filter: jumps of the system time,
// a new date and a new time zone, told once each and relayed through the
// switchboard. The clock is moved by hand; the timers are read, never waited
// for. (The window's close and the application states are the screen
// manager's tests, on a display.)
#include "app/KLApplicationEventFilter.h"
#include "app/KLApplicationEventFilterPrivate.h"
#include "core/CActivities.h"
#include "kernel/CSwitchBoard.h"

#include "support/CLogCapture.h"
#include "support/CTestTimeZone.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Counts the activity feed's rebuilds of its date texts.
class CDateTextsFeed : public AActivityFeed
{
public:
    void accumulateChangedActivityRange(unsigned int, long long) override {}
    void invalidateLocalDateStrings() override { ++m_Rebuilds; }
    int m_Rebuilds = 0;
};

class EventFilterClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Now = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
        m_PreviousClock = KLApplicationEventFilter::setClock([this] { return m_Now; });
        KLApplicationEventFilterPrivate::s_ReferenceTime = 0;
        m_PreviousFeed = CActivityFeedService::current();
        CActivityFeedService::install(m_Feed);
    }
    void TearDown() override
    {
        // What the filters relayed reaches the switchboard now, not in
        // another test.
        QCoreApplication::sendPostedEvents(CSwitchBoard::instance());
        CActivityFeedService::install(m_PreviousFeed);
        KLApplicationEventFilter::setClock(m_PreviousClock);
        KLApplicationEventFilterPrivate::s_ReferenceTime = 0;
    }
    void advance(qint64 ms) { m_Now = m_Now.addMSecs(ms); }
    static void checkSystemTime(KLApplicationEventFilter& filter)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(&filter, "checkSystemTime", Qt::DirectConnection));
    }
    static void checkDateChange(KLApplicationEventFilter& filter)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(&filter, "checkDateChange", Qt::DirectConnection));
    }

    QDateTime m_Now;
    std::shared_ptr<CDateTextsFeed> m_Feed = std::make_shared<CDateTextsFeed>();

private:
    KLApplicationEventFilter::Clock m_PreviousClock;
    std::shared_ptr<AActivityFeed> m_PreviousFeed;
};

TEST_F(EventFilterClockTest, onlyAChecksDistanceFarFromAMinuteCountsAsASetClock)
{
    KLApplicationEventFilter filter;
    // The construction's check only notes the time.
    EXPECT_EQ(KLApplicationEventFilterPrivate::s_ReferenceTime, m_Now.toMSecsSinceEpoch());
    QSignalSpy changed(&filter, &KLApplicationEventFilter::systemTimeChanged);
    struct Case
    {
        qint64 sinceLastCheckMs;
        bool setClock;
    };
    const Case cases[] = {
        {60000, false}, {56000, false}, {64000, false},  {55900, true},
        {64100, true},  {600000, true}, {-60000, false}, {-3600000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sinceLastCheckMs);
        changed.clear();
        m_Feed->m_Rebuilds = 0;
        advance(c.sinceLastCheckMs);
        checkSystemTime(filter);
        EXPECT_EQ(changed.count(), c.setClock ? 1 : 0);
        EXPECT_EQ(m_Feed->m_Rebuilds, c.setClock ? 1 : 0);
        EXPECT_EQ(KLApplicationEventFilterPrivate::s_ReferenceTime, m_Now.toMSecsSinceEpoch());
    }
}

TEST_F(EventFilterClockTest, aSetClockTellsANewDateOnlyWhenTheDateChangedAndRearmsTheMidnightTimer)
{
    KLApplicationEventFilter filter;
    QSignalSpy timeChanged(&filter, &KLApplicationEventFilter::systemTimeChanged);
    QSignalSpy dateChanged(&filter, &KLApplicationEventFilter::currentDateChanged);
    QSignalSpy zoneChanged(&filter, &KLApplicationEventFilter::timeZoneChanged);
    QSignalSpy darkMode(&filter, &KLApplicationEventFilter::darkModeChanged);
    EXPECT_EQ(filter.dateTimer()->interval(), 14 * 3600 * 1000);

    // An hour forward within the day (the check a minute after the last).
    advance(3600000 + 60000);
    checkSystemTime(filter);
    EXPECT_EQ(timeChanged.count(), 1);
    EXPECT_EQ(m_Feed->m_Rebuilds, 1);
    EXPECT_EQ(dateChanged.count(), 0);

    // Across midnight: the previous date goes with the signal, and the timer
    // waits for the next midnight from the new time.
    m_Now = QDateTime(QDate(2026, 3, 11), QTime(0, 30), Qt::UTC);
    checkSystemTime(filter);
    EXPECT_EQ(timeChanged.count(), 2);
    ASSERT_EQ(dateChanged.count(), 1);
    EXPECT_EQ(dateChanged.first().first().toDate(), QDate(2026, 3, 10));
    EXPECT_EQ(filter.dateTimer()->interval(), 23 * 3600 * 1000 + 30 * 60 * 1000);
    EXPECT_TRUE(filter.dateTimer()->isActive());

    // The midnight timer's own check: a new day without a set clock.
    m_Now = QDateTime(QDate(2026, 3, 12), QTime(0, 0, 1), Qt::UTC);
    checkDateChange(filter);
    ASSERT_EQ(dateChanged.count(), 2);
    EXPECT_EQ(dateChanged.last().first().toDate(), QDate(2026, 3, 11));
    EXPECT_EQ(filter.dateTimer()->interval(), 24 * 3600 * 1000 - 1000);
    EXPECT_TRUE(filter.dateTimer()->isActive());
    EXPECT_EQ(timeChanged.count(), 2);
    EXPECT_EQ(zoneChanged.count(), 0);
    EXPECT_EQ(darkMode.count(), 0);
}

TEST_F(EventFilterClockTest, aNewTimeZoneIsToldOnceAtTheNextSetClock)
{
    KLApplicationEventFilter filter;
    QSignalSpy timeChanged(&filter, &KLApplicationEventFilter::systemTimeChanged);
    QSignalSpy zoneChanged(&filter, &KLApplicationEventFilter::timeZoneChanged);
    const CTimeZone berlin("Europe/Berlin");
    // The zone alone does not move the clock's distance.
    advance(60000);
    checkSystemTime(filter);
    EXPECT_EQ(zoneChanged.count(), 0);
    for (int jump = 0; jump < 2; ++jump) {
        advance(3600000);
        checkSystemTime(filter);
    }
    EXPECT_EQ(timeChanged.count(), 2);
    EXPECT_EQ(zoneChanged.count(), 1);
}

TEST_F(EventFilterClockTest, theFourSignalsReachTheSwitchboardAndTheTimersRunUntilUninstalled)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    ASSERT_NE(board, nullptr);
    QSignalSpy boardTime(board, &CSwitchBoard::systemTimeChanged);
    QSignalSpy boardDate(board, &CSwitchBoard::currentDateChanged);
    QSignalSpy boardZone(board, &CSwitchBoard::timeZoneChanged);
    QSignalSpy boardDark(board, &CSwitchBoard::darkModeChanged);
    CLogCapture log;
    KLApplicationEventFilter filter;
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_TRUE(filter.referenceTimer()->isActive());
    EXPECT_FALSE(filter.referenceTimer()->isSingleShot());
    EXPECT_EQ(filter.referenceTimer()->interval(), 60000);
    EXPECT_TRUE(filter.dateTimer()->isActive());
    EXPECT_TRUE(filter.dateTimer()->isSingleShot());
    EXPECT_EQ(filter.dateTimer()->timerType(), Qt::VeryCoarseTimer);

    emit filter.systemTimeChanged();
    emit filter.currentDateChanged(QDate(2026, 3, 9));
    emit filter.timeZoneChanged();
    emit filter.darkModeChanged();
    // Queued: nothing arrives before the event loop runs.
    EXPECT_EQ(boardTime.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(boardTime.count(), 1);
    ASSERT_EQ(boardDate.count(), 1);
    EXPECT_EQ(boardDate.first().first().toDate(), QDate(2026, 3, 9));
    EXPECT_EQ(boardZone.count(), 1);
    EXPECT_EQ(boardDark.count(), 1);

    filter.install();
    EXPECT_TRUE(filter.isInstalled());
    filter.uninstall();
    EXPECT_FALSE(filter.isInstalled());
    EXPECT_FALSE(filter.referenceTimer()->isActive());
    EXPECT_FALSE(filter.dateTimer()->isActive());
    EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", nullptr, nullptr));
}

// Without an application object (a process of its own).
KL_TEST_HELPER(eventFilterWithoutApplication)
{
    CLogCapture log;
    int assertions = 0;
    bool stopped = false;
    {
        KLApplicationEventFilter filter;
        filter.install();
        filter.uninstall();
        assertions = log.assertions(QStringLiteral("qApp"));
        stopped = !filter.referenceTimer()->isActive() && !filter.dateTimer()->isActive();
    }
    std::printf("assertions=%d stopped=%d\n", assertions, int(stopped));
    std::fflush(stdout);
    return 0;
}

TEST(KLApplicationEventFilter, installingWithoutAnApplicationObjectIsAnAssertion)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("eventFilterWithoutApplication"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(helper.readAllStandardOutput().contains("assertions=2 stopped=1"));
}

} // namespace
