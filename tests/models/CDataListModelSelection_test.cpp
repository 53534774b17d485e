#include "models/CDataListModel.h"

#include "CTestListModel.h"
#include "support/CRoleShiftProxy.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

CModelDataList selectionRows(int count)
{
    CModelDataList rows;
    for (int i = 0; i < count; ++i)
        rows.append(testListRow(i + 1, QStringLiteral("row %1").arg(i + 1), i, i == 1));
    return rows;
}

QSet<int> selectionSet(const QSignalSpy& spy, int at)
{
    return spy.at(at).at(0).value<QSet<int>>();
}

QList<QVariant> selectionIDs(const CDataListModel& model)
{
    QList<QVariant> ids;
    for (const CModelData& row : model.getModelDataSelection())
        ids.append(row.value(CTestListModel::ID));
    return ids;
}

} // namespace

TEST(DataListModelSelection, selectAllAnnouncesOnlyChanges)
{
    qRegisterMetaType<QSet<int>>("QSet<int>");
    CTestListModel model;
    model.onNewData(testListFull(selectionRows(3)));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy selection(&model, &CAbstractListModel::selectionChanged);
    QSignalSpy count(&model, &CAbstractListModel::selectionCountChanged);
    QSignalSpy allSelected(&model, &CAbstractListModel::allSelectedChanged);

    model.selectAll(true, 0);
    EXPECT_EQ(changed.size(), 3);
    ASSERT_EQ(selection.size(), 1);
    EXPECT_EQ(selectionSet(selection, 0), (QSet<int>{0, 1, 2}));
    EXPECT_EQ(count.size(), 1);
    // allSelectedChanged follows later, through the event loop.
    EXPECT_TRUE(allSelected.isEmpty());
    EXPECT_TRUE(allSelected.wait(5000));

    model.selectAll(true, 0);
    EXPECT_EQ(changed.size(), 6);
    EXPECT_EQ(selection.size(), 1);
    EXPECT_EQ(count.size(), 1);

    // By a role: only the selectable row stays.
    model.selectAll(true, CTestListModel::Flag);
    EXPECT_EQ(model.getSelectionCount(), 1);
    EXPECT_EQ(selectionIDs(model), QList<QVariant>{2});

    model.clearSelection();
    EXPECT_EQ(model.getSelectionCount(), 0);
    const int heard = changed.size() + selection.size();
    model.clearSelection();
    EXPECT_EQ(changed.size() + selection.size(), heard);
}

TEST(DataListModelSelection, allSelectedNeedsASelectableRow)
{
    CTestListModel model;
    EXPECT_FALSE(model.isAllSelected(0));
    model.onNewData(testListFull({testListRow(1, QStringLiteral("a"), 0, false)}));
    model.selectAll(true, 0);
    EXPECT_TRUE(model.isAllSelected(0));
    EXPECT_FALSE(model.isAllSelected(CTestListModel::Flag));
}

TEST(DataListModelSelection, theSelectionFollowsItsRowsThroughAMerge)
{
    CTestListModel model;
    model.onNewData(testListFull(selectionRows(5)));
    CModelContract contract(&model);
    model.setData(model.index(2, 0), true, CAbstractListModel::Selected);
    model.setData(model.index(3, 0), true, CAbstractListModel::Selected);
    ASSERT_EQ(selectionIDs(model), (QList<QVariant>{3, 4}));

    // Row 1 goes: the rows behind it move up, and their selection with them;
    // an action on the selection must never meet rows the user did not pick.
    CModelDataList rows = selectionRows(5);
    rows.removeAt(1);
    model.onNewData(testListFull(rows));
    EXPECT_EQ(selectionIDs(model), (QList<QVariant>{3, 4}));
    EXPECT_TRUE(model.data(model.index(1, 0), CAbstractListModel::Selected).toBool());
    EXPECT_FALSE(model.data(model.index(3, 0), CAbstractListModel::Selected).toBool());

    // A sort carries the selection too, and the selection is handed out in
    // row order whatever the set's own order.
    model.sort(CAbstractListModel::NumericalDesc, false);
    EXPECT_EQ(selectionIDs(model), (QList<QVariant>{4, 3}));
    const QVariantList variants = model.getVariantSelection();
    ASSERT_EQ(variants.size(), 2);
    EXPECT_EQ(variants.at(0).toMap().value(QStringLiteral("item_iD")), QVariant(4));
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(DataListModelSelection, theCurrentRowIsAnnouncedWhenItChanges)
{
    CTestListModel model;
    model.onNewData(testListFull(selectionRows(3)));
    QSignalSpy current(&model, &CAbstractListModel::currentIndexChanged);

    model.setCurrentIndex(5);
    EXPECT_TRUE(current.isEmpty());

    model.setData(model.index(1, 0), true, CAbstractListModel::Selected);
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(current.at(0), (QList<QVariant>{1, 0}));
    EXPECT_EQ(model.getModelDataCurrentIndex().value(CTestListModel::ID), QVariant(2));

    model.setCurrentIndex(5);
    ASSERT_EQ(current.size(), 2);
    EXPECT_EQ(current.at(1), (QList<QVariant>{-1, -1}));
    EXPECT_TRUE(model.getVariantCurrentIndex().isEmpty());
}

TEST(DataListModelSelection, theCurrentRowFollowsItsItemAndReportsItsChanges)
{
    CTestListModel model;
    model.onNewData(testListFull(selectionRows(3)));
    model.setCurrentIndex(2);
    QSignalSpy currentData(&model, &CDataListModel::currentIndexModelDataChanged);

    CModelDataList rows = selectionRows(3);
    rows[2][CTestListModel::Name] = QStringLiteral("a first");
    model.onNewData(testListFull(rows));
    EXPECT_EQ(model.getModelDataCurrentIndex().value(CTestListModel::ID), QVariant(3));
    ASSERT_EQ(currentData.size(), 1);
    EXPECT_EQ(currentData.at(0).at(0).value<CModelData>().value(CTestListModel::Name),
              QVariant(QStringLiteral("a first")));
}

TEST(DataListModelSelection, theCurrentItemByIDHearsOfItsRowsChanges)
{
    CTestListModel model;
    model.onNewData(testListFull(selectionRows(6)));
    QSignalSpy changed(&model, &CAbstractListModel::currentModelDataChanged);

    emit model.dataChanged(model.index(2, 0), model.index(4, 0));
    EXPECT_TRUE(changed.isEmpty());

    model.setcurrentID(4);  // row 3
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.getCurrentScope(), QStringLiteral("item"));
    EXPECT_EQ(model.getCurrentModelData().value(QStringLiteral("item_name")), QVariant(QStringLiteral("row 4")));
    emit model.dataChanged(model.index(2, 0), model.index(4, 0));
    EXPECT_EQ(changed.size(), 2);
    emit model.dataChanged(model.index(4, 0), model.index(5, 0));
    EXPECT_EQ(changed.size(), 2);
}

TEST(DataListModelSelection, searchStartsAfterTheTypingStops)
{
    CTestListModel model;
    model.onNewData(testListFull(selectionRows(12)));
    QElapsedTimer clock;
    clock.start();
    qint64 lastCall = 0;
    qint64 started = 0;
    QObject::connect(&model, &CAbstractListModel::countChanged, &model, [&] {
        if (!started)
            started = clock.elapsed();
    });
    model.search(QStringLiteral("r"));
    QTimer::singleShot(300, &model, [&] { model.search(QStringLiteral("ro")); });
    QTimer::singleShot(600, &model, [&] {
        model.search(QStringLiteral("row 1"));
        lastCall = clock.elapsed();
    });
    QTRY_COMPARE_WITH_TIMEOUT(model.m_SearchCalls, 1, 5000);
    EXPECT_GE(started - lastCall, 1000 - 50);
    EXPECT_EQ(model.getCount(), 4);  // row 1, row 10, row 11, row 12

    model.search(QString());
    EXPECT_EQ(model.m_SearchCalls, 2);
    EXPECT_EQ(model.getCount(), 12);
}
