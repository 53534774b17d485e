import QtQuick 2.15
import QtQuick.Controls 2.15

LoginPage {
    objectName: "kl_eula_panel"
    title: qsTr("License Agreement")
    initialFocus: accept

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: qsTr("Please read and accept the license agreement to use Keldarine.")
    }
    LoginButton {
        id: accept
        objectName: "kl_eula_accept"
        text: qsTr("Accept")
        isDefault: true
    }
    LoginButton {
        objectName: "kl_eula_decline"
        text: qsTr("Decline")
    }
}
