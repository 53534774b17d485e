import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The main menu along the top of the window; the button of the screen shown
// is checked.
ToolBar {
    id: bar
    property string currentScreen: ""
    signal screenChosen(string name)
    signal settingsChosen()

    background: Rectangle { color: Theme.surface }

    RowLayout {
        anchors.fill: parent
        spacing: Theme.pixel
        Repeater {
            // Names only: the labels are bindings of their own, so a new
            // language changes the texts without making the buttons again.
            model: ["spaces", "invitationlist", "activities", "addressbook"]
            delegate: ToolButton {
                objectName: "nav_" + modelData
                text: modelData === "spaces" ? qsTr("Spaces", "SPACEFOLDER")
                      : modelData === "invitationlist" ? qsTr("Invitations")
                      : modelData === "activities" ? qsTr("Activities")
                      : qsTr("Address Book")
                checkable: true
                checked: bar.currentScreen === modelData
                focusPolicy: Qt.StrongFocus
                onClicked: bar.screenChosen(modelData)
                FocusFrame {}
            }
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "nav_settings"
            text: qsTr("Settings")
            focusPolicy: Qt.StrongFocus
            onClicked: bar.settingsChosen()
            FocusFrame {}
        }
    }
}
