import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The top line of a screen: an optional way back, the title and a busy
// indicator while the screen's list fetches. Further controls go to its end.
RowLayout {
    id: header
    property string title: ""
    property bool busy: false
    property bool backVisible: false
    // A title of fixed words before a name ("Trash of %1") goes on to a
    // second line rather than cutting the words short; only the name's end
    // may be cut. A title that is a name or a path alone keeps one line
    // and loses its middle.
    property bool wordsBeforeName: false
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
        textFormat: Text.PlainText
        text: ShownText.of(header.title)
        Layout.fillWidth: true
        wrapMode: header.wordsBeforeName ? Text.Wrap : Text.NoWrap
        maximumLineCount: header.wordsBeforeName ? 2 : 1
        elide: header.wordsBeforeName ? Text.ElideRight : Text.ElideMiddle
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
