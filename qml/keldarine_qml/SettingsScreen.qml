import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "."
import "KeyPress.js" as KeyPress

// The program's settings that a person changes most: language, start at
// login, scanning at start-up, where new Spaces go, and the storage servers.
FocusScope {
    id: screen
    property var settings: null
    property var serverModel: null
    property var lockManager: null
    property var user: null
    property var proxy: null
    signal closed()
    Keys.onEscapePressed: screen.closed()
    // The keyboard on the tab shown when the settings come, from where Tab
    // goes through the tab's controls.
    function takeKeyboard() {
        if (tabs.currentItem)
            tabs.currentItem.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "settings"
            title: qsTr("Settings")
            backVisible: true
            backObjectName: "settingsBackButton"
            onBack: screen.closed()
        }

        TabBar {
            id: tabs
            objectName: "settingsTabs"
            Layout.fillWidth: true
            KlTabButton { objectName: "generalTab"; text: qsTr("General"); FocusFrame {} }
            KlTabButton { objectName: "accountTab"; text: qsTr("Account"); FocusFrame {} }
            KlTabButton { objectName: "proxyTab"; text: qsTr("Network"); FocusFrame {} }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            ColumnLayout {
                spacing: Theme.spacing

                GridLayout {
                    columns: 2
                    columnSpacing: Theme.margin
                    rowSpacing: Theme.spacing
                    Layout.fillWidth: true

                    Label { text: qsTr("Language"); color: Theme.text; font.pixelSize: Theme.bodySize }
                    // Radio buttons rather than a combo box: the list is short, and
                    // every choice stays one Tab and one Space away.
                    RowLayout {
                        id: languageChoice
                        objectName: "languageChoice"
                        // The setting holds a locale's name until a language is
                        // chosen ("de_DE" on a German desktop): its language
                        // part is what the window speaks, English for any
                        // language without a translation.
                        readonly property string shown: {
                            var language = screen.settings !== null ? screen.settings.language.split(/[_-]/)[0] : ""
                            return language === "de" ? "de" : "en"
                        }
                        Repeater {
                            model: [{ code: "en", text: "English" }, { code: "de", text: "Deutsch" }]
                            delegate: RadioButton {
                                objectName: "language_" + modelData.code
                                text: modelData.text
                                checked: screen.settings !== null && languageChoice.shown === modelData.code
                                onClicked: if (screen.settings) screen.settings.language = modelData.code
                            }
                        }
                    }

                    Label { text: qsTr("Start at login"); color: Theme.text; font.pixelSize: Theme.bodySize }
                    Switch {
                        objectName: "autoStartSwitch"
                        checked: screen.settings !== null && screen.settings.autoStart
                        onToggled: screen.settings.autoStart = checked
                    }

                    Label { text: qsTr("Scan Spaces at start-up", "SPACEFOLDER"); color: Theme.text; font.pixelSize: Theme.bodySize }
                    Switch {
                        objectName: "scanOnStartupSwitch"
                        checked: screen.settings !== null && screen.settings.scanOnStartup
                        onToggled: screen.settings.scanOnStartup = checked
                    }

                    Label { text: qsTr("Folder for new Spaces", "SPACEFOLDER"); color: Theme.text; font.pixelSize: Theme.bodySize }
                    Label {
                        objectName: "spacesPathText"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        elide: Text.ElideMiddle
                        text: screen.settings ? screen.settings.spacesPath : ""
                        color: Theme.subtleText
                        font.pixelSize: Theme.bodySize
                    }
                }

                Label {
                    textFormat: Text.PlainText
                    Layout.topMargin: Theme.margin
                    text: qsTr("Screen lock")
                    color: Theme.text
                    font.pixelSize: Theme.headingSize
                    font.bold: true
                }
                // Wraps on a narrow window rather than running past its edge.
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacing
                    enabled: screen.lockManager !== null
                    KlTextField {
                        id: pinField
                        objectName: "lockPinField"
                        width: 140
                        placeholderText: qsTr("New PIN")
                        echoMode: TextInput.Password
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,12}/ }
                        onAccepted: setPinButton.clicked()
                    }
                    KlButton {
                        id: setPinButton
                        objectName: "setPinButton"
                        text: qsTr("Set PIN")
                        enabled: pinField.text.length >= 4
                        onClicked: {
                            screen.lockManager.setPIN(pinField.text)
                            pinField.text = ""
                        }
                    }
                    KlButton {
                        objectName: "lockNowButton"
                        text: qsTr("Lock now")
                        enabled: screen.lockManager !== null && screen.lockManager.protectionModeSet
                        onClicked: screen.lockManager.lockNow()
                    }
                    KlButton {
                        objectName: "disableLockButton"
                        text: qsTr("No lock")
                        enabled: screen.lockManager !== null && screen.lockManager.protectionModeSet
                        onClicked: screen.lockManager.disableLocking()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacing
                    enabled: screen.lockManager !== null
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Lock")
                        color: Theme.text
                        font.pixelSize: Theme.bodySize
                    }
                    // When the window locks once a PIN is set: a window that
                    // merely lost the focus counts as in the background.
                    // Without a PIN nothing locks: the time may be chosen
                    // ahead, and the line below says that it waits for one.
                    KlComboBox {
                        id: lockTimeoutBox
                        objectName: "lockTimeoutBox"
                        Layout.fillWidth: true
                        Layout.maximumWidth: 320
                        // The choices by their seconds; their texts are made
                        // where they are shown. A model of texts would be a
                        // new model after a change of language, and the box
                        // would fall back to its first entry.
                        readonly property var choices: [-2, 0, 60, 300, 600, 900]
                        function choiceText(seconds) {
                            switch (seconds) {
                            case -2: return qsTr("Only on Startup")
                            case 0: return qsTr("Immediately when in Background")
                            case 60: return qsTr("After 1 Minute in Background")
                            case 300: return qsTr("After 5 Minutes in Background")
                            case 600: return qsTr("After 10 Minutes in Background")
                            case 900: return qsTr("After 15 Minutes in Background")
                            }
                            return qsTr("After %1 Seconds in Background").arg(seconds)
                        }
                        model: 6
                        // The choice the setting holds; -1 for a value set elsewhere.
                        readonly property int storedSeconds: screen.lockManager !== null ? screen.lockManager.timeout : 0
                        readonly property int storedIndex: choices.indexOf(storedSeconds)
                        currentIndex: storedIndex
                        displayText: choiceText(storedSeconds)
                        delegate: ItemDelegate {
                            objectName: "lockTimeout_" + lockTimeoutBox.choices[index]
                            width: lockTimeoutBox.width
                            text: lockTimeoutBox.choiceText(lockTimeoutBox.choices[index])
                            highlighted: lockTimeoutBox.highlightedIndex === index
                        }
                        // Choosing sets the index itself, which would end the
                        // binding: the box shows what the setting holds.
                        onActivated: {
                            screen.lockManager.setTimeout(choices[index])
                            currentIndex = Qt.binding(function() { return storedIndex })
                        }
                    }
                }
                Label {
                    objectName: "lockWaitsForPinText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: screen.lockManager !== null && !screen.lockManager.protectionModeSet
                    text: qsTr("No PIN is set: the window does not lock yet.")
                    wrapMode: Text.WordWrap
                    color: Theme.subtleText
                    font.pixelSize: Theme.smallSize
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.margin
                    spacing: Theme.spacing
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Servers")
                        color: Theme.text
                        font.pixelSize: Theme.headingSize
                        font.bold: true
                    }
                    // The new server is stored only once its test passed; a
                    // failed test says why in an alert.
                    BusyIndicator {
                        objectName: "serverTestIndicator"
                        running: screen.serverModel !== null && screen.serverModel.serverTestRunning
                        visible: running
                        Layout.preferredHeight: Theme.controlHeight
                        Layout.preferredWidth: Theme.controlHeight
                    }
                    Item { Layout.fillWidth: true }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacing
                    KlButton {
                        id: addServerButton
                        objectName: "addServerButton"
                        text: qsTr("Add WebDAV Server...")
                        enabled: screen.serverModel !== null && !screen.serverModel.serverTestRunning
                        onClicked: addServerDialog.open()
                    }
                    // A server someone else set up (a hosted one, say) comes
                    // as an access file: picked in the open dialog, imported
                    // under the file's name; a file that cannot be read says
                    // so in an alert.
                    KlButton {
                        objectName: "importServerButton"
                        text: qsTr("Import Server...")
                        visible: screen.serverModel !== null && screen.serverModel.canImportServer
                        onClicked: {
                            var path = screen.serverModel.chooseAccessFile()
                            if (path.length > 0)
                                screen.serverModel.importServer(path)
                        }
                    }
                    // A personal host server is offered only where the
                    // settings allow that kind; the list would not show it
                    // otherwise.
                    KlButton {
                        id: addPersonalServerButton
                        objectName: "addPersonalServerButton"
                        text: qsTr("Add Personal Server...")
                        visible: screen.serverModel !== null && screen.serverModel.canCreatePersonalServer
                        enabled: screen.serverModel !== null && !screen.serverModel.serverTestRunning
                        onClicked: addPersonalServerDialog.open()
                    }
                }
                ListView {
                    id: servers
                    objectName: "serverList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    model: screen.serverModel
                    ScrollBar.vertical: ScrollBar {}
                    // A server that is not yet the default is the one
                    // offered, so that it is one click from taking the new
                    // Spaces.
                    currentIndex: {
                        if (count === 0 || screen.serverModel === null)
                            return -1
                        for (var i = 0; i < count; ++i)
                            if (!screen.serverModel.getVariant(i).server_default)
                                return i
                        return 0
                    }
                    delegate: TwoLineRow {
                        objectName: "serverRow" + index
                        readonly property bool isDefault: server_default === true
                        width: servers.width
                        current: ListView.isCurrentItem
                        listFocused: servers.activeFocus
                        title: (server_serverName || "") + (server_default ? " " + qsTr("(default)") : "")
                        details: [server_serverDisplayTypeName || "", server_serverDisplayURL || ""]
                                 .filter(function(part) { return part }).join(" \u00B7 ")
                        iconKind: ""
                        onClicked: { servers.currentIndex = index; servers.forceActiveFocus() }
                    }
                }
                // New Spaces go to the default server.
                KlButton {
                    objectName: "defaultServerButton"
                    text: qsTr("Use for New Spaces")
                    enabled: screen.serverModel !== null && servers.currentItem !== null && !servers.currentItem.isDefault
                    onClicked: screen.serverModel.setDefaultServer(screen.serverModel.getModelData(servers.currentIndex))
                }
            }

            AccountPane {
                objectName: "accountPane"
                user: screen.user
            }
            ProxyPane {
                objectName: "proxyPane"
                proxy: screen.proxy
            }
        }
    }

    Dialog {
        id: addServerDialog
        objectName: "addServerDialog"
        title: qsTr("Add WebDAV Server")
        modal: true
        anchors.centerIn: parent
        standardButtons: Dialog.Ok | Dialog.Cancel
        footer: DialogButtonBox {
            visible: count > 0
            Keys.onReturnPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
            Keys.onEnterPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
        }
        onOpened: {
            serverNameField.text = ""
            serverUrlField.text = ""
            serverUserField.text = ""
            serverPasswordField.text = ""
            serverNameField.forceActiveFocus()
        }
        // The keyboard goes back to the button that opened the dialog.
        onClosed: addServerButton.takeKeyboardFocus()
        onAccepted: {
            var name = serverNameField.text.trim()
            var url = serverUrlField.text.trim()
            if (name.length > 0 && url.length > 0)
                screen.serverModel.createOrUpdateWebDAVServer(name, serverUserField.text, serverPasswordField.text,
                                                              url, "")
        }
        GridLayout {
            columns: 2
            columnSpacing: Theme.margin
            rowSpacing: Theme.spacing
            Label { text: qsTr("Name"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: serverNameField
                objectName: "serverNameField"
                Layout.preferredWidth: 280
                selectByMouse: true
            }
            Label { text: qsTr("Address"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: serverUrlField
                objectName: "serverUrlField"
                Layout.preferredWidth: 280
                placeholderText: "https://"
                selectByMouse: true
                inputMethodHints: Qt.ImhUrlCharactersOnly
            }
            Label { text: qsTr("User name"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: serverUserField
                objectName: "serverUserField"
                Layout.preferredWidth: 280
                selectByMouse: true
            }
            Label { text: qsTr("Password"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: serverPasswordField
                objectName: "serverPasswordField"
                Layout.preferredWidth: 280
                echoMode: TextInput.Password
                onAccepted: addServerDialog.accept()
            }
        }
    }

    // A personal host server: its host (or its whole address, for TLS or a
    // path below the host's root), its port and the server password that
    // the server's requests are encrypted with.
    Dialog {
        id: addPersonalServerDialog
        objectName: "addPersonalServerDialog"
        title: qsTr("Add Personal Server")
        modal: true
        anchors.centerIn: parent
        standardButtons: Dialog.Ok | Dialog.Cancel
        footer: DialogButtonBox {
            visible: count > 0
            Keys.onReturnPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
            Keys.onEnterPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
        }
        onOpened: {
            personalServerNameField.text = ""
            personalServerHostField.text = ""
            personalServerPortField.text = ""
            personalServerPasswordField.text = ""
            personalServerNameField.forceActiveFocus()
        }
        onClosed: addPersonalServerButton.takeKeyboardFocus()
        onAccepted: {
            var name = personalServerNameField.text.trim()
            var host = personalServerHostField.text.trim()
            var port = parseInt(personalServerPortField.text, 10)
            if (name.length > 0 && host.length > 0 && port > 0 && port < 65536)
                screen.serverModel.createOrUpdatePersonalServer(name, personalServerPasswordField.text, host, port)
        }
        GridLayout {
            columns: 2
            columnSpacing: Theme.margin
            rowSpacing: Theme.spacing
            Label { text: qsTr("Name"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: personalServerNameField
                objectName: "personalServerNameField"
                Layout.preferredWidth: 280
                selectByMouse: true
            }
            Label { text: qsTr("Host"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: personalServerHostField
                objectName: "personalServerHostField"
                Layout.preferredWidth: 280
                placeholderText: qsTr("host or https://host/path")
                selectByMouse: true
                inputMethodHints: Qt.ImhUrlCharactersOnly
            }
            Label { text: qsTr("Port"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: personalServerPortField
                objectName: "personalServerPortField"
                Layout.preferredWidth: 280
                selectByMouse: true
                inputMethodHints: Qt.ImhDigitsOnly
                validator: IntValidator { bottom: 1; top: 65535 }
            }
            Label { text: qsTr("Server password"); color: Theme.text; font.pixelSize: Theme.bodySize }
            KlTextField {
                id: personalServerPasswordField
                objectName: "personalServerPasswordField"
                Layout.preferredWidth: 280
                echoMode: TextInput.Password
                onAccepted: addPersonalServerDialog.accept()
            }
        }
    }
}
