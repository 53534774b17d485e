import QtQuick 2.15
import QtQuick.Controls 2.15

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

    LoginBrowser {
        id: browser
        objectName: "kl_web_login_browser"
        width: parent.width
        height: Math.max(200, web.height - 260)
        // Only while the page is in front.
        opacity: web.current ? 1 : 0
    }
    Flow {
        width: parent.width
        spacing: 8
        Item {
            visible: web.loginShown
            width: childrenRect.width; height: childrenRect.height
            Row {
                spacing: 8
                LoginButton { objectName: "kl_web_login_switch"; width: implicitWidth; text: qsTr("Login in the window") }
                LoginButton { objectName: "kl_web_login_retry"; width: implicitWidth; text: qsTr("Retry") }
                LoginButton { objectName: "kl_web_login_back"; width: implicitWidth; text: qsTr("<< Back") }
                LoginButton { objectName: "kl_web_login_register"; width: implicitWidth; text: qsTr("Register") }
                LoginButton { objectName: "kl_web_login_recovery"; width: implicitWidth; text: qsTr("Recovery") }
            }
        }
        Item {
            visible: web.registrationShown
            width: childrenRect.width; height: childrenRect.height
            Row {
                spacing: 8
                LoginButton { objectName: "kl_web_reg_switch"; width: implicitWidth; text: qsTr("Register in the window") }
                LoginButton { objectName: "kl_web_reg_retry"; width: implicitWidth; text: qsTr("Retry") }
            }
        }
        Item {
            visible: web.newPasswordShown
            width: childrenRect.width; height: childrenRect.height
            Row {
                spacing: 8
                LoginButton { objectName: "kl_web_set_pwd_switch"; width: implicitWidth; text: qsTr("Set password in the window") }
                LoginButton { objectName: "kl_web_set_pwd_register"; width: implicitWidth; text: qsTr("Register") }
            }
        }
    }
}
