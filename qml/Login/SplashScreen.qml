import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// Covers the pages while the dialog decides which one comes first, with the
// program's name as the window's own splash shows it.
Rectangle {
    objectName: "logindialog_loading_screen"
    property bool shown: false
    property bool displayAnimated: false
    property bool hideAnimated: false
    anchors.fill: parent
    visible: shown
    z: 5
    color: Theme.background
    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: Qt.application.name
        color: Theme.text
        font.pixelSize: Theme.splashTitleSize
    }
}
