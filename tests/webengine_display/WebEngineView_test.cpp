// Web pages in Qt WebEngine's Quick view on the test's display: a page of a
// loopback server loads, and a script run in it reads the page's hidden
// fields back, as the program reads its login page's. The view the program
// subclasses is declared in Qt's private headers.
#include "support/CLoopbackResponder.h"
#include "support/CScreenshot.h"
#include "support/DesktopWait.h"

#include <QtWebEngine/private/qquickwebengineview_p.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// The program's own view is a subclass of this one.
class CProbeWebView : public QQuickWebEngineView
{
public:
    using QQuickWebEngineView::QQuickWebEngineView;
};
static_assert(std::is_base_of<QQuickItem, CProbeWebView>::value, "a web view is a Quick item");

const char c_LoginPage[] = R"(<!DOCTYPE html>
<html><body>
<form>
<input type="hidden" id="kl_login_page" value="register">
<input type="hidden" id="kl_registration_server" value="regA">
<input type="hidden" id="kl_authentication_token" value="tok123">
<input type="text" id="kl_user" value="visible">
</form>
<p style="font-size: 40px; color: #204080">Login page</p>
</body></html>
)";

const char c_ViewWindow[] = R"qml(
import QtQuick 2.15
import QtQuick.Window 2.15
import QtWebEngine 1.10
Window {
    width: 640; height: 360; visible: true; title: "web-view"
    property string hidden: ""
    property bool collected: false
    property alias url: view.url
    WebEngineView {
        id: view
        objectName: "view"
        anchors.fill: parent
        onLoadingChanged: {
            if (loadRequest.status !== WebEngineView.LoadSucceededStatus)
                return;
            runJavaScript("Array.prototype.map.call(document.querySelectorAll('input[type=hidden]'), "
                          + "function (e) { return e.id + '=' + e.value; }).join(',')",
                          function (result) { hidden = result; collected = true; });
        }
    }
}
)qml";

TEST(WebEngineView, theHelperProgramIsLinkedBesideTheTestProgram)
{
    const QFileInfo helper(QCoreApplication::applicationDirPath() + QStringLiteral("/libexecs/QtWebEngineProcess"));
    EXPECT_TRUE(helper.isSymLink());
    EXPECT_TRUE(helper.exists()) << helper.symLinkTarget().toStdString();
    EXPECT_TRUE(helper.isExecutable());
}

TEST(WebEngineView, aScriptReadsTheHiddenFieldsOfALoopbackPage)
{
    CLoopbackResponder server;
    ASSERT_TRUE(server.isListening());
    server.setContentType("text/html; charset=utf-8");
    server.setBody(c_LoginPage);

    QQmlApplicationEngine engine;
    engine.loadData(c_ViewWindow);
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    // The QML type is the class of the private header, which the program's
    // own view derives from.
    auto* view = window->findChild<QQuickWebEngineView*>(QStringLiteral("view"));
    ASSERT_NE(view, nullptr);
    window->setProperty("url", server.url(QStringLiteral("/login")));

    ASSERT_TRUE(desktopWaitUntil([window]() { return window->property("collected").toBool(); }, 60000));
    EXPECT_EQ(window->property("hidden").toString(),
              QStringLiteral("kl_login_page=register,kl_registration_server=regA,kl_authentication_token=tok123"));
    EXPECT_GE(server.requestCount(), 1);
    EXPECT_EQ(view->url(), server.url(QStringLiteral("/login")));

    // Loaded is not yet painted: the first frame follows.
    QImage picture;
    EXPECT_TRUE(desktopWaitUntil(
        [&]() {
            picture = window->grabWindow();
            return bool(CScreenshot::requireContent(picture));
        },
        30000, 100))
        << CScreenshot::requireContent(picture).message();
    CScreenshot::save(picture, QStringLiteral("login page"));
}

} // namespace
