import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/keldarine_qml"

// "Create Snapshot Now" on a Space's snapshot screen, on the real Space list
// model: offered only while the Space's row allows a snapshot, and a click
// asks the model for one (which turns the row's snapshot flags off at once).
TestCase {
    id: testCase
    name: "SnapshotsScreen"
    when: windowShown
    // A test case is hidden unless asked; the click goes to a shown button.
    visible: true
    width: 476
    height: 683

    readonly property int canCreateClientSnapshot: 71
    readonly property int canCreateServerSnapshot: 72

    SnapshotsScreen {
        id: screen
        anchors.fill: parent
        spaceModel: _testSpaceModel
    }

    SignalSpy {
        id: clicks
        target: findChild(screen, "snapshotNowButton")
        signalName: "clicked"
    }

    function rowFlag(role) {
        return _testSpaceModel.data(_testSpaceModel.index(0, 0), role)
    }

    function test_snapshotNowAsksTheModelForTheSpaceShown() {
        tryCompare(_testSpaceModel, "count", 2)
        var button = findChild(screen, "snapshotNowButton")
        _testSpaceModel.setData(_testSpaceModel.index(0, 0), false, canCreateClientSnapshot)
        _testSpaceModel.setData(_testSpaceModel.index(0, 0), false, canCreateServerSnapshot)
        screen.spaceId = _testSpaceModel.getVariant(0).space_iD
        verify(!button.enabled, "no snapshot is offered where the Space allows none")

        // A Space that may take a snapshot (of the Space here, or on its
        // server) offers one.
        for (var role of [canCreateClientSnapshot, canCreateServerSnapshot]) {
            _testSpaceModel.setData(_testSpaceModel.index(0, 0), true, role)
            tryVerify(function() { return button.enabled })
            clicks.clear()
            waitForRendering(screen)
            mouseClick(button)
            compare(clicks.count, 1)
            compare(rowFlag(canCreateClientSnapshot), false)
            compare(rowFlag(canCreateServerSnapshot), false)
            tryVerify(function() { return !button.enabled })
        }
    }
}
