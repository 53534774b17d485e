// The order of activity rows as the list sorts them: days, groups within a
// day by the sort role, each open group's detail rows directly under it.
#include "models/CActivityListModel.h"

#include "models/CFetchKeyMetaTypes.h"

#include "support/CTestDataModels.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ActivityModel = CActivityListModel;
constexpr qint64 kDay = 2461000;

struct Row
{
    const char* name;
    CActivityID id;
    int minute;       // of the row's own time
    int groupMinute;  // of its group's time
    const char* message;
    const char* groupMessage;
    const char* spaceName;
};

CModelData rowOf(const Row& row)
{
    const QDateTime dayStart(QDate::fromJulianDay(row.id.getJulianDay()), QTime(0, 0), Qt::UTC);
    CModelData data;
    data.insert(ActivityModel::ActivityID, QVariant::fromValue(row.id));
    data.insert(ActivityModel::Timestamp, dayStart.addSecs(row.minute * 60));
    data.insert(ActivityModel::GroupTimestamp, dayStart.addSecs(row.groupMinute * 60));
    data.insert(ActivityModel::Message, QString::fromUtf8(row.message));
    data.insert(ActivityModel::GroupMessage, QString::fromUtf8(row.groupMessage));
    data.insert(ActivityModel::SpaceName, QString::fromUtf8(row.spaceName));
    data.insert(ActivityModel::IsDetail, row.id.getLogID() != 0);
    data.insert(CAbstractListModel::Section, QString::fromLatin1(row.name));
    return data;
}

QStringList sortedNames(const CActivityListModel& model, const QList<Row>& rows, int role, Qt::SortOrder order)
{
    CModelDataList data;
    // Detail rows come from the fetcher after all group rows; start reversed
    // so that nothing is in order by chance.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        data.append(rowOf(*it));
    model.dataSort(data, role, order);
    QStringList names;
    for (const CModelData& row : data)
        names.append(row.value(CAbstractListModel::Section).toString());
    return names;
}

class ActivityOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerFetchKeyMetaTypes();
        m_Model = std::make_unique<CActivityListModel>(CAbstractListModel::SSID_None, QString());
    }
    CTestDataModels m_Started;
    std::unique_ptr<CActivityListModel> m_Model;
};

TEST_F(ActivityOrderTest, daysGroupsAndDetailsKeepTheirPlacesInEverySort)
{
    const CActivityID x10(CDBLogType::LT_FileAdded, 3, kDay, 107, 7);
    const CActivityID x2(CDBLogType::LT_FileRenamed, 3, kDay, 107, 7);
    const CActivityID x2other(CDBLogType::LT_FileMoved, 5, kDay, 107, 7);
    const CActivityID x2same(CDBLogType::LT_FileChanged, 5, kDay, 107, 7);
    const CActivityID older(CDBLogType::LT_UserJoined, 3, kDay - 1, 0, 0);
    const QList<Row> rows{
        {"x10", x10, 600, 600, "x 10", "x 10", "Plans"},
        {"x10.a", x10.detail(11), 540, 600, "d a", "x 10", "Plans"},
        {"x10.b", x10.detail(12), 600, 600, "d b", "x 10", "Plans"},
        {"x2", x2, 660, 660, "x 2", "x 2", "plans"},
        {"x2.a", x2.detail(21), 660, 660, "d c", "x 2", "plans"},
        {"x2docs", x2other, 500, 500, "X 2", "X 2", "Docs"},
        {"x2docs2", x2same, 480, 480, "X 2", "X 2", "Docs"},
        {"older", older, 700, 700, "a", "a", "Plans"},
    };
    struct Case
    {
        CAbstractListModel::SortType sortType;
        QStringList expected;
    } cases[] = {
        {CAbstractListModel::NumericalDesc,
         {"x2", "x2.a", "x10", "x10.b", "x10.a", "x2docs", "x2docs2", "older"}},
        {CAbstractListModel::NumericalAsc,
         {"older", "x2docs2", "x2docs", "x10", "x10.a", "x10.b", "x2", "x2.a"}},
        // Natural order without case; equal messages by Space name, then ID.
        {CAbstractListModel::AlphabeticalAsc,
         {"x2docs", "x2docs2", "x2", "x2.a", "x10", "x10.a", "x10.b", "older"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sortType));
        m_Model->sort(c.sortType, false);
        EXPECT_EQ(sortedNames(*m_Model, rows, m_Model->sortRole(), m_Model->sortOrder()), c.expected);
    }
}

TEST_F(ActivityOrderTest, detailsOfGroupsWithEqualTimesStayUnderTheirOwnGroup)
{
    const CActivityID a(CDBLogType::LT_FileAdded, 3, kDay, 107, 7);
    const CActivityID b(CDBLogType::LT_FileAdded, 3, kDay, 108, 8);
    const QList<Row> rows{
        {"a", a, 600, 600, "m", "m", "P"},        {"a.1", a.detail(1), 600, 600, "m", "m", "P"},
        {"a.4", a.detail(4), 600, 600, "m", "m", "P"}, {"b", b, 600, 600, "m", "m", "P"},
        {"b.2", b.detail(2), 600, 600, "m", "m", "P"}, {"b.3", b.detail(3), 600, 600, "m", "m", "P"},
    };
    for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
        SCOPED_TRACE(int(order));
        EXPECT_EQ(sortedNames(*m_Model, rows, ActivityModel::Timestamp, order),
                  (QStringList{"a", "a.1", "a.4", "b", "b.2", "b.3"}));
    }
}

TEST_F(ActivityOrderTest, sortRolesAndNaturalTextRoles)
{
    const struct
    {
        CAbstractListModel::SortType sortType;
        int role;
        Qt::SortOrder order;
    } cases[] = {
        {CAbstractListModel::AlphabeticalAsc, ActivityModel::Message, Qt::AscendingOrder},
        {CAbstractListModel::AlphabeticalDesc, ActivityModel::Message, Qt::DescendingOrder},
        {CAbstractListModel::NumericalAsc, ActivityModel::Timestamp, Qt::AscendingOrder},
        {CAbstractListModel::NumericalDesc, ActivityModel::Timestamp, Qt::DescendingOrder},
    };
    EXPECT_EQ(m_Model->getSortType(), CAbstractListModel::NumericalDesc);
    for (const auto& c : cases) {
        m_Model->sort(c.sortType, false);
        EXPECT_EQ(m_Model->sortRole(), c.role);
        EXPECT_EQ(m_Model->sortOrder(), c.order);
    }
    for (const int role : {int(ActivityModel::SpaceName), int(ActivityModel::Message)})
        EXPECT_TRUE(m_Model->isNaturalStrCompareRole(role));
    EXPECT_FALSE(m_Model->isNaturalStrCompareRole(ActivityModel::GroupMessage));
    EXPECT_TRUE(m_Model->isNaturalStrCompareRole(QStringLiteral("Message")));
    EXPECT_FALSE(m_Model->isNaturalStrCompareRole(QStringLiteral("Timestamp")));
}

} // namespace
