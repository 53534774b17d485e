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
            model: [
                { name: "spaces", text: qsTr("Spaces", "SPACEFOLDER") },
                { name: "invitationlist", text: qsTr("Invitations") },
                { name: "activities", text: qsTr("Activities") },
                { name: "addressbook", text: qsTr("Address Book") }
            ]
            delegate: ToolButton {
                objectName: "nav_" + modelData.name
                text: modelData.text
                checkable: true
                checked: bar.currentScreen === modelData.name
                focusPolicy: Qt.StrongFocus
                onClicked: bar.screenChosen(modelData.name)
            }
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "nav_settings"
            text: qsTr("Settings")
            focusPolicy: Qt.StrongFocus
            onClicked: bar.settingsChosen()
        }
    }
}
