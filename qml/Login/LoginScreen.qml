import QtQuick 2.15
import QtQuick.Controls 2.15

LoginPage {
    objectName: "kl_login_panel"
    title: qsTr("Login")
    initialFocus: userName

    LoginTextField {
        id: userName
        objectName: "kl_login_user_name"
        placeholderText: qsTr("User name")
        nextField: password
    }
    LoginSelector {
        objectName: "kl_login_user_list"
    }
    LoginSelector {
        objectName: "kl_login_pick_user"
    }
    LoginTextField {
        id: password
        objectName: "kl_login_password"
        placeholderText: qsTr("Password")
        echoMode: TextInput.Password
        onAccepted: if (login.enabled && login.allowed) login.clicked()
    }
    LoginButton {
        id: login
        objectName: "kl_login_login"
        text: qsTr("Login")
        isDefault: true
        // Nothing to send while a field is empty.
        allowed: userName.text !== "" && password.text !== ""
    }
    LoginButton {
        objectName: "kl_login_set_new_pwd"
        text: qsTr("Forgot password?")
        flat: true
    }
    LoginButton {
        objectName: "kl_login_switch"
        text: qsTr("Login in the browser")
        flat: true
    }
    LoginButton {
        objectName: "kl_login_retry"
        text: qsTr("Retry")
        visible: false
    }
    LoginButton {
        objectName: "kl_login_back"
        text: qsTr("<< Back")
        flat: true
    }
    LoginButton {
        objectName: "kl_login_register"
        text: qsTr("Register")
        flat: true
    }
}
