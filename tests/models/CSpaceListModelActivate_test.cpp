// Activating, restoring and deactivating Spaces from the Space list: the
// questions asked, what the Space then holds in the database, and the menus
// of a selection.
#include "models/CSpaceListModel.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"
#include "models/CPitSnapshotListModel.h"
#include "models/CUserListModel.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using AL = CSpaceListModel;
using ActivateButtons = QList<QPair<int, QString>>;

const QString kCancel = QStringLiteral("0x10000000");

class ActivateSpacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        CUserListModel::registerMetaTypes();
        CNetworkState::instance();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder("Spaces")));
        CSettings::instance()->setSetting(CSetting::SpacesPath, folder("Spaces"));
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        m_Model = makeModel(AL::ActiveSpaces | AL::InactiveSpaces);
    }
    void TearDown() override
    {
        m_Model.reset();
        CNativeDialogPresenterService::install(nullptr);
        CFolderPickerService::install(nullptr);
        m_World->account()->m_InboxUser = false;
        m_World.reset();
    }

    static std::unique_ptr<CSpaceListModel> makeModel(AL::SpaceFilters filters)
    {
        return std::make_unique<CSpaceListModel>(filters, false, CAbstractListModel::SortSettingsID(0),
                                                 QStringLiteral("space"));
    }
    QString folder(const QString& relative) const { return m_Dir.filePath(relative); }

    // Space S<id> of alice, an administrator, in <dir>/old/S<id>.
    bool addSpace(quint32 id, int phase = CSpace::P_ACTIVE, bool transferEnabled = true)
    {
        const QString root = folder(QStringLiteral("old/S%1").arg(id));
        return QDir().mkpath(root) &&
               m_World->addSpace(id, {{"OriginalName", name(id)},
                                      {"SpaceRoot", root},
                                      {"LocalUser", 10 + id * 100},
                                      {"SpaceOwner", 10 + id * 100},
                                      {"TransferEnabled", transferEnabled ? 1 : 0},
                                      {"Phase", phase}}) &&
               m_World->addMember(id, 10 + id * 100, QStringLiteral("alice"), 0x7FF, 0, QString()) && reload();
    }
    bool reload()
    {
        m_World->reload();
        return true;
    }
    static QString name(quint32 id) { return QStringLiteral("S%1").arg(id); }
    CModelData row(quint32 id, const CModelData& more = CModelData()) const
    {
        CModelData item{{AL::ID, id},
                        {AL::Name, name(id)},
                        {AL::SpaceRootParent, folder("old")},
                        {AL::ArchivedPhase, false},
                        {AL::TransferEnabled, true},
                        {AL::OfflineAvailable, false},
                        {AL::isVirtualSpace, false}};
        for (auto it = more.begin(); it != more.end(); ++it)
            item.insert(it.key(), it.value());
        return item;
    }
    static CModelData archived(const CModelData& more = CModelData())
    {
        CModelData item{{AL::ArchivedPhase, true}, {AL::TransferEnabled, false}};
        for (auto it = more.begin(); it != more.end(); ++it)
            item.insert(it.key(), it.value());
        return item;
    }
    static QVariant column(quint32 id, const QString& name)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = ?").arg(name), {id});
    }
    static int phase(quint32 id) { return column(id, "Phase").toInt() & 0xFFFF; }
    static int phaseOptions(quint32 id) { return column(id, "Phase").toInt() >> 16; }
    static QString parentOfRoot(quint32 id) { return CPath(column(id, "SpaceRoot").toString()).parent().absolutePathAndName(); }

    const CChoiceRequest& lastChoice() const { return m_Presenter->choices().last().request; }
    // Asks the next question and waits for it.
    template <typename Ask>
    const CChoiceRequest& asked(Ask ask)
    {
        const int before = m_Presenter->choices().size();
        ask();
        EXPECT_TRUE(m_Presenter->waitForChoices(before + 1));
        return lastChoice();
    }
    // Lets the answers given reach the model, then waits for what it
    // posted to FETCH.
    static bool settle()
    {
        QCoreApplication::processEvents();
        return drainFetch(10000);
    }
    void answer(int buttonID)
    {
        m_Presenter->answerChoice(buttonID);
        ASSERT_TRUE(settle());
    }
    // The advanced options of a confirmation in the mode for the rows.
    const CChoiceRequest& advanced(AL::RestoreMode mode, const CModelData& item,
                                   const CModelData& snapshot = CModelData())
    {
        asked([&] { m_Model->restore(mode, CModelDataList{item}, snapshot); });
        return asked([&] { m_Presenter->answerChoice(AL::ChoiceAdvancedActivateOrRestore); });
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CSpaceListModel> m_Model;
};

} // namespace

TEST_F(ActivateSpacesTest, theConfirmationNamesTheSpaceOrCountsThemAndOffersAdvancedOnlyWhereThereIsAChoice)
{
    const CModelData monday{{CPitSnapshotListModel::PitSnapshotID, 8}, {CPitSnapshotListModel::Title, "Monday"},
                            {CPitSnapshotListModel::SubTitle, ""}};
    const CModelData tuesday{{CPitSnapshotListModel::PitSnapshotID, 9}, {CPitSnapshotListModel::Title, "Tuesday"},
                             {CPitSnapshotListModel::SubTitle, "2 days ago"}};
    struct Case
    {
        std::function<void(CSpaceListModel&)> ask;
        QString title;
        ActivateButtons buttons;
    };
    const CModelData s1 = row(1, archived());
    const CModelData inactive = row(2, {{AL::TransferEnabled, false}});
    const Case cases[] = {
        {[&](CSpaceListModel& m) { m.activate(s1); },
         "Really activate Space S1?",
         {{0, kCancel}, {9, "Activate"}, {10, "Advanced..."}}},
        {[&](CSpaceListModel& m) { m.activate(inactive); }, "Really activate Space S2?", {{0, kCancel}, {9, "Activate"}}},
        {[&](CSpaceListModel& m) { m.restore(AL::Activate, {s1, inactive, row(3)}, CModelData()); },
         "Really activate 3 Space(s)?",
         {{0, kCancel}, {9, "Activate"}}},
        {[&](CSpaceListModel& m) { m.restore(inactive); },
         "Really restore Space S2?",
         {{0, kCancel}, {9, "Restore"}, {10, "Advanced..."}}},
        {[&](CSpaceListModel& m) { m.restore(AL::Restore, {s1, inactive}, CModelData()); },
         "Really restore 2 Space(s)?",
         {{0, kCancel}, {9, "Restore"}}},
        {[&](CSpaceListModel& m) { m.restoreToPointInTime(s1, monday, false); },
         "Really load server snapshot preview of Space S1 from Monday?",
         {{0, kCancel}, {9, "Load server snapshot preview"}, {10, "Advanced..."}}},
        {[&](CSpaceListModel& m) { m.restoreToPointInTime(s1, tuesday, true); },
         "Really export server snapshot of Space S1 from 2 days ago?",
         {{0, kCancel}, {9, "Export server snapshot"}, {10, "Advanced..."}}},
        {[&](CSpaceListModel& m) { m.cancelSnapshotPreview(s1); },
         "Cancel snapshot preview and return to the current state of Space S1?",
         {{0, kCancel}, {9, "Cancel server snapshot preview"}, {10, "Advanced..."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const CChoiceRequest& request = asked([&] { c.ask(*m_Model); });
        EXPECT_EQ(request.title(), c.title);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(request), c.buttons);
        for (const CRecordingPresenter::Button& button : CRecordingPresenter::buttonRecords(request)) {
            if (button.standardButton == CNativeButtonDialog::NoButton)
                EXPECT_EQ(button.role, CNativeButtonDialog::NonDestructiveRole);
        }
        answer(0);
    }
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(ActivateSpacesTest, confirmingTakesEachSpaceToItsTargetOrOnlySwitchesTransfersOn)
{
    ASSERT_TRUE(addSpace(1));                                // active, restored
    ASSERT_TRUE(addSpace(2, CSpace::P_ARCHIVED, false));     // archived, restored
    ASSERT_TRUE(addSpace(3, CSpace::P_ACTIVE, false));       // inactive, activated
    ASSERT_TRUE(addSpace(4, CSpace::P_ARCHIVED, false));     // archived, activated
    ASSERT_TRUE(addSpace(5, CSpace::P_ACTIVE, true));        // active, activated again
    ASSERT_TRUE(QDir().mkpath(folder("moved")));
    const QString moved = folder("moved");
    struct Case
    {
        AL::RestoreMode mode;
        CModelData item;
        int phase;
        QString parent; // where the Space's folder now lies
        int transferEnabled;
    };
    const Case cases[] = {
        // A restored Space stays where the list shows its parent.
        {AL::Restore, row(1, {{AL::SpaceRootParent, moved}}), CSpace::P_RECOVER_BACKUPFS, moved, 1},
        // An archived one goes to the default Spaces folder.
        {AL::Restore, row(2, archived({{AL::SpaceRootParent, moved}})), CSpace::P_INIT_RECOVER, folder("Spaces"), 0},
        // Inactive but never archived: its transfers come back on, nothing more.
        {AL::Activate, row(3, {{AL::TransferEnabled, false}}), CSpace::P_ACTIVE, folder("old"), 1},
        {AL::Activate, row(4, archived()), CSpace::P_INIT_RECOVER, folder("Spaces"), 0},
        {AL::Activate, row(5, {{AL::SpaceRootParent, moved}}), CSpace::P_RECOVER_BACKUPFS, folder("Spaces"), 1},
    };
    for (const Case& c : cases) {
        const quint32 id = c.item.value(AL::ID).toUInt();
        SCOPED_TRACE(id);
        asked([&] { m_Model->restore(c.mode, CModelDataList{c.item}, CModelData()); });
        answer(AL::ChoiceActivateOrRestore);
        EXPECT_EQ(phase(id), c.phase);
        EXPECT_EQ(phaseOptions(id) & CSpace::PF_SkipLoadSnapshot, 0);
        EXPECT_EQ(parentOfRoot(id), c.parent);
        EXPECT_EQ(column(id, "TransferEnabled").toInt(), c.transferEnabled);
    }
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(ActivateSpacesTest, aRefusalOfTheSpaceManagerIsShownUnderTheTitleOfTheMode)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    const QVariant before = column(1, "Phase");

    // The parent the list shows is now inside another Space.
    asked([&] { m_Model->restore(row(1, {{AL::SpaceRootParent, folder("old/S2")}})); });
    answer(AL::ChoiceActivateOrRestore);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), "Error restoring Space");
    EXPECT_TRUE(m_Presenter->alerts().last().request.text().contains("located in an existing Space"))
        << m_Presenter->alerts().last().request.text().toStdString();
    EXPECT_EQ(int(m_Presenter->alerts().last().request.buttons()), int(CNativeButtonDialog::Ok));
    EXPECT_EQ(column(1, "Phase"), before);
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);

    const QPair<AL::RestoreMode, QString> titles[] = {
        {AL::Restore, "Error restoring Space"},
        {AL::Activate, "Error activating Space"},
        {AL::RestoreToPointInTime, "Error loading snapshot preview"},
        {AL::RestoreToPointInTimeForExport, "Error exporting snapshot"},
        {AL::CancelSnapshotPreview, "Error cancelling snapshot preview"},
    };
    CLogCapture log;
    for (const auto& t : titles) {
        SCOPED_TRACE(t.second.toStdString());
        const int shown = m_Presenter->alerts().size();
        m_Model->activateOrRestore(99, t.first, QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(),
                                   false, 0);
        ASSERT_TRUE(m_Presenter->waitForAlerts(shown + 1));
        EXPECT_EQ(m_Presenter->alerts().last().request.title(), t.second);
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    }
    EXPECT_EQ(log.assertions("(!space.isNull())"), 5);
}

TEST_F(ActivateSpacesTest, advancedOptionsOfferWhatTheSpaceCanBecome)
{
    const CModelData snapshot{{CPitSnapshotListModel::PitSnapshotID, 8}, {CPitSnapshotListModel::Title, "Monday"}};
    const QString download = QStringLiteral("Download all files");
    const QString keep = QStringLiteral("Keep files on server");
    struct Case
    {
        const char* what;
        AL::RestoreMode mode;
        CModelData item;
        bool inbox;
        ActivateButtons offers; // between Cancel and the three always there
    };
    const Case cases[] = {
        {"held locally", AL::Restore, row(1, {{AL::OfflineAvailable, true}}), false, {{13, keep}}},
        {"kept on the server", AL::Restore, row(1), false, {{12, download}}},
        {"held locally, inbox user", AL::Restore, row(1, {{AL::OfflineAvailable, true}}), true, {}},
        {"archived, joined offline", AL::Activate,
         row(1, archived({{AL::DefaultJoinMode, CSpace::JM_OfflineAvailable}})), false, {{13, keep}}},
        {"archived, joined on the server", AL::Restore,
         row(1, archived({{AL::DefaultJoinMode, CSpace::JM_NonOfflineAvailable}})), false, {{12, download}}},
        // Nothing virtual can be mounted here: the join mode decides.
        {"virtual", AL::Restore,
         row(1, {{AL::isVirtualSpace, true}, {AL::DefaultJoinMode, CSpace::JM_NonOfflineAvailable}}), false,
         {{12, download}}},
        {"export", AL::RestoreToPointInTimeForExport, row(1, {{AL::OfflineAvailable, true}}), false, {}},
        {"snapshot preview", AL::RestoreToPointInTime, row(1), false, {{12, download}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_World->account()->m_InboxUser = c.inbox;
        const bool withSnapshot = c.mode == AL::RestoreToPointInTime || c.mode == AL::RestoreToPointInTimeForExport;
        const CChoiceRequest& request = advanced(c.mode, c.item, withSnapshot ? snapshot : CModelData());
        EXPECT_EQ(request.title(), "Advanced Options:");
        ActivateButtons expected{{0, kCancel}};
        expected += c.offers;
        expected += ActivateButtons{
            {11, "Select Space Location"}, {14, "Copy files from backup"}, {15, "Rejoin from scratch"}};
        EXPECT_EQ(CRecordingPresenter::buttonsOf(request), expected);
        answer(0);
    }
}

TEST_F(ActivateSpacesTest, advancedAnswersChangeWhereAndHowTheSpaceComesBack)
{
    ASSERT_TRUE(QDir().mkpath(folder("chosen")));
    auto picker = CAnsweringFolderPicker::install(folder("chosen"));
    struct Case
    {
        int button;
        QString parent;
        QString backupRoot;
        int offlineFlag; // -1: as before
    };
    const Case cases[] = {
        {AL::ChoiceAdvancedSelectSpaceLocation, folder("chosen"), QString(), -1},
        {AL::ChoiceAdvancedCopyFilesFromBackup, folder("old"), folder("chosen"), -1},
        {AL::ChoiceAdvancedOfflineAvailable, folder("old"), QString(), 1},
        {AL::ChoiceAdvancedNonOfflineAvailable, folder("old"), QString(), 0},
    };
    quint32 id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ++id;
        ASSERT_TRUE(addSpace(id));
        advanced(AL::Restore, row(id));
        answer(c.button);
        EXPECT_EQ(phase(id), CSpace::P_RECOVER_BACKUPFS);
        EXPECT_EQ(parentOfRoot(id), c.parent);
        EXPECT_EQ(column(id, "BackupSpaceRoot").toString(), c.backupRoot);
        if (c.offlineFlag >= 0)
            EXPECT_EQ(column(id, "Flags").toInt() & CSpace::SF_OfflineAvailable, c.offlineFlag);
    }
    // Asked for a folder to contain Spaces, from the default Spaces folder.
    EXPECT_EQ(picker->m_Captions, QStringList({"Select location", "Select location"}));
    EXPECT_EQ(picker->m_StartFolders, QStringList({folder("Spaces"), folder("Spaces")}));
    EXPECT_EQ(picker->m_Options, QList<int>({3, 3}));

    // No folder chosen: the action ends there.
    ++id;
    ASSERT_TRUE(addSpace(id));
    picker->m_Answer.clear();
    for (const int button : {int(AL::ChoiceAdvancedSelectSpaceLocation), int(AL::ChoiceAdvancedCopyFilesFromBackup)}) {
        advanced(AL::Restore, row(id));
        answer(button);
        EXPECT_EQ(phase(id), CSpace::P_ACTIVE);
    }
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(ActivateSpacesTest, rejoiningFromScratchTellsFirstAndThenRebuildsFromTheLog)
{
    ASSERT_TRUE(addSpace(1));
    advanced(AL::Restore, row(1));
    m_Presenter->answerChoice(AL::ChoiceAdvancedRebuildFromLog);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    const CAlertRequest info = m_Presenter->alerts().last().request;
    EXPECT_EQ(info.title(), "Info");
    EXPECT_EQ(info.text(), "Rejoining 'S1' from scratch will load all activities synchronized since the creation of "
                           "the Space.\nJoining times may vary depending on size and age of Space.");
    EXPECT_EQ(int(info.buttons()), int(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel));
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel);
    ASSERT_TRUE(settle());
    EXPECT_EQ(phase(1), CSpace::P_ACTIVE);

    advanced(AL::Restore, row(1));
    m_Presenter->answerChoice(AL::ChoiceAdvancedRebuildFromLog);
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(modelsWaitUntil([] { return phase(1) == CSpace::P_RECOVER_BACKUPFS; }, 10000));
    EXPECT_NE(phaseOptions(1) & CSpace::PF_SkipLoadSnapshot, 0);
}

TEST_F(ActivateSpacesTest, deactivatingAsksAndSwitchesTransfersOffWhileAClosedDialogDoesNothing)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    const QString warning = QStringLiteral("Deactivating a Space stops syncing. Already synced files can still be "
                                           "opened. New local changes will not sync until the Space is activated.\n");
    CLogCapture log;
    const CChoiceRequest& one = asked([&] { m_Model->deactivate(row(1)); });
    EXPECT_EQ(one.title(), warning + "Really deactivate Space S1?");
    EXPECT_EQ(CRecordingPresenter::buttonsOf(one), (ActivateButtons{{0, kCancel}, {17, "Deactivate"}}));
    answer(-1);
    EXPECT_EQ(column(1, "TransferEnabled").toInt(), 1);
    EXPECT_EQ(log.count("in file CSpaceListModel"), 0) << log.messages().join('\n').toStdString();

    const CChoiceRequest& two = asked([&] { m_Model->deactivate(CModelDataList{row(1), row(2)}); });
    EXPECT_EQ(two.title(), warning + "Really deactivate 2 Space(s)?");
    answer(AL::ChoiceDeactivate);
    EXPECT_EQ(column(1, "TransferEnabled").toInt(), 0);
    EXPECT_EQ(column(2, "TransferEnabled").toInt(), 0);
}

TEST_F(ActivateSpacesTest, theSelectionMenuOffersTheActionsOfTheListAndTheTrashEmptiesAtOnce)
{
    struct Case
    {
        AL::SpaceFilters filters;
        QString title;
        ActivateButtons buttons;
    };
    const Case cases[] = {
        {AL::ActiveSpaces, QString(),
         {{0, kCancel}, {7, "Toggle Available Offline"}, {17, "Deactivate"}, {2, "Delete"}}},
        {AL::InactiveSpaces, QString(), {{0, kCancel}, {9, "Activate"}, {2, "Delete"}}},
        {AL::ActiveSpaces | AL::InactiveSpaces | AL::HasTrashedPaths,
         "Would you really like to empty the trash of 2 Space(s)?",
         {{0, kCancel}, {18, "Empty Trash"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.filters));
        const std::unique_ptr<CSpaceListModel> model = makeModel(c.filters);
        const CChoiceRequest& request = asked([&] { model->selectionDone(CModelDataList{row(1), row(2)}); });
        EXPECT_EQ(request.title(), c.title);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(request), c.buttons);
        answer(0);
    }
}

TEST_F(ActivateSpacesTest, eachMenuAnswerLeadsToItsActionOnTheListsSelection)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    ASSERT_TRUE(addSpace(3, CSpace::P_ARCHIVED, false));
    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
    m_Model->init();
    ASSERT_TRUE(fetched.wait(30000));
    ASSERT_EQ(m_Model->rowCount(), 3);
    m_Model->selectAll(true, 0);
    ASSERT_EQ(m_Model->getSelectionCount(), 3);

    struct Case
    {
        int button;
        QString next;
    };
    const Case cases[] = {
        {AL::ChoiceActivateOrRestore, "Really activate 3 Space(s)?"},
        {AL::ChoiceDeactivate,
         "Deactivating a Space stops syncing. Already synced files can still be opened. New local changes will not "
         "sync until the Space is activated.\nReally deactivate 3 Space(s)?"},
        {AL::ChoiceDelete, "Really leave 3 Space(s)?"}, // the archived one cannot go on the server
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The menu acts on the list's selection, whatever part of it QML passed.
        asked([&] { m_Model->selectionDone(CModelDataList{row(1)}); });
        const CChoiceRequest& next = asked([&] { m_Presenter->answerChoice(c.button); });
        EXPECT_EQ(next.title(), c.next);
        answer(0);
    }

    // Offline availability is switched for each, each the other way.
    asked([&] { m_Model->selectionDone(CModelDataList{row(1)}); });
    const int flagsBefore1 = column(1, "Flags").toInt();
    const int flagsBefore3 = column(3, "Flags").toInt();
    answer(AL::ChoiceOfflineAvailable);
    EXPECT_NE(column(1, "Flags").toInt() & CSpace::SF_OfflineAvailable, flagsBefore1 & CSpace::SF_OfflineAvailable);
    EXPECT_NE(column(3, "Flags").toInt() & CSpace::SF_OfflineAvailable, flagsBefore3 & CSpace::SF_OfflineAvailable);
}

TEST_F(ActivateSpacesTest, theMenuOfAContactsSpacesRemovesTheContactAfterItsOwnQuestion)
{
    const CModelDataList rows{{{AL::ID, 1}, {AL::AddressUserID, 7}, {AL::AddressUserDisplayName, "Bob"}},
                              {{AL::ID, 2}, {AL::AddressUserID, 7}, {AL::AddressUserDisplayName, "Bob"}}};
    const CChoiceRequest& menu = asked([&] { m_Model->userSpaceSelectionDone(rows); });
    EXPECT_TRUE(menu.title().isEmpty());
    EXPECT_EQ(CRecordingPresenter::buttonsOf(menu), (ActivateButtons{{0, kCancel}, {21, "0x1000000"}}));
    const CChoiceRequest& question = asked([&] { m_Presenter->answerChoice(AL::ChoiceRemoveUser); });
    EXPECT_EQ(question.title(), "Really remove 'Bob' from 2 Space(s)?");
    answer(0);
}

TEST_F(ActivateSpacesTest, answersThatDoNotFitTheQuestionAreReportedAndChangeNothing)
{
    ASSERT_TRUE(addSpace(1));
    const QVariant rows = QVariant::fromValue(CModelDataList{row(1)});
    const QVariant restoreData = QVariant::fromValue(RestoreData{AL::Restore, {row(1)}, CModelData()});
    const QVariant twoRows = QVariant::fromValue(RestoreData{AL::Restore, {row(1), row(1)}, CModelData()});
    const char* const keyCheck =
        "!response.key().isNull() && response.key().isValid() && response.key().canConvert<RestoreData>()";
    struct Case
    {
        const char* slot;
        CChoiceResponse response;
        const char* condition;
    };
    const Case cases[] = {
        {"onActivateOrRestoreChoiceDone", CChoiceResponse(restoreData, AL::ChoiceDeactivate),
         "(response.buttonID() == ChoiceActivateOrRestore) || (response.buttonID() == "
         "ChoiceAdvancedActivateOrRestore)"},
        {"onActivateOrRestoreChoiceDone", CChoiceResponse(rows, AL::ChoiceActivateOrRestore), keyCheck},
        {"onActivateOrRestoreChoiceDone",
         CChoiceResponse(QVariant::fromValue(RestoreData{AL::Restore, {CModelData()}, CModelData()}),
                         AL::ChoiceActivateOrRestore),
         "checkItems(selection)"},
        {"onActivateOrRestoreChoiceDone", CChoiceResponse(twoRows, AL::ChoiceAdvancedActivateOrRestore),
         "selection.count() == 1"},
        {"onAdvancedActivateOrRestoreChoiceDone", CChoiceResponse(restoreData, AL::ChoiceActivateOrRestore),
         "(response.buttonID() == ChoiceAdvancedOfflineAvailable) || (response.buttonID() == "
         "ChoiceAdvancedNonOfflineAvailable) || (response.buttonID() == ChoiceAdvancedSelectSpaceLocation) || "
         "(response.buttonID() == ChoiceAdvancedCopyFilesFromBackup) || (response.buttonID() == "
         "ChoiceAdvancedRebuildFromLog) || (response.buttonID() == ChoiceAdvancedVirtual)"},
        {"onAdvancedActivateOrRestoreChoiceDone", CChoiceResponse(QVariant(), AL::ChoiceAdvancedOfflineAvailable),
         keyCheck},
        {"onAdvancedActivateOrRestoreChoiceDone", CChoiceResponse(twoRows, AL::ChoiceAdvancedOfflineAvailable),
         "selection.count() == 1"},
        {"onDeactivateChoiceDone", CChoiceResponse(rows, AL::ChoiceDelete), "(response.buttonID() == ChoiceDeactivate)"},
        {"onDeactivateChoiceDone", CChoiceResponse(restoreData, AL::ChoiceDeactivate),
         "!response.key().isNull() && response.key().isValid() && response.key().canConvert<CModelDataList>()"},
        {"onSelectionChoiceDone", CChoiceResponse(rows, AL::ChoiceRemoveUser),
         "(response.buttonID() == ChoiceOfflineAvailable) || (response.buttonID() == ChoiceActivateOrRestore) || "
         "(response.buttonID() == ChoiceDeactivate) || (response.buttonID() == ChoiceDelete)"},
        {"onSelectionChoiceDone", CChoiceResponse(QVariant::fromValue(CModelDataList()), AL::ChoiceDeactivate),
         "checkItems(modelDataList)"},
        {"onUserSpaceSelectionChoiceDone", CChoiceResponse(rows, AL::ChoiceDelete),
         "(response.buttonID() == ChoiceRemoveUser)"},
        {"onUserSpaceSelectionChoiceDone", CChoiceResponse(restoreData, AL::ChoiceRemoveUser),
         "checkItems(modelDataList)"},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        log.clear();
        QMetaObject::invokeMethod(m_Model.get(), c.slot, Q_ARG(CChoiceResponse, c.response));
        EXPECT_EQ(log.assertions(c.condition), 1);
    }
    log.clear();
    m_Model->restoreToPointInTime(row(1), CModelData(), false);
    EXPECT_EQ(log.assertions("checkItem(snapshotItem)"), 1);
    m_Model->restore(AL::RestoreToPointInTime, CModelDataList{row(1), row(1)},
                     {{CPitSnapshotListModel::PitSnapshotID, 8}});
    EXPECT_EQ(log.assertions("(mode != RestoreToPointInTime && mode != RestoreToPointInTimeForExport) || "
                             "((selection.count() == 1) && checkItem(snapshotItem))"),
              1);
    for (auto ask : {&CSpaceListModel::selectionDone, &CSpaceListModel::userSpaceSelectionDone})
        (m_Model.get()->*ask)(CModelDataList());
    EXPECT_EQ(log.assertions("checkItems(selection)"), 2);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    EXPECT_EQ(phase(1), CSpace::P_ACTIVE);
}
