import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The top line of a screen: an optional way back, the title and a busy
// indicator while the screen's list fetches. Further controls go to its end.
RowLayout {
    id: header
    property alias title: titleLabel.text
    property bool busy: false
    property bool backVisible: false
    property string backObjectName: ""
    default property alias extra: tail.data
    signal back()

    Layout.fillWidth: true
    spacing: Theme.spacing

    KlButton {
        objectName: header.backObjectName
        visible: header.backVisible
        text: qsTr("< Back")
        onClicked: header.back()
    }
    Label {
        id: titleLabel
        objectName: header.objectName.length > 0 ? header.objectName + "Title" : ""
        Layout.fillWidth: true
        elide: Text.ElideMiddle
        color: Theme.text
        font.pixelSize: Theme.titleSize
        font.bold: true
    }
    BusyIndicator {
        running: header.busy
        visible: running
        Layout.preferredHeight: Theme.titleSize + Theme.spacing
        Layout.preferredWidth: Layout.preferredHeight
    }
    RowLayout {
        id: tail
        spacing: Theme.spacing
    }
}
