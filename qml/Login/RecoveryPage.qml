import QtQuick 2.15
import QtQuick.Controls 2.15

LoginPage {
    objectName: "kl_recovery_panel"
    title: qsTr("Recovery")
    initialFocus: code

    LoginTextField { id: code; objectName: "kl_recovery_code"; placeholderText: qsTr("Recovery code") }
    LoginButton {
        objectName: "kl_recovery_submit"
        text: qsTr("Submit")
        isDefault: true
        allowed: code.text !== ""
    }
    LoginButton { objectName: "kl_recovery_back"; text: qsTr("<< Back"); flat: true }
}
