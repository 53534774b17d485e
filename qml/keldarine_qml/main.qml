import QtQuick 2.15
import QtQuick.Window 2.15
import com.keldarine.screenmanager 1.0
import "."
import "KeyPress.js" as KeyPress

// The window the program opens. The screen manager names the screen: the
// splash for two seconds, the introduction and the tutorial when they are
// due, then the list of Spaces, which loads in the background meanwhile.
Window {
    id: appWindow
    objectName: "appWindow"
    width: 476
    height: 683
    visible: false
    color: theme.background

    // The theme as the native dialogs find it, by object name; its values
    // are the theme file's.
    QtObject {
        id: theme
        objectName: "theme"
        readonly property color background: Theme.background
        readonly property color text: Theme.text
        readonly property color accent: Theme.accent
        readonly property int margin: Theme.margin
        readonly property int pixel: Theme.pixel
    }

    readonly property string currentScreen: _screenManager.currentScreen
    // Tab goes round the controls of the page on top only: the screens
    // below the settings are out of the keyboard's way while they show.
    readonly property bool screensCovered: settingsPage.visible
    readonly property bool screenLocked: typeof screenLockManager !== "undefined" && screenLockManager !== null
                                         && screenLockManager.locked === true

    onSceneGraphError: {
        console.error("scene graph error", error, message)
        _screenManager.scenegraphContextAvailable = false
    }

    // A page of the window: registers with the screen manager while shown,
    // so that it gets the Back and Escape keys first.
    component Page: Rectangle {
        id: page
        property bool isPanel: false
        color: theme.background
        onVisibleChanged: {
            if (page.visible)
                _screenManager.pushQuickItem(page)
            else
                _screenManager.popQuickItem(page)
        }
    }

    // A screen with one line of text and one button that ends it. The
    // button has the keyboard while the screen is shown: Return, Enter or
    // Space end the screen, Tab brings the focus back to the button.
    component StepScreen: Rectangle {
        id: step
        property alias title: stepTitle.text
        property alias buttonText: buttonLabel.text
        signal done()
        anchors.fill: parent
        color: theme.background
        onVisibleChanged: if (visible) button.forceActiveFocus(Qt.TabFocusReason)
        Component.onCompleted: if (visible) button.forceActiveFocus(Qt.TabFocusReason)
        Keys.onTabPressed: button.forceActiveFocus(Qt.TabFocusReason)
        Keys.onBacktabPressed: button.forceActiveFocus(Qt.BacktabFocusReason)
        Text {
            id: stepTitle
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: button.top
            anchors.bottomMargin: 3 * theme.margin
            color: theme.text
            font.pixelSize: 22
        }
        Rectangle {
            id: button
            objectName: step.objectName + "Button"
            anchors.centerIn: parent
            width: buttonLabel.implicitWidth + 4 * theme.margin
            height: buttonLabel.implicitHeight + 2 * theme.margin
            radius: 6
            color: theme.accent
            activeFocusOnTab: true
            Keys.onReturnPressed: step.done()
            Keys.onEnterPressed: step.done()
            Keys.onSpacePressed: step.done()
            FocusFrame { anchors.margins: -2 * Theme.focusWidth }
            Text {
                id: buttonLabel
                textFormat: Text.PlainText
                anchors.centerIn: parent
                color: "white"
                font.pixelSize: 16
            }
            MouseArea {
                anchors.fill: parent
                onClicked: step.done()
            }
        }
    }

    Rectangle {
        id: splash
        objectName: "splashScreen"
        anchors.fill: parent
        visible: appWindow.currentScreen === "splash"
        color: theme.background
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: appWindow.title
            color: theme.text
            font.pixelSize: 28
        }
        Timer {
            objectName: "splashTimer"
            interval: 2000
            running: true
            onTriggered: _screenManager.onSplashScreenFinished()
        }
    }

    StepScreen {
        objectName: "introScreen"
        visible: appWindow.currentScreen === "intro"
        title: qsTr("Welcome")
        buttonText: qsTr("Continue")
        onDone: _screenManager.onIntroFinished()
    }

    StepScreen {
        objectName: "tutorialScreen"
        visible: appWindow.currentScreen === "tutorial"
        title: qsTr("Your Spaces are ready", "SPACEFOLDER")
        buttonText: _screenManager.showCreateSpaceTutorialScreen ? qsTr("Create Space", "SPACEFOLDER") : qsTr("Done")
        onDone: _screenManager.onTutorialFinished()
    }

    // Made with the window, behind the splash; one event-loop turn after the
    // list is complete the screen manager hears that it is there. A Space
    // opened from the list shows its files over it.
    Item {
        id: spacesPane
        objectName: "spacesScreen"
        anchors.fill: parent
        anchors.topMargin: navigation.height
        visible: appWindow.currentScreen === "spaces"
        enabled: !appWindow.screensCovered
        Keys.onReturnPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        Keys.onEnterPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)

        // Back to the list of Spaces itself, from a Space's files or any
        // other screen opened over the list.
        function showTopLevel() {
            if (fileListScreen.visible)
                fileListScreen.leave()
            if (membersScreen.visible)
                membersScreen.closed()
            if (readConfirmationsScreen.visible)
                readConfirmationsScreen.closed()
            if (snapshotsScreen.visible)
                snapshotsScreen.closed()
        }
        // The screen over the list that has the keyboard, or the list.
        function focusShown() {
            var shown = [fileListScreen, membersScreen, readConfirmationsScreen, snapshotsScreen]
            for (var i = 0; i < shown.length; ++i)
                if (shown[i].visible) {
                    shown[i].forceActiveFocus()
                    return
                }
            spacesScreen.takeKeyboard()
        }

        SpacesScreen {
            id: spacesScreen
            anchors.fill: parent
            visible: !fileListScreen.visible && !membersScreen.visible && !snapshotsScreen.visible
                     && !readConfirmationsScreen.visible
            focus: visible
            spaceModel: typeof _userSpaceListModel !== "undefined" ? _userSpaceListModel : null
            onOpenSpace: {
                var files = spaceModel.createChildModel(spaceId)
                if (!files)
                    return
                fileListScreen.folders = []
                fileListScreen.spaceModel = spaceModel
                fileListScreen.rootModel = files
                fileListScreen.visible = true
                fileListScreen.forceActiveFocus()
            }
            onShowMembers: {
                membersScreen.spaceName = name
                membersScreen.spaceId = spaceId
                membersScreen.visible = true
                membersScreen.forceActiveFocus()
            }
            onShowReadConfirmations: {
                readConfirmationsScreen.spaceName = name
                readConfirmationsScreen.canExport = canExport
                readConfirmationsScreen.spaceId = spaceId
                readConfirmationsScreen.visible = true
                readConfirmationsScreen.forceActiveFocus()
            }
            onShowSnapshots: {
                snapshotsScreen.spaceName = name
                snapshotsScreen.spaceRow = row
                snapshotsScreen.canPreview = canPreview
                snapshotsScreen.canRecover = canRecover
                snapshotsScreen.canDelete = canDelete
                snapshotsScreen.spaceId = spaceId
                snapshotsScreen.visible = true
                snapshotsScreen.forceActiveFocus()
            }
            Component.onCompleted: spaceListLoadedTimer.start()
            Timer {
                id: spaceListLoadedTimer
                objectName: "spaceListLoadedTimer"
                interval: 1
                onTriggered: _screenManager.onSpaceListScreenLoaded()
            }
        }

        MembersScreen {
            id: membersScreen
            objectName: "membersScreen"
            anchors.fill: parent
            visible: false
            memberModel: typeof userListModel !== "undefined" ? userListModel : null
            inviteModel: typeof _invitedMembersModel !== "undefined" ? _invitedMembersModel : null
            onClosed: {
                visible = false
                spaceId = 0
                spacesScreen.takeKeyboard()
            }
        }

        ReadConfirmationsScreen {
            id: readConfirmationsScreen
            objectName: "readConfirmationsScreen"
            anchors.fill: parent
            visible: false
            confirmationModel: typeof _readConfirmationModel !== "undefined" ? _readConfirmationModel : null
            onClosed: {
                visible = false
                spaceId = 0
                spacesScreen.takeKeyboard()
            }
        }

        SnapshotsScreen {
            id: snapshotsScreen
            objectName: "snapshotsScreen"
            anchors.fill: parent
            visible: false
            spaceModel: spacesScreen.spaceModel
            snapshotModel: typeof _pitsnapshotmodel !== "undefined" ? _pitsnapshotmodel : null
            onClosed: {
                visible = false
                spaceId = 0
                spaceRow = null
                spacesScreen.takeKeyboard()
            }
        }

        FileListScreen {
            id: fileListScreen
            objectName: "fileListScreen"
            anchors.fill: parent
            visible: false
            versionModel: typeof _versionModel !== "undefined" ? _versionModel : null
            commentModel: typeof _commentModel !== "undefined" ? _commentModel : null
            onClosed: {
                visible = false
                var gone = rootModel
                rootModel = null
                if (gone)
                    gone.destroy()
                spacesScreen.takeKeyboard()
            }
        }
    }

    // The other screens of the main menu; each goes back to the screen
    // before when closed.
    InvitationsScreen {
        id: invitationsScreen
        Keys.onReturnPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        Keys.onEnterPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        objectName: "invitationsScreen"
        anchors.fill: parent
        anchors.topMargin: navigation.height
        visible: appWindow.currentScreen === "invitationlist"
        enabled: !appWindow.screensCovered
        focus: visible
        invitationModel: typeof _invitationslistmodel !== "undefined" ? _invitationslistmodel : null
        onClosed: _screenManager.showLastScreen()
    }
    ActivitiesScreen {
        id: activitiesScreen
        Keys.onReturnPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        Keys.onEnterPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        objectName: "activitiesScreen"
        anchors.fill: parent
        anchors.topMargin: navigation.height
        visible: appWindow.currentScreen === "activities"
        enabled: !appWindow.screensCovered
        focus: visible
        activityModel: typeof _activitymodel !== "undefined" ? _activitymodel : null
        onClosed: _screenManager.showLastScreen()
    }
    AddressBookScreen {
        id: addressBookScreen
        Keys.onReturnPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        Keys.onEnterPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        objectName: "addressBookScreen"
        anchors.fill: parent
        anchors.topMargin: navigation.height
        visible: appWindow.currentScreen === "addressbook"
        enabled: !appWindow.screensCovered
        focus: visible
        addressModel: typeof _addressListModel !== "undefined" ? _addressListModel : null
        onClosed: _screenManager.showLastScreen()
    }

    // The main menu: every screen of the window one click or Tab away.
    NavigationBar {
        id: navigation
        objectName: "navigation"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: ["spaces", "invitationlist", "activities", "addressbook"].indexOf(appWindow.currentScreen) >= 0
        height: visible ? implicitHeight : 0
        enabled: !appWindow.screensCovered
        currentScreen: appWindow.currentScreen
        Keys.onReturnPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        Keys.onEnterPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        // A screen of the menu opens at its top level: "Spaces" leaves a
        // Space's files for the list.
        onScreenChosen: {
            _screenManager.onShowTopLevel()
            appWindow.showScreen(name)
        }
        onSettingsChosen: _screenManager.showSettings()
    }

    Page {
        id: settingsPage
        objectName: "settingsPage"
        // Not a panel: the settings fit the window as it is, which would
        // otherwise widen for them and stay wide.
        isPanel: false
        visible: false
        anchors.fill: parent
        Keys.onReturnPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        Keys.onEnterPressed: event.accepted = KeyPress.activate(appWindow.activeFocusItem)
        function backKeyPressed() {
            visible = false
            return true
        }
        // The keyboard goes with the page: to the settings when they come,
        // back to the screen below when they go.
        onVisibleChanged: {
            if (visible)
                settingsScreen.takeKeyboard()
            else
                Qt.callLater(appWindow.focusCurrentScreen)
        }
        SettingsScreen {
            id: settingsScreen
            anchors.fill: parent
            focus: settingsPage.visible
            settings: typeof _settings !== "undefined" ? _settings : null
            serverModel: typeof _serverModel !== "undefined" ? _serverModel : null
            lockManager: typeof screenLockManager !== "undefined" ? screenLockManager : null
            user: typeof _user !== "undefined" ? _user : null
            proxy: typeof _proxySettings !== "undefined" ? _proxySettings : null
            onClosed: settingsPage.visible = false
        }
    }

    // Requests from the tray, the shared actions and later starts; none of
    // them while the screen is locked.
    Connections {
        target: _screenManager
        function onShowSettings() {
            if (appWindow.screenLocked)
                return
            settingsPage.visible = true
            _screenManager.onRestoreApplicationWindow()
        }
        function onShowActivities() { appWindow.showScreen("activities") }
        function onShowInvitations() { appWindow.showScreen("invitationlist") }
        function onShowAddressBook() { appWindow.showScreen("addressbook") }
        // The new-Space dialog over the list of Spaces, once the start has
        // reached the window's screens; before that (the login, the
        // introduction) the window only comes to the front.
        function onCreateSpace(path, fromExistingFolder) {
            if (appWindow.screenLocked)
                return
            if (navigation.visible || settingsPage.visible) {
                settingsPage.visible = false
                spacesPane.showTopLevel()
                appWindow.showScreen("spaces")
                // After the keyboard has gone to the list the new screen
                // shows, so that the dialog keeps it.
                Qt.callLater(spacesScreen.createSpace)
            }
            _screenManager.onRestoreApplicationWindow()
        }
        function onShowTopLevel() { spacesPane.showTopLevel() }
        function onCurrentScreenChanged() { Qt.callLater(appWindow.focusCurrentScreen) }
    }

    // The keyboard on the screen shown, so that Tab and the keys of its
    // list work at once after a change of screen. The pages over the
    // screens (the login, the screen lock's PIN) place it themselves.
    function focusCurrentScreen() {
        var name = _screenManager.currentScreen
        if (["spaces", "invitationlist", "activities", "addressbook"].indexOf(name) < 0)
            return
        if (settingsPage.visible) {
            if (!settingsScreen.activeFocus)
                settingsScreen.takeKeyboard()
            return
        }
        if (name === "spaces")
            spacesPane.focusShown()
        else if (name === "invitationlist")
            invitationsScreen.forceActiveFocus()
        else if (name === "activities")
            activitiesScreen.forceActiveFocus()
        else if (name === "addressbook")
            addressBookScreen.forceActiveFocus()
    }

    function showScreen(name) {
        if (screenLocked)
            return
        if (_screenManager.currentScreen !== name)
            _screenManager.currentScreen = name
        _screenManager.onRestoreApplicationWindow()
    }

    // While the GUI is not usable a cover lies over everything and takes
    // every click; not over the splash, the introduction and the tutorial.
    Rectangle {
        id: guiStateOverlay
        objectName: "guiStateOverlay"
        anchors.fill: parent
        z: 1000
        readonly property int guiState: _screenManager.guiState
        visible: guiState !== ScreenManager.GUIEnabled
                 && ["splash", "intro", "tutorial"].indexOf(appWindow.currentScreen) < 0
        color: "#ffffff"
        opacity: guiState === ScreenManager.GUIDisabledWithHint ? 1.0
                 : guiState === ScreenManager.GUIDisabledGreyedOut ? 0.5 : 0.0
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel.accepted = true
        }
        Text {
            textFormat: Text.PlainText
            anchors.fill: parent
            anchors.margins: 2 * theme.margin
            visible: guiStateOverlay.guiState === ScreenManager.GUIDisabledWithHint
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            color: theme.text
            font.pixelSize: 16
            text: qsTr("Your user account has been deactivated on the Registration Server.\n\nPlease contact the administrator for further information.")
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
