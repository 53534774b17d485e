import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// Invitations to Spaces that wait for an answer: who invites to which
// Space, accepted or declined here.
FocusScope {
    id: screen
    property var invitationModel: null
    signal closed()

    function currentRow() {
        return list.currentIndex >= 0 && invitationModel ? invitationModel.getModelData(list.currentIndex) : null
    }
    Keys.onEscapePressed: screen.closed()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "invitations"
            title: qsTr("Invitations")
            busy: screen.invitationModel !== null && screen.invitationModel.busy
            KlButton {
                objectName: "pollInvitationsButton"
                text: qsTr("Check now")
                onClicked: screen.invitationModel.pollRegServer()
            }
        }

        ListView {
            id: list
            objectName: "invitationList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: screen.invitationModel
            currentIndex: count > 0 ? 0 : -1
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: acceptButton.clicked()
            Keys.onEnterPressed: acceptButton.clicked()

            Label {
                objectName: "noInvitationsText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0
                text: qsTr("No invitations are waiting.")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }

            delegate: TwoLineRow {
                objectName: "invitationRow" + index
                width: list.width
                current: ListView.isCurrentItem
                listFocused: list.activeFocus
                title: invitation_spaceName
                details: [qsTr("from %1").arg(invitation_ownerDisplayName || invitation_inviter || ""),
                          invitation_comment || ""].filter(function(part) { return part }).join(" \u00B7 ")
                onClicked: { list.currentIndex = index; list.forceActiveFocus() }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            KlButton {
                id: acceptButton
                objectName: "acceptInvitationButton"
                text: qsTr("Join")
                enabled: list.currentIndex >= 0
                onClicked: {
                    var row = screen.currentRow()
                    if (row)
                        screen.invitationModel.acceptInvitation(row)
                }
            }
            Item { Layout.fillWidth: true }
            KlButton {
                objectName: "rejectInvitationButton"
                text: qsTr("Decline...")
                enabled: list.currentIndex >= 0
                onClicked: {
                    var row = screen.currentRow()
                    if (row)
                        screen.invitationModel.rejectInvitation(row)
                }
            }
        }
    }
}
