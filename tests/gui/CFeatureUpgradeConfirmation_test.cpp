// The feature-upgrade question: a standing answer decides at once, the
// publish feature asks new/old/Cancel and other features Ok/Cancel, the
// actions come from QML functions or C++ continuations, every finished
// decision clears them, and the object deletes itself only when asked to.
#include "core/CUserManager.h"
#include "gui/CFeatureUpgradeConfirmation.h"
#include "gui/CNativeDialogs.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Alerts = CDontShowAgainAlerts;

class FeatureUpgrade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.load();
        Alerts::instance()->clear();
        engine.globalObject().setProperty("log", engine.newArray());
        accept = engine.evaluate("(function() { log.push('accept'); return 5; })");
        decline = engine.evaluate("(function() { log.push('decline'); })");
    }
    void TearDown() override { CNativeDialogPresenterService::install(nullptr); }

    QString jsLog() { return engine.evaluate("log.join(',')").toString(); }
    int asked() const { return presenter->choices().size(); }
    // Answers the question that the last call put, after it came.
    bool answer(int shownBefore, int buttonID)
    {
        if (!presenter->waitForChoices(shownBefore + 1))
            return false;
        presenter->answerChoice(buttonID);
        return true;
    }

    CTestSettings world;
    // Questions about a Space read its members: from a database of the
    // test's own, never one in the working folder.
    CTestDatabase database;
    std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();
    QJSEngine engine;
    QJSValue accept;
    QJSValue decline;
    CFeatureUpgradeConfirmation confirmation;
};

} // namespace

TEST_F(FeatureUpgrade, thePublishQuestionAsksUntilTheNewFeaturesAreChosenOnce)
{
    Alerts* alerts = Alerts::instance();
    alerts->setFeatureUpgradeAction(Alerts::PublishEncryptionShortURL, 11, Alerts::Yes);
    alerts->setFeatureUpgradeAction(Alerts::PublishEncryptionShortURL, 12, Alerts::No);
    const struct
    {
        unsigned space;
        int answer; // -1: no question expected
        const char* ran;
    } steps[] = {
        {11, -1, "accept"},  // a stored Yes
        {12, -1, "decline"}, // a stored No
        {13, 2, "decline"},  // old features: not stored ...
        {13, 0, ""},         // ... so asked again; Cancel runs neither
        {13, 1, "accept"},   // new features: stored ...
        {13, -1, "accept"},  // ... and never asked again
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(QStringLiteral("Space %1, answer %2").arg(s.space).arg(s.answer).toStdString());
        engine.evaluate("log = []");
        confirmation.setAcceptAction(accept);
        confirmation.setDeclineAction(decline);
        const int before = asked();
        confirmation.confirmUpgrade(Alerts::PublishEncryptionShortURL, s.space);
        if (s.answer >= 0) {
            ASSERT_TRUE(answer(before, s.answer));
            const CChoiceRequest& request = presenter->choices().last().request;
            EXPECT_EQ(request.title(), alerts->featureUpgradeQuestion(Alerts::PublishEncryptionShortURL));
            EXPECT_EQ(CRecordingPresenter::buttonsOf(request),
                      (QList<QPair<int, QString>>{{1, "Use new features"}, {2, "Use old features"}, {0, "0x10000000"}}));
            for (const CRecordingPresenter::Button& button : CRecordingPresenter::buttonRecords(request))
                if (button.id != 0)
                    EXPECT_EQ(button.role, CNativeButtonDialog::NonDestructiveRole);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !jsLog().isEmpty() || s.answer == 0; }, 10000));
            QTest::qWait(0);
        }
        EXPECT_EQ(asked(), before + (s.answer >= 0 ? 1 : 0));
        EXPECT_EQ(jsLog(), QString(s.ran));
    }
    EXPECT_EQ(alerts->featureUpgradeAction(Alerts::PublishEncryptionShortURL, 13), Alerts::Yes);

    // Every finished decision, Cancel included, dropped both actions.
    CLogCapture log;
    confirmation.confirmUpgrade(Alerts::PublishEncryptionShortURL, 14);
    EXPECT_EQ(log.assertions("m_AcceptContinuation || !m_QmlAcceptContinuation.isNull()"), 1);
    confirmation.confirmUpgrade(Alerts::PublishEncryptionShortURL, 13);
    EXPECT_EQ(log.assertions("m_AcceptContinuation || !m_QmlAcceptContinuation.isNull()"), 2);
    QTest::qWait(20);
    EXPECT_EQ(jsLog(), "accept");
}

// The members' clients decide when nothing is stored: the address book holds
// each member's lowest client version over their devices, as the
// registration server reports it; one member on an older client, or one
// whose version is not known yet, and the question comes.
TEST_F(FeatureUpgrade, aSpaceWhoseDevicesAllRunANewEnoughClientAcceptsWithoutAQuestion)
{
    ASSERT_TRUE(database.createSchemaFromCopy());
    CTestSpaces spaces(database);
    ASSERT_TRUE(spaces.isValid());
    const struct
    {
        const char* name;
        unsigned space;
        const char* aliceVersion;
        const char* bobVersion;
        bool asked;
    } cases[] = {
        // As the registration server states them: major, minor, patch, build.
        {"all newer", 61, "4.7.0.0", "4.6.9.3", false},
        {"all exactly the feature's", 62, "4.2.2.0", "4.2.2.0", false},
        {"one device older", 63, "4.7.0.0", "4.2.1.9", true},
        {"one version unknown", 64, "4.7.0.0", "", true},
    };
    CUserManager* users = CUserManager::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quint32 alice = c.space * 10;
        const quint32 bob = alice + 1;
        ASSERT_TRUE(spaces.addSpace(c.space));
        ASSERT_TRUE(spaces.addMember(c.space, alice, "alice", 0x7FF, alice, "DEV-A" + QString::number(c.space)));
        ASSERT_TRUE(spaces.addMember(c.space, bob, "bob", 0x541, bob, "DEV-B" + QString::number(c.space)));
        const QList<QPair<QString, QString>> versions = {{"alice", c.aliceVersion}, {"bob", c.bobVersion}};
        for (const auto& member : versions)
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET MinimumClientVersion = "
                                                         "NULLIF(?, '') WHERE UserRegName = ?"),
                                          {member.second, member.first}));
        spaces.reload();
        ASSERT_TRUE(users->loadAddressBook(1));

        CFeatureUpgradeConfirmation own;
        bool accepted = false;
        own.setAcceptContinuation([&] { accepted = true; });
        const int before = asked();
        own.confirmUpgrade(Alerts::Inbox, c.space);
        EXPECT_EQ(accepted, !c.asked);
        if (c.asked) {
            ASSERT_TRUE(answer(before, 0));
            EXPECT_EQ(presenter->choices().last().request.title(),
                      Alerts::instance()->featureUpgradeQuestion(Alerts::Inbox));
            ASSERT_TRUE(QTest::qWaitFor([&] { return presenter->choices().last().shown.isNull(); }, 10000));
            EXPECT_FALSE(accepted);
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(asked(), before);
        }
    }
    users->clearAddressBook();
}

TEST_F(FeatureUpgrade, aMissingSideIsRefusedBeforeAskingAndKeepsTheActions)
{
    CLogCapture log;
    confirmation.setAcceptAction(accept);
    confirmation.confirmUpgrade(Alerts::PublishEncryptionShortURL, 21);
    EXPECT_EQ(log.assertions("m_DeclineContinuation || !m_QmlDeclineContinuation.isNull()"), 1);
    QTest::qWait(20);
    EXPECT_EQ(asked(), 0);

    // Values that are no functions change nothing.
    confirmation.setAcceptAction(QJSValue(42));
    confirmation.setDeclineAction(QJSValue("text"));
    EXPECT_EQ(log.assertions("acceptAction.isCallable()"), 1);
    EXPECT_EQ(log.assertions("declineAction.isCallable()"), 1);

    // The accept action set before the refusals is still there.
    confirmation.setDeclineAction(decline);
    confirmation.confirmUpgrade(Alerts::PublishEncryptionShortURL, 21);
    ASSERT_TRUE(answer(0, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return jsLog() == "accept"; }, 10000));
}

TEST_F(FeatureUpgrade, aFeatureWithoutOldBehaviourAsksOkOrCancel)
{
    confirmation.setAcceptAction(accept);
    confirmation.confirmUpgrade(Alerts::ReadConfirmation, 31);
    ASSERT_TRUE(answer(0, 1));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(presenter->choices().last().request),
              (QList<QPair<int, QString>>{{1, "0x1"}, {0, "0x10000000"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return jsLog() == "accept"; }, 10000));
    EXPECT_EQ(Alerts::instance()->featureUpgradeAction(Alerts::ReadConfirmation, 31), Alerts::Yes);
}

TEST_F(FeatureUpgrade, theLastActionSetForASideIsTheOneThatRuns)
{
    const struct
    {
        const char* name;
        bool qmlLast;
        const char* ran;
    } cases[] = {{"continuation after QML", false, "cpp"}, {"QML after continuation", true, "accept"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.evaluate("log = []");
        QString ran;
        if (c.qmlLast) {
            confirmation.setAcceptContinuation([&] { ran = "cpp"; });
            confirmation.setAcceptAction(accept);
        } else {
            confirmation.setAcceptAction(accept);
            confirmation.setAcceptContinuation([&] { ran = "cpp"; });
        }
        Alerts::instance()->setFeatureUpgradeAction(Alerts::Inbox, 41, Alerts::Yes);
        confirmation.confirmUpgrade(Alerts::Inbox, 41);
        EXPECT_EQ(ran.isEmpty() ? jsLog() : ran, QString(c.ran));
        EXPECT_TRUE(ran.isEmpty() || jsLog().isEmpty());
    }
}

TEST_F(FeatureUpgrade, onlyAnAutoDeletingObjectGoesAfterTheAnswerAndABadKeyRunsNothing)
{
    QSignalSpy changed(&confirmation, &CFeatureUpgradeConfirmation::autoDeleteChanged);
    confirmation.setAutoDelete(false);
    EXPECT_EQ(changed.size(), 0);

    QPointer<CFeatureUpgradeConfirmation> own = new CFeatureUpgradeConfirmation;
    QSignalSpy ownChanged(own.data(), &CFeatureUpgradeConfirmation::autoDeleteChanged);
    own->setAutoDelete(true);
    own->setAutoDelete(true);
    EXPECT_EQ(ownChanged.size(), 1);
    bool accepted = false;
    own->setAcceptContinuation([&] { accepted = true; });
    own->confirmUpgrade(Alerts::Inbox, 51);
    ASSERT_TRUE(answer(0, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return own.isNull(); }, 10000));
    EXPECT_TRUE(accepted);

    // The window's instance stays, whatever the answer.
    CLogCapture log;
    confirmation.setAcceptAction(accept);
    QMetaObject::invokeMethod(&confirmation, "onChoiceDone", Q_ARG(CChoiceResponse, CChoiceResponse(QVariant(), 1)));
    EXPECT_EQ(log.assertions("false"), 1);
    QTest::qWait(20);
    EXPECT_EQ(jsLog(), "");
    confirmation.confirmUpgrade(Alerts::Inbox, 52);
    EXPECT_EQ(log.assertions("m_AcceptContinuation || !m_QmlAcceptContinuation.isNull()"), 1);
}
