import QtQuick 2.15
import "../keldarine_qml"

// Covers the pages while the dialog decides which one comes first.
Rectangle {
    objectName: "logindialog_loading_screen"
    property bool shown: false
    property bool displayAnimated: false
    property bool hideAnimated: false
    anchors.fill: parent
    visible: shown
    z: 5
    color: Theme.background
    Text {
        anchors.centerIn: parent
        text: "Keldarine"
        font.pixelSize: Theme.splashTitleSize
    }
}
