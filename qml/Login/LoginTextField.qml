import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// A line edit of the login pages with a hint line below it.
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

    TextField {
        id: field
        width: parent.width
        focus: true
        selectByMouse: true
        KeyNavigation.tab: root.nextField
        onEditingFinished: root.editingFinished()
        onAccepted: root.accepted()
    }
    Text {
        id: hint
        anchors.top: field.bottom
        text: root.highlight
        visible: text !== ""
        color: Theme.danger
        wrapMode: Text.Wrap
        width: parent.width
    }
}
