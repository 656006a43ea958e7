// The root of the user interface: the frameless main window. It holds the
// title bar, the tabs, the left panel, the video area, the logos, the timers
// that poll the controller, one loader per child window, the report save
// dialog and the handlers of the controller's list and manifest signals.
// Every other file of the bundle is built in this window's context and reads
// the shared state below through the id `window` or by its bare name.
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Dialogs
import com.korvalin.util 1.0
import "../components"
import "Versions.js" as Versions
import "FilePaths.js" as FilePaths
import "WindowLayout.js" as WindowLayout

Window {
    id: window

    // The shared window state.
    property var devList
    property int cameraStatus: Utils.OP_CAM_STOP
    property bool isUpdating: false
    property bool isCameraRecord: false
    property int recordTime: 0
    property int gridTool: optavoViewer.gridTool
    property double fps: 0
    property double previewFps: 0
    property string productId: ""
    property string vendorId: ""
    property string uId: ""
    property string version: Qt.application.version
    property string sdkVersion: optavoViewer.getSDKVersion()
    property string ispVersion: ""
    property string uvcVersion: ""
    property string speed: "0Gbit/s"
    property bool isMipi: false
    property bool isQAMS: false
    property bool isOptavoCam: false
    property bool controlISP: false
    property var updateInfo
    property var firmwareList
    property bool isManualCheckUpdate: false
    property bool appHasNewVersion: false
    property int resolutionWidth: 0
    property int resolutionHeight: 0
    property var profilesName: []
    property var header
    property bool profileAvailable: false
    property bool previewMode: false
    property int currentFocusViewer: 0
    property int enableViewer: 1
    property int settingWidth: 460
    property int viewerWidth: 0
    property bool smallMode: false
    property string fileUrl: "file://"

    property alias viewer: viewer
    property alias settingsStack: settingsStack
    property alias devicesDropdown: settingsStack.devicesDropdown
    property alias resolutionDropdown: settingsStack.resolutionDropdown
    property alias fpsDropdown: settingsStack.fpsDropdown
    property alias profileDropdown: settingsStack.profileDropdown
    property alias colorSpaceDropdown: settingsStack.colorSpaceDropdown
    property alias exportReportDialog: exportReportDialog

    // The loaders of the child windows.
    property alias aboutLoader: aboutLoader
    property alias appUpdaterLoader: appUpdaterLoader
    property alias softwareUpdateLoader: softwareUpdateLoader
    property alias sensorFirmwareLoader: sensorFirmwareLoader
    property alias uvcFirmwareLoader: uvcFirmwareLoader
    property alias optionsLoader: optionsLoader
    property alias exportLoader: exportLoader
    property alias reportLoader: reportLoader
    property alias headerReaderLoader: headerReaderLoader
    property alias serviceLoader: serviceLoader

    width: 1125
    height: 720
    minimumWidth: 1125
    minimumHeight: 400
    color: Colors.primary
    title: "OptavoViewer"
    visible: false

    function isGreater(newVer, oldVer) {
        return Versions.isGreater(newVer, oldVer)
    }

    // Runs `callback` once after `ms` milliseconds on the shared one-shot timer.
    function delay(ms, callback) {
        const once = function () {
            delayTimer.triggered.disconnect(once)
            callback()
        }
        delayTimer.interval = ms
        delayTimer.triggered.connect(once)
        delayTimer.start()
    }

    function focusedTile() {
        return viewer.viewerItems.itemAt(window.currentFocusViewer)
    }

    function applyLayout() {
        window.viewerWidth = WindowLayout.viewerWidth(window.width, leftPanel.width,
                                                      window.visibility === Window.Maximized, window.previewMode)
        window.smallMode = WindowLayout.isSmall(window.viewerWidth)
    }

    // The tab actions; each tab is first selected in the bar.
    function selectTab(item) {
        navBar.handleItemClicked(item)
        const preview = item === simulationTab
        window.previewMode = preview
        window.applyLayout()
        window.currentFocusViewer = 0
        window.enableViewer = preview ? optavoViewer.enableViewer : 1
        if (!preview)
            viewer.isSelectCamera = false
    }

    onWidthChanged: applyLayout()
    onVisibilityChanged: titleBar.zoomin = window.visibility === Window.Maximized
    onEnableViewerChanged: viewer.visibleViewer = WindowLayout.visibleTiles(window.enableViewer, viewer.visibleViewer)

    onCurrentFocusViewerChanged: {
        const index = window.currentFocusViewer
        optavoViewer.setFocusViewer(index)
        const tile = window.focusedTile()
        tile.refreshList()
        window.cameraStatus = tile.itemCameraStatus
        window.fps = tile.fps
        window.previewFps = tile.previewFps
        window.isOptavoCam = tile.isOptavoCam
        window.controlISP = tile.controlISP
        window.isMipi = tile.isMipi
        window.speed = tile.speed
        window.productId = tile.productId
        window.vendorId = tile.vendorId
        window.uId = tile.uId
        window.ispVersion = tile.ispVersion
        window.uvcVersion = tile.uvcVersion
        window.header = tile.header
        settingsStack.opFormatList = tile.opFormatList
        settingsStack.camFormat = tile.camFormat
        settingsStack.ospProfileAvailable = tile.ospProfileAvailable
        const row = window.devList ? window.devList.location.indexOf(optavoViewer.getDeviceLocation(index)) : -1
        if (row !== -1)
            devicesDropdown.currentIndex = row
    }

    Component.onCompleted: {
        window.flags = Qt.Window | Qt.FramelessWindowHint
        window.visible = true
        if (optavoViewer.getSysName().indexOf("Ubuntu") !== -1) {
            window.width = Screen.width
            window.height = Screen.height - 1
            window.showNormal()
        } else if (optavoViewer.isSoftwareScene()) {
            window.width = Screen.width
            window.height = Screen.height - 30
            window.showNormal()
        } else {
            window.showMaximized()
        }
        window.applyLayout()
        titleBar.zoomin = window.visibility === Window.Maximized
        window.requestActivate()
        optavoViewer.checkUpdate()
        optavoViewer.checkFirmwareList()
        optavoViewer.checkSDK()
    }

    Connections {
        target: optavoViewer

        function onDeviceListChanged(deviceList) {
            const selected = devicesDropdown.currentIndex
            window.devList = deviceList
            // A refresh never selects a camera by itself when none was selected.
            if (selected === -1)
                devicesDropdown.currentIndex = -1
        }

        function onUpdateInfoChanged(updateInfo) {
            window.updateInfo = WindowLayout.parseManifest(updateInfo, window.updateInfo)
        }

        function onFirmwareListChanged(firmwareList) {
            window.firmwareList = WindowLayout.parseManifest(firmwareList, window.firmwareList)
        }

        function onProfilesNameChanged(index, profilesName, defaultIndex) {
            if (index !== 0)
                return
            window.profilesName = profilesName
            profileDropdown.model = profilesName
            profileDropdown.currentIndex = defaultIndex
            window.profileAvailable = optavoViewer.isProfileAvailable(profileDropdown.currentIndex)
        }
    }

    // Clicking empty space takes the keyboard focus from any text field,
    // which ends its editing.
    MouseArea {
        objectName: "focusPane"
        anchors.fill: parent
        onClicked: forceActiveFocus()
    }

    Rectangle {
        id: leftPanel
        objectName: "leftPanel"
        x: 10
        width: window.previewMode ? 0 : window.settingWidth
        height: window.height
        visible: !window.previewMode
        color: Colors.primary

        StackLayout {
            y: 50
            width: parent.width
            height: parent.height - 50
            currentIndex: navBar.selectedIndex === 1 ? 1 : 0

            Settings {
                id: settingsStack
                objectName: "settingsStack"
            }

            Tools {
                id: toolsPanel
                objectName: "toolsPanel"
            }
        }
    }

    Viewer {
        id: viewer
        objectName: "viewer"
        width: window.previewMode ? window.viewerWidth - 20 : window.viewerWidth - 30
        height: window.height
        anchors.right: parent.right
        anchors.rightMargin: window.previewMode ? 10 : 22
    }

    NavBar {
        id: navBar
        objectName: "navBar"
        x: 10
        z: 4
        spacing: 7

        NavItem {
            id: settingTab
            objectName: "settingTab"
            width: 140
            text: "Setting"
            onClicked: (item) => window.selectTab(item)
        }

        NavItem {
            id: toolsTab
            objectName: "toolsTab"
            width: 140
            text: "Tools"
            onClicked: (item) => window.selectTab(item)
        }

        NavItem {
            id: simulationTab
            objectName: "simulationTab"
            width: 140
            text: "Simulation"
            onClicked: (item) => window.selectTab(item)
        }

        Component.onCompleted: navBar.handleItemClicked(settingTab)
    }

    Logo {
        objectName: "logo"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        isSmallSize: window.smallMode
    }

    TitleBar {
        id: titleBar
        objectName: "titleBar"
        window: window
        width: window.width
        z: 2
        visible: Qt.platform.os !== "osx"
        doubleClickResize: Qt.platform.os !== "windows"
        dragWindow: Qt.platform.os !== "windows"
    }

    ResizeTool {
        objectName: "resizeTool"
        targetWindow: window
        z: 3
        disable: Qt.platform.os !== "linux"
    }

    Timer {
        id: startPass
        objectName: "startPass"
        interval: 100
        running: true
        onTriggered: {
            window.focusedTile().refreshList()
            autoRefresh.running = optavoViewer.getAutoRefresh()
        }
    }

    Timer {
        id: autoRefresh
        objectName: "autoRefresh"
        interval: 1000
        repeat: true
        onTriggered: window.focusedTile().refreshList()
    }

    Timer {
        id: autoRefreshFps
        objectName: "autoRefreshFps"
        interval: 500
        repeat: true
        running: true
        onTriggered: {
            for (let i = 0; i < viewer.viewerItems.count; ++i)
                viewer.viewerItems.itemAt(i).refreshFps()
        }
    }

    Timer {
        id: delayTimer
        objectName: "delayTimer"
        repeat: false
    }

    Shortcut {
        objectName: "serviceShortcut"
        sequence: "Ctrl+D,Ctrl+E,Ctrl+V"
        onActivated: serviceLoader.activate()
    }

    Shortcut {
        objectName: "headerReaderShortcut"
        sequence: "Ctrl+H"
        onActivated: headerReaderLoader.activate()
    }

    FileDialog {
        id: exportReportDialog
        objectName: "exportReportDialog"
        parentWindow: window
        flags: Qt.Dialog | Qt.WindowStaysOnTopHint
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["Zip files (*.zip)"]
        currentFolder: window.fileUrl + optavoViewer.getDownloadPath()
        selectedFile: FilePaths.reportFile(window.fileUrl, optavoViewer.getDownloadPath(),
                                           optavoViewer.getCurrentDateTime())
        // The proposed name carries the time of each opening.
        function open() {
            if (Qt.platform.os === "linux")
                selectedFile = FilePaths.reportFile(window.fileUrl, optavoViewer.getDownloadPath(),
                                                    optavoViewer.getCurrentDateTime())
            visible = true
        }
        onAccepted: optavoViewer.exportReport(FilePaths.localPath(selectedFile, Qt.platform.os))
    }

    // The child windows, one file each; a loader builds its window afresh
    // at every opening.
    ChildWindowLoader {
        id: aboutLoader
        sourceComponent: AboutWindow { visible: true }
    }

    ChildWindowLoader {
        id: appUpdaterLoader
        sourceComponent: AppUpdaterWindow { visible: true }
    }

    ChildWindowLoader {
        id: softwareUpdateLoader
        sourceComponent: SoftwareUpdateWindow { visible: true }
    }

    ChildWindowLoader {
        id: sensorFirmwareLoader
        sourceComponent: SensorFirmwareWindow { visible: true }
    }

    ChildWindowLoader {
        id: uvcFirmwareLoader
        sourceComponent: UvcFirmwareWindow { visible: true }
    }

    ChildWindowLoader {
        id: optionsLoader
        sourceComponent: OptionsWindow { visible: true }
    }

    ChildWindowLoader {
        id: exportLoader
        sourceComponent: ExportWindow { visible: true }
    }

    ChildWindowLoader {
        id: reportLoader
        sourceComponent: ReportWindow { visible: true }
    }

    ChildWindowLoader {
        id: headerReaderLoader
        sourceComponent: HeaderReaderWindow { visible: true }
    }

    ChildWindowLoader {
        id: serviceLoader
        sourceComponent: ServiceWindow { visible: true }
    }
}
