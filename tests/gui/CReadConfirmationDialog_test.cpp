// The read-confirmation question: one "Confirm read" per gathered version
// with the file's name as typed, Cancel offered while more wait, the
// confirmed versions stored with one open time and their Space's task
// scheduled once, Cancel and opened versions storing nothing, confirming
// without asking, and confirmations that survive a failed store.
#include "CConfirmReadWorld.h"

#include "core/CTask.h"
#include "kernel/CSwitchBoard.h"

#include "support/CLogCapture.h"

#include <QPointer>
#include <QSignalSpy>

namespace {

// FETCH ends after the last test, as it does when the program quits.
class CReadConfirmationFetchEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { CModelDataFetcherController::destroy(); }
};

[[maybe_unused]] ::testing::Environment* const g_ReadConfirmationFetchEnvironment =
    ::testing::AddGlobalTestEnvironment(new CReadConfirmationFetchEnvironment);

class ReadConfirmationDialog : public ConfirmReadWorld
{
protected:
    void SetUp() override
    {
        ConfirmReadWorld::SetUp();
        ASSERT_TRUE(addFile(2, 0, QStringLiteral("/"), QStringLiteral("plan.txt")));
        ASSERT_TRUE(addFile(3, 0, QStringLiteral("/"), QStringLiteral("notes.txt")));
        // A member's name that is markup: it must stay text.
        ASSERT_TRUE(addFile(4, 0, QStringLiteral("/"), m_Markup));
    }
    // Waits until the dialog has finished (count times in all).
    static bool waitFinished(QSignalSpy& finished, int count = 1)
    {
        return modelsWaitUntil([&] { return finished.count() >= count; }, 10000);
    }

    const QString m_Markup = QStringLiteral("<img src=\"http://127.0.0.1:9/x\">");
    CReadConfirmationDialog m_Dialog{nullptr, false};
};

} // namespace

// Yes, No, Yes: Cancel is offered until the last question; the first and
// third version share one open time, the second stays unopened, and the
// Space's task is scheduled once.
TEST_F(ReadConfirmationDialog, eachVersionIsAskedOnceAndTheConfirmedOnesShareOneOpenTime)
{
    QSignalSpy finished(&m_Dialog, &CReadConfirmationDialog::finished);
    QSignalSpy changed(CSwitchBoard::instance(), &CSwitchBoard::versionEntryChanged);
    CLogCapture log(CLog::LL_Debug);
    m_Dialog.addVersion(versionOf(2));
    m_Dialog.addVersions({versionOf(3), versionOf(2), versionOf(4)});
    m_Dialog.process(true);

    using B = CNativeButtonDialog;
    const struct
    {
        B::StandardButton answer;
        quint32 file;
        QString name;
        B::StandardButtons offered;
    } steps[] = {
        {B::Yes, 2, QStringLiteral("plan.txt"), B::Yes | B::No | B::Cancel},
        {B::No, 3, QStringLiteral("notes.txt"), B::Yes | B::No | B::Cancel},
        {B::Yes, 4, m_Markup, B::Yes | B::No},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file);
        ASSERT_TRUE(answer(step.answer));
        const CAlertRequest& asked = question(index++);
        EXPECT_EQ(asked.title(), QStringLiteral("Confirm read"));
        EXPECT_EQ(asked.text(), step.name);
        EXPECT_FALSE(asked.richText());
        EXPECT_EQ(asked.buttons(), step.offered);
        EXPECT_EQ(asked.key(), QVariant(uint(versionOf(step.file))));
    }
    ASSERT_TRUE(waitFinished(finished));
    EXPECT_EQ(m_Presenter->alerts().size(), 3);
    EXPECT_EQ(openTime(versionOf(2)), fixedNowStored());
    EXPECT_EQ(openTime(versionOf(3)), 0.0);
    EXPECT_EQ(openTime(versionOf(4)), fixedNowStored());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(log.count(QStringLiteral("scheduleReadConfirmationTaskAsap")), 1);
    EXPECT_TRUE(m_Dialog.versionsToAsk().isEmpty());
    EXPECT_TRUE(m_Dialog.confirmedVersions().isEmpty());
    // The item cache shows what was stored.
    EXPECT_EQ(CGuiItemCache::instance()->getVersion(versionOf(2), true).getOpenTimeDouble(), fixedNowStored());
}

TEST_F(ReadConfirmationDialog, cancelOnTheFirstQuestionStoresNothingAndFinishes)
{
    QSignalSpy finished(&m_Dialog, &CReadConfirmationDialog::finished);
    m_Dialog.addVersions({versionOf(2), versionOf(3), versionOf(4)});
    m_Dialog.process();
    ASSERT_TRUE(answer(CNativeButtonDialog::Cancel));
    ASSERT_TRUE(waitFinished(finished));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
    for (quint32 file : {2u, 3u, 4u})
        EXPECT_EQ(openTime(versionOf(file)), 0.0) << file;
    EXPECT_TRUE(m_Dialog.versionsToAsk().isEmpty());
}

TEST_F(ReadConfirmationDialog, aVersionOpenedMeanwhileIsSkippedWithoutAQuestion)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET OpenTime = 5.0e11 WHERE ID = ?"),
                                  {versionOf(2)}));
    QSignalSpy finished(&m_Dialog, &CReadConfirmationDialog::finished);
    m_Dialog.addVersions({versionOf(2), versionOf(3)});
    m_Dialog.process();
    ASSERT_TRUE(answer(CNativeButtonDialog::Yes));
    ASSERT_TRUE(waitFinished(finished));
    ASSERT_EQ(m_Presenter->alerts().size(), 1);
    EXPECT_EQ(question(0).text(), QStringLiteral("notes.txt"));
    // The last one asked about: no Cancel.
    EXPECT_EQ(question(0).buttons(), CNativeButtonDialog::Yes | CNativeButtonDialog::No);
    EXPECT_EQ(openTime(versionOf(2)), 5.0e11);
    EXPECT_EQ(openTime(versionOf(3)), fixedNowStored());
}

// Without asking every gathered version not yet opened is stored; with
// nothing gathered nothing happens, not even finished().
TEST_F(ReadConfirmationDialog, withoutAskingTheGatheredVersionsAreStoredAndNothingGatheredDoesNothing)
{
    QSignalSpy finished(&m_Dialog, &CReadConfirmationDialog::finished);
    for (bool askUser : {true, false})
        m_Dialog.process(askUser);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(finished.count(), 0);

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET OpenTime = 5.0e11 WHERE ID = ?"),
                                  {versionOf(4)}));
    m_Dialog.addVersions({versionOf(2), versionOf(3), versionOf(4)});
    m_Dialog.process(false);
    ASSERT_TRUE(waitFinished(finished));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    EXPECT_EQ(openTime(versionOf(2)), fixedNowStored());
    EXPECT_EQ(openTime(versionOf(3)), fixedNowStored());
    EXPECT_EQ(openTime(versionOf(4)), 5.0e11);
}

// A store the database refuses loses no confirmation: finished() still
// comes, the versions wait in the confirmed list, and the next process()
// stores them without asking again.
TEST_F(ReadConfirmationDialog, confirmationsOfAFailedStoreAreStoredByTheNextProcess)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER refuse_open_time BEFORE UPDATE OF OpenTime ON "
                                                 "tbl_version BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QSignalSpy finished(&m_Dialog, &CReadConfirmationDialog::finished);
    m_Dialog.addVersions({versionOf(2), versionOf(3)});
    m_Dialog.process();
    ASSERT_TRUE(answer(CNativeButtonDialog::Yes));
    ASSERT_TRUE(answer(CNativeButtonDialog::Yes));
    ASSERT_TRUE(waitFinished(finished));
    EXPECT_EQ(openTime(versionOf(2)), 0.0);
    EXPECT_EQ(openTime(versionOf(3)), 0.0);
    EXPECT_EQ(m_Dialog.confirmedVersions(), (QList<quint32>{versionOf(2), versionOf(3)}));

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER refuse_open_time")));
    m_Dialog.process();
    ASSERT_TRUE(waitFinished(finished, 2));
    EXPECT_EQ(m_Presenter->alerts().size(), 2);
    EXPECT_EQ(openTime(versionOf(2)), fixedNowStored());
    EXPECT_EQ(openTime(versionOf(3)), fixedNowStored());
    EXPECT_TRUE(m_Dialog.confirmedVersions().isEmpty());
}

TEST_F(ReadConfirmationDialog, aSelfDeletingDialogIsGoneAfterFinishedAndRefusesNoVersion)
{
    CLogCapture log;
    QPointer<CReadConfirmationDialog> dialog(new CReadConfirmationDialog(nullptr, true));
    dialog->addVersion(0);
    dialog->addVersions({});
    EXPECT_EQ(log.assertions(QStringLiteral("versionID")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("!versionIDs.isEmpty()")), 1);
    EXPECT_TRUE(dialog->versionsToAsk().isEmpty());

    QSignalSpy finished(dialog.data(), &CReadConfirmationDialog::finished);
    dialog->addVersion(versionOf(2));
    dialog->process();
    ASSERT_TRUE(answer(CNativeButtonDialog::No));
    ASSERT_TRUE(modelsWaitUntil([&] { return dialog.isNull(); }, 10000));
    EXPECT_EQ(finished.count(), 1);
}

// While the program quits, no question is put and finished() comes alone.
TEST_F(ReadConfirmationDialog, whileTheProgramQuitsNothingIsAskedOrStored)
{
    const int state = CTask::s_AppState.load();
    CTask::s_AppState.store(CTask::AS_Running + 1);
    QSignalSpy finished(&m_Dialog, &CReadConfirmationDialog::finished);
    m_Dialog.addVersion(versionOf(2));
    m_Dialog.process(false);
    const bool done = waitFinished(finished);
    CTask::s_AppState.store(state);
    ASSERT_TRUE(done);
    EXPECT_EQ(openTime(versionOf(2)), 0.0);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}
