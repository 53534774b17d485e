import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// A choice button of the login pages, framed as the window's choice boxes
// are: the dialog offers its items in a native choice when it is clicked,
// and writes the chosen text back.
FocusScope {
    id: root
    implicitHeight: button.implicitHeight
    width: parent ? parent.width : implicitWidth
    height: implicitHeight

    property alias text: button.text
    property bool menuOpen: false

    signal clicked()

    KlButton {
        id: button
        anchors.fill: parent
        focus: true
        checkable: false
        down: root.menuOpen
        rightPadding: arrow.width + 2 * Theme.spacing
        onClicked: root.clicked()
        Keys.onReturnPressed: root.clicked()
        Label {
            id: arrow
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: "\u25BE"
            color: button.enabled ? Theme.text : Theme.disabledText
            font.pixelSize: Theme.bodySize
        }
    }
}
