// The alert manager: one alert on screen at a time, in the order asked from
// any thread; repeated notices dropped; each answer path served once with
// its own answer; a dialog that cannot be shown answered as cancelled so
// that nothing stalls; release deleting what is on screen, answering none.
#include "gui/CDialogManagerHolder.h"
#include "gui/CNativeDialogs.h"
#include "support/CDialogManagerTest.h"
#include "support/CLogCapture.h"
#include "support/CWorkerThread.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using CTestAlertManager = CTestDialogManager<CNativeAlertManager>;

class CAlertReceiver : public QObject
{
    Q_OBJECT

public:
    QList<CAlertResponse> answers;
    QList<QThread*> threads;

public slots:
    void onAlert(const CAlertResponse& response)
    {
        answers.append(response);
        threads.append(QThread::currentThread());
    }
};

class CUnshownChoiceReceiver : public QObject
{
    Q_OBJECT

public:
    QList<CChoiceResponse> answers;

public slots:
    void onChoice(const CChoiceResponse& response) { answers.append(response); }
};

using CUnshownChoiceManager = CTestDialogManager<CNativeChoiceManager>;

CAlertRequest notice(const QString& title, const QString& text = QStringLiteral("text"))
{
    CAlertRequest request;
    request.setTitle(title);
    request.setText(text);
    request.setButtons(CNativeButtonDialog::Ok);
    return request;
}

// A presenter that can show nothing, as when the window lacks what the
// dialogs are made in.
class CFailingPresenter : public ANativeDialogPresenter
{
public:
    QObject* presentAlert(const CAlertRequest& request, AlertAnswer) override
    {
        titles.append(request.title());
        return nullptr;
    }
    QObject* presentChoice(const CChoiceRequest& request, ChoiceAnswer) override
    {
        titles.append(request.title());
        return nullptr;
    }
    QStringList titles;
};

class AlertManager : public CDialogManagerTest<CNativeAlertManager>
{
protected:
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const CRecordingPresenter::Alert& alert : presenter->alerts())
            titles.append(alert.request.title());
        return titles;
    }
};

} // namespace

TEST_F(AlertManager, anEqualNoticeIsDroppedWhileTheFirstWaitsOrShowsAndComesAgainAfterwards)
{
    // Filed from two other threads, as the fetcher and the kernel do.
    runOnWorkerThread([&] { manager.showAlert(notice("busy")); });
    runOnWorkerThread([&] { manager.showAlert(notice("disk")); });
    manager.showAlert(notice("disk")); // waits behind "busy": dropped
    ASSERT_TRUE(presenter->waitForAlerts(1));
    manager.showAlert(notice("busy")); // on screen: dropped
    presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(presenter->waitForAlerts(2));
    presenter->answerAlert(CNativeButtonDialog::Ok);
    QTest::qWait(20);
    manager.showAlert(notice("busy")); // the first has closed: shown again
    ASSERT_TRUE(presenter->waitForAlerts(3));
    presenter->answerAlert(CNativeButtonDialog::Ok);
    QTest::qWait(20);
    EXPECT_EQ(shownTitles(), (QStringList{"busy", "disk", "busy"}));
}

TEST_F(AlertManager, noticesDifferingOnlyInStyleKeyOrFieldsAreEqualAndAnyoneWaitingMakesThemDiffer)
{
    CAlertReceiver receiver;
    struct Case
    {
        const char* name;
        std::function<void(CAlertRequest&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"style", [](CAlertRequest& r) { r.setStyle(CNativeAlertDialog::PasswordInput); }, true},
        {"key", [](CAlertRequest& r) { r.setKey(42); }, true},
        {"text field", [](CAlertRequest& r) { r.setTextField(CNativeAlertDialog::Password, "pw"); }, true},
        {"title", [](CAlertRequest& r) { r.setTitle("other"); }, false},
        {"text", [](CAlertRequest& r) { r.setText("other"); }, false},
        {"buttons", [](CAlertRequest& r) { r.setButtons(CNativeButtonDialog::Cancel); }, false},
        {"continuation", [](CAlertRequest& r) { r.setContinuation([](CAlertResponse) {}); }, false},
        {"member", [](CAlertRequest& r) { r.setMember(SLOT(onAlert(CAlertResponse))); }, false},
        {"living receiver", [&](CAlertRequest& r) { r.setReceiver(&receiver); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAlertRequest changed = notice("n");
        c.change(changed);
        EXPECT_EQ(notice("n") == changed, c.equal);
        EXPECT_EQ(changed == notice("n"), c.equal);
        EXPECT_EQ(changed != notice("n"), !c.equal);
    }
    CAlertRequest waited = notice("n");
    waited.setContinuation([](CAlertResponse) {});
    EXPECT_FALSE(waited == waited);
    // A receiver that has gone no longer waits.
    auto* gone = new QObject;
    CAlertRequest orphan = notice("n");
    orphan.setReceiver(gone);
    delete gone;
    EXPECT_TRUE(orphan == notice("n"));
}

TEST_F(AlertManager, equalQuestionsAreEachShownInTurnAndEachPathGetsItsOwnAnswerOnce)
{
    CAlertReceiver receiver;
    QList<CAlertResponse> continued;
    auto question = [&](int key) {
        CAlertRequest request = notice("same");
        request.setStyle(CNativeAlertDialog::UserNamePasswordInput);
        request.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
        request.setKey(key);
        request.setTextField(CNativeAlertDialog::UserName, "preset");
        request.setReceiver(&receiver);
        request.setMember(SLOT(onAlert(CAlertResponse)));
        request.setContinuation([&](const CAlertResponse& response) { continued.append(response); });
        return request;
    };
    runOnWorkerThread([&] { manager.showAlert(question(1)); });
    runOnWorkerThread([&] { manager.showAlert(question(2)); });

    ASSERT_TRUE(presenter->waitForAlerts(1));
    QTest::qWait(20); // the second waits its turn
    ASSERT_EQ(presenter->alerts().size(), 1);
    EXPECT_EQ(presenter->alerts()[0].request.textField(CNativeAlertDialog::UserName), "preset");
    presenter->answerAlert(CNativeButtonDialog::Ok,
                           {{CNativeAlertDialog::UserName, "ann"}, {CNativeAlertDialog::Password, "pw"}});
    ASSERT_TRUE(presenter->waitForAlerts(2));
    presenter->alerts()[0].answer(CAlertResponse(CNativeButtonDialog::Ok)); // late second answer: ignored
    presenter->answerAlert(CNativeButtonDialog::Cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued.size() == 2 && receiver.answers.size() == 2; }, 10000));
    QTest::qWait(20);

    ASSERT_EQ(continued.size(), 2);
    ASSERT_EQ(receiver.answers.size(), 2);
    for (const QList<CAlertResponse>& path : {continued, receiver.answers}) {
        EXPECT_EQ(path[0].key(), QVariant(1));
        EXPECT_EQ(path[0].button(), CNativeButtonDialog::Ok);
        EXPECT_EQ(path[0].style(), CNativeAlertDialog::UserNamePasswordInput);
        // The texts the user left, not the preset ones.
        EXPECT_EQ(path[0].textField(CNativeAlertDialog::UserName), "ann");
        EXPECT_EQ(path[0].textField(CNativeAlertDialog::Password), "pw");
        EXPECT_EQ(path[1].key(), QVariant(2));
        EXPECT_EQ(path[1].button(), CNativeButtonDialog::Cancel);
    }
    // What stood on screen is gone once answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presenter->alerts()[1].shown; }, 10000));
    EXPECT_TRUE(presenter->alerts()[0].shown.isNull());
}

TEST_F(AlertManager, theReceiversSlotRunsOnItsOwnThreadAndTheContinuationOnTheManagers)
{
    QThread kern;
    kern.setObjectName("KERN");
    kern.start();
    auto* receiver = new CAlertReceiver;
    receiver->moveToThread(&kern);
    QThread* continuedOn = nullptr;
    CAlertRequest request = notice("threads");
    request.setReceiver(receiver);
    request.setMember(SLOT(onAlert(CAlertResponse)));
    request.setContinuation([&](CAlertResponse) { continuedOn = QThread::currentThread(); });
    QMetaObject::invokeMethod(receiver, [&] { manager.showAlert(request); });
    ASSERT_TRUE(presenter->waitForAlerts(1));
    presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return continuedOn != nullptr; }, 10000));
    QList<QThread*> threads;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QMetaObject::invokeMethod(receiver, [&] { threads = receiver->threads; }, Qt::BlockingQueuedConnection);
            return !threads.isEmpty();
        },
        10000));
    EXPECT_EQ(threads, QList<QThread*>{&kern});
    EXPECT_EQ(continuedOn, QThread::currentThread());
    QMetaObject::invokeMethod(receiver, [receiver] { delete receiver; }, Qt::BlockingQueuedConnection);
    kern.quit();
    kern.wait();
}

TEST_F(AlertManager, aReceiverDeletedWhileWaitingLeavesTheAlertShownAndTheAnswerToTheContinuation)
{
    auto* receiver = new CAlertReceiver;
    QList<CAlertResponse> continued;
    manager.showAlert(notice("first"));
    CAlertRequest request = notice("second");
    request.setKey("k");
    request.setReceiver(receiver);
    request.setMember(SLOT(onAlert(CAlertResponse)));
    request.setContinuation([&](const CAlertResponse& response) { continued.append(response); });
    manager.showAlert(request);
    ASSERT_TRUE(presenter->waitForAlerts(1));
    delete receiver;
    presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(presenter->waitForAlerts(2));
    EXPECT_EQ(presenter->alerts()[1].request.title(), "second");
    presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued.size() == 1; }, 10000));
    EXPECT_EQ(continued[0].key(), QVariant("k"));
}

TEST_F(AlertManager, aMemberNamingNoSlotIsWarnedAboutAndTheAlertStillShownAndContinued)
{
    CLogCapture log;
    CAlertReceiver receiver;
    bool continued = false;
    CAlertRequest request = notice("t");
    request.setReceiver(&receiver);
    request.setMember(SLOT(onNoSuchSlot(CAlertResponse)));
    request.setContinuation([&](CAlertResponse) { continued = true; });
    manager.showAlert(request);
    ASSERT_TRUE(presenter->waitForAlerts(1));
    presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued; }, 10000));
    EXPECT_TRUE(receiver.answers.isEmpty());
    EXPECT_EQ(log.count("No such slot"), 1) << log.messages().join('\n').toStdString();
}

namespace {
void checkUnshownDialogsAreRejected(bool nativeDialogs)
{
    SCOPED_TRACE(nativeDialogs ? "native dialogs without a window" : "a presenter that fails");
    auto failing = std::make_shared<CFailingPresenter>();
    CNativeDialogPresenterService::install(nativeDialogs ? nullptr : failing);
    CTestAlertManager alerts;
    CUnshownChoiceManager choices;
    CAlertReceiver alertReceiver;
    CUnshownChoiceReceiver choiceReceiver;
    QStringList continued;
    for (const char* title : {"a1", "a2", "a3"}) {
        CAlertRequest request = notice(title);
        request.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
        request.setKey(QString::fromLatin1(title));
        request.setReceiver(&alertReceiver);
        request.setMember(SLOT(onAlert(CAlertResponse)));
        request.setContinuation([&continued, title](const CAlertResponse& response) {
            continued.append(QStringLiteral("%1:%2:%3")
                                 .arg(QLatin1String(title))
                                 .arg(response.dialogCode())
                                 .arg(int(response.button())));
        });
        runOnWorkerThread([&] { alerts.showAlert(request); });
    }
    for (const char* title : {"c1", "c2"}) {
        runOnWorkerThread([&] {
            choices.showChoice(cancellableChoice(QString::fromLatin1(title), QString::fromLatin1(title),
                                                 &choiceReceiver, SLOT(onChoice(CChoiceResponse))));
        });
    }

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return continued.size() == 3 && alertReceiver.answers.size() == 3 && choiceReceiver.answers.size() == 2; },
        10000));
    QTest::qWait(20); // nothing answers twice
    EXPECT_EQ(continued, (QStringList{"a1:0:0", "a2:0:0", "a3:0:0"}));
    ASSERT_EQ(alertReceiver.answers.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(alertReceiver.answers[i].key(), QVariant(QStringLiteral("a%1").arg(i + 1)));
    ASSERT_EQ(choiceReceiver.answers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(choiceReceiver.answers[i].key(), QVariant(QStringLiteral("c%1").arg(i + 1)));
        EXPECT_EQ(choiceReceiver.answers[i].dialogCode(), 0);
        EXPECT_EQ(choiceReceiver.answers[i].buttonID(), -1);
    }
    if (!nativeDialogs) {
        // Each manager asked for its dialogs one after the other, in order.
        const QStringList tried = failing->titles;
        EXPECT_EQ(tried.filter("a"), (QStringList{"a1", "a2", "a3"}));
        EXPECT_EQ(tried.filter("c"), (QStringList{"c1", "c2"}));
    }
    CNativeDialogPresenterService::install(nullptr);
}
} // namespace

TEST(AlertAndChoiceManagers, dialogsThatCannotBeShownAreAnsweredRejectedInOrderAndNothingStalls)
{
    // The program's own dialogs find no QML window here and end as a cancel.
    for (const bool nativeDialogs : {false, true})
        checkUnshownDialogsAreRejected(nativeDialogs);
}

TEST_F(AlertManager, releaseDeletesTheDialogOnScreenAndAnswersNoneOfTheWaiting)
{
    QList<CAlertResponse> continued;
    CAlertReceiver receiver;
    auto* released = new CTestAlertManager;
    for (const char* title : {"shown", "waiting"}) {
        CAlertRequest request = notice(title);
        request.setReceiver(&receiver);
        request.setMember(SLOT(onAlert(CAlertResponse)));
        request.setContinuation([&](const CAlertResponse& response) { continued.append(response); });
        released->showAlert(request);
    }
    ASSERT_TRUE(presenter->waitForAlerts(1));
    QPointer<QObject> onScreen = presenter->alerts()[0].shown;
    ASSERT_FALSE(onScreen.isNull());
    delete released;
    EXPECT_TRUE(onScreen.isNull());
    presenter->answerAlert(CNativeButtonDialog::Ok); // too late: nobody listens
    QTest::qWait(50);
    EXPECT_TRUE(continued.isEmpty());
    EXPECT_TRUE(receiver.answers.isEmpty());
    EXPECT_EQ(presenter->alerts().size(), 1);
}

TEST(DialogManagerHolder, makesTheManagerInTheApplicationThreadWhereverFirstAskedAndNoneAfterRelease)
{
    CDialogManagerHolder<CNativeAlertManager, CNativeAlertManagerSingleton> holder;
    EXPECT_FALSE(holder.exists());
    CNativeAlertManager* made = nullptr;
    runOnWorkerThread([&] { made = holder.instance(); });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(holder.instance(), made);
    EXPECT_TRUE(holder.exists());
    EXPECT_FALSE(holder.isDestroyed());
    QPointer<CNativeAlertManager> watch(made);
    holder.release();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(holder.instance(), nullptr);
    EXPECT_FALSE(holder.exists());
    EXPECT_TRUE(holder.isDestroyed());
}

#include "CNativeAlertManager_test.moc"
