import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "."
import "KeyPress.js" as KeyPress

// The list of Spaces: each row its name, state, members and size; creating,
// activating, deactivating and deleting a Space. Enter or a click opens the
// Space's files.
FocusScope {
    id: screen
    property var spaceModel: null
    signal openSpace(int spaceId, string name)
    signal showMembers(int spaceId, string name)
    signal showReadConfirmations(int spaceId, string name, bool canExport)
    signal showSnapshots(int spaceId, string name, var row, bool canPreview, bool canRecover, bool canDelete)

    // The row under the keyboard's or the mouse's cursor, as the model's
    // actions take it; empty when there is none.
    function currentRow() {
        return list.currentIndex >= 0 && spaceModel ? spaceModel.getModelData(list.currentIndex) : null
    }
    // The keyboard on the list, as if Tab had brought it there: after a
    // dialog or the settings a person sees where it went.
    function takeKeyboard() {
        list.forceActiveFocus(Qt.TabFocusReason)
    }
    function createSpace() {
        createDialog.open()
    }
    function openCurrent() {
        if (list.currentItem)
            screen.openSpace(list.currentItem.spaceId, list.currentItem.spaceName)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "spaces"
            title: qsTr("Spaces", "SPACEFOLDER")
            busy: screen.spaceModel !== null && screen.spaceModel.busy
            KlButton {
                objectName: "createSpaceButton"
                text: qsTr("Create Space...", "SPACEFOLDER")
                onClicked: screen.createSpace()
            }
        }

        ListView {
            id: list
            objectName: "spaceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: screen.spaceModel
            currentIndex: count > 0 ? 0 : -1
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: screen.openCurrent()
            Keys.onEnterPressed: screen.openCurrent()
            Keys.onDeletePressed: deleteButton.clicked()

            // The current row shows that the list has the keyboard; a list
            // without rows is framed itself.
            FocusFrame {
                objectName: "spaceListFrame"
                parent: list
                control: list
                visible: shown && list.count === 0
            }
            Label {
                objectName: "noSpacesText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0 && screen.spaceModel !== null && !screen.spaceModel.busy
                width: list.width - 2 * Theme.margin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("No Spaces yet. Create one to share a folder.", "SPACEFOLDER")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }

            delegate: TwoLineRow {
                id: row
                objectName: "spaceRow" + index
                readonly property int spaceId: space_iD
                readonly property string spaceName: space_name
                readonly property bool active: space_typeActiveSpace === true
                readonly property bool pitSupported: space_pitRecoverySupported === true
                readonly property bool readConfirmations: space_readConfirmationEnabled === true
                readonly property bool canExportReadConfirmations: space_canExportReadConfirmations === true
                readonly property bool canPreview: space_canPerformPitPreview === true
                readonly property bool canRecover: space_canPerformPitRecovery === true
                readonly property bool canDeleteSnapshot: space_canDeletePitSnapshot === true
                width: list.width
                current: ListView.isCurrentItem
                listFocused: list.activeFocus
                title: space_name
                iconKind: "space"
                syncState: space_hasSpaceError || space_isDeletedOnServer ? "problem"
                           : !row.active ? "idle"
                           : space_isOffline ? "pending" : "synced"
                // One separator for the whole line, the model's sub-title's
                // own included.
                details: {
                    var parts = []
                    parts.push(row.active ? qsTr("Active") : qsTr("Inactive"))
                    parts.push(qsTr("%n member(s)", "", space_memberCount))
                    // The size as the model wrote it; none until it is known.
                    if (space_hasTotalCountAndSizeInfo && space_totalSize)
                        parts.push(space_totalSize)
                    if (space_subTitle)
                        parts.push(space_subTitle.split(" - ").join(" \u00B7 "))
                    return parts.join(" \u00B7 ")
                }
                onClicked: { list.currentIndex = index; list.forceActiveFocus() }
                onDoubleClicked: { list.currentIndex = index; screen.openCurrent() }
                Component.onCompleted: {
                    if (screen.spaceModel && !space_hasTotalCountAndSizeInfo)
                        screen.spaceModel.fetchSizeInfo(index)
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacing
            KlButton {
                objectName: "openSpaceButton"
                text: qsTr("Open")
                primary: true
                enabled: list.currentIndex >= 0
                onClicked: screen.openCurrent()
            }
            KlButton {
                objectName: "membersButton"
                text: qsTr("Members...")
                enabled: list.currentItem !== null
                onClicked: screen.showMembers(list.currentItem.spaceId, list.currentItem.spaceName)
            }
            KlButton {
                objectName: "readConfirmationsButton"
                text: qsTr("Read...")
                visible: list.currentItem !== null && list.currentItem.readConfirmations
                onClicked: screen.showReadConfirmations(list.currentItem.spaceId, list.currentItem.spaceName,
                                                        list.currentItem.canExportReadConfirmations)
            }
            KlButton {
                objectName: "snapshotsButton"
                text: qsTr("Snapshots...")
                enabled: list.currentItem !== null
                onClicked: {
                    var item = list.currentItem
                    screen.showSnapshots(item.spaceId, item.spaceName, screen.currentRow(), item.canPreview,
                                         item.canRecover, item.canDeleteSnapshot)
                }
            }
            KlButton {
                objectName: "activateSpaceButton"
                enabled: list.currentItem !== null
                text: list.currentItem && list.currentItem.active ? qsTr("Deactivate") : qsTr("Activate")
                onClicked: {
                    var row = screen.currentRow()
                    if (!row)
                        return
                    if (list.currentItem.active)
                        screen.spaceModel.deactivate(row)
                    else
                        screen.spaceModel.activate(row)
                }
            }
            KlButton {
                id: deleteButton
                objectName: "deleteSpaceButton"
                text: qsTr("Delete...")
                enabled: list.currentItem !== null
                onClicked: {
                    var row = screen.currentRow()
                    if (row)
                        screen.spaceModel.removeSpace(row)
                }
            }
        }
    }

    Dialog {
        id: createDialog
        objectName: "createSpaceDialog"
        title: qsTr("Create Space", "SPACEFOLDER")
        modal: true
        anchors.centerIn: parent
        standardButtons: Dialog.Ok | Dialog.Cancel
        footer: DialogButtonBox {
            visible: count > 0
            Keys.onReturnPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
            Keys.onEnterPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
        }
        // With several servers and none of them the default the Space's
        // server is asked for; otherwise it goes to the default server, or
        // to the only one there is.
        property var serverChoices: []
        onAboutToShow: serverChoices = screen.spaceModel ? screen.spaceModel.serverChoicesForNewSpace() : []
        onOpened: { nameField.text = ""; nameField.forceActiveFocus() }
        // The keyboard goes back to the list, where the new Space comes.
        onClosed: screen.takeKeyboard()
        onAccepted: {
            var name = nameField.text.trim()
            var serverId = serverChoices.length > 0 && serverBox.currentIndex >= 0
                    ? serverChoices[serverBox.currentIndex].id : 0
            // Web access off (0) and the join mode the server proposes (0);
            // no retention period.
            if (name.length > 0)
                screen.spaceModel.createSpace("", name, 0, 0, false, 0, false, false, serverId)
        }
        ColumnLayout {
            spacing: Theme.spacing
            Label {
                textFormat: Text.PlainText
                text: qsTr("Name of the new Space:", "SPACEFOLDER")
                color: Theme.text
                font.pixelSize: Theme.bodySize
            }
            KlTextField {
                id: nameField
                objectName: "createSpaceName"
                Layout.preferredWidth: 280
                selectByMouse: true
                onAccepted: createDialog.accept()
            }
            Label {
                textFormat: Text.PlainText
                visible: createDialog.serverChoices.length > 0
                text: qsTr("Server of the new Space:", "SPACEFOLDER")
                color: Theme.text
                font.pixelSize: Theme.bodySize
            }
            KlComboBox {
                id: serverBox
                objectName: "createSpaceServer"
                visible: createDialog.serverChoices.length > 0
                Layout.preferredWidth: 280
                model: createDialog.serverChoices
                textRole: "name"
                delegate: ItemDelegate {
                    objectName: "createSpaceServer_" + modelData.name
                    width: serverBox.width
                    text: modelData.name
                    highlighted: serverBox.highlightedIndex === index
                }
            }
        }
    }
}
