import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/keldarine_qml"

// The Space list screen on the real list model of two Spaces, as the test
// program hands it in ("_testSpaceModel").
TestCase {
    id: testCase
    name: "SpacesScreen"
    when: windowShown
    width: 640
    height: 480

    SpacesScreen {
        id: screen
        anchors.fill: parent
        spaceModel: _testSpaceModel
    }
    SignalSpy {
        id: opened
        target: screen
        signalName: "openSpace"
    }

    function row(index) {
        return findChild(screen, "spaceRow" + index)
    }

    function test_showsARowPerSpaceOfTheModel() {
        tryCompare(findChild(screen, "spaceList"), "count", 2)
        tryVerify(function() { return row(1) !== null })
        var names = [row(0).spaceName, row(1).spaceName].sort()
        compare(names, ["Holiday photos", "Tax 2026"])
        verify(!findChild(screen, "noSpacesText").visible)
    }

    function test_enterOpensTheSpaceUnderTheCursor() {
        tryVerify(function() { return row(1) !== null })
        screen.forceActiveFocus()
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(opened.count, 1)
        compare(opened.signalArguments[0][1], row(1).spaceName)
        compare(opened.signalArguments[0][0], row(1).spaceId)
    }

    function test_deleteAndActivationNeedARow() {
        tryVerify(function() { return row(0) !== null })
        verify(findChild(screen, "deleteSpaceButton").enabled)
        compare(findChild(screen, "activateSpaceButton").text, "Deactivate")
    }
}
