import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// A line edit of the login pages, in the window's look, with a hint line
// below it that says what is wrong with the text.
FocusScope {
    id: root
    implicitHeight: field.implicitHeight + (hint.visible ? hint.implicitHeight : 0)
    width: parent ? parent.width : implicitWidth
    height: implicitHeight

    property alias text: field.text
    property alias readonly: field.readOnly
    property alias placeholderText: field.placeholderText
    property alias echoMode: field.echoMode
    property alias validator: field.validator
    property alias maximumLength: field.maximumLength
    property alias inputMethodHints: field.inputMethodHints
    // Shown below the field; "" for none.
    property string highlight: ""
    // The field is emptied before it takes the focus (a PIN is typed anew).
    property bool clearOnFocus: false
    // Where Tab goes from here when not simply to the next item.
    property Item nextField: null

    signal editingFinished()
    signal accepted()

    function selectAllAndSetFocus() {
        if (clearOnFocus)
            field.text = ""
        field.selectAll()
        field.forceActiveFocus()
        return true
    }

    KlTextField {
        id: field
        width: parent.width
        focus: true
        KeyNavigation.tab: root.nextField
        onEditingFinished: root.editingFinished()
        onAccepted: root.accepted()
    }
    Label {
        id: hint
        textFormat: Text.PlainText
        anchors.top: field.bottom
        topPadding: Theme.pixel * 2
        text: root.highlight
        visible: text !== ""
        color: Theme.danger
        font.pixelSize: Theme.smallSize
        wrapMode: Text.Wrap
        width: parent.width
    }
}
