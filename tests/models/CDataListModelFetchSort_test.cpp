// A full result sorted and indexed on FETCH: the model takes its order and
// ID map as they come, re-sorts only where its order changed meanwhile, and
// a merge of such a result leaves the view, the selection and the ID map as
// a merge sorted on the GUI thread would.
#include "models/CModelDataFetcherController.h"

#include "CTestListModel.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The test model, sorting full results on FETCH; records the thread its
// sorter ran on.
class CFetchSortedListModel : public CTestListModel
{
public:
    using CTestListModel::CTestListModel;

    CModelRowSorter rowSorter(int sortRole, Qt::SortOrder order) const override
    {
        const bool natural = isNaturalStrCompareRole(sortRole);
        const std::shared_ptr<std::atomic<QThread*>> sortedOn = m_SortedOn;
        return [sortRole, order, natural, sortedOn](CModelDataList& rows) {
            sortedOn->store(QThread::currentThread());
            sortRowsByRole(rows, sortRole, order, natural);
        };
    }

    std::shared_ptr<std::atomic<QThread*>> m_SortedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
};

// 150 rows (collation keys: the long-list sort) in no order, named so that
// natural order differs from code-unit order.
CModelDataList fetchSortRows(int count = 150)
{
    CModelDataList rows;
    for (int i = 0; i < count; ++i) {
        const int id = (i * 37) % count + 1;
        rows.append(testListRow(id, (id % 2 ? QStringLiteral("Item %1") : QStringLiteral("item %1")).arg(id), id % 7));
    }
    return rows;
}

// Whether the model shows its rows in the order its own sort gives and
// finds each row by ID where it shows it.
::testing::AssertionResult showsSortedAndIndexed(const CDataListModel& model)
{
    CModelDataList expected;
    for (int row = 0; row < model.getCount(); ++row)
        expected.append(model.getModelData(row));
    model.dataSort(expected, model.sortRole(), model.sortOrder());
    for (int row = 0; row < model.getCount(); ++row) {
        const QVariant id = model.getModelData(row).value(CTestListModel::ID);
        if (expected.at(row).value(CTestListModel::ID) != id)
            return ::testing::AssertionFailure() << "row " << row << " is ID " << id.toInt() << ", sorted it is "
                                                 << expected.at(row).value(CTestListModel::ID).toInt();
        if (model.getRowByIDRole(id) != row)
            return ::testing::AssertionFailure() << "ID " << id.toInt() << " found at " << model.getRowByIDRole(id)
                                                 << ", shown at " << row;
    }
    return ::testing::AssertionSuccess();
}

CFetchResult sortedOnFetch(const CModelDataList& rows, const CDataListModel& model)
{
    CFetchResult result = testListFull(rows);
    result.sortRows(model.rowSorter(model.sortRole(), model.sortOrder()), model.sortRole(), model.sortOrder());
    return result;
}

} // namespace

// Through a real FETCH: the first load and a merge that renames, removes
// and adds rows come sorted and indexed, and the view hears a contract-true
// account of both.
TEST(DataListModelFetchSort, resultsSortedOnFetchAreShownInTheModelsOrder)
{
    CTestDataModels started;
    auto second = std::make_shared<std::atomic<bool>>(false);
    CModelDataFetcher* fetcher =
        CModelDataFetcherController::makeFetcher(CModelDataFetcher::Single, [second](CFetchRequest request) {
            CFetchResult result(request);
            CModelDataList rows = fetchSortRows();
            if (second->load()) {
                // One renamed to the far end, one changed in a role the sort
                // does not read, one gone, one new.
                for (CModelData& row : rows) {
                    if (row.value(CTestListModel::ID).toInt() == 2)
                        row.insert(CTestListModel::Name, QStringLiteral("zzz last"));
                    if (row.value(CTestListModel::ID).toInt() == 3)
                        row.insert(CTestListModel::Number, 99);
                }
                rows.removeAt(10);
                rows.append(testListRow(500, QStringLiteral("aaa first")));
            }
            result.setFullFetchResult(rows);
            return result;
        });
    CFetchSortedListModel model(fetcher);
    CModelContract contract(&model);
    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);

    model.refresh();
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(model.getCount(), 150);
    EXPECT_TRUE(showsSortedAndIndexed(model));
    ASSERT_NE(model.m_SortedOn->load(), nullptr);
    EXPECT_NE(model.m_SortedOn->load(), QThread::currentThread());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    second->store(true);
    model.refresh();
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(model.getCount(), 150);
    EXPECT_TRUE(showsSortedAndIndexed(model));
    EXPECT_EQ(model.getModelData(0).value(CTestListModel::ID), QVariant(500));
    EXPECT_EQ(model.getModelData(149).value(CTestListModel::ID), QVariant(2));
    EXPECT_EQ(model.getModelDataByIDRole(3).value(CTestListModel::Number), QVariant(99));
    // The renamed and the changed row, each once; no reset.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_TRUE(contract.violations().isEmpty());
}

// The order FETCH found is taken as it is for the order the model has, and
// ignored for another one: the user changed the sort while it travelled.
TEST(DataListModelFetchSort, anOrderChangedWhileTheResultTravelledIsSortedAgain)
{
    struct Case
    {
        const char* name;
        bool sortChangedMeanwhile;
    };
    for (const Case& c : {Case{"same order", false}, Case{"sort changed", true}}) {
        SCOPED_TRACE(c.name);
        CFetchSortedListModel model;
        CModelContract contract(&model);
        // Told to be in the name order the model has now but sorted the
        // other way round: only a model that takes FETCH's order as it is
        // shows it so.
        CFetchResult result = testListFull(fetchSortRows());
        result.sortRows([&model](CModelDataList& rows) { model.dataSort(rows, CTestListModel::Name, Qt::DescendingOrder); },
                        model.sortRole(), model.sortOrder());
        const CModelDataList reversed = result.fullFetchResult();
        if (c.sortChangedMeanwhile)
            model.sort(CAbstractListModel::NumericalAsc, false);

        ASSERT_TRUE(model.onNewData(result));
        EXPECT_EQ(model.getCount(), 150);
        if (c.sortChangedMeanwhile) {
            EXPECT_TRUE(showsSortedAndIndexed(model));
        } else {
            for (int row = 0; row < model.getCount(); ++row) {
                ASSERT_EQ(model.getModelData(row), reversed.at(row)) << row;
                ASSERT_EQ(model.getRowByIDRole(reversed.at(row).value(CTestListModel::ID)), row);
            }
        }
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}

// Selected rows stay selected by what they are, not where they were, when
// a merge of a result sorted on FETCH removes rows before them and moves
// one of them; the current row follows its row too.
TEST(DataListModelFetchSort, aMergeKeepsTheSelectionAndCurrentRowOnTheirRows)
{
    CFetchSortedListModel model;
    ASSERT_TRUE(model.onNewData(sortedOnFetch(fetchSortRows(), model)));
    CModelContract contract(&model);
    const QList<QVariant> picked{QVariant(40), QVariant(41), QVariant(120)};
    for (const QVariant& id : picked)
        ASSERT_TRUE(model.setData(model.index(model.getRowByIDRole(id), 0), true, CAbstractListModel::Selected));
    model.setCurrentIndex(model.getRowByIDRole(41));

    // The first three shown rows go, 41 is renamed to the front, a row comes.
    CModelDataList rows = fetchSortRows();
    const QList<QVariant> gone{model.getModelData(0).value(CTestListModel::ID),
                               model.getModelData(1).value(CTestListModel::ID),
                               model.getModelData(2).value(CTestListModel::ID)};
    for (int i = rows.size() - 1; i >= 0; --i) {
        if (gone.contains(rows.at(i).value(CTestListModel::ID)))
            rows.removeAt(i);
        else if (rows.at(i).value(CTestListModel::ID).toInt() == 41)
            rows[i].insert(CTestListModel::Name, QStringLiteral("a first"));
    }
    rows.append(testListRow(777, QStringLiteral("Item 60b")));
    ASSERT_TRUE(model.onNewData(sortedOnFetch(rows, model)));

    EXPECT_TRUE(showsSortedAndIndexed(model));
    EXPECT_EQ(model.getRowByIDRole(41), 0);
    QList<QVariant> selected;
    for (const CModelData& row : model.getModelDataSelection())
        selected.append(row.value(CTestListModel::ID));
    // In row order: 41 now leads.
    EXPECT_EQ(selected, (QList<QVariant>{QVariant(41), QVariant(40), QVariant(120)}));
    EXPECT_EQ(model.getModelDataCurrentIndex().value(CTestListModel::ID), QVariant(41));
    for (int row = 0; row < model.getCount(); ++row) {
        const bool isPicked = picked.contains(model.getModelData(row).value(CTestListModel::ID));
        EXPECT_EQ(model.data(model.index(row, 0), CAbstractListModel::Selected).toBool(), isPicked) << row;
    }
    EXPECT_TRUE(contract.violations().isEmpty());
}
