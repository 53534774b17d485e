import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The members of one Space with their rights, and new members to invite:
// user names or e-mail addresses are looked up as they are added and invited
// together with one message.
FocusScope {
    id: screen
    property int spaceId: 0
    property string spaceName: ""
    property var memberModel: null
    property var inviteModel: null
    signal closed()
    Keys.onEscapePressed: screen.closed()

    onSpaceIdChanged: {
        if (spaceId === 0)
            return
        if (memberModel)
            memberModel.refresh(spaceId)
        if (inviteModel)
            inviteModel.setSpaceID(spaceId)
    }
    function memberRow() {
        return members.currentIndex >= 0 ? memberModel.getModelData(members.currentIndex) : null
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "members"
            title: qsTr("Members of %1").arg(screen.spaceName)
            wordsBeforeName: true
            backVisible: true
            backObjectName: "membersBackButton"
            onBack: screen.closed()
            busy: screen.memberModel !== null && screen.memberModel.busy
        }

        ListView {
            id: members
            objectName: "memberList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: screen.memberModel
            currentIndex: count > 0 ? 0 : -1
            ScrollBar.vertical: ScrollBar {}
            delegate: TwoLineRow {
                objectName: "memberRow" + index
                readonly property bool canBeKicked: user_canBeKicked === true
                readonly property bool rightsChangeable: user_userRightsChangeable === true
                width: members.width
                current: ListView.isCurrentItem
                listFocused: members.activeFocus
                title: user_displayName || user_userName || ""
                details: user_subTitle || ""
                onClicked: { members.currentIndex = index; members.forceActiveFocus() }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            KlButton {
                objectName: "changeRightsButton"
                text: qsTr("Change Rights...")
                enabled: members.currentItem !== null && members.currentItem.rightsChangeable
                onClicked: screen.memberModel.changeMemberRights(screen.memberRow())
            }
            KlButton {
                objectName: "reinviteButton"
                text: qsTr("Invite Again")
                enabled: members.currentItem !== null
                onClicked: screen.memberModel.reinviteMember(screen.memberRow())
            }
            Item { Layout.fillWidth: true }
            KlButton {
                objectName: "removeMemberButton"
                text: qsTr("Remove...")
                enabled: members.currentItem !== null && members.currentItem.canBeKicked
                onClicked: screen.memberModel.removeUser(screen.memberRow())
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: Theme.pixel
            color: Theme.divider
        }

        Label {
            textFormat: Text.PlainText
            text: qsTr("Invite new members")
            color: Theme.text
            font.pixelSize: Theme.bodySize
            font.bold: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            KlTextField {
                id: inviteeField
                objectName: "inviteeField"
                Layout.fillWidth: true
                placeholderText: qsTr("User name or e-mail address")
                selectByMouse: true
                onAccepted: addButton.clicked()
            }
            KlButton {
                id: addButton
                objectName: "addInviteeButton"
                text: qsTr("Add")
                enabled: inviteeField.text.trim().length > 0
                onClicked: {
                    screen.inviteModel.add(inviteeField.text.trim())
                    inviteeField.text = ""
                }
            }
        }
        ListView {
            id: invitees
            objectName: "inviteeList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(count, 3) * Theme.rowHeight
            clip: true
            activeFocusOnTab: true
            model: screen.inviteModel
            delegate: TwoLineRow {
                objectName: "inviteeRow" + index
                width: invitees.width
                current: ListView.isCurrentItem
                listFocused: invitees.activeFocus
                title: user_displayName || user_userName || user_email || ""
                details: user_subTitle || ""
                onClicked: invitees.currentIndex = index
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            KlTextField {
                id: messageField
                objectName: "inviteMessageField"
                Layout.fillWidth: true
                placeholderText: qsTr("Message (optional)")
                selectByMouse: true
            }
            KlButton {
                objectName: "inviteNowButton"
                text: qsTr("Invite")
                enabled: invitees.count > 0
                onClicked: {
                    screen.inviteModel.inviteNow(messageField.text)
                    messageField.text = ""
                }
            }
        }
    }
}
