#include "models/CDataListModel.h"

#include "CTestListModel.h"
#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The model's signals in the order they came, by name.
class CDataListSignalLog : public QObject
{
public:
    explicit CDataListSignalLog(CDataListModel* model)
    {
        connect(model, &QAbstractItemModel::modelReset, this, [this] { names.append(QStringLiteral("reset")); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
            names.append(QStringLiteral("removed %1-%2").arg(first).arg(last));
        });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
            names.append(QStringLiteral("inserted %1-%2").arg(first).arg(last));
        });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
                    QStringList numbers;
                    for (const int role : roles)
                        numbers.append(QString::number(role));
                    names.append(QStringLiteral("data %1-%2 [%3]").arg(from.row()).arg(to.row()).arg(numbers.join(',')));
                });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { names.append(QStringLiteral("layout")); });
        connect(model, &CAbstractListModel::countChanged, this, [this] { names.append(QStringLiteral("count")); });
    }

    QStringList names;
};

CModelDataList dataListThree()
{
    return {testListRow(3, QStringLiteral("cherry"), 30), testListRow(1, QStringLiteral("apple"), 10),
            testListRow(2, QStringLiteral("banana"), 20)};
}

} // namespace

TEST(DataListModel, firstLoadIsAResetWithSortedRows)
{
    CTestListModel model;
    CModelContract contract(&model);
    CDataListSignalLog log(&model);
    QSignalSpy currentData(&model, &CDataListModel::currentIndexModelDataChanged);
    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
    EXPECT_FALSE(model.isFetchResultEmpty());

    EXPECT_TRUE(model.onNewData(testListFull(dataListThree())));

    EXPECT_EQ(testListIDs(model), (QList<QVariant>{1, 2, 3}));
    // QML's count follows countChanged only: the reset must send it too.
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("reset"), QStringLiteral("count")}));
    ASSERT_EQ(currentData.size(), 1);
    EXPECT_TRUE(currentData.at(0).at(0).value<CModelData>().isEmpty());
    EXPECT_EQ(fetched.size(), 1);
    EXPECT_FALSE(model.isFetchResultEmpty());
    EXPECT_EQ(model.data(model.index(0, 0), CTestListModel::Name), QVariant(QStringLiteral("apple")));
    EXPECT_EQ(model.data(model.index(0, 0), CAbstractListModel::Section), QVariant(QStringLiteral("item")));
    EXPECT_EQ(model.getVariant(1).value(QStringLiteral("item_name")), QVariant(QStringLiteral("banana")));
    EXPECT_EQ(model.getVariant(1).value(QStringLiteral("index")), QVariant(1));
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(DataListModel, aMergeReportsOnlyWhatChanged)
{
    CTestListModel model;
    model.onNewData(testListFull(dataListThree()));
    CModelContract contract(&model);
    CDataListSignalLog log(&model);

    CModelDataList changed = dataListThree();
    changed[0][CTestListModel::Number] = 31;  // cherry, row 2
    model.onNewData(testListFull(changed));
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("data 2-2 [7]"), QStringLiteral("layout"), QStringLiteral("count")}));
    EXPECT_EQ(model.getModelDataByIDRole(3).value(CTestListModel::Number), QVariant(31));

    // Apple goes, "aardvark" comes: removed in place, appended, then sorted.
    log.names.clear();
    CModelDataList next = {changed[0], changed[2], testListRow(9, QStringLiteral("aardvark"), 90)};
    model.onNewData(testListFull(next));
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("removed 0-0"), QStringLiteral("inserted 2-2"),
                                      QStringLiteral("layout"), QStringLiteral("count")}));
    EXPECT_EQ(testListIDs(model), (QList<QVariant>{9, 2, 3}));
    EXPECT_EQ(model.getRowByIDRole(3), 2);
    EXPECT_EQ(model.getRowByIDRole(1), -1);
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(DataListModel, rolesOfAHeldRowAreKeptToItsShape)
{
    CTestListModel model;
    model.onNewData(testListFull(dataListThree()));
    CDataListSignalLog log(&model);
    CLogCapture capture;

    CModelDataList rows = dataListThree();
    rows[1].remove(CTestListModel::Flag);  // apple lacks a role it had
    rows[2].insert(42, QStringLiteral("extra"));  // banana brings one it never had
    rows[2].insert(43, QStringLiteral("more"));
    model.onNewData(testListFull(rows));

    EXPECT_TRUE(log.names.contains(QStringLiteral("data 0-0 [8]")));
    EXPECT_TRUE(model.getModelDataByIDRole(1).contains(CTestListModel::Flag));
    EXPECT_FALSE(model.getModelDataByIDRole(1).value(CTestListModel::Flag).isValid());
    EXPECT_FALSE(model.getModelDataByIDRole(2).contains(42));
    EXPECT_EQ(capture.assertions(QStringLiteral("d.size() >= n.size()")), 1);
}

TEST(DataListModel, partialResultsChangeSingleRows)
{
    const struct
    {
        const char* name;
        QMap<QVariant, CModelData> rows;
        QList<QVariant> ids;
    } cases[] = {
        {"unknown ID, empty row", {{7, CModelData()}}, {1, 2, 3}},
        {"known ID, empty row", {{2, CModelData()}}, {1, 3}},
        {"new ID", {{4, testListRow(4, QStringLiteral("blueberry"))}}, {1, 2, 4, 3}},
        {"renamed to the end", {{1, testListRow(1, QStringLiteral("date"))}}, {2, 3, 1}},
        {"several at once", {{1, CModelData()}, {3, CModelData()}, {5, testListRow(5, QStringLiteral("0"))}}, {5, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestListModel model;
        model.onNewData(testListFull(dataListThree()));
        CModelContract contract(&model);
        EXPECT_TRUE(model.onNewData(testListPartial(c.rows)));
        EXPECT_EQ(testListIDs(model), c.ids);
        for (int row = 0; row < c.ids.size(); ++row)
            EXPECT_EQ(model.getRowByIDRole(c.ids.at(row)), row);
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}

TEST(DataListModel, emptyListsAndOtherKeys)
{
    CTestListModel model(nullptr, CAbstractListModel::AlphabeticalAsc, CAbstractListModel::SSID_None,
                         QStringLiteral("here"));
    CDataListSignalLog log(&model);
    QSignalSpy emptyChanged(&model, &CAbstractListModel::fetchResultEmptyChanged);

    // An empty answer to an empty list: no reset, but the list is known empty.
    EXPECT_TRUE(model.onNewData(testListFull({}, QStringLiteral("here"))));
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("layout"), QStringLiteral("count")}));
    EXPECT_TRUE(model.isFetchResultEmpty());
    EXPECT_EQ(emptyChanged.size(), 1);

    // A folder left a moment ago answers late.
    EXPECT_FALSE(model.onNewData(testListFull(dataListThree(), QStringLiteral("there"))));
    EXPECT_EQ(model.getCount(), 0);
}

TEST(DataListModel, aDisabledModelIsEmptyAndTakesNothing)
{
    CTestListModel model;
    model.onNewData(testListFull(dataListThree()));
    CModelContract contract(&model);
    CDataListSignalLog log(&model);

    model.setEnabled(false);
    EXPECT_EQ(model.getCount(), 0);
    EXPECT_TRUE(model.isFetchResultEmpty());
    EXPECT_EQ(log.names, (QStringList{QStringLiteral("reset"), QStringLiteral("count")}));
    EXPECT_FALSE(model.onNewData(testListFull(dataListThree())));
    EXPECT_EQ(model.getCount(), 0);

    // clear() still works on it.
    model.clear();
    EXPECT_EQ(model.getCount(), 0);

    model.setEnabled(true);
    EXPECT_FALSE(model.isFetchResultEmpty());
    EXPECT_TRUE(model.onNewData(testListFull(dataListThree())));
    EXPECT_EQ(model.getCount(), 3);
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(DataListModel, setDataChangesRowsAndRefusesBadIndexes)
{
    CTestListModel model;
    model.onNewData(testListFull(dataListThree()));
    CLogCapture log;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    EXPECT_TRUE(model.setData(model.index(1, 0), 99, CTestListModel::Number));
    EXPECT_EQ(model.getModelDataByIDRole(2).value(CTestListModel::Number), QVariant(99));
    EXPECT_EQ(model.allRows().at(1).value(CTestListModel::Number), QVariant(99));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{CTestListModel::Number});

    EXPECT_FALSE(model.setData(model.index(5, 0), true, CAbstractListModel::Selected));
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
    EXPECT_EQ(model.getSelectionCount(), 0);
}

TEST(DataListModel, sortTypeIsKeptAndSortsOnlyWhenTheOrderChanges)
{
    {
        CTestListModel model(nullptr, CAbstractListModel::AlphabeticalAsc, CAbstractListModel::SSID_Trash);
        model.onNewData(testListFull(dataListThree()));
        CModelContract contract(&model);
        CDataListSignalLog log(&model);
        QSignalSpy sortTypeChanged(&model, &CAbstractListModel::sortTypeChanged);

        // The load sorted the rows the current way: sorting them so again
        // changes nothing.
        model.sort(CAbstractListModel::AlphabeticalAsc, true);
        EXPECT_EQ(log.names, QStringList());
        model.sort(CAbstractListModel::AlphabeticalAsc, true);
        EXPECT_EQ(log.names.size(), 0);
        EXPECT_EQ(sortTypeChanged.size(), 0);

        model.sort(CAbstractListModel::NumericalDesc, true);
        EXPECT_EQ(sortTypeChanged.size(), 1);
        EXPECT_EQ(testListIDs(model), (QList<QVariant>{3, 2, 1}));
        // The filter works on all rows, in their new order too.
        model.filter(CTestListModel::Name, QStringLiteral("an"));
        EXPECT_EQ(testListIDs(model), (QList<QVariant>{2}));
        model.clearFilter();
        EXPECT_EQ(testListIDs(model), (QList<QVariant>{3, 2, 1}));
        EXPECT_TRUE(contract.violations().isEmpty());
    }
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("qml/qmlSortSettings_6")).toInt(),
              static_cast<int>(CAbstractListModel::NumericalDesc));
    CTestListModel again(nullptr, CAbstractListModel::AlphabeticalAsc, CAbstractListModel::SSID_Trash);
    EXPECT_EQ(again.getSortType(), CAbstractListModel::NumericalDesc);
    settings.remove(QStringLiteral("qml"));
}

TEST(DataListModel, keepsQtsContractThroughItsWholeLife)
{
    CTestListModel model;
    CModelContract contract(&model);
    QSignalSpy inserted(contract.proxy(), &QAbstractItemModel::rowsInserted);

    CModelDataList rows;
    for (int i = 0; i < 120; ++i)
        rows.append(testListRow(i, QStringLiteral("item %1").arg(119 - i), i % 7, i % 2 == 0));
    model.onNewData(testListFull(rows));                           // load
    model.selectAll(true, CTestListModel::Flag);
    model.setCurrentIndex(10);
    rows.removeAt(5);                                              // removal
    rows[7][CTestListModel::Name] = QStringLiteral("aaa first");   // merge with a move
    rows.append(testListRow(500, QStringLiteral("item 60b")));     // insertion
    model.onNewData(testListFull(rows));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(model.getModelData(0).value(CTestListModel::ID), QVariant(8));
    model.sort(CAbstractListModel::NumericalAsc, false);           // sort
    model.filter(CTestListModel::Flag, true);                      // filter
    EXPECT_EQ(model.getCount(), 60);
    model.search(QStringLiteral("item 1"));                        // search
    model.startSearch();
    EXPECT_EQ(model.m_SearchCalls, 1);
    EXPECT_GT(model.getCount(), 0);
    model.search(QString());
    EXPECT_EQ(model.getCount(), 120);
    model.onNewData(testListPartial({{0, CModelData()}, {501, testListRow(501, QStringLiteral("z"))}}));
    EXPECT_EQ(model.getCount(), 120);
    model.clear();                                                 // clear
    EXPECT_EQ(model.getCount(), 0);
    model.onNewData(testListFull(rows));
    model.setEnabled(false);                                       // disable
    EXPECT_EQ(model.getCount(), 0);
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(DataListModel, aFilteredListStaysInSortOrderThroughMerges)
{
    CTestListModel model;
    model.filter(CTestListModel::Flag, true);
    CModelDataList rows;
    for (int i = 0; i < 150; ++i)
        rows.append(testListRow(i, QStringLiteral("n%1").arg(i), i, i % 3 != 0));
    model.onNewData(testListFull(rows));
    CModelContract contract(&model);
    for (int round = 0; round < 3; ++round) {
        // Names move rows across the list, flags move them in and out.
        for (int i = round; i < rows.size(); i += 7) {
            rows[i][CTestListModel::Name] = QStringLiteral("m%1").arg((i * 37 + round) % 150);
            rows[i][CTestListModel::Flag] = !rows[i][CTestListModel::Flag].toBool();
        }
        if (round == 1)
            model.onNewData(testListPartial({{3, rows.at(3)}, {4, rows.at(4)}, {5, CModelData()}}));
        else
            model.onNewData(testListFull(rows));
        CModelDataList expected;
        for (const CModelData& row : model.allRows()) {
            if (row.value(CTestListModel::Flag).toBool())
                expected.append(row);
        }
        model.dataSort(expected, CTestListModel::Name, Qt::AscendingOrder);
        ASSERT_EQ(model.getCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(model.getModelData(i), expected.at(i)) << "round " << round << " row " << i;
    }
    EXPECT_TRUE(contract.violations().isEmpty());
}
