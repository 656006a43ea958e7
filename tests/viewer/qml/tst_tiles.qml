// The video tiles and their pop-out window in the main window, against the
// fake controller: what a tile takes from the per-camera signals and copies
// into the shared state, its frame-rate colour, its two polls, its state
// screens, its information panel and buttons, and the hand-over of the
// camera's frames between the tile and its pop-out in both scene graphs.
// Nothing here relies on rendered video.
import QtQuick
import QtQuick.Window
import QtTest
import com.korvalin.util 1.0

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        id: test
        name: "Tiles"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")
        readonly property var twoCameras: ({
            "id": [0, 1],
            "name": ["QAMS-AR0234 (/dev/video0)", "USB Cam (/dev/video2)"],
            "location": ["9-003c", "1-2"]
        })

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getEnableViewer", 4)
            fakeController.setResult("getDeviceName", "QAMS-AR0234 (/dev/video0)")
            fakeController.setResult("getDeviceLocation", "9-003c")
            fakeController.setResult("getFps", 0)
            fakeController.setResult("getPreviewFps", 0)
        }

        function makeShell() {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            return shell
        }

        // Tile `index` of `shell`, given a size when the video area leaves it
        // without one.
        function tileOf(shell, index) {
            const tile = shell.viewer.viewerItems.itemAt(index)
            verify(tile)
            if (tile.width === 0 || tile.height === 0) {
                tile.width = 640
                tile.height = 480
            }
            return tile
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function enterPreview(shell) {
            shell.selectTab(child(shell.contentItem, "simulationTab"))
            verify(shell.previewMode)
        }

        // Tile `index` streams a 1280 x 720 format at `rate` fps.
        function stream(shell, index, rate) {
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            verify(fakeController.emitSignal("cameraFormatChanged", [index, false, "UYVY", 1280, 720, rate]))
            verify(fakeController.emitSignal("cameraStatusChanged", [index, Utils.OP_CAM_STREAMING]))
        }

        function lastArgs(name) {
            const calls = fakeController.callsOf(name)
            verify(calls.length > 0, name + " was not called")
            return calls[calls.length - 1]
        }

        function test_frameRateColour_data() {
            return [
                { tag: "12 of 30 fps: under half", fps: 12, colour: "#fdd000" },
                { tag: "20 of 30 fps: under three quarters", fps: 20, colour: "#f08300" },
                { tag: "25 of 30 fps", fps: 25, colour: "transparent" },
                { tag: "exactly half", fps: 15, colour: "#f08300" },
                { tag: "exactly three quarters", fps: 22.5, colour: "transparent" },
            ]
        }
        function test_frameRateColour(data) {
            const shell = makeShell()
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            fakeController.setResult("getFps", data.fps)
            tile.refreshFps()
            compare(tile.fps, data.fps)
            compare(shell.fps, data.fps)
            const panel = child(tile, "infoPanel")
            verify(Qt.colorEqual(panel.color, data.colour), "panel " + panel.color + ", expected " + data.colour)
        }

        function test_frameRateColourWaitsForTheFormatsRate() {
            const shell = makeShell()
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            fakeController.setResult("getFps", 12)
            tile.refreshFps()
            const panel = child(tile, "infoPanel")
            verify(Qt.colorEqual(panel.color, "#fdd000"))
            verify(fakeController.emitSignal("cameraFormatChanged", [0, false, "UYVY", 1280, 720, 0]))
            fakeController.setResult("getFps", 29)
            tile.refreshFps()
            compare(tile.fps, 29)
            verify(Qt.colorEqual(panel.color, "#fdd000"), "the colour changed to " + panel.color)
        }

        function test_statusHandlerReadsTheNamesFirst() {
            const shell = makeShell()
            const tile = tileOf(shell, 0)
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            let seen = null
            const record = function () {
                seen = { deviceName: tile.deviceName, deviceLocation: tile.deviceLocation,
                         displayDeviceName: tile.displayDeviceName, isQAMS: tile.isQAMS,
                         calls: fakeController.calls().map(call => call.name) }
            }
            tile.itemCameraStatusChanged.connect(record)
            verify(fakeController.emitSignal("cameraStatusChanged", [0, Utils.OP_CAM_STREAMING]))
            tile.itemCameraStatusChanged.disconnect(record)
            verify(seen)
            compare(seen.deviceName, "QAMS-AR0234 (/dev/video0)")
            compare(seen.deviceLocation, "9-003c")
            compare(seen.displayDeviceName, "QAMS-AR0234 (/dev/video0)")
            verify(seen.isQAMS)
            verify(seen.calls.indexOf("getDeviceName") !== -1 && seen.calls.indexOf("getDeviceLocation") !== -1)
            compare(fakeController.callsOf("getDeviceName"), [[0]])
            compare(shell.cameraStatus, Utils.OP_CAM_STREAMING)
            compare(shell.viewer.selectedDeviceLocationList[0], "9-003c")
        }

        function test_displayNameAndModuleKind_data() {
            return [
                { tag: "QAMS in the list", name: "QAMS-AR0234 (/dev/video0)", location: "9-003c",
                  display: "QAMS-AR0234 (/dev/video0)", qams: true, versionLabel: "QAMS Version: 01.04" },
                { tag: "JLK counts as QAMS, but the version label does not", name: "JLK cam (/dev/video4)",
                  location: "1-2", display: "USB Cam (/dev/video2)", qams: true, versionLabel: "Sensor Version: 01.04" },
                { tag: "JMS counts as QAMS", name: "JMS-100 (/dev/video6)", location: "1-2",
                  display: "USB Cam (/dev/video2)", qams: true, versionLabel: "Sensor Version: 01.04" },
                { tag: "a location not in the list has no display name", name: "Other (/dev/video8)",
                  location: "3-1", display: "", qams: false, versionLabel: "" },
            ]
        }
        function test_displayNameAndModuleKind(data) {
            const shell = makeShell()
            enterPreview(shell)
            const tile = tileOf(shell, 0)
            fakeController.setResult("getDeviceName", data.name)
            fakeController.setResult("getDeviceLocation", data.location)
            verify(fakeController.emitSignal("iSPVersionChanged", [0, "01.04"]))
            stream(shell, 0, 30)
            compare(tile.displayDeviceName, data.display)
            compare(tile.isQAMS, data.qams)
            compare(shell.isQAMS, data.qams)
            compare(child(tile, "ispVersionInfo").text, data.versionLabel)
            compare(child(tile, "headerName").text, data.display)
        }

        function test_loadingTileSkipsItsPolls_data() {
            return [
                { tag: "loading", status: Utils.OP_CAM_LOADING, polls: 0 },
                { tag: "streaming", status: Utils.OP_CAM_STREAMING, polls: 1 },
                { tag: "stopped", status: Utils.OP_CAM_STOP, polls: 1 },
            ]
        }
        function test_loadingTileSkipsItsPolls(data) {
            const shell = makeShell()
            const tile = tileOf(shell, 2)
            verify(fakeController.emitSignal("cameraStatusChanged", [2, data.status]))
            fakeController.clearCalls()
            tile.refreshFps()
            tile.refreshList()
            compare(fakeController.count("getFps"), data.polls)
            compare(fakeController.count("getPreviewFps"), data.polls)
            compare(fakeController.count("getDeviceList"), data.polls)
            if (data.polls)
                compare(fakeController.callsOf("getDeviceList"), [[2]])
        }

        function test_productIdScreens_data() {
            const none = ["Currently no camera is connected or detected.",
                          "Turn off your system and connect a Optavolink camera."]
            const firmware = ["Your Optavolink camera requires a newer firmware.",
                              "Download the Optavolink Utility to upgrade."]
            return [
                { tag: "0000 stopped", id: "0000", status: Utils.OP_CAM_STOP, lines: none },
                { tag: "0000 streaming", id: "0000", status: Utils.OP_CAM_STREAMING, lines: none },
                { tag: "ffff", id: "ffff", status: Utils.OP_CAM_STREAMING, lines: firmware },
                { tag: "FFFF", id: "FFFF", status: Utils.OP_CAM_STOP, lines: firmware },
                { tag: "a normal id stopped", id: "0c45", status: Utils.OP_CAM_STOP, lines: [] },
                { tag: "a normal id streaming", id: "0c45", status: Utils.OP_CAM_STREAMING, lines: [] },
            ]
        }
        function test_productIdScreens(data) {
            const shell = makeShell()
            const tile = tileOf(shell, 0)
            verify(fakeController.emitSignal("productIdChanged", [0, data.id]))
            stream(shell, 0, 30)
            verify(fakeController.emitSignal("cameraStatusChanged", [0, data.status]))
            compare(shell.productId, data.id)
            const screen = child(tile, "productIdScreen")
            compare(screen.visible, data.lines.length > 0)
            if (data.lines.length)
                compare(child(screen, "productIdText").text, data.lines.join("\n"))
            const normal = data.lines.length === 0
            compare(child(tile, "idleScreen").visible, normal && data.status === Utils.OP_CAM_STOP)
            compare(child(tile, "videoItem").visible, normal && data.status === Utils.OP_CAM_STREAMING)
            compare(child(tile, "popOutButton").visible, normal && data.status === Utils.OP_CAM_STREAMING)
        }

        function test_idleScreen_data() {
            const select = ["selectCameraText", "selectCameraDetail"]
            const occupied = ["occupiedText", "occupiedDetail"]
            return [
                { tag: "stopped", status: Utils.OP_CAM_STOP, preview: false, shown: select },
                { tag: "stopped, preview", status: Utils.OP_CAM_STOP, preview: true, shown: ["addCameraButton"] },
                { tag: "occupied", status: Utils.OP_CAM_OCCUPIED, preview: false, shown: occupied },
                { tag: "occupied, preview", status: Utils.OP_CAM_OCCUPIED, preview: true,
                  shown: ["addCameraButton"].concat(occupied) },
                { tag: "no camera in the list", status: Utils.OP_CAM_STOP, preview: false, empty: true,
                  shown: ["noConnectedImage"] },
                { tag: "streaming: no idle screen", status: Utils.OP_CAM_STREAMING, preview: false, idle: false,
                  shown: [] },
                { tag: "timeout: no idle screen", status: Utils.OP_CAM_TIMEOUT, preview: true, idle: false,
                  shown: [] },
            ]
        }
        function test_idleScreen(data) {
            const shell = makeShell()
            if (data.preview)
                enterPreview(shell)
            const tile = tileOf(shell, 0)
            const list = data.empty ? { "id": [], "name": [], "location": [] } : twoCameras
            verify(fakeController.emitSignal("deviceListChanged", [list]))
            verify(fakeController.emitSignal("cameraStatusChanged", [0, data.status]))
            const idle = child(tile, "idleScreen")
            compare(idle.visible, data.idle !== false)
            for (const name of ["selectCameraText", "selectCameraDetail", "addCameraButton", "occupiedText",
                                "occupiedDetail", "noConnectedImage"])
                compare(child(tile, name).visible, data.shown.indexOf(name) !== -1, name)
            // The words the user reads on the shown screen.
            const words = {
                "selectCameraText": "Please select camera from the dropdown menu",
                "selectCameraDetail": "Check to make sure that it's connected and installed properly.",
                "occupiedText": "Close other apps",
                "occupiedDetail": "It looks like another app is using the camera already",
            }
            for (const name of data.shown) {
                if (words[name] !== undefined)
                    compare(child(tile, name).text, words[name], name)
            }
            compare(idle.height, data.preview ? tile.height - 130 : tile.height)
            verify(Qt.colorEqual(idle.color, data.preview ? "transparent" : "black"))
        }

        function test_idleScreenBorder_data() {
            return [
                { tag: "one tile", split: 1, preview: false, index: 0, width: 0 },
                { tag: "four tiles, focused", split: 4, preview: false, index: 0, width: 2, colour: "#2b85aa" },
                { tag: "four tiles, another", split: 4, preview: false, index: 1, width: 2, colour: "transparent" },
                { tag: "preview", split: 4, preview: true, index: 0, width: 0 },
            ]
        }
        function test_idleScreenBorder(data) {
            const shell = makeShell()
            if (data.preview)
                enterPreview(shell)
            shell.enableViewer = data.split
            const tile = tileOf(shell, data.index)
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            const idle = child(tile, "idleScreen")
            compare(idle.border.width, data.width)
            if (data.colour)
                verify(Qt.colorEqual(idle.border.color, data.colour), String(idle.border.color))
        }

        function test_addButtonOpensTheCameraSelection() {
            const shell = makeShell()
            enterPreview(shell)
            shell.enableViewer = 4
            const tile = tileOf(shell, 3)
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            const add = child(tile, "addCameraButton")
            tryVerify(() => add.visible)
            mouseClick(add)
            compare(shell.viewer.selectCameraIndex, 3)
            verify(shell.viewer.isSelectCamera)
            compare(shell.viewer.selectedLoaction, "")
        }

        function test_previewHeaderButtons() {
            const shell = makeShell()
            enterPreview(shell)
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            verify(child(tile, "previewHeader").visible)
            compare(child(tile, "headerProfile").text, "Profile: Default / OSP")
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor", "Outdoor"], 1]))
            compare(tile.profileIndex, 1)
            compare(child(tile, "headerProfile").text, "Profile: Outdoor")
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor"], -1]))
            compare(child(tile, "headerProfile").text, "Profile: Default / OSP")

            mouseClick(child(tile, "editCameraButton"))
            compare(shell.viewer.selectedLoaction, "9-003c")
            compare(shell.viewer.selectCameraIndex, 0)
            verify(shell.viewer.isSelectCamera)

            fakeController.setResult("getFps", 5)
            tile.refreshFps()
            verify(!Qt.colorEqual(child(tile, "infoPanel").color, "transparent"))
            mouseClick(child(tile, "closeCameraButton"))
            compare(fakeController.callsOf("setCameraClose"), [[0]])
            verify(Qt.colorEqual(child(tile, "infoPanel").color, "transparent"))
        }

        function test_informationPanel_data() {
            return [
                { tag: "USB camera, all known", mipi: false, ids: true,
                  shown: { formatInfo: "Format: UYVY / 1280x720 / 30fps", speedInfo: "Speed: 5Gbit/s",
                           fpsInfo: "Stream Frame Rate: 29.5fps", productIdInfo: "Product ID: 0c45",
                           vendorIdInfo: "Vendor ID: 2560", uIdInfo: "UID: 42",
                           uvcVersionInfo: "UVC Version: 1.2", ispVersionInfo: "QAMS Version: 01.04" } },
                { tag: "MIPI camera, ids unknown", mipi: true, ids: false,
                  shown: { formatInfo: "Format: UYVY / 1280x720 / 30fps", fpsInfo: "Stream Frame Rate: 29.5fps" } },
            ]
        }
        function test_informationPanel(data) {
            const shell = makeShell()
            enterPreview(shell)
            const tile = tileOf(shell, 0)
            verify(fakeController.emitSignal("isMipiChanged", [0, data.mipi]))
            verify(fakeController.emitSignal("speedChanged", [0, "5Gbit/s"]))
            if (data.ids) {
                verify(fakeController.emitSignal("productIdChanged", [0, "0c45"]))
                verify(fakeController.emitSignal("vendorIdChanged", [0, "2560"]))
                verify(fakeController.emitSignal("uIdChanged", [0, "42"]))
                verify(fakeController.emitSignal("uVCVersionChanged", [0, "1.2"]))
                verify(fakeController.emitSignal("iSPVersionChanged", [0, "01.04"]))
            }
            stream(shell, 0, 30)
            fakeController.setResult("getFps", 29.5)
            tile.refreshFps()
            verify(child(tile, "infoPanel").visible)
            for (const name of ["formatInfo", "speedInfo", "fpsInfo", "productIdInfo", "vendorIdInfo", "uIdInfo",
                                "uvcVersionInfo", "ispVersionInfo"]) {
                const line = child(tile, name)
                compare(line.visible, data.shown[name] !== undefined, name)
                if (data.shown[name] !== undefined)
                    compare(line.text, data.shown[name])
            }
            // Without a display name the texts are empty.
            fakeController.setResult("getDeviceLocation", "7-7")
            verify(fakeController.emitSignal("cameraStatusChanged", [0, Utils.OP_CAM_STREAMING]))
            compare(child(tile, "formatInfo").text, "")
        }

        function test_informationPanelShape_data() {
            return [
                { tag: "one tile: a column beside the picture", split: 1, flat: true },
                { tag: "two tiles: a band above the picture", split: 2, flat: false },
                { tag: "four tiles: a column", split: 4, flat: true },
                { tag: "eight tiles: a band", split: 8, flat: false },
            ]
        }
        function test_informationPanelShape(data) {
            const shell = makeShell()
            enterPreview(shell)
            shell.enableViewer = data.split
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            compare(tile.isFlatMode, data.flat)
            const panel = child(tile, "infoPanel")
            const output = child(tile, "outputArea")
            if (data.flat) {
                compare(output.width, tile.width - 210)
                compare(output.height, tile.height - 4)
                compare(output.x + output.width, tile.width - 2)
                const pictureWidth = Math.min(output.width, output.height * 16 / 9)
                compare(panel.height, tile.height)
                fuzzyCompare(panel.width, (output.width - pictureWidth) / 2 + 208, 0.01)
            } else {
                compare(output.width, tile.width - 6)
                compare(output.height, tile.height - 140)
                const pictureHeight = Math.min(output.width * 9 / 16, output.height)
                compare(panel.width, tile.width)
                fuzzyCompare(panel.height, (output.height - pictureHeight) / 2 + 70, 0.01)
            }
            compare(panel.y + panel.height, tile.height)
        }

        function test_focusedTileForwardsItsState_data() {
            return [
                { tag: "product id", signal: "productIdChanged", args: ["0c45"], target: "productId", value: "0c45" },
                { tag: "speed", signal: "speedChanged", args: ["5Gbit/s"], target: "speed", value: "5Gbit/s" },
                { tag: "sensor version", signal: "iSPVersionChanged", args: ["01.04"], target: "ispVersion",
                  value: "01.04" },
                { tag: "MIPI", signal: "isMipiChanged", args: [true], target: "isMipi", value: true },
                { tag: "own camera", signal: "isOptavoCamChanged", args: [true, true], target: "controlISP",
                  value: true },
                { tag: "header", signal: "headerChanged", args: [["Product: QAMS"]], target: "header",
                  value: ["Product: QAMS"] },
                { tag: "formats into the settings panel", signal: "formatListChanged",
                  args: [{ "UYVY": { "1280 x 720": [{ "formatIdx": 1, "framerate": 60 }] } }], settings: "opFormatList",
                  check: value => value["UYVY"]["1280 x 720"][0].framerate === 60 },
                { tag: "on-sensor profile into the settings panel", signal: "ospProfileAvailableChanged", args: [true],
                  settings: "ospProfileAvailable", value: true },
            ]
        }
        function test_focusedTileForwardsItsState(data) {
            const shell = makeShell()
            shell.enableViewer = 4
            const read = () => data.target ? shell[data.target] : shell.settingsStack[data.settings]
            const before = JSON.stringify(read())
            verify(fakeController.emitSignal(data.signal, [1].concat(data.args)))
            compare(JSON.stringify(read()), before, "tile 1 is not focused")
            verify(fakeController.emitSignal(data.signal, [0].concat(data.args)))
            if (data.check)
                verify(data.check(read()))
            else
                compare(read(), data.value)
        }

        function test_plainTextNames() {
            const shell = makeShell()
            enterPreview(shell)
            const tile = tileOf(shell, 0)
            const list = { "id": [0], "name": ["<b>Cam</b> &amp; (/dev/video0)"], "location": ["9-003c"] }
            verify(fakeController.emitSignal("deviceListChanged", [list]))
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["<i>p</i>"], 0]))
            verify(fakeController.emitSignal("cameraStatusChanged", [0, Utils.OP_CAM_STREAMING]))
            for (const [name, text] of [["headerName", "<b>Cam</b> &amp; (/dev/video0)"],
                                        ["headerProfile", "Profile: <i>p</i>"]]) {
                const label = child(tile, name)
                compare(label.text, text)
                compare(label.textFormat, Text.PlainText)
            }
        }

        // The pop-out of `tile`, opened with the button of the current mode.
        function openPopOut(tile) {
            const button = child(tile, tile.previewMode ? "enlargeButton" : "popOutButton")
            tryVerify(() => button.visible)
            mouseClick(button)
            const popOut = tile.pipWindow
            verify(popOut, "no pop-out opened")
            tryCompare(popOut, "visible", true)
            return popOut
        }

        function test_popOutGeometry() {
            const shell = makeShell()
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            shell.viewer.height = 720
            const popOut = openPopOut(tile)
            const screenHeight = popOut.screen.height
            compare(popOut.width, 720)
            compare(popOut.height, Math.min(435, screenHeight - 60))
            // Window positions are whole pixels.
            fuzzyCompare(popOut.x, (shell.width - 720) / 2 + shell.x, 1)
            fuzzyCompare(popOut.y, Math.max(0, (shell.height - popOut.height) / 2 + shell.y), 1)
            compare(popOut.minimumWidth, 426)
            fuzzyCompare(popOut.minimumHeight, 426 * 9 / 16 + 30, 1)
            compare(popOut.title, "0.", "outside preview mode the title follows the devices dropdown")
            popOut.close()
            tryVerify(() => tile.pipWindow === null)
        }

        function test_popOutKeepsTheStatusItOpenedWith() {
            const shell = makeShell()
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            const popOut = openPopOut(tile)
            verify(child(tile, "pipScreen").visible)
            verify(!child(tile, "videoItem").visible)
            verify(!child(tile, "popOutButton").visible)
            compare(child(popOut.contentItem, "popOutVideoOutput").visible, true)
            verify(fakeController.emitSignal("cameraStatusChanged", [0, Utils.OP_CAM_STOP]))
            compare(popOut.itemCameraStatus, Utils.OP_CAM_STREAMING)
            verify(findChild(popOut.contentItem, "popOutStateScreen") === null)
            // A product id that names no camera shows its message there too.
            verify(fakeController.emitSignal("productIdChanged", [0, "0000"]))
            tryVerify(() => findChild(popOut.contentItem, "popOutStateScreen") !== null)
            popOut.close()
            tryVerify(() => tile.pipWindow === null)
        }

        function test_framesHandOver_data() {
            return [
                { tag: "default scene graph", software: false, call: "setVideoSink", own: "videoOutput",
                  other: "paintItem", popOwn: "popOutVideoOutput" },
                { tag: "software scene graph", software: true, call: "setImagePaintItem", own: "paintItem",
                  other: "videoOutput", popOwn: "popOutPaintItem" },
            ]
        }
        function test_framesHandOver(data) {
            fakeController.setResult("isSoftwareScene", data.software)
            const shell = makeShell()
            enterPreview(shell)
            const tile = tileOf(shell, 0)
            const own = child(tile, data.own)
            verify(findChild(tile, data.other) === null, "the other display path was built")
            const handle = item => data.software ? fakeController.addressOf(item) : item.videoSink
            // Each tile gave its own video item when it was built.
            const given = fakeController.callsOf(data.call).filter(args => args[0] === 0)
            compare(given.length, 1)
            verify(given[0][1] === handle(own))
            compare(fakeController.callsOf(data.software ? "setVideoSink" : "setImagePaintItem").length, 0)

            stream(shell, 0, 30)
            const popOut = openPopOut(tile)
            compare(popOut.title, "QAMS-AR0234 (/dev/video0)")
            const popOwn = child(popOut.contentItem, data.popOwn)
            let args = lastArgs(data.call)
            compare(args[0], 0)
            verify(args[1] === handle(popOwn), "the pop-out takes the frames")

            fakeController.clearCalls()
            let givenBackWhileOpen = null
            popOut.closing.connect(() => givenBackWhileOpen = fakeController.count(data.call))
            mouseClick(child(popOut.contentItem, "popOutCloseButton"))
            tryVerify(() => tile.pipWindow === null)
            compare(fakeController.callsOf(data.call).length, 1)
            args = lastArgs(data.call)
            compare(args[0], 0)
            verify(args[1] === handle(own), "the tile takes its frames back")
            verify(child(tile, "videoItem").visible)
            verify(!child(tile, "pipScreen").visible)
        }

        function test_enlargeActivatesAnOpenPopOut() {
            const shell = makeShell()
            enterPreview(shell)
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            const popOut = openPopOut(tile)
            // A second press raises the open window instead of opening another.
            mouseClick(child(tile, "enlargeButton"))
            verify(tile.pipWindow === popOut)
            mouseClick(child(tile, "pipButton"))
            tryVerify(() => tile.pipWindow === null)
        }

        function test_popOutKeys() {
            const shell = makeShell()
            const tile = tileOf(shell, 0)
            stream(shell, 0, 30)
            shell.viewer.height = 600
            const popOut = openPopOut(tile)
            popOut.requestActivate()
            tryVerify(() => popOut.active)
            keyClick(Qt.Key_F11)
            tryCompare(popOut, "visibility", Window.FullScreen)
            verify(!child(popOut.contentItem, "popOutTitleBar").visible)
            keyClick(Qt.Key_Escape)
            tryCompare(popOut, "visibility", Window.Windowed)
            verify(child(popOut.contentItem, "popOutTitleBar").visible)
            fuzzyCompare(popOut.height, Math.min(popOut.width * 9 / 16 + 30, popOut.screen.height), 1)
            keyClick(Qt.Key_Escape)
            tryVerify(() => tile.pipWindow === null)
        }
    }
}
