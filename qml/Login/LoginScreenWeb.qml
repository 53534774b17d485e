import QtQuick 2.15
import QtQuick.Controls 2.15
import com.keldarine.nativewebview 1.0
import "../keldarine_qml"

// The service's own pages: login, registration and new password share this
// page; `panel` names the one shown, and only its buttons are there.
LoginPage {
    id: web
    objectName: "kl_web_login_screen"
    property string panel: "kl_web_login_panel"
    readonly property bool loginShown: panel === "kl_web_login_panel"
    readonly property bool registrationShown: panel === "kl_web_reg_panel"
    readonly property bool newPasswordShown: panel === "kl_web_set_pwd_panel"
    title: registrationShown ? qsTr("Registration") : newPasswordShown ? qsTr("Set Password") : qsTr("Login")
    initialFocus: browser

    // The service's pages in the embedded browser. As a login view it
    // browses in a session of its own, and it reads each loaded page's
    // hidden fields for the dialog before it reports the load.
    NativeWebView {
        id: browser
        objectName: "kl_web_login_browser"
        isLogin: true
        Component.onCompleted: setCallBack(onJavaScriptResultReceived)
        // The service is told the view's size; a window not shown yet has
        // none, and the page is then asked for without one.
        width: Math.max(0, parent.width)
        height: Math.max(200, web.height - 260)
        // Only while the page is in front.
        opacity: web.current ? 1 : 0
    }
    Flow {
        width: parent.width
        spacing: Theme.spacing
        LoginWebButton { buttonName: "kl_web_login_switch"; shownFor: web.loginShown; text: qsTr("Login in the window") }
        LoginWebButton { buttonName: "kl_web_login_retry"; shownFor: web.loginShown; text: qsTr("Retry") }
        LoginWebButton { buttonName: "kl_web_login_back"; shownFor: web.loginShown; text: qsTr("<< Back") }
        LoginWebButton { buttonName: "kl_web_login_register"; shownFor: web.loginShown; text: qsTr("Register") }
        LoginWebButton { buttonName: "kl_web_login_recovery"; shownFor: web.loginShown; text: qsTr("Recovery") }
        LoginWebButton { buttonName: "kl_web_reg_switch"; shownFor: web.registrationShown; text: qsTr("Register in the window") }
        LoginWebButton { buttonName: "kl_web_reg_retry"; shownFor: web.registrationShown; text: qsTr("Retry") }
        LoginWebButton { buttonName: "kl_web_set_pwd_switch"; shownFor: web.newPasswordShown; text: qsTr("Set password in the window") }
        LoginWebButton { buttonName: "kl_web_set_pwd_register"; shownFor: web.newPasswordShown; text: qsTr("Register") }
    }
}
