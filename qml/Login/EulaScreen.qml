import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// The licence agreement, the program's own licence file, in a scrollable
// view above Accept. Tab reaches the text, whose arrow and page keys scroll
// it; the focus starts on Accept.
LoginPage {
    id: eula
    objectName: "kl_eula_panel"
    title: qsTr("License Agreement")
    initialFocus: accept

    // The file is shipped with the program; the program's texts say
    // "Keldarine" where the window says its own name.
    property string licenseText: ""
    Component.onCompleted: {
        var request = new XMLHttpRequest()
        request.onreadystatechange = function() {
            if (request.readyState === XMLHttpRequest.DONE)
                eula.licenseText = request.responseText.replace(/Keldarine/g, Qt.application.name)
        }
        request.open("GET", "qrc:/qml/Login/LICENSE")
        request.send()
    }

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: qsTr("Please read and accept the license agreement to use Keldarine.")
    }
    ScrollView {
        id: licenseView
        width: parent.width
        // What the page leaves beside its heading, text and buttons.
        height: Math.max(4 * Theme.rowHeight, eula.height - 9 * Theme.rowHeight)
        clip: true
        TextArea {
            id: licenseArea
            objectName: "kl_eula_text"
            readOnly: true
            selectByKeyboard: true
            activeFocusOnTab: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: eula.licenseText
            background: Rectangle {
                color: Theme.surface
                border.width: licenseArea.activeFocus ? Theme.focusWidth : Theme.pixel
                border.color: licenseArea.activeFocus ? Theme.focusFrame : Theme.divider
            }
        }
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
