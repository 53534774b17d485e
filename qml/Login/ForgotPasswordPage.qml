import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// First stage: ask for a temporary password; second stage: set a new one
// with it (or with the super PIN).
LoginPage {
    id: setPassword
    objectName: "kl_set_pwd_panel"
    title: qsTr("Set Password")
    initialFocus: userName

    property bool secondStage: false
    property bool superPin: false

    LoginTextField { id: userName; objectName: "kl_set_pwd_user_name"; placeholderText: qsTr("User name") }
    LoginSelector { objectName: "kl_set_pwd_user_list" }
    LoginSelector { objectName: "kl_set_pwd_pick_user" }
    LoginButton {
        objectName: "kl_set_pwd_resend_temp"
        text: qsTr("Send Temporary Password")
        isDefault: !setPassword.secondStage
        // Whatever the flag, the dialog asks for the first stage: a page
        // that showed an account's super PIN before closes its reset part.
        function setDefault(flag) {
            setPassword.secondStage = false
            setPassword.superPin = false
            return flag
        }
    }
    Column {
        width: parent.width
        spacing: Theme.spacing
        visible: setPassword.secondStage
        LoginTextField {
            objectName: "kl_set_pwd_temp_pwd"
            echoMode: TextInput.Password
            placeholderText: setPassword.superPin ? qsTr("Super PIN / Recovery Code") : qsTr("Temporary Password")
        }
        LoginTextField {
            objectName: "kl_set_pwd_new_password"
            echoMode: TextInput.Password
            placeholderText: qsTr("New password")
        }
        LoginTextField {
            objectName: "kl_set_pwd_repeat_password"
            echoMode: TextInput.Password
            placeholderText: qsTr("Repeat new password")
        }
    }
    LoginButton {
        objectName: "kl_set_pwd_set_and_login"
        text: qsTr("Set Password and Login")
        visible: setPassword.secondStage
        function setDefault(flag) {
            setPassword.superPin = flag
            setPassword.secondStage = true
            isDefault = true
            return flag
        }
    }
    LoginButton { objectName: "kl_set_pwd_switch"; text: qsTr("Set password in the browser"); flat: true }
    LoginButton { objectName: "kl_set_pwd_login"; text: qsTr("<< Login"); flat: true }
}
