import QtQuick 2.15
import QtQuick.Controls 2.15

// A choice button of the login pages: the dialog offers its items in a
// native choice when it is clicked, and writes the chosen text back.
FocusScope {
    id: root
    implicitHeight: button.implicitHeight
    width: parent ? parent.width : implicitWidth
    height: implicitHeight

    property alias text: button.text
    property bool menuOpen: false

    signal clicked()

    Button {
        id: button
        anchors.fill: parent
        focus: true
        checkable: false
        down: root.menuOpen
        onClicked: root.clicked()
        Keys.onReturnPressed: root.clicked()
    }
}
