// The alert and choice managers: one dialog at a time, answers on the GUI
// thread to living receivers only, and a program without dialogs that does
// not stall; the folder picker's default.
#include "gui/CNativeDialogs.h"
#include "gui/CScreenManager.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestSettings.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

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
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.addButton(QStringLiteral("Go"), CNativeButtonDialog::AcceptRole, 7);
    request.setReceiver(receiver);
    request.setMember(SLOT(onChoice(CChoiceResponse)));
    return request;
}

class NativeDialogs : public ::testing::Test
{
protected:
    void TearDown() override { CNativeDialogPresenterService::install(nullptr); }
    std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();
};

} // namespace

TEST_F(NativeDialogs, choicesFromAnyThreadAreShownOneAtATimeAndAnsweredOnTheGuiThread)
{
    CChoiceReceiver receiver;
    QThread worker;
    worker.start();
    CNativeChoiceManager::instance()->showChoice(choiceFor(&receiver, "first", QStringList{"a", "b"}));
    CNativeChoiceManager::instance()->showChoice(choiceFor(&receiver, "second", 42));
    // The same from a second thread must queue, not show at once.
    QObject* onWorker = new QObject;
    onWorker->moveToThread(&worker);
    QMetaObject::invokeMethod(onWorker, [&receiver] {
        CNativeChoiceManager::instance()->showChoice(choiceFor(&receiver, "third", 3));
    });

    ASSERT_TRUE(presenter->waitForChoices(1));
    QTest::qWait(50); // the others are queued behind, not shown
    ASSERT_EQ(presenter->choices().size(), 1);
    EXPECT_EQ(presenter->choices()[0].request.title(), "first");
    EXPECT_EQ(CRecordingPresenter::buttonsOf(presenter->choices()[0].request),
              (QList<QPair<int, QString>>{{0, "0x10000000"}, {7, "Go"}}));

    presenter->answerChoice(7);
    presenter->answerChoice(0); // a second answer to the same dialog is ignored
    ASSERT_TRUE(presenter->waitForChoices(2));
    presenter->answerChoice(0);
    ASSERT_TRUE(presenter->waitForChoices(3));
    presenter->answerChoice(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.answers.size() == 3; }, 10000));

    EXPECT_EQ(receiver.answers[0].key(), QVariant(QStringList{"a", "b"}));
    EXPECT_EQ(receiver.answers[0].buttonID(), 7);
    EXPECT_EQ(receiver.answers[1].key(), QVariant(42));
    EXPECT_EQ(receiver.answers[1].buttonID(), 0);
    EXPECT_EQ(receiver.answers[2].key(), QVariant(3));
    for (QThread* thread : receiver.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    worker.quit();
    worker.wait();
    delete onWorker;
}

TEST_F(NativeDialogs, anAnswerForAGoneReceiverIsDroppedAndTheNextChoiceStillComes)
{
    auto* gone = new CChoiceReceiver;
    CChoiceReceiver stays;
    bool continued = false;
    CNativeChoiceManager::instance()->showChoice(choiceFor(gone, "gone", 1));
    CChoiceRequest withContinuation = choiceFor(&stays, "continuation", 2);
    withContinuation.setContinuation([&](const CChoiceResponse& response) { continued = response.buttonID() == 7; });
    CNativeChoiceManager::instance()->showChoice(withContinuation);

    ASSERT_TRUE(presenter->waitForChoices(1));
    delete gone;
    presenter->answerChoice(7);
    ASSERT_TRUE(presenter->waitForChoices(2));
    presenter->answerChoice(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued; }, 10000));
    EXPECT_TRUE(stays.answers.isEmpty()); // a continuation replaces the slot
}

TEST_F(NativeDialogs, aSlotThatDoesNotExistIsReportedNotCalled)
{
    CLogCapture log;
    CChoiceReceiver receiver;
    CChoiceRequest request = choiceFor(&receiver, "t", 1);
    request.setMember(SLOT(onChoiceDone(CChoiceResponse)));
    CNativeChoiceManager::instance()->showChoice(request);
    ASSERT_TRUE(presenter->waitForChoices(1));
    presenter->answerChoice(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.assertions() == 1; }, 10000));
    EXPECT_TRUE(receiver.answers.isEmpty());
}

TEST_F(NativeDialogs, anEqualQueuedAlertIsDroppedAndTheContinuationGetsTheAnswer)
{
    QList<CAlertResponse> responses;
    auto request = [&](const QString& text, int key) {
        CAlertRequest alert;
        alert.setStyle(CNativeAlertDialog::PasswordInput);
        alert.setTitle("T");
        alert.setText(text);
        alert.setKey(key);
        alert.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
        alert.setContinuation([&](const CAlertResponse& response) { responses.append(response); });
        return alert;
    };
    CNativeAlertManager::instance()->showAlert(request("one", 1));
    CNativeAlertManager::instance()->showAlert(request("one", 1)); // dropped
    CNativeAlertManager::instance()->showAlert(request("one", 2)); // another key: kept
    CNativeAlertManager::instance()->showAlertRequest("T2", "two", CNativeButtonDialog::Continue, nullptr);

    ASSERT_TRUE(presenter->waitForAlerts(1));
    EXPECT_EQ(presenter->alerts()[0].request.buttons(), CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    presenter->answerAlert(CNativeButtonDialog::Ok, {{CNativeAlertDialog::Password, "pw"}});
    ASSERT_TRUE(presenter->waitForAlerts(2));
    presenter->answerAlert(CNativeButtonDialog::Cancel);
    ASSERT_TRUE(presenter->waitForAlerts(3));
    presenter->answerAlert(CNativeButtonDialog::Continue); // no continuation: nothing to call
    QTest::qWait(50);

    ASSERT_EQ(presenter->alerts().size(), 3);
    EXPECT_EQ(presenter->alerts()[2].request.title(), "T2");
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses[0].button(), CNativeButtonDialog::Ok);
    EXPECT_EQ(responses[0].textFields().value(CNativeAlertDialog::Password), "pw");
    EXPECT_EQ(responses[0].key(), QVariant(1));
    EXPECT_EQ(responses[1].button(), CNativeButtonDialog::Cancel);
    EXPECT_EQ(responses[1].key(), QVariant(2));
}

TEST_F(NativeDialogs, withoutDialogsNothingIsShownOneWarningIsLoggedAndNothingStalls)
{
    CNativeDialogPresenterService::install(nullptr);
    CLogCapture log;
    CChoiceReceiver receiver;
    CNativeChoiceManager::instance()->showChoice(choiceFor(&receiver, "unseen", 1));
    CNativeAlertManager::instance()->showAlertRequest("unseen", "x", CNativeButtonDialog::Ok, nullptr);
    CNativeChoiceManager::instance()->showChoice(choiceFor(&receiver, "unseen too", 1));
    QTest::qWait(50);
    EXPECT_EQ(log.withTag("[Warning]").size(), 1);

    CNativeDialogPresenterService::install(presenter);
    CNativeChoiceManager::instance()->showChoice(choiceFor(&receiver, "seen", 1));
    ASSERT_TRUE(presenter->waitForChoices(1));
    EXPECT_EQ(presenter->choices()[0].request.title(), "seen");
    EXPECT_TRUE(receiver.answers.isEmpty());
    presenter->answerChoice(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.answers.size() == 1; }, 10000));
}

TEST(ScreenSeams, theFolderPickerWithoutWidgetsAnswersNoFolderAndWarnsAndTestsCanAnswer)
{
    {
        CLogCapture log;
        EXPECT_TRUE(CFolderPickerService::current()->getExistingDirectory("Choose", "/tmp", 0).isEmpty());
        EXPECT_EQ(log.withTag("[Warning]").size(), 1);
    }
    auto picker = CAnsweringFolderPicker::install("/tmp/x");
    EXPECT_EQ(CFolderPickerService::current()->getExistingDirectory("Choose", "/tmp", 1), "/tmp/x");
    CFolderPickerService::install(nullptr);

    auto screens = CRecordingScreenCalls::install();
    CScreenManager::showAutoFileDownloadWarning(5);
    EXPECT_EQ(screens->warnings(), QList<KLSpaceID>{5});
    CScreenCallsService::install(nullptr);
}

#include "CNativeDialogs_test.moc"
