// Leaving and deleting Spaces and emptying their trash: which questions are
// asked, which Spaces change phase, and the account password of Spaces under
// data retention.
#include "models/CSpaceListModel.h"

#include "RegServerCom/CRegServer.h"
#include "core/CNetworkState.h"
#include "models/CAccountPassword.h"
#include "models/CModelDataFetcherController.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using RL = CSpaceListModel;
using RemoveButtons = QList<QPair<int, QString>>;

class RemoveSpacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        qRegisterMetaType<DeleteOptions>("DeleteOptions");
        CNetworkState::instance();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        m_Model = std::make_unique<CSpaceListModel>(RL::ActiveSpaces | RL::InactiveSpaces, false,
                                                    CAbstractListModel::SortSettingsID(0), QStringLiteral("space"));
    }
    void TearDown() override
    {
        m_Model.reset();
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    bool addSpace(quint32 id, int phase = 5, quint32 rights = 0x7FF)
    {
        return m_World->addSpace(id, {{"OriginalName", name(id)},
                                      {"LocalUser", 10 + id * 100},
                                      // The owner counts as administrator.
                                      {"SpaceOwner", rights == 0x7FF ? 10 + id * 100 : 1},
                                      {"Phase", phase}}) &&
               m_World->addMember(id, 10 + id * 100, QStringLiteral("alice"), rights, 0, QString());
    }
    static QString name(quint32 id) { return QStringLiteral("S%1").arg(id); }
    static CModelData row(quint32 id, bool retention = false)
    {
        return {{RL::ID, id}, {RL::Name, name(id)}, {RL::RootFileId, 1}, {RL::DataRetentionEnabled, retention}};
    }
    static int phase(quint32 id) { return CTestSpaces::scalar("SELECT Phase FROM tbl_space WHERE ID = ?", {id}).toInt(); }
    static bool phaseBecomes(quint32 id, int expected)
    {
        return QTest::qWaitFor([&] { return phase(id) == expected; }, 10000);
    }
    // Waits until FETCH has served everything posted before.
    static bool drainRemoveFetch() { return drainFetch(10000); }
    const CChoiceRequest& lastChoice() const { return m_Presenter->choices().last().request; }
    void setAccountPassword(const QString& password, bool upperCase)
    {
        const QString hash = CRegServer::instance()->getMD6Hash(password);
        CRegServer::instance()->setLocalUserPasswordMD5(upperCase ? hash.toUpper() : hash);
    }
    void typePassword(const QString& password)
    {
        m_Presenter->answerAlert(CNativeButtonDialog::Ok, {{CNativeAlertDialog::Password, password}});
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CSpaceListModel> m_Model;
};

} // namespace

TEST_F(RemoveSpacesTest, aSpaceThatCannotBeDeletedOnTheServerIsOnlyLeftAndLeavingAsksNoPassword)
{
    // Archived; may not delete finally.
    ASSERT_TRUE(addSpace(1, 16));
    ASSERT_TRUE(addSpace(2, 5, 0x3));
    for (quint32 id : {1u, 2u}) {
        SCOPED_TRACE(id);
        const int before = phase(id);
        const int shown = m_Presenter->choices().size();
        m_Model->removeSpace(row(id, true));
        ASSERT_TRUE(m_Presenter->waitForChoices(shown + 1));
        EXPECT_EQ(lastChoice().title(), QStringLiteral("Really leave Space %1?").arg(name(id)));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (RemoveButtons{{0, "0x10000000"}, {2, "Leave Space(s)"}}));
        EXPECT_EQ(CRecordingPresenter::buttonRecords(lastChoice()).last().role, CNativeButtonDialog::DestructiveRole);
        m_Presenter->answerChoice(RL::ChoiceDelete);
        ASSERT_TRUE(QTest::qWaitFor([&] { return phase(id) != before; }, 10000));
        EXPECT_EQ(phase(id), 14);
    }
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(RemoveSpacesTest, theTargetChoiceLeadsToTheConfirmationOfItsTargetNamedOrCounted)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    struct Case
    {
        CModelDataList rows;
        int target;
        QString targetTitle;
        QString title;
        QString button;
    };
    const Case cases[] = {
        {{row(1)}, RL::ChoiceLocally, "Delete Space S1", "Really leave Space S1?", "Leave Space"},
        {{row(1), row(2)}, RL::ChoiceLocally, "Delete 2 Space(s)", "Really leave 2 Space(s)?", "Leave Spaces"},
        {{row(1)}, RL::ChoiceOnServer, "Delete Space S1", "Really delete Space S1?", "Delete Space on Server"},
        {{row(1), row(2)}, RL::ChoiceOnServer, "Delete 2 Space(s)", "Really delete 2 Space(s)?",
         "Delete Spaces on Server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const int shown = m_Presenter->choices().size();
        m_Model->removeSpace(c.rows);
        ASSERT_TRUE(m_Presenter->waitForChoices(shown + 1));
        EXPECT_EQ(lastChoice().title(), c.targetTitle);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()),
                  (RemoveButtons{{0, "0x10000000"},
                                 {3, c.rows.size() == 1 ? "Leave Space" : "Leave Spaces"},
                                 {4, "Delete On Server"}}));
        m_Presenter->answerChoice(c.target);
        ASSERT_TRUE(m_Presenter->waitForChoices(shown + 2));
        EXPECT_EQ(lastChoice().title(), c.title);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (RemoveButtons{{0, "0x10000000"}, {2, c.button}}));
        m_Presenter->answerChoice(0); // Cancel ends without a trace
        ASSERT_TRUE(drainRemoveFetch());
    }
    EXPECT_EQ(phase(1), 5);
    EXPECT_EQ(phase(2), 5);
}

// Escape (the question closed without a button) is a cancel like Cancel
// itself, on the question of the target and on the confirmation after it:
// no Space changes and nothing is logged as a fault.
TEST_F(RemoveSpacesTest, escapeOnEitherQuestionCancelsSilently)
{
    ASSERT_TRUE(addSpace(1));
    CLogCapture log;
    for (const bool onConfirmation : {false, true}) {
        SCOPED_TRACE(onConfirmation);
        const int shown = m_Presenter->choices().size();
        m_Model->removeSpace(row(1));
        ASSERT_TRUE(m_Presenter->waitForChoices(shown + 1));
        if (onConfirmation) {
            m_Presenter->answerChoice(RL::ChoiceOnServer);
            ASSERT_TRUE(m_Presenter->waitForChoices(shown + 2));
        }
        m_Presenter->answerChoice(-1);
        ASSERT_TRUE(drainRemoveFetch());
        EXPECT_EQ(m_Presenter->choices().size(), shown + (onConfirmation ? 2 : 1));
    }
    EXPECT_EQ(phase(1), 5);
    EXPECT_EQ(log.assertions(), 0) << log.messages().join('\n').toStdString();
}

TEST_F(RemoveSpacesTest, deletingOnTheServerSendsFreeSpacesAtOnceAndAsksThePasswordOfARetainedOneUntilRight)
{
    for (quint32 id : {1u, 2u, 3u})
        ASSERT_TRUE(addSpace(id));
    setAccountPassword("right horse", true);
    CLogCapture log;

    m_Model->removeSpace(CModelDataList{row(1), row(2, true), row(3)});
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    m_Presenter->answerChoice(RL::ChoiceOnServer);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    m_Presenter->answerChoice(RL::ChoiceDelete);

    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    ASSERT_TRUE(phaseBecomes(1, 18));
    ASSERT_TRUE(phaseBecomes(3, 18));
    EXPECT_EQ(phase(2), 5);
    const CAlertRequest prompt = m_Presenter->alerts()[0].request;
    EXPECT_EQ(prompt.style(), CNativeAlertDialog::PasswordInput);
    EXPECT_EQ(prompt.title(), "Account Password required for Space: S2");
    EXPECT_EQ(prompt.text(), "Enter Password:");
    EXPECT_EQ(int(prompt.buttons()), 0x10000001);

    typePassword("wrong horse");
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    // The same prompt, no error text.
    const CAlertRequest again = m_Presenter->alerts()[1].request;
    EXPECT_EQ(again.style(), prompt.style());
    EXPECT_EQ(again.title(), prompt.title());
    EXPECT_EQ(again.text(), prompt.text());
    EXPECT_EQ(again.buttons(), prompt.buttons());
    ASSERT_TRUE(drainRemoveFetch());
    EXPECT_EQ(phase(2), 5);

    typePassword("right horse");
    ASSERT_TRUE(phaseBecomes(2, 18));
    EXPECT_EQ(m_Presenter->alerts().size(), 2);
    EXPECT_EQ(log.assertions("ok"), 0);
    EXPECT_EQ(log.assertions("CSpaceActionValidator(item[ID].toUInt()).rightSpaceDeleteFinally()"), 0);
    EXPECT_EQ(log.count("horse"), 0); // the typed text is never logged
}

TEST_F(RemoveSpacesTest, cancellingThePasswordPromptLeavesTheSpace)
{
    ASSERT_TRUE(addSpace(1));
    setAccountPassword("pw", false);
    m_Model->removeSpace(row(1, true));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    m_Presenter->answerChoice(RL::ChoiceOnServer);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    m_Presenter->answerChoice(RL::ChoiceDelete);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel, {{CNativeAlertDialog::Password, "pw"}});
    ASSERT_TRUE(drainRemoveFetch());
    QTest::qWait(50);
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
    EXPECT_EQ(phase(1), 5);
}

TEST_F(RemoveSpacesTest, aRefusedRowIsReportedAndTheNextRowsAreStillDeleted)
{
    // The rights changed between the question and the answer.
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2, 5, 0x3));
    ASSERT_TRUE(addSpace(3));
    CLogCapture log;
    const DeleteOptions options(RL::ChoiceOnServer, {row(1), row(2), row(3), row(99)});
    QMetaObject::invokeMethod(m_Model.get(), "onDeleteChoiceDone",
                              Q_ARG(CChoiceResponse, CChoiceResponse(QVariant::fromValue(options), RL::ChoiceDelete)));
    ASSERT_TRUE(phaseBecomes(3, 18));
    ASSERT_TRUE(drainRemoveFetch());
    EXPECT_EQ(phase(1), 18);
    EXPECT_EQ(phase(2), 5);
    // Space 2 and the unknown Space 99.
    EXPECT_EQ(log.assertions("CSpaceActionValidator(item[ID].toUInt()).rightSpaceDeleteFinally()"), 2);
}

TEST_F(RemoveSpacesTest, answersThatDoNotFitTheQuestionAreReportedAndChangeNothing)
{
    ASSERT_TRUE(addSpace(1));
    CLogCapture log;
    struct Case
    {
        const char* slot;
        CChoiceResponse response;
        const char* condition;
    };
    const QVariant rows = QVariant::fromValue(CModelDataList{row(1)});
    const Case cases[] = {
        {"onDeleteTargetChoiceDone", CChoiceResponse(rows, RL::ChoiceDelete),
         "(response.buttonID() == ChoiceLocally) || (response.buttonID() == ChoiceOnServer)"},
        {"onDeleteTargetChoiceDone", CChoiceResponse(QVariant(), RL::ChoiceLocally),
         "!response.key().isNull() && response.key().isValid() && response.key().canConvert<CModelDataList>()"},
        {"onDeleteChoiceDone", CChoiceResponse(rows, RL::ChoiceDelete),
         "!response.key().isNull() && response.key().isValid() && response.key().canConvert<DeleteOptions>()"},
        {"onDeleteChoiceDone",
         CChoiceResponse(QVariant::fromValue(DeleteOptions(RL::ChoiceLocally, {CModelData()})), RL::ChoiceDelete),
         "checkItems(deleteOptions.second)"},
        {"onEmptyTrashConfirmationDone", CChoiceResponse(rows, RL::ChoiceDelete),
         "(response.buttonID() == ChoiceEmptyTrashConfirmed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        log.clear();
        QMetaObject::invokeMethod(m_Model.get(), c.slot, Q_ARG(CChoiceResponse, c.response));
        EXPECT_EQ(log.assertions(c.condition), 1);
    }
    m_Model->removeSpace(CModelDataList());
    EXPECT_EQ(log.assertions("checkItems(selection)"), 1);
    ASSERT_TRUE(drainRemoveFetch());
    QTest::qWait(50);
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_EQ(phase(1), 5);
}

TEST_F(RemoveSpacesTest, emptyingTheTrashAsksOnceThenThePasswordOfEachRetainedSpaceInTurn)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    m_Model->emptyTrash(CModelDataList{row(1, true), row(2, true)});
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(lastChoice().title(), "Would you really like to empty the trash of 2 Space(s)?");
    EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (RemoveButtons{{0, "0x10000000"}, {18, "Empty Trash"}}));
    m_Presenter->answerChoice(RL::ChoiceEmptyTrashConfirmed);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts()[0].request.title(), "Account Password required for Space: S1");
    QTest::qWait(50); // one prompt at a time
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel);
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts()[1].request.title(), "Account Password required for Space: S2");

    m_Model->emptyTrash(row(1));
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    EXPECT_EQ(lastChoice().title(), "Would you really like to empty the trash of Space S1?");

    // Both managers wait for the questions still open; closing them leaves
    // the managers free for the tests after this one.
    m_Presenter->answerChoice(0);
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel);
    QCoreApplication::processEvents();
}

TEST(AccountPassword, matchesTheStoredHashInAnyLetterCaseAndWipesTheTypedText)
{
    CTestSettings settings;
    CRegServer* account = CRegServer::instance();
    const QString hash = account->getMD6Hash("right horse");
    struct Case
    {
        QString stored;
        QString typed;
        bool matches;
    };
    const Case cases[] = {
        {hash.toLower(), "right horse", true},
        {hash.toUpper(), "right horse", true},
        {hash, "Right horse", false},
        {hash, "", false},
        {QString(), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        account->setLocalUserPasswordMD5(c.stored);
        QString typed = c.typed;
        EXPECT_EQ(accountPasswordMatches(typed), c.matches);
        EXPECT_TRUE(typed.isEmpty());
    }
    account->setLocalUserPasswordMD5(QString());
}
