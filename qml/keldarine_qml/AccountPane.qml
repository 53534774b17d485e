import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The account's profile and password. Profile fields are stored as they are
// left; a new password needs the old one and the same new one twice. Both
// parts share one grid, so that their fields start at the same place.
Flickable {
    id: pane
    property var user: null
    // The column's height follows its implicit height once its layout has
    // run. Reading the implicit height of a layout with pending changes
    // lays it out there and then, inside this binding, and the sizes that
    // pass sets (a wrapped text's height) change that implicit height again:
    // a binding loop, seen when the window was laid out on a busy machine.
    contentHeight: column.height
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        width: pane.width
        spacing: Theme.spacing

        GridLayout {
            columns: 2
            columnSpacing: Theme.margin
            rowSpacing: Theme.spacing
            Layout.fillWidth: true
            enabled: pane.user !== null

            Label {
                textFormat: Text.PlainText
                Layout.columnSpan: 2
                text: qsTr("Profile")
                color: Theme.text
                font.pixelSize: Theme.headingSize
                font.bold: true
            }

            Label { text: qsTr("Name"); color: Theme.text }
            KlTextField {
                objectName: "profileName"
                Layout.fillWidth: true
                text: pane.user ? pane.user.name : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.name) pane.user.setName(text)
            }
            Label { text: qsTr("E-mail"); color: Theme.text }
            KlTextField {
                objectName: "profileEmail"
                Layout.fillWidth: true
                text: pane.user ? pane.user.email : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.email) pane.user.setEmail(text)
            }
            Label { text: qsTr("Telephone"); color: Theme.text }
            KlTextField {
                objectName: "profilePhone"
                Layout.fillWidth: true
                text: pane.user ? pane.user.phone : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.phone) pane.user.setPhone(text)
            }
            Label { text: qsTr("Mobile"); color: Theme.text }
            KlTextField {
                objectName: "profileMobile"
                Layout.fillWidth: true
                text: pane.user ? pane.user.mobile : ""
                selectByMouse: true
                onEditingFinished: if (pane.user && text !== pane.user.mobile) pane.user.setMobile(text)
            }
            Label { text: qsTr("Picture"); color: Theme.text }
            // The picture, or the initials while there is none; a new
            // one is chosen from the picture files.
            RowLayout {
                spacing: Theme.spacing
                Rectangle {
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    radius: width / 2
                    color: Theme.selection
                    clip: true
                    Label {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        visible: picture.status !== Image.Ready
                        text: pane.user ? pane.user.initials : ""
                        color: Theme.accent
                        font.pixelSize: Theme.headingSize
                        font.bold: true
                    }
                    Image {
                        id: picture
                        objectName: "profilePicture"
                        anchors.fill: parent
                        source: pane.user ? pane.user.image : ""
                        fillMode: Image.PreserveAspectCrop
                    }
                }
                KlButton {
                    objectName: "choosePictureButton"
                    text: qsTr("Choose...")
                    onClicked: {
                        var url = pane.user.choosePictureFile()
                        if (url.toString().length > 0)
                            pane.user.setProfilePictureFromPath(url)
                    }
                }
                KlButton {
                    objectName: "clearPictureButton"
                    text: qsTr("Remove")
                    visible: picture.status === Image.Ready
                    onClicked: pane.user.clearProfilePicture()
                }
            }

            Label {
                textFormat: Text.PlainText
                Layout.columnSpan: 2
                Layout.topMargin: Theme.margin
                text: qsTr("Password")
                color: Theme.text
                font.pixelSize: Theme.headingSize
                font.bold: true
            }

            Label { text: qsTr("Current password"); color: Theme.text }
            KlTextField { id: oldPassword; objectName: "oldPassword"; Layout.fillWidth: true; echoMode: TextInput.Password }
            Label { text: qsTr("New password"); color: Theme.text }
            KlTextField { id: newPassword; objectName: "newPassword"; Layout.fillWidth: true; echoMode: TextInput.Password }
            Label { text: qsTr("Repeat new password"); color: Theme.text }
            KlTextField { id: repeatPassword; objectName: "repeatPassword"; Layout.fillWidth: true; echoMode: TextInput.Password }
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "passwordMismatch"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: repeatPassword.text.length > 0 && repeatPassword.text !== newPassword.text
                text: qsTr("The new passwords differ.")
                color: Theme.danger
            }
            KlButton {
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

        // The way the refusal of another account's login asks for: the
        // account leaves this program, which ends; it asks once more first.
        Label {
            textFormat: Text.PlainText
            Layout.topMargin: Theme.margin
            text: qsTr("Log Out of the Account")
            color: Theme.text
            font.pixelSize: Theme.headingSize
            font.bold: true
        }
        RowLayout {
            Layout.fillWidth: true
            enabled: pane.user !== null
            Label {
                objectName: "logOutOfProgramText"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                // Its width comes from the row, not from its text: a wrapped
                // text whose width followed its own length made the pane's
                // height depend on itself.
                Layout.preferredWidth: 1
                wrapMode: Text.WordWrap
                text: logOutConfirm.visible
                      ? qsTr("Log the account out of this program? The program then ends; start it again to log in, as this account or another.")
                      : qsTr("Logs the account out of this program, which then ends.")
                color: Theme.text
            }
            KlButton {
                objectName: "logOutOfProgramButton"
                visible: !logOutConfirm.visible
                text: qsTr("Log Out of the Account")
                onClicked: logOutConfirm.visible = true
            }
            RowLayout {
                id: logOutConfirm
                visible: false
                KlButton {
                    objectName: "logOutOfProgramYes"
                    text: qsTr("Yes")
                    onClicked: pane.user.logOutOfProgram()
                }
                KlButton {
                    objectName: "logOutOfProgramNo"
                    text: qsTr("No")
                    onClicked: logOutConfirm.visible = false
                }
            }
        }
    }
}
