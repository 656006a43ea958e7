// The export window: one of the focused camera's stored profiles is saved
// to a file of the user's choice. "Save" needs a streaming camera, a device
// list and a profile that holds a camera format.
import QtQuick
import QtQuick.Dialogs
import com.korvalin.util 1.0
import "../components"
import "FilePaths.js" as FilePaths
import "ChildDialogs.js" as ChildDialogs

ChildWindow {
    id: exporter

    // Whether the chosen profile holds a camera format.
    property bool available: false

    objectName: "exportWindow"
    title: "Export Profile"
    width: 375
    bodyHeight: column.height + 60

    function readAvailable() {
        exporter.available = optavoViewer.isProfileAvailable(choice.currentIndex)
    }

    // The file the save dialog proposes: the chosen profile's name in the
    // download folder, as a URL.
    function proposedFile() {
        return window.fileUrl + optavoViewer.getDownloadPath() + "/" + encodeURIComponent(choice.currentText)
    }

    Component.onCompleted: exporter.readAvailable()

    Connections {
        target: optavoViewer
        // The root gives the profile list its new model in its own handler
        // of this signal; the choice is read once that has run.
        function onProfilesNameChanged() { Qt.callLater(exporter.readAvailable) }
        function onProfileChanged() { exporter.readAvailable() }
    }

    Column {
        id: column
        x: 15
        y: 45
        spacing: 10

        Text {
            width: 350
            text: "Select the profile you want to export"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }

        Row {
            spacing: 50

            ChildWindowDropdown_KL {
                id: choice
                objectName: "exportProfileDropdown"
                width: 220
                height: 28
                model: window.profileDropdown.model
                onClicked: exporter.readAvailable()
            }

            Button_KL {
                objectName: "exportSaveButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 70
                height: 25
                text: "Save"
                enabled: window.cameraStatus === Utils.OP_CAM_STREAMING && !!window.devList
                         && window.devList.name.length > 0 && exporter.available
                onClicked: saveDialog.open()
            }
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "exportSaveDialog"
        parentWindow: exporter.mainWindow
        flags: Qt.Dialog | Qt.WindowStaysOnTopHint
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["Json files (*.json)"]
        currentFolder: window.fileUrl + optavoViewer.getDownloadPath()
        selectedFile: exporter.proposedFile()
        // The proposed name follows the choice of each opening.
        function open() {
            if (Qt.platform.os === "linux")
                selectedFile = exporter.proposedFile()
            visible = true
        }
        onVisibleChanged: ChildDialogs.dialogShown(exporter, exporter.mainWindow, visible)
        onAccepted: optavoViewer.exportProfile(choice.currentIndex, FilePaths.localPath(selectedFile, Qt.platform.os))
    }
}
