// The tools panel of the "Tools" tab: the focused camera's identity, status
// and firmware versions, the "Update" buttons of the two firmware windows,
// and the "File", "Log" and "Help" expanders that open the small windows.
// Its two dropdowns mirror the settings panel's.
import QtQuick
import QtQuick.Dialogs
import com.korvalin.util 1.0
import "../components"
import "FilePaths.js" as FilePaths

Item {
    id: tools

    // The log view keeps at most this many characters; past it the oldest
    // `logDrop` go.
    readonly property int logLimit: 20000
    readonly property int logDrop: 10000

    readonly property bool live: window.cameraStatus === Utils.OP_CAM_STREAMING
                                 || window.cameraStatus === Utils.OP_CAM_TIMEOUT
    // What both "Update" buttons need besides their own condition.
    readonly property bool canUpdate: tools.live && !window.isCameraRecord && window.isOptavoCam
                                      && !window.isUpdating && window.devicesDropdown.currentText !== ""

    width: window.settingWidth
    height: window.height - 60

    // Appends one line of the log (after a line break unless the view is
    // empty), drops the oldest characters when the text grows too long and
    // shows the end.
    function appendLog(line) {
        logArea.append(line)
        if (logArea.length > tools.logLimit)
            logArea.remove(0, tools.logDrop)
        logView.contentItem.contentY = Math.max(0, logView.contentItem.contentHeight - logView.height)
    }

    // The firmware windows close each other (and an open one of their own
    // kind) before one opens.
    function openFirmwareWindow(loader) {
        window.uvcFirmwareLoader.active = false
        window.sensorFirmwareLoader.active = false
        loader.active = true
    }

    Connections {
        target: logger
        function onSendLogger(line) { tools.appendLog(line) }
    }

    ScrollView_KL {
        id: scroll
        objectName: "toolsScroll"
        width: contentHeight > height ? window.settingWidth - 20 : window.settingWidth - 25
        // The window's height, not the panel's: the stack of the left panel
        // stretches the panel to its own height, which would take the frame
        // down to the window's last row. Both panels end 10 px above it.
        height: window.height - 60
        contentWidth: availableWidth
        contentHeight: sections.height + 20

        Column {
            id: sections
            x: 10
            y: 10
            spacing: 10

            ToolsSection {
                objectName: "cameraInformationSection"
                title: "Camera Information"
                width: window.settingWidth - 45
                height: dropdowns.y + dropdowns.height + 12

                Column {
                    id: dropdowns
                    x: 15
                    y: 35
                    spacing: 10

                    Dropdown_KL {
                        objectName: "toolsDevicesDropdown"
                        width: 220
                        height: 28
                        bold: true
                        counter: true
                        placeholderText: "Select Camera..."
                        model: window.devList ? window.devList.name : []
                        onClicked: (row) => {
                            optavoViewer.setDeviceWithProfile(window.currentFocusViewer, window.devList.id[row], -1)
                            window.devicesDropdown.currentIndex = row
                        }

                        DropdownMirror { followed: window.devicesDropdown }
                    }

                    Dropdown_KL {
                        objectName: "toolsProfileDropdown"
                        width: 220
                        height: 28
                        bold: true
                        placeholderText: "Select Profile..."
                        model: window.profileDropdown.model
                        onClicked: (row) => {
                            window.profileDropdown.currentIndex = row
                            window.profileAvailable = optavoViewer.isProfileAvailable(row)
                            optavoViewer.activateProfile(row)
                        }

                        DropdownMirror { followed: window.profileDropdown }
                    }
                }
            }

            ToolsSection {
                objectName: "cameraStatusSection"
                title: "Camera Status"
                width: window.settingWidth - 45
                height: statusGrid.y + statusGrid.height + 12

                Grid {
                    id: statusGrid
                    x: 15
                    y: 35
                    columns: 2
                    rowSpacing: 6

                    StatusText {
                        objectName: "resolutionStatus"
                        text: "Resolution: " + window.resolutionDropdown.currentText
                    }
                    StatusText {
                        objectName: "frameRateStatus"
                        text: "Stream Frame Rate: " + window.fps.toFixed(1) + "fps"
                    }
                    StatusText {
                        objectName: "speedStatus"
                        visible: !window.isMipi
                        text: "Speed: Up to " + window.speed
                    }
                    StatusText {
                        objectName: "productIdStatus"
                        visible: !window.isMipi
                        text: "Product ID: " + window.productId
                    }
                    StatusText {
                        objectName: "vendorIdStatus"
                        visible: !window.isMipi
                        text: "Vendor ID: " + window.vendorId
                    }
                    StatusText {
                        objectName: "uIdStatus"
                        visible: window.uId !== ""
                        text: "UID: " + window.uId
                    }
                }
            }

            ToolsSection {
                objectName: "firmwareInformationSection"
                title: "Firmware Information"
                width: window.settingWidth - 45
                height: 100

                Row {
                    x: 15
                    y: 35

                    Column {
                        objectName: "uvcFirmwareColumn"
                        width: (window.settingWidth - 80) / 2
                        spacing: 8
                        visible: !window.isMipi

                        StatusText {
                            objectName: "uvcVersionText"
                            text: "UVC Version: " + window.uvcVersion
                        }
                        Button_KL {
                            objectName: "uvcUpdateButton"
                            width: 80
                            height: 18
                            text: "Update"
                            enabled: tools.canUpdate && !window.isMipi
                            onClicked: tools.openFirmwareWindow(window.uvcFirmwareLoader)
                        }
                    }

                    Column {
                        objectName: "sensorFirmwareColumn"
                        width: (window.settingWidth - 80) / 2
                        spacing: 8

                        StatusText {
                            objectName: "sensorVersionText"
                            text: (window.isQAMS ? "QAMS" : "Sensor") + " Version: " + window.ispVersion
                        }
                        Button_KL {
                            objectName: "sensorUpdateButton"
                            width: 80
                            height: 18
                            text: "Update"
                            enabled: tools.canUpdate && window.controlISP
                            onClicked: tools.openFirmwareWindow(window.sensorFirmwareLoader)
                        }
                    }
                }
            }

            Column {
                objectName: "expanders"
                x: 7
                spacing: 10

                RowsExpander {
                    objectName: "fileExpander"
                    title: "File"

                    RowItem {
                        objectName: "openImageFolderRow"
                        title: "Open Image Folder"
                        onClicked: optavoViewer.openPhotoFolder()
                    }
                    RowItem {
                        objectName: "openVideoFolderRow"
                        title: "Open Video Folder"
                        onClicked: optavoViewer.openVideoFolder()
                    }
                    RowItem {
                        objectName: "importProfileRow"
                        title: "Import Profile"
                        disable: window.profileDropdown.disable
                        onClicked: importDialog.open()
                    }
                    RowItem {
                        objectName: "exportProfileRow"
                        title: "Export Profile"
                        disable: window.profileDropdown.disable
                        onClicked: window.exportLoader.open()
                    }
                    RowItem {
                        objectName: "optionsRow"
                        title: "Options"
                        onClicked: window.optionsLoader.open()
                    }
                }

                Expander {
                    id: logExpander
                    objectName: "logExpander"
                    title: "Log"
                    width: window.settingWidth - 60
                    height: expand ? logContent.height + 35 : 30

                    Column {
                        id: logContent
                        x: 10
                        y: 30
                        spacing: 5
                        visible: logExpander.expand

                        ScrollView_KL {
                            id: logView
                            objectName: "logView"
                            width: window.settingWidth - 80
                            height: 95
                            handleColor: Colors.white
                            handleHoverColor: Colors.whiteHover
                            handlePressColor: Colors.whiteClick

                            TextArea_KL {
                                id: logArea
                                objectName: "logArea"
                                font.pixelSize: 12
                                wrapMode: TextEdit.Wrap
                            }
                        }

                        Button_KL {
                            objectName: "logToFileButton"
                            width: 80
                            height: 22
                            text: "Log to File"
                            onClicked: window.exportReportDialog.open()
                        }
                    }
                }

                RowsExpander {
                    objectName: "helpExpander"
                    title: "Help"

                    RowItem {
                        objectName: "helpRow"
                        title: "OptavoViewer Help"
                        onClicked: Qt.openUrlExternally(optavoViewer.getSettingValue("documentationAddress"))
                    }
                    RowItem {
                        objectName: "socialPageRow"
                        title: "Join us on Linkedin"
                        onClicked: Qt.openUrlExternally(optavoViewer.getSettingValue("socialPageAddress"))
                    }
                    RowItem {
                        objectName: "reportIssueRow"
                        title: "Report Issue"
                        onClicked: window.reportLoader.open()
                    }
                    RowItem {
                        objectName: "softwareUpdateRow"
                        title: "Software Update"
                        // The application-update windows are offered on Windows only.
                        visible: Qt.platform.os === "windows"
                        onClicked: window.softwareUpdateLoader.open()
                    }
                    RowItem {
                        objectName: "aboutRow"
                        title: "About OptavoViewer"
                        onClicked: window.aboutLoader.open()
                    }
                }
            }
        }
    }

    FileDialog {
        id: importDialog
        objectName: "importProfileDialog"
        parentWindow: window
        flags: Qt.Dialog | Qt.WindowStaysOnTopHint
        fileMode: FileDialog.OpenFile
        nameFilters: ["Json files (*.json)"]
        onAccepted: optavoViewer.importProfile(FilePaths.localPath(selectedFile, Qt.platform.os))
    }

    // A 12 px status line, one column of the two wide.
    component StatusText: Text {
        width: (window.settingWidth - 80) / 2
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: "Arial"
        font.pixelSize: 12
        color: Colors.secondary
    }

    // A dropdown-style expander whose rows (RowItem) are its children; it is
    // as high as its visible rows when expanded.
    component RowsExpander: Expander {
        id: rowsExpander

        default property alias rows: rowColumn.data

        dropdownStyle: true
        dropdownStyleBorder.height: 30
        width: window.settingWidth - 60
        height: expand ? 30 + rowColumn.height : 30

        Column {
            id: rowColumn
            x: 1
            y: 30
            visible: rowsExpander.expand
        }
    }

    component RowItem: ExpanderItem {
        width: window.settingWidth - 62
        height: 30
    }
}
