import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A tab: the chosen one in the accent colour over an accent line, the
// others in the quieter text colour.
TabButton {
    id: control
    font.pixelSize: Theme.bodySize
    hoverEnabled: true
    // Whether the tab's text is cut short.
    readonly property bool textTruncated: label.truncated
    contentItem: Label {
        id: label
        textFormat: Text.PlainText
        text: control.text
        font.pixelSize: control.font.pixelSize
        font.bold: control.checked
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.checked ? Theme.accent : Theme.subtleText
    }
    background: Rectangle {
        implicitHeight: Theme.controlHeight + Theme.spacing
        color: control.down ? Theme.controlPressed : control.hovered ? Theme.controlHover : Theme.background
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: control.checked ? 3 : Theme.pixel
            color: control.checked ? Theme.accent : Theme.divider
        }
        Rectangle {
            anchors.fill: parent
            visible: control.visualFocus
            color: "transparent"
            border.width: Theme.focusWidth
            border.color: Theme.focusFrame
        }
    }
}
