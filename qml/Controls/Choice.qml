import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// The look of a native choice: a dimmed window with a panel of buttons at
// its bottom. A press on a button or a cancel (a click on the dim layer,
// Back or Escape) goes to the native choice, which then hides and deletes
// this item. The keyboard stays on the buttons while the choice is shown:
// Up, Down, Tab and Backtab move between them, Return, Enter or Space
// presses the one marked.
Item {
    id: choice

    property string title: ""
    // Clash names and other outside text stay text unless asked otherwise.
    property bool richText: false
    property var buttonModel: []
    property bool shown: false

    signal buttonClicked(int id)
    signal canceled()

    anchors.fill: parent
    z: 10000
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 400 } }

    SystemPalette { id: systemPalette }

    readonly property bool hasScreenManager: typeof _screenManager !== "undefined" && _screenManager !== null
    property bool registered: false

    function backKeyPressed() {
        if (!shown)
            return false
        canceled()
        return true
    }

    // The control that had the keyboard before the question, which gets it
    // back, framed, when the question goes: otherwise the keyboard would go
    // with the question and no control would show where it is.
    property Item focusBefore: null
    function giveFocusBack() {
        var item = focusBefore
        focusBefore = null
        if (item && item.visible && item.enabled)
            item.forceActiveFocus(Qt.TabFocusReason)
    }

    onShownChanged: {
        if (shown) {
            var before = Window.activeFocusItem
            focusBefore = before !== choice ? before : null
            Qt.inputMethod.hide()
            if (hasScreenManager && typeof _screenManager.pushQuickItem === "function") {
                _screenManager.pushQuickItem(choice)
                registered = true
            }
            list.currentIndex = 0
            list.forceActiveFocus()
        } else {
            if (registered) {
                registered = false
                if (hasScreenManager && typeof _screenManager.popQuickItem === "function")
                    _screenManager.popQuickItem(choice)
            }
            giveFocusBack()
        }
    }
    Component.onDestruction: {
        if (registered && hasScreenManager && typeof _screenManager.popQuickItem === "function")
            _screenManager.popQuickItem(choice)
    }

    // Without a screen manager that routes the keys, the choice takes them
    // itself while it has the focus.
    Keys.onPressed: {
        if ((event.key === Qt.Key_Escape || event.key === Qt.Key_Back) && backKeyPressed())
            event.accepted = true
    }

    Rectangle {
        id: dimLayer
        objectName: "choiceDimLayer"
        anchors.fill: parent
        color: "black"
        opacity: 0.7

        MouseArea {
            anchors.fill: parent
            property point pressedAt
            onPressed: pressedAt = Qt.point(mouse.x, mouse.y)
            onReleased: {
                if (Math.abs(mouse.x - pressedAt.x) < 20 && Math.abs(mouse.y - pressedAt.y) < 20)
                    choice.canceled()
            }
            onWheel: wheel.accepted = true
        }
    }

    Rectangle {
        id: panel
        objectName: "choicePanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.height + 16
        color: systemPalette.window

        // Swallows presses between the buttons so they do not cancel.
        MouseArea {
            anchors.fill: parent
            onWheel: {
                if (list.contentHeight > list.height) {
                    if (wheel.angleDelta.y < 0)
                        list.incrementCurrentIndex()
                    else if (wheel.angleDelta.y > 0)
                        list.decrementCurrentIndex()
                }
                wheel.accepted = true
            }
        }

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            spacing: 6

            Label {
                objectName: "choiceTitle"
                width: parent.width
                visible: text.length > 0
                text: choice.title
                textFormat: choice.richText ? Text.RichText : Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            ListView {
                id: list
                objectName: "choiceButtons"
                width: parent.width
                readonly property real rowHeight: 44
                readonly property int fittingRows: Math.max(1, Math.floor(choice.height * 0.75 / rowHeight))
                height: Math.min(count * rowHeight, (fittingRows + 0.5) * rowHeight)
                clip: true
                interactive: contentHeight > height
                keyNavigationEnabled: true
                model: choice.buttonModel
                function press() {
                    if (currentItem)
                        currentItem.clicked()
                }
                Keys.onReturnPressed: press()
                Keys.onEnterPressed: press()
                Keys.onSpacePressed: press()
                Keys.onTabPressed: incrementCurrentIndex()
                Keys.onBacktabPressed: decrementCurrentIndex()
                delegate: Button {
                    objectName: "choiceButton_" + modelData.btnID
                    width: list.width
                    height: list.rowHeight - 4
                    text: modelData.btnText
                    highlighted: ListView.isCurrentItem && (list.interactive || list.activeFocus)
                    ToolTip.visible: hovered && modelData.btnToolTip.length > 0
                    ToolTip.text: modelData.btnToolTip
                    onClicked: choice.buttonClicked(modelData.btnID)
                    // The button Return presses.
                    Rectangle {
                        anchors.fill: parent
                        visible: parent.highlighted && list.activeFocus
                        color: "transparent"
                        border.width: 2
                        border.color: systemPalette.highlight
                    }
                }
            }
        }
    }
}
