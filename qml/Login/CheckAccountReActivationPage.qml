import QtQuick 2.15
import QtQuick.Controls 2.15

LoginPage {
    objectName: "kl_act_panel"
    title: qsTr("Account Activation")
    initialFocus: check

    Text {
        objectName: "kl_act_info"
        width: parent.width
        wrapMode: Text.Wrap
    }
    LoginButton { id: check; objectName: "kl_act_check"; text: qsTr("Check Activation"); isDefault: true }
    LoginButton { objectName: "kl_act_resend_act_email"; text: qsTr("Send the e-mail again") }
    LoginButton { objectName: "kl_act_login"; text: qsTr("<< Login"); flat: true }
}
