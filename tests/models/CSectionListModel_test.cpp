#include "models/CSectionListModel.h"

#include "CTestListModel.h"
#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class CTestSectionList : public CSectionListModel
{
    Q_OBJECT

public:
    using CSectionListModel::CSectionListModel;
    SortType getSortType() const override { return AlphabeticalAsc; }
};

// Two sections, "first" and "second", of the small test model; the combined
// list owns them.
struct SectionListFixture
{
    SectionListFixture()
        : first(new CTestListModel(nullptr, CAbstractListModel::AlphabeticalAsc, CAbstractListModel::SSID_None,
                                   QVariant(), QStringLiteral("first")))
        , second(new CTestListModel(nullptr, CAbstractListModel::AlphabeticalAsc, CAbstractListModel::SSID_None,
                                    QVariant(), QStringLiteral("second")))
        , list({first, second})
    {
    }

    // The combined role number of a section's role, by its name.
    int combinedRole(const char* name) const { return list.roleNames().key(QByteArray(name), -1); }

    CTestListModel* first;
    CTestListModel* second;
    CTestSectionList list;
};

CModelDataList sectionRows(int firstID, int count)
{
    CModelDataList rows;
    for (int i = 0; i < count; ++i)
        rows.append(testListRow(firstID + i, QStringLiteral("n%1").arg(firstID + i), firstID + i));
    return rows;
}

} // namespace

TEST(SectionListModel, rowsRolesAndIDsMapToTheirOwnSection)
{
    SectionListFixture f;
    CModelContract contract(&f.list);
    f.first->onNewData(testListFull(sectionRows(10, 3)));
    f.second->onNewData(testListFull(sectionRows(20, 2)));

    // Both sections' roles under their own names, the shared ones once.
    const QHash<int, QByteArray> roles = f.list.roleNames();
    EXPECT_EQ(roles.value(CAbstractListModel::Scope), "scope");
    EXPECT_EQ(roles.value(CAbstractListModel::Selected), "selected");
    EXPECT_EQ(roles.size(), 3 + 2 * 4);
    const int firstID = f.combinedRole("first_iD");
    const int secondID = f.combinedRole("second_iD");
    ASSERT_GE(firstID, 5);
    ASSERT_GE(secondID, 5);

    struct Case
    {
        int row;
        QVariant firstID;
        QVariant secondID;
        QString scope;
    };
    const Case cases[] = {
        {0, 10, QVariant(), "first"}, {2, 12, QVariant(), "first"},
        {3, QVariant(), 20, "second"}, {4, QVariant(), 21, "second"},
    };
    ASSERT_EQ(f.list.rowCount(), 5);
    for (const Case& c : cases) {
        const QModelIndex idx = f.list.index(c.row, 0);
        EXPECT_EQ(f.list.data(idx, firstID), c.firstID) << c.row;
        EXPECT_EQ(f.list.data(idx, secondID), c.secondID) << c.row;
        EXPECT_EQ(f.list.data(idx, CAbstractListModel::Scope).toString(), c.scope) << c.row;
        // The row's data keeps its section's own role numbers.
        EXPECT_EQ(f.list.getModelData(c.row).value(CTestListModel::ID), c.firstID.isValid() ? c.firstID : c.secondID);
    }
    EXPECT_EQ(f.list.getRowByIDRole(1, 21), 4);
    EXPECT_EQ(f.list.getRowByIDRole(1, 10), -1);
    EXPECT_EQ(f.list.getVariantByIDRole(0, 11).value(QStringLiteral("first_name")), QStringLiteral("n11"));
    EXPECT_EQ(f.list.getSectionIndex(QStringLiteral("second")), 1);
    EXPECT_EQ(f.list.getSectionname(0), QStringLiteral("first"));
    // A list has no children: a valid parent has no rows.
    EXPECT_EQ(f.list.rowCount(f.list.index(0, 0)), 0);

    // Selecting through the combined list selects the row in its section;
    // another section's role is refused.
    EXPECT_TRUE(f.list.setData(f.list.index(3, 0), true, CAbstractListModel::Selected));
    EXPECT_EQ(f.list.getSelectionCount(1), 1);
    EXPECT_EQ(f.list.getSelectionCount(0), 0);
    EXPECT_TRUE(f.list.data(f.list.index(3, 0), CAbstractListModel::Selected).toBool());

    CLogCapture log;
    EXPECT_FALSE(f.list.setData(f.list.index(0, 0), QStringLiteral("x"), f.combinedRole("second_name")));
    EXPECT_EQ(log.assertions("false"), 1);
    log.clear();
    EXPECT_TRUE(f.list.getModelData(5).isEmpty());
    EXPECT_EQ(log.assertions("*sectionIndex != -1"), 1);
    EXPECT_FALSE(f.list.data(f.list.index(0, 0), 999).isValid());
    EXPECT_EQ(log.assertions("m_SectionRoleMapping.contains(role)"), 1);
    EXPECT_EQ(log.withTag("[Critical]").size(), 1);
    EXPECT_FALSE(f.list.key(2).isValid());
    EXPECT_EQ(log.assertions("(sectionIndex >= 0) && (sectionIndex < m_SectionModels.size())"), 1);
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(SectionListModel, rowChangesOfASectionAppearAtItsOffset)
{
    SectionListFixture f;
    CModelContract contract(&f.list);
    QSignalSpy inserted(&f.list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&f.list, &QAbstractItemModel::rowsRemoved);
    f.second->onNewData(testListFull(sectionRows(20, 2)));
    EXPECT_EQ(f.list.getModelData(0).value(CTestListModel::ID), 20);

    // The first section fills (a reset of the combined list); rows then
    // added to either section come in where that section's rows end.
    f.first->onNewData(testListFull({testListRow(11, QStringLiteral("n11"), 11)}));
    EXPECT_EQ(f.list.getModelData(1).value(CTestListModel::ID), 20);
    inserted.clear();
    f.first->onNewData(testListFull(sectionRows(10, 2)));
    f.second->onNewData(testListFull(sectionRows(20, 3)));
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 4);
    EXPECT_EQ(f.list.getModelData(2).value(CTestListModel::ID), 20);
    EXPECT_EQ(f.list.getModelData(4).value(CTestListModel::ID), 22);

    // The second section's first row leaves at its combined row.
    f.second->onNewData(
        testListFull({testListRow(21, QStringLiteral("n21"), 21), testListRow(22, QStringLiteral("n22"), 22)}));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.last().at(1).toInt(), 2);
    f.second->onNewData(testListFull({testListRow(21, QStringLiteral("n21"), 21)}));

    // Disabling the first section empties it; the second starts at row 0.
    f.list.setEnabled(0, false);
    EXPECT_FALSE(f.list.enabled(0));
    EXPECT_EQ(f.list.rowCount(), 1);
    EXPECT_EQ(f.list.getModelData(0).value(CTestListModel::ID), 21);
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(SectionListModel, sortKeepsPersistentIndexesOfEverySection)
{
    SectionListFixture f;
    CModelContract contract(&f.list);
    f.first->onNewData(testListFull(sectionRows(10, 2)));
    f.second->onNewData(testListFull(sectionRows(20, 3)));
    const QPersistentModelIndex firstRow(f.list.index(0, 0));
    const QPersistentModelIndex lastRow(f.list.index(4, 0));
    const int secondID = f.combinedRole("second_iD");

    f.second->sort(CAbstractListModel::AlphabeticalDesc, false);

    EXPECT_EQ(f.list.getModelData(2).value(CTestListModel::ID), 22);
    EXPECT_EQ(lastRow.row(), 2);
    EXPECT_EQ(f.list.data(lastRow, secondID), 22);
    EXPECT_EQ(firstRow.row(), 0);

    f.list.sort(CAbstractListModel::AlphabeticalDesc, false);
    EXPECT_EQ(f.first->getSortType(), CAbstractListModel::AlphabeticalDesc);
    EXPECT_EQ(firstRow.row(), 1);
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(SectionListModel, dataChangesCarryCombinedRoles)
{
    SectionListFixture f;
    f.first->onNewData(testListFull(sectionRows(10, 1)));
    f.second->onNewData(testListFull(sectionRows(20, 2)));
    QSignalSpy changed(&f.list, &QAbstractItemModel::dataChanged);
    const QModelIndex secondRow = f.second->index(1, 0);

    struct Case
    {
        const char* name;
        QVector<int> sectionRoles;
        bool emitted;
        QVector<int> combinedRoles;
    };
    const Case cases[] = {
        {"own role", {CTestListModel::Name}, true, {f.combinedRole("second_name")}},
        {"shared role", {CAbstractListModel::Selected}, true, {CAbstractListModel::Selected}},
        {"all roles", {}, true, {}},
        {"unknown role", {CTestListModel::Name, 99}, false, {}},
    };
    for (const Case& c : cases) {
        changed.clear();
        CLogCapture log;
        emit f.second->dataChanged(secondRow, secondRow, c.sectionRoles);
        ASSERT_EQ(changed.size(), c.emitted ? 1 : 0) << c.name;
        EXPECT_EQ(log.assertions(), c.emitted ? 0 : 1) << c.name;
        if (!c.emitted)
            continue;
        EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2) << c.name;
        EXPECT_EQ(changed.first().at(2).value<QVector<int>>(), c.combinedRoles) << c.name;
    }
}

TEST(SectionListModel, fanOutOfRefreshSelectionAndCurrentID)
{
    SectionListFixture f;
    QSignalSpy firstFetch(f.first, &CDataListModel::fetchNewData);
    QSignalSpy secondFetch(f.second, &CDataListModel::fetchNewData);
    {
        CLogCapture log;
        f.list.refresh(QVariantList{QStringLiteral("k")});
        EXPECT_EQ(log.assertions("keys.size() == m_SectionModels.size()"), 1);
    }
    EXPECT_TRUE(firstFetch.isEmpty());
    EXPECT_TRUE(secondFetch.isEmpty());
    f.list.refresh(QVariantList{QStringLiteral("k0"), QStringLiteral("k1")});
    ASSERT_EQ(firstFetch.size(), 1);
    ASSERT_EQ(secondFetch.size(), 1);
    EXPECT_EQ(firstFetch.first().first().value<CFetchRequest>().key(), QStringLiteral("k0"));
    EXPECT_EQ(secondFetch.first().first().value<CFetchRequest>().key(), QStringLiteral("k1"));

    EXPECT_FALSE(f.list.isAllSelected({}));
    f.first->onNewData(testListFull(sectionRows(10, 2), QStringLiteral("k0")));
    f.second->onNewData(testListFull(sectionRows(20, 1), QStringLiteral("k1")));
    f.list.selectAll(true, {});
    EXPECT_EQ(f.list.getSelectionCount(), 3);
    EXPECT_TRUE(f.list.isAllSelected({}));
    EXPECT_EQ(f.list.getModelDataSelection().size(), 3);
    {
        CLogCapture log;
        f.list.selectAll(false, {0});
        EXPECT_EQ(log.assertions(), 1);
        EXPECT_FALSE(f.list.isAllSelected({0}));
    }
    EXPECT_EQ(f.list.getSelectionCount(), 3);
    // Section 1's only row is not selectable by Flag: the selectable rows
    // of section 0 decide alone.
    f.list.clearSelection();
    f.list.selectAll(true, {0, CTestListModel::Flag});
    EXPECT_EQ(f.list.getSelectionCount(1), 0);
    EXPECT_TRUE(f.list.isAllSelected({0, CTestListModel::Flag}));

    {
        CLogCapture log;
        f.list.setcurrentID(20);
        EXPECT_EQ(log.assertions(), 1);
    }
    EXPECT_FALSE(f.second->getCurrentID().isValid());
    f.first->setcurrentID(10);
    f.list.setCurrentSectionIndex(1);
    f.list.setcurrentID(20);
    EXPECT_EQ(f.second->getCurrentID(), 20);
    EXPECT_FALSE(f.first->getCurrentID().isValid());
    EXPECT_EQ(f.list.getCurrentID(), 20);
    EXPECT_EQ(f.list.getCurrentScope(), f.second->getCurrentScope());
}

TEST(SectionListModel, currentRowMovesBetweenSections)
{
    SectionListFixture f;
    f.first->onNewData(testListFull(sectionRows(10, 2)));
    f.second->onNewData(testListFull(sectionRows(20, 2)));
    QSignalSpy current(&f.list, &CAbstractListModel::currentIndexChanged);

    f.list.setCurrentIndex(1);
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(current.last().at(0).toInt(), 1);
    f.list.setCurrentIndex(3);
    // Section 0 reports its cleared row, which is dropped: it is no longer
    // the section of the current row.
    ASSERT_EQ(current.size(), 2);
    EXPECT_EQ(current.last().at(0).toInt(), 3);
    EXPECT_TRUE(f.first->getModelDataCurrentIndex().isEmpty());
    EXPECT_EQ(f.list.getModelDataCurrentIndex().value(CTestListModel::ID), 21);

    f.list.clearCurrentIndex();
    ASSERT_EQ(current.size(), 3);
    EXPECT_EQ(current.last().at(0).toInt(), -1);
    EXPECT_TRUE(f.list.getVariantCurrentIndex().isEmpty());
}

TEST(SectionListModel, busyAndEmptyAggregateOverSections)
{
    {
        CTestSectionList none{QList<CDataListModel*>()};
        EXPECT_FALSE(none.isBusy());
        EXPECT_TRUE(none.isFetchResultEmpty());
        EXPECT_FALSE(none.isAllSelected({}));
        EXPECT_EQ(none.rowCount(), 0);
    }
    SectionListFixture f;
    QSignalSpy busy(&f.list, &CAbstractListModel::busyChanged);
    emit f.first->busyChanged(true);
    emit f.second->busyChanged(false);
    ASSERT_EQ(busy.size(), 2);
    EXPECT_FALSE(busy.last().first().toBool());
}

#include "CSectionListModel_test.moc"
