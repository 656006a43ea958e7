// The service window inside the main window, against the fake controller:
// its register script, its pages, the camera pick, the split and automatic
// refresh settings and the rescue flash with its overlays.
import QtQuick
import QtQuick.Window
import QtTest
import com.korvalin.util 1.0
import "qrc:/components"
import "qrc:/qml/ServiceScript.js" as ServiceScript

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        id: test
        name: "Service"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")
        property var devices: ({ "id": [3, 5], "name": ["Optavo AP1302 USB Camera (/dev/video0)", "<b>Cam</b> (/dev/video2)"],
                                 "location": ["1-1", "1-2"] })

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getEnableViewer", 1)
            fakeController.setResult("getDownloadPath", "/root/Downloads")
            fakeController.setResult("getCurrentDateTime", "20241101_12_00_00_000")
            Motion.scale = 0.001
        }

        function cleanup() {
            Motion.scale = 1
        }

        // The main window with the service window open on its first page.
        function openService() {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            // The start pass has set the automatic refresh from the settings.
            tryVerify(() => fakeController.count("getAutoRefresh") === 1, 20000)
            shell.serviceLoader.open()
            const service = shell.serviceLoader.item
            verify(service)
            tryCompare(service, "visible", true)
            waitForRendering(service.contentItem)
            return { shell: shell, service: service }
        }

        function child(service, name) {
            const item = findChild(service.contentItem, name)
            verify(item, name)
            return item
        }

        function showPage(service, tab) {
            mouseClick(child(service, tab))
            waitForRendering(service.contentItem)
        }

        function runScript(service, script) {
            showPage(service, "controlTab")
            child(service, "scriptArea").text = script
            mouseClick(child(service, "runScript"))
            return child(service, "resultArea").text
        }

        function test_windowAndPages_data() {
            return [
                { tag: "UVC FW Updater", tab: "updaterTab", width: 410, height: 240, help: false, page: "rescueButton" },
                { tag: "Camera control", tab: "controlTab", width: 1100, height: 600, help: true, page: "runScript" },
                { tag: "Other", tab: "otherTab", width: 410, height: 340, help: false, page: "refreshButton" },
            ]
        }
        function test_windowAndPages(data) {
            const opened = openService()
            const service = opened.service
            compare(service.title, "RescueTool")
            compare(service.width, 410)
            compare(service.height, 240)
            compare(child(service, "serviceNavBar").selectedIndex, 0)
            showPage(service, "controlTab")
            showPage(service, data.tab)
            compare(service.width, data.width)
            compare(service.height, data.height)
            compare(child(service, "scriptHelp").visible, data.help)
            const shown = child(service, data.page)
            verify(shown.visible)
            // Everything of the page lies inside the window.
            const corner = shown.mapToItem(service.contentItem, shown.width, shown.height)
            verify(corner.x <= service.width && corner.y <= service.height, corner.x + ", " + corner.y)
        }

        // The script's rows: one result line per script line.
        function test_script_data() {
            return [
                { tag: "read, no command, failed write, then nothing",
                  script: "GR,3c,2,0010,2\nXX,1\nGW,3c,2,0010,2,1234\nSR,1,2",
                  results: { getGenI2CRead: "0x12ab", setGenI2CWrite: false, getSensorReg: "0x0001" },
                  shown: "GR,3c,2,0010,2-->TRUE, 0x12ab\n\nGW,3c,2,0010,2,1234-->FALSE\n",
                  calls: { getGenI2CRead: [["3c", "2", "0010", "2"]], setGenI2CWrite: [["3c", "2", "0010", "2", "1234"]],
                           getSensorReg: [] } },
                { tag: "AR with two values is no command, with one it is",
                  script: "AR,1,2\nAR,5",
                  results: { getAP1302I2CRead: "0x000a" },
                  shown: "\nAR,5-->TRUE, 0x000a",
                  calls: { getAP1302I2CRead: [["5"]] } },
                { tag: "fields keep the blanks after the commas; the line is trimmed",
                  script: "  GW, 3c, 2, 0010, 2, 00ff  \nSW, 1, 2, 3",
                  results: { setGenI2CWrite: true, setSensorReg: true },
                  shown: "GW, 3c, 2, 0010, 2, 00ff-->TRUE\nSW, 1, 2, 3-->TRUE",
                  calls: { setGenI2CWrite: [[" 3c", " 2", " 0010", " 2", " 00ff"]], setSensorReg: [[" 1", " 2", " 3"]] } },
                { tag: "a refused read (data length 3) stops the run",
                  script: "GR,3c,2,0010,3\nAW,10,20",
                  results: { getGenI2CRead: "", setAP1302I2CRead: true },
                  shown: "GR,3c,2,0010,3-->FALSE\n",
                  calls: { getGenI2CRead: [["3c", "2", "0010", "3"]], setAP1302I2CRead: [] } },
                { tag: "writes and reads of every kind, empty lines, wrong counts and lower case",
                  script: "SR,1,2\n\nAW,10,20\ngr,3c,2,0010,2\nGW,3c,2,0010,2\nSW,1,2,3,4",
                  results: { getSensorReg: "0x0010", setAP1302I2CRead: true },
                  shown: "SR,1,2-->TRUE, 0x0010\n\nAW,10,20-->TRUE\n\n\n",
                  calls: { getSensorReg: [["1", "2"]], setAP1302I2CRead: [["10", "20"]], getGenI2CRead: [],
                           setGenI2CWrite: [], setSensorReg: [] } },
                { tag: "a failed sensor write", script: "SW,1,2,3\nSR,1,2",
                  results: { setSensorReg: false },
                  shown: "SW,1,2,3-->FALSE\n",
                  calls: { getSensorReg: [] } },
            ]
        }
        function test_script(data) {
            const service = openService().service
            for (const name in data.results)
                fakeController.setResult(name, data.results[name])
            compare(runScript(service, data.script), data.shown)
            for (const name in data.calls)
                compare(fakeController.callsOf(name), data.calls[name], name)
            // The library file gives the same lines on its own.
            fakeController.clearCalls()
            compare(ServiceScript.run(data.script, optavoViewer), data.shown)
        }

        function test_resultsFollowTheScriptsScrolling() {
            const service = openService().service
            fakeController.setResult("getSensorReg", "0x0001")
            const lines = []
            for (let i = 0; i < 80; ++i)
                lines.push("SR,1," + i)
            runScript(service, lines.join("\n"))
            const script = child(service, "scriptView").contentItem
            const results = child(service, "resultView").contentItem
            script.contentY = 300
            compare(results.contentY, 300)
        }

        function test_valuesAreShownPlain() {
            const service = openService().service
            fakeController.setResult("getSensorReg", "<b>0x0001</b>")
            runScript(service, "SR,1,2")
            compare(child(service, "resultArea").textFormat, TextEdit.PlainText)
            compare(child(service, "scriptArea").textFormat, TextEdit.PlainText)
        }

        function test_throughPutAndMaxFps_data() {
            return [
                { tag: "throughput", get: "getThroughPut", set: "setThroughPut", shown: "throughPutShown",
                  field: "throughPutField", placeholder: "Throughput", value: "480" },
                { tag: "maximum frame rate", get: "getMaxFPS", set: "setMaxFPS", shown: "maxFpsShown",
                  field: "maxFpsField", placeholder: "FPS", value: "60" },
            ]
        }
        function test_throughPutAndMaxFps(data) {
            const service = openService().service
            showPage(service, "controlTab")
            fakeController.setResult(data.get, data.value)
            mouseClick(child(service, data.get))
            compare(child(service, data.shown).text, data.value)
            verify(child(service, data.shown).readOnly)
            compare(child(service, data.field).placeholderText, data.placeholder)
            child(service, data.field).text = "12"
            mouseClick(child(service, data.set))
            compare(fakeController.callsOf(data.set), [["12"]])
        }

        function test_cameraPick() {
            const opened = openService()
            const shell = opened.shell
            const service = opened.service
            verify(fakeController.emitSignal("deviceListChanged", [devices]))
            shell.productId = "00c3"
            shell.uvcVersion = "23.03.03.08"
            shell.header = ["2", "OPTAVO-AP1302-AR1335"]
            const dropdown = child(service, "cameraDropdown")
            compare(dropdown.count, 2)
            tryCompare(dropdown, "currentIndex", -1)
            fakeController.clearCalls()
            mouseClick(dropdown)
            tryCompare(dropdown.popup, "opened", true)
            const list = dropdown.popup.contentItem
            list.forceLayout()
            mouseClick(list.itemAtIndex(1))
            compare(fakeController.callsOf("setDeviceWithProfile"), [[0, 5, -1]])
            compare(shell.devicesDropdown.currentIndex, 1)
            compare(shell.productId, "")
            compare(shell.uvcVersion, "")
            verify(shell.header === null)
            // The name shows as it is, never as markup.
            compare(dropdown.shownText, "2. <b>Cam</b> (/dev/video2)")
            // It follows the settings panel's dropdown and its disabling.
            shell.devicesDropdown.currentIndex = 0
            compare(dropdown.currentIndex, 0)
            shell.devicesDropdown.disable = true
            verify(dropdown.disable)
        }

        function test_splitViewer_data() {
            return [
                { tag: "4", split: 4, tiles: [true, true, true, true, false, false, false, false] },
                { tag: "2", split: 2, tiles: [true, true, false, false, false, false, false, false] },
                { tag: "8", split: 8, tiles: [true, true, true, true, true, true, true, true] },
            ]
        }
        function test_splitViewer(data) {
            const opened = openService()
            const shell = opened.shell
            const service = opened.service
            // The "Setting" tab is the one shown.
            compare(findChild(shell.contentItem, "navBar").selectedIndex, 0)
            showPage(service, "otherTab")
            verify(child(service, "split1").checked)
            shell.currentFocusViewer = 3
            fakeController.clearCalls()
            mouseClick(child(service, "split" + data.split))
            compare(shell.enableViewer, data.split)
            compare(fakeController.callsOf("setEnableViewer"), [[data.split]])
            for (let i = 0; i < 8; ++i)
                compare(shell.viewer.viewerItems.itemAt(i).visible, data.tiles[i], "tile " + i)
            compare(shell.currentFocusViewer, data.split === 2 ? 0 : 3)
            verify(findChild(shell.contentItem, "leftPanel").visible)
        }

        function test_autoRefresh_data() {
            return [
                { tag: "running at start", running: true },
                { tag: "stopped at start", running: false },
            ]
        }
        function test_autoRefresh(data) {
            fakeController.setResult("getAutoRefresh", data.running)
            const opened = openService()
            const timer = findChild(opened.shell, "autoRefresh")
            compare(timer.running, data.running)
            const service = opened.service
            showPage(service, "otherTab")
            compare(child(service, "autoRefreshEnable").checked, data.running)
            compare(child(service, "autoRefreshDisable").checked, !data.running)
            fakeController.clearCalls()
            mouseClick(child(service, "autoRefreshEnable"))
            verify(timer.running)
            mouseClick(child(service, "autoRefreshDisable"))
            verify(!timer.running)
            verify(child(service, "autoRefreshDisable").checked)
            compare(fakeController.callsOf("setAutoRefresh"), [[true], [false]])
        }

        function test_refreshReadsTheFrameRates() {
            const opened = openService()
            const service = opened.service
            showPage(service, "otherTab")
            fakeController.setResult("getFps", 29.96)
            fakeController.setResult("getPreviewFps", 14.04)
            fakeController.clearCalls()
            mouseClick(child(service, "refreshButton"))
            compare(fakeController.callsOf("getDeviceList")[0], [0])
            compare(opened.shell.fps, 29.96)
            compare(child(service, "sensorFrameRate").text, "Sensor Frame Rate: 30.0fps")
            compare(child(service, "previewFrameRate").text, "Preview Frame Rate: 14.0fps")
        }

        // A file that exists (the dialog takes no other): this test's own.
        readonly property url image: Qt.resolvedUrl("tst_service.qml")
        readonly property string imagePath: decodeURIComponent(String(image).replace(/^file:\/\//, ""))

        // Picks `url` in the rescue dialog (it opens with the file selected).
        function chooseImage(service, url) {
            const dialog = findChild(service, "rescueDialog")
            verify(dialog)
            dialog.selectedFile = url
            mouseClick(child(service, "rescueButton"))
            tryCompare(dialog, "visible", true)
            compare(dialog.nameFilters, ["Image files (*.img)"])
            dialog.accept()
        }

        function test_rescueRunsToSuccess_data() {
            return [
                { tag: "a camera selected: opened again", selected: 1 },
                { tag: "none selected: the tile shows a stopped camera", selected: -1 },
            ]
        }
        function test_rescueRunsToSuccess(data) {
            const opened = openService()
            const shell = opened.shell
            const service = opened.service
            verify(fakeController.emitSignal("deviceListChanged", [devices]))
            shell.devicesDropdown.currentIndex = data.selected
            const tile = shell.viewer.viewerItems.itemAt(0)
            tile.itemCameraStatus = Utils.OP_CAM_STREAMING
            Motion.scale = 0.1
            chooseImage(service, image)
            compare(fakeController.callsOf("rescueUVC"), [[imagePath]])
            const name = data.selected === -1 ? "" : devices.name[data.selected]
            compare(service.updatingDevice, name)
            verify(child(service, "spinnerOverlay").visible)
            // The glide towards 30 (14 s, here 1.4 s); the text follows each step.
            tryVerify(() => service.uvcUpdaterProgress > 0 && service.uvcUpdaterProgress < 30, 20000)
            compare(service.updatingText, "Updating " + name + "...\n" + service.uvcUpdaterProgress + "%")
            Motion.scale = 0.001
            fakeController.clearCalls()
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [60]))
            tryCompare(service, "uvcUpdaterProgress", 60)
            verify(child(service, "spinnerOverlay").visible)
            compare(fakeController.count("setDeviceWithProfile"), 0)
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [100]))
            verify(fakeController.emitSignal("uVCUpdaterFinished", [0]))
            tryCompare(service, "uvcUpdaterProgress", 100)
            compare(service.updatingText, "Updating " + name + "...\n100%")
            verify(!child(service, "spinnerOverlay").visible)
            verify(child(service, "successOverlay").visible)
            verify(!child(service, "errorOverlay").visible)
            if (data.selected === -1) {
                compare(fakeController.count("setDeviceWithProfile"), 0)
                compare(tile.itemCameraStatus, Utils.OP_CAM_STOP)
            } else {
                compare(fakeController.callsOf("setDeviceWithProfile"), [[0, devices.id[data.selected], -1]])
                compare(tile.itemCameraStatus, Utils.OP_CAM_STREAMING)
            }
            tryCompare(child(service, "successOverlay"), "visible", false)
        }

        // The unselected tabs have a visible shape on the light body: their
        // left and right edges stand out from it by at least 3:1.
        function test_unselectedTabsAreDrawn() {
            const service = openService().service
            const picture = grabImage(service.contentItem)
            function luminance(c) {
                const linear = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
                return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
            }
            const body = luminance(Colors.secondary)
            for (const name of ["controlTab", "otherTab"]) {
                const tab = child(service, name)
                verify(!tab.selected, name)
                const at = tab.mapToItem(service.contentItem, 0, 0)
                const y = Math.round(at.y + tab.height / 2)
                for (const x of [Math.round(at.x), Math.round(at.x + tab.width - 1)]) {
                    const edge = luminance(picture.pixel(x, y))
                    const ratio = (Math.max(edge, body) + 0.05) / (Math.min(edge, body) + 0.05)
                    verify(ratio >= 3, name + " at x " + x + ": " + ratio.toFixed(2) + ":1 against the body")
                }
            }
        }

        function test_rescueFailure_data() {
            return [
                { tag: "the write failed", err: 1, text: "Error Code: Update failed, Something went wrong!" },
                { tag: "the file was refused", err: 2, text: "Error Code: The firmware file is damaged or incomplete" },
            ]
        }
        function test_rescueFailure(data) {
            const opened = openService()
            const shell = opened.shell
            const service = opened.service
            verify(fakeController.emitSignal("deviceListChanged", [devices]))
            shell.devicesDropdown.currentIndex = 0
            chooseImage(service, image)
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [60]))
            fakeController.clearCalls()
            verify(fakeController.emitSignal("uVCUpdaterFinished", [data.err]))
            verify(!child(service, "spinnerOverlay").visible)
            const error = child(service, "errorOverlay")
            verify(error.visible)
            compare(error.text, data.text)
            // Drawn inside the window's margins: the white letters of the
            // text's rows keep 10 px from both edges.
            waitForRendering(service.contentItem)
            const picture = grabImage(service.contentItem)
            function textIn(item) {
                if (item.text === error.text && item.contentWidth !== undefined)
                    return item
                for (let i = 0; i < item.children.length; ++i) {
                    const found = textIn(item.children[i])
                    if (found)
                        return found
                }
                return null
            }
            const words = textIn(error)
            const top = words.mapToItem(service.contentItem, 0, 0).y
            let first = -1, last = -1
            for (let y = Math.max(0, Math.floor(top)); y < Math.min(picture.height, top + words.height); ++y)
                for (let x = 0; x < picture.width; ++x) {
                    const p = picture.pixel(x, y)
                    if (p.r > 0.9 && p.g > 0.9 && p.b > 0.9) {
                        if (first === -1 || x < first) first = x
                        last = Math.max(last, x)
                    }
                }
            verify(first !== -1, "no letters of the error drawn")
            verify(first >= 10 && last < picture.width - 10,
                   "the error's letters run from x " + first + " to " + last + " in a " + picture.width + " px window")
            const shown = service.uvcUpdaterProgress
            verify(shown < 100)
            // The camera is opened again once the error has been shown.
            compare(fakeController.count("setDeviceWithProfile"), 0)
            tryCompare(error, "visible", false, 20000)
            compare(fakeController.callsOf("setDeviceWithProfile"), [[0, 3, -1]])
            compare(service.uvcUpdaterProgress, shown)
        }

        // Updates that this window did not start leave it alone.
        function test_otherUpdatesAreNotShown() {
            const opened = openService()
            const service = opened.service
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [100]))
            verify(fakeController.emitSignal("uVCUpdaterFinished", [1]))
            wait(50)
            compare(service.uvcUpdaterProgress, 0)
            verify(!child(service, "errorOverlay").visible)
            verify(!child(service, "successOverlay").visible)
            compare(fakeController.count("setDeviceWithProfile"), 0)
        }

        function test_cancelledDialogFlashesNothing() {
            const service = openService().service
            mouseClick(child(service, "rescueButton"))
            const dialog = findChild(service, "rescueDialog")
            tryCompare(dialog, "visible", true)
            dialog.reject()
            compare(fakeController.count("rescueUVC"), 0)
            verify(!child(service, "spinnerOverlay").visible)
        }

        function test_overlaySwallowsClicks() {
            const service = openService().service
            chooseImage(service, image)
            fakeController.clearCalls()
            mouseClick(child(service, "rescueButton"))
            wait(50)
            verify(!findChild(service, "rescueDialog").visible)
        }
    }
}
