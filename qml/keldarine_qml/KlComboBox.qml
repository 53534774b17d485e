import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A choice box of the window, framed as a text field is; a disabled box
// fades rather than turning into a grey block. The arrow is drawn: the
// style's picture is left behind by Qt's software renderer.
ComboBox {
    id: control
    implicitHeight: Theme.controlHeight
    font.pixelSize: Theme.bodySize
    hoverEnabled: true

    contentItem: Label {
        textFormat: Text.PlainText
        leftPadding: Theme.spacing
        rightPadding: control.indicator.width + Theme.spacing
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.text : Theme.disabledText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    // The entries are names (servers, languages) and drawn as typed.
    delegate: ItemDelegate {
        width: control.width
        highlighted: control.highlightedIndex === index
        font: control.font
        contentItem: Label {
            textFormat: Text.PlainText
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                   : modelData
            font: control.font
            color: Theme.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
    indicator: Label {
        textFormat: Text.PlainText
        x: control.width - width - Theme.spacing
        y: (control.height - height) / 2
        text: "\u25BE"
        color: control.enabled ? Theme.text : Theme.disabledText
        font.pixelSize: Theme.bodySize
    }
    background: Rectangle {
        radius: Theme.radius
        color: !control.enabled ? Theme.fieldDisabled
               : control.down ? Theme.controlPressed : control.hovered ? Theme.controlHover : Theme.field
        border.width: control.visualFocus ? Theme.focusWidth : Theme.pixel
        border.color: control.visualFocus ? Theme.focusFrame : Theme.fieldBorder
    }
}
