import QtQuick 2.15
import "../keldarine_qml"

// A button of the login pages, in the window's look: the page's default
// action filled with the accent, the ways off the page flat. `enabled` and
// `visible` are the dialog's; a page may hold the button back on its own
// with `allowed`.
FocusScope {
    id: root
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    width: parent ? parent.width : implicitWidth

    property alias text: button.text
    property bool allowed: true
    // The look of the page's default action.
    property bool isDefault: false
    property bool flat: false

    signal clicked()

    // The dialog calls this on the button it leads to; which button a page
    // leads to is the page's own (`isDefault`), so the call changes nothing
    // here, and the button does not lose the accent once it is usable (the
    // new-password page's two buttons give it a meaning of their own).
    function setDefault(flag) {
        return flag
    }

    KlButton {
        id: button
        anchors.fill: parent
        focus: true
        enabled: root.allowed
        primary: root.isDefault
        flat: root.flat
        onClicked: root.clicked()
        Keys.onReturnPressed: if (enabled) root.clicked()
        Keys.onEnterPressed: if (enabled) root.clicked()
    }
}
