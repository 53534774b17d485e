import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A button of the window: plain, filled with the accent for the one action
// a screen leads to, or flat (accent text without a frame, for the quieter
// ways off a page); it answers the mouse and shows the keyboard's focus
// with the focus frame.
Button {
    id: control
    property bool primary: false

    implicitHeight: Theme.controlHeight
    leftPadding: Theme.margin
    rightPadding: Theme.margin
    font.pixelSize: Theme.bodySize
    hoverEnabled: true

    // Qt hands an item that held the focus through a time disabled (the
    // button that opened a dialog is disabled while the server it added is
    // tested) its focus back when it is enabled again, but without the
    // keyboard's reason: unframed, with Tab going on from an item the
    // person cannot see. The keyboard's focus comes back as the keyboard's,
    // unless it went elsewhere meanwhile.
    property bool keyboardFocusHeld: false
    function takeKeyboardFocus() {
        forceActiveFocus(Qt.TabFocusReason)
        keyboardFocusHeld = !enabled || visualFocus
    }
    function keepKeyboardFocus() {
        if (enabled && activeFocus && keyboardFocusHeld && !visualFocus)
            focusReason = Qt.TabFocusReason
    }
    onVisualFocusChanged: if (enabled) keyboardFocusHeld = visualFocus
    onEnabledChanged: keepKeyboardFocus()
    onActiveFocusChanged: keepKeyboardFocus()

    contentItem: Label {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: !control.enabled ? Theme.disabledText
               : control.primary || control.checked ? Theme.accentText
               : control.flat ? Theme.accent : Theme.text
    }
    background: Rectangle {
        radius: Theme.radius
        color: {
            if (control.primary || control.checked) {
                if (!control.enabled)
                    return Theme.controlDisabled
                return control.down ? Theme.accentPressed : control.hovered ? Theme.accentHover : Theme.accent
            }
            if (control.flat)
                return control.down ? Theme.controlPressed : control.hovered ? Theme.controlHover : "transparent"
            if (!control.enabled)
                return Theme.controlDisabled
            return control.down ? Theme.controlPressed : control.hovered ? Theme.controlHover : Theme.control
        }
        border.width: control.visualFocus ? Theme.focusWidth : control.flat ? 0 : Theme.pixel
        border.color: control.visualFocus ? Theme.focusFrame : Theme.divider
    }
}
