#include "models/CDataListModel.h"

#include "CTestListModel.h"
#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestFormatsLocale.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Rows named by the given names first, then fillers up to count, each ID
// its position in the list.
CModelDataList sortRows(const QStringList& names, int count)
{
    CModelDataList rows;
    for (int i = 0; i < count; ++i)
        rows.append(testListRow(i, i < names.size() ? names.at(i) : QStringLiteral("filler %1").arg(i), i % 3));
    return rows;
}

int sortPosition(const CModelDataList& rows, const QString& name)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).value(CTestListModel::Name).toString() == name)
            return i;
    }
    return -1;
}

} // namespace

// Short lists compare pairwise in natural order, long ones by collation
// keys; both must give the same order, also under the C locale of a bare
// environment (where the C collator is neither numeric nor case-blind).
TEST(DataListModelSort, shortAndLongListsAgreeOnNaturalOrder)
{
    const CTestFormatsLocale formats(QLocale::c());
    CTestListModel model;
    for (const int count : {99, 100, 1000}) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            SCOPED_TRACE(testing::Message() << count << " rows, order " << order);
            CModelDataList rows = sortRows({QStringLiteral("a10"), QStringLiteral("B"), QStringLiteral("a2"),
                                            QStringLiteral("a"), QStringLiteral("file10"), QStringLiteral("File2")},
                                           count);
            model.dataSort(rows, CTestListModel::Name, order);
            const bool ascending = order == Qt::AscendingOrder;
            EXPECT_EQ(sortPosition(rows, QStringLiteral("a2")) < sortPosition(rows, QStringLiteral("a10")), ascending);
            EXPECT_EQ(sortPosition(rows, QStringLiteral("a")) < sortPosition(rows, QStringLiteral("B")), ascending);
            EXPECT_EQ(sortPosition(rows, QStringLiteral("File2")) < sortPosition(rows, QStringLiteral("file10")),
                      ascending);
            EXPECT_EQ(sortPosition(rows, QStringLiteral("filler 9")) < sortPosition(rows, QStringLiteral("filler 10")),
                      ascending);
        }
    }
}

TEST(DataListModelSort, equalValuesKeepTheirOrderInBothDirections)
{
    CTestListModel model;
    for (const int count : {10, 150}) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            SCOPED_TRACE(testing::Message() << count << " rows, order " << order);
            // Three names repeated; the IDs rise through the list.
            CModelDataList rows;
            for (int i = 0; i < count; ++i)
                rows.append(testListRow(i, QStringList{QStringLiteral("x"), QStringLiteral("Y"), QStringLiteral("z")}.at(i % 3), i % 4));
            for (const int role : {int(CTestListModel::Name), int(CTestListModel::Number)}) {
                CModelDataList sorted = rows;
                model.dataSort(sorted, role, order);
                for (int i = 1; i < sorted.size(); ++i) {
                    if (sorted.at(i).value(role) == sorted.at(i - 1).value(role))
                        EXPECT_LT(sorted.at(i - 1).value(CTestListModel::ID).toInt(),
                                  sorted.at(i).value(CTestListModel::ID).toInt());
                }
            }
        }
    }
}

TEST(DataListModelSort, rowsWithoutTheRoleSortAsEmptyText)
{
    CTestListModel model;
    CModelDataList rows = sortRows({QStringLiteral("b"), QStringLiteral("a")}, 100);
    rows[50].remove(CTestListModel::Name);
    model.dataSort(rows, CTestListModel::Name, Qt::AscendingOrder);
    EXPECT_EQ(rows.first().value(CTestListModel::ID), QVariant(50));
    EXPECT_EQ(rows.at(1).value(CTestListModel::Name), QVariant(QStringLiteral("a")));
}

TEST(DataListModelSort, theInvalidRoleSortsNothing)
{
    CTestListModel model;
    CLogCapture log;
    CModelDataList rows = sortRows({QStringLiteral("b"), QStringLiteral("a")}, 2);
    const CModelDataList before = rows;
    model.dataSort(rows, CAbstractListModel::Invalid, Qt::AscendingOrder);
    EXPECT_EQ(rows, before);
    EXPECT_EQ(log.assertions(QStringLiteral("sortRole != Invalid")), 1);
}

namespace {

// A change to a loaded list: rows renamed, removed and added (by ID), as a
// full result or a partial one.
struct SortIntoPlaceCase
{
    const char* name;
    QStringList names;  // the first rows' names; the others are fillers
    int count;
    CAbstractListModel::SortType sortType;
    QList<QPair<int, QString>> renamed;
    QList<int> removed;
    QList<QPair<int, QString>> added;
    bool partial;
};

QList<QVariant> rowIDs(const CModelDataList& rows)
{
    QList<QVariant> ids;
    for (const CModelData& row : rows)
        ids.append(row.value(CTestListModel::ID));
    return ids;
}

} // namespace

// A merge sorts its changed rows into the order it keeps, and must end
// where a stable sort of all rows (changed rows where they were, new ones
// behind) would: rows that tie keep their order, and where many rows moved
// or a list crossed the length at which natural order turns into
// collation order, it sorts all rows again.
TEST(DataListModelSort, changedRowsSortIntoPlaceAsAFullSortWould)
{
    using S = CAbstractListModel;
    const QString same = QStringLiteral("same");
    QList<QPair<int, QString>> many;
    for (int i = 10; i < 150; i += 4)
        many.append({i, QStringLiteral("moved %1").arg((i * 37) % 150)});
    const SortIntoPlaceCase cases[] = {
        {"a long list's row moves back", {}, 150, S::AlphabeticalAsc, {{3, QStringLiteral("zz")}}, {}, {}, false},
        {"a long list's row moves forward", {}, 150, S::AlphabeticalAsc, {{120, QStringLiteral("a")}}, {}, {}, false},
        {"a short list's rows move both ways", {}, 20, S::AlphabeticalDesc,
         {{2, QStringLiteral("filler 15b")}, {17, QStringLiteral("filler 0")}}, {}, {}, false},
        {"neighbours that change together", {}, 150, S::AlphabeticalAsc,
         {{40, QStringLiteral("filler 4")}, {41, QStringLiteral("filler 40")}, {42, QStringLiteral("zzz")}}, {}, {},
         false},
        {"a row that keeps its place", {}, 150, S::AlphabeticalAsc, {{50, QStringLiteral("filler 50")}}, {}, {},
         false},
        {"a row joins rows equal to it", {same, QStringLiteral("x"), same, same, QStringLiteral("b"), same}, 150,
         S::AlphabeticalAsc, {{1, same}, {4, same}}, {}, {{900, same}}, false},
        {"rows equal in descending order", {same, QStringLiteral("x"), same, same, QStringLiteral("b"), same}, 150,
         S::AlphabeticalDesc, {{1, same}, {4, same}}, {}, {{900, same}}, false},
        {"by number, equal numbers", {}, 150, S::NumericalAsc, {{7, QStringLiteral("n")}, {8, QStringLiteral("m")}},
         {3}, {{901, QStringLiteral("k")}}, false},
        {"rows go, come and move", {}, 150, S::AlphabeticalAsc, {{60, QStringLiteral("b")}}, {0, 1, 99},
         {{902, QStringLiteral("filler 77b")}}, false},
        {"a partial result", {}, 150, S::AlphabeticalAsc, {{30, QStringLiteral("a")}, {31, QStringLiteral("zz")}},
         {5}, {{903, QStringLiteral("filler 5b")}}, true},
        {"many rows change (all rows sorted again)", {}, 150, S::AlphabeticalAsc, many, {}, {}, false},
        // Below 100 rows natural order puts "f" before "éa", collation
        // order after it: the kept order is no longer the sort's.
        {"a list grows into collation order", {QStringLiteral("\u00e9a"), QStringLiteral("f")}, 99,
         S::AlphabeticalAsc, {}, {}, {{904, QStringLiteral("filler 3b")}}, false},
        {"a list shrinks out of collation order", {QStringLiteral("\u00e9a"), QStringLiteral("f")}, 100,
         S::AlphabeticalAsc, {}, {50}, {}, true},
    };
    // The premise of the last two cases.
    for (const int count : {99, 100}) {
        CTestListModel model;
        CModelDataList rows = sortRows({QStringLiteral("\u00e9a"), QStringLiteral("f")}, count);
        model.dataSort(rows, CTestListModel::Name, Qt::AscendingOrder);
        ASSERT_EQ(sortPosition(rows, QStringLiteral("f")) < sortPosition(rows, QStringLiteral("\u00e9a")), count < 100);
    }
    for (const SortIntoPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestListModel model(nullptr, c.sortType);
        CModelDataList rows = sortRows(c.names, c.count);
        model.onNewData(testListFull(rows));
        CModelContract contract(&model);
        // The current row follows its row wherever it moves.
        model.setCurrentIndex(model.getRowByIDRole(c.renamed.isEmpty() ? 7 : c.renamed.first().first));
        const QVariant currentID = model.getModelDataCurrentIndex().value(CTestListModel::ID);

        // What a full sort of the changed rows gives.
        CModelDataList expected = model.allRows();
        QMap<QVariant, CModelData> partial;
        for (const auto& rename : c.renamed) {
            for (CModelData* row : {&rows[rename.first], &expected[rowIDs(expected).indexOf(rename.first)]})
                row->insert(CTestListModel::Name, rename.second);
            partial.insert(rename.first, rows.at(rename.first));
        }
        for (const int id : c.removed) {
            expected.removeAt(rowIDs(expected).indexOf(id));
            partial.insert(id, CModelData());
        }
        for (const auto& add : c.added) {
            const CModelData row = testListRow(add.first, add.second, add.first % 3);
            expected.append(row);
            partial.insert(add.first, row);
        }
        CModelDataList next;
        for (const CModelData& row : qAsConst(rows)) {
            if (!c.removed.contains(row.value(CTestListModel::ID).toInt()))
                next.append(row);
        }
        for (const auto& add : c.added)
            next.append(testListRow(add.first, add.second, add.first % 3));
        model.dataSort(expected, model.sortRole(), model.sortOrder());

        ASSERT_TRUE(model.onNewData(c.partial ? testListPartial(partial) : testListFull(next)));
        EXPECT_EQ(rowIDs(model.allRows()), rowIDs(expected));
        EXPECT_EQ(testListIDs(model), rowIDs(expected));
        for (int row = 0; row < model.getCount(); ++row)
            EXPECT_EQ(model.getRowByIDRole(model.getModelData(row).value(CTestListModel::ID)), row);
        EXPECT_EQ(model.getModelDataCurrentIndex().value(CTestListModel::ID), currentID);
        // setData finds each row through the ID map of all rows.
        for (int row = 0; row < model.getCount(); ++row)
            ASSERT_TRUE(model.setData(model.index(row, 0), 1000 + row, CTestListModel::Number));
        for (int row = 0; row < model.allRows().size(); ++row)
            EXPECT_EQ(model.allRows().at(row).value(CTestListModel::Number), QVariant(1000 + row));
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}

// A change of the sort moves the shown rows without copying them: they
// stay the very rows of the result (which the next merge recognises by
// that), and the selection and the views' indexes follow them. Two rows of
// one ID take the other way, to the same order.
TEST(DataListModelSort, aNewSortMovesTheRowsThemselvesWithSelectionAndIndexes)
{
    const struct
    {
        const char* what;
        int lastID;
    } cases[] = {{"distinct IDs", 4}, {"one ID twice", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestListModel model;
        const CModelDataList rows{testListRow(1, QStringLiteral("a"), 3), testListRow(2, QStringLiteral("b"), 1),
                                  testListRow(3, QStringLiteral("c"), 4), testListRow(c.lastID, QStringLiteral("d"), 2)};
        model.onNewData(testListFull(rows));
        ASSERT_EQ(model.getCount(), 4);
        model.setData(model.index(0, 0), true, CAbstractListModel::Selected);
        const QPersistentModelIndex held = model.index(2, 0);

        model.sort(CAbstractListModel::NumericalDesc, false);
        QList<QVariant> names;
        for (int row = 0; row < model.getCount(); ++row)
            names.append(model.getModelData(row).value(CTestListModel::Name));
        EXPECT_EQ(names, (QList<QVariant>{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d"),
                                          QStringLiteral("b")}));
        // "a" was selected and is second now; "c" was held and is first.
        EXPECT_EQ(model.getModelDataSelection().value(0).value(CTestListModel::Name), QStringLiteral("a"));
        EXPECT_EQ(held.row(), 0);
        if (c.lastID == 4)
            EXPECT_TRUE(model.getModelData(0).isSharedWith(rows.at(2)));
    }
}
