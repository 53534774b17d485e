// The activity list's day interval under Chatham time, where local and UTC
// days differ: defaults and text, the setters' rules, the UTC days of a
// fetch, and the roll-over at midnight.
#include "CActivityWorld.h"

#include "kernel/CSwitchBoard.h"

#include "support/CRoleShiftProxy.h"

#include <QSignalSpy>

namespace {

class ActivityIntervalTest : public CActivityWorld
{
protected:
    void SetUp() override
    {
        CActivityWorld::SetUp();
        m_Now = now();
        CActivityListModel::setClock([this] { return m_Now; });
        m_Model = std::make_unique<CActivityListModel>(CAbstractListModel::SSID_None, QStringLiteral("activity"));
        m_Contract = std::make_unique<CModelContract>(m_Model.get());
    }
    void TearDown() override
    {
        m_Contract.reset();
        m_Model.reset();
        CActivityWorld::TearDown();
    }

    QDateTime m_Now;
    std::unique_ptr<CActivityListModel> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

TEST_F(ActivityIntervalTest, aNewListShowsTheLastSevenDaysInUtcDays)
{
    EXPECT_EQ(m_Model->minActivityViewDateTime(), localAt(-7, QTime(0, 0)));
    EXPECT_EQ(m_Model->maxActivityViewDateTime(), now());
    EXPECT_EQ(m_Model->activityDateIntervalString(), QStringLiteral("Last <font color='#ffffff'>7</font> day(s)"));
    // 8 March 00:00 in Chatham is 7 March 10:15 UTC; 15 March 10:00 is the 14th.
    EXPECT_EQ(m_Model->getFetchRange(CActivityFetchKey::GlobalFetch, 0),
              JulianDayRange(QDate(2026, 3, 7).toJulianDay(), QDate(2026, 3, 14).toJulianDay()));
    m_Model->refresh();
    const CActivityFetchKey key = m_Model->key().value<CActivityFetchKey>();
    EXPECT_EQ(key.minDateTime, QDateTime(QDate(2026, 3, 7), QTime(10, 15), Qt::UTC));
    EXPECT_EQ(key.maxDateTime.timeSpec(), Qt::UTC);
}

TEST_F(ActivityIntervalTest, theSettersKeepTheirTimeRules)
{
    struct Case
    {
        const char* name;
        bool setMax;
        QDateTime given;
        QDateTime stored;
    } cases[] = {
        {"maxYesterday", true, localAt(-1, QTime(10, 0)), QDateTime(now().date().addDays(-1), QTime(23, 59, 59, 999))},
        {"maxToday", true, localAt(0, QTime(8, 0)), now()},
        {"maxGivenInUtc", true, localAt(-2, QTime(10, 0)).toUTC(), localAt(-2, QTime(23, 59, 59, 999))},
        {"min", false, localAt(-3, QTime(14, 30)), localAt(-3, QTime(14, 30))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setMax)
            m_Model->setMaxActivityViewDateTime(c.given);
        else
            m_Model->setMinActivityViewDateTime(c.given);
        EXPECT_EQ(c.setMax ? m_Model->maxActivityViewDateTime() : m_Model->minActivityViewDateTime(), c.stored);
    }

    QSignalSpy changed(m_Model.get(), &CActivityListModel::minActivityViewDateTimeChanged);
    m_Model->setMinActivityViewDateTime(QDateTime());
    m_Model->setMinActivityViewDateTime(localAt(-3, QTime(14, 30)));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(m_Model->minActivityViewDateTime(), localAt(-3, QTime(14, 30)));
}

TEST_F(ActivityIntervalTest, openGroupsOutsideANewIntervalLeaveAtOnce)
{
    const Written inside = write(3, localAt(-1, QTime(12, 0)));
    const Written outside = write(3, localAt(-5, QTime(12, 0)));
    for (const Written& w : {inside, outside}) {
        CModelData row;
        row.insert(R::ActivityID, QVariant::fromValue(w.group));
        m_Model->activityOpened(row);
    }
    m_Model->setMinActivityViewDateTime(localAt(-2, QTime(0, 0)));
    EXPECT_EQ(m_Model->openActivities().values(), QList<CActivityID>{inside.group});
}

TEST_F(ActivityIntervalTest, atMidnightADefaultIntervalMovesAndAChosenOneStays)
{
    write(3, localAt(-1, QTime(12, 0)));
    write(3, localAt(-10, QTime(12, 0)));
    // The first fetch, and from now on the list hears the date change.
    m_Model->init();
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 1; }));
    CModelData row = m_Model->getModelData(0);
    m_Model->activityOpened(row);

    QSignalSpy requests(m_Model.get(), &CDataListModel::fetchNewData);
    QSignalSpy counts(m_Model.get(), &CActivityListModel::activityResultCountChanged);
    const QDate oldToday = m_Now.date();
    m_Now = QDateTime(oldToday.addDays(1), QTime(0, 0, 5), Qt::LocalTime);
    emit CSwitchBoard::instance()->currentDateChanged(oldToday);
    ASSERT_TRUE(modelsWaitUntil([&] { return requests.count() > 0; }));
    EXPECT_EQ(m_Model->minActivityViewDateTime(), QDateTime(m_Now.date().addDays(-7), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(m_Model->maxActivityViewDateTime(), m_Now);
    EXPECT_TRUE(m_Model->openActivities().isEmpty());
    // The list was emptied before the new rows came.
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.first().first().toUInt(), 0u);
    EXPECT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 1; }));

    // Three days the user chose, ending last week, stay as they are.
    const QDateTime chosenMin = localAt(-9, QTime(0, 0));
    const QDateTime chosenMax = localAt(-6, QTime(23, 59, 59, 999));
    m_Model->setMinActivityViewDateTime(chosenMin);
    m_Model->setMaxActivityViewDateTime(chosenMax);
    const QDate today = m_Now.date();
    m_Now = QDateTime(today.addDays(1), QTime(0, 0, 5), Qt::LocalTime);
    emit CSwitchBoard::instance()->currentDateChanged(today);
    ASSERT_TRUE(drainFetch());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Model->minActivityViewDateTime(), chosenMin);
    EXPECT_EQ(m_Model->maxActivityViewDateTime(), chosenMax);
}

TEST_F(ActivityIntervalTest, anIntervalFromLastMonthIsNamedFromTo)
{
    m_Model->setMinActivityViewDateTime(QDateTime(QDate(2026, 2, 28), QTime(0, 0), Qt::LocalTime));
    const QString text = m_Model->activityDateIntervalString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<font color='#ffffff'>"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("</font> - <font color='#ffffff'>"))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral(">today</font>"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("today</font> -"))) << qPrintable(text);
}

} // namespace
