// The login dialog's front end on the real login pages of the main window:
// once with the dialog on a thread of its own, as on KERN, where every
// access to the pages waits for the GUI thread, and once on the GUI thread.
#include "CLoginDisplayFixture.h"

namespace {


TEST_P(LoginBindingTest, pagesLoadOnceAndEachQuitEndsTheRun)
{
    EXPECT_FALSE(property("login_panels_loader", "active").toBool());
    CLogCapture log;
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);
    runAndWait(1);
    EXPECT_TRUE(property("login_panels_loader", "active").toBool());
    EXPECT_TRUE(property("login_panels", "visible").toBool());
    EXPECT_TRUE(m_Dialog->isRunning());
    EXPECT_EQ(m_Dialog->logic()->initCount(), 1);
    KLControl* loginPanel = m_Dialog->logic()->control(KL_LOGIN_PANEL);
    ASSERT_NE(dynamic_cast<CPanel*>(loginPanel), nullptr);
    EXPECT_NE(control<CPanel>(KL_WEB_LOGIN_PANEL), nullptr);
    EXPECT_NE(control<CBrowser>(KL_WEB_LOGIN_BROWSER), nullptr);
    EXPECT_NE(control<CTextField>(KL_LOGIN_PASSWORD), nullptr);
    EXPECT_NE(control<CSelector>(KL_LOGIN_PICK_USER), nullptr);
    EXPECT_NE(control<CAlert>(KL_LOGIN_ALERT), nullptr);

    onDialogThread([this] { m_Dialog->quit(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    EXPECT_FALSE(m_Dialog->isRunning());
    EXPECT_FALSE(property("login_panels", "visible").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Screens.value(m_Screens.size() - 1) == "spaces"; }, 10000));

    // The pages stay loaded: a second run shows them and starts the logic
    // again with the panels it has.
    runAndWait(2);
    EXPECT_TRUE(property("login_panels", "visible").toBool());
    EXPECT_EQ(m_Dialog->logic()->initCount(), 2);
    EXPECT_EQ(m_Dialog->logic()->control(KL_LOGIN_PANEL), loginPanel);
    EXPECT_EQ(finished.size(), 1);

    // Every page and control of every panel has its item on the pages.
    onDialogThread([this] {
        for (KLControlID id : {KL_LOADING_SCREEN, KL_EULA_PANEL, KL_PROV_PANEL, KL_PIN_PANEL, KL_REG_PANEL,
                               KL_WEB_REG_PANEL, KL_ACT_PANEL, KL_SET_PWD_PANEL, KL_WEB_SET_PWD_PANEL, KL_PROF_PANEL,
                               KL_RECOVERY_PANEL})
            m_Dialog->addPanel(id);
    });
    EXPECT_EQ(log.count(QStringLiteral("Unable to find qml item")), 0) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_NE(control<CTextField>(KL_PROF_EMAIL), nullptr);
    EXPECT_NE(control<CButton>(KL_RECOVERY_SUBMIT), nullptr);
    EXPECT_EQ(m_Dialog->logic()->control(KL_SET_PWD_REGISTER), nullptr);

    // An identifier of a control is no panel.
    onDialogThread([this] { m_Dialog->addPanel(KL_LOGIN_MESSAGE); });
    EXPECT_EQ(log.count(QStringLiteral("Got panel id 16 which is either not implemented, or an unknown id")), 1);
}

TEST_P(LoginBindingTest, aPanelAskedForBeforeTheLoadComesAfterItWithoutAnimation)
{
    onDialogThread([this] {
        auto* splash = new CPanel(m_Dialog, KL_LOADING_SCREEN);
        m_Dialog->addControl(KL_LOADING_SCREEN, splash);
        splash->show(true);
    });
    EXPECT_TRUE(m_Screens.isEmpty());
    runAndWait(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Screens.contains("logindialog_loading_screen"); }, 10000));
    EXPECT_EQ(m_Screens.count("logindialog_loading_screen"), 1);
    EXPECT_FALSE(property("logindialog_loading_screen", "displayAnimated").toBool());
}

TEST_P(LoginBindingTest, webPanelsShareOneScreenAndNeverAnimate)
{
    runAndWait(1);
    onDialogThread([this] { m_Dialog->addPanel(KL_WEB_REG_PANEL); });
    auto* web = control<CPanel>(KL_WEB_REG_PANEL);
    ASSERT_NE(web, nullptr);
    QObject* screen = item("kl_web_login_screen");
    ASSERT_NE(screen, nullptr);
    screen->setProperty("displayAnimated", true);
    onDialogThread([web] { web->show(true); });
    EXPECT_EQ(screen->property("panel").toString(), "kl_web_reg_panel");
    EXPECT_FALSE(screen->property("displayAnimated").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->property("shown").toBool(); }, 10000));
    EXPECT_EQ(m_Screens.last(), "kl_web_login_screen");
    // Only the shown panel's buttons are there.
    EXPECT_TRUE(property("kl_web_reg_switch", "visible").toBool());
    EXPECT_FALSE(property("kl_web_login_switch", "visible").toBool());

    screen->setProperty("hideAnimated", true);
    onDialogThread([web] { web->hide(true); });
    EXPECT_FALSE(screen->property("hideAnimated").toBool());
    EXPECT_FALSE(screen->property("shown").toBool());

    // Another page animates as asked and shows itself.
    auto* login = control<CPanel>(KL_LOGIN_PANEL);
    onDialogThread([login] { login->show(true); });
    EXPECT_TRUE(property("kl_login_panel", "displayAnimated").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return property("kl_login_panel", "shown").toBool(); }, 10000));
}

TEST_P(LoginBindingTest, aSelectorOffersItsChoicesAndReportsOnlyAChoice)
{
    runAndWait(1);
    auto* list = control<CSelector>(KL_LOGIN_USER_LIST);
    ASSERT_NE(list, nullptr);
    listen(list);
    onDialogThread([list] {
        list->addPhraseItem(KLPhrase(), "");  // the prompt item
        list->addTextItem("Anna <anna@example.org>", "anna");
        list->addTextItem("Bj\xc3\xb6rn", "bjoern");
        list->selectItem(0);
    });

    struct Case
    {
        int buttonID;
        int index;
        const char* text;
        int events;
    };
    // Cancel and a closed menu change nothing; a choice selects its item.
    const Case cases[] = {{2, 1, "Anna <anna@example.org>", 1}, {0, 1, "Anna <anna@example.org>", 0},
                          {3, 2, "Bj\xc3\xb6rn", 1}, {-1, 2, "Bj\xc3\xb6rn", 0}};
    int choices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttonID);
        g_LoginBindingFirst = 0;
        QMetaObject::invokeMethod(item("kl_login_user_list"), "clicked");
        ASSERT_TRUE(m_Presenter->waitForChoices(++choices));
        onDialogThread([] {});
        EXPECT_TRUE(property("kl_login_user_list", "menuOpen").toBool());
        const QList<QPair<int, QString>> offered = CRecordingPresenter::buttonsOf(m_Presenter->choices().last().request);
        const QList<QPair<int, QString>> expected = {
            {2, QStringLiteral("Anna <anna@example.org>")}, {3, QStringLiteral("Bj\u00f6rn")}, {0, QStringLiteral("0x10000000")}};
        EXPECT_EQ(offered, expected);

        m_Presenter->answerChoice(c.buttonID);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !property("kl_login_user_list", "menuOpen").toBool(); }, 10000));
        onDialogThread([] {});
        EXPECT_EQ(g_LoginBindingFirst.load(), c.events);
        int index = -1;
        onDialogThread([&] { index = list->selectedItem(); });
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(property("kl_login_user_list", "text").toString(), QString::fromUtf8(c.text));
    }

    // clear() empties the list and keeps the index.
    int count = -1, index = -1;
    QByteArray value = "x";
    onDialogThread([&] {
        list->clear();
        count = list->itemCount();
        value = list->textItem(0);
        index = list->selectedItem();
    });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(value, QByteArray());
    EXPECT_EQ(index, 2);
}

TEST_P(LoginBindingTest, onlyErrorsOfAnActiveAlertShowANativeAlert)
{
    runAndWait(1);
    auto* alert = control<CAlert>(KL_LOGIN_ALERT);
    ASSERT_NE(alert, nullptr);
    KLPhrase phrase;
    phrase.phraseID = static_cast<KLPhraseID>(13);
    struct Case
    {
        bool active;
        bool error;
        int alerts;
    };
    const Case cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 1}};
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << c.error);
        onDialogThread([&] {
            alert->setVisible(c.active);
            alert->setText(c.error, phrase);
        });
        shown += c.alerts;
        // A later alert that must come shows that none came before it.
        if (c.alerts)
            ASSERT_TRUE(m_Presenter->waitForAlerts(shown));
        QTest::qWait(0);
        EXPECT_EQ(m_Presenter->alerts().size(), shown);
    }
    const CAlertRequest& request = m_Presenter->alerts().last().request;
    EXPECT_EQ(request.title(), QStringLiteral("Error"));
    EXPECT_EQ(request.text(), CKernelPhrase().translate(phrase));
    EXPECT_EQ(request.buttons(), CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Ok));
    // The manager shows the next alert only once this one is answered.
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
}

TEST_P(LoginBindingTest, aClickLetsACancelledProxyPromptComeAgainBeforeItIsReported)
{
    runAndWait(1);
    auto* login = control<CButton>(KL_LOGIN_REGISTER);
    ASSERT_NE(login, nullptr);
    listen(login, loginBindingClickSeesPrompt, nullptr);
    CNetworkSettings* network = CNetworkSettings::instance();
    network->onProxyAuthenticationRequired(loginBindingProxy(), QStringLiteral("realm"));
    network->cancelAuthentication();
    ASSERT_TRUE(network->wasAuthCancelled(loginBindingProxy()));

    QMetaObject::invokeMethod(item("kl_login_register"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_LoginBindingAskedAgainFirst.load() >= 0; }, 10000));
    EXPECT_EQ(g_LoginBindingAskedAgainFirst.load(), 1);
    network->resetAuthentication();
}

TEST_P(LoginBindingTest, aFieldReportsChangesFirstAndFinishedEditingSecond)
{
    runAndWait(1);
    auto* name = control<CTextField>(KL_LOGIN_USER_NAME);
    ASSERT_NE(name, nullptr);
    listen(name);
    QObject* field = item("kl_login_user_name");
    field->setProperty("text", QStringLiteral("anna"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_LoginBindingFirst.load() == 1; }, 10000));
    onDialogThread([] {});
    EXPECT_EQ(g_LoginBindingSecond.load(), 0);
    QMetaObject::invokeMethod(field, "editingFinished");
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_LoginBindingSecond.load() == 1; }, 10000));
    EXPECT_EQ(g_LoginBindingFirst.load(), 1);

    // What the logic reads and writes crosses as UTF-8.
    QByteArray text;
    bool readOnly = false;
    onDialogThread([&] {
        name->setText("J\xc3\xbcrgen");
        name->setReadOnly(true);
        text = name->text();
        readOnly = name->isReadOnly();
    });
    EXPECT_EQ(text, QByteArray("J\xc3\xbcrgen"));
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(field->property("text").toString(), QString::fromUtf8("J\xc3\xbcrgen"));
}

TEST_P(LoginBindingTest, messagesRunTheIndicatorOrShowTheirText)
{
    runAndWait(1);
    onDialogThread([this] { m_Dialog->addPanel(KL_ACT_PANEL); });
    auto* status = control<CMessage>(KL_LOGIN_MESSAGE);
    auto* info = control<CMessage>(KL_ACT_INFO);
    ASSERT_TRUE(status && info);
    KLPhrase phrase;
    phrase.phraseID = static_cast<KLPhraseID>(25);
    onDialogThread([&] { status->setText(phrase); });
    EXPECT_TRUE(property("logindialog_activity_indicator", "running").toBool());
    onDialogThread([&] { status->setText(KLPhrase()); });
    EXPECT_FALSE(property("logindialog_activity_indicator", "running").toBool());
    onDialogThread([&] { info->setText(phrase); });
    EXPECT_EQ(property("kl_act_info", "text").toString(), CKernelPhrase().translate(phrase));
    EXPECT_FALSE(property("logindialog_activity_indicator", "running").toBool());
}

TEST_P(LoginBindingTest, theBrowserLogsItsPagesWithoutTheAccountsValues)
{
    runAndWait(1);
    auto* browser = control<CBrowser>(KL_WEB_LOGIN_BROWSER);
    ASSERT_NE(browser, nullptr);
    listen(browser);
    const char url[] = "http://127.0.0.1:8123/go?lang=en&dev=4711&cookie=S3CR3T&page=login";
    CLogCapture log;
    QByteArray read;
    onDialogThread([&] {
        browser->setURL(url);
        read = browser->url();
    });
    EXPECT_EQ(read, QByteArray(url));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_LoginBindingFirst.load() >= 1; }, 10000));
    const QString lines = log.messages().join('\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("page=login"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("S3CR3T")));
    EXPECT_FALSE(lines.contains(QStringLiteral("4711")));

    // The page's fields cross as UTF-8; an unknown one is empty.
    QVariantMap fields;
    fields.insert(QStringLiteral("kl_login_page"), QStringLiteral("register"));
    fields.insert(QStringLiteral("kl_user_name"), QString::fromUtf8("J\xc3\xbcrgen"));
    item("kl_web_login_browser")->setProperty("fields", fields);
    QByteArray page, user, none = "x";
    onDialogThread([&] {
        page = browser->getField("kl_login_page");
        user = browser->getField("kl_user_name");
        none = browser->getField("kl_nothing");
    });
    EXPECT_EQ(page, QByteArray("register"));
    EXPECT_EQ(user, QByteArray("J\xc3\xbcrgen"));
    EXPECT_EQ(none, QByteArray());

    // A failed load is no loaded page.
    QMetaObject::invokeMethod(item("kl_web_login_browser"), "loadFinished", Q_ARG(bool, false));
    QMetaObject::invokeMethod(item("kl_web_login_browser"), "loadFinished", Q_ARG(bool, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_LoginBindingSecond.load() >= 1; }, 10000));
    onDialogThread([] {});
    EXPECT_EQ(g_LoginBindingSecond.load(), 1);
}

TEST_P(LoginBindingTest, theNewsletterToggleIsOfferedOnlyWhereTheSettingSays)
{
    CTestSettings world;
    CSettings* settings = world.load();
    ASSERT_NE(settings, nullptr);
    runAndWait(1);
    onDialogThread([this] { m_Dialog->addPanel(KL_REG_PANEL); });
    auto* registration = control<CPanel>(KL_REG_PANEL);
    ASSERT_NE(registration, nullptr);
    QObject* toggle = item("kl_reg_newsletter");
    ASSERT_NE(toggle, nullptr);

    onDialogThread([registration] { registration->show(false); });
    EXPECT_FALSE(toggle->property("visible").toBool());

    // Offered: each toggle is written, however often the page came.
    toggle->setProperty("visible", true);
    ASSERT_TRUE(settings->setSetting(CSetting::OfferNewsletter, true));
    onDialogThread([registration] {
        registration->show(false);
        registration->show(true);
    });
    EXPECT_TRUE(toggle->property("visible").toBool());
    for (bool accept : {true, false, true}) {
        QMetaObject::invokeMethod(toggle, "toggled", Q_ARG(bool, accept));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return settings->getSettingAsBool(CSetting::AcceptNewsletter) == accept; }, 10000));
    }
}

TEST_P(LoginBindingTest, thePagesHoldTheirButtonsBackUntilTheirFieldsAllowThem)
{
    runAndWait(1);
    onDialogThread([this] {
        for (KLControlID id : {KL_REG_PANEL, KL_RECOVERY_PANEL, KL_PROF_PANEL, KL_SET_PWD_PANEL})
            m_Dialog->addPanel(id);
    });
    struct Case
    {
        const char* button;
        QList<QPair<const char*, QVariant>> fields;  // object name, text (or checked for a check box)
        bool allowed;
    };
    const Case cases[] = {
        {"kl_login_login", {{"kl_login_user_name", ""}, {"kl_login_password", ""}}, false},
        {"kl_login_login", {{"kl_login_user_name", "anna"}, {"kl_login_password", ""}}, false},
        {"kl_login_login", {{"kl_login_user_name", ""}, {"kl_login_password", "pw"}}, false},
        {"kl_login_login", {{"kl_login_user_name", "anna"}, {"kl_login_password", "pw"}}, true},
        {"kl_reg_register", {{"kl_reg_acceptance", false}}, false},
        {"kl_reg_register", {{"kl_reg_acceptance", true}}, true},
        {"kl_recovery_submit", {{"kl_recovery_code", ""}}, false},
        {"kl_recovery_submit", {{"kl_recovery_code", "AB12-CD34"}}, true},
        {"kl_prof_continue", {{"kl_prof_name", ""}, {"kl_prof_email", "ab@c.de"}}, false},
        {"kl_prof_continue", {{"kl_prof_name", "Anna"}, {"kl_prof_email", "a@b.c"}}, false},
        {"kl_prof_continue", {{"kl_prof_name", "Anna"}, {"kl_prof_email", "anna"}}, false},
        {"kl_prof_continue", {{"kl_prof_name", "Anna"}, {"kl_prof_email", "ab@c.de"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (const auto& field : c.fields) {
            QObject* object = item(field.first);
            ASSERT_NE(object, nullptr) << field.first;
            object->setProperty(field.second.type() == QVariant::Bool ? "checked" : "text", field.second);
        }
        EXPECT_EQ(property(c.button, "allowed").toBool(), c.allowed);
    }

    // The new-password page: its first stage asks for a temporary password,
    // its second sets the new one with it or with the super PIN.
    auto* resend = control<CButton>(KL_SET_PWD_RESEND_TEMP);
    auto* setAndLogin = control<CButton>(KL_SET_PWD_SET_AND_LOGIN);
    ASSERT_TRUE(resend && setAndLogin);
    onDialogThread([&] { setAndLogin->setDefault(true); });
    EXPECT_TRUE(property("kl_set_pwd_panel", "secondStage").toBool());
    EXPECT_EQ(property("kl_set_pwd_temp_pwd", "placeholderText").toString(), "Super PIN / Recovery Code");
    onDialogThread([&] { setAndLogin->setDefault(false); });
    EXPECT_EQ(property("kl_set_pwd_temp_pwd", "placeholderText").toString(), "Temporary Password");
    onDialogThread([&] { resend->setDefault(true); });
    EXPECT_FALSE(property("kl_set_pwd_panel", "secondStage").toBool());
}

// A person at the keyboard: the login page takes the focus in its user-name
// field, Tab leads to the password and Return logs in; the PIN field takes
// digits only, up to the PIN's length.
TEST_P(LoginBindingTest, aPersonLogsInWithTheKeyboardAlone)
{
    QWindow* window = activeWindow();
    ASSERT_NE(window, nullptr);
    runAndWait(1);
    onDialogThread([this] { m_Dialog->addPanel(KL_PIN_PANEL); });
    auto* login = control<CButton>(KL_LOGIN_LOGIN);
    ASSERT_NE(login, nullptr);
    listen(login);
    auto* loginPanel = control<CPanel>(KL_LOGIN_PANEL);
    onDialogThread([loginPanel] { loginPanel->show(false); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_login_panel", "shown").toBool(); }, 10000));
    loginBindingType(window, "anna");
    QTest::keyClick(window, Qt::Key_Tab);
    loginBindingType(window, "pw");
    EXPECT_EQ(property("kl_login_user_name", "text").toString(), "anna");
    EXPECT_EQ(property("kl_login_password", "text").toString(), "pw");
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_LoginBindingFirst.load() == 1; }, 10000));

    // The PIN field reports each key to the test's receiver, which leaves
    // the text as typed (the logic would try a complete PIN at once).
    auto* pinValue = control<CTextField>(KL_PIN_VALUE);
    ASSERT_NE(pinValue, nullptr);
    listen(pinValue);
    auto* pinPanel = control<CPanel>(KL_PIN_PANEL);
    onDialogThread([pinPanel] { pinPanel->show(false); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_pin_panel", "shown").toBool(); }, 10000));
    loginBindingType(window, "1a2b3456");
    const int length = property("kl_pin_panel", "pinLength").toInt();
    EXPECT_EQ(property("kl_pin_value", "text").toString(), QStringLiteral("123456").left(length));
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_LoginBindingFirst.load() > 1; }, 10000));

    // Every page comes in front with something drawn; the pictures are kept
    // for a reviewer.
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    ASSERT_NE(quickWindow, nullptr);
    onDialogThread([this] {
        for (KLControlID id : {KL_EULA_PANEL, KL_PROV_PANEL, KL_REG_PANEL, KL_ACT_PANEL, KL_SET_PWD_PANEL,
                               KL_RECOVERY_PANEL, KL_PROF_PANEL})
            m_Dialog->addPanel(id);
    });
    for (KLControlID id : {KL_EULA_PANEL, KL_PROV_PANEL, KL_PIN_PANEL, KL_LOGIN_PANEL, KL_WEB_LOGIN_PANEL, KL_REG_PANEL,
                           KL_ACT_PANEL, KL_SET_PWD_PANEL, KL_RECOVERY_PANEL, KL_PROF_PANEL}) {
        auto* panel = control<CPanel>(id);
        ASSERT_NE(panel, nullptr);
        SCOPED_TRACE(panel->panelName().toStdString());
        onDialogThread([panel] { panel->show(false); });
        const QByteArray itemName = panel->itemName().toLatin1();
        ASSERT_TRUE(QTest::qWaitFor([&] { return property(itemName.constData(), "z").toInt() > 0; }, 10000));
        QTest::qWait(50);
        // Read from the X server: the software renderer's own grab keeps
        // its frame alive past the end of the process.
        QImage picture;
        QString error;
        EXPECT_FALSE(CScreenshot::saveWindow(quickWindow->winId(), QStringLiteral("login-") + panel->panelName(),
                                             &picture, &error)
                         .isEmpty())
            << error.toStdString();
        EXPECT_TRUE(CScreenshot::requireContent(picture));
    }
    window->hide();
}

TEST(LoginBrowserLog, redactsTheCookieAndDeviceValuesOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://r.example/go?lang=de&cookie=abc&page=login", "https://r.example/go?lang=de&cookie=(hidden)&page=login"},
        {"https://r.example/go?dev=12&size=300x200", "https://r.example/go?dev=(hidden)&size=300x200"},
        {"https://r.example/go?lang=de", "https://r.example/go?lang=de"},
        {"about:blank", "about:blank"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBrowser::redactedForLog(QString::fromLatin1(c.first)), QString::fromLatin1(c.second)) << c.first;
}

TEST_P(LoginBindingTest, theTimerTicksAtItsPeriodUntilStopped)
{
    int interval = -1;
    bool active = true;
    onDialogThread([&] {
        m_Dialog->stopTimer();  // none yet
        m_Dialog->startTimer(60);
        interval = m_Dialog->timerInterval();
        active = m_Dialog->isTimerActive();
    });
    EXPECT_EQ(interval, 60000);
    EXPECT_TRUE(active);
    onDialogThread([&] {
        m_Dialog->onTimerTick();
        m_Dialog->stopTimer();
        active = m_Dialog->isTimerActive();
    });
    EXPECT_EQ(m_Dialog->logic()->tickCount(), 1);
    EXPECT_FALSE(active);
}

TEST_P(LoginBindingTest, onlyWebLinksReachTheDesktop)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    CLogCapture log;
    onDialogThread([this] {
        m_Dialog->openURL("file:///etc/passwd");
        m_Dialog->openURL("javascript:alert(1)");
        m_Dialog->openURL("https:///nohost");
        m_Dialog->openURL("https://r.example/info?lang=en");
    });
    const QList<CLauncherCall> calls = recorder.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().arguments, QStringList{QStringLiteral("https://r.example/info?lang=en")});
    EXPECT_EQ(log.count(QStringLiteral("does not open a link")), 3);
    EXPECT_FALSE(log.messages().join('\n').contains(QStringLiteral("passwd")));
}

TEST(LoginLinks, theAccountsCookieStaysInTheWindow)
{
    EXPECT_EQ(CLoginDialog::withoutCookie(QStringLiteral("https://r.example/go?lang=en&cookie=abc&page=12")),
              QStringLiteral("https://r.example/go?lang=en&page=12"));
    EXPECT_EQ(CLoginDialog::withoutCookie(QStringLiteral("https://r.example/go?lang=en")),
              QStringLiteral("https://r.example/go?lang=en"));
}

INSTANTIATE_TEST_SUITE_P(LoginBinding, LoginBindingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OnItsOwnThread") : std::string("OnTheGuiThread");
                         });

} // namespace
