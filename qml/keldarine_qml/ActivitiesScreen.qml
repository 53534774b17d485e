import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// Transfers running now above what happened in the Spaces: each transfer
// with its progress, and its pause and resume (and, for a download, its
// cancel) while it is the row chosen; each activity with its time. A group
// opens to its details.
FocusScope {
    id: screen
    // The combined transfer and activity list.
    property var activityModel: null
    signal closed()
    Keys.onEscapePressed: screen.closed()

    readonly property int transferSection: 0
    readonly property int activitySection: 1
    // A transfer row's direction (its "type") that names a download.
    readonly property int downloadDirection: 2
    // No list yet: the first fetch (which waits for the start-up to read
    // the Spaces) has not answered. Only a list that came empty says that
    // nothing happened. A login that is not valid holds the start-up before
    // it reads the Spaces: the screen says so instead of loading for good.
    readonly property bool waitsForLogin: activityModel !== null && list.count === 0 && activityModel.waitsForLogin
    readonly property bool loading: activityModel !== null && list.count === 0 && !activityModel.fetchResultEmpty
                                    && !waitsForLogin

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "activities"
            title: qsTr("Activities")
            busy: screen.loading || (!screen.waitsForLogin && screen.activityModel !== null && screen.activityModel.busy)
        }
        Label {
            objectName: "activityInterval"
            Layout.fillWidth: true
            // The model colours the figures with the tint colour, white
            // unless a distributor chose one, which this window's white
            // background would swallow: white figures take the accent.
            text: {
                var shown = screen.activityModel ? screen.activityModel.activityDateIntervalString() : ""
                return shown.replace(/color='#ffffff'/gi, "color='" + Theme.accent + "'")
            }
            textFormat: Text.StyledText
            // Rich text reports its height late; the line keeps the room
            // of a whole line of its font.
            Layout.minimumHeight: fontMetrics.height
            verticalAlignment: Text.AlignVCenter
            color: Theme.subtleText
            font.pixelSize: Theme.bodySize
            FontMetrics {
                id: fontMetrics
                font.pixelSize: Theme.bodySize
            }
        }

        ListView {
            id: list
            objectName: "activityList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: screen.activityModel
            currentIndex: count > 0 ? 0 : -1
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: if (currentItem) currentItem.toggle()
            Keys.onEnterPressed: if (currentItem) currentItem.toggle()

            Label {
                objectName: "activitiesLoadingText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: screen.loading
                width: list.width - 2 * Theme.margin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Loading activities...")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }
            Label {
                objectName: "activitiesWaitForLoginText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: screen.waitsForLogin
                width: list.width - 2 * Theme.margin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Not logged in. Please login again to see the activities.")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }
            Label {
                objectName: "noActivitiesText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0 && screen.activityModel !== null && screen.activityModel.fetchResultEmpty
                width: list.width - 2 * Theme.margin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Nothing happened in this interval.")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }

            delegate: Item {
                id: entry
                objectName: "activityRow" + index
                readonly property bool isTransfer: scope === "transfer"
                readonly property int sectionIndex: isTransfer ? screen.transferSection : screen.activitySection
                // Only downloads can be cancelled here; an upload (its row
                // or its Space's) can be paused and resumed.
                readonly property bool cancellable: isTransfer && transfer_type === screen.downloadDirection
                // What the row says, for whoever reads the list as a whole.
                readonly property alias title: row.title
                readonly property alias details: row.details
                function modelData() { return screen.activityModel.getModelData(index) }
                function toggle() {
                    var isOpen = isTransfer ? transfer_isOpen : activity_isOpen
                    if (isOpen)
                        screen.activityModel.activityClosed(sectionIndex, modelData())
                    else
                        screen.activityModel.activityOpened(sectionIndex, modelData())
                }
                width: list.width
                height: row.height

                TwoLineRow {
                    id: row
                    width: parent.width
                    current: entry.ListView.isCurrentItem
                    listFocused: list.activeFocus
                    strong: !(entry.isTransfer ? transfer_isDetail : activity_isDetail)
                    titleWraps: true
                    title: entry.isTransfer ? (transfer_message || "") : (activity_message || "")
                    details: entry.isTransfer
                             ? [transfer_spaceName || "", transfer_statusText || ""].filter(function(p) { return p }).join(" \u00B7 ")
                             : [activity_spaceName || "", activity_dateTimeString || ""].filter(function(p) { return p }).join(" \u00B7 ")
                    onClicked: {
                        list.currentIndex = index
                        list.forceActiveFocus()
                        screen.activityModel.activityClicked(entry.sectionIndex, entry.modelData())
                    }
                    onDoubleClicked: entry.toggle()
                    progress: entry.isTransfer && transfer_transferProgress !== undefined ? transfer_transferProgress : -1
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            readonly property bool transferChosen: list.currentItem !== null && list.currentItem.isTransfer
            visible: transferChosen
            KlButton {
                objectName: "pauseTransferButton"
                text: qsTr("Pause")
                enabled: parent.transferChosen
                onClicked: screen.activityModel.pauseTransfer(screen.transferSection, list.currentItem.modelData())
            }
            KlButton {
                objectName: "resumeTransferButton"
                text: qsTr("Resume")
                enabled: parent.transferChosen
                onClicked: screen.activityModel.resumeTransfer(screen.transferSection, list.currentItem.modelData())
            }
            Item { Layout.fillWidth: true }
            KlButton {
                objectName: "cancelTransferButton"
                text: qsTr("Cancel Transfer")
                visible: parent.transferChosen && list.currentItem.cancellable
                enabled: visible
                onClicked: screen.activityModel.cancelTransfer(screen.transferSection, list.currentItem.modelData())
            }
        }
    }
}
