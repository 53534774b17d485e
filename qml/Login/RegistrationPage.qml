import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

LoginPage {
    objectName: "kl_reg_panel"
    title: qsTr("Registration")
    initialFocus: userName

    LoginTextField { id: userName; objectName: "kl_reg_user_name"; placeholderText: qsTr("User name") }
    LoginTextField { objectName: "kl_reg_email"; placeholderText: qsTr("E-mail address") }
    LoginTextField { objectName: "kl_reg_password"; placeholderText: qsTr("Password"); echoMode: TextInput.Password }
    LoginTextField {
        objectName: "kl_reg_confirm_password"
        placeholderText: qsTr("Confirm password")
        echoMode: TextInput.Password
    }
    // The style's check boxes in the window's colours and type, with the
    // window's focus colour on the box.
    component PageCheckBox: CheckBox {
        width: parent ? parent.width : implicitWidth
        // The box in line with the fields above it.
        leftPadding: 0
        font.pixelSize: Theme.bodySize
        palette.windowText: Theme.text
        palette.text: Theme.accent
        palette.base: Theme.field
        palette.light: Theme.controlPressed
        palette.mid: Theme.fieldBorder
        palette.highlight: Theme.focusFrame
    }

    PageCheckBox {
        id: acceptance
        objectName: "kl_reg_acceptance"
        text: qsTr("I accept the terms of use")
    }
    Item {
        id: newsletter
        objectName: "kl_reg_newsletter"
        width: parent.width
        height: newsletterBox.implicitHeight
        signal toggled(bool checked)
        PageCheckBox {
            id: newsletterBox
            text: qsTr("Send me the newsletter")
            onToggled: newsletter.toggled(checked)
        }
    }
    LoginButton {
        objectName: "kl_reg_register"
        text: qsTr("Register")
        isDefault: true
        allowed: acceptance.checked
    }
    LoginButton { objectName: "kl_reg_switch"; text: qsTr("Register in the browser"); flat: true }
    LoginButton { objectName: "kl_reg_retry"; text: qsTr("Retry"); visible: false }
    LoginButton { objectName: "kl_reg_login"; text: qsTr("<< Login"); flat: true }
}
