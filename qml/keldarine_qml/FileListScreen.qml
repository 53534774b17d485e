import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "."
import "KeyPress.js" as KeyPress

// The files of one Space folder: folders first, Enter or a double click
// opens a folder or a file, Backspace or Escape goes up. A search and a
// file filter (conflicts, missing files, files not yet uploaded, published,
// commented and locked files) narrow the list. Files dropped from the desktop
// are imported into the folder shown. The versions of the chosen file show
// beside the list. The Space's trash shows in the list's place, with its
// files to restore.
FocusScope {
    id: screen
    // The Space's root list; folders opened below it are pushed on `folders`.
    property var rootModel: null
    property var folders: []
    readonly property int depth: folders.length
    // The Space list that made the root list; it makes the trash's list.
    property var spaceModel: null
    // The Space's trash while it is shown.
    property var trashModel: null
    readonly property bool inTrash: trashModel !== null
    readonly property var fileModel: inTrash ? trashModel
                                             : (folders.length > 0 ? folders[folders.length - 1] : rootModel)
    property var versionModel: null
    property var commentModel: null
    // Too narrow for the list and the versions side by side.
    readonly property bool detailsAlone: width < Theme.detailPaneBreakpoint
    signal closed()

    // The file filters the list models apply, by their numbers; locked
    // files only where a Space's server can lock them.
    readonly property bool locksOffered: spaceModel !== null && spaceModel.anySpaceSupportsZODa3 === true
    readonly property var filters: {
        var all = [
            { value: 0, text: qsTr("All Files") },
            { value: 1, text: qsTr("Conflicted or Invalid Paths") },
            { value: 2, text: qsTr("Missing Files or Versions") },
            { value: 3, text: qsTr("Files not yet uploaded") },
            { value: 4, text: qsTr("Published Files") },
            { value: 5, text: qsTr("Files with Comments") }
        ]
        if (locksOffered)
            all.push({ value: 6, text: qsTr("Locked files") })
        return all
    }
    property int fileFilter: 0
    // The list shown searches with what the person chose, also after a
    // change of folder or between the files and the trash.
    function applySearch() {
        if (fileModel)
            fileModel.search(searchField.text, fileFilter)
    }
    onFileModelChanged: if (fileModel && (searchField.text.length > 0 || fileFilter !== 0)) applySearch()
    onFileFilterChanged: applySearch()
    onLocksOfferedChanged: if (!locksOffered && fileFilter === 6) fileFilter = 0

    function currentRow() {
        return list.currentIndex >= 0 && fileModel ? fileModel.getModelData(list.currentIndex) : null
    }
    function openCurrent() {
        var item = list.currentItem
        if (!item || screen.inTrash)
            return
        if (item.isFolder) {
            var child = fileModel.createChildModel(item.fileId)
            if (child)
                folders = folders.concat([child])
        } else {
            fileModel.openFile(currentRow())
        }
    }
    function goUp() {
        if (inTrash) {
            showTrash(false)
            return
        }
        if (folders.length === 0) {
            screen.closed()
            return
        }
        var rest = folders.slice(0, folders.length - 1)
        var gone = folders[folders.length - 1]
        folders = rest
        gone.destroy()
    }
    // The versions (tab 0) or the comments (tab 1) of the chosen file.
    function showDetails(tab) {
        var item = list.currentItem
        if (!item || item.isFolder)
            return
        if (versionModel)
            versionModel.refresh(item.fileId)
        if (commentModel)
            commentModel.setSpaceAndFileID(fileModel.spaceID(), item.fileId)
        detailTabs.currentIndex = tab
        versionPane.visible = true
        // In the list's place the pane takes the keyboard.
        if (detailsAlone)
            (tab === 0 ? versionList : commentList).forceActiveFocus()
    }
    function showTrash(on) {
        if (on === inTrash)
            return
        versionPane.visible = false
        if (on) {
            var trash = spaceModel && rootModel ? spaceModel.createTrashModel(rootModel.spaceID()) : null
            if (trash)
                trashModel = trash
        } else {
            var gone = trashModel
            trashModel = null
            gone.destroy()
        }
        list.forceActiveFocus()
    }
    // The whole Space left at once, for the list of Spaces.
    function leave() {
        versionPane.visible = false
        if (inTrash)
            showTrash(false)
        var gone = folders
        folders = []
        for (var i = 0; i < gone.length; ++i)
            gone[i].destroy()
        screen.closed()
    }
    Keys.onBackPressed: goUp()
    // Escape closes the versions beside the list first, then goes up as
    // "< Back" does.
    Keys.onEscapePressed: {
        if (versionPane.visible) {
            versionPane.visible = false
            list.forceActiveFocus()
        } else {
            goUp()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        ScreenHeader {
            objectName: "fileList"
            backVisible: true
            backObjectName: "fileListBackButton"
            onBack: screen.goUp()
            wordsBeforeName: screen.inTrash
            title: !screen.fileModel ? ""
                   : screen.inTrash ? qsTr("Trash of %1").arg(screen.fileModel.spaceName)
                   : screen.folders.length > 0 ? screen.fileModel.path + "/" + screen.fileModel.name
                   : screen.fileModel.spaceName
            busy: screen.fileModel !== null && screen.fileModel.busy
            // The Space's trash in the list's place, and back.
            KlButton {
                objectName: "trashViewButton"
                text: screen.inTrash ? qsTr("Back to Files") : qsTr("Trash")
                enabled: screen.spaceModel !== null && screen.rootModel !== null
                onClicked: screen.showTrash(!screen.inTrash)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            KlTextField {
                id: searchField
                objectName: "fileSearchField"
                Layout.fillWidth: true
                Layout.minimumWidth: 100
                placeholderText: qsTr("Search")
                onTextChanged: screen.applySearch()
            }
            KlComboBox {
                id: filterBox
                objectName: "fileFilterBox"
                Layout.preferredWidth: Math.min(240, screen.width / 2)
                model: screen.filters
                textRole: "text"
                currentIndex: {
                    for (var i = 0; i < screen.filters.length; ++i)
                        if (screen.filters[i].value === screen.fileFilter)
                            return i
                    return 0
                }
                onActivated: screen.fileFilter = screen.filters[index].value
                delegate: ItemDelegate {
                    objectName: "fileFilter_" + modelData.value
                    width: filterBox.width
                    text: modelData.text
                    font.pixelSize: Theme.bodySize
                    highlighted: filterBox.highlightedIndex === index
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacing

            ListView {
                id: list
                objectName: "fileList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // On a narrow screen the versions take the list's place.
                visible: !(screen.detailsAlone && versionPane.visible)
                clip: true
                focus: true
                activeFocusOnTab: true
                keyNavigationEnabled: true
                model: screen.fileModel
                currentIndex: count > 0 ? 0 : -1
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: screen.openCurrent()
                Keys.onEnterPressed: screen.openCurrent()
                Keys.onDeletePressed: if (!screen.inTrash) trashButton.clicked()
                Keys.onPressed: {
                    if (event.key === Qt.Key_Backspace) {
                        screen.goUp()
                        event.accepted = true
                    }
                }

                Label {
                    objectName: "emptyFolderText"
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: list.count === 0 && screen.fileModel !== null && !screen.fileModel.busy
                    width: list.width - 2 * Theme.margin
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: screen.inTrash ? qsTr("The trash is empty.")
                          : screen.fileFilter !== 0 || searchField.text.length > 0
                            ? qsTr("No file matches the search or the filter.")
                            : qsTr("This folder is empty. Drop files here to add them.")
                    color: Theme.subtleText
                    font.pixelSize: Theme.bodySize
                }

                delegate: TwoLineRow {
                    objectName: "fileRow" + index
                    readonly property int fileId: file_fileID
                    readonly property string fileName: file_fileName
                    readonly property bool isFolder: file_type === 1
                    width: list.width
                    current: ListView.isCurrentItem
                    listFocused: list.activeFocus
                    title: file_fileName
                    titleElide: Text.ElideMiddle
                    iconKind: isFolder ? "folder" : "file"
                    // Folders carry a badge only for a problem; a file's
                    // badge says where its newest version stands.
                    syncState: file_hasVersionConflict || file_hasNameConflict || file_hasInvalidPathName ? "problem"
                               : isFolder || screen.inTrash ? ""
                               : file_uploading ? "busy"
                               : file_isDelayed ? "pending" : "synced"
                    progress: !isFolder && file_recentVersionProgress !== undefined && file_recentVersionProgress !== null
                              && file_recentVersionProgress >= 0 ? 100 * file_recentVersionProgress : -1
                    strong: isFolder
                    // An own change the log refused stays this device's
                    // until it goes out again: the row says so.
                    details: file_unsent ? file_unsent
                             : file_subTitle ? file_subTitle.split(" - ").join(" \u00B7 ") : ""
                    onClicked: { list.currentIndex = index; list.forceActiveFocus() }
                    onDoubleClicked: { list.currentIndex = index; screen.openCurrent() }
                }

                DropArea {
                    objectName: "fileDropArea"
                    anchors.fill: parent
                    keys: ["text/uri-list"]
                    onDropped: {
                        if (drop.hasUrls && screen.fileModel && !screen.inTrash) {
                            screen.fileModel.importFiles(drop.urls)
                            drop.acceptProposedAction()
                        }
                    }
                }
            }

            Rectangle {
                id: versionPane
                objectName: "versionPane"
                visible: false
                // The room its two tabs (each as wide as the wider one) and
                // its "Close" need, the whole width on a narrow screen.
                readonly property real neededWidth: 2 * Math.max(versionsTab.implicitWidth, commentsTab.implicitWidth)
                                                    + detailTabs.spacing + detailsHeader.spacing
                                                    + closeVersionsButton.implicitWidth + 2 * Theme.margin
                Layout.fillWidth: screen.detailsAlone
                Layout.preferredWidth: screen.detailsAlone ? -1 : Math.max(Theme.detailPaneWidth, neededWidth)
                Layout.fillHeight: true
                color: Theme.surface
                radius: Theme.radius
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.margin
                    spacing: Theme.spacing
                    RowLayout {
                        id: detailsHeader
                        Layout.fillWidth: true
                        TabBar {
                            id: detailTabs
                            objectName: "detailTabs"
                            Layout.fillWidth: true
                            KlTabButton { id: versionsTab; objectName: "versionsTab"; text: qsTr("Versions"); FocusFrame {} }
                            KlTabButton { id: commentsTab; objectName: "commentsTab"; text: qsTr("Comments"); FocusFrame {} }
                        }
                        KlButton {
                            id: closeVersionsButton
                            objectName: "closeVersionsButton"
                            text: qsTr("Close")
                            onClicked: { versionPane.visible = false; list.forceActiveFocus() }
                        }
                    }
                    StackLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        currentIndex: detailTabs.currentIndex
                        ListView {
                            id: versionList
                            objectName: "versionList"
                            clip: true
                            activeFocusOnTab: true
                            keyNavigationEnabled: true
                            model: screen.versionModel
                            delegate: TwoLineRow {
                                objectName: "versionRow" + index
                                width: versionList.width
                                current: ListView.isCurrentItem
                                listFocused: versionList.activeFocus
                                strong: version_current === true
                                title: qsTr("Version %1").arg(version_versionDisplayNumber)
                                       + (version_current ? " " + qsTr("(current)") : "")
                                details: [version_creatorDisplayName, version_createDisplayTime, version_displaySize]
                                         .filter(function(part) { return part }).join(" \u00B7 ")
                            }
                        }
                        ColumnLayout {
                            spacing: Theme.spacing
                            ListView {
                                id: commentList
                                objectName: "commentList"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                clip: true
                                activeFocusOnTab: true
                                model: screen.commentModel
                                delegate: TwoLineRow {
                                    objectName: "commentRow" + index
                                    width: commentList.width
                                    current: ListView.isCurrentItem
                                    listFocused: commentList.activeFocus
                                    strong: false
                                    title: comment_comment || ""
                                    details: [comment_creatorDisplayName || "", comment_createDisplayTime || ""]
                                             .filter(function(part) { return part }).join(" \u00B7 ")
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                KlTextField {
                                    id: commentField
                                    objectName: "commentField"
                                    Layout.fillWidth: true
                                    placeholderText: qsTr("Write a comment")
                                    selectByMouse: true
                                    onAccepted: sendComment.clicked()
                                }
                                KlButton {
                                    id: sendComment
                                    objectName: "sendCommentButton"
                                    text: qsTr("Send")
                                    enabled: commentField.text.trim().length > 0 && screen.commentModel !== null
                                    onClicked: {
                                        screen.commentModel.newComment(commentField.text.trim())
                                        commentField.text = ""
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacing
            KlButton {
                objectName: "openFileButton"
                text: qsTr("Open")
                primary: true
                enabled: list.currentIndex >= 0
                onClicked: screen.openCurrent()
            }
            KlButton {
                objectName: "versionsButton"
                text: qsTr("Versions")
                enabled: list.currentItem !== null && !list.currentItem.isFolder
                onClicked: screen.showDetails(0)
            }
            KlButton {
                objectName: "commentsButton"
                text: qsTr("Comments")
                enabled: list.currentItem !== null && !list.currentItem.isFolder
                onClicked: screen.showDetails(1)
            }
            KlButton {
                objectName: "newFolderButton"
                visible: !screen.inTrash
                text: qsTr("New Folder...")
                enabled: screen.fileModel !== null && screen.fileModel.canEditCurrentSpace
                onClicked: nameDialog.ask(qsTr("New Folder"), "", function(name) { screen.fileModel.createFolder(name) })
            }
            KlButton {
                objectName: "renameButton"
                visible: !screen.inTrash
                text: qsTr("Rename...")
                enabled: list.currentItem !== null
                onClicked: {
                    var id = list.currentItem.fileId
                    nameDialog.ask(qsTr("Rename"), list.currentItem.fileName,
                                   function(name) { screen.fileModel.setFileName(id, name) })
                }
            }
            KlButton {
                objectName: "restoreButton"
                visible: screen.inTrash
                text: qsTr("Restore")
                enabled: list.currentItem !== null
                onClicked: {
                    var row = screen.currentRow()
                    if (row)
                        screen.fileModel.restoreFromTrash(row)
                }
            }
            KlButton {
                id: trashButton
                objectName: "trashButton"
                visible: !screen.inTrash
                text: qsTr("Move to Trash")
                enabled: list.currentItem !== null
                onClicked: {
                    var row = screen.currentRow()
                    if (row)
                        screen.fileModel.trashItem(row)
                }
            }
        }
    }

    // One name asked for, handed to the function given.
    Dialog {
        id: nameDialog
        objectName: "fileNameDialog"
        property var handler: null
        function ask(title, name, onName) {
            nameDialog.title = title
            nameField.text = name
            handler = onName
            open()
        }
        modal: true
        anchors.centerIn: parent
        standardButtons: Dialog.Ok | Dialog.Cancel
        footer: DialogButtonBox {
            visible: count > 0
            Keys.onReturnPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
            Keys.onEnterPressed: event.accepted = KeyPress.activate(Window.activeFocusItem)
        }
        onOpened: { nameField.forceActiveFocus(); nameField.selectAll() }
        onClosed: list.forceActiveFocus()
        onAccepted: {
            var name = nameField.text.trim()
            if (name.length > 0 && handler)
                handler(name)
            handler = null
        }
        onRejected: handler = null
        KlTextField {
            id: nameField
            objectName: "fileNameField"
            implicitWidth: 280
            selectByMouse: true
            onAccepted: nameDialog.accept()
        }
    }
}
