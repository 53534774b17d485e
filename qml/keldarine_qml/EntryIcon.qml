import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// The picture of a row: a folder, a file (with its extension) or a Space
// (with its initial), and a badge for its sync state. Drawn from the theme,
// so that it follows the palette and needs no picture files.
Item {
    id: icon
    // "file", "folder" or "space".
    property string kind: "file"
    property string name: ""
    // "synced", "busy", "pending", "problem", "idle" or "" for no badge.
    property string syncState: ""

    implicitWidth: Theme.iconSize
    implicitHeight: Theme.iconSize

    readonly property string extension: {
        var dot = name.lastIndexOf(".")
        return dot > 0 && dot >= name.length - 5 ? name.substring(dot + 1).toUpperCase() : ""
    }

    // A folder: its tab and its body.
    Rectangle {
        visible: icon.kind === "folder"
        x: 2; y: 5; width: 13; height: 6; radius: 2
        color: Qt.darker(Theme.folderIcon, 1.15)
    }
    Rectangle {
        visible: icon.kind === "folder"
        x: 2; y: 8; width: icon.width - 4; height: icon.height - 12; radius: 3
        color: Theme.folderIcon
    }

    // A file: a page with a folded corner.
    Rectangle {
        id: page
        visible: icon.kind === "file"
        x: 5; y: 2; width: icon.width - 10; height: icon.height - 4; radius: 2
        color: Theme.fileIcon
        border.width: Theme.pixel
        border.color: Theme.fieldBorder
        Rectangle {
            anchors.top: parent.top
            anchors.right: parent.right
            width: 7; height: 7
            color: Theme.divider
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            width: parent.width - 2
            horizontalAlignment: Text.AlignHCenter
            text: icon.extension
            elide: Text.ElideRight
            font.pixelSize: 7
            font.bold: true
            color: Theme.subtleText
        }
    }

    // A Space: a rounded square with its initial.
    Rectangle {
        visible: icon.kind === "space"
        anchors.fill: parent
        anchors.margins: 2
        radius: Theme.radius
        color: icon.syncState === "idle" ? Theme.stateIdle : Theme.spaceIcon
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: icon.name.length > 0 ? icon.name.charAt(0).toUpperCase() : ""
            color: Theme.accentText
            font.pixelSize: Theme.headingSize
            font.bold: true
        }
    }

    Rectangle {
        objectName: "syncBadge"
        visible: icon.syncState.length > 0
        readonly property string state: icon.syncState
        width: Theme.badgeSize
        height: Theme.badgeSize
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        border.width: Theme.pixel
        border.color: Theme.background
        color: icon.syncState === "synced" ? Theme.stateSynced
               : icon.syncState === "busy" ? Theme.stateBusy
               : icon.syncState === "pending" ? Theme.statePending
               : icon.syncState === "problem" ? Theme.stateProblem : Theme.stateIdle
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            color: Theme.accentText
            font.pixelSize: 9
            font.bold: true
            text: icon.syncState === "synced" ? "\u2713"
                  : icon.syncState === "busy" ? "\u2191"
                  : icon.syncState === "pending" ? "\u2026"
                  : icon.syncState === "problem" ? "!" : "\u2013"
        }
    }
}
