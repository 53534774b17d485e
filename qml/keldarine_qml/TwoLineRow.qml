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
    // A title that is a sentence (an activity) goes on to further lines
    // and the row grows with it; a name keeps its one line.
    property bool titleWraps: false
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

    height: titleWraps ? Math.max(Theme.rowHeight, column.implicitHeight + 2 * Theme.spacing) : Theme.rowHeight
    color: current ? Theme.selection : mouse.containsMouse ? Theme.surface : Theme.background
    border.width: current && listFocused ? Theme.focusWidth : 0
    border.color: Theme.focusFrame

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.margin
        anchors.rightMargin: Theme.margin
        spacing: Theme.spacing
        EntryIcon {
            id: rowIcon
            objectName: "rowIcon"
            visible: row.iconKind.length > 0
            kind: row.iconKind
            name: row.title
            syncState: row.syncState
        }
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            // The width the row leaves, as its least: a wrapped title
            // would otherwise narrow the column to the width of its lines.
            // Its own height, centred: a title on several lines keeps the
            // details right below it.
            Layout.minimumWidth: row.width - 2 * Theme.margin
                                 - (rowIcon.visible ? rowIcon.implicitWidth + Theme.spacing : 0)
            Layout.fillHeight: false
            Layout.alignment: Qt.AlignVCenter
            spacing: 0
            Label {
                id: titleLabel
                objectName: "rowTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: ShownText.of(row.title)
                wrapMode: row.titleWraps ? Text.Wrap : Text.NoWrap
                maximumLineCount: row.titleWraps ? 4 : 1
                elide: row.titleElide
                color: Theme.text
                font.pixelSize: Theme.bodySize
                font.bold: row.strong
            }
            Label {
                id: detailsLabel
                objectName: "rowDetails"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text.length > 0
                text: ShownText.of(row.details)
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
    // What is cut short of the title is shown whole under the mouse.
    ToolTip {
        objectName: "rowTitleToolTip"
        parent: titleLabel
        visible: mouse.containsMouse && titleLabel.truncated
        delay: 500
        width: Math.min(titleMetrics.advanceWidth + leftPadding + rightPadding + Theme.spacing, row.width)
        TextMetrics {
            id: titleMetrics
            font.pixelSize: Theme.bodySize
            text: titleLabel.text
        }
        contentItem: Label {
            textFormat: Text.PlainText
            text: titleLabel.text
            wrapMode: Text.Wrap
            color: Theme.text
            font.pixelSize: Theme.bodySize
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
        onDoubleClicked: row.doubleClicked()
    }
}
