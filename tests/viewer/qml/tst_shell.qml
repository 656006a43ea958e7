// The main window against the fake controller: start-up, the shared state
// and its handlers, the tabs, the timers, the shortcuts, the child-window
// loaders and the report dialog.
import QtQuick
import QtQuick.Window
import QtTest

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        id: test
        name: "Shell"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getEnableViewer", 1)
            fakeController.setResult("getDownloadPath", "/root/Downloads")
            fakeController.setResult("getCurrentDateTime", "20241101_12_00_00_000")
        }

        function makeShell() {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            return shell
        }

        function names() {
            return fakeController.calls().map(call => call.name)
        }

        function test_startUpAsksForManifestsAndLibraryInOrder() {
            const shell = makeShell()
            compare(shell.title, "OptavoViewer")
            const calls = names().filter(name => ["checkUpdate", "checkFirmwareList", "checkSDK"].indexOf(name) !== -1)
            compare(calls, ["checkUpdate", "checkFirmwareList", "checkSDK"])
            compare(shell.sdkVersion, "24.11.1")
            compare(shell.version, "24.11.1")
            compare(shell.minimumWidth, 1125)
            compare(shell.minimumHeight, 400)
        }

        function test_startUpSize_data() {
            return [
                { tag: "Ubuntu: the screen less 1 px", sys: "Ubuntu 22.04.4 LTS", software: false, less: 1 },
                { tag: "software scene: the screen less 30 px", sys: "Debian GNU/Linux 12", software: true, less: 30 },
                { tag: "otherwise maximised", sys: "Debian GNU/Linux 12", software: false, less: -1 },
            ]
        }
        function test_startUpSize(data) {
            fakeController.setResult("getSysName", data.sys)
            fakeController.setResult("isSoftwareScene", data.software)
            const shell = makeShell()
            if (data.less < 0) {
                tryCompare(shell, "visibility", Window.Maximized)
                verify(findChild(shell.contentItem, "titleBar").zoomin)
            } else {
                compare(shell.visibility, Window.Windowed)
                compare(shell.height, Screen.height - data.less)
                compare(shell.width, Screen.width)
                verify(!findChild(shell.contentItem, "titleBar").zoomin)
            }
        }

        function test_enableViewerSetsTheVisibleTiles_data() {
            return [
                { tag: "2", split: 2, tiles: [true, true, false, false, false, false, false, false] },
                { tag: "8", split: 8, tiles: [true, true, true, true, true, true, true, true] },
                { tag: "3 leaves them", split: 3, tiles: [true, true, true, true, false, false, false, false] },
            ]
        }
        function test_enableViewerSetsTheVisibleTiles(data) {
            const shell = makeShell()
            shell.enableViewer = 4
            shell.enableViewer = data.split
            compare(shell.viewer.visibleViewer, data.tiles)
            for (let i = 0; i < 8; ++i)
                compare(shell.viewer.viewerItems.itemAt(i).visible, data.tiles[i])
        }

        function test_deviceListRefresh_data() {
            return [
                { tag: "none selected stays none", selected: -1, expected: -1 },
                { tag: "a selection is kept", selected: 1, expected: 1 },
            ]
        }
        function test_deviceListRefresh(data) {
            const shell = makeShell()
            const list = { "id": [0, 1], "name": ["Cam A (/dev/video0)", "Cam B (/dev/video2)"], "location": ["1-1", "1-2"] }
            verify(fakeController.emitSignal("deviceListChanged", [list]))
            shell.devicesDropdown.currentIndex = data.selected
            fakeController.setResult("getDeviceLocation", "1-2")
            verify(fakeController.emitSignal("deviceListChanged", [list]))
            compare(shell.devList.name, list.name)
            compare(shell.devicesDropdown.currentIndex, data.expected)
        }

        function test_manifests_data() {
            return [
                { tag: "update information", signal: "updateInfoChanged", property: "updateInfo" },
                { tag: "firmware list", signal: "firmwareListChanged", property: "firmwareList" },
            ]
        }
        function test_manifests(data) {
            const shell = makeShell()
            verify(shell[data.property] === undefined)
            verify(fakeController.emitSignal(data.signal, ["<html>502</html>"]))
            verify(shell[data.property] === undefined)
            verify(fakeController.emitSignal(data.signal, ["{\"linux\": {\"version\": \"24.12.0\"}}"]))
            compare(shell[data.property].linux.version, "24.12.0")
            verify(fakeController.emitSignal(data.signal, ["{\"linux\": "]))
            compare(shell[data.property].linux.version, "24.12.0")
        }

        function test_profilesNameActsOnlyForTileZero() {
            const shell = makeShell()
            fakeController.setResult("isProfileAvailable", true)
            verify(fakeController.emitSignal("profilesNameChanged", [3, ["Other"], 0]))
            compare(shell.profilesName, [])
            compare(fakeController.count("isProfileAvailable"), 0)
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor", "Outdoor"], 1]))
            compare(shell.profilesName, ["Indoor", "Outdoor"])
            compare(shell.profileDropdown.count, 2)
            compare(shell.profileDropdown.currentIndex, 1)
            compare(fakeController.callsOf("isProfileAvailable"), [[1]])
            verify(shell.profileAvailable)
        }

        function test_smallMode_data() {
            return [
                { tag: "video area 799 px", width: 1259, small: true },
                { tag: "video area 800 px", width: 1260, small: false },
            ]
        }
        function test_smallMode(data) {
            const shell = makeShell()
            shell.showNormal()
            tryCompare(shell, "visibility", Window.Windowed)
            shell.width = data.width
            tryCompare(shell, "viewerWidth", data.width - shell.settingWidth)
            compare(shell.smallMode, data.small)
            compare(findChild(shell.contentItem, "logo").isSmallSize, data.small)
        }

        function test_shortcutsActivateTheirLoaders_data() {
            return [
                { tag: "service window", sequence: "Ctrl+D,Ctrl+E,Ctrl+V", loader: "serviceLoader", title: "RescueTool" },
                { tag: "header reader", sequence: "Ctrl+H", loader: "headerReaderLoader", title: "HeaderReader" },
            ]
        }
        function test_shortcutsActivateTheirLoaders(data) {
            const shell = makeShell()
            shell.requestActivate()
            tryCompare(shell, "active", true)
            verify(!shell[data.loader].active)
            keySequence(data.sequence)
            tryCompare(shell[data.loader], "active", true)
            compare(shell[data.loader].item.title, data.title)
            // The window's closing deactivates its loader.
            shell[data.loader].item.close()
            tryCompare(shell[data.loader], "active", false)
        }

        function test_childWindowOpensFreshEachTime() {
            const shell = makeShell()
            shell.optionsLoader.open()
            const first = shell.optionsLoader.item
            compare(first.title, "Options")
            verify(first.visible)
            shell.optionsLoader.open()
            verify(shell.optionsLoader.item !== first)
            verify(shell.optionsLoader.item.visible)
            shell.optionsLoader.item.titleBar.closed()
            shell.optionsLoader.item.close()
            tryCompare(shell.optionsLoader, "active", false)
        }

        function test_timers_data() {
            return [
                { tag: "start pass", name: "startPass", interval: 100, repeat: false },
                { tag: "device list", name: "autoRefresh", interval: 1000, repeat: true },
                { tag: "frame rates", name: "autoRefreshFps", interval: 500, repeat: true },
            ]
        }
        function test_timers(data) {
            const shell = makeShell()
            const timer = findChild(shell, data.name)
            compare(timer.interval, data.interval)
            compare(timer.repeat, data.repeat)
        }

        function test_startPassListsDevicesAndStartsAutoRefresh_data() {
            return [
                { tag: "automatic refresh on", auto: true },
                { tag: "automatic refresh off", auto: false },
            ]
        }
        function test_startPassListsDevicesAndStartsAutoRefresh(data) {
            fakeController.setResult("getAutoRefresh", data.auto)
            const shell = makeShell()
            tryVerify(() => fakeController.count("getAutoRefresh") === 1, 20000)
            compare(fakeController.callsOf("getDeviceList")[0], [0])
            compare(findChild(shell, "autoRefresh").running, data.auto)
            if (data.auto)
                tryVerify(() => fakeController.count("getDeviceList") >= 2, 20000)
        }

        function test_frameRatesArePolledForEveryTile() {
            fakeController.setResult("getFps", 29.5)
            const shell = makeShell()
            tryVerify(() => fakeController.count("getPreviewFps") >= 8, 20000)
            const tiles = fakeController.callsOf("getFps").slice(0, 8).map(args => args[0])
            compare(tiles, [0, 1, 2, 3, 4, 5, 6, 7])
            compare(shell.viewer.viewerItems.itemAt(5).fps, 29.5)
        }

        function test_tabs_data() {
            return [
                { tag: "Tools", tab: "toolsTab", preview: false, split: 1, index: 1 },
                { tag: "Simulation", tab: "simulationTab", preview: true, split: 4, index: 2 },
                { tag: "Setting", tab: "settingTab", preview: false, split: 1, index: 0 },
            ]
        }
        function test_tabs(data) {
            fakeController.setResult("getEnableViewer", 4)
            const shell = makeShell()
            const navBar = findChild(shell.contentItem, "navBar")
            compare(navBar.selectedIndex, 0)
            shell.viewer.isSelectCamera = true
            shell.enableViewer = 2
            mouseClick(findChild(shell.contentItem, data.tab))
            compare(navBar.selectedIndex, data.index)
            compare(shell.previewMode, data.preview)
            compare(shell.enableViewer, data.split)
            compare(shell.currentFocusViewer, 0)
            compare(findChild(shell.contentItem, "leftPanel").visible, !data.preview)
            compare(shell.viewer.isSelectCamera, data.preview)
            compare(shell.viewerWidth, data.preview && shell.visibility === Window.Maximized
                                       ? shell.width : shell.width - (data.preview ? 0 : shell.settingWidth))
        }

        function test_focusChangeTellsTheController() {
            const shell = makeShell()
            fakeController.clearCalls()
            shell.currentFocusViewer = 2
            compare(fakeController.callsOf("setFocusViewer"), [[2]])
            compare(fakeController.callsOf("getDeviceList"), [[2]])
        }

        function test_delayRunsTheCallbackOnce() {
            const shell = makeShell()
            let runs = 0
            shell.delay(50, () => ++runs)
            tryCompare(findChild(shell, "delayTimer"), "running", false)
            compare(runs, 1)
            shell.delay(10, () => {})
            wait(100)
            compare(runs, 1)
        }

        function test_reportDialog_data() {
            return [
                { tag: "downloads", folder: "/root/Downloads", path: "/root/Downloads/optavoviewer_log_20240102_03_04_05_006.zip" },
                { tag: "blank in a folder name", folder: "/tmp/a b", path: "/tmp/a b/optavoviewer_log_20240102_03_04_05_006.zip" },
            ]
        }
        function test_reportDialog(data) {
            fakeController.setResult("getDownloadPath", data.folder)
            fakeController.setResult("getCurrentDateTime", "20240101_00_00_00_000")
            const shell = makeShell()
            const dialog = shell.exportReportDialog
            compare(dialog.nameFilters, ["Zip files (*.zip)"])
            // The name is proposed again at each opening.
            fakeController.setResult("getCurrentDateTime", "20240102_03_04_05_006")
            dialog.open()
            tryCompare(dialog, "visible", true)
            compare(decodeURIComponent(String(dialog.selectedFile)), "file://" + data.path)
            compare(decodeURIComponent(String(dialog.currentFolder)), "file://" + data.folder)
            dialog.accept()
            compare(fakeController.callsOf("exportReport"), [[data.path]])
        }
    }
}
