import QtQuick 2.15

// A button of one of the three web panels: there only while its panel is
// the one shown, whatever the dialog writes on the button itself. A button
// the dialog hides leaves no gap in its row: the row lays out no item
// without width.
Item {
    property alias buttonName: button.objectName
    property alias text: button.text
    property bool shownFor: false

    visible: shownFor
    width: button.visible ? button.implicitWidth : 0
    height: button.implicitHeight

    LoginButton {
        id: button
        width: implicitWidth
    }
}
