// The transfer list: keys, modes, the fixed order, open groups, progress
// in place, the row actions and clicks, over the real transfer manager.
#include "models/CTransferListModel.h"

#include "db/CDBFile.h"
#include "models/CFetchKeyMetaTypes.h"
#include "misc/CStringHelper.h"

#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"

#include "support/CTransferRowWorld.h"

#include <QMap>
#include <QSet>

#include <thread>

#include <gtest/gtest.h>

namespace {

using TL = CTransferListModel;
using TLRoles = CTransferListRoles;
using TW = CTransferRowWorld;
using Key = CTransferActivityFetchKey;
using Partial = CTransferActivityPartialFetchID;
constexpr auto kUp = CTransferTypes::Upload;
constexpr auto kDown = CTransferTypes::Download;

CModelData transferRowOf(const TL& model, const CTransferActivityID& id)
{
    return model.getModelDataByIDRole(TW::id(id));
}

// Waits for the partial fetch an open or close asked for.
bool transferPartialApplied(TL& model, const std::function<void()>& action)
{
    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
    action();
    return fetched.wait(20000);
}

} // namespace

TEST(TransferListKeys, keysAndPartialIDsCompareInsideVariantsAsTheFrameworkNeeds)
{
    registerFetchKeyMetaTypes();
    const CTransferActivityID up3 = TW::group(kUp, 3);
    const CTransferActivityID down3 = TW::group(kDown, 3);
    const struct
    {
        const char* name;
        Key a;
        Key b;
        bool equal;
        bool less;
    } cases[] = {
        {"same", Key(Key::GlobalFetch, 0, {up3, down3}), Key(Key::GlobalFetch, 0, {up3, down3}), true, false},
        {"IDs in another order", Key(Key::GlobalFetch, 0, {up3, down3}), Key(Key::GlobalFetch, 0, {down3, up3}),
         false, false},
        {"one ID fewer", Key(Key::SingleSpaceFetch, 3, {up3}), Key(Key::SingleSpaceFetch, 3, {}), false, false},
        {"mode before Space", Key(Key::GlobalFetch, 9, {}), Key(Key::SingleSpaceFetch, 1, {}), false, true},
        {"Space", Key(Key::SingleSpaceFetch, 1, {up3}), Key(Key::SingleSpaceFetch, 2, {}), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVariant::fromValue(c.a) == QVariant::fromValue(c.b), c.equal) << c.name;
        EXPECT_EQ(c.a < c.b, c.less) << c.name;
    }
    EXPECT_EQ(Key().toString(), QStringLiteral("fetchMode: 0 spaceID: 0 idsToFetchDetailsCount: 0"));

    EXPECT_TRUE(Partial(up3, false) < Partial(up3, true));
    EXPECT_FALSE(Partial(up3, true) < Partial(up3, false));
    EXPECT_NE(QVariant::fromValue(Partial(up3, false)), QVariant::fromValue(Partial(up3, true)));
    EXPECT_EQ(QVariant::fromValue(Partial(up3, true)), QVariant::fromValue(Partial(up3, true)));
    QMap<QVariant, int> pending;
    for (const Partial& id : {Partial(up3, false), Partial(up3, true), Partial(down3, true), Partial(up3, true)})
        pending.insert(QVariant::fromValue(id), 1);
    EXPECT_EQ(pending.size(), 3);
}

TEST(TransferListModel, modesWithoutTransfersStayEmptyAndFetchNothingUntilATransferModeComesBack)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueDownload(1, 3, 'a', {11}));
    TW::load();
    TL model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));
    CModelContract contract(&model);
    ASSERT_TRUE(TW::fetch(model));
    ASSERT_EQ(model.rowCount(), 1);

    QSignalSpy modeChanges(&model, &TL::modeChanged);
    QSignalSpy requests(&model, &CDataListModel::fetchNewData);
    for (const auto mode : {CTransferActivityListModel::SpaceMember, CTransferActivityListModel::User,
                            CTransferActivityListModel::File}) {
        model.setMode(mode);
        model.refresh();
        model.refreshThrottled();
        EXPECT_EQ(model.rowCount(), 0) << mode;
        EXPECT_FALSE(model.isEnabled()) << mode;
    }
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(modeChanges.count(), 3);

    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
    model.setMode(CTransferActivityListModel::Global);
    EXPECT_EQ(requests.count(), 1);
    ASSERT_TRUE(fetched.wait(20000));
    EXPECT_EQ(TW::rowIDs(model), QStringList{TW::group(kDown, 3).toString()});
    EXPECT_EQ(model.data(model.index(0), CAbstractListModel::Section).toString(), QStringLiteral("Transfers"));
}

// Two Spaces of one name: each group row stays directly above its own
// details, uploads before downloads, whatever the fetch order.
TEST(TransferListModel, groupsOfSpacesWithOneNameNeverInterleave)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueUpload(1, 4, 'b', {21, 22}));
    ASSERT_TRUE(TW::queueUpload(2, 3, 'a', {11, 12}));
    ASSERT_TRUE(TW::queueDownload(3, 3, 'c', {31}));
    TW::load();
    TL model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));
    CModelContract contract(&model);
    ASSERT_TRUE(TW::fetch(model));
    ASSERT_EQ(model.rowCount(), 3);
    for (const quint32 space : {4u, 3u}) {
        ASSERT_TRUE(transferPartialApplied(model, [&] {
            model.activityOpened(transferRowOf(model, TW::group(kUp, space)));
        }));
    }
    const QStringList expected = {
        TW::group(kUp, 3).toString(),         TW::detail(kUp, 3, 'a', 2, 11).toString(),
        TW::detail(kUp, 3, 'a', 2, 12).toString(), TW::group(kUp, 4).toString(),
        TW::detail(kUp, 4, 'b', 1, 21).toString(), TW::detail(kUp, 4, 'b', 1, 22).toString(),
        TW::group(kDown, 3).toString()};
    EXPECT_EQ(TW::rowIDs(model), expected);
    EXPECT_TRUE(transferRowOf(model, TW::group(kUp, 3)).value(TLRoles::IsOpen).toBool());

    ASSERT_TRUE(TW::fetch(model));
    EXPECT_EQ(TW::rowIDs(model), expected);
    EXPECT_TRUE(contract.violations().isEmpty());
}

// A group opened twice before the answer is listed once in the key, so the
// full fetch brings its details once; one close forgets both openings.
TEST(TransferListModel, aGroupOpenedTwiceBringsEachDetailOnce)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueUpload(1, 3, 'a', {11, 12}));
    TW::load();
    TL model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));
    CModelContract contract(&model);
    ASSERT_TRUE(TW::fetch(model));
    const CModelData group = transferRowOf(model, TW::group(kUp, 3));
    model.activityOpened(group);
    model.activityOpened(group);
    EXPECT_TRUE(transferRowOf(model, TW::group(kUp, 3)).value(TLRoles::IsOpenRequested).toBool());
    EXPECT_EQ(model.mkFetchKey(Key::GlobalFetch, 0).idsToFetchDetails(), QList<CTransferActivityID>{TW::group(kUp, 3)});

    ASSERT_TRUE(TW::fetch(model));
    const QStringList ids = TW::rowIDs(model);
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << ids.join(' ').toStdString();

    ASSERT_TRUE(transferPartialApplied(model, [&] { model.activityClosed(group); }));
    EXPECT_TRUE(model.mkFetchKey(Key::GlobalFetch, 0).idsToFetchDetails().isEmpty());
    EXPECT_EQ(TW::rowIDs(model), QStringList{TW::group(kUp, 3).toString()});
    EXPECT_TRUE(contract.violations().isEmpty());
}

// Progress arrives from a transfer's thread and changes the shown
// fractions in place: no fetch, only the progress roles.
TEST(TransferListModel, progressFromAnotherThreadUpdatesTheRowsWithoutAFetch)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueDownload(1, 3, 'a', {11, 12}));
    TW::load();
    TL model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));
    CModelContract contract(&model);
    {
        QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
        model.init();
        ASSERT_TRUE(fetched.wait(20000));
    }
    ASSERT_TRUE(transferPartialApplied(model, [&] { model.activityOpened(transferRowOf(model, TW::group(kDown, 3))); }));
    ASSERT_EQ(model.rowCount(), 3);
    const CTransferActivityIDList files = {TW::detail(kDown, 3, 'a', 1, 11), TW::detail(kDown, 3, 'a', 1, 12)};

    const struct
    {
        qint64 done;
        qint64 total;
        float fraction;
    } cases[] = {{0, 500, 0.0f}, {600, 500, 1.0f}, {250, 500, 0.5f}};
    for (const auto& c : cases) {
        QSignalSpy requests(&model, &CDataListModel::fetchNewData);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        std::thread transfer([&] {
            emit CTransferManager::instance()->doProgressChanged(TW::group(kDown, 3), c.done, 2 * c.total, files,
                                                                 c.done, c.total);
        });
        transfer.join();
        ASSERT_TRUE(modelsWaitUntil([&] { return changed.count() >= 4; }, 10000)) << c.done;
        for (const CTransferActivityID& id : files)
            EXPECT_FLOAT_EQ(transferRowOf(model, id).value(TLRoles::TransferProgress).toFloat(), c.fraction) << c.done;
        const CModelData group = transferRowOf(model, TW::group(kDown, 3));
        // The group's total is twice the file's.
        const float groupFraction = c.done < 1 ? 0.0f : float(double(c.done) / double(2 * c.total));
        EXPECT_FLOAT_EQ(group.value(TLRoles::TransferProgress).toFloat(), groupFraction) << c.done;
        EXPECT_EQ(group.value(TLRoles::TransferProgressDiff).toString(),
                  CStringHelper::bytesToTextRepresentation(2 * c.total - c.done, 0, 'f', 1, QLatin1Char(' ')));
        for (const QList<QVariant>& change : qAsConst(changed)) {
            const QVector<int> roles = change.at(2).value<QVector<int>>();
            EXPECT_TRUE(roles == QVector<int>{TLRoles::TransferProgress} ||
                        roles == QVector<int>{TLRoles::TransferProgressDiff});
        }
        EXPECT_EQ(requests.count(), 0) << c.done;
    }

    // A signal without files changes nothing.
    CLogCapture log;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    emit CTransferManager::instance()->doProgressChanged(TW::group(kDown, 3), 1, 2, {}, 1, 2);
    EXPECT_EQ(log.assertions("!transfers.isEmpty()"), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST(TransferListModel, pauseShowsAtOnceAndCancellingAnUploadChangesNothing)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueUpload(1, 3, 'a', {11}));
    TW::load();
    TL model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));
    CModelContract contract(&model);
    ASSERT_TRUE(TW::fetch(model));
    ASSERT_TRUE(transferPartialApplied(model, [&] { model.activityOpened(transferRowOf(model, TW::group(kUp, 3))); }));
    const CTransferActivityID file = TW::detail(kUp, 3, 'a', 1, 11);

    model.pauseTransfer(transferRowOf(model, file));
    EXPECT_TRUE(transferRowOf(model, file).value(TLRoles::IsPaused).toBool());
    model.resumeTransfer(transferRowOf(model, file));
    EXPECT_FALSE(transferRowOf(model, file).value(TLRoles::IsPaused).toBool());

    QList<CModelData> before;
    for (int row = 0; row < model.rowCount(); ++row)
        before << model.getModelData(row);
    CLogCapture log;
    model.cancelTransfer(transferRowOf(model, file));
    model.cancelTransfer(CModelData());
    EXPECT_EQ(log.assertions("id.getType() == CTransferTypes::Download"), 1);
    EXPECT_EQ(log.assertions("checkItem(item)"), 1);
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.getModelData(row), before.value(row));
    EXPECT_EQ(CTransferManager::instance()->getDetailActivityIDs(TW::group(kUp, 3)), CTransferActivityIDList{file});
}

// A row says the state of its Space as the Space has it now: the Space going
// offline and back, with no transfer started or ended meanwhile, is shown
// in the Space's rows. Another Space's change fetches nothing.
TEST(TransferListModel, aSpacesRowsFollowItGoingOfflineAndBackWithoutATransferChanging)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueUpload(1, 3, 'a', {11}));
    TW::load();
    TL model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));
    CModelContract contract(&model);
    model.init();
    ASSERT_TRUE(modelsWaitUntil([&] { return model.rowCount() == 1; }, 20000));
    const QSharedPointer<CSpace> space = world.spaces().space(3);
    ASSERT_TRUE(space);
    const auto status = [&] { return transferRowOf(model, TW::group(kUp, 3)).value(TLRoles::StatusText).toString(); };
    const QString before = status();
    ASSERT_NE(before, QStringLiteral("Offline"));

    ASSERT_TRUE(space->setSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, true));
    EXPECT_TRUE(modelsWaitUntil([&] { return status() == QLatin1String("Offline"); }, 20000)) << status().toStdString();
    EXPECT_TRUE(transferRowOf(model, TW::group(kUp, 3)).value(TLRoles::SpaceIsOffline).toBool());
    ASSERT_TRUE(space->unsetSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, true));
    EXPECT_TRUE(modelsWaitUntil([&] { return status() == before; }, 20000)) << status().toStdString();
    EXPECT_FALSE(transferRowOf(model, TW::group(kUp, 3)).value(TLRoles::SpaceIsOffline).toBool());

    // Space 4 lists nothing here.
    ASSERT_TRUE(drainFetch());
    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
    ASSERT_TRUE(world.spaces().space(4)->setSpaceError(CSpace::E_OFFLINE_TRANSFER_OUT, true));
    EXPECT_FALSE(fetched.wait(1500)) << "a fetch for a Space without rows";
}

// A click jumps to what the row concerns, worked out on FETCH.
TEST(TransferListModel, clicksShowTheSpacesFilesOrTheFileVersion)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::addFiles(3, 'r', {41}, QStringLiteral("/"), true));
    ASSERT_TRUE(TW::addFiles(3, 's', {51}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                 "GlobalID, Path, Name) VALUES (2, 3, 1, 5, 1000.0, ?, '/', "
                                                 "'Reports')"),
                                  {QByteArray("REPORTS") + QByteArray(25, '0')}));
    ASSERT_EQ(CTransferActivityListModel::getSpaceRootFileID(3), 1u);
    TL model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));

    const QVariantList rootComponents =
        CDBFile::mkTargetFileComponent(3, 1, 1041, QStringLiteral("f41.txt"));
    const QVariantList folderComponents =
        CDBFile::getPathComponents(3, 1051, QStringLiteral("/Reports/f51.txt"), false);
    ASSERT_EQ(folderComponents.size(), 3);
    const struct
    {
        const char* name;
        CTransferActivityID id;
        QString expected;
        const char* assertion;
    } cases[] = {
        {"upload group of an archived Space", TW::group(kUp, 5), "uploads 5 1 0", nullptr},
        {"download group", TW::group(kDown, 3), "missing 3 0 0", nullptr},
        {"trashed file in the root folder", TW::detail(kDown, 3, 'r', 1, 41), "version 3 0 1 1041 41 root", nullptr},
        {"file in a sub-folder", TW::detail(kUp, 3, 's', 1, 51), "version 3 0 0 1051 51 folder", nullptr},
        {"version gone", TW::detail(kUp, 3, 's', 1, 77), "", "!version.isEmpty()"},
        {"invalid ID", CTransferActivityID(kUp, 0, QByteArray(), 0, 0), "", "activityID.isValid()"},
    };
    for (const auto& c : cases) {
        QStringList shown;
        QObject receiver;
        QObject::connect(&model, &TL::showUnconfirmedOrDelayedUploadFiles, &receiver,
                         [&](quint32 s, bool inactive, bool trash) {
                             shown << QStringLiteral("uploads %1 %2 %3").arg(s).arg(inactive).arg(trash);
                         });
        QObject::connect(&model, &TL::showMissingFiles, &receiver, [&](quint32 s, bool inactive, bool trash) {
            shown << QStringLiteral("missing %1 %2 %3").arg(s).arg(inactive).arg(trash);
        });
        QObject::connect(&model, &TL::showFileVersion, &receiver,
                         [&](quint32 s, bool inactive, bool trash, quint32 file, quint32 version, QVariantList path) {
                             const QString where = path == rootComponents     ? QStringLiteral("root")
                                                   : path == folderComponents ? QStringLiteral("folder")
                                                                              : QStringLiteral("other");
                             shown << QStringLiteral("version %1 %2 %3 %4 %5 %6")
                                          .arg(s)
                                          .arg(inactive)
                                          .arg(trash)
                                          .arg(file)
                                          .arg(version)
                                          .arg(where);
                         });
        CLogCapture log;
        model.activityClicked(CModelData{{TLRoles::TransferActivityID, TW::id(c.id)}});
        ASSERT_TRUE(drainFetch(10000));
        EXPECT_EQ(shown.join(QLatin1Char('|')), c.expected)
            << c.name << "\n" << log.messages().join(QLatin1Char('\n')).toStdString();
        if (c.assertion)
            EXPECT_EQ(log.assertions(QString::fromLatin1(c.assertion)), 1) << c.name;
    }
}
