import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// One page of the login dialog. The dialog names the page with its object
// name and makes it the current screen; the page then shows itself, takes
// the keyboard focus and gives it to its first field.
FocusScope {
    id: page
    anchors.fill: parent

    // Written by the dialog.
    property bool shown: false
    property bool displayAnimated: false
    property bool hideAnimated: false

    // The screen the window leads with, handed down by the pages' holder.
    property string currentScreen: ""
    readonly property bool current: currentScreen !== "" && currentScreen === objectName
    // What takes the focus when the page comes.
    property Item initialFocus: null
    property string title: ""
    default property alias content: body.data

    visible: shown
    z: current ? 2 : 0
    opacity: shown ? 1 : 0
    Behavior on opacity {
        enabled: page.shown ? page.displayAnimated : page.hideAnimated
        NumberAnimation { duration: 200 }
    }

    function comeForward() {
        page.focus = false
        shown = true
        page.forceActiveFocus()
        // As if Tab had brought it there, so that a button shows its focus.
        if (initialFocus)
            initialFocus.forceActiveFocus(Qt.TabFocusReason)
    }

    onCurrentChanged: if (current) comeForward()
    Component.onCompleted: if (current) comeForward()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // The page's name in the weight and size of the window's screen titles.
    Label {
        id: heading
        textFormat: Text.PlainText
        text: page.title
        visible: text !== ""
        color: Theme.text
        font.pixelSize: Theme.titleSize
        font.bold: true
        wrapMode: Text.Wrap
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.margin
    }

    Column {
        id: body
        spacing: Theme.spacing
        anchors.top: heading.visible ? heading.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.margin
    }
}
