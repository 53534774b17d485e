import QtQuick 2.15
import QtQuick.Controls 2.15
import "../keldarine_qml"

// Turns, in the window's accent, while the dialog waits for the server.
BusyIndicator {
    running: false
    z: 10
    anchors.centerIn: parent
    palette.dark: Theme.accent

    function start() { running = true; return true }
    function stop() { running = false; return false }
}
