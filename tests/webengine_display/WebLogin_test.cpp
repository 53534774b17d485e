// The login dialog's web login in the real embedded web view, against the
// registration stand-in's service pages: the page the dialog asks for loads
// in Qt WebEngine at the view's size, a person types name and password into
// its form, and the page the service answers with signs the dialog in; the
// same fields on a page of another address sign nothing in.
#include "gui/CNativeWebView.h"

#include "login_display/CLoginPagesFixture.h"
#include "support/CLoopbackResponder.h"
#include "support/CScreenshot.h"

#include <QJsonArray>
#include <QUrlQuery>

// The login pages are resources of the window's library; this program
// asks for them by name.
static void initWebLoginPages()
{
    Q_INIT_RESOURCE(KeldarineQml);
}

namespace {

class WebLoginTest : public LoginPagesTest
{
protected:
    void SetUp() override
    {
        initWebLoginPages();
        LoginPagesTest::SetUp();
    }

    void registerWebView() override
    {
        qmlRegisterType<CNativeWebView>("com.keldarine.nativewebview", 1, 0, "NativeWebView");
    }

    CNativeWebView* view() { return qobject_cast<CNativeWebView*>(item("kl_web_login_browser")); }
    QQuickWindow* window() { return qobject_cast<QQuickWindow*>(m_Engine.rootObjects().value(0)); }

    // The dialog's web login with the service's login page loaded and its
    // fields read; the view, or null.
    CNativeWebView* openWebLogin()
    {
        m_Settings->setSetting(CSetting::EnableWebLogin, "true");
        // The program shows its window before the dialog asks for a page,
        // whose size follows the window's.
        window()->show();
        window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window()));
        runAndWait(1);
        if (HasFatalFailure())
            return nullptr;
        click("kl_login_switch");
        EXPECT_EQ(panel(), KL_WEB_LOGIN_PANEL);
        CNativeWebView* browser = view();
        EXPECT_NE(browser, nullptr);
        if (!browser)
            return nullptr;
        // The page's script result arrives after the load: its fields are
        // there once the view names the page they came from.
        const bool loaded = QTest::qWaitFor(
            [&] {
                return browser->elementsUrl().path() == QLatin1String("/redirector.php") &&
                       browser->getElementValue(QStringLiteral("kl_login_page")) == QLatin1String("login");
            },
            60000);
        EXPECT_TRUE(loaded) << browser->url().toString().toStdString();
        // What the view reported reaches the dialog's thread before this.
        onDialogThread([] {});
        return loaded ? browser : nullptr;
    }

    // The stand-in's log lines of the service pages.
    QList<QJsonObject> pageRequests()
    {
        QList<QJsonObject> lines;
        for (const QJsonObject& line : standIn().requestLog())
            if (line.value(QStringLiteral("path")).toString() == QLatin1String("/redirector.php"))
                lines.append(line);
        return lines;
    }

    void makeWebAccount(const QString& name, const QString& password)
    {
        int status = 0;
        standIn().control("POST", QStringLiteral("accounts"),
                          {{QStringLiteral("username"), name},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("email"), name + QStringLiteral("@example.org")},
                           {QStringLiteral("activated"), true}},
                          &status);
        ASSERT_EQ(status, 200);
    }

    // Keys as a person types them, into whatever has the focus.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
};

TEST_P(WebLoginTest, aPersonSignsInThroughTheServicesLoginPage)
{
    makeWebAccount(QStringLiteral("webdora"), QStringLiteral("Secret-42"));
    CNativeWebView* browser = openWebLogin();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isLogin());

    // The page was asked for once, at the size the view has.
    const QList<QJsonObject> asked = pageRequests();
    ASSERT_EQ(asked.size(), 1);
    const QUrlQuery query(asked.first().value(QStringLiteral("query")).toString());
    EXPECT_EQ(asked.first().value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("page")), QStringLiteral("login"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("size")),
              QStringLiteral("%1x%2").arg(int(browser->width())).arg(int(browser->height())));
    EXPECT_EQ(requests(QStringLiteral("authenticate")), 0);
    QImage picture;
    CScreenshot::saveWindow(window()->winId(), QStringLiteral("login-web"), &picture);

    EXPECT_GT(browser->width(), 0);
    EXPECT_GT(browser->height(), 0);

    // The same page again is not asked for again.
    {
        CLogCapture log;
        onDialogThread([this] { logic()->setWebPage(CLoginDialogImpl::LP_LOGIN, false, CPhrase()); });
        EXPECT_EQ(log.count(QStringLiteral("Login browser opens")), 0);
    }

    // The page puts the keyboard into its user-name field; the view has
    // the window's focus on the page in front.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->hasActiveFocus(); }, 20000));
    QSignalSpy finished(m_Dialog, &CLoginDialog::loginFinished);
    type(QStringLiteral("webdora"));
    QTest::keyClick(window(), Qt::Key_Tab);
    type(QStringLiteral("Secret-42"));
    QTest::keyClick(window(), Qt::Key_Return);

    // The service's answer carries the token, which the dialog hands to the
    // registration server; the dialog then ends signed in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests(QStringLiteral("connect")) >= 1; }, 90000))
        << pageRequests().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(requests(QStringLiteral("authenticate")), 1);
    // The screen change is posted to this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Screens.last() == QLatin1String("spaces"); }, 10000))
        << m_Screens.join(' ').toStdString();
    const QList<QJsonObject> pages = pageRequests();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages.last().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(browser->getElementValue(QStringLiteral("kl_registration_server")), standIn().name());
    EXPECT_FALSE(browser->getElementValue(QStringLiteral("kl_authentication_token")).isEmpty());
    QString signedIn;
    onDialogThread([&] {
        EXPECT_FALSE(m_Dialog->isRunning());
        signedIn = client()->getLoginName();
    });
    EXPECT_EQ(signedIn, QStringLiteral("webdora"));
    answerAlerts();
}

// The person may follow links anywhere: a page of another address that
// carries the service's fields, naming the client's own registration
// server, signs nothing in.
TEST_P(WebLoginTest, theServicesFieldsOnAPageOfAnotherAddressSignNothingIn)
{
    CNativeWebView* browser = openWebLogin();
    ASSERT_NE(browser, nullptr);

    const QByteArray secret =
        QByteArray(32, 'k').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    CLoopbackResponder elsewhere;
    ASSERT_TRUE(elsewhere.isListening());
    elsewhere.setContentType("text/html; charset=utf-8");
    elsewhere.setBody("<!DOCTYPE html><html><body><h1>Logged in</h1>"
                      "<input type=\"hidden\" id=\"kl_login_page\" value=\"login\">"
                      "<input type=\"hidden\" id=\"kl_registration_server\" value=\"" +
                      standIn().name().toUtf8() +
                      "\">"
                      "<input type=\"hidden\" id=\"kl_distributor_code\" value=\"acme\">"
                      "<input type=\"hidden\" id=\"kl_authentication_token\" value=\"F0REIGNT0KEN\">"
                      "<input type=\"hidden\" id=\"kl_authentication_cookie\" value=\"F0REIGNC00KIE\">"
                      "<input type=\"hidden\" id=\"kl_user_secret\" value=\"" +
                      secret + "\"></body></html>");
    const QUrl foreign = elsewhere.url(QStringLiteral("/redirector.php"));
    ASSERT_NE(foreign.port(), standIn().pingUrl().port());

    CLogCapture log;
    browser->runJavaScript(QStringLiteral("window.location.href = '%1';").arg(foreign.toString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->elementsUrl() == foreign; }, 60000))
        << browser->url().toString().toStdString();
    EXPECT_EQ(browser->getElementValue(QStringLiteral("kl_authentication_token")), QStringLiteral("F0REIGNT0KEN"));
    // The load reached the dialog's thread, which read nothing of it.
    onDialogThread([] {});
    onDialogThread([] {});
    EXPECT_EQ(requests(QStringLiteral("authenticate")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Login browser ignores the fields of a page that is not the service's")), 1);
    EXPECT_FALSE(log.messages().join('\n').contains(QStringLiteral("F0REIGN")));
    EXPECT_TRUE(m_Dialog->isRunning());
    answerAlerts();
}

// The program's login dialog runs on KERN.
INSTANTIATE_TEST_SUITE_P(WebLogin, WebLoginTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("OnItsOwnThread"); });

} // namespace
