pragma Singleton
import QtQuick 2.15

// Every colour, size and font of the window. Screens read these and write
// none of their own, so the look changes in one place.
QtObject {
    readonly property color background: "#ffffff"
    readonly property color surface: "#f3f5f8"
    readonly property color text: "#202020"
    readonly property color subtleText: "#5f6670"
    readonly property color accent: "#2b6cb0"
    readonly property color accentText: "#ffffff"
    readonly property color selection: "#d9e7f7"
    readonly property color divider: "#d6dbe1"
    readonly property color danger: "#b03030"
    readonly property color focusFrame: "#e09010"

    readonly property int margin: 12
    readonly property int spacing: 8
    readonly property int radius: 6
    readonly property int pixel: 1
    readonly property int rowHeight: 52
    readonly property int focusWidth: 2

    readonly property int titleSize: 22
    readonly property int splashTitleSize: 28
    readonly property int bodySize: 15
    readonly property int smallSize: 12
}
