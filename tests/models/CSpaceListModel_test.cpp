#include "models/CSpaceListModel.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CSwitchBoard.h"
#include "models/CErrorList.h"
#include "models/CFileListModel.h"
#include "models/CModelDataFetcherController.h"
#include "models/CSpaceModelDataFetcher.h"

#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QQmlEngine>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using L = CSpaceListModel;

// A world of Spaces for the list models: alice is member (and owner) of
// every Space; the data models are started.
class SpaceListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        // Made on the main thread, as in the program, before FETCH asks it.
        CNetworkState::instance();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
    }
    void TearDown() override { m_World.reset(); }

    bool addSpace(quint32 id, const QString& name, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("OriginalName"), name);
        columns.insert(QStringLiteral("LocalUser"), 10 + id * 100);
        columns.insert(QStringLiteral("SpaceOwner"), 10 + id * 100);
        return m_World->addSpace(id, columns) &&
               m_World->addMember(id, 10 + id * 100, QStringLiteral("alice"), 0x7FF, 0, QString());
    }
    static bool fetchList(CSpaceListModel& model)
    {
        QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
        model.refresh();
        return fetched.wait(30000);
    }
    // Waits until FETCH has served everything posted before.
    static bool drainListFetch() { return drainFetch(10000); }
    static QStringList listNames(const CSpaceListModel& model)
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.getModelData(row).value(L::Name).toString();
        return out;
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
};

const CSpaceListModel::SpaceFilters kListActive = CSpaceListModel::ActiveSpaces;
const CSpaceListModel::SpaceFilters kListBoth = CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces;

}  // namespace

TEST_F(SpaceListTest, sortsInGroupsWithFavouritesFirst)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("b active")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("a active")));
    ASSERT_TRUE(addSpace(3, QStringLiteral("z active favourite"), {{QStringLiteral("Flags"), 0x200}}));
    ASSERT_TRUE(addSpace(4, QStringLiteral("c inactive"), {{QStringLiteral("TransferEnabled"), 0}}));
    ASSERT_TRUE(addSpace(5, QStringLiteral("y inactive favourite"),
                         {{QStringLiteral("TransferEnabled"), 0}, {QStringLiteral("Flags"), 0x200}}));
    ASSERT_TRUE(addSpace(6, QStringLiteral("a archived"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    m_World->reload();

    CSpaceListModel both(kListBoth, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    ASSERT_TRUE(fetchList(both));
    EXPECT_EQ(listNames(both), (QStringList{"z active favourite", "a active", "b active", "y inactive favourite",
                                        "c inactive", "a archived"}));
    EXPECT_EQ(both.data(both.index(5, 0), CAbstractListModel::Section).toString(), QStringLiteral("ArchivedSpace"));
    EXPECT_EQ(both.data(both.index(0, 0), CAbstractListModel::Section).toString(), QStringLiteral("ActiveSpace"));

    CSpaceListModel active(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    ASSERT_TRUE(fetchList(active));
    EXPECT_EQ(listNames(active), (QStringList{"z active favourite", "a active", "b active"}));

    const struct
    {
        int sortType;
        int role;
    } sorts[] = {{0, L::Name}, {1, L::Name}, {2, L::RecentActivityTime}, {3, L::RecentActivityTime}};
    for (const auto& s : sorts) {
        active.sort(CAbstractListModel::SortType(s.sortType), false);
        EXPECT_EQ(active.sortRole(), s.role) << s.sortType;
    }
}

// A merge takes changed rows into place by the list's groups: a row made
// a favourite goes to the favourites of its type, a row of another type
// to that type's rows.
TEST_F(SpaceListTest, changedRowsMoveWithinAndAcrossGroups)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("b active")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("a active")));
    ASSERT_TRUE(addSpace(3, QStringLiteral("z active favourite"), {{QStringLiteral("Flags"), 0x200}}));
    ASSERT_TRUE(addSpace(4, QStringLiteral("c inactive"), {{QStringLiteral("TransferEnabled"), 0}}));
    ASSERT_TRUE(addSpace(5, QStringLiteral("y inactive favourite"),
                         {{QStringLiteral("TransferEnabled"), 0}, {QStringLiteral("Flags"), 0x200}}));
    ASSERT_TRUE(addSpace(6, QStringLiteral("a archived"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    m_World->reload();
    CSpaceListModel both(kListBoth, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    ASSERT_TRUE(fetchList(both));
    ASSERT_TRUE(drainListFetch());
    CModelContract contract(&both);

    const struct
    {
        const char* name;
        int role;
        QVariant value;
        QStringList expected;
    } steps[] = {
        {"b active", L::IsFavorite, true,
         {"b active", "z active favourite", "a active", "y inactive favourite", "c inactive", "a archived"}},
        {"a archived", L::Type, int(L::ActiveSpace),
         {"b active", "z active favourite", "a active", "a archived", "y inactive favourite", "c inactive"}},
        {"z active favourite", L::Type, int(L::InactiveSpace),
         {"b active", "a active", "a archived", "y inactive favourite", "z active favourite", "c inactive"}},
        {"b active", L::Name, QStringLiteral("zz active"),
         {"zz active", "a active", "a archived", "y inactive favourite", "z active favourite", "c inactive"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        CModelDataList rows;
        for (int row = 0; row < both.getCount(); ++row) {
            CModelData data = both.getModelData(row);
            if (data.value(L::Name).toString() == QLatin1String(step.name))
                data.insert(step.role, step.value);
            rows.append(data);
        }
        CFetchResult result(CFetchInfo::FullFetch);
        result.setKey(both.key());
        result.setFullFetchResult(rows);
        ASSERT_TRUE(both.onNewData(result));
        EXPECT_EQ(listNames(both), step.expected);
    }
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST_F(SpaceListTest, searchFiltersByNameAndAnotherKindOfSearchHidesAll)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("Tax 2025"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)},
                                                        {QStringLiteral("Flags"), 0x2}}));
    ASSERT_TRUE(addSpace(2, QStringLiteral("Tax 2026"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)},
                                                        {QStringLiteral("Flags"), 0x2}}));
    ASSERT_TRUE(addSpace(3, QStringLiteral("Holidays"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)},
                                                        {QStringLiteral("Flags"), 0x2}}));
    ASSERT_TRUE(addSpace(4, QStringLiteral("Taxes of the club")));
    m_World->reload();

    CSpaceListModel list(kListBoth, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    QSignalSpy unread(&list, &CSpaceListModel::unreadArchivedSpacesCountChanged);
    ASSERT_TRUE(fetchList(list));
    EXPECT_EQ(list.unreadArchivedSpacesCount(), 3u);
    ASSERT_EQ(unread.count(), 1);
    EXPECT_EQ(unread.at(0).at(0).toUInt(), 3u);

    list.search(QStringLiteral("tax"));
    list.startSearch();
    EXPECT_EQ(listNames(list), (QStringList{"Taxes of the club", "Tax 2025", "Tax 2026"}));
    // The unread count follows what is shown, at the next fetch.
    ASSERT_TRUE(fetchList(list));
    EXPECT_EQ(list.unreadArchivedSpacesCount(), 2u);

    list.search(QStringLiteral("tax"), 1);
    list.startSearch();
    EXPECT_EQ(list.rowCount(), 0);
    list.search(QString());
    EXPECT_EQ(list.rowCount(), 4);

    // Read: the flags go on FETCH, and the Spaces' notices refresh the list.
    ASSERT_TRUE(fetchList(list));
    ASSERT_EQ(list.unreadArchivedSpacesCount(), 3u);
    list.markAsRead();
    ASSERT_TRUE(drainListFetch());
    for (quint32 id : {1u, 2u, 3u})
        EXPECT_FALSE(m_World->space(id)->hasSpaceFlag(CSpace::SF_Unread)) << id;
    ASSERT_TRUE(modelsWaitUntil([&]() { return list.unreadArchivedSpacesCount() == 0u; }, 10000));

    // A list of active Spaces keeps no unread count.
    CSpaceListModel active(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    ASSERT_TRUE(fetchList(active));
    EXPECT_EQ(active.unreadArchivedSpacesCount(), 0u);
}

TEST_F(SpaceListTest, newActivitiesRefreshEveryListButTheTrash)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("one")));
    m_World->reload();
    CSpaceListModel active(kListActive, false, CAbstractListModel::SSID_ActiveSpaces, QStringLiteral("space"));
    CSpaceListModel trash(kListBoth | CSpaceListModel::HasTrashedPaths, false, CAbstractListModel::SSID_Trash,
                          QStringLiteral("space"));
    ASSERT_TRUE(fetchList(active));
    ASSERT_TRUE(fetchList(trash));
    QSignalSpy activeAsks(&active, &CDataListModel::fetchNewData);
    QSignalSpy trashAsks(&trash, &CDataListModel::fetchNewData);
    emit CSwitchBoard::instance()->doNewActivities(1);
    EXPECT_TRUE(activeAsks.count() > 0 || activeAsks.wait(2000));
    EXPECT_FALSE(trashAsks.wait(1200));
    EXPECT_EQ(trashAsks.count(), 0);
}

TEST_F(SpaceListTest, phasePredicatesAndFolders)
{
    CSpaceListModel list(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 23, 24, 26, 28, 29})
        EXPECT_FALSE(list.isLeavingOrDeletePhase(p)) << p;
    for (int p : {8, 14, 22, 25, 27, 30, 100, 300, 310, -1})
        EXPECT_TRUE(list.isLeavingOrDeletePhase(p)) << p;
    for (int p : {5, 23, 24, 26})
        EXPECT_TRUE(list.isActiveOrUnpurgingPhase(p)) << p;
    EXPECT_FALSE(list.isActiveOrUnpurgingPhase(300));
    EXPECT_TRUE(list.isActivePhase(23));
    EXPECT_FALSE(list.isActivePhase(24));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    EXPECT_TRUE(list.isExistingFolder(dir.filePath(QStringLiteral("folder"))));
    EXPECT_FALSE(list.isExistingFolder(dir.filePath(QStringLiteral("missing"))));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_FALSE(list.isExistingFolder(QStringLiteral("folder")));
    QDir::setCurrent(previous);
}

TEST_F(SpaceListTest, showSpaceErrorHidesCodesOfStatesAndShowsRealErrors)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("offline")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("fine")));
    m_World->reload();
    m_World->space(1)->setSpaceError(CSpace::E_OFFLINE_LOG, false);
    CErrorList* errors = CErrorList::instance();
    errors->setErrors({});
    CSpaceListModel list(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));

    list.showSpaceError(2);
    EXPECT_EQ(errors->count(), 0);
    list.showSpaceError(1);
    ASSERT_EQ(errors->count(), 1);
    EXPECT_EQ(errors->error(), QStringLiteral("Error"));
    EXPECT_EQ(errors->info(), QStringLiteral("Offline"));
    EXPECT_EQ(errors->code(), 0);
    EXPECT_EQ(errors->icon(), QStringLiteral("ic_alert"));

    CLogCapture log;
    list.showSpaceError(77);
    EXPECT_EQ(log.assertions(QStringLiteral("!s.isNull()")), 1);
    errors->setErrors({});
}

TEST_F(SpaceListTest, addressIDNarrowsTheListAndZeroWidensIt)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("with bob")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("without bob")));
    ASSERT_TRUE(m_World->addMember(1, 60, QStringLiteral("bob"), 0x541, 0, QString()));
    m_World->reload();
    const quint32 bob =
        CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = 'bob'")).toUInt();

    CSpaceListModel list(kListBoth, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    QSignalSpy fetched(&list, &CAbstractListModel::dataFetched);
    list.refreshByAddressID(bob);
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(listNames(list), QStringList{"with bob"});
    EXPECT_EQ(list.getModelData(0).value(L::AddressUserID).toUInt(), 60u);

    list.refreshByAddressID(0);
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(list.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(list.getModelData(row).value(L::AddressUserID).toInt(), 0);
        EXPECT_TRUE(list.getModelData(row).value(L::AddressUserDisplayName).toString().isNull());
    }
}

// The size figures go to the Space they were read for, found by its ID when
// they arrive: not to whatever row took its place in the meantime.
TEST_F(SpaceListTest, sizeFiguresReachTheirOwnSpaceOnly)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("a first")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("b second")));
    m_World->reload();
    CSpaceListModel list(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    ASSERT_TRUE(fetchList(list));
    ASSERT_EQ(listNames(list), (QStringList{"a first", "b second"}));

    // Row 0 is Space 1 when asked; Space 1 is gone when the figures come.
    list.fetchSizeInfo(0);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 1")));
    CFetchResult result(CFetchInfo::FullFetch);
    result.setKey(list.key());
    bool zoda = false;
    m_World->reload();
    result.setFullFetchResult(CSpaceModelDataFetcher::fetchRows(list.key().value<SpaceFilterData>(), &zoda));
    ASSERT_TRUE(list.onNewData(result));
    ASSERT_EQ(listNames(list), QStringList{"b second"});
    ASSERT_TRUE(drainListFetch());
    QCoreApplication::processEvents();
    EXPECT_FALSE(list.getModelData(0).value(L::HasTotalCountAndSizeInfo).toBool());

    // Asked for its own row, Space 2 gets them.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.fetchSizeInfo(0);
    ASSERT_TRUE(drainListFetch());
    ASSERT_TRUE(modelsWaitUntil([&]() { return list.getModelData(0).value(L::HasPointInTimeCountAndSizeInfo).toBool(); }, 10000));
    EXPECT_TRUE(list.getModelData(0).value(L::HasTotalCountAndSizeInfo).toBool());
    EXPECT_EQ(list.getModelData(0).value(L::TotalFileCount).type(), QVariant::ULongLong);
}

// The pull-down refresh polls the active Spaces on FETCH and then fetches;
// a list without active Spaces fetches at once.
TEST_F(SpaceListTest, pullDownRefreshEndsInAFetch)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("one")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("two"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    m_World->reload();
    CSpaceListModel active(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    QSignalSpy activeFetched(&active, &CAbstractListModel::dataFetched);
    active.refreshRequested();
    ASSERT_TRUE(activeFetched.wait(30000));
    EXPECT_EQ(listNames(active), QStringList{"one"});

    CSpaceListModel inactive(CSpaceListModel::InactiveSpaces, false, CAbstractListModel::SSID_None,
                             QStringLiteral("space"));
    QSignalSpy asked(&inactive, &CDataListModel::fetchNewData);
    inactive.refreshRequested();
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(SpaceListTest, rowsOutsideTheListAndTheInvalidRoleAreReported)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("one")));
    m_World->reload();
    CSpaceListModel list(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    ASSERT_TRUE(fetchList(list));
    CLogCapture log;
    EXPECT_FALSE(list.data(list.index(5, 0), L::Name).isValid());
    EXPECT_EQ(log.assertions(
                  QStringLiteral("index.isValid() && (index.row() >= 0) && (index.row() < m_FilteredData.size())")),
              1);
    list.data(list.index(0, 0), CAbstractListModel::Invalid);
    EXPECT_EQ(log.assertions(QStringLiteral("role != Invalid")), 1);
    EXPECT_EQ(list.data(list.index(0, 0), L::Name).toString(), QStringLiteral("one"));
    // Size figures for a row that does not exist: nothing happens.
    list.fetchSizeInfo(7);
    ASSERT_TRUE(drainListFetch());
    EXPECT_FALSE(list.getModelData(0).value(L::HasTotalCountAndSizeInfo).toBool());
}

TEST_F(SpaceListTest, childModelOnlyForAKnownSpace)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("one")));
    m_World->reload();
    CSpaceListModel list(kListActive, false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    ASSERT_TRUE(fetchList(list));
    CLogCapture log;
    EXPECT_EQ(list.createChildModel(77), nullptr);
    EXPECT_EQ(log.assertions(QStringLiteral("space.contains(CSpaceListModel::Name)")), 1);
    std::unique_ptr<CFileListModel> child(list.createChildModel(1));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->getScope(), QStringLiteral("file"));
    EXPECT_EQ(QQmlEngine::objectOwnership(child.get()), QQmlEngine::JavaScriptOwnership);
    const CSpaceModelKey key = child->spaceModelKey();
    EXPECT_EQ(key.pathKey().getSpaceID(), 1u);
    EXPECT_EQ(key.pathKey().getPath(), CPath("/"));
    EXPECT_EQ(key.spaceFilters(), kListActive);
    EXPECT_EQ(key.filterNumber(), 0);
}

// The five Space lists of the program under Qt's item-model contract
// through load, merge, removal, sort, filter, search, clear and disable.
TEST_F(SpaceListTest, fiveListsKeepTheItemModelContract)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("b one")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("a two"), {{QStringLiteral("TransferEnabled"), 0}}));
    ASSERT_TRUE(addSpace(3, QStringLiteral("c three"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    m_World->reload();
    const struct
    {
        int filters;
        CAbstractListModel::SortSettingsID settings;
    } configurations[] = {
        {1 | 2, CAbstractListModel::SSID_None},
        {1, CAbstractListModel::SSID_None},
        {1, CAbstractListModel::SSID_ActiveSpaces},
        {2, CAbstractListModel::SSID_InactiveSpaces},
        {1 | 2 | 4, CAbstractListModel::SSID_Trash},
    };
    for (const auto& c : configurations) {
        SCOPED_TRACE(c.filters);
        CSpaceListModel list(CSpaceListModel::SpaceFilters(c.filters), false, c.settings, QStringLiteral("space"));
        const CModelContract contract(&list);
        QSignalSpy counts(&list, &CAbstractListModel::countChanged);
        ASSERT_TRUE(fetchList(list));
        const int loaded = list.rowCount();
        EXPECT_GT(counts.count(), 0);

        // The trash list shows none of these Spaces: their trash is empty.
        const bool listsActive = (c.filters & 1) != 0 && (c.filters & 4) == 0;
        ASSERT_TRUE(addSpace(4, QStringLiteral("d four")));
        m_World->reload();
        ASSERT_TRUE(fetchList(list));
        EXPECT_EQ(list.rowCount(), loaded + (listsActive ? 1 : 0));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 4")));
        m_World->reload();
        ASSERT_TRUE(fetchList(list));
        EXPECT_EQ(list.rowCount(), loaded);

        // One role of one Space changes: views hear of that role.
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSharedPointer<CSpace> one = m_World->space(1);
        ASSERT_TRUE(one->setSpaceFlags(one->getSpaceFlags() | CSpace::SF_Favorite));
        ASSERT_TRUE(fetchList(list));
        bool favouriteSignalled = false;
        for (const QList<QVariant>& arguments : changed)
            favouriteSignalled |= arguments.at(2).value<QVector<int>>().contains(L::IsFavorite);
        EXPECT_EQ(favouriteSignalled, listsActive);
        ASSERT_TRUE(one->setSpaceFlags(one->getSpaceFlags() & ~CSpace::SpaceFlags(CSpace::SF_Favorite)));

        list.sort(CAbstractListModel::AlphabeticalDesc, false);
        list.sort(CAbstractListModel::NumericalAsc, false);
        list.filter(L::IsFavorite, true);
        list.clearFilter();
        list.search(QStringLiteral("o"));
        list.startSearch();
        list.search(QString());
        list.clear();
        EXPECT_EQ(list.rowCount(), 0);
        ASSERT_TRUE(fetchList(list));
        list.setEnabled(false);
        EXPECT_EQ(list.rowCount(), 0);
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}
