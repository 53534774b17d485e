import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The main menu along the top of the window; the button of the screen shown
// is marked: accent text over an accent line on a tinted ground.
ToolBar {
    id: bar
    property string currentScreen: ""
    signal screenChosen(string name)
    signal settingsChosen()

    implicitHeight: Theme.navigationHeight
    // Room for the five buttons in German on the narrowest window.
    leftPadding: Theme.pixel * 2
    rightPadding: Theme.pixel * 2
    background: Rectangle {
        color: Theme.surface
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Theme.pixel
            color: Theme.divider
        }
    }

    component NavButton: ToolButton {
        id: button
        // The mark of the screen shown. Not the button's "checked": setting
        // that makes a button checkable, and a click on the marked one
        // would then unmark it and break the binding for good.
        property bool marked: false
        Accessible.checkable: true
        Accessible.checked: marked
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        leftPadding: Theme.spacing - 2
        rightPadding: Theme.spacing - 2
        font.pixelSize: Theme.bodySize
        Layout.fillHeight: true
        contentItem: Label {
            textFormat: Text.PlainText
            text: button.text
            font.pixelSize: button.font.pixelSize
            font.bold: button.marked
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: button.marked ? Theme.accent : Theme.text
        }
        background: Rectangle {
            color: button.marked ? Theme.selection
                   : button.down ? Theme.controlPressed : button.hovered ? Theme.controlHover : "transparent"
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                visible: button.marked
                color: Theme.accent
            }
            Rectangle {
                anchors.fill: parent
                visible: button.visualFocus
                color: "transparent"
                border.width: Theme.focusWidth
                border.color: Theme.focusFrame
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            // Names only: the labels are bindings of their own, so a new
            // language changes the texts without making the buttons again.
            model: ["spaces", "invitationlist", "activities", "addressbook"]
            delegate: NavButton {
                objectName: "nav_" + modelData
                text: modelData === "spaces" ? qsTr("Spaces", "SPACEFOLDER")
                      : modelData === "invitationlist" ? qsTr("Invitations")
                      : modelData === "activities" ? qsTr("Activities")
                      : qsTr("Address Book")
                marked: bar.currentScreen === modelData
                onClicked: bar.screenChosen(modelData)
                FocusFrame {}
            }
        }
        Item { Layout.fillWidth: true }
        NavButton {
            objectName: "nav_settings"
            text: qsTr("Settings")
            onClicked: bar.settingsChosen()
            FocusFrame {}
        }
    }
}
