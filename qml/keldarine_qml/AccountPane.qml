import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The account's profile and password. Profile fields are stored as they are
// left; a new password needs the old one and the same new one twice.
Flickable {
    id: pane
    property var user: null
    contentHeight: column.implicitHeight
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        width: pane.width
        spacing: Theme.spacing

        Label {
            text: qsTr("Profile")
            color: Theme.text
            font.pixelSize: Theme.bodySize
            font.bold: true
        }
        GridLayout {
            columns: 2
            columnSpacing: Theme.margin
            rowSpacing: Theme.spacing
            Layout.fillWidth: true
            enabled: pane.user !== null

            Label { text: qsTr("Name"); color: Theme.text }
            TextField {
                objectName: "profileName"
                Layout.fillWidth: true
                text: pane.user ? pane.user.name : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.name) pane.user.setName(text)
            }
            Label { text: qsTr("E-mail"); color: Theme.text }
            TextField {
                objectName: "profileEmail"
                Layout.fillWidth: true
                text: pane.user ? pane.user.email : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.email) pane.user.setEmail(text)
            }
            Label { text: qsTr("Telephone"); color: Theme.text }
            TextField {
                objectName: "profilePhone"
                Layout.fillWidth: true
                text: pane.user ? pane.user.phone : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.phone) pane.user.setPhone(text)
            }
            Label { text: qsTr("Mobile"); color: Theme.text }
            TextField {
                objectName: "profileMobile"
                Layout.fillWidth: true
                text: pane.user ? pane.user.mobile : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.mobile) pane.user.setMobile(text)
            }
            Label { text: qsTr("Picture"); color: Theme.text }
            RowLayout {
                Image {
                    objectName: "profilePicture"
                    source: pane.user ? pane.user.image : ""
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    fillMode: Image.PreserveAspectFit
                }
                Button {
                    objectName: "clearPictureButton"
                    text: qsTr("Remove picture")
                    onClicked: pane.user.clearProfilePicture()
                }
            }
        }

        Label {
            text: qsTr("Password")
            color: Theme.text
            font.pixelSize: Theme.bodySize
            font.bold: true
        }
        GridLayout {
            columns: 2
            columnSpacing: Theme.margin
            rowSpacing: Theme.spacing
            Layout.fillWidth: true
            enabled: pane.user !== null

            Label { text: qsTr("Current password"); color: Theme.text }
            TextField { id: oldPassword; objectName: "oldPassword"; Layout.fillWidth: true; echoMode: TextInput.Password }
            Label { text: qsTr("New password"); color: Theme.text }
            TextField { id: newPassword; objectName: "newPassword"; Layout.fillWidth: true; echoMode: TextInput.Password }
            Label { text: qsTr("Repeat new password"); color: Theme.text }
            TextField { id: repeatPassword; objectName: "repeatPassword"; Layout.fillWidth: true; echoMode: TextInput.Password }
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "passwordMismatch"
                Layout.fillWidth: true
                visible: repeatPassword.text.length > 0 && repeatPassword.text !== newPassword.text
                text: qsTr("The new passwords differ.")
                color: Theme.danger
            }
            Button {
                objectName: "changePasswordButton"
                text: qsTr("Change Password")
                enabled: oldPassword.text.length > 0 && newPassword.text.length > 0
                         && newPassword.text === repeatPassword.text
                onClicked: {
                    pane.user.setPassword(oldPassword.text, newPassword.text, false)
                    oldPassword.text = ""
                    newPassword.text = ""
                    repeatPassword.text = ""
                }
            }
        }
    }
}
