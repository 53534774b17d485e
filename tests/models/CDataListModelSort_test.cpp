#include "models/CDataListModel.h"

#include "CTestListModel.h"
#include "support/CLogCapture.h"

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
// keys; both must give the same order, also under the C locale the tests
// run in (and where the C collator is neither numeric nor case-blind).
TEST(DataListModelSort, shortAndLongListsAgreeOnNaturalOrder)
{
    ASSERT_EQ(QLocale().language(), QLocale::C);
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
