// The login dialog's pages as a person meets them: the first page from the
// registration status and the settings, the moves between pages, which
// controls each page offers, and the login against the registration
// stand-in.
#include "CLoginPagesFixture.h"

#include "db/CDBAPI.h"
#include "support/CLauncherRecorder.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace {

TEST_P(LoginPagesTest, theLicenceComesFirstOnlyForPackagesAndItsAcceptanceLeadsOn)
{
    struct Case
    {
        const char* installType;
        bool accepted;
        CLoginDialogImpl::ELoginPage first;
    };
    const Case cases[] = {{"DEB", false, CLoginDialogImpl::LP_EULA},
                          {"rpm", false, CLoginDialogImpl::LP_EULA},
                          {"DEB", true, CLoginDialogImpl::LP_LOGIN},
                          {"tgz", false, CLoginDialogImpl::LP_LOGIN}};
    int starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installType);
        ASSERT_TRUE(m_World.writeProgramFile(QStringLiteral("INSTALLTYPE"), c.installType));
        m_Settings->setSetting(CSetting::EulaAccepted, c.accepted);
        runAndWait(++starts);
        EXPECT_EQ(page(), c.first);
        onDialogThread([this] { m_Dialog->quit(); });
    }

    // Accepting it goes to the login page as a normal change: the licence
    // page goes, nothing is reported as unexpected.
    ASSERT_TRUE(m_World.writeProgramFile(QStringLiteral("INSTALLTYPE"), "DEB"));
    m_Settings->setSetting(CSetting::EulaAccepted, false);
    runAndWait(++starts);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_EULA);
    CLogCapture log;
    click("kl_eula_accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() == CLoginDialogImpl::LP_LOGIN; }, 20000));
    EXPECT_TRUE(m_Settings->getSettingAsBool(CSetting::EulaAccepted));
    EXPECT_EQ(log.assertions(), 0) << log.messages().join('\n').toStdString();
    EXPECT_FALSE(property("kl_eula_panel", "shown").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return property("kl_login_panel", "shown").toBool(); }, 10000));
}

TEST_P(LoginPagesTest, aWrongPasswordAsksForThePasswordOfTheAccountAlone)
{
    setAccount(CTestAccount::LoggedIn);
    client()->setPasswordWrong(true);
    runAndWait(1);
    EXPECT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    QStringList alerts = answerAlerts();
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last(), CPhrase(13).toString());
    EXPECT_FALSE(property("kl_login_back", "visible").toBool());
    EXPECT_FALSE(property("kl_login_user_name", "enabled").toBool());
    EXPECT_TRUE(property("kl_login_password", "enabled").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return property("kl_login_password", "activeFocus").toBool(); }, 10000));

    // An account of the service's own sign-in is told its authorisation
    // expired, and its password is no way in.
    onDialogThread([this] { m_Dialog->quit(); });
    client()->setUseAuthService(true);
    ASSERT_TRUE(client()->saveRegistrationData(true));
    runAndWait(2);
    alerts = answerAlerts();
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last(), CPhrase(12).toString());
    EXPECT_FALSE(property("kl_login_login", "enabled").toBool());
}

TEST_P(LoginPagesTest, aLockedInstallationAsksForThePinWhereOneProtectsIt)
{
    m_Settings->setSetting(CSetting::ScreenLockUsePassword, false);
    m_Settings->setSetting(CSetting::ScreenLockPin, QStringLiteral("1234"));
    struct Case
    {
        CTestAccount::State state;
        CRegServer::OnceOffLoginFlags onceOff;
        CLoginDialogImpl::ELoginPage page;
    };
    const Case cases[] = {
        {CTestAccount::SuperPinLocked, CRegServer::OOL_None, CLoginDialogImpl::LP_ENTER_PIN},
        {CTestAccount::OnceOffLoginPending, CRegServer::OOL_ScreenLocked, CLoginDialogImpl::LP_ENTER_PIN},
        {CTestAccount::OnceOffLoginPending, CRegServer::OOL_ScreenLocked | CRegServer::OOL_Backups,
         CLoginDialogImpl::LP_LOGIN},
    };
    int starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(starts);
        setAccount(c.state);
        if (c.onceOff)
            client()->setOnceOffLogin(c.onceOff);
        runAndWait(++starts);
        EXPECT_EQ(page(), c.page);
        onDialogThread([this] { m_Dialog->quit(); });
    }
    EXPECT_TRUE(m_Screens.contains(QStringLiteral("kl_pin_panel")));
}

TEST_P(LoginPagesTest, theSwitchLeadsBetweenTheTwoLoginPanelsWhereBothAreOn)
{
    m_Settings->setSetting(CSetting::EnableWebLogin, "true");
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    EXPECT_EQ(panel(), KL_LOGIN_PANEL);
    EXPECT_TRUE(property("kl_login_switch", "visible").toBool());
    click("kl_login_switch");
    EXPECT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    EXPECT_EQ(panel(), KL_WEB_LOGIN_PANEL);
    EXPECT_TRUE(property("kl_web_login_switch", "visible").toBool());
    EXPECT_EQ(property("kl_web_login_screen", "panel").toString(), "kl_web_login_panel");
    click("kl_web_login_switch");
    EXPECT_EQ(panel(), KL_LOGIN_PANEL);

    // With both off, no login page can come: the page shown stays.
    m_Settings->setSetting(CSetting::EnableLogin, "false");
    m_Settings->setSetting(CSetting::EnableWebLogin, "false");
    onDialogThread([this] {
        logic()->setRecoveryPage();
        logic()->goToLogin(false, CPhrase());
    });
    EXPECT_EQ(page(), CLoginDialogImpl::LP_RECOVERY);
}

TEST_P(LoginPagesTest, theRetryButtonIsOfferedUntilThePreLoginIsDone)
{
    // The stand-in refuses the pre-login: the error stays, only the lower
    // row can be used, and the page does not report it may go on.
    ASSERT_TRUE(standIn().addFault({{"command", "prelogin"}, {"action", "exception"}, {"primary", -24924}, {"count", 1}}));
    runAndWait(1);
    EXPECT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    EXPECT_FALSE(client()->getPreLoginDone());
    EXPECT_FALSE(answerAlerts().isEmpty());
    EXPECT_TRUE(property("kl_login_retry", "visible").toBool());
    EXPECT_TRUE(property("kl_login_retry", "enabled").toBool());
    EXPECT_FALSE(property("kl_login_password", "enabled").toBool());
    bool goOn = true;
    onDialogThread([&] { goOn = logic()->setLoginPage(false, false, CPhrase()); });
    Q_UNUSED(goOn)  // true, or false when the settings it brought changed
    EXPECT_TRUE(client()->getPreLoginDone());
    EXPECT_FALSE(property("kl_login_retry", "visible").toBool());
    EXPECT_TRUE(property("kl_login_password", "enabled").toBool());
}

// What a person typed into the login page while the page was made again
// (the pre-login ending, the settings it brought) stays: no stored name
// replaces it, and its password is not cleared.
TEST_P(LoginPagesTest, aNameTypedWhileThePageIsMadeAgainStaysWithItsPassword)
{
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    item("kl_login_user_name")->setProperty("text", QStringLiteral("erin"));
    item("kl_login_password")->setProperty("text", QStringLiteral("password-E"));
    // The pages begin again (the pre-login came back with the account's
    // defaults, which hold no name yet).
    onDialogThread([this] { logic()->startPages(); });
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    EXPECT_EQ(property("kl_login_user_name", "text").toString(), QStringLiteral("erin"));
    EXPECT_EQ(property("kl_login_password", "text").toString(), QStringLiteral("password-E"));
}

TEST_P(LoginPagesTest, theLoginShowsWhatTheServerSaid)
{
    makeAccount(QStringLiteral("bert"), QStringLiteral("password-B"), QStringLiteral("bert@example.org"));
    makeAccount(QStringLiteral("carl"), QStringLiteral("password-C"), QStringLiteral("shared@example.org"));
    makeAccount(QStringLiteral("cora"), QStringLiteral("password-C"), QStringLiteral("shared@example.org"));
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    // The registration client's own text for a refusal comes first; the
    // page's text ("User "x" is unknown.", "Password incorrect.") stands in
    // only where the client gave none. Several users of one address are a
    // notice, which the pages do not show.
    struct Case
    {
        const char* name;
        const char* password;
        QStringList alerts;
    };
    const Case cases[] = {
        {"nobody", "password-X", {QStringLiteral("Unknown user.")}},
        {"bert", "wrong-pass", {QStringLiteral("Password incorrect.")}},
        {"shared@example.org", "password-C", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int asked = requests(QString());
        item("kl_login_user_name")->setProperty("text", QString::fromLatin1(c.name));
        item("kl_login_password")->setProperty("text", QString::fromLatin1(c.password));
        click("kl_login_login");
        EXPECT_GT(requests(QString()), asked);
        EXPECT_TRUE(property("kl_login_login", "enabled").toBool());
        EXPECT_EQ(answerAlerts(), c.alerts);
    }
    // The users of the address are offered by name and address.
    EXPECT_TRUE(property("kl_login_user_list", "visible").toBool());
    EXPECT_FALSE(property("kl_login_user_name", "visible").toBool());
    QStringList values;
    onDialogThread([&] {
        KLSelector* list = logic()->loginUserName()->getUserList();
        for (int i = 0; i < list->itemCount(); ++i)
            values.append(QString::fromUtf8(list->textItem(i)));
    });
    EXPECT_EQ(values, (QStringList{QString(), QStringLiteral("carl"), QStringLiteral("cora"), QString()}));
}

TEST_P(LoginPagesTest, anUnreachableServerLeavesThePageUsableWithoutFocus)
{
    makeAccount(QStringLiteral("bert"), QStringLiteral("password-B"), QStringLiteral("bert@example.org"));
    runAndWait(1);
    ASSERT_TRUE(standIn().addFault({{"path", "ping"}, {"action", "cut"}, {"where", "before_headers"}, {"count", 0}}));
    item("kl_login_user_name")->setProperty("text", QStringLiteral("bert"));
    item("kl_login_password")->setProperty("text", QStringLiteral("password-B"));
    click("kl_login_login");
    EXPECT_EQ(answerAlerts(), QStringList{CPhrase(28).toString()});
    EXPECT_EQ(requests(QStringLiteral("connect")), 0);
    EXPECT_TRUE(property("kl_login_login", "enabled").toBool());
    EXPECT_TRUE(property("kl_login_password", "enabled").toBool());
}

TEST_P(LoginPagesTest, theStoredAccountIsFilledIn)
{
    setAccount(CTestAccount::LoggedIn);
    client()->setPasswordWrong(true);
    ASSERT_TRUE(client()->saveRegistrationData(true));
    makeDialog();
    runAndWait(1);
    EXPECT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    EXPECT_EQ(property("kl_login_user_name", "text").toString(), client()->getLoginName());
    EXPECT_FALSE(client()->getLoginName().isEmpty());
    answerAlerts();
}

// A registration waits on the activation page; the same values again go
// back there without registering twice; a check before the e-mail link was
// followed says so, the timer's check says nothing, and once the account is
// activated the next check ends the dialog.
TEST_P(LoginPagesTest, aRegistrationWaitsForItsActivationWithoutRegisteringTwice)
{
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    click("kl_login_register");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_REGISTRATION);
    auto fill = [&] {
        item("kl_reg_user_name")->setProperty("text", QStringLiteral("dora5"));
        item("kl_reg_email")->setProperty("text", QStringLiteral("dora@example.org"));
        item("kl_reg_password")->setProperty("text", QStringLiteral("password-D1"));
        item("kl_reg_confirm_password")->setProperty("text", QStringLiteral("password-D1"));
    };
    fill();
    click("kl_reg_register");
    EXPECT_EQ(requests(QStringLiteral("register")), 1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_ACTIVATION);
    answerAlerts();

    click("kl_act_login");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_REGISTRATION);
    fill();
    click("kl_reg_register");
    EXPECT_EQ(page(), CLoginDialogImpl::LP_ACTIVATION);
    EXPECT_EQ(requests(QStringLiteral("register")), 1);
    answerAlerts();

    click("kl_act_check");
    EXPECT_EQ(answerAlerts(), QStringList{CPhrase(25).toString()});
    onDialogThread([this] { logic()->tick(); });
    EXPECT_TRUE(answerAlerts().isEmpty());
    EXPECT_EQ(page(), CLoginDialogImpl::LP_ACTIVATION);

    int status = 0;
    standIn().control("POST", QStringLiteral("activate"), {{QStringLiteral("username"), QStringLiteral("dora5")}},
                      &status);
    ASSERT_EQ(status, 200);
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);
    onDialogThread([this] { logic()->tick(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    answerAlerts();
}

// The new-password page offers only the request of a temporary password
// until one was sent; a request for an unknown user says so and keeps the
// reset part closed.
TEST_P(LoginPagesTest, aTemporaryPasswordForAnUnknownUserKeepsTheResetPartClosed)
{
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    click("kl_login_set_new_pwd");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_NEW_PASSWORD);
    answerAlerts();
    for (const char* name : {"kl_set_pwd_temp_pwd", "kl_set_pwd_new_password", "kl_set_pwd_repeat_password",
                             "kl_set_pwd_set_and_login"})
        EXPECT_FALSE(property(name, "enabled").toBool()) << name;
    item("kl_set_pwd_user_name")->setProperty("text", QStringLiteral("nobody"));
    click("kl_set_pwd_resend_temp");
    EXPECT_EQ(answerAlerts(), QStringList{CPhrase(46, QStringLiteral("nobody")).toString()});
    EXPECT_EQ(requests(QStringLiteral("sendPasswd")), 1);
    EXPECT_EQ(page(), CLoginDialogImpl::LP_NEW_PASSWORD);
    for (const char* name : {"kl_set_pwd_temp_pwd", "kl_set_pwd_set_and_login"})
        EXPECT_FALSE(property(name, "enabled").toBool()) << name;
    EXPECT_TRUE(property("kl_set_pwd_resend_temp", "enabled").toBool());
}

TEST_P(LoginPagesTest, aServicePageSignsInOnlyFromTheServiceForAServerTheClientKnows)
{
    m_Settings->setSetting(CSetting::EnableWebLogin, "true");
    m_Settings->setSetting(CSetting::EnableWebRegistration, "true");
    runAndWait(1);
    click("kl_login_switch");
    ASSERT_EQ(panel(), KL_WEB_LOGIN_PANEL);
    QObject* browser = item("kl_web_login_browser");
    ASSERT_NE(browser, nullptr);
    const QUrl asked(browser->property("url").toString());
    EXPECT_EQ(asked.adjusted(QUrl::RemoveQuery), redirectorUrl());
    EXPECT_TRUE(asked.query().contains(QStringLiteral("page=login")));
    // The window is not shown: the view has no size to tell the service.
    EXPECT_FALSE(QUrlQuery(asked).hasQueryItem(QStringLiteral("size"))) << asked.toString().toStdString();

    // The same page again is not loaded again.
    QString again;
    onDialogThread([&] {
        logic()->setWebPage(CLoginDialogImpl::LP_LOGIN, false, CPhrase());
        again = browser->property("url").toString();
    });
    EXPECT_EQ(again, asked.toString());

    struct Case
    {
        QUrl page;         // where the fields come from
        QString server;    // the registration server they name
        int authenticate;  // sign-ins asked of the stand-in so far
    };
    QUrl elsewhere = asked;
    elsewhere.setPort(asked.port() + 1);
    const Case cases[] = {{elsewhere, standIn().name(), 0},
                          {asked, QStringLiteral("Unknown"), 0},
                          {asked, standIn().name(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toString().toStdString() + " " + c.server.toStdString());
        CLogCapture log;
        QVariantMap fields;
        fields.insert(QStringLiteral("kl_authentication_token"), QStringLiteral("T0KEN"));
        fields.insert(QStringLiteral("kl_registration_server"), c.server);
        fields.insert(QStringLiteral("kl_distributor_code"), QStringLiteral("acme"));
        fields.insert(QStringLiteral("kl_authentication_cookie"), QStringLiteral("C00KIE"));
        fields.insert(QStringLiteral("kl_user_secret"),
                      QString::fromLatin1(QByteArray(32, 'k').toBase64(QByteArray::Base64UrlEncoding |
                                                                        QByteArray::OmitTrailingEquals)));
        browser->setProperty("fields", fields);
        browser->setProperty("url", c.page);
        QMetaObject::invokeMethod(browser, "loadFinished", Q_ARG(bool, true));
        onDialogThread([] {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests(QStringLiteral("authenticate")) >= c.authenticate; }, 20000))
            << log.messages().join('\n').toStdString();
        onDialogThread([] {});
        EXPECT_EQ(requests(QStringLiteral("authenticate")), c.authenticate);
        if (c.authenticate == 0)
            EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1);
        EXPECT_FALSE(log.messages().join('\n').contains(QStringLiteral("T0KEN")));
        answerAlerts();
    }

    // A service page that shows the registration switches the dialog to
    // its web registration without loading the page again.
    QVariantMap fields;
    fields.insert(QStringLiteral("kl_login_page"), QStringLiteral("register"));
    browser->setProperty("fields", fields);
    browser->setProperty("url", asked);
    QMetaObject::invokeMethod(browser, "loadFinished", Q_ARG(bool, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() == CLoginDialogImpl::LP_REGISTRATION; }, 20000));
    EXPECT_EQ(panel(), KL_WEB_REG_PANEL);
    EXPECT_EQ(browser->property("url").toUrl(), asked);
    answerAlerts();
}

TEST_P(LoginPagesTest, theDesktopGetsOnlyWebLinksAndNeverTheAccountsCookie)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    m_Settings->setSetting(CSetting::EnableRegistration, "false");
    m_Settings->setSetting(CSetting::EnableBrowserRegistration, true);
    client()->setExtCookie(QStringLiteral("S3CR3T"));
    runAndWait(1);
    onDialogThread([this] {
        logic()->openURL(QStringLiteral("file:///etc/passwd"));
        logic()->goToRegistration(false, CPhrase());
    });
    const QList<CLauncherCall> calls = recorder.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    const QString opened = calls.first().arguments.join(' ');
    EXPECT_TRUE(opened.contains(QStringLiteral("page=register"))) << opened.toStdString();
    EXPECT_FALSE(opened.contains(QStringLiteral("cookie="))) << opened.toStdString();
    EXPECT_FALSE(opened.contains(QStringLiteral("S3CR3T")));
    answerAlerts();
}

// The provider page runs the pre-login for its code; the same code again,
// in other letters, leads on without asking the server once more.
TEST_P(LoginPagesTest, theSameProviderCodeAgainNeedsNoSecondPreLogin)
{
    m_Settings->setSetting(CSetting::EnableProviderPanel, true);
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_PROVIDER);
    item("kl_prov_provider_code")->setProperty("text", QStringLiteral("acme"));
    click("kl_prov_cont_login");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    answerAlerts();
    const int asked = requests(QString());
    EXPECT_GT(asked, 0);

    click("kl_login_back");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_PROVIDER);
    item("kl_prov_provider_code")->setProperty("text", QStringLiteral("ACME"));
    click("kl_prov_cont_login");
    EXPECT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    EXPECT_EQ(requests(QString()), asked);
    answerAlerts();
}

TEST_P(LoginPagesTest, eachPageOffersWhatItsWayThereAllows)
{
    // A fixed provider code is neither shown nor filled in.
    m_Settings->setSetting(CSetting::EnableProviderPanel, true);
    m_Settings->setSetting(CSetting::FixedProviderCode, true);
    m_Settings->setSetting(CSetting::DefaultProviderCode, QStringLiteral("acme"));
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_PROVIDER);
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_prov_panel", "shown").toBool(); }, 10000));
    EXPECT_FALSE(property("kl_prov_provider_code", "visible").toBool());
    EXPECT_EQ(property("kl_prov_provider_code", "text").toString(), QString());

    // The registration's way back names the page it came from.
    onDialogThread([this] { logic()->goToRegistration(false, CPhrase()); });
    ASSERT_EQ(page(), CLoginDialogImpl::LP_REGISTRATION);
    EXPECT_EQ(property("kl_reg_login", "text").toString(), CPhrase(153).toString());
    m_Settings->setSetting(CSetting::EnableProviderPanel, false);
    onDialogThread([this] {
        logic()->goToLogin(false, CPhrase());
        logic()->goToRegistration(false, CPhrase());
    });
    ASSERT_EQ(page(), CLoginDialogImpl::LP_REGISTRATION);
    EXPECT_EQ(property("kl_reg_login", "text").toString(), CPhrase(38).toString());

    // Before a temporary password was asked for, only the name and the
    // request are usable on the new-password page.
    onDialogThread([this] {
        logic()->goToLogin(false, CPhrase());
        logic()->setPage(CLoginDialogImpl::LP_NEW_PASSWORD, false);
        logic()->enableNewPassword(true, true, false, nullptr, false);
    });
    for (const char* name : {"kl_set_pwd_temp_pwd", "kl_set_pwd_new_password", "kl_set_pwd_repeat_password",
                             "kl_set_pwd_set_and_login"})
        EXPECT_FALSE(property(name, "enabled").toBool()) << name;
    EXPECT_TRUE(property("kl_set_pwd_resend_temp", "enabled").toBool());
    EXPECT_TRUE(property("kl_set_pwd_user_name", "enabled").toBool());
    answerAlerts();
}

TEST_P(LoginPagesTest, onlyAChangeNoWayLeadsAlongIsReportedAsUnexpected)
{
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    CLogCapture log;
    // The ways a login takes: to the activation page and back, to the
    // profile page.
    onDialogThread([this] {
        logic()->setPage(CLoginDialogImpl::LP_ACTIVATION, false);
        logic()->setPage(CLoginDialogImpl::LP_LOGIN, false);
        logic()->setPage(CLoginDialogImpl::LP_USER_PROFILE, false);
    });
    EXPECT_EQ(log.assertions(), 0) << log.messages().join('\n').toStdString();
    EXPECT_FALSE(property("kl_act_panel", "shown").toBool());
    EXPECT_FALSE(property("kl_login_panel", "shown").toBool());
    // No way leads from the profile to the recovery page.
    onDialogThread([this] { logic()->setPage(CLoginDialogImpl::LP_RECOVERY, false); });
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
    EXPECT_EQ(page(), CLoginDialogImpl::LP_RECOVERY);
}

// The right password ends the dialog once, on the list of Spaces. The
// success is a notice, which no page shows.
TEST_P(LoginPagesTest, theRightPasswordEndsTheDialogOnceOnTheSpaces)
{
    makeAccount(QStringLiteral("bert"), QStringLiteral("password-B"), QStringLiteral("bert@example.org"));
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    answerAlerts();
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);
    logIn("bert", "password-B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, 20000));
    onDialogThread([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(m_Dialog->isRunning());
    EXPECT_EQ(requests(QStringLiteral("connect")), 1);
    EXPECT_EQ(client()->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_FALSE(property("login_panels", "visible").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Screens.value(m_Screens.size() - 1) == "spaces"; }, 10000));
    EXPECT_TRUE(answerAlerts().isEmpty());
}

// An account with a super PIN sets its new password with the super PIN at
// once, without a mailed temporary password; any other account asks for
// one first and then sets its password with it.
TEST_P(LoginPagesTest, theNewPasswordPageAsksForTheSuperPinWhereTheAccountHasOne)
{
    makeAccount(QStringLiteral("sue"), QStringLiteral("password-S"), QStringLiteral("sue@example.org"));
    int status = 0;
    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("sue")},
                       {QStringLiteral("superpinhash"), QString(32, QLatin1Char('a'))}},
                      &status);
    ASSERT_EQ(status, 200);
    makeAccount(QStringLiteral("bert"), QStringLiteral("password-B"), QStringLiteral("bert@example.org"));
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    answerAlerts();

    struct Case
    {
        const char* name;
        bool superPin;
        const char* firstField;
        int temporaryPasswords;
    };
    const Case cases[] = {{"sue", true, "Super PIN / Recovery Code", 0}, {"bert", false, "Temporary Password", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item("kl_login_user_name")->setProperty("text", QString::fromLatin1(c.name));
        click("kl_login_set_new_pwd");
        ASSERT_EQ(page(), CLoginDialogImpl::LP_NEW_PASSWORD);
        if (!c.superPin) {
            EXPECT_FALSE(property("kl_set_pwd_panel", "secondStage").toBool());
            EXPECT_FALSE(property("kl_set_pwd_temp_pwd", "enabled").toBool());
            click("kl_set_pwd_resend_temp");
        }
        EXPECT_TRUE(property("kl_set_pwd_panel", "secondStage").toBool());
        EXPECT_EQ(property("kl_set_pwd_panel", "superPin").toBool(), c.superPin);
        EXPECT_EQ(property("kl_set_pwd_temp_pwd", "placeholderText").toString(), QString::fromLatin1(c.firstField));
        for (const char* name : {"kl_set_pwd_temp_pwd", "kl_set_pwd_new_password", "kl_set_pwd_repeat_password",
                                 "kl_set_pwd_set_and_login"})
            EXPECT_TRUE(property(name, "enabled").toBool()) << name;
        EXPECT_EQ(requests(QStringLiteral("sendPasswd")), c.temporaryPasswords);
        EXPECT_EQ(emails(QStringLiteral("tmppassword")), c.temporaryPasswords);
        // A sent temporary password is a notice, which the page does not show.
        EXPECT_TRUE(answerAlerts().isEmpty());
        click("kl_set_pwd_login");
        ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
        answerAlerts();
    }
}

// The activation page sends the activation e-mail again on request and
// stays usable; a refusal of the server is shown.
TEST_P(LoginPagesTest, theActivationEmailIsSentAgainOnRequest)
{
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    click("kl_login_register");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_REGISTRATION);
    item("kl_reg_user_name")->setProperty("text", QStringLiteral("erik5"));
    item("kl_reg_email")->setProperty("text", QStringLiteral("erik@example.org"));
    item("kl_reg_password")->setProperty("text", QStringLiteral("password-E1"));
    item("kl_reg_confirm_password")->setProperty("text", QStringLiteral("password-E1"));
    click("kl_reg_register");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_ACTIVATION);
    answerAlerts();
    EXPECT_EQ(emails(QStringLiteral("activation")), 1);

    click("kl_act_resend_act_email");
    EXPECT_EQ(requests(QStringLiteral("getactivation")), 1);
    EXPECT_EQ(emails(QStringLiteral("activation")), 2);
    // Sent is a notice, which the page does not show.
    EXPECT_TRUE(answerAlerts().isEmpty());
    EXPECT_EQ(page(), CLoginDialogImpl::LP_ACTIVATION);
    for (const char* name : {"kl_act_check", "kl_act_resend_act_email", "kl_act_login"})
        EXPECT_TRUE(property(name, "enabled").toBool()) << name;

    ASSERT_TRUE(standIn().addFault({{"command", "getactivation"}, {"action", "exception"}, {"primary", -30100}}));
    click("kl_act_resend_act_email");
    const QStringList alerts = answerAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_FALSE(alerts.first().isEmpty());
    EXPECT_EQ(emails(QStringLiteral("activation")), 2);
    EXPECT_EQ(page(), CLoginDialogImpl::LP_ACTIVATION);
    EXPECT_TRUE(property("kl_act_resend_act_email", "enabled").toBool());
}

// A profile the service requires is asked for after the login; continue
// saves what the person entered, and the dialog ends once.
TEST_P(LoginPagesTest, aRequiredProfileIsSavedByContinue)
{
    makeAccount(QStringLiteral("pam"), QStringLiteral("password-M"), QStringLiteral("pam@example.org"));
    m_Settings->setSetting(CSetting::RequireProfile, true);
    runAndWait(1);
    ASSERT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    answerAlerts();
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);
    logIn("pam", "password-M");
    ASSERT_EQ(page(), CLoginDialogImpl::LP_USER_PROFILE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_prof_panel", "shown").toBool(); }, 10000));
    EXPECT_EQ(finished.count(), 0);
    // The account's address is offered; a name is still missing.
    EXPECT_EQ(property("kl_prof_email", "text").toString(), QStringLiteral("pam@example.org"));
    EXPECT_FALSE(property("kl_prof_continue", "enabled").toBool());
    answerAlerts();

    item("kl_prof_name")->setProperty("text", QStringLiteral(" Pam P. "));
    item("kl_prof_mobile")->setProperty("text", QStringLiteral("0170 123"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_prof_continue", "enabled").toBool(); }, 10000));
    click("kl_prof_continue");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, 20000));
    onDialogThread([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(m_Dialog->isRunning());
    EXPECT_TRUE(answerAlerts().isEmpty());

    // What was saved is in the stored row.
    client()->clearRecord();
    CPhrase loaded;
    ASSERT_TRUE(client()->loadRegistrationData(loaded));
    EXPECT_EQ(client()->getFullName(), QStringLiteral("Pam P."));
    EXPECT_EQ(client()->getProfileEmail(), QStringLiteral("pam@example.org"));
    EXPECT_EQ(client()->getMobile(), QStringLiteral("0170 123"));
}

// Before the pre-login, two password accounts stored on this device make
// the password login the preferred one, even where the settings prefer the
// service's web login; after it, the settings decide again.
TEST_P(LoginPagesTest, twoStoredPasswordAccountsPreferThePasswordLoginBeforeThePreLogin)
{
    for (const char* name : {"olga", "otto"}) {
        CLoginData record;
        record.setRegUserName(QString::fromLatin1(name));
        record.setRegServerName(standIn().name());
        unsigned int id = 0;
        ASSERT_TRUE(CDBAPI().insertRegistration(id, record.getRegUserName(), QString(), CLoginData::CF_None,
                                                record.packLoginData(), QByteArray(""), QByteArray()));
    }
    m_Settings->setSetting(CSetting::EnableWebLogin, "default");
    // The dialog reads the stored accounts when it is made.
    makeDialog();
    ASSERT_FALSE(client()->getPreLoginDone());
    int enabled = -1;
    onDialogThread([&] { enabled = logic()->loginEnabled(); });
    EXPECT_EQ(enabled, 2);
    runAndWait(1);
    EXPECT_EQ(page(), CLoginDialogImpl::LP_LOGIN);
    EXPECT_EQ(panel(), KL_LOGIN_PANEL);
    EXPECT_TRUE(property("kl_login_pick_user", "visible").toBool());
    answerAlerts();

    ASSERT_TRUE(client()->getPreLoginDone());
    onDialogThread([&] {
        enabled = logic()->loginEnabled();
        logic()->setIsWebDefaults();
        logic()->goToLogin(false, CPhrase());
    });
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(panel(), KL_WEB_LOGIN_PANEL);
    answerAlerts();
}

INSTANTIATE_TEST_SUITE_P(LoginPages, LoginPagesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OnItsOwnThread") : std::string("OnTheGuiThread");
                         });

} // namespace
