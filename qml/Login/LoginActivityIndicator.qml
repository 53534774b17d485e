import QtQuick 2.15
import QtQuick.Controls 2.15

// Turns while the dialog waits for the server.
BusyIndicator {
    running: false
    z: 10
    anchors.centerIn: parent

    function start() { running = true; return true }
    function stop() { running = false; return false }
}
