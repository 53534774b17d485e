// The choice manager: every request shown, one at a time, in the order
// asked from any thread; buttons as added; each answer once to a receiver
// alive when its choice came on screen, on the receiver's thread.
#include "gui/CNativeDialogs.h"
#include "support/CDialogManagerTest.h"
#include "support/CLogCapture.h"
#include "support/CWorkerThread.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using CTestChoiceManager = CTestDialogManager<CNativeChoiceManager>;

class CChoiceReceiver : public QObject
{
    Q_OBJECT

public:
    QList<CChoiceResponse> answers;
    QList<QThread*> threads;

public slots:
    void onChoice(const CChoiceResponse& response)
    {
        answers.append(response);
        threads.append(QThread::currentThread());
    }
};

CChoiceRequest choiceFor(QObject* receiver, const QString& title, const QVariant& key)
{
    CChoiceRequest request;
    request.setTitle(title);
    request.setKey(key);
    request.addButton(QStringLiteral("Go"), CNativeButtonDialog::AcceptRole, 7);
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.setReceiver(receiver);
    request.setMember(SLOT(onChoice(CChoiceResponse)));
    return request;
}

using ChoiceManager = CDialogManagerTest<CNativeChoiceManager>;

} // namespace

TEST_F(ChoiceManager, choicesFromAnyThreadAreShownOneAtATimeEqualOnesTooAndAnsweredInTurn)
{
    CChoiceReceiver receiver;
    const CChoiceRequest same = choiceFor(&receiver, "same", QStringList{"a", "b"});
    runOnWorkerThread([&] { manager.showChoice(same); });
    runOnWorkerThread([&] { manager.showChoice(same); });
    manager.showChoice(choiceFor(&receiver, "third", 3));

    ASSERT_TRUE(presenter->waitForChoices(1));
    QTest::qWait(20); // the others wait their turn
    ASSERT_EQ(presenter->choices().size(), 1);
    EXPECT_EQ(CRecordingPresenter::buttonsOf(presenter->choices()[0].request),
              (QList<QPair<int, QString>>{{7, "Go"}, {0, "0x10000000"}}));
    presenter->answerChoice(7);
    presenter->answerChoice(0); // a second answer to the same choice is ignored
    ASSERT_TRUE(presenter->waitForChoices(2));
    EXPECT_EQ(presenter->choices()[1].request.title(), "same");
    presenter->answerChoice(0);
    ASSERT_TRUE(presenter->waitForChoices(3));
    presenter->answerChoice(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.answers.size() == 3; }, 10000));
    QTest::qWait(20);

    ASSERT_EQ(receiver.answers.size(), 3);
    EXPECT_EQ(receiver.answers[0].key(), QVariant(QStringList{"a", "b"}));
    EXPECT_EQ(receiver.answers[0].buttonID(), 7);
    EXPECT_EQ(receiver.answers[1].key(), QVariant(QStringList{"a", "b"}));
    EXPECT_EQ(receiver.answers[1].buttonID(), 0);
    EXPECT_EQ(receiver.answers[2].key(), QVariant(3));
    EXPECT_EQ(receiver.answers[2].buttonID(), 7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presenter->choices()[2].shown; }, 10000));
}

TEST_F(ChoiceManager, buttonsKeepTheOrderAddedStandardAndCustomMixedWithTheirIdsAndRoles)
{
    CChoiceRequest request;
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.addButton(QStringLiteral("Keep"), CNativeButtonDialog::NonDestructiveRole, 1);
    request.addButton(CNativeButtonDialog::Delete, 2);
    request.addButton(QStringLiteral("Again"), CNativeButtonDialog::AcceptRole, 2); // IDs are not checked
    manager.showChoice(request);
    ASSERT_TRUE(presenter->waitForChoices(1));
    const QList<CRecordingPresenter::Button> buttons =
        CRecordingPresenter::buttonRecords(presenter->choices()[0].request);
    EXPECT_EQ(CRecordingPresenter::buttonsOf(presenter->choices()[0].request),
              (QList<QPair<int, QString>>{{0, "0x10000000"}, {1, "Keep"}, {2, "0x2000000"}, {2, "Again"}}));
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[1].role, CNativeButtonDialog::NonDestructiveRole);
    EXPECT_EQ(buttons[3].role, CNativeButtonDialog::AcceptRole);
    presenter->answerChoice(0);

    // The records' and the answer's defaults.
    EXPECT_EQ(CChoiceRequest::StandardButton().id, -1);
    EXPECT_EQ(CChoiceRequest::CustomButton().role, CNativeButtonDialog::InvalidRole);
    EXPECT_EQ(CChoiceResponse().dialogCode(), CNativeButtonDialog::Rejected);
    EXPECT_EQ(CChoiceResponse().buttonID(), -1);
    EXPECT_EQ(CChoiceResponse(CChoiceInfo()).buttonID(), -1);
}

TEST_F(ChoiceManager, theAnswerRunsOnTheReceiversThread)
{
    QThread fetch;
    fetch.setObjectName("FETCH");
    fetch.start();
    auto* receiver = new CChoiceReceiver;
    receiver->moveToThread(&fetch);
    QMetaObject::invokeMethod(receiver, [&] { manager.showChoice(choiceFor(receiver, "t", 1)); });
    ASSERT_TRUE(presenter->waitForChoices(1));
    presenter->answerChoice(7);
    QList<QThread*> threads;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QMetaObject::invokeMethod(receiver, [&] { threads = receiver->threads; }, Qt::BlockingQueuedConnection);
            return !threads.isEmpty();
        },
        10000));
    EXPECT_EQ(threads, QList<QThread*>{&fetch});
    QMetaObject::invokeMethod(receiver, [receiver] { delete receiver; }, Qt::BlockingQueuedConnection);
    fetch.quit();
    fetch.wait();
}

TEST_F(ChoiceManager, aChoiceForAGoneReceiverIsStillShownItsAnswerGoesNowhereAndTheNextComes)
{
    auto* gone = new CChoiceReceiver;
    CChoiceReceiver stays;
    manager.showChoice(choiceFor(&stays, "first", 1));
    manager.showChoice(choiceFor(gone, "gone", 2));
    manager.showChoice(choiceFor(&stays, "last", 3));
    ASSERT_TRUE(presenter->waitForChoices(1));
    delete gone;
    presenter->answerChoice(7);
    ASSERT_TRUE(presenter->waitForChoices(2));
    EXPECT_EQ(presenter->choices()[1].request.title(), "gone");
    presenter->answerChoice(7);
    ASSERT_TRUE(presenter->waitForChoices(3));
    presenter->answerChoice(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stays.answers.size() == 2; }, 10000));
    EXPECT_EQ(stays.answers[0].key(), QVariant(1));
    EXPECT_EQ(stays.answers[1].key(), QVariant(3));
    EXPECT_EQ(stays.answers[1].buttonID(), 0);
}

TEST_F(ChoiceManager, aMemberNamingNoSlotIsWarnedAboutAndTheChoiceStillShown)
{
    CLogCapture log;
    CChoiceReceiver receiver;
    CChoiceRequest request = choiceFor(&receiver, "t", 1);
    request.setMember(SLOT(onChoiceDone(CChoiceResponse)));
    manager.showChoice(request);
    ASSERT_TRUE(presenter->waitForChoices(1));
    EXPECT_EQ(log.count("No such slot"), 1) << log.messages().join('\n').toStdString();
    presenter->answerChoice(7);
    QTest::qWait(20);
    EXPECT_TRUE(receiver.answers.isEmpty());
}

TEST_F(ChoiceManager, withoutDialogsOneWarningIsLoggedAndEveryChoiceIsAnsweredAsCancelled)
{
    CNativeDialogPresenterService::install(std::make_shared<CNoNativeDialogPresenter>());
    CLogCapture log;
    CChoiceReceiver receiver;
    manager.showChoice(choiceFor(&receiver, "unseen", 1));
    manager.showChoice(choiceFor(&receiver, "unseen too", 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.answers.size() == 2; }, 10000));
    EXPECT_EQ(log.withTag("[Warning]").size(), 1);
    EXPECT_EQ(receiver.answers[1].key(), QVariant(2));
    EXPECT_EQ(receiver.answers[1].buttonID(), -1);
}

TEST_F(ChoiceManager, releaseDeletesTheChoiceOnScreenAndAnswersNoneOfTheWaiting)
{
    CChoiceReceiver receiver;
    auto* released = new CTestChoiceManager;
    released->showChoice(choiceFor(&receiver, "shown", 1));
    released->showChoice(choiceFor(&receiver, "waiting", 2));
    ASSERT_TRUE(presenter->waitForChoices(1));
    QPointer<QObject> onScreen = presenter->choices()[0].shown;
    ASSERT_FALSE(onScreen.isNull());
    delete released;
    EXPECT_TRUE(onScreen.isNull());
    presenter->answerChoice(7); // too late: nobody listens
    QTest::qWait(50);
    EXPECT_TRUE(receiver.answers.isEmpty());
    EXPECT_EQ(presenter->choices().size(), 1);
}

#include "CNativeChoiceManager_test.moc"
