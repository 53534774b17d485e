// The program's web view in a real window on the test's display, with pages
// of a python3 http.server on 127.0.0.1: the hidden fields of a page read
// back by ID, the end of every load reported once, and the login views'
// session kept off the disk and cleared on request.
#include "gui/CNativeWebView.h"

#include "support/CLoopbackResponder.h"
#include "support/QtPrinters.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineCookieStore>
#include <qqml.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The page server: started per test, its request lines collected.
class CWebPages
{
public:
    CWebPages()
    {
        QObject::connect(&m_Process, &QProcess::readyReadStandardOutput, [this]() {
            while (m_Process.canReadLine())
                m_Lines.append(QString::fromUtf8(m_Process.readLine()).trimmed());
        });
        m_Process.start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral(KL_WEB_PAGES_SCRIPT)});
        if (!QTest::qWaitFor([this]() { return !m_Lines.isEmpty() || m_Process.state() == QProcess::NotRunning; },
                             20000))
            return;
        if (!m_Lines.isEmpty() && m_Lines.first().startsWith(QStringLiteral("PORT ")))
            m_Port = m_Lines.takeFirst().mid(5).toInt();
    }
    ~CWebPages()
    {
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
    bool isRunning() const { return m_Port > 0; }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_Port).arg(path));
    }
    // "REQUEST <path> COOKIE=<header or ->" per request so far.
    QStringList requests() const { return m_Lines; }

private:
    QProcess m_Process;
    QStringList m_Lines;
    int m_Port = 0;
};

const char c_NativeViewWindow[] = R"qml(
import QtQuick 2.15
import QtQuick.Window 2.15
import com.keldarine.nativewebview 1.0
Window {
    width: 640; height: 360; visible: true; title: "native-web-view"
    NativeWebView {
        objectName: "view"
        anchors.fill: parent
        isLogin: %1
        Component.onCompleted: if (%2) setCallBack(onJavaScriptResultReceived)
    }
}
)qml";

class NativeWebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static const int s_Type = qmlRegisterType<CNativeWebView>("com.keldarine.nativewebview", 1, 0, "NativeWebView");
        Q_UNUSED(s_Type);
        ASSERT_TRUE(m_Pages.isRunning());
    }

    // A window with one view; false when the scene did not load.
    CNativeWebView* makeView(bool isLogin, bool withCallback)
    {
        m_Engine = std::make_unique<QQmlApplicationEngine>();
        m_Engine->loadData(QString::fromLatin1(c_NativeViewWindow)
                               .arg(QLatin1String(isLogin ? "true" : "false"),
                                    QLatin1String(withCallback ? "true" : "false"))
                               .toUtf8());
        if (m_Engine->rootObjects().isEmpty())
            return nullptr;
        return m_Engine->rootObjects().first()->findChild<CNativeWebView*>(QStringLiteral("view"));
    }

    // Loads the URL and waits for its one loadFinished; its argument.
    static bool load(CNativeWebView* view, const QUrl& url, bool* reported)
    {
        QSignalSpy finished(view, &CNativeWebView::loadFinished);
        view->setUrl(url);
        *reported = finished.wait(60000);
        return *reported && finished.first().first().toBool();
    }

    CWebPages m_Pages;
    std::unique_ptr<QQmlApplicationEngine> m_Engine;
};

TEST_F(NativeWebViewTest, hiddenFieldsOfTheLastPageAreReadByTheirID)
{
    CNativeWebView* view = makeView(true, true);
    ASSERT_NE(view, nullptr);
    bool reported = false;
    ASSERT_TRUE(load(view, m_Pages.url(QStringLiteral("/fields")), &reported));

    struct Field
    {
        const char* id;
        const char* value;  // null: not collected
    };
    const Field fields[] = {
        {"kl_login_page", "register"},
        {"kl_registration_server", "regA"},
        {"kl_authentication_token", "tok123"},
        {"kl_twice", "second"},       // the later of two equal IDs
        {"kl_without_value", nullptr},
        {"kl_user", nullptr},         // a text input
        {"kl_untyped", nullptr},      // no type attribute
        {"", nullptr},                // the hidden input without an id
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.id);
        const QString value = view->getElementValue(QString::fromLatin1(field.id));
        if (field.value)
            EXPECT_EQ(value, QString::fromLatin1(field.value));
        else
            EXPECT_TRUE(value.isNull()) << value.toStdString();
    }
    EXPECT_EQ(view->elementsUrl(), m_Pages.url(QStringLiteral("/fields")));

    // A second page replaces every value of the first.
    ASSERT_TRUE(load(view, m_Pages.url(QStringLiteral("/second")), &reported));
    EXPECT_EQ(view->getElementValue(QStringLiteral("kl_next")), QStringLiteral("step2"));
    EXPECT_TRUE(view->getElementValue(QStringLiteral("kl_login_page")).isNull());
    EXPECT_EQ(view->elementsUrl(), m_Pages.url(QStringLiteral("/second")));

    // A refused connection fails the load and keeps the last page's values.
    EXPECT_FALSE(load(view, CLoopbackResponder::closedPortUrl(), &reported));
    EXPECT_TRUE(reported);
    EXPECT_EQ(view->getElementValue(QStringLiteral("kl_next")), QStringLiteral("step2"));
    EXPECT_EQ(view->elementsUrl(), m_Pages.url(QStringLiteral("/second")));
}

TEST_F(NativeWebViewTest, withoutACallbackALoadIsReportedAtOnceAndNothingIsRead)
{
    CNativeWebView* view = makeView(false, false);
    ASSERT_NE(view, nullptr);
    bool reported = false;
    EXPECT_TRUE(load(view, m_Pages.url(QStringLiteral("/fields")), &reported));
    EXPECT_TRUE(view->getElementValue(QStringLiteral("kl_login_page")).isNull());
    EXPECT_TRUE(view->elementsUrl().isEmpty());
}

TEST_F(NativeWebViewTest, everySetIsLoginIsAnnounced)
{
    CNativeWebView* view = makeView(false, false);
    ASSERT_NE(view, nullptr);
    QSignalSpy changed(view, &CNativeWebView::isLoginChanged);
    view->setIsLogin(true);
    view->setIsLogin(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(view->isLogin());
}

// Whether a file below the folder holds the text.
bool webStorageHolds(const QString& folder, const QByteArray& text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

TEST_F(NativeWebViewTest, aLoginViewKeepsItsSessionOffTheDiskAndClearsItOnRequest)
{
    CNativeWebView* view = makeView(true, true);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->profile(), nullptr);
    EXPECT_TRUE(view->profile()->isOffTheRecord());
    bool reported = false;
    ASSERT_TRUE(load(view, m_Pages.url(QStringLiteral("/cookie")), &reported));
    ASSERT_TRUE(load(view, m_Pages.url(QStringLiteral("/plain")), &reported));
    // The session works while the view keeps it.
    EXPECT_TRUE(m_Pages.requests().contains(QStringLiteral("REQUEST /plain COOKIE=kl_session=kl-session-4711")))
        << m_Pages.requests().join(QLatin1Char('\n')).toStdString();

    // The cookie store works on the browser's own thread: the next page is
    // asked for once it reports the session cookie gone.
    QSignalSpy removed(view->profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved);
    view->clearCache();
    ASSERT_TRUE(removed.count() > 0 || removed.wait(20000));
    ASSERT_TRUE(load(view, m_Pages.url(QStringLiteral("/second")), &reported));
    EXPECT_TRUE(m_Pages.requests().contains(QStringLiteral("REQUEST /second COOKIE=-")))
        << m_Pages.requests().join(QLatin1Char('\n')).toStdString();

    // Nothing of it below the program's own web storage.
    const QString storage = QQuickWebEngineProfile::defaultProfile()->persistentStoragePath();
    EXPECT_FALSE(webStorageHolds(storage, QByteArrayLiteral("kl-session-4711"))) << storage.toStdString();
}

} // namespace
