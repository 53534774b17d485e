import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15

// The window of a native alert: title, text, up to two input fields by
// style and a row of buttons. The native dialog fills it before it is
// shown and reads the fields back when a button is pressed. The alert takes
// the keyboard when it comes: the first field, or else its accepting
// button; Tab goes from button to button, Return or Space presses the one
// with the focus, Escape closes the alert as its close button does.
Window {
    id: alertWindow

    property string text: ""
    // 0 plain, 1 one plain field, 2 a password field, 3 user name and password.
    property int style: 0
    // Outside texts (file names, server phrases) stay text unless the
    // dialog's owner asks for markup.
    property bool richText: false
    property var buttonModel: []
    property alias upperTextFieldText: upperField.text
    property alias lowerTextFieldText: lowerField.text
    property alias upperTextFieldPlaceholderText: upperField.placeholderText
    property alias lowerTextFieldPlaceholderText: lowerField.placeholderText
    readonly property bool upperFieldShown: style === 1 || style === 3
    readonly property bool lowerFieldShown: style === 2 || style === 3

    signal buttonClicked(int id)

    visible: false
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowSystemMenuHint
    color: systemPalette.window

    SystemPalette { id: systemPalette }

    width: content.implicitWidth + 2 * content.anchors.margins
    height: content.implicitHeight + 2 * content.anchors.margins
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    // The first field, or else the accepting button (the last one).
    function takeKeyboard() {
        if (upperFieldShown)
            upperField.forceActiveFocus()
        else if (lowerFieldShown)
            lowerField.forceActiveFocus()
        else if (buttons.count > 0)
            buttons.itemAt(buttons.count - 1).forceActiveFocus(Qt.TabFocusReason)
    }
    onVisibleChanged: {
        if (!visible)
            return
        // Without a window manager that hands it over, a new window does
        // not get the keyboard by itself.
        requestActivate()
        takeKeyboard()
    }
    // A window shown again (a platform that maps it anew) comes back
    // without a focused item.
    onActiveChanged: if (active && (activeFocusItem === null || activeFocusItem === contentItem)) takeKeyboard()

    ColumnLayout {
        id: content
        objectName: "alertContent"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        // Return on a button presses it, as Space does; the fields take
        // Return themselves.
        function pressFocused() {
            var item = alertWindow.activeFocusItem
            if (!item || !item.enabled || item.checkable === undefined || item.clicked === undefined)
                return false
            item.clicked()
            return true
        }
        Keys.onReturnPressed: event.accepted = pressFocused()
        Keys.onEnterPressed: event.accepted = pressFocused()
        Keys.onEscapePressed: alertWindow.close()

        Label {
            objectName: "alertTitle"
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            visible: text.length > 0
            text: alertWindow.title
            textFormat: alertWindow.richText ? Text.RichText : Text.PlainText
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "alertText"
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            Layout.preferredWidth: Math.min(implicitWidth, 420)
            visible: text.length > 0
            text: alertWindow.text
            textFormat: alertWindow.richText ? Text.RichText : Text.PlainText
            wrapMode: Text.Wrap
        }
        TextField {
            id: upperField
            objectName: "alertUpperField"
            Layout.fillWidth: true
            visible: alertWindow.upperFieldShown
            echoMode: TextInput.Normal
            onAccepted: lowerFieldShown ? lowerField.forceActiveFocus() : buttonRow.pressDefault()
        }
        TextField {
            id: lowerField
            objectName: "alertLowerField"
            Layout.fillWidth: true
            visible: alertWindow.lowerFieldShown
            echoMode: TextInput.Password
            onAccepted: buttonRow.pressDefault()
        }
        RowLayout {
            id: buttonRow
            objectName: "alertButtons"
            Layout.alignment: Qt.AlignRight
            Layout.minimumWidth: 220
            spacing: 8

            // Enter presses the last button of the row, the accepting one.
            function pressDefault() {
                if (alertWindow.buttonModel.length > 0)
                    alertWindow.buttonClicked(alertWindow.buttonModel[alertWindow.buttonModel.length - 1].btnID)
            }

            Item { Layout.fillWidth: true }
            Repeater {
                id: buttons
                model: alertWindow.buttonModel
                delegate: Button {
                    objectName: "alertButton_" + modelData.btnID
                    text: modelData.btnText
                    ToolTip.visible: hovered && modelData.btnToolTip.length > 0
                    ToolTip.text: modelData.btnToolTip
                    onClicked: alertWindow.buttonClicked(modelData.btnID)
                    Rectangle {
                        anchors.fill: parent
                        visible: parent.activeFocus
                        color: "transparent"
                        border.width: 2
                        border.color: systemPalette.highlight
                    }
                }
            }
        }
    }
}
