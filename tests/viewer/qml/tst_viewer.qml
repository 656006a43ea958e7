// The video area in the main window against the fake controller: the grid
// of tiles and its splits, the photo and record buttons with the recording
// clock, the "Available Camera" pop-up and the alert windows.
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
        name: "Viewer"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")
        readonly property var cameras: ({
            "id": [0, 1, 2],
            "name": ["Cam A (/dev/video0)", "Cam B (/dev/video2)", "<b>Cam C</b> &amp; (/dev/video4)"],
            "location": ["1-1", "1-2", "1-3"]
        })

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getEnableViewer", 4)
            fakeController.setResult("getProfileNames", ["Indoor", "Outdoor"])
            fakeController.setResult("isProfileAvailableWithDeviceName", true)
        }

        function makeShell() {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            verify(fakeController.emitSignal("deviceListChanged", [cameras]))
            return shell
        }

        function item(shell, name) {
            const found = findChild(shell.contentItem, name)
            verify(found, name)
            return found
        }

        // Clicks an item once the positioners have placed it.
        function clickItem(shell, name) {
            for (const positioner of ["captureRow", "splitButtons", "selectionColumn", "deviceGrid", "profileColumn",
                                      "profileGrid"])
                waitForItemPolished(item(shell, positioner))
            mouseClick(item(shell, name))
        }

        // A streaming camera of the given format on the focused tile.
        function streaming(shell, format, width, height) {
            const colorSpace = shell.colorSpaceDropdown
            colorSpace.model = ["MJPG", "YUY2", "NV12"]
            colorSpace.currentIndex = colorSpace.model.indexOf(format)
            shell.resolutionWidth = width
            shell.resolutionHeight = height
            shell.cameraStatus = Utils.OP_CAM_STREAMING
        }

        function test_captureButtonsFollowTheCamera_data() {
            return [
                { tag: "YUY2 4096 x 2304 (9437184 pixels) records", format: "YUY2", w: 4096, h: 2304,
                  photo: true, record: true },
                { tag: "YUY2 4096 x 2305 is refused", format: "YUY2", w: 4096, h: 2305, photo: true, record: false },
                { tag: "NV12 above the bound is refused", format: "NV12", w: 8192, h: 4096, photo: true, record: false },
                { tag: "MJPG at any size records", format: "MJPG", w: 8192, h: 8192, photo: true, record: true },
                { tag: "not streaming", format: "MJPG", w: 640, h: 480, status: Utils.OP_CAM_STOP,
                  photo: false, record: false },
                { tag: "loading", format: "MJPG", w: 640, h: 480, status: Utils.OP_CAM_LOADING,
                  photo: false, record: false },
                { tag: "no camera listed", format: "MJPG", w: 640, h: 480, empty: true, photo: false, record: false },
            ]
        }
        function test_captureButtonsFollowTheCamera(data) {
            const shell = makeShell()
            streaming(shell, data.format, data.w, data.h)
            if (data.status !== undefined)
                shell.cameraStatus = data.status
            if (data.empty)
                verify(fakeController.emitSignal("deviceListChanged", [{ "id": [], "name": [], "location": [] }]))
            compare(item(shell, "photoButton").disable, !data.photo)
            compare(item(shell, "recordButton").disable, !data.record)
        }

        function test_recordingClock_data() {
            return [
                { tag: "59 s", seconds: 59, text: "00:00:59" },
                { tag: "3661 s", seconds: 3661, text: "01:01:01" },
                { tag: "hours are not capped", seconds: 360000, text: "100:00:00" },
            ]
        }
        function test_recordingClock(data) {
            const shell = makeShell()
            streaming(shell, "MJPG", 1920, 1080)
            const record = item(shell, "recordButton")
            const clock = item(shell, "recordClock")
            waitForItemPolished(item(shell, "captureRow"))
            const timer = shell.viewer.recordTimer
            mouseClick(record)
            verify(shell.isCameraRecord)
            verify(record.isSelected)
            verify(timer.running)
            compare(timer.interval, 1000)
            compare(fakeController.count("takeVideo"), 1)
            verify(clock.visible)
            compare(clock.text, "00:00:00")
            shell.recordTime = data.seconds - 1
            timer.triggered()
            compare(shell.recordTime, data.seconds)
            compare(clock.text, data.text)
            // The clock's right edge is 60 px beyond the button's.
            compare(clock.mapToItem(null, clock.width, 0).x, record.mapToItem(null, record.width, 0).x + 60)

            mouseClick(record)
            verify(!shell.isCameraRecord)
            verify(!timer.running)
            verify(!clock.visible)
            compare(clock.text, data.text)
            compare(fakeController.count("stopTakeVideo"), 1)
            // The next recording starts from zero.
            mouseClick(record)
            compare(shell.recordTime, 0)
            compare(clock.text, "00:00:00")
        }

        function test_recordingEndsWhenTheCameraStops_data() {
            return [
                { tag: "the focused camera stops", signal: "cameraStatusChanged", args: [0, Utils.OP_CAM_STOP],
                  stops: true, stopCalls: 1 },
                { tag: "the focused camera times out", signal: "cameraStatusChanged", args: [0, Utils.OP_CAM_TIMEOUT],
                  stops: true, stopCalls: 1 },
                { tag: "another camera stops", signal: "cameraStatusChanged", args: [1, Utils.OP_CAM_STOP],
                  stops: false, stopCalls: 0 },
                { tag: "the focused camera streams on", signal: "cameraStatusChanged",
                  args: [0, Utils.OP_CAM_STREAMING], stops: false, stopCalls: 0 },
                // The engine has ended the recording already.
                { tag: "recordBroke", signal: "recordBroke", args: [], stops: true, stopCalls: 0 },
            ]
        }
        function test_recordingEndsWhenTheCameraStops(data) {
            const shell = makeShell()
            streaming(shell, "YUY2", 1280, 720)
            clickItem(shell, "recordButton")
            verify(shell.isCameraRecord)
            verify(fakeController.emitSignal(data.signal, data.args))
            compare(shell.isCameraRecord, !data.stops)
            compare(shell.viewer.recordTimer.running, !data.stops)
            compare(item(shell, "recordClock").visible, !data.stops)
            compare(fakeController.count("stopTakeVideo"), data.stopCalls)
        }

        function test_photoFlashesEveryStreamingTile() {
            const shell = makeShell()
            streaming(shell, "MJPG", 1280, 720)
            const tiles = shell.viewer.viewerItems
            tiles.itemAt(0).itemCameraStatus = Utils.OP_CAM_STREAMING
            tiles.itemAt(2).itemCameraStatus = Utils.OP_CAM_STREAMING
            tiles.itemAt(3).itemCameraStatus = Utils.OP_CAM_TIMEOUT
            clickItem(shell, "photoButton")
            compare(fakeController.count("takePhoto"), 1)
            for (let i = 0; i < tiles.count; ++i) {
                const flashing = i === 0 || i === 2
                compare(tiles.itemAt(i).seqanimation.running, flashing, "tile " + i)
                compare(tiles.itemAt(i).seqanimation1.running, flashing, "tile " + i)
            }
        }

        function test_recordButtonHiddenInPreview() {
            const shell = makeShell()
            clickItem(shell, "simulationTab")
            verify(!item(shell, "recordButton").visible)
            verify(item(shell, "photoButton").visible)
            verify(item(shell, "splitButtons").visible)
            compare(item(shell, "captureRow").width, 55)
            clickItem(shell, "settingTab")
            verify(item(shell, "recordButton").visible)
            verify(!item(shell, "splitButtons").visible)
        }

        // The chosen split stands out from the others as drawn: the mean
        // colour of its button against each other button's, at least 3:1.
        function test_chosenSplitIsClearlyShown_data() {
            return [{ tag: "1", split: 1 }, { tag: "2", split: 2 }, { tag: "4", split: 4 }, { tag: "8", split: 8 }]
        }
        function test_chosenSplitIsClearlyShown(data) {
            const shell = makeShell()
            shell.showNormal()
            shell.width = 1125
            shell.height = 720
            clickItem(shell, "simulationTab")
            shell.enableViewer = data.split
            mouseMove(shell.contentItem, 1, shell.height / 2)
            waitForRendering(shell.contentItem)
            const picture = grabImage(shell.contentItem)
            function mean(button) {
                const at = button.mapToItem(shell.contentItem, 0, 0)
                let r = 0, g = 0, b = 0, n = 0
                for (let y = Math.ceil(at.y); y < at.y + button.height; ++y)
                    for (let x = Math.ceil(at.x); x < at.x + button.width; ++x) {
                        const p = picture.pixel(x, y)
                        r += p.r; g += p.g; b += p.b; ++n
                    }
                return { r: r / n, g: g / n, b: b / n }
            }
            function luminance(c) {
                const linear = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
                return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
            }
            const chosen = luminance(mean(item(shell, "splitButton" + data.split)))
            for (const other of [1, 2, 4, 8].filter(split => split !== data.split)) {
                const shown = luminance(mean(item(shell, "splitButton" + other)))
                const ratio = (Math.max(chosen, shown) + 0.05) / (Math.min(chosen, shown) + 0.05)
                verify(ratio >= 3, "split " + data.split + " against " + other + ": " + ratio.toFixed(2) + ":1")
            }
        }

        // Position of each tile in the grid (column, row; null when hidden).
        function test_gridLayout_data() {
            return [
                { tag: "1", split: 1, cells: [[0, 0]] },
                { tag: "2", split: 2, cells: [[0, 0], [1, 0]] },
                { tag: "4", split: 4, cells: [[0, 0], [1, 0], [0, 1], [1, 1]] },
                { tag: "8", split: 8, cells: [[0, 0], [1, 0], [2, 0], [3, 0], [0, 1], [1, 1], [2, 1], [3, 1]] },
            ]
        }
        function test_gridLayout(data) {
            const shell = makeShell()
            clickItem(shell, "simulationTab")
            shell.enableViewer = data.split
            const grid = item(shell, "viewerGrid")
            compare(grid.y, 47)
            compare(grid.height, shell.height - 120)
            const columns = data.split === 8 ? 4 : 2
            const usedColumns = Math.min(columns, data.split)
            const rows = Math.ceil(data.split / columns)
            const width = (grid.width - 5 * (usedColumns - 1)) / usedColumns
            const height = (grid.height - 5 * (rows - 1)) / rows
            const tiles = shell.viewer.viewerItems
            waitForItemPolished(grid)
            for (let i = 0; i < 8; ++i) {
                const tile = tiles.itemAt(i)
                compare(tile.visible, i < data.split, "tile " + i)
                if (i >= data.split)
                    continue
                fuzzyCompare(tile.x, data.cells[i][0] * (width + 5), 1, "x of tile " + i)
                fuzzyCompare(tile.y, data.cells[i][1] * (height + 5), 1, "y of tile " + i)
                fuzzyCompare(tile.width, width, 1, "width of tile " + i)
                fuzzyCompare(tile.height, height, 1, "height of tile " + i)
                verify(tile.clip)
            }
        }

        function test_hiddenTilesCloseTheirCameras_data() {
            return [
                { tag: "split 4 to 1", from: 4, action: "splitButton1", closed: [[1], [2], [3]], split: 1 },
                { tag: "split 8 to 2", from: 8, action: "splitButton2", closed: [[2], [3], [4], [5], [6], [7]], split: 2 },
                { tag: "split 2 to 8 closes none", from: 2, action: "splitButton8", closed: [], split: 8 },
                { tag: "leaving Simulation", from: 8, action: "settingTab",
                  closed: [[1], [2], [3], [4], [5], [6], [7]], split: 1 },
            ]
        }
        function test_hiddenTilesCloseTheirCameras(data) {
            const shell = makeShell()
            clickItem(shell, "simulationTab")
            clickItem(shell, "splitButton" + data.from)
            shell.currentFocusViewer = 1
            fakeController.clearCalls()
            clickItem(shell, data.action)
            compare(fakeController.callsOf("setCameraClose"), data.closed)
            compare(shell.enableViewer, data.split)
            compare(shell.currentFocusViewer, 0)
            if (data.action !== "settingTab") {
                compare(fakeController.callsOf("setEnableViewer"), [[data.split]])
                for (const split of [1, 2, 4, 8])
                    compare(item(shell, "splitButton" + split).isSelected, split === data.split, "split " + split)
            }
        }

        // Opens the pop-up for `tile` as the tiles' add (no location) or
        // edit button (the tile's location) does.
        function openSelection(shell, tile, location) {
            shell.viewer.selectedLoaction = location
            shell.viewer.selectCameraIndex = tile
            shell.viewer.isSelectCamera = true
            const popup = item(shell, "cameraSelection")
            verify(popup.visible)
            return popup
        }

        // Camera B shown on tile 1.
        function cameraBOnTileOne(shell) {
            const tile = shell.viewer.viewerItems.itemAt(1)
            tile.deviceLocation = "1-2"
            const locations = shell.viewer.selectedDeviceLocationList.slice()
            locations[1] = "1-2"
            shell.viewer.selectedDeviceLocationList = locations
            return tile
        }

        function test_deviceRows_data() {
            return [
                { tag: "tile 0 (add): B is shown elsewhere", tile: 0, location: "", disabled: [false, true, false],
                  checked: [false, false, false], chosen: -1 },
                { tag: "tile 1 (edit): its own camera", tile: 1, location: "1-2", disabled: [false, false, false],
                  checked: [false, true, false], chosen: 1 },
            ]
        }
        function test_deviceRows(data) {
            const shell = makeShell()
            cameraBOnTileOne(shell)
            const popup = openSelection(shell, data.tile, data.location)
            for (let row = 0; row < 3; ++row) {
                const radio = item(shell, "deviceRow" + row)
                compare(radio.text, cameras.name[row])
                compare(radio.disable, data.disabled[row], "disabled row " + row)
                compare(radio.checked, data.checked[row], "checked row " + row)
            }
            compare(popup.deviceGrid.selected, data.chosen)
            compare(item(shell, "profileBox").visible, data.chosen !== -1)
            compare(item(shell, "confirmSelection").enabled, data.chosen !== -1)
            // A click on a camera shown on another tile changes nothing.
            clickItem(shell, "deviceRow1")
            compare(popup.deviceGrid.selected, data.chosen)
            // A free camera can be chosen; its stored profiles are listed.
            fakeController.clearCalls()
            clickItem(shell, "deviceRow2")
            compare(shell.viewer.selectedLoaction, "1-3")
            compare(popup.deviceGrid.selected, 2)
            compare(fakeController.callsOf("getProfileNames"), [[2]])
            verify(item(shell, "deviceRow2").checked)
            verify(!item(shell, "deviceRow1").checked)
            compare(item(shell, "profileRow1").text, "Outdoor")
        }

        function test_profileChoiceOnOpening_data() {
            return [
                { tag: "own camera starts on the tile's profile", profileIndex: 1, row: -1, selected: 1 },
                { tag: "own camera without a profile", profileIndex: -1, row: -1, selected: -1 },
                { tag: "another camera starts on Default / OSP", profileIndex: 1, row: 2, selected: -1 },
            ]
        }
        function test_profileChoiceOnOpening(data) {
            const shell = makeShell()
            const tile = cameraBOnTileOne(shell)
            tile.profileIndex = data.profileIndex
            const popup = openSelection(shell, 1, "1-2")
            if (data.row !== -1)
                clickItem(shell, "deviceRow" + data.row)
            compare(popup.profileBox.selected, data.selected)
            compare(item(shell, "defaultProfile").checked, data.selected === -1)
            compare(item(shell, "profileRow1").checked, data.selected === 1)
        }

        function test_unavailableProfilesAreDisabled() {
            fakeController.setResult("isProfileAvailableWithDeviceName", false)
            const shell = makeShell()
            cameraBOnTileOne(shell)
            const popup = openSelection(shell, 1, "1-2")
            verify(item(shell, "profileRow0").disable)
            clickItem(shell, "profileRow0")
            compare(popup.profileBox.selected, -1)
            compare(fakeController.callsOf("isProfileAvailableWithDeviceName")[0], [1, 0])
        }

        function test_confirm_data() {
            return [
                { tag: "own camera, Default / OSP, no on-sensor profile", row: -1, profile: -1, osp: false,
                  calls: [["setUVCDefault", [1]], ["setISPDefault", [1]]], reset: true },
                { tag: "own camera, Default / OSP, on-sensor profile", row: -1, profile: -1, osp: true,
                  calls: [["activateOSPProfile", [1]]], reset: true },
                { tag: "own camera, stored profile", row: -1, profile: 1, osp: false,
                  calls: [["activateProfileWithCameraIndex", [1, 1]]], reset: false },
                { tag: "another camera, stored profile", row: 2, profile: 0, osp: false,
                  calls: [["setDeviceWithProfile", [1, 2, 0]]], reset: false },
                { tag: "another camera, Default / OSP", row: 0, profile: -1, osp: true,
                  calls: [["setDeviceWithProfile", [1, 0, -1]]], reset: false },
            ]
        }
        function test_confirm(data) {
            const shell = makeShell()
            const tile = cameraBOnTileOne(shell)
            tile.ospProfileAvailable = data.osp
            tile.profileIndex = 0
            tile.profileName = "Indoor"
            shell.devicesDropdown.currentIndex = 1
            const popup = openSelection(shell, 1, "1-2")
            if (data.row !== -1)
                clickItem(shell, "deviceRow" + data.row)
            clickItem(shell, data.profile === -1 ? "defaultProfile" : "profileRow" + data.profile)
            fakeController.clearCalls()
            clickItem(shell, "confirmSelection")
            const watched = ["setUVCDefault", "setISPDefault", "activateOSPProfile", "activateProfileWithCameraIndex",
                             "setDeviceWithProfile", "setCameraClose"]
            const calls = fakeController.calls().filter(call => watched.indexOf(call.name) !== -1)
                .map(call => [call.name, call.args])
            compare(calls, data.calls)
            compare(tile.profileIndex, data.reset ? -1 : 0)
            compare(tile.profileName, data.reset ? "" : "Indoor")
            verify(!shell.viewer.isSelectCamera)
            verify(!popup.visible)
            compare(popup.profileBox.selected, -1)
            compare(popup.deviceGrid.selected, -1)
            compare(shell.viewer.selectedLoaction, "")
            // Only tile 0 moves the settings panel's devices dropdown.
            compare(shell.devicesDropdown.currentIndex, 1)
        }

        // Tile 0 is the pop-up's first tile (its index never changes to
        // name it): its own camera opens with the tile's profile chosen, and
        // "Default / OSP" confirmed resets it.
        function test_ownCameraOfTileZero() {
            const shell = makeShell()
            const tile = shell.viewer.viewerItems.itemAt(0)
            tile.deviceLocation = "1-2"
            tile.profileIndex = 1
            tile.profileName = "Outdoor"
            fakeController.setResult("getProfileNames", ["Indoor", "Outdoor"])
            const popup = openSelection(shell, 0, "1-2")
            compare(popup.tile, tile)
            compare(popup.profileBox.selected, 1)
            clickItem(shell, "defaultProfile")
            fakeController.clearCalls()
            clickItem(shell, "confirmSelection")
            compare(fakeController.callsOf("setUVCDefault"), [[0]])
            compare(fakeController.callsOf("setISPDefault"), [[0]])
            compare(tile.profileIndex, -1)
            compare(tile.profileName, "")
            verify(!popup.visible)
        }

        function test_confirmOnTileZeroSelectsTheDevice() {
            const shell = makeShell()
            shell.devicesDropdown.currentIndex = -1
            openSelection(shell, 0, "")
            clickItem(shell, "deviceRow2")
            clickItem(shell, "confirmSelection")
            compare(fakeController.callsOf("setDeviceWithProfile"), [[0, 2, -1]])
            compare(shell.devicesDropdown.currentIndex, 2)
        }

        function test_closeButtonForgetsTheChoice() {
            const shell = makeShell()
            cameraBOnTileOne(shell)
            const popup = openSelection(shell, 1, "1-2")
            clickItem(shell, "profileRow1")
            clickItem(shell, "cameraSelectionClose")
            verify(!shell.viewer.isSelectCamera)
            compare(shell.viewer.selectedLoaction, "")
            compare(popup.prevDeviceLocation, "")
            compare(popup.profileList, [])
            compare(popup.deviceGrid.selected, -1)
            const watched = ["setUVCDefault", "setISPDefault", "activateOSPProfile", "activateProfileWithCameraIndex",
                             "setDeviceWithProfile"]
            compare(fakeController.calls().filter(call => watched.indexOf(call.name) !== -1), [])
        }

        function test_everyAlertOpensItsOwnWindow() {
            const shell = makeShell()
            verify(fakeController.emitSignal("alert", ["First", "The first alert."]))
            verify(fakeController.emitSignal("alert", ["<b>Second</b>", "The second alert."]))
            const titles = []
            for (let i = 0; i < 2; ++i) {
                const alert = findChild(shell, "alertWindow")
                verify(alert, "alert " + i)
                tryCompare(alert, "visible", true)
                compare(alert.width, 530)
                compare(alert.title, "")
                fuzzyCompare(alert.x + alert.width / 2, shell.x + shell.width / 2, 1)
                fuzzyCompare(alert.y + alert.height / 2, shell.y + shell.height / 2, 1)
                titles.push(alert.titleText)
                alert.close()
                tryVerify(() => findChild(shell, "alertWindow") !== alert, 20000)
            }
            compare(titles.sort(), ["<b>Second</b>", "First"])
            verify(!findChild(shell, "alertWindow"))
        }
    }
}
