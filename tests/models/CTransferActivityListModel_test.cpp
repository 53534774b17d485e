// The combined transfer and activity list: its modes and section numbers as
// QML sees them, the root-folder look-up its clicks rely on, mode and Space
// set on both sections, actions routed to their section, the first refresh
// of a list made without the start, and QML reading both sections.
#include "models/CTransferActivityListModel.h"

#include "core/CSpace.h"
#include "models/CActivityListModel.h"
#include "models/CTransferListModel.h"

#include "support/CRoleShiftProxy.h"

#include "CFileRowWorld.h"
#include "support/CTransferRowWorld.h"

#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlContext>
#include <QJSValue>
#include <QQmlEngine>
#include <QSettings>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

TEST(TransferActivityModesTest, modeAndSectionNumbersAreThoseQmlAndTheFetchKeysUse)
{
    const QMetaEnum modes = QMetaEnum::fromType<CTransferActivityListModel::Mode>();
    const QList<QPair<const char*, int>> expected = {{"Global", 0}, {"SingleSpace", 1},
                                                     {"SingleSpaceUnViewed", 2}, {"SpaceMember", 3},
                                                     {"User", 4}, {"File", 5}};
    ASSERT_EQ(modes.keyCount(), expected.size());
    for (const auto& key : expected)
        EXPECT_EQ(modes.keyToValue(key.first), key.second) << key.first;
    const QMetaEnum sections = QMetaEnum::fromType<CTransferActivityListModel::SectionIndex>();
    EXPECT_EQ(sections.keyToValue("TransferModelIndex"), 0);
    EXPECT_EQ(sections.keyToValue("ActivityModelIndex"), 1);
}

TEST(TransferActivityModesTest, spaceRootFolderIsFoundForKnownSpacesOnly)
{
    CFileRowWorld world;
    ASSERT_TRUE(world.isValid());

    EXPECT_EQ(CTransferActivityListModel::getSpaceRootFileID(CFileRowWorld::kSpaceID), world.rootFileID());
    EXPECT_EQ(CTransferActivityListModel::getSpaceRootFileID(0), 0u);
    EXPECT_EQ(CTransferActivityListModel::getSpaceRootFileID(99), 0u);
}

namespace {

using CombinedList = CTransferActivityListModel;
using CombinedWorld = CTransferRowWorld;

} // namespace

TEST(TransferActivityListModel, aModeWithoutTransfersEmptiesTheTransferSectionAndIsAnnouncedOnce)
{
    CombinedWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(CombinedWorld::queueUpload(1, 3, 'a', {11}));
    CombinedWorld::load();
    CombinedList list(false, CAbstractListModel::SSID_None);
    CModelContract contract(&list);
    {
        QSignalSpy fetched(list.transferListModel(), &CAbstractListModel::dataFetched);
        list.refresh();
        ASSERT_TRUE(fetched.wait(20000));
    }
    ASSERT_EQ(list.transferListModel()->rowCount(), 1);

    QSignalSpy modeChanges(&list, &CombinedList::modeChanged);
    list.setMode(CombinedList::File);
    EXPECT_EQ(list.mode(), CombinedList::File);
    EXPECT_EQ(list.transferListModel()->rowCount(), 0);
    EXPECT_EQ(modeChanges.count(), 1);
    EXPECT_EQ(CombinedList::getSpaceRootFileID(0), 0u);
}

// Each action goes to the section it serves, and only there.
TEST(TransferActivityListModel, actionsForASectionThatDoesNotServeThemDoNothing)
{
    CombinedWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(CombinedWorld::queueUpload(1, 3, 'a', {11}));
    CombinedWorld::load();
    CombinedList list(false, CAbstractListModel::SSID_None);
    CModelContract contract(&list);
    CTransferListModel* transfers = list.transferListModel();
    {
        QSignalSpy fetched(transfers, &CAbstractListModel::dataFetched);
        list.refresh();
        ASSERT_TRUE(fetched.wait(20000));
    }
    const CModelData group = transfers->getModelData(0);
    list.pauseTransfer(CombinedList::ActivityModelIndex, group);
    EXPECT_FALSE(transfers->getModelData(0).value(CTransferListRoles::IsPaused).toBool());
    list.pauseTransfer(CombinedList::TransferModelIndex, group);
    EXPECT_TRUE(transfers->getModelData(0).value(CTransferListRoles::IsPaused).toBool());
    list.resumeTransfer(CombinedList::TransferModelIndex, group);

    const QDateTime shownFrom = list.minActivityViewDateTime();
    list.setMinActivityViewDateTime(shownFrom.addDays(-3));
    const QDateTime moved = list.minActivityViewDateTime();
    list.resetActivityViewInterval(CombinedList::TransferModelIndex);
    EXPECT_EQ(list.minActivityViewDateTime(), moved);
}

TEST(TransferActivityListModel, sortingOrdersTheActivitiesAndStoresTheirSortWhileTransfersKeepTheirOrder)
{
    CombinedWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(CombinedWorld::queueUpload(1, 4, 'b', {21}));
    ASSERT_TRUE(CombinedWorld::queueUpload(2, 3, 'a', {11}));
    ASSERT_TRUE(CombinedWorld::queueDownload(3, 3, 'c', {31}));
    CombinedWorld::load();
    CombinedList list(false, CAbstractListModel::SSID_Activities);
    CModelContract contract(&list);
    {
        QSignalSpy fetched(list.transferListModel(), &CAbstractListModel::dataFetched);
        list.refresh();
        ASSERT_TRUE(fetched.wait(20000));
    }
    const QStringList transferOrder = CombinedWorld::rowIDs(*list.transferListModel());
    ASSERT_EQ(transferOrder.size(), 3);

    for (const auto sortType : {CAbstractListModel::AlphabeticalAsc, CAbstractListModel::NumericalDesc}) {
        list.sort(sortType, true);
        EXPECT_EQ(list.getSortType(), sortType);
        EXPECT_EQ(list.activityListModel()->getSortType(), sortType);
        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("qml/qmlSortSettings_%1").arg(int(CAbstractListModel::SSID_Activities)))
                      .toInt(),
                  int(sortType));
        EXPECT_EQ(CombinedWorld::rowIDs(*list.transferListModel()), transferOrder);
    }
    QSettings().remove(QStringLiteral("qml"));
}

TEST(TransferActivityListModel, refreshFetchesTheTransfersFirstAndOnlyTheActivitiesInModesWithoutTransfers)
{
    CombinedWorld world;
    ASSERT_TRUE(world.isValid());
    CombinedList list(true, CAbstractListModel::SSID_None);
    list.init();
    ASSERT_TRUE(drainFetch(10000));
    QStringList order;
    QObject receiver;
    QObject::connect(list.transferListModel(), &CDataListModel::fetchNewData, &receiver,
                     [&order]() { order << QStringLiteral("transfer"); });
    QObject::connect(list.activityListModel(), &CDataListModel::fetchNewData, &receiver,
                     [&order]() { order << QStringLiteral("activity"); });
    list.refresh();
    EXPECT_EQ(order, (QStringList{"transfer", "activity"}));
    order.clear();
    list.setMode(CombinedList::User);
    order.clear();
    list.refresh();
    EXPECT_EQ(order, QStringList{"activity"});
}

// The Space panel's list is made without the switchboard's start; its first
// refresh initialises it, so its transfers follow progress.
TEST(TransferActivityListModel, aListMadeWithoutTheStartFollowsProgressAfterItsFirstRefresh)
{
    CombinedWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(CombinedWorld::queueDownload(1, 3, 'a', {11}));
    CombinedWorld::load();
    CombinedList panel(false, CAbstractListModel::SSID_None);
    panel.setMode(CombinedList::SingleSpaceUnViewed);
    panel.setSpaceID(3);
    CModelContract contract(&panel);
    CTransferListModel* transfers = panel.transferListModel();
    {
        QSignalSpy fetched(transfers, &CAbstractListModel::dataFetched);
        panel.refresh();
        ASSERT_TRUE(fetched.wait(20000));
    }
    const CTransferActivityID group = CombinedWorld::group(CTransferTypes::Download, 3);
    ASSERT_EQ(CombinedWorld::rowIDs(*transfers), QStringList{group.toString()});
    QSignalSpy changed(transfers, &QAbstractItemModel::dataChanged);
    std::thread transfer([&group]() {
        emit CTransferManager::instance()->doProgressChanged(
            group, 250, 500, {CombinedWorld::detail(CTransferTypes::Download, 3, 'a', 1, 11)}, 250, 500);
    });
    transfer.join();
    ASSERT_TRUE(modelsWaitUntil([&] { return changed.count() >= 2; }, 10000));
    EXPECT_FLOAT_EQ(transfers->getModelData(0).value(CTransferListRoles::TransferProgress).toFloat(), 0.5f);

    // A second refresh initialises nothing again: one signal, one change each.
    {
        QSignalSpy fetched(transfers, &CAbstractListModel::dataFetched);
        panel.refresh();
        ASSERT_TRUE(fetched.wait(20000));
    }
    changed.clear();
    emit CTransferManager::instance()->doProgressChanged(
        group, 400, 500, {CombinedWorld::detail(CTransferTypes::Download, 3, 'a', 1, 11)}, 400, 500);
    EXPECT_EQ(changed.count(), 2);
}

TEST(TransferActivityListModel, qmlReadsBothSectionsRolesAndTheEnumsThroughAnInstantiator)
{
    CombinedWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(CombinedWorld::queueUpload(1, 3, 'a', {11}));
    CombinedWorld::load();
    CTransferActivityListModel::registerQmlTypes();
    CombinedList list(false, CAbstractListModel::SSID_None);
    {
        QSignalSpy fetched(list.transferListModel(), &CAbstractListModel::dataFetched);
        list.refresh();
        ASSERT_TRUE(fetched.wait(20000));
    }
    ASSERT_GE(list.rowCount(), 1);

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("_activitymodel"), &list);
    QQmlComponent component(&engine);
    // One delegate object per row, made from the roles, as a screen's
    // Instantiator makes its menu entries.
    component.setData(R"(
        import QtQml 2.12
        import QtQml.Models 2.14
        import com.keldarine.transferactivitylistmodel 1.0
        import com.keldarine.transferlistmodel 1.0
        QtObject {
            id: root
            property int globalMode: CTransferActivityListModel.Global
            property int uploadType: TransferListModel.Upload
            property var rows: []
            property QtObject rowObjects: Instantiator {
                model: _activitymodel
                delegate: QtObject {
                    Component.onCompleted: root.rows.push([activity_isDetail === undefined, transfer_transferProgress,
                                                           transfer_type === TransferListModel.Upload])
                }
            }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("globalMode").toInt(), 0);
    EXPECT_EQ(root->property("uploadType").toInt(), 1);
    const QVariantList rows = root->property("rows").value<QJSValue>().toVariant().toList();
    ASSERT_EQ(rows.size(), list.rowCount());
    // The upload group: no activity role, its progress, an upload.
    EXPECT_EQ(rows.value(0).toList(), (QVariantList{true, 0.0, true}));
}
