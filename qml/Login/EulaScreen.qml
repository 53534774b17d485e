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

    // The file is shipped with the program among its resources and given
    // by the program itself; the program's texts say "Keldarine" where the
    // window says its own name. The file is wrapped for a terminal: a long
    // line goes on in the next one, so the lines of a paragraph are let flow
    // again for the view to wrap at its own width, while a short line (a
    // heading, a paragraph's last) keeps its end.
    readonly property string licenseText: typeof _qrchelper === "undefined" ? ""
        : _qrchelper.getResourceAsString("qrc:/qml/Login/LICENSE")
                    .replace(/Keldarine/g, Qt.application.name)
                    .replace(/([^\n]{60,})\n(?=[^\n])/g, "$1 ")

    Label {
        id: intro
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.Wrap
        color: Theme.text
        font.pixelSize: Theme.bodySize
        text: qsTr("Please read and accept the license agreement to use %1.").arg(Qt.application.name)
    }
    ScrollView {
        id: licenseView
        width: parent.width
        // What the page leaves below its heading, text and buttons.
        height: Math.max(4 * Theme.rowHeight, eula.height - parent.y - intro.height - accept.height
                         - decline.height - 4 * Theme.spacing - Theme.margin)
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
            color: Theme.text
            font.pixelSize: Theme.smallSize
            padding: Theme.spacing
            background: Rectangle {
                radius: Theme.radius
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
        id: decline
        objectName: "kl_eula_decline"
        text: qsTr("Decline")
    }
}
