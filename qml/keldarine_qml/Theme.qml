pragma Singleton
import QtQuick 2.15

// Every colour, size and font of the window. Screens read these and write
// none of their own, so the look changes in one place.
QtObject {
    // ---- Palette ----
    readonly property color background: "#ffffff"
    readonly property color surface: "#f3f5f8"
    readonly property color text: "#202020"
    readonly property color subtleText: "#5f6670"
    readonly property color disabledText: "#9aa1aa"
    readonly property color accent: "#2b6cb0"
    readonly property color accentHover: "#245d99"
    readonly property color accentPressed: "#1d4c7e"
    readonly property color accentText: "#ffffff"
    readonly property color selection: "#d9e7f7"
    readonly property color divider: "#d6dbe1"
    readonly property color danger: "#b03030"
    readonly property color focusFrame: "#e09010"

    // Controls: a plain control at rest, under the mouse, pressed and
    // unusable; a field's frame; a disabled field keeps its frame and only
    // fades, so that it does not read as a grey block.
    readonly property color control: "#eef1f5"
    readonly property color controlHover: "#e1e7ee"
    readonly property color controlPressed: "#cfd8e3"
    readonly property color controlDisabled: "#f5f6f8"
    readonly property color field: "#ffffff"
    readonly property color fieldDisabled: "#f7f8fa"
    readonly property color fieldBorder: "#b9c1cb"

    // Sync states of files, folders and Spaces, as their badges show them.
    readonly property color stateSynced: "#2f8f4e"
    readonly property color stateBusy: "#2b6cb0"
    readonly property color statePending: "#b7791f"
    readonly property color stateProblem: "#b03030"
    readonly property color stateIdle: "#8a929c"
    readonly property color folderIcon: "#e3b341"
    readonly property color fileIcon: "#ffffff"
    readonly property color spaceIcon: "#2b6cb0"

    // ---- Spacing ----
    readonly property int margin: 12
    readonly property int spacing: 8
    readonly property int radius: 6
    readonly property int pixel: 1
    readonly property int rowHeight: 52
    readonly property int focusWidth: 2
    readonly property int iconSize: 32
    readonly property int badgeSize: 14
    readonly property int controlHeight: 32
    readonly property int navigationHeight: 44
    // The versions and comments beside a file list: at least this wide, and
    // in the list's place while the screen is narrower than the breakpoint.
    readonly property int detailPaneWidth: 320
    readonly property int detailPaneBreakpoint: 720

    // ---- Type scale ----
    readonly property int titleSize: 20
    readonly property int splashTitleSize: 28
    readonly property int headingSize: 16
    readonly property int bodySize: 14
    readonly property int smallSize: 12
}
