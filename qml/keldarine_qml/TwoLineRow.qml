import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// A row of a screen's list: an optional picture, a bold first line and a
// smaller second one, and a progress line while something of it is under
// way. The current row is tinted, and framed while its list has the
// keyboard; the row under the mouse is tinted lightly.
Rectangle {
    id: row
    property string title: ""
    property string details: ""
    property bool strong: true
    property bool current: false
    property bool listFocused: false
    property int titleElide: Text.ElideRight
    // Whether a line is cut short where it is shown.
    readonly property bool titleTruncated: titleLabel.truncated
    readonly property bool detailsTruncated: detailsLabel.truncated
    // The picture: "" for none, else an EntryIcon kind with its sync state.
    property string iconKind: ""
    property string syncState: ""
    // 0 to 100 while a transfer runs; below 0 for none.
    property real progress: -1
    signal clicked()
    signal doubleClicked()

    height: Theme.rowHeight
    color: current ? Theme.selection : mouse.containsMouse ? Theme.surface : Theme.background
    border.width: current && listFocused ? Theme.focusWidth : 0
    border.color: Theme.focusFrame

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.margin
        anchors.rightMargin: Theme.margin
        spacing: Theme.spacing
        EntryIcon {
            objectName: "rowIcon"
            visible: row.iconKind.length > 0
            kind: row.iconKind
            name: row.title
            syncState: row.syncState
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                id: titleLabel
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.title
                elide: row.titleElide
                color: Theme.text
                font.pixelSize: Theme.bodySize
                font.bold: row.strong
            }
            Label {
                id: detailsLabel
                objectName: "rowDetails"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.details
                elide: Text.ElideRight
                color: Theme.subtleText
                font.pixelSize: Theme.smallSize
            }
            ProgressBar {
                objectName: "rowProgress"
                Layout.fillWidth: true
                Layout.preferredHeight: 4
                visible: row.progress >= 0
                from: 0
                to: 100
                value: Math.max(0, row.progress)
            }
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.pixel
        color: Theme.divider
        opacity: 0.6
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
        onDoubleClicked: row.doubleClicked()
    }
}
