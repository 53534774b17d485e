import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The snapshots of one Space: a new one made now (of the Space here, and on
// the host server where it keeps them), and the points in time the host
// server kept, each with its time and size; the Space can be looked at or
// rolled back as it was then, and a snapshot deleted. What a Space allows
// decides the buttons.
FocusScope {
    id: screen
    property int spaceId: 0
    property string spaceName: ""
    // The Space's row of the Space list, as the list's actions take it.
    property var spaceRow: null
    property var spaceModel: null
    property var snapshotModel: null
    property bool canPreview: false
    property bool canRecover: false
    property bool canDelete: false
    signal closed()
    Keys.onEscapePressed: screen.closed()

    // The Space's row as the list has it now; a changed row (the model
    // turns the snapshot flags off as soon as one is asked for) reads again.
    property int rowRevision: 0
    readonly property var spaceValues: {
        rowRevision
        return spaceModel && spaceId !== 0 ? spaceModel.getVariantByIDRole(spaceId) : ({})
    }
    readonly property bool serverKeepsSnapshots: spaceValues.space_pitRecoverySupported === true
    readonly property bool canSnapshotNow: spaceValues.space_canCreateClientSnapshot === true
                                           || spaceValues.space_canCreateServerSnapshot === true
    Connections {
        target: screen.spaceModel
        function onDataChanged() { screen.rowRevision++ }
        function onModelReset() { screen.rowRevision++ }
    }

    onSpaceIdChanged: if (spaceId !== 0 && snapshotModel && serverKeepsSnapshots) snapshotModel.userRefresh(spaceId)
    function snapshotRow() {
        return list.currentIndex >= 0 ? snapshotModel.getModelData(list.currentIndex) : null
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "snapshots"
            title: qsTr("Snapshots of %1").arg(screen.spaceName)
            wordsBeforeName: true
            backVisible: true
            backObjectName: "snapshotsBackButton"
            onBack: screen.closed()
            busy: screen.snapshotModel !== null && screen.snapshotModel.busy
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("A snapshot keeps the Space as it is now.", "SPACEFOLDER")
                wrapMode: Text.WordWrap
                color: Theme.subtleText
                font.pixelSize: Theme.smallSize
            }
            KlButton {
                objectName: "snapshotNowButton"
                text: qsTr("Create Snapshot Now")
                primary: true
                enabled: screen.canSnapshotNow
                onClicked: screen.spaceModel.forceCreateSnapshot(screen.spaceId)
            }
        }

        ListView {
            id: list
            objectName: "snapshotList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: screen.serverKeepsSnapshots ? screen.snapshotModel : null
            currentIndex: count > 0 ? 0 : -1
            ScrollBar.vertical: ScrollBar {}
            Label {
                objectName: "noSnapshotsText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0
                width: list.width - 2 * Theme.margin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("The server keeps no snapshots of this Space.", "SPACEFOLDER")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }
            delegate: TwoLineRow {
                objectName: "snapshotRow" + index
                width: list.width
                current: ListView.isCurrentItem
                listFocused: list.activeFocus
                title: pitsnapshot_title || ""
                details: pitsnapshot_subTitle || ""
                onClicked: { list.currentIndex = index; list.forceActiveFocus() }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            visible: screen.serverKeepsSnapshots
            KlButton {
                objectName: "previewSnapshotButton"
                text: qsTr("Look at this state")
                enabled: screen.canPreview && list.currentIndex >= 0 && screen.spaceRow !== null
                onClicked: screen.spaceModel.restoreToPointInTime(screen.spaceRow, screen.snapshotRow(), false)
            }
            KlButton {
                objectName: "recoverSnapshotButton"
                text: qsTr("Roll back...")
                enabled: screen.canRecover && list.currentIndex >= 0 && screen.spaceRow !== null
                onClicked: screen.spaceModel.startCurrentPointInTimeRecovery(screen.spaceRow, screen.snapshotRow())
            }
            Item { Layout.fillWidth: true }
            KlButton {
                objectName: "deleteSnapshotButton"
                text: qsTr("Delete...")
                enabled: screen.canDelete && list.currentIndex >= 0 && screen.spaceRow !== null
                onClicked: screen.spaceModel.deletePointInTimeSnapshot(screen.spaceRow, screen.snapshotRow())
            }
        }
    }
}
