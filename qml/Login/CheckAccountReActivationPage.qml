import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

LoginPage {
    objectName: "kl_act_panel"
    title: qsTr("Account Activation")
    initialFocus: check

    Label {
        objectName: "kl_act_info"
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.Wrap
        color: Theme.text
        font.pixelSize: Theme.bodySize
    }
    LoginButton { id: check; objectName: "kl_act_check"; text: qsTr("Check Activation"); isDefault: true }
    LoginButton { objectName: "kl_act_resend_act_email"; text: qsTr("Send the e-mail again") }
    LoginButton { objectName: "kl_act_login"; text: qsTr("<< Login"); flat: true }
}
