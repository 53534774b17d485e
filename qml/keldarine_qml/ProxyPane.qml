import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// How the program reaches the network: found by the system, none, a proxy
// given by hand or a PAC file. Saving applies the values and tests them.
Flickable {
    id: pane
    property var proxy: null
    // The column's height follows its implicit height once its layout has
    // run. Reading the implicit height of a layout with pending changes
    // lays it out there and then, inside this binding, and the sizes that
    // pass sets (a wrapped text's height) change that implicit height again:
    // a binding loop, seen when the window was laid out on a busy machine.
    contentHeight: column.height
    clip: true
    ScrollBar.vertical: ScrollBar {}

    // The proxy kinds, as the settings file numbers them.
    readonly property int findProxy: 0
    readonly property int noProxy: 2
    readonly property int manualProxy: 3
    readonly property int pacFile: 6
    property int chosenType: proxy ? proxy.proxyType : findProxy
    Component.onCompleted: if (proxy) proxy.init()

    function statusText(status) {
        switch (status) {
        case 0: return ""
        case 1: return qsTr("Testing...")
        case 2: return qsTr("The connection works.")
        case 3: return qsTr("The PAC file could not be read.")
        case 4: return qsTr("The proxy did not answer.")
        default: return qsTr("The server could not be reached (%1).").arg(status)
        }
    }

    ColumnLayout {
        id: column
        width: pane.width
        spacing: Theme.spacing

        Label {
            textFormat: Text.PlainText
            text: qsTr("Proxy")
            color: Theme.text
            font.pixelSize: Theme.bodySize
            font.bold: true
        }
        Repeater {
            model: [
                { type: pane.findProxy, text: qsTr("Use the system's proxy") },
                { type: pane.noProxy, text: qsTr("No proxy") },
                { type: pane.manualProxy, text: qsTr("This proxy:") },
                { type: pane.pacFile, text: qsTr("This PAC file:") }
            ]
            delegate: RadioButton {
                objectName: "proxyType" + modelData.type
                text: modelData.text
                checked: pane.chosenType === modelData.type
                onClicked: pane.chosenType = modelData.type
            }
        }
        GridLayout {
            columns: 2
            columnSpacing: Theme.margin
            rowSpacing: Theme.spacing
            Layout.fillWidth: true
            enabled: pane.chosenType === pane.manualProxy

            Label { text: qsTr("Host"); color: Theme.text }
            KlTextField { id: host; objectName: "proxyHost"; Layout.fillWidth: true; text: pane.proxy ? pane.proxy.hostname : "" }
            Label { text: qsTr("Port"); color: Theme.text }
            KlTextField {
                id: port
                objectName: "proxyPort"
                Layout.preferredWidth: 100
                text: pane.proxy ? String(pane.proxy.port) : ""
                validator: IntValidator { bottom: 1; top: 65535 }
            }
            Label { text: qsTr("User name"); color: Theme.text }
            KlTextField { id: user; objectName: "proxyUser"; Layout.fillWidth: true; text: pane.proxy ? pane.proxy.username : "" }
            Label { text: qsTr("Password"); color: Theme.text }
            KlTextField {
                id: password
                objectName: "proxyPassword"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                text: pane.proxy ? pane.proxy.password : ""
            }
        }
        KlTextField {
            id: pac
            objectName: "proxyPacFile"
            Layout.fillWidth: true
            enabled: pane.chosenType === pane.pacFile
            placeholderText: qsTr("Address of the PAC file")
            text: pane.proxy ? pane.proxy.pacFile : ""
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "proxyTestStatus"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: pane.proxy ? pane.statusText(pane.proxy.proxyTestStatus) : ""
                color: pane.proxy && pane.proxy.proxyTestStatus > 2 ? Theme.danger : Theme.subtleText
            }
            KlButton {
                objectName: "saveProxyButton"
                text: qsTr("Save and Test")
                enabled: pane.proxy !== null && pane.proxy.proxyTestStatus !== 1
                onClicked: {
                    pane.proxy.proxyType = pane.chosenType
                    pane.proxy.save(host.text, parseInt(port.text) || 0, user.text, password.text, pac.text)
                }
            }
        }
    }
}
