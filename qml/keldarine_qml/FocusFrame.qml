import QtQuick 2.15
import "."

// A frame around a control while the keyboard is on it, for the controls
// whose style shows no focus of its own. A focus that came from a click is
// not framed where the control tells the two apart.
Rectangle {
    property Item control: parent
    readonly property bool shown: control !== null
                                  && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
    anchors.fill: parent
    z: 1
    visible: shown
    color: "transparent"
    radius: Theme.radius
    border.width: Theme.focusWidth
    border.color: Theme.focusFrame
}
