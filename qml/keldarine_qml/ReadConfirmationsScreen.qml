import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// Who confirmed reading which file of one Space, grouped as the list groups
// them; a group opens to its details, and the list can be exported.
FocusScope {
    id: screen
    property int spaceId: 0
    property string spaceName: ""
    property bool canExport: false
    property var confirmationModel: null
    signal closed()
    Keys.onEscapePressed: screen.closed()

    onSpaceIdChanged: {
        if (spaceId === 0 || !confirmationModel)
            return
        confirmationModel.mode = 0
        confirmationModel.spaceName = spaceName
        confirmationModel.spaceID = spaceId
        confirmationModel.refresh()
    }
    function toggle(index) {
        var row = confirmationModel.getModelData(index)
        if (list.itemAtIndex(index) && list.itemAtIndex(index).isOpen)
            confirmationModel.readConfirmationClosed(row)
        else
            confirmationModel.readConfirmationOpened(row)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "readConfirmations"
            title: qsTr("Read confirmations in %1").arg(screen.spaceName)
            wordsBeforeName: true
            backVisible: true
            backObjectName: "readConfirmationsBackButton"
            onBack: screen.closed()
            busy: screen.confirmationModel !== null && screen.confirmationModel.busy
            KlButton {
                objectName: "exportReadConfirmationsButton"
                text: qsTr("Export...")
                enabled: screen.canExport
                onClicked: screen.confirmationModel.exportReadConfirmations(screen.spaceId, screen.spaceName)
            }
        }

        ListView {
            id: list
            objectName: "readConfirmationList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: screen.confirmationModel
            currentIndex: count > 0 ? 0 : -1
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: if (currentIndex >= 0) screen.toggle(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) screen.toggle(currentIndex)
            Label {
                objectName: "noReadConfirmationsText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0
                text: qsTr("No read confirmations yet.")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }
            delegate: TwoLineRow {
                objectName: "readConfirmationRow" + index
                readonly property bool isOpen: readconfirmation_isOpen === true
                width: list.width
                current: ListView.isCurrentItem
                listFocused: list.activeFocus
                strong: readconfirmation_isDetail !== true
                title: readconfirmation_message || ""
                details: [readconfirmation_subMessage || "", readconfirmation_dateTimeString || ""]
                         .filter(function(part) { return part }).join(" \u00B7 ")
                onClicked: {
                    list.currentIndex = index
                    list.forceActiveFocus()
                    screen.confirmationModel.readConfirmationClicked(screen.confirmationModel.getModelData(index))
                }
                onDoubleClicked: screen.toggle(index)
            }
        }
    }
}
