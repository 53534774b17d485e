// The registration checks, the profile page and the PIN page of the login
// dialog on the real pages, with the dialog on a thread of its own and on
// the GUI thread.
#include "CLoginDisplayFixture.h"

#include "RegServerCom/CRegServer.h"
#include "cryptography/CSuperPIN.h"

#include "support/CTestSuperPin.h"

namespace {

int loginFlowsPhraseOf(const std::function<bool(CPhrase&)>& check, QString* argument = nullptr)
{
    CPhrase phrase;
    if (check(phrase))
        return 0;
    if (argument)
        *argument = phrase.m_Argument;
    return phrase.m_PhraseID;
}

} // namespace

// Names count what a person sees, a registration name needs five of them
// and the server's rules, a login name two; an address needs more than five
// characters around "@" and ".".
TEST_P(LoginBindingTest, fieldChecksCountCharactersAsAPersonSeesThem)
{
    runAndWait(1);
    // The user-name field counts as in use while its page is in front.
    showLoginPage();
    CLoginDialogImpl* logic = m_Dialog->logic();
    struct Case
    {
        const char* what;
        QString value;
        int kind;  // 0 registration name, 1 login name, 2 e-mail, 3 full name
        int phrase;
        const char* argument;
    };
    const Case cases[] = {
        {"four letters to register", QStringLiteral("abcd"), 0, 42, "5"},
        {"five to register", QStringLiteral("abcde"), 0, 0, ""},
        {"four and one outside the BMP", QString::fromUcs4(U"abcd\U0001F600"), 0, 71, ""},
        {"two to log in", QStringLiteral("ab"), 1, 0, ""},
        {"one to log in", QString::fromUcs4(U"\U0001F600"), 1, 42, "2"},
        {"nothing to log in", QString(), 1, 40, ""},
        {"five-character address", QStringLiteral("a@b.c"), 2, 23, ""},
        {"seven-character address", QStringLiteral("ab@c.de"), 2, 0, ""},
        {"no address", QString(), 2, 22, ""},
        {"no dot", QStringLiteral("alice@example"), 2, 23, ""},
        {"blanks for a name", QStringLiteral("   "), 3, 21, ""},
        {"a name", QStringLiteral(" Alice "), 3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString argument;
        int phrase = -1;
        onDialogThread([&] {
            phrase = loginFlowsPhraseOf(
                [&](CPhrase& p) {
                    switch (c.kind) {
                    case 0:
                        return logic->checkUserName(c.value, p, nullptr);
                    case 1:
                        return logic->checkUserName(c.value, p, logic->loginUserName());
                    case 2:
                        return logic->checkEmail(c.value, p);
                    default:
                        return logic->checkFullName(c.value, p);
                    }
                },
                &argument);
        });
        EXPECT_EQ(phrase, c.phrase);
        if (c.phrase == 42)
            EXPECT_EQ(argument, QString::fromLatin1(c.argument));
    }
    // With the registration client's name rules open to any printable
    // character, one outside the BMP counts once.
    CSettings::instance()->setSetting(CSetting::RegNameComplexity, "printable-unicode");
    int phrase = -1;
    onDialogThread([&] {
        phrase = loginFlowsPhraseOf(
            [&](CPhrase& p) { return logic->checkUserName(QString::fromUcs4(U"abc\U0001F600"), p, nullptr); });
    });
    EXPECT_EQ(phrase, 42);
    onDialogThread([&] {
        phrase = loginFlowsPhraseOf(
            [&](CPhrase& p) { return logic->checkUserName(QString::fromUcs4(U"abcd\U0001F600"), p, nullptr); });
    });
    EXPECT_EQ(phrase, 0);
    CSettings::instance()->removeSetting(CSetting::RegNameComplexity);
}

// A required profile without a name ends the login on the profile page,
// whose continue button waits for a name and a valid address.
TEST_P(LoginBindingTest, aRequiredProfileWaitsForANameAndAValidAddress)
{
    runAndWait(1);
    CSettings::instance()->setSetting(CSetting::RequireProfile, true);
    int page = 0;
    onDialogThread([&] { page = m_Dialog->logic()->checkProfile(); });
    EXPECT_EQ(page, CLoginDialogImpl::LP_USER_PROFILE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_prof_panel", "shown").toBool(); }, 10000));
    EXPECT_FALSE(property("kl_prof_continue", "enabled").toBool());
    EXPECT_TRUE(m_Dialog->isRunning());

    struct Step
    {
        const char* field;
        const char* text;
        bool enabled;
    };
    const Step steps[] = {{"kl_prof_name", "Alice A.", false},
                          {"kl_prof_email", "a@b.c", false},
                          {"kl_prof_email", "alice@example.org", true},
                          {"kl_prof_name", "  ", false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.field) + "=" + step.text);
        item(step.field)->setProperty("text", QString::fromUtf8(step.text));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return property("kl_prof_continue", "enabled").toBool() == step.enabled; }, 10000));
    }
    CSettings::instance()->removeSetting(CSetting::RequireProfile);
}

// The PIN is tried the moment it is complete; wrong ones show the error
// with the field emptied for the next try, and after five the page says how
// long to wait.
TEST_P(LoginBindingTest, thePinIsTriedWhenCompleteAndWrongOnesMakeItWait)
{
    CTestSuperPin superPin;
    qint64 clock = 1700000000000;
    const CSuperPIN::Clock previous = CSuperPIN::setClock([&clock] { return clock; });
    CSettings::instance()->setSetting(CSetting::ScreenLockPin, CSuperPIN::legacyPinHash(QStringLiteral("1357")));
    CSuperPIN::instance()->superPinDataLoaded(QByteArray());
    runAndWait(1);
    onDialogThread([this] { m_Dialog->logic()->setEnterPinPage(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_pin_panel", "shown").toBool(); }, 10000));

    auto type = [&](const char* pin) {
        item("kl_pin_value")->setProperty("text", QString::fromLatin1(pin));
        QTest::qWait(0);
        onDialogThread([] {});
    };
    type("13");
    EXPECT_EQ(CSuperPIN::instance()->pinFailures(), 0);
    int alerts = 0;
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        clock += 60 * 1000;
        type("0000");
        ASSERT_TRUE(m_Presenter->waitForAlerts(++alerts));
        EXPECT_EQ(m_Presenter->alerts().last().request.text(), QStringLiteral("Incorrect PIN."));
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        EXPECT_TRUE(property("kl_pin_value", "text").toString().isEmpty());
    }
    type("1357");
    ASSERT_TRUE(m_Presenter->waitForAlerts(++alerts));
    EXPECT_EQ(m_Presenter->alerts().last().request.text(),
              QStringLiteral("Too many incorrect PINs. Please wait 2 seconds before the next try."));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    EXPECT_TRUE(m_Dialog->isRunning());

    clock += 2000;
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);
    type("1357");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_FALSE(m_Dialog->isRunning());
    EXPECT_EQ(CSuperPIN::instance()->pinFailures(), 0);
    CSettings::instance()->removeSetting(CSetting::ScreenLockPin);
    CSuperPIN::setClock(previous);
}

// The screen locked after a login: the dialog ended once and runs again on
// the PIN page, where a person types at the keyboard. A wrong PIN is
// refused with the page kept, the right one ends the dialog.
TEST_P(LoginBindingTest, aPinTypedAtTheKeyboardReachesTheLogicWhenTheDialogRunsAgain)
{
    QWindow* window = activeWindow();
    ASSERT_NE(window, nullptr);
    CTestSuperPin superPin;
    CSettings::instance()->setSetting(CSetting::ScreenLockPin, CSuperPIN::legacyPinHash(QStringLiteral("2468")));
    CSuperPIN::instance()->superPinDataLoaded(QByteArray());
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);

    runAndWait(1);
    onDialogThread([this] { m_Dialog->quit(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    runAndWait(2);
    onDialogThread([this] { m_Dialog->logic()->setEnterPinPage(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_pin_panel", "shown").toBool(); }, 10000));
    QObject* field = item("kl_pin_value");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->property("activeFocus").toBool(); }, 10000));

    // Nothing reads or writes the field before the keys come.
    loginBindingType(window, "1357");
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.text(), QStringLiteral("Incorrect PIN."));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    EXPECT_TRUE(m_Dialog->isRunning());
    EXPECT_TRUE(property("kl_pin_panel", "shown").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_pin_value", "text").toString().isEmpty(); }, 10000));

    loginBindingType(window, "2468");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 10000));
    EXPECT_FALSE(m_Dialog->isRunning());
    EXPECT_EQ(CSuperPIN::instance()->pinFailures(), 0);
    CSettings::instance()->removeSetting(CSetting::ScreenLockPin);
}

// A recovery code the super-PIN service refuses keeps the recovery page
// open with the error shown and the page usable for another try.
TEST_P(LoginBindingTest, aRefusedRecoveryCodeKeepsThePageForAnotherTry)
{
    CTestSuperPin superPin;
    superPin.useFakeServer()->m_Result = -3;
    runAndWait(1);
    onDialogThread([this] { m_Dialog->logic()->setRecoveryPage(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_recovery_panel", "shown").toBool(); }, 10000));
    item("kl_recovery_code")->setProperty("text", QStringLiteral("not-a-recovery-code"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_recovery_submit", "enabled").toBool(); }, 10000));
    onDialogThread([this] { CLoginDialogImpl::onRecoverySubmit(nullptr, m_Dialog->logic()); });
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_FALSE(m_Presenter->alerts().last().request.text().isEmpty());
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    EXPECT_TRUE(m_Dialog->isRunning());
    EXPECT_TRUE(property("kl_recovery_panel", "shown").toBool());
    EXPECT_TRUE(property("kl_recovery_code", "enabled").toBool());
}

// The recovery code is the super PIN as text: it opens the package the
// server keeps, which gives the pass phrase, and that unlocks the local
// installation; the dialog then ends once.
TEST_P(LoginBindingTest, theRecoveryCodeUnlocksTheInstallationAndEndsTheDialog)
{
    CTestSuperPin superPin;
    const QString passPhrase = QStringLiteral("correct horse");
    CKeyAES pinKey;
    pinKey.initRandom(32);
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    const std::shared_ptr<CFakeSuperPinServer> server = superPin.useFakeServer();
    server->m_Package = CSuperPIN::instance()->createSuperPinPackage(CKeyAES::fromString(passPhrase), pinKey, reason);
    ASSERT_FALSE(server->m_Package.isEmpty());
    CKeyAES hashSalt;
    hashSalt.initRandom(32);
    CSuperPIN::instance()->superPinDataLoaded(
        CTestSuperPin::localData(passPhrase, CKeyAES::hmac(pinKey, hashSalt), hashSalt));
    ASSERT_EQ(CSuperPIN::instance()->getEncryptionStatus(), CSuperPIN::ENC_Locked);

    runAndWait(1);
    onDialogThread([this] { m_Dialog->logic()->setRecoveryPage(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_recovery_panel", "shown").toBool(); }, 10000));
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);
    item("kl_recovery_code")->setProperty("text", CSuperPIN::superPintoString(pinKey));
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_recovery_submit", "enabled").toBool(); }, 10000));
    QMetaObject::invokeMethod(item("kl_recovery_submit"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
    onDialogThread([] {});
    QCoreApplication::processEvents();

    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(m_Dialog->isRunning());
    EXPECT_EQ(CSuperPIN::instance()->getEncryptionStatus(), CSuperPIN::ENC_Unlocked);
    // The code itself authorised the exchange; the server was asked once.
    EXPECT_EQ(server->m_Exchanges, 1);
    EXPECT_EQ(server->m_LastAuthHash, CSuperPIN::superPinHash(pinKey.getData()));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Screens.value(m_Screens.size() - 1) == "spaces"; }, 10000));
}
