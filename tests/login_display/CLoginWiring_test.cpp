// How the login logic takes in the controls of the real pages: each to its
// place with its callbacks, the pages' status and error places, and the
// user-name input that is a field or a list of users.
#include "CLoginDisplayFixture.h"

namespace {

KLPhrase loginWiringPhrase(int id)
{
    KLPhrase phrase;
    phrase.phraseID = static_cast<KLPhraseID>(id);
    return phrase;
}

TEST_P(LoginBindingTest, eachControlIsBoundByItsKindAndTheRetryButtonsStartHidden)
{
    runAndWait(1);
    // A page added again binds its new controls in place of the old ones.
    onDialogThread([this] { m_Dialog->addPanel(KL_LOGIN_PANEL); });
    showLoginPage();
    for (const char* name : {"kl_login_retry", "kl_web_login_retry"})
        EXPECT_FALSE(property(name, "visible").toBool()) << name;
    for (const char* name : {"kl_login_login", "kl_login_register", "kl_login_back", "kl_login_switch"})
        EXPECT_TRUE(property(name, "visible").toBool()) << name;
    KLControl* login = m_Dialog->logic()->control(KL_LOGIN_LOGIN);
    ASSERT_NE(login, nullptr);
    EXPECT_NE(login->impl(), nullptr);

    // A field handed in where a button belongs is kept, listened to and
    // named in the log, but drives nothing.
    CLogCapture log;
    CTextField* field = nullptr;
    onDialogThread([&] {
        field = new CTextField(QStringLiteral("kl_login_user_name"));
        m_Dialog->addControl(KL_LOGIN_LOGIN, field);
    });
    EXPECT_EQ(log.count(QStringLiteral("Control is not button")), 1);
    EXPECT_EQ(m_Dialog->logic()->control(KL_LOGIN_LOGIN), field);
    EXPECT_NE(field->impl(), nullptr);
    EXPECT_EQ(m_Dialog->logic()->panel(KL_LOGIN_LOGIN), nullptr);
    EXPECT_NE(m_Dialog->logic()->panel(KL_LOGIN_PANEL), nullptr);
}

TEST_P(LoginBindingTest, aPhraseGoesToTheStatusOrTheAlertAndClearsTheOther)
{
    runAndWait(1);
    CLoginMessages* messages = m_Dialog->logic()->loginMessages();
    ASSERT_NE(messages->statusMessage(), nullptr);
    ASSERT_NE(messages->errorFrame(), nullptr);

    struct Case
    {
        bool isError;
        int phrase;
        bool notice;
        bool running;  // the status shows (the activity indicator runs)
        int alerts;    // native alerts shown so far
    };
    // A status hides the error; an error, shown as a notice or not, clears
    // the status; an empty error makes the alert inactive.
    const Case cases[] = {{false, 1, false, true, 0},  {true, 13, false, false, 1}, {false, 50, false, true, 1},
                          {true, 51, true, false, 1},  {true, 0, false, false, 1},  {false, 1, false, true, 1}};
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isError << " " << c.phrase);
        onDialogThread([&] { messages->setMessage(c.isError, CPhrase(c.phrase), c.notice); });
        EXPECT_EQ(property("logindialog_activity_indicator", "running").toBool(), c.running);
        if (c.alerts > shown) {
            ASSERT_TRUE(m_Presenter->waitForAlerts(c.alerts));
            EXPECT_EQ(m_Presenter->alerts().last().request.text(),
                      CKernelPhrase().translate(loginWiringPhrase(c.phrase)));
            // The manager shows the next alert only once this one is answered.
            m_Presenter->answerAlert(CNativeButtonDialog::Ok);
            shown = c.alerts;
        }
        // After a status or an empty error the alert stays silent even for
        // an error handed to it directly.
        if (!c.isError || c.phrase == 0)
            onDialogThread([&] { messages->errorFrame()->setText(true, loginWiringPhrase(13)); });
        QTest::qWait(0);
        EXPECT_EQ(m_Presenter->alerts().size(), c.alerts);
    }
}

TEST_P(LoginBindingTest, aListOfUsersOffersEachUserAndLastlyTypingAName)
{
    runAndWait(1);
    onDialogThread([this] { m_Dialog->addPanel(KL_SET_PWD_PANEL); });
    showLoginPage();
    CEditUserName* login = m_Dialog->logic()->loginUserName();
    CEditUserName* newPassword = m_Dialog->logic()->newPasswordUserName();
    const QString email = QStringLiteral("anna@example.org");
    const QStringList users = {QStringLiteral("anna"), QStringLiteral("  anna2")};
    QString name = QStringLiteral("x");
    onDialogThread([&] {
        login->setUserName(QStringLiteral("someone"));
        login->fillComboBox(email, users);
        newPassword->fillComboBox(email, users);
        name = login->getUserName();
    });
    EXPECT_EQ(name, QString());
    EXPECT_EQ(property("kl_login_user_list", "text").toString(), CPhrase(29).toString());
    EXPECT_TRUE(property("kl_login_user_list", "visible").toBool());
    EXPECT_FALSE(property("kl_login_user_name", "visible").toBool());
    EXPECT_FALSE(property("kl_login_pick_user", "visible").toBool());

    // The menu leaves the prompt out; the last user is a user like the
    // others, and a chosen name comes as the list holds it.
    int choices = 0;
    auto choose = [&](const char* list, int buttonID) {
        QMetaObject::invokeMethod(item(list), "clicked");
        ASSERT_TRUE(m_Presenter->waitForChoices(++choices));
        m_Presenter->answerChoice(buttonID);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !property(list, "menuOpen").toBool(); }, 10000));
        onDialogThread([] {});
    };
    choose("kl_login_user_list", 3);
    const QList<QPair<int, QString>> offered = CRecordingPresenter::buttonsOf(m_Presenter->choices().last().request);
    ASSERT_EQ(offered.size(), 4);
    EXPECT_EQ(offered.at(0), qMakePair(2, QStringLiteral("anna <anna@example.org>")));
    EXPECT_EQ(offered.at(2), qMakePair(4, CPhrase(30).toString()));
    onDialogThread([&] { name = login->getUserName(); });
    EXPECT_EQ(name, QStringLiteral("  anna2"));
    EXPECT_TRUE(property("kl_login_user_list", "visible").toBool());

    // A choice on the new-password page comes to the login page too.
    choose("kl_set_pwd_user_list", 2);
    int index = -1;
    onDialogThread([&] {
        name = login->getUserName();
        index = login->getUserList()->selectedItem();
    });
    EXPECT_EQ(index, 1);
    EXPECT_EQ(name, QStringLiteral("anna"));
    EXPECT_EQ(property("kl_login_user_list", "text").toString(), QStringLiteral("anna <anna@example.org>"));

    // The last item leads back to typing; a typed name is trimmed.
    choose("kl_login_user_list", 4);
    EXPECT_FALSE(property("kl_login_user_list", "visible").toBool());
    EXPECT_TRUE(property("kl_login_user_name", "visible").toBool());
    item("kl_login_user_name")->setProperty("text", QStringLiteral("  bob "));
    bool usingField = false;
    onDialogThread([&] {
        name = login->getUserName();
        usingField = login->usingEditField();
    });
    EXPECT_TRUE(usingField);
    EXPECT_EQ(name, QStringLiteral("bob"));
}

TEST_P(LoginBindingTest, theUserPickerShowsOnlyWhereAllowedAndAListIsNeverReadOnly)
{
    runAndWait(1);
    showLoginPage();
    CEditUserName* login = m_Dialog->logic()->loginUserName();
    struct Case
    {
        bool allowed;
        bool enabled;
        bool picker;
    };
    const Case cases[] = {{false, true, false}, {true, true, true}, {true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowed << c.enabled);
        onDialogThread([&] {
            login->setup(c.allowed);
            login->setEnabled(c.enabled);
        });
        EXPECT_EQ(property("kl_login_pick_user", "visible").toBool(), c.picker);
        EXPECT_EQ(property("kl_login_user_name", "enabled").toBool(), c.enabled);
    }
    bool readOnly = false, listReadOnly = true;
    onDialogThread([&] {
        login->setUserName(QStringLiteral("anna"));
        login->setReadOnly(true);
        readOnly = login->isReadOnly();
        login->fillComboBox(QStringLiteral("anna@example.org"), {QStringLiteral("anna")});
        listReadOnly = login->isReadOnly();
    });
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(listReadOnly);
    EXPECT_FALSE(property("kl_login_pick_user", "visible").toBool());
}

} // namespace
