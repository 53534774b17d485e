#include "models/CSpaceFileListModel.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "kernel/CSwitchBoard.h"
#include "models/CPitSnapshotListModel.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QJSEngine>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using F = CSpaceFileListModel;

// The three screens' facades as the program builds them.
struct FacadeConfiguration
{
    const char* name;
    CSpaceListModel::SpaceFilters filters;
    CAbstractListModel::SortSettingsID settings;
};

const FacadeConfiguration kFacades[] = {
    {"_spacemodel", CSpaceListModel::ActiveSpaces, CAbstractListModel::SSID_ActiveSpaces},
    {"_archivedspacemodel", CSpaceListModel::InactiveSpaces, CAbstractListModel::SSID_InactiveSpaces},
    {"_trashspacemodel",
     CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces | CSpaceListModel::HasTrashedPaths,
     CAbstractListModel::SSID_Trash},
};

// Spaces on real SQLite files; alice is member and owner of each.
class SpaceFileListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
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

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
};

}  // namespace

// Each screen's facade: a Space section and a search file section with
// distinct role names, the trash alone with a trash file list.
TEST_F(SpaceFileListTest, threeScreensBuildTheirTwoSections)
{
    for (const FacadeConfiguration& c : kFacades) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        F facade(c.filters, false, c.settings);
        EXPECT_EQ(log.assertions(), 0) << log.messages().join('\n').toStdString();
        ASSERT_NE(facade.spaceListModel(), nullptr);
        ASSERT_NE(facade.fileListModel(), nullptr);
        EXPECT_EQ(facade.getSectionCount(), 2);
        EXPECT_EQ(facade.getSectionIndex(QStringLiteral("space")), int(F::SpaceIndex));
        EXPECT_EQ(facade.getSectionIndex(QStringLiteral("file")), int(F::FileIndex));
        EXPECT_EQ(facade.spaceListModel()->spaceFilters(), c.filters);
        const CSpaceModelKey fileKey = facade.fileListModel()->spaceModelKey();
        EXPECT_EQ(fileKey.pathKey().isTrashed(), c.filters.testFlag(CSpaceListModel::HasTrashedPaths));
        EXPECT_EQ(fileKey.spaceFilters(), c.filters);
        EXPECT_EQ(facade.fileListModel()->fileID(), 0u);
        EXPECT_FALSE(facade.property("canEditCurrentSpace").toBool());
        // Both sections' roles reach QML under their own names.
        const QList<QByteArray> names = facade.roleNames().values();
        EXPECT_TRUE(names.contains("space_name"));
        EXPECT_TRUE(names.contains("file_fileName"));
    }
}

// The three screens' objects under Qt's item-model contract while their
// sections load, search, sort and clear.
TEST_F(SpaceFileListTest, threeScreensKeepTheItemModelContract)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("b one")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("a two"), {{QStringLiteral("TransferEnabled"), 0}}));
    ASSERT_TRUE(addSpace(3, QStringLiteral("c three"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    m_World->reload();
    for (const FacadeConfiguration& c : kFacades) {
        SCOPED_TRACE(c.name);
        F facade(c.filters, false, c.settings);
        const CModelContract contract(&facade);
        QSignalSpy fetched(facade.spaceListModel(), &CAbstractListModel::dataFetched);
        facade.init();
        ASSERT_TRUE(fetched.wait(30000));
        const int loaded = facade.rowCount();
        EXPECT_EQ(loaded, facade.spaceListModel()->rowCount());
        facade.search(QStringLiteral("one"));
        facade.startSearch();
        facade.sort(CAbstractListModel::AlphabeticalDesc, false);
        facade.search(QString());
        facade.startSearch();
        EXPECT_EQ(facade.rowCount(), loaded);
        facade.clear();
        EXPECT_EQ(facade.rowCount(), 0);
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}

// Spaces fetched through the facade show as its first rows, under the item-model
// contract; a Space row answers file roles with nothing.
TEST_F(SpaceFileListTest, spaceRowsComeFirstAndChildModelsGoToQml)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("b one")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("a two")));
    ASSERT_TRUE(addSpace(3, QStringLiteral("old"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}));
    m_World->reload();
    F facade(CSpaceListModel::ActiveSpaces, true, CAbstractListModel::SSID_ActiveSpaces);
    const CModelContract contract(&facade);
    QSignalSpy fetched(facade.spaceListModel(), &CAbstractListModel::dataFetched);
    emit CSwitchBoard::instance()->initializeDataModels();
    ASSERT_TRUE(fetched.wait(30000));
    ASSERT_EQ(facade.rowCount(), 2);

    const int spaceName = facade.roleNames().key("space_name");
    const int fileName = facade.roleNames().key("file_fileName");
    EXPECT_EQ(facade.data(facade.index(0, 0), spaceName).toString(), QStringLiteral("a two"));
    EXPECT_FALSE(facade.data(facade.index(0, 0), fileName).isValid());
    EXPECT_EQ(facade.getSpaceModelDataByIDRole(1).value(CSpaceListModel::Name).toString(), QStringLiteral("b one"));
    EXPECT_EQ(facade.getSpaceVariantByIDRole(2).value(QStringLiteral("space_name")).toString(),
              QStringLiteral("a two"));
    EXPECT_EQ(facade.getRowByIDRole(F::SpaceIndex, 1), 1);

    facade.setCurrentSectionIndex(F::SpaceIndex);
    facade.setcurrentID(1);
    EXPECT_EQ(facade.getCurrentModelData().value(QStringLiteral("space_name")).toString(), QStringLiteral("b one"));

    // The root folder of Space 1, owned by the script side.
    std::unique_ptr<QObject> child(facade.createChildModel(F::SpaceIndex, 1, F::PublishedFilesFilter));
    auto* files = qobject_cast<CFileListModel*>(child.get());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(QQmlEngine::objectOwnership(files), QQmlEngine::JavaScriptOwnership);
    EXPECT_EQ(files->spaceModelKey().pathKey().getSpaceID(), 1u);
    EXPECT_EQ(files->spaceModelKey().filterNumber(), int(F::PublishedFilesFilter));

    CLogCapture log;
    EXPECT_EQ(facade.createChildModel(2, 1, 0), nullptr);
    EXPECT_EQ(facade.createChildModel(F::SpaceIndex, 99, 0), nullptr);
    EXPECT_EQ(log.assertions("space.contains(CSpaceListModel::Name)"), 1);
    EXPECT_TRUE(contract.violations().isEmpty());
}

// Without the follow flag the data models' start fetches nothing; with it
// both sections are asked.
TEST_F(SpaceFileListTest, onlyAFollowingFacadeFetchesOnInitialisation)
{
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        F facade(CSpaceListModel::ActiveSpaces, follow, CAbstractListModel::SSID_ActiveSpaces);
        QSignalSpy spaces(facade.spaceListModel(), &CDataListModel::fetchNewData);
        QSignalSpy files(facade.fileListModel(), &CDataListModel::fetchNewData);
        emit CSwitchBoard::instance()->initializeDataModels();
        EXPECT_EQ(spaces.count(), follow ? 1 : 0);
        EXPECT_EQ(files.count(), follow ? 1 : 0);
    }
}

TEST_F(SpaceFileListTest, sortTypeIsTheFileSectionsAndExpiryHelpers)
{
    F facade(CSpaceListModel::ActiveSpaces, false, CAbstractListModel::SSID_None);
    QSignalSpy sortChanged(&facade, &CAbstractListModel::sortTypeChanged);
    facade.sort(CAbstractListModel::NumericalDesc, false);
    EXPECT_EQ(facade.fileListModel()->getSortType(), CAbstractListModel::NumericalDesc);
    EXPECT_EQ(facade.spaceListModel()->getSortType(), CAbstractListModel::NumericalDesc);
    EXPECT_EQ(facade.property("sortType").value<CAbstractListModel::SortType>(), CAbstractListModel::NumericalDesc);
    EXPECT_FALSE(sortChanged.isEmpty());
    facade.spaceListModel()->sort(CAbstractListModel::AlphabeticalAsc, false);
    EXPECT_EQ(facade.getSortType(), CAbstractListModel::NumericalDesc);

    EXPECT_EQ(facade.getExpiryTimeString(), QStringLiteral("Never"));
    EXPECT_EQ(facade.getExpiryTimeString(QDateTime::currentDateTimeUtc()), QStringLiteral("today"));
    EXPECT_EQ(facade.getExpiryDaysFromNow(), 0);
    EXPECT_EQ(facade.getExpiryDaysFromNow(QDateTime::currentDateTimeUtc().addDays(3).addSecs(60)), 3);
    EXPECT_EQ(facade.getExpiryDaysFromNow(QDateTime::currentDateTimeUtc().addDays(-2)), -2);
    for (const qint64 days : {qint64(0), qint64(-5)})
        EXPECT_FALSE(facade.addExpiryDaysFromNow(days).isValid()) << days;
    EXPECT_FALSE(facade.addExpiryDaysFromNow().isValid());
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(1);
    const QDateTime oneDay = facade.addExpiryDaysFromNow(1);
    EXPECT_EQ(oneDay.timeSpec(), Qt::UTC);
    EXPECT_LE(before.msecsTo(oneDay), 5000);
    EXPECT_GE(before.msecsTo(oneDay), 0);
}

// The screens act on Spaces through their facade: what it is asked reaches
// the Space section, and through it the Space.
TEST_F(SpaceFileListTest, spaceActionsReachTheSpaceThroughTheFacade)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("one")));
    m_World->reload();
    F facade(CSpaceListModel::ActiveSpaces, true, CAbstractListModel::SSID_ActiveSpaces);
    QSignalSpy fetched(facade.spaceListModel(), &CAbstractListModel::dataFetched);
    emit CSwitchBoard::instance()->initializeDataModels();
    ASSERT_TRUE(fetched.wait(30000));
    const CModelData row = facade.getSpaceModelDataByIDRole(1);
    ASSERT_FALSE(row.isEmpty());

    facade.setSpaceFavorite(row, true);
    facade.scanNow(1);
    QObject guard;
    bool done = false;
    CModelDataFetcherController::execAsync(&guard, [&guard, &done]() {
        CModelDataFetcherController::execCallback(&guard, [&done]() { done = true; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    EXPECT_TRUE(m_World->space(1)->hasSpaceFlag(CSpace::SF_Favorite));
    EXPECT_TRUE(m_World->space(1)->forceLocalChanges());
    QTRY_VERIFY_WITH_TIMEOUT(facade.getSpaceModelDataByIDRole(1).value(CSpaceListModel::IsFavorite).toBool(), 30000);
}

// Activating, restoring, deactivating and the snapshot preview reach the
// Space section's questions through the facade; the trash's selection
// goes straight to emptying.
TEST_F(SpaceFileListTest, activationQuestionsComeThroughTheFacade)
{
    const std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();
    const CModelData row{{CSpaceListModel::ID, 1}, {CSpaceListModel::Name, "one"},
                         {CSpaceListModel::ArchivedPhase, true}};
    const CModelData snapshot{{CPitSnapshotListModel::PitSnapshotID, 8}, {CPitSnapshotListModel::Title, "Monday"}};
    struct Case
    {
        int facade; // into kFacades
        std::function<void(F&)> ask;
        QString title;
    };
    const Case cases[] = {
        {0, [&](F& f) { f.activate(row); }, "Really activate Space one?"},
        {0, [&](F& f) { f.restore(row); }, "Really restore Space one?"},
        {0, [&](F& f) { f.cancelSnapshotPreview(row); },
         "Cancel snapshot preview and return to the current state of Space one?"},
        {0, [&](F& f) { f.restoreToPointInTime(row, snapshot, false); },
         "Really load server snapshot preview of Space one from Monday?"},
        {0, [&](F& f) { f.restoreToPointInTime(row, snapshot, true); },
         "Really export server snapshot of Space one from Monday?"},
        {0, [&](F& f) { f.deactivate(row); },
         "Deactivating a Space stops syncing. Already synced files can still be opened. New local changes will not "
         "sync until the Space is activated.\nReally deactivate Space one?"},
        {1, [&](F& f) { f.selectionDone({row}); }, QString()},
        {2, [&](F& f) { f.selectionDone({row}); }, "Would you really like to empty the trash of Space one?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        F facade(kFacades[c.facade].filters, false, kFacades[c.facade].settings);
        const int before = presenter->choices().size();
        c.ask(facade);
        ASSERT_TRUE(presenter->waitForChoices(before + 1));
        EXPECT_EQ(presenter->choices().last().request.title(), c.title);
        EXPECT_EQ(presenter->choices().last().request.receiver().data(), facade.spaceListModel());
        presenter->answerChoice(0);
        QCoreApplication::processEvents();
    }
    CNativeDialogPresenterService::install(nullptr);
}

// The Space folder actions of the screens: each reaches the Space section,
// which asks or reports as it does on its own.
TEST_F(SpaceFileListTest, spaceFolderActionsAskThroughTheFacade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("s/one"))));
    ASSERT_TRUE(addSpace(1, QStringLiteral("one"), {{QStringLiteral("SpaceRoot"), dir.filePath(QStringLiteral("s/one"))}}));
    m_World->reload();
    const std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();
    F facade(CSpaceListModel::ActiveSpaces, true, CAbstractListModel::SSID_ActiveSpaces);
    QSignalSpy fetched(facade.spaceListModel(), &CAbstractListModel::dataFetched);
    emit CSwitchBoard::instance()->initializeDataModels();
    ASSERT_TRUE(fetched.wait(30000));
    const CModelData row = facade.getSpaceModelDataByIDRole(1);
    ASSERT_FALSE(row.isEmpty());

    const QString pending = QStringLiteral("\nPending uploads will be canceled.");
    struct Case
    {
        std::function<void()> action;
        bool choice;
        QString title;
    };
    const Case cases[] = {
        {[&] { facade.renameSpace(row, QStringLiteral("two")); }, true,
         QStringLiteral("Rename Space one to two?") + pending},
        {[&] { facade.updateSpacePath(row, dir.filePath(QStringLiteral("t"))); }, true,
         QStringLiteral("Move Space one to %1?").arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("t/one")))) +
             pending},
        {[&] { facade.setSpaceVirtualFlag(row, true); }, true,
         QStringLiteral("Move Space one to virtual file system?") + pending},
        {[&] { facade.createSpace(dir.filePath(QStringLiteral("s")), QStringLiteral(".."), 0, -1, false, 0, false, false); },
         false, QStringLiteral("Error creating Space")},
        {[&] { facade.createSpaceFromExistingFolder(QUrl(QStringLiteral("file:///")), 0, -1, 0, false, false); }, false,
         QStringLiteral("Error creating Space")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const int choices = presenter->choices().size();
        const int alerts = presenter->alerts().size();
        c.action();
        if (c.choice) {
            ASSERT_TRUE(presenter->waitForChoices(choices + 1));
            EXPECT_EQ(presenter->choices().last().request.title(), c.title);
            presenter->answerChoice(0);
        } else {
            ASSERT_TRUE(presenter->waitForAlerts(alerts + 1));
            EXPECT_EQ(presenter->alerts().last().request.title(), c.title);
            presenter->answerAlert(CNativeButtonDialog::Ok);
        }
    }
    CNativeDialogPresenterService::install(nullptr);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"s"});
}

// The snapshot and retention actions reach the Space section: the snapshot
// actions show its warning, the settings changes answer the QML function
// with what the Space said (a Space on no snapshot host refuses), and QML
// may leave the function out.
TEST_F(SpaceFileListTest, snapshotAndRetentionActionsReachTheSpaceSection)
{
    const auto presenter = CRecordingPresenter::install();
    ASSERT_TRUE(addSpace(1, QStringLiteral("one"), {{QStringLiteral("DataRetentionPeriod"), 1}}));
    m_World->reload();
    F facade(CSpaceListModel::ActiveSpaces, true, CAbstractListModel::SSID_ActiveSpaces);
    QSignalSpy fetched(facade.spaceListModel(), &CAbstractListModel::dataFetched);
    emit CSwitchBoard::instance()->initializeDataModels();
    ASSERT_TRUE(fetched.wait(30000));
    const CModelData row = facade.getSpaceModelDataByIDRole(1);
    ASSERT_FALSE(row.isEmpty());
    const CModelData snapshot{{CPitSnapshotListModel::PitSnapshotID, row.value(CSpaceListModel::CurrentPitSnapshotID)},
                              {CPitSnapshotListModel::SpaceID, 1u},
                              {CPitSnapshotListModel::Title, QStringLiteral("noon")}};

    CModelData inPreview = snapshot;
    inPreview.insert(CPitSnapshotListModel::PreviewPhase, uint(CPitSnapshotListModel::PreviewFinished));
    facade.startCurrentPointInTimeRecovery(row, inPreview);
    ASSERT_TRUE(presenter->waitForAlerts(1));
    EXPECT_TRUE(presenter->alerts().last().request.text().startsWith(
        QStringLiteral("This action will permanently roll the Space one back to noon")));
    presenter->answerAlert(CNativeButtonDialog::Cancel);
    CModelData older = snapshot;
    older.insert(CPitSnapshotListModel::PreviewPhase, uint(CPitSnapshotListModel::NotInPreview));
    facade.deletePointInTimeSnapshot(row, older);
    ASSERT_TRUE(presenter->waitForAlerts(2));
    EXPECT_TRUE(presenter->alerts().last().request.text().startsWith(
        QStringLiteral("This action will permanently delete all previous server snapshots up to noon in Space one")));
    presenter->answerAlert(CNativeButtonDialog::Cancel);

    QJSEngine engine;
    const QJSValue callback = engine.evaluate(QStringLiteral("var calls = []; (function (ok) { calls.push(ok); })"));
    const auto calls = [&engine]() {
        return engine.globalObject().property(QStringLiteral("calls")).toVariant().toList();
    };
    facade.modifyPitRecovery(row, true, 3600, QVariant(), callback);
    facade.modifyReadConfirmation(row, true, QVariant(), QVariant(), callback);
    facade.modifyDataRetention(row, 6, QVariant(), callback);
    ASSERT_TRUE(modelsWaitUntil([&]() { return calls().size() == 3; }));
    EXPECT_EQ(calls(), (QVariantList{false, false, false}));

    // From QML without the function.
    CLogCapture log;
    EXPECT_TRUE(QMetaObject::invokeMethod(&facade, "modifyDataRetention", Q_ARG(CModelData, row), Q_ARG(QVariant, 1),
                                          Q_ARG(QVariant, QVariant())));
    EXPECT_TRUE(QMetaObject::invokeMethod(&facade, "modifyPitRecovery", Q_ARG(CModelData, row),
                                          Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, QVariant()),
                                          Q_ARG(QVariant, QVariant())));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.assertions(QStringLiteral("ok && ((period > oldPeriod) || (autoTrash != oldAutoTrash))")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral(
                  "pitRecoveryEnabled.isValid() || pitRecoveryFrequency.isValid() || pitRecoveryMaxAge.isValid()")),
              1);
    EXPECT_EQ(calls().size(), 3);
    CNativeDialogPresenterService::install(nullptr);
}
