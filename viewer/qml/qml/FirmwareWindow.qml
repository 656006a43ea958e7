// What the two firmware windows share: the version list taken from the
// firmware manifest, the details panel, saving a listed file to disk, the
// confirmation of an online update, the custom update from a local file, the
// progress glide and its overlay, the alerts and the window's closing when
// the focused camera goes away or changes. UvcFirmwareWindow and
// SensorFirmwareWindow set what differs and handle their own results.
import QtQuick
import QtQuick.Dialogs
import com.korvalin.util 1.0
import "../components"
import "Firmware.js" as Firmware
import "FilePaths.js" as FilePaths
import "ChildDialogs.js" as ChildDialogs

ChildWindow {
    id: fw

    // Set by each window.
    property string sectionTitle: ""
    property string currentUse: ""
    property string fileFilter: ""
    property string fileSuffix: ""
    // The progress a custom update glides to while it runs.
    property int customTarget: 30
    // { stable, beta } of this camera from the manifest.
    property var lists: ({ stable: [], beta: [] })
    // The camera's identity as the window compares it, from a name and a
    // colour space; the window closes when the focused camera's differs.
    property var cameraKey: function (name, colorSpace) { return "" }
    // The proposed file of "Download to PC", as a path.
    property var proposedFile: function () { return "" }

    property string deviceName: ""
    property string builtKey: ""
    property var currentFirmware: null
    property int updaterProgress: 0
    property var firmwares: []
    property var betaFirmwares: []
    property var shownFirmwares: []
    property var alertWindow: null
    property var firmwareList: window.firmwareList
    property alias progress: progress

    // The shown progress reached 100: the window ends its run.
    signal progressComplete()
    // The user accepted the confirmation of an online update.
    signal confirmed(string url)
    // The user chose a local file for the custom update.
    signal customFileChosen(string path)

    width: 550
    bodyHeight: grid.height + 60

    function focusedTile() {
        return window.focusedTile()
    }

    function tileColorSpace() {
        const tile = fw.focusedTile()
        return tile && tile.colorSpace !== undefined ? tile.colorSpace : ""
    }

    function select(entries) {
        fw.shownFirmwares = entries
        fw.currentFirmware = entries.length > 0 ? entries[0] : null
        versionList.currentIndex = entries.length > 0 ? 0 : -1
    }

    function showLists() {
        fw.firmwares = fw.lists.stable
        fw.betaFirmwares = fw.lists.beta
        fw.select(fw.firmwares)
    }

    function showBetaFirst() {
        fw.select(Firmware.betaFirst(fw.lists))
    }

    // Moves the shown progress from where it is to `to` over `ms`.
    function glideTo(to, ms) {
        glide.stop()
        glide.to = to
        glide.duration = Motion.duration(ms)
        glide.start()
    }

    function stopGlide() {
        glide.stop()
    }

    // The start of a flash without progress reports of its own yet: the
    // shown progress glides from 0 towards `target`, the spinner runs and
    // the controls are disabled.
    function beginUpdating(target) {
        fw.stopGlide()
        fw.updaterProgress = 0
        fw.glideTo(target, 14000)
        progress.msg = "Updating ...\n0%"
        progress.startProgress()
        window.isUpdating = true
    }

    // The end of a run that failed: the message on the error overlay, the
    // glide stopped, the focused tile stopped.
    function endFailed(message) {
        window.isUpdating = false
        progress.msg = message
        progress.failed()
        fw.stopGlide()
        fw.focusedTile().itemCameraStatus = Utils.OP_CAM_STOP
    }

    // Opens the camera selected in the devices dropdown again.
    function reopenCamera() {
        const row = window.devicesDropdown.currentIndex
        if (row !== -1 && window.devList)
            optavoViewer.setDeviceWithProfile(window.currentFocusViewer, window.devList.id[row], -1)
    }

    // Opens an alert with "Cancel" and "Confirm" on this window; `onConfirm`
    // runs on "Confirm". An alert already open is closed first.
    function openAlert(title, content, onConfirm) {
        fw.closeAlert()
        const component = Qt.createComponent("Alert.qml")
        const alert = component.createObject(fw, { titleText: title, content: content, isOptional: true })
        alert.clicked.connect(onConfirm)
        alert.closing.connect(function () {
            if (fw.alertWindow === alert)
                fw.alertWindow = null
        })
        fw.alertWindow = alert
        alert.centreOn(fw)
        alert.show()
        alert.requestActivate()
    }

    function closeAlert() {
        const alert = fw.alertWindow
        fw.alertWindow = null
        if (alert)
            alert.close()
    }

    onListsChanged: fw.showLists()

    onUpdaterProgressChanged: {
        progress.msg = "Updating ...\n" + fw.updaterProgress + "%"
        if (fw.updaterProgress === 100)
            fw.progressComplete()
    }

    Component.onCompleted: {
        fw.deviceName = optavoViewer.getDeviceName(window.currentFocusViewer)
        fw.builtKey = fw.cameraKey(fw.deviceName, fw.tileColorSpace())
        fw.showLists()
    }

    Component.onDestruction: fw.closeAlert()

    NumberAnimation {
        id: glide
        target: fw
        property: "updaterProgress"
        easing.type: Easing.InOutQuad
    }

    Shortcut {
        objectName: "betaShortcut"
        sequence: "Ctrl+D,Ctrl+E,Ctrl+V"
        onActivated: fw.showBetaFirst()
    }

    Connections {
        target: optavoViewer

        function onDownloaderReplyProgress(text) {
            progress.startProgress()
            progress.msg = "Downloading ...\n" + text + "%"
        }

        function onDownloaderFinished(err) {
            if (err < 0) {
                progress.msg = "Download failed, Please check your internet connection!"
                progress.failed()
            } else {
                progress.success()
            }
        }

        function onCameraStatusChanged(index, status) {
            if (index === window.currentFocusViewer && status === Utils.OP_CAM_STOP)
                fw.close()
        }

        function onIsOptavoCamChanged(index, isOptavoCam, controlISP) {
            if (index !== window.currentFocusViewer)
                return
            if (!isOptavoCam || fw.cameraKey(optavoViewer.getDeviceName(index), fw.tileColorSpace()) !== fw.builtKey)
                fw.close()
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        parentWindow: window
        flags: Qt.Dialog | Qt.WindowStaysOnTopHint
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: [fw.fileFilter]
        currentFolder: window.fileUrl + optavoViewer.getDownloadPath()
        selectedFile: window.fileUrl + fw.proposedFile()

        // The proposed name follows the selected entry at each opening.
        function open() {
            if (Qt.platform.os === "linux")
                selectedFile = window.fileUrl + fw.proposedFile()
            visible = true
        }

        onVisibleChanged: ChildDialogs.dialogShown(fw, window, visible)
        onAccepted: optavoViewer.downloadAsFile(Firmware.text(fw.currentFirmware, "url"),
                                                FilePaths.localPath(selectedFile, Qt.platform.os), fw.fileSuffix)
    }

    FileDialog {
        id: openDialog
        objectName: "openDialog"
        parentWindow: window
        flags: Qt.Dialog | Qt.WindowStaysOnTopHint
        fileMode: FileDialog.OpenFile
        nameFilters: [fw.fileFilter]

        onVisibleChanged: ChildDialogs.dialogShown(fw, window, visible)
        onAccepted: {
            fw.customFileChosen(FilePaths.localPath(selectedFile, Qt.platform.os))
            fw.beginUpdating(fw.customTarget)
        }
    }

    Row {
        id: grid
        x: 10
        y: 45
        spacing: 10

        Column {
            spacing: 5

            ChildWindowExpander {
                objectName: "versionExpander"
                width: 210
                height: 31 + versionList.height
                title: fw.sectionTitle
                expand: true
                canChangeExpand: false

                ListView_KL {
                    id: versionList
                    objectName: "versionList"
                    y: 31
                    width: 210
                    height: 277
                    model: fw.shownFirmwares
                    currentUse: fw.currentUse
                    onClicked: (entry) => fw.currentFirmware = entry
                }
            }

            Button_KL {
                objectName: "customUpdateButton"
                width: 210
                height: 22
                text: "Custom firmware Update"
                enabled: window.cameraStatus === Utils.OP_CAM_STREAMING || window.cameraStatus === Utils.OP_CAM_TIMEOUT
                onClicked: openDialog.open()
            }
        }

        Rectangle {
            objectName: "detailsPanel"
            width: 300
            height: 337
            color: Colors.secondary
            border.width: 1
            border.color: Colors.primary

            Column {
                objectName: "emptyList"
                anchors.centerIn: parent
                spacing: 10
                visible: fw.shownFirmwares.length === 0

                Text {
                    objectName: "emptyListText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Please check your internet connection..."
                    font.family: "Arial"
                    font.pixelSize: 13
                    color: Colors.primary
                }

                Button_KL {
                    objectName: "refreshListButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 100
                    height: 22
                    text: "Refresh List"
                    onClicked: optavoViewer.checkFirmwareList()
                }
            }

            Column {
                objectName: "details"
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8
                visible: fw.shownFirmwares.length > 0

                Item {
                    width: parent.width
                    height: 22

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: fw.sectionTitle
                        textFormat: Text.PlainText
                        font.family: "Arial"
                        font.pixelSize: 13
                        font.bold: true
                        color: Colors.primary
                    }

                    Button_KL {
                        objectName: "downloadToPcButton"
                        anchors.right: parent.right
                        width: 110
                        height: 22
                        visible: fw.currentFirmware !== null
                        text: "Download to PC"
                        onClicked: {
                            progress.msg = "Downloading ...\n0%"
                            saveDialog.open()
                        }
                    }
                }

                Text {
                    objectName: "versionText"
                    text: "Version: " + Firmware.shownText(fw.currentFirmware, "version")
                    textFormat: Text.PlainText
                    font.family: "Arial"
                    font.pixelSize: 12
                    color: Colors.primary
                }

                Text {
                    objectName: "dateText"
                    text: "Release Date: " + Firmware.shownText(fw.currentFirmware, "date")
                    textFormat: Text.PlainText
                    font.family: "Arial"
                    font.pixelSize: 12
                    color: Colors.primary
                }

                Text {
                    text: "Release Note:"
                    font.family: "Arial"
                    font.pixelSize: 13
                    color: Colors.primary
                }

                ScrollView_KL {
                    width: 280
                    height: 180

                    TextArea_KL {
                        objectName: "noteText"
                        text: Firmware.noteText(fw.currentFirmware)
                        font.pixelSize: 13
                        wrapMode: TextEdit.NoWrap
                    }
                }
            }

            Button_KL {
                objectName: "confirmButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 10
                width: 100
                height: 22
                text: "Confirm"
                visible: fw.shownFirmwares.length > 0 && fw.currentFirmware !== null
                enabled: window.cameraStatus === Utils.OP_CAM_STREAMING || window.cameraStatus === Utils.OP_CAM_TIMEOUT
                onClicked: {
                    const url = Firmware.text(fw.currentFirmware, "url")
                    fw.openAlert("Firmware Update", "Are you sure you want to update?", function () {
                        fw.confirmed(url)
                        fw.stopGlide()
                        fw.updaterProgress = 0
                        progress.msg = "Downloading ...\n0%"
                        progress.startProgress()
                        window.isUpdating = true
                    })
                }
            }
        }
    }

    Progress_KL {
        id: progress
        objectName: "progress"
        anchors.fill: parent
    }
}
