// The service window ("RescueTool"), opened only by its key sequence in the
// main window: flashes USB-controller firmware into a camera that is already
// in the controller's boot mode, runs register scripts, reads and sets the
// throughput and the frame-rate limit, switches the automatic device-list
// refresh, sets the split of the video area and shows the frame rates. Every
// call acts on the focused tile's camera.
import QtQuick
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import QtQuick.Layouts
import com.korvalin.util 1.0
import "../components"
import "FilePaths.js" as FilePaths
import "ChildDialogs.js" as ChildDialogs
import "ServiceScript.js" as ServiceScript

ChildWindow {
    id: service

    property string updatingText: ""
    property string updatingDevice: ""
    property int uvcUpdaterProgress: 0
    property string errorText: ""
    // A rescue started here is running; the engine's update signals are
    // looked at only then.
    property bool rescuing: false

    objectName: "serviceWindow"
    title: "RescueTool"
    width: 410
    bodyHeight: 240

    function progressText(value) {
        return "Updating " + service.updatingDevice + "...\n" + value + "%"
    }

    // Glides the shown percentage from where it is towards `to`.
    function glide(to, ms) {
        progressAnimation.stop()
        progressAnimation.to = to
        progressAnimation.duration = Motion.duration(ms)
        progressAnimation.start()
    }

    function stopRun() {
        service.rescuing = false
        spinner.visible = false
        progressAnimation.stop()
    }

    // After a rescue the camera selected in the settings panel is opened
    // again; without a selection the tile shows a stopped camera.
    function reopenCamera() {
        const row = devicesDropdown.currentIndex
        if (row !== -1 && devList)
            optavoViewer.setDeviceWithProfile(currentFocusViewer, devList.id[row], -1)
        else
            window.focusedTile().itemCameraStatus = Utils.OP_CAM_STOP
    }

    function startRescue(path) {
        service.uvcUpdaterProgress = 0
        service.updatingDevice = devicesDropdown.currentIndex === -1 ? "" : devicesDropdown.currentText
        service.updatingText = service.progressText(service.uvcUpdaterProgress)
        service.rescuing = true
        spinner.visible = true
        service.glide(30, 14000)
        optavoViewer.rescueUVC(path)
    }

    function selectPage(item, size) {
        navBar.handleItemClicked(item)
        service.resizeBody(size.width, size.height)
    }

    onUvcUpdaterProgressChanged: {
        service.updatingText = service.progressText(service.uvcUpdaterProgress)
        if (service.uvcUpdaterProgress === 100 && service.rescuing) {
            service.stopRun()
            successTimer.start()
            service.reopenCamera()
        }
    }

    NumberAnimation {
        id: progressAnimation
        target: service
        property: "uvcUpdaterProgress"
        easing.type: Easing.InOutQuad
    }

    Connections {
        target: optavoViewer

        function onUVCUpdaterReplyProgress(progress) {
            if (service.rescuing)
                service.glide(progress, 20000)
        }

        function onUVCUpdaterFinished(err) {
            // Success is shown when the glide reaches 100.
            if (!service.rescuing || err === 0)
                return
            service.errorText = err === 2 ? "Error Code: The firmware file is damaged or incomplete"
                                          : "Error Code: Update failed, Something went wrong!"
            service.stopRun()
            errorTimer.start()
        }
    }

    Timer {
        id: successTimer
        objectName: "successTimer"
        interval: 1500
    }

    Timer {
        id: errorTimer
        objectName: "errorTimer"
        interval: 1500
        onTriggered: service.reopenCamera()
    }

    FileDialog {
        id: rescueDialog
        objectName: "rescueDialog"
        parentWindow: window
        flags: Qt.Dialog | Qt.WindowStaysOnTopHint
        fileMode: FileDialog.OpenFile
        nameFilters: ["Image files (*.img)"]
        onVisibleChanged: ChildDialogs.dialogShown(service, window, visible)
        onAccepted: service.startRescue(FilePaths.localPath(selectedFile, Qt.platform.os))
    }

    // The camera of the focused tile.
    Rectangle {
        id: cameraFrame
        x: 20
        y: 40
        width: 370
        height: 58
        color: "transparent"
        border.width: 1
        border.color: Colors.primary

        Text {
            x: 10
            y: 6
            text: "Select Camera"
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }

        ChildWindowDropdown_KL {
            id: cameraDropdown
            objectName: "cameraDropdown"
            x: 10
            y: 28
            width: 350
            height: 22
            counter: true
            model: devList ? devList.name : []
            onClicked: (row) => {
                window.productId = ""
                window.vendorId = ""
                window.uId = ""
                window.ispVersion = ""
                window.uvcVersion = ""
                window.header = null
                optavoViewer.setDeviceWithProfile(currentFocusViewer, devList.id[row], -1)
                devicesDropdown.currentIndex = row
            }

            // A new list makes the combo box pick its first row by itself;
            // the row shown is always the settings panel's.
            DropdownMirror { followed: devicesDropdown }
        }
    }

    NavBar {
        id: navBar
        objectName: "serviceNavBar"
        x: 10
        y: cameraFrame.y + cameraFrame.height + 8
        spacing: 3

        NavItem {
            id: updaterTab
            objectName: "updaterTab"
            width: 122
            bold: false
            outlined: true
            text: "UVC FW Updater"
            onClicked: (item) => service.selectPage(item, Qt.size(410, 240))
        }

        NavItem {
            id: controlTab
            objectName: "controlTab"
            width: 122
            bold: false
            outlined: true
            text: "Camera control"
            onClicked: (item) => service.selectPage(item, Qt.size(1100, 600))
        }

        NavItem {
            id: otherTab
            objectName: "otherTab"
            width: 122
            bold: false
            outlined: true
            text: "Other"
            onClicked: (item) => service.selectPage(item, Qt.size(410, 340))
        }

        Component.onCompleted: navBar.handleItemClicked(updaterTab)
    }

    StackLayout {
        id: pages
        x: 10
        y: navBar.y + navBar.height + 10
        width: service.width - 20
        height: pages.currentIndex === 0 ? updaterPage.implicitHeight : controlPage.implicitHeight
        currentIndex: navBar.selectedIndex

        // Rescue flashing.
        Item {
            id: updaterPage
            implicitHeight: 25

            Item {
                x: 10
                width: 370
                height: 25

                Button_KL {
                    objectName: "rescueButton"
                    width: 370
                    height: 25
                    border: false
                    text: "Manual update which device is already in Cypress Mode"
                    onClicked: rescueDialog.open()
                }
            }
        }

        // Throughput, frame-rate limit and the register script.
        Item {
            id: controlPage
            implicitHeight: controlFrame.height + 10 + scripts.height

            Rectangle {
                id: controlFrame
                width: 560
                height: controlRows.height + 16
                color: "transparent"
                border.width: 1
                border.color: Colors.primary

                Column {
                    id: controlRows
                    x: 8
                    y: 8
                    spacing: 10

                    // Two rows a value: its reading with "Get", and a field
                    // whose text "Set" hands to the controller.
                    Repeater {
                        model: [
                            { label: "ThroughPut", placeholder: "Throughput", name: "throughPut",
                              get: "getThroughPut", set: "setThroughPut" },
                            { label: "Max FPS", placeholder: "FPS", name: "maxFps",
                              get: "getMaxFPS", set: "setMaxFPS" },
                        ]

                        Column {
                            id: valueRows
                            required property var modelData
                            spacing: 10

                            Row {
                                spacing: 10

                                ServiceLabel { text: valueRows.modelData.label; width: 82 }
                                TextField_KL {
                                    id: shownValue
                                    objectName: valueRows.modelData.name + "Shown"
                                    width: 190
                                    height: 22
                                    readOnly: true
                                    placeholderText: ""
                                }
                                Button_KL {
                                    objectName: valueRows.modelData.get
                                    width: 50
                                    height: 22
                                    text: "Get"
                                    onClicked: shownValue.text = optavoViewer[valueRows.modelData.get]()
                                }
                            }

                            Row {
                                x: 92
                                spacing: 10

                                TextField_KL {
                                    id: newValue
                                    objectName: valueRows.modelData.name + "Field"
                                    width: 190
                                    height: 22
                                    placeholderText: valueRows.modelData.placeholder
                                }
                                Button_KL {
                                    objectName: valueRows.modelData.set
                                    width: 50
                                    height: 22
                                    text: "Set"
                                    onClicked: optavoViewer[valueRows.modelData.set](newValue.text)
                                }
                            }
                        }
                    }

                    Row {
                        spacing: 10

                        ServiceLabel { text: "I2C Write"; width: 82 }
                        Button_KL {
                            objectName: "runScript"
                            width: 50
                            height: 22
                            text: "Run"
                            onClicked: resultArea.text = ServiceScript.run(scriptArea.text, optavoViewer)
                        }
                    }
                }
            }

            Row {
                id: scripts
                y: controlFrame.height + 10
                spacing: 10
                // The two views are 400 px high where the window leaves room.
                height: Math.max(100, Math.min(400, service.bodyHeight - pages.y - y - 10))

                ScrollView_KL {
                    id: scriptView
                    objectName: "scriptView"
                    width: 410
                    height: scripts.height

                    TextArea_KL {
                        id: scriptArea
                        objectName: "scriptArea"
                        readOnly: false
                        borderWidth: 2
                    }
                }

                ScrollView_KL {
                    id: resultView
                    objectName: "resultView"
                    width: 410
                    height: scripts.height
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOff

                    TextArea_KL {
                        id: resultArea
                        objectName: "resultArea"
                        borderWidth: 2
                    }
                }
            }

            // The results scroll with the script, line beside line.
            Connections {
                target: scriptView.contentItem
                function onContentYChanged() {
                    resultView.contentItem.contentY = scriptView.contentItem.contentY
                }
            }
        }

        // Automatic refresh, split and frame rates.
        Item {
            id: otherPage

            Rectangle {
                width: 370
                height: otherColumn.height + 16
                color: "transparent"
                border.width: 1
                border.color: Colors.primary

                Column {
                    id: otherColumn
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 6

                    Row {
                        spacing: 10

                        ServiceLabel { text: "Auto Refresh"; width: 90 }
                        ButtonGroup { id: refreshGroup }
                        RadioButton_KL {
                            objectName: "autoRefreshEnable"
                            text: "Enable"
                            enableTextColor: Colors.primary
                            ButtonGroup.group: refreshGroup
                            checked: autoRefresh.running
                            onClicked: {
                                optavoViewer.setAutoRefresh(true)
                                autoRefresh.start()
                            }
                        }
                        RadioButton_KL {
                            objectName: "autoRefreshDisable"
                            text: "Disable"
                            enableTextColor: Colors.primary
                            ButtonGroup.group: refreshGroup
                            checked: !autoRefresh.running
                            onClicked: {
                                optavoViewer.setAutoRefresh(false)
                                autoRefresh.stop()
                            }
                        }
                    }

                    Row {
                        spacing: 10

                        ServiceLabel { text: "Split Viewer"; width: 90 }
                        ButtonGroup { id: splitGroup }
                        Repeater {
                            model: [1, 2, 4, 8]

                            RadioButton_KL {
                                required property int modelData
                                objectName: "split" + modelData
                                text: String(modelData)
                                enableTextColor: Colors.primary
                                ButtonGroup.group: splitGroup
                                checked: modelData === 1
                                onClicked: {
                                    window.enableViewer = modelData
                                    optavoViewer.enableViewer = modelData
                                    if (modelData === 2)
                                        window.currentFocusViewer = 0
                                }
                            }
                        }
                    }

                    ServiceLabel {
                        objectName: "sensorFrameRate"
                        text: "Sensor Frame Rate: " + fps.toFixed(1) + "fps"
                    }

                    ServiceLabel {
                        objectName: "previewFrameRate"
                        text: "Preview Frame Rate: " + previewFps.toFixed(1) + "fps"
                    }

                    Button_KL {
                        objectName: "refreshButton"
                        width: 80
                        height: 22
                        text: "Refresh"
                        onClicked: {
                            optavoViewer.getDeviceList(currentFocusViewer)
                            window.fps = optavoViewer.getFps(currentFocusViewer)
                            window.previewFps = optavoViewer.getPreviewFps(currentFocusViewer)
                        }
                    }
                }
            }
        }
    }

    // The script's commands, beside the "Camera control" page.
    Column {
        objectName: "scriptHelp"
        x: service.width - 150 - width
        y: 50
        visible: pages.currentIndex === 1

        Repeater {
            model: ["GenI2CRead: GR, (slvaddr), (reglen), (regaddr), (datalen)",
                    "GenI2CWrite: GW, (slvaddr), (reglen), (regaddr), (datalen), (data)",
                    "SensorRegisterRead: SR, (sid), (addr)",
                    "SensorRegisterWrite: SW, (sid), (addr), (data)",
                    "AP1302I2CRead: AR, (regaddr)",
                    "AP1302I2CWrite: AW, (regaddr), (data)"]

            ServiceLabel {
                required property string modelData
                text: modelData
            }
        }
    }

    // The overlays of a rescue: the spinner while it runs, then the success
    // or the error picture for 1500 ms.
    ServiceOverlay {
        id: spinner
        objectName: "spinnerOverlay"
        visible: false
        image: "../assets/update_circle_progress.svg"
        text: service.updatingText
        textSize: 16
        turning: true
    }

    ServiceOverlay {
        objectName: "successOverlay"
        visible: successTimer.running
        image: "../assets/update_successful.svg"
    }

    ServiceOverlay {
        objectName: "errorOverlay"
        visible: errorTimer.running
        image: "../assets/update_error.svg"
        text: service.errorText
        textSize: 18
    }

    component ServiceLabel: Text {
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.primary
        height: 22
        verticalAlignment: Text.AlignVCenter
    }

    component ServiceOverlay: Item {
        id: overlay

        property url image
        property string text: ""
        property int textSize: 16
        property bool turning: false

        // Over the whole window (the window's content item is the parent).
        anchors.fill: parent
        z: 10

        Rectangle {
            anchors.fill: parent
            color: Colors.primary
            opacity: 0.4
        }

        // Takes every click meant for the window below.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            preventStealing: true
            onWheel: (wheel) => wheel.accepted = true
        }

        Column {
            anchors.centerIn: parent
            spacing: 10

            Image {
                id: picture
                anchors.horizontalCenter: parent.horizontalCenter
                height: 80
                width: 80
                sourceSize: Qt.size(80, 80)
                source: overlay.image

                RotationAnimation on rotation {
                    running: overlay.turning && overlay.visible
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    easing.type: Easing.OutInSine
                }
            }

            // Wrapped inside the window's margins.
            Text {
                objectName: "overlayText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: overlay.width - 40
                visible: overlay.text !== ""
                text: overlay.text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: "Arial"
                font.pixelSize: overlay.textSize
                color: "white"
            }
        }
    }
}
