import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// A row of a screen's list: a bold first line and a smaller second one. The
// current row is tinted, and framed while its list has the keyboard.
Rectangle {
    id: row
    property string title: ""
    property string details: ""
    property bool strong: true
    property bool current: false
    property bool listFocused: false
    property int titleElide: Text.ElideRight
    signal clicked()
    signal doubleClicked()

    height: Theme.rowHeight
    color: current ? Theme.selection : Theme.background
    border.width: current && listFocused ? Theme.focusWidth : 0
    border.color: Theme.focusFrame

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.margin
        anchors.rightMargin: Theme.margin
        spacing: 0
        Label {
            objectName: "rowTitle"
            Layout.fillWidth: true
            text: row.title
            elide: row.titleElide
            color: Theme.text
            font.pixelSize: Theme.bodySize
            font.bold: row.strong
        }
        Label {
            objectName: "rowDetails"
            Layout.fillWidth: true
            visible: text.length > 0
            text: row.details
            elide: Text.ElideRight
            color: Theme.subtleText
            font.pixelSize: Theme.smallSize
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
        onDoubleClicked: row.doubleClicked()
    }
}
