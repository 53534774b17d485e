import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A text field of the window: framed, its frame tinted while it has the
// keyboard; a disabled field fades rather than turning into a grey block.
TextField {
    id: control
    implicitHeight: Theme.controlHeight
    font.pixelSize: Theme.bodySize
    color: enabled ? Theme.text : Theme.disabledText
    placeholderTextColor: Theme.disabledText
    // A selection (all of a password the dialog gives back) stays readable.
    selectionColor: Theme.selection
    selectedTextColor: Theme.text
    selectByMouse: true
    background: Rectangle {
        radius: Theme.radius
        color: control.enabled ? Theme.field : Theme.fieldDisabled
        border.width: control.activeFocus ? Theme.focusWidth : Theme.pixel
        border.color: control.activeFocus ? Theme.accent : Theme.fieldBorder
    }
}
