import QtQuick 2.15

// Covers the pages while the dialog decides which one comes first.
Rectangle {
    objectName: "logindialog_loading_screen"
    property bool shown: false
    property bool displayAnimated: false
    property bool hideAnimated: false
    anchors.fill: parent
    visible: shown
    z: 5
    color: "#ffffff"
    Text {
        anchors.centerIn: parent
        text: "Keldarine"
        font.pixelSize: 28
    }
}
