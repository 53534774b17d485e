import QtQuick 2.15
import QtQuick.Window 2.15

// The window the program opens. The screens come later; until then it shows
// the splash for two seconds and then the list of Spaces.
Window {
    id: appWindow
    objectName: "appWindow"
    width: 476
    height: 683
    visible: false
    color: theme.background

    // What every screen reads its colours and sizes from.
    QtObject {
        id: theme
        objectName: "theme"
        property color background: "#ffffff"
        property color text: "#202020"
        property int margin: 12
    }

    // The screen manager names the screen once it leads the pages; the
    // least one does not, and the window keeps its own.
    property string currentScreen: typeof _screenManager.currentScreen === "string"
                                   ? _screenManager.currentScreen : ownScreen
    property string ownScreen: "splash"

    onSceneGraphError: {
        console.error("scene graph error", error, message)
        if (typeof _screenManager.scenegraphContextAvailable === "boolean")
            _screenManager.scenegraphContextAvailable = false
    }

    Rectangle {
        id: splash
        objectName: "splashScreen"
        anchors.fill: parent
        visible: appWindow.currentScreen === "splash"
        color: theme.background
        Text {
            anchors.centerIn: parent
            text: appWindow.title
            color: theme.text
            font.pixelSize: 28
        }
        Timer {
            objectName: "splashTimer"
            interval: 2000
            running: splash.visible
            onTriggered: {
                if (typeof _screenManager.onSplashScreenFinished === "function")
                    _screenManager.onSplashScreenFinished()
                else
                    appWindow.ownScreen = "spaces"
            }
        }
    }

    ListView {
        id: spaceList
        objectName: "spaceList"
        anchors.fill: parent
        anchors.margins: theme.margin
        visible: appWindow.currentScreen === "spaces"
        model: _userSpaceListModel
        delegate: Text {
            text: typeof space_name !== "undefined" ? space_name : ""
            color: theme.text
            font.pixelSize: 16
        }
    }

    // The login dialog's pages, loaded in the background on its first run
    // and kept once loaded.
    Loader {
        id: loginPanelsLoader
        objectName: "login_panels_loader"
        anchors.fill: parent
        active: false
        asynchronous: true
        source: "qrc:/qml/Login/LoginPanels.qml"
    }
}
