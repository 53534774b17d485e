import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// The people this account shares Spaces with: name, e-mail and the number of
// shared Spaces; a search narrows the list, and a contact can be hidden.
FocusScope {
    id: screen
    property var addressModel: null
    signal closed()
    Keys.onEscapePressed: screen.closed()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "addressBook"
            title: qsTr("Address Book")
            busy: screen.addressModel !== null && screen.addressModel.busy
            KlTextField {
                objectName: "addressSearchField"
                Layout.preferredWidth: 180
                placeholderText: qsTr("Search")
                selectByMouse: true
                onTextChanged: if (screen.addressModel) screen.addressModel.filterBySearchString(text)
            }
        }

        ListView {
            id: list
            objectName: "addressList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: screen.addressModel
            currentIndex: count > 0 ? 0 : -1
            ScrollBar.vertical: ScrollBar {}
            Label {
                objectName: "noAddressesText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0 && screen.addressModel !== null && !screen.addressModel.busy
                width: list.width - 2 * Theme.margin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("No contacts yet. The people you share Spaces with show up here.", "SPACEFOLDER")
                color: Theme.subtleText
                font.pixelSize: Theme.bodySize
            }
            delegate: TwoLineRow {
                objectName: "addressRow" + index
                readonly property bool canHide: address_canBeHidden === true
                width: list.width
                current: ListView.isCurrentItem
                listFocused: list.activeFocus
                title: address_displayName || address_userName || ""
                details: [address_email || "", qsTr("%n shared Space(s)", "SPACEFOLDER", address_spaceCount || 0)]
                         .filter(function(part) { return part }).join(" \u00B7 ")
                onClicked: { list.currentIndex = index; list.forceActiveFocus() }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            KlButton {
                objectName: "hideAddressButton"
                text: qsTr("Hide")
                enabled: list.currentItem !== null && list.currentItem.canHide
                onClicked: screen.addressModel.hideAddress(screen.addressModel.getModelData(list.currentIndex))
            }
        }
    }
}
