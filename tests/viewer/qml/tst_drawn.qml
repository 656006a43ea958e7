// What the user sees, read back from rendered pictures: every window and
// pop-up of the bundle, filled with realistic data (eight cameras with long
// names, every format list), at the main window's first size and at a full
// HD screen. In each picture every visible text is drawn in its colour,
// no text is cut (an elided one offers its whole text), no two controls
// overlap and every icon button's glyph stands out from what is behind it.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import com.korvalin.util 1.0
import "drawn.js" as Drawn

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        id: test
        name: "Drawn"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")

        readonly property var sizes: [[1125, 720], [1920, 1080]]
        readonly property var cameraNames: {
            const names = []
            for (let i = 0; i < 8; ++i)
                names.push("Optavo QAMS-AR0234 USB3 Global Shutter Camera-" + (i + 1) + " (/dev/video" + 2 * i + ")")
            return names
        }
        readonly property var cameras: ({
            "id": [0, 1, 2, 3, 4, 5, 6, 7],
            "name": cameraNames,
            "location": ["2-1.1", "2-1.2", "2-1.3", "2-1.4", "2-2.1", "2-2.2", "2-2.3", "2-2.4"]
        })
        readonly property var sevenProfiles: ["Indoor_daylight_profile", "Outdoor", "Night_low_light",
                                              "Warehouse_dock_3", "Lab_bench", "Line_scan_fast", "Default_copy"]
        readonly property var formats: {
            const sizes = ["3840 x 2160", "2560 x 1440", "1920 x 1200", "1920 x 1080", "1280 x 720", "640 x 480"]
            const rates = ["60", "30", "15", "5"]
            const map = {}
            let index = 0
            for (const format of ["MJPG", "UYVY", "YUY2", "NV12"]) {
                map[format] = {}
                for (const size of sizes)
                    map[format][size] = rates.map(rate => ({ "formatIdx": String(index++), "framerate": rate }))
            }
            return map
        }
        readonly property var firmwareManifest: ({
            "uvc_firmware": { "stable": ["u2"], "beta": ["u1"] },
            "uvc_firmware_pool": {
                "u2": { "version": "24.07.03.00", "date": "2024-07-03", "note": ["Faster start of the stream",
                        "Long exposure times at 4K"], "url": "http://127.0.0.1:9/u2.img" },
                "u1": { "version": "24.11.01.00-beta", "date": "2024-11-01", "note": ["Test build"],
                        "url": "http://127.0.0.1:9/u1.img" }
            },
            "isp_firmware": { "AR0234": { "stable": ["i1"], "beta": [] } },
            "isp_firmware_pool": {
                "i1": { "version": "24.07.01.00", "date": "2024-07-01", "note": ["Sharper edges"],
                        "url": "http://127.0.0.1:9/i1.bin" }
            }
        })

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getEnableViewer", 8)
            fakeController.setResult("getDeviceName", cameraNames[0])
            fakeController.setResult("getDeviceLocation", "2-1.1")
            fakeController.setResult("getDownloadPath", "/root/Downloads")
            fakeController.setResult("getImagePath", "/root/Pictures/OptavoViewer/with/a/long/folder/name")
            fakeController.setResult("getVideoPath", "/root/Videos/OptavoViewer")
            fakeController.setResult("getPreferredFormat", 0)
            fakeController.setResult("getImageFormat", 0)
            fakeController.setResult("isProfileAvailable", true)
            fakeController.setResult("getSettingValue", "")
            fakeController.setResult("getProfileNames", ["Indoor_daylight_profile", "Outdoor"])
            fakeController.setResult("getFps", 29.97)
            fakeController.setResult("getPreviewFps", 29.97)
            fakeController.setResult("getSDKVersion", "24.11.1")
        }

        // The main window at `size`, windowed, every tile streaming a camera
        // of ours with its whole state reported.
        function makeShell(size) {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            shell.showNormal()
            shell.width = size[0]
            shell.height = size[1]
            tryVerify(() => fakeController.count("getAutoRefresh") > 0)
            verify(fakeController.emitSignal("deviceListChanged", [cameras]))
            verify(fakeController.emitSignal("firmwareListChanged", [JSON.stringify(firmwareManifest)]))
            for (let i = 0; i < 8; ++i) {
                const report = [["formatListChanged", [i, formats]],
                                ["cameraFormatChanged", [i, false, "MJPG", 1920, 1080, 30]],
                                ["isOptavoCamChanged", [i, true, true]],
                                ["speedChanged", [i, "5Gbit/s"]],
                                ["productIdChanged", [i, "c113"]],
                                ["vendorIdChanged", [i, "2b03"]],
                                ["uIdChanged", [i, "99A1B2C3D4E5F6071829" + i]],
                                ["uVCVersionChanged", [i, "24.07.03.00"]],
                                ["iSPVersionChanged", [i, "24.07.01.00"]],
                                ["headerChanged", [i, ["2.1", "Module: AR0234 global shutter", "Lens: 2.8 mm"]]],
                                ["profilesNameChanged", [i, ["Indoor_daylight_profile", "Outdoor"], 0]],
                                ["cameraStatusChanged", [i, Utils.OP_CAM_STREAMING]]]
                for (const [name, args] of report)
                    verify(fakeController.emitSignal(name, args), name)
            }
            shell.devicesDropdown.currentIndex = 0
            return shell
        }

        function find(parent, name) {
            const item = findChild(parent, name)
            verify(item, name)
            return item
        }

        // Scrolls the flickable that holds `item` until the item is in view.
        function scrollTo(item) {
            for (let p = item.parent; p; p = p.parent) {
                if (p.contentY !== undefined && p.contentHeight !== undefined && p.contentItem !== undefined) {
                    const y = item.mapToItem(p.contentItem, 0, 0).y
                    const most = Math.max(0, p.contentHeight - p.height)
                    p.contentY = Math.min(most, Math.max(0, y - 40))
                    return
                }
            }
        }

        function openPopUp(dropdown) {
            scrollTo(dropdown)
            dropdown.popup.open()
            tryCompare(dropdown.popup, "opened", true)
            return dropdown.popup
        }

        function openChild(shell, loader) {
            loader.open()
            tryVerify(() => loader.item && loader.item.visible)
            return loader.item
        }

        // The pop-out window of the first tile, opened in `status` and made
        // `size` large, or as small as it goes (its picture keeps its ratio
        // inside).
        function openPopOut(shell, status, size) {
            verify(fakeController.emitSignal("cameraStatusChanged", [0, status]))
            const tile = shell.viewer.viewerItems.itemAt(0)
            verify(tile)
            tile.openPopOut("1." + cameraNames[0])
            const popOut = tile.pipWindow
            verify(popOut, "no pop-out opened")
            tryCompare(popOut, "visible", true)
            popOut.width = Math.max(size[0], popOut.minimumWidth)
            popOut.height = Math.max(size[1], popOut.minimumHeight)
            return popOut
        }

        function openIspSections(shell) {
            shell.settingsStack.uvcControlMode = false
            for (const name of ["ispExposureSection", "ispImageAdjustSection", "ispRegionSection"])
                find(shell.contentItem, name).expand = true
        }

        // The windows and pop-ups: each case opens one and answers the window
        // to look at and, for a pop-up, the part of it to check (what lies
        // under a pop-up is covered on purpose).
        function test_drawn_data() {
            const views = [
                { tag: "main window, Setting", open: (shell) => ({ window: shell }) },
                { tag: "main window, ISP controls", open: (shell) => {
                    openIspSections(shell)
                    return { window: shell }
                } },
                { tag: "main window, Tools", open: (shell) => {
                    shell.selectTab(find(shell.contentItem, "toolsTab"))
                    return { window: shell }
                } },
                { tag: "main window, one tile", open: (shell) => {
                    shell.selectTab(find(shell.contentItem, "simulationTab"))
                    shell.enableViewer = 1
                    return { window: shell }
                } },
                { tag: "main window, four tiles", open: (shell) => {
                    shell.selectTab(find(shell.contentItem, "simulationTab"))
                    shell.enableViewer = 4
                    return { window: shell }
                } },
                { tag: "main window, eight tiles", open: (shell) => {
                    shell.selectTab(find(shell.contentItem, "simulationTab"))
                    shell.enableViewer = 8
                    return { window: shell }
                } },
                { tag: "main window, camera list", open: (shell) => ({ window: shell, popup: openPopUp(shell.devicesDropdown) }) },
                { tag: "main window, profile list", open: (shell) => ({ window: shell, popup: openPopUp(shell.profileDropdown) }) },
                { tag: "main window, colour spaces", open: (shell) => ({ window: shell, popup: openPopUp(shell.colorSpaceDropdown) }) },
                { tag: "main window, resolutions", open: (shell) => ({ window: shell, popup: openPopUp(shell.resolutionDropdown) }) },
                { tag: "main window, frame rates", open: (shell) => ({ window: shell, popup: openPopUp(shell.fpsDropdown) }) },
                { tag: "main window, exposure unit", open: (shell) => {
                    openIspSections(shell)
                    return { window: shell, popup: openPopUp(find(shell.contentItem, "exposureUnit")) }
                } },
                { tag: "main window, filters", open: (shell) => {
                    openIspSections(shell)
                    return { window: shell, popup: openPopUp(find(shell.contentItem, "ispFilter").dropdown) }
                } },
                { tag: "main window, flick modes", open: (shell) => {
                    openIspSections(shell)
                    return { window: shell, popup: openPopUp(find(shell.contentItem, "ispFlick").dropdown) }
                } },
                { tag: "main window, grids", open: (shell) => {
                    openIspSections(shell)
                    return { window: shell, popup: openPopUp(find(find(shell.contentItem, "ispGrid"), "gridDropdown")) }
                } },
                { tag: "options", open: (shell) => ({ window: openChild(shell, shell.optionsLoader) }) },
                { tag: "options, languages", open: (shell) => {
                    const options = openChild(shell, shell.optionsLoader)
                    return { window: options, popup: openPopUp(find(options.contentItem, "languageDropdown")) }
                } },
                { tag: "options, preferred formats", open: (shell) => {
                    const options = openChild(shell, shell.optionsLoader)
                    return { window: options, popup: openPopUp(find(options.contentItem, "preferredFormatDropdown")) }
                } },
                { tag: "options, image formats", open: (shell) => {
                    const options = openChild(shell, shell.optionsLoader)
                    return { window: options, popup: openPopUp(find(options.contentItem, "imageFormatDropdown")) }
                } },
                { tag: "export", open: (shell) => ({ window: openChild(shell, shell.exportLoader) }) },
                { tag: "export, profiles", open: (shell) => {
                    const exporter = openChild(shell, shell.exportLoader)
                    return { window: exporter, popup: openPopUp(find(exporter.contentItem, "exportProfileDropdown")) }
                } },
                { tag: "export, seven profiles", open: (shell) => {
                    verify(fakeController.emitSignal("profilesNameChanged", [0, sevenProfiles, 0]))
                    const exporter = openChild(shell, shell.exportLoader)
                    return { window: exporter, popup: openPopUp(find(exporter.contentItem, "exportProfileDropdown")) }
                } },
                { tag: "report", open: (shell) => ({ window: openChild(shell, shell.reportLoader) }) },
                { tag: "about", open: (shell) => ({ window: openChild(shell, shell.aboutLoader) }) },
                { tag: "header reader", open: (shell) => ({ window: openChild(shell, shell.headerReaderLoader) }) },
                { tag: "UVC firmware", open: (shell) => ({ window: openChild(shell, shell.uvcFirmwareLoader) }) },
                { tag: "sensor firmware", open: (shell) => ({ window: openChild(shell, shell.sensorFirmwareLoader) }) },
                { tag: "service", open: (shell) => ({ window: openChild(shell, shell.serviceLoader) }) },
                { tag: "service, cameras", open: (shell) => {
                    const service = openChild(shell, shell.serviceLoader)
                    return { window: service, popup: openPopUp(find(service.contentItem, "cameraDropdown")) }
                } },
                { tag: "pop-out, streaming", open: (shell, size) => ({
                    window: openPopOut(shell, Utils.OP_CAM_STREAMING, size)
                }) },
                { tag: "pop-out, camera not found", open: (shell, size) => ({
                    window: openPopOut(shell, Utils.OP_CAM_STOP, size)
                }) },
                { tag: "pop-out, camera in use", open: (shell, size) => ({
                    window: openPopOut(shell, Utils.OP_CAM_OCCUPIED, size)
                }) },
                { tag: "pop-out at its smallest, camera not found", open: (shell) => ({
                    window: openPopOut(shell, Utils.OP_CAM_STOP, [0, 0])
                }) },
                { tag: "pop-out at its smallest, product without a camera", open: (shell) => {
                    verify(fakeController.emitSignal("productIdChanged", [0, "0000"]))
                    return { window: openPopOut(shell, Utils.OP_CAM_STREAMING, [0, 0]) }
                } },
                { tag: "alert", open: (shell) => ({
                    window: shell.viewer.openAlert("Unable to load the OptavoSDK.",
                                                   "The library libOptavoSDK.so.24 was not found in /usr/lib.")
                }) },
            ]
            const rows = []
            for (const size of sizes)
                for (const view of views)
                    rows.push({ tag: view.tag + " at " + size[0] + " x " + size[1], size: size, open: view.open })
            return rows
        }
        // The texts of a tile's header (camera name, profile) never lie over
        // its picture, with one, four and eight tiles, at both sizes and at
        // the window's smallest height: their boxes end above the picture's
        // top or left of its left edge, and with the picture drawn black
        // (the photo flash at full strength) no white of theirs shows inside
        // it outside the header's buttons. Too long for their room, they are
        // elided and offer their whole text.
        function test_tileHeaderClearOfThePicture_data() {
            const rows = []
            for (const size of [[1125, 720], [1920, 1080], [1125, 400]])
                for (const split of [1, 4, 8])
                    rows.push({ tag: split + " tile(s) at " + size[0] + " x " + size[1], size: size, split: split })
            return rows
        }
        function test_tileHeaderClearOfThePicture(data) {
            const shell = makeShell(data.size)
            shell.gridTool = 0
            shell.selectTab(find(shell.contentItem, "simulationTab"))
            shell.enableViewer = data.split
            const base = shell.contentItem
            const tiles = []
            for (let i = 0; i < data.split; ++i) {
                const tile = shell.viewer.viewerItems.itemAt(i)
                tryVerify(() => tile.visible && tile.width > 0, 2000, "tile " + i + " not shown")
                find(tile, "flash").opacity = 1
                tiles.push(tile)
            }
            waitForRendering(base)
            const picture = grabImage(base)
            const faults = []
            for (const tile of tiles) {
                const flash = find(tile, "flash")
                const p = flash.mapToItem(base, 0, 0, flash.width, flash.height)
                const shown = tile.mapToItem(base, 0, 0, tile.width, tile.height)
                const pictureRect = Drawn.intersect({ x: p.x, y: p.y, width: p.width, height: p.height },
                                                    { x: shown.x, y: shown.y, width: shown.width, height: shown.height })
                for (const name of ["headerName", "headerProfile"]) {
                    const text = find(tile, name)
                    verify(text.visible && text.text.length > 0, tile.objectName + " " + name + " not shown")
                    const r = text.mapToItem(base, 0, 0, text.width, text.height)
                    const letters = Drawn.textRect({ item: text, rect: { x: r.x, y: r.y, width: r.width,
                                                                          height: r.height } })
                    const over = Drawn.intersect(letters, pictureRect)
                    if (over.width > 0.5 && over.height > 0.5)
                        faults.push(tile.objectName + " " + name + " \"" + text.text + "\" lies over the picture by "
                                    + Math.round(over.width) + " x " + Math.round(over.height) + " px (its box ends at y "
                                    + Math.round(letters.y + letters.height) + ", the picture starts at y "
                                    + Math.round(pictureRect.y) + ")")
                    if (text.truncated && text.showsWholeText !== true)
                        faults.push(tile.objectName + " " + name + " elided without its whole text")
                }
                // White inside the black picture, the buttons left out (1 px
                // in from the picture's edges, where the tile's frame may
                // blend in).
                const buttons = ["enlargeButton", "editCameraButton", "closeCameraButton"].map(name => {
                    const b = find(tile, name)
                    const r = b.mapToItem(base, 0, 0, b.width, b.height)
                    return { x: r.x - 1, y: r.y - 1, width: r.width + 2, height: r.height + 2 }
                })
                let white = 0
                const x0 = Math.ceil(pictureRect.x) + 1, x1 = Math.floor(pictureRect.x + pictureRect.width) - 1
                const y0 = Math.ceil(pictureRect.y) + 1, y1 = Math.floor(pictureRect.y + pictureRect.height) - 1
                for (let y = y0; y < y1; ++y) {
                    for (let x = x0; x < x1; ++x) {
                        if (buttons.some(b => x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height))
                            continue
                        const c = picture.pixel(x, y)
                        if (c.r > 0.9 && c.g > 0.9 && c.b > 0.9)
                            ++white
                    }
                }
                if (white > 0)
                    faults.push(tile.objectName + ": " + white + " white text pixels inside its picture")
            }
            if (faults.length > 0) {
                picture.save("drawn-header-" + data.tag.replace(/[^A-Za-z0-9]+/g, "_") + ".png")
                fail(faults.join("\n"))
            }
        }

        // The save dialogs (the toolkit's own dialog here) say "Save" on
        // their accept button, not "Open".
        function test_saveDialogsSaySave_data() {
            return [
                { tag: "report", dialog: (shell) => shell.exportReportDialog },
                { tag: "profile export", dialog: (shell) => find(openChild(shell, shell.exportLoader).contentItem,
                                                                 "exportSaveDialog") },
                { tag: "firmware download", dialog: (shell) => find(openChild(shell, shell.uvcFirmwareLoader).contentItem,
                                                                    "saveDialog") },
            ]
        }
        function test_saveDialogsSaySave(data) {
            const shell = makeShell(sizes[1])
            const dialog = data.dialog(shell)
            dialog.open()
            tryCompare(dialog, "visible", true)
            // The texts of the buttons in pop-ups (the dialog is one).
            function buttonTexts(item, found, inPopUp) {
                if (!item || !item.visible)
                    return found
                inPopUp = inPopUp || String(item).indexOf("QQuickPopupItem") === 0
                if (inPopUp && typeof item.text === "string" && item.clicked !== undefined
                        && item.checkable !== undefined)
                    found.push(item.text)
                for (let i = 0; i < item.children.length; ++i)
                    buttonTexts(item.children[i], found, inPopUp)
                return found
            }
            let texts = []
            tryVerify(() => {
                texts = buttonTexts(shell.contentItem, [], false)
                return texts.indexOf("Save") !== -1 || texts.indexOf("Open") !== -1
            }, 5000, "no accept button found")
            verify(texts.indexOf("Save") !== -1, "buttons: " + texts)
            verify(texts.indexOf("Open") === -1, "buttons: " + texts)
            dialog.reject()
        }

        // A list view makes the rows just past its end in the background: such
        // a row is a visible child at the top of the list before the view
        // places it, and is not drawn there. The check passes over it, and
        // still finds two placed controls that lie on each other.
        function test_rowsInTheMakingAreNotChecked() {
            const list = createTemporaryQmlObject('import QtQuick; import QtQuick.Controls; ListView {'
                + ' width: 180; height: 140; clip: true; model: 12;'
                + ' delegate: ItemDelegate { required property int index; width: 180; height: 28;'
                + ' text: "Row " + index; background: Rectangle { color: index >= 5 ? "red" : "white" }'
                // Each row takes long to make, so that making one in the
                // background spans frames.
                + ' Item { property int made: { const end = Date.now() + 40; while (Date.now() < end); return 1 } } } }',
                root)
            let unplaced = null
            tryVerify(() => {
                const rows = list.contentItem.children
                for (let i = 0; i < rows.length; ++i)
                    if (rows[i].index >= 5 && rows[i].visible && list.itemAtIndex(rows[i].index) !== rows[i])
                        unplaced = rows[i]
                return unplaced !== null
            }, 20000, "no row seen before the list placed it")
            verify(unplaced.y < 28, "a row in the making lies at " + unplaced.y)
            verify(unplaced.index >= 5)
            const at = unplaced.mapToItem(root, 90, 14)
            const picture = grabImage(root)
            // What is drawn there is the first row (white), not the red one.
            verify(Drawn.near(picture.pixel(at.x, at.y), Qt.rgba(1, 1, 1, 1), 0.1),
                   "drawn at the row in the making: " + picture.pixel(at.x, at.y))
            const faults = Drawn.faults(picture, root, list).filter(f => f.indexOf("overlap") !== -1)
            compare(faults, [])
            // Two placed rows on each other are a fault.
            list.itemAtIndex(1).y = list.itemAtIndex(0).y
            const overlapping = Drawn.faults(grabImage(root), root, list).filter(f => f.indexOf("overlap") !== -1)
            verify(overlapping.length > 0, "rows on each other not found")
        }

        // The options window's folder field, a long path in a short box: it
        // is drawn as the path's start and end with an ellipsis between
        // (as a text the toolkit elides in the middle, laid out on its own,
        // is drawn), and shows the whole path while the pointer is on it.
        function test_folderFieldElidesInTheMiddle_data() {
            return sizes.map(size => ({ tag: size[0] + " x " + size[1], size: size }))
        }
        function test_folderFieldElidesInTheMiddle(data) {
            const shell = makeShell(data.size)
            const options = openChild(shell, shell.optionsLoader)
            const field = find(options.contentItem, "imageFolderLine").folderField
            const path = "/root/Pictures/OptavoViewer/with/a/long/folder/name"
            compare(field.text, path)
            const metrics = createTemporaryQmlObject(
                'import QtQuick; TextMetrics { font.family: "Arial"; font.pixelSize: 13 }', root)
            metrics.text = path
            metrics.elide = Qt.ElideMiddle
            metrics.elideWidth = field.width - 10
            const shown = metrics.elidedText
            verify(shown.indexOf("\u2026") > 0 && shown.startsWith("/root/") && shown.endsWith("/name"), shown)
            const reference = createTemporaryQmlObject(
                'import QtQuick; Rectangle { width: ' + field.width + '; height: ' + field.height
                + '; color: "#B6CCD9"; border.width: 1; border.color: "#003A66";'
                + ' Text { anchors.fill: parent; leftPadding: 5; rightPadding: 5; verticalAlignment: Text.AlignVCenter;'
                + ' textFormat: Text.PlainText; font.family: "Arial"; font.pixelSize: 13; color: "#003A66" } }', root)
            reference.children[0].text = shown
            waitForRendering(reference)
            waitForRendering(options.contentItem)
            const drawn = grabImage(options.contentItem)
            const at = field.mapToItem(options.contentItem, 0, 0)
            const expected = grabImage(reference)
            compare(expected.width, field.width)
            let differing = 0
            for (let y = 0; y < expected.height; ++y)
                for (let x = 0; x < expected.width; ++x)
                    if (!Drawn.near(drawn.pixel(at.x + x, at.y + y), expected.pixel(x, y), 0.1))
                        ++differing
            if (differing > expected.width * expected.height / 100) {
                drawn.save("drawn-folder-field.png")
                expected.save("expected-folder-field.png")
                fail(differing + " pixels of the folder field differ from \"" + shown + "\" drawn")
            }
            // The whole path on hover.
            mouseMove(field, field.width / 2, field.height / 2)
            tryVerify(() => {
                const tip = findChild(field, "folderText")
                return tip && tip.ToolTip.visible && tip.ToolTip.text === path
            }, 5000, "no tool tip with the whole path")
            options.close()
        }

        function test_drawn(data) {
            const shell = makeShell(data.size)
            const view = data.open(shell, data.size)
            const win = view.window
            verify(win)
            waitForRendering(win.contentItem)
            if (view.popup) {
                tryCompare(view.popup, "opened", true)
                // A list shows five rows or all; a window that grows for it
                // takes its new size first, and rows on their way out have
                // gone (rows that stay on each other are reported below).
                const least = Math.min(view.popup.parent.count, 5)
                for (const end = Date.now() + waitLimit(20000);
                     Date.now() < end && (Drawn.wholeRows(win.contentItem, view.popup).length < least
                                          || !Drawn.rowsApart(win.contentItem, view.popup));)
                    wait(50)
                waitForRendering(win.contentItem)
            }
            const picture = grabImage(win.contentItem)
            const scope = view.popup ? view.popup.contentItem : win.contentItem
            const faults = Drawn.faults(picture, win.contentItem, scope)
            if (view.popup)
                faults.push(...Drawn.listFaults(picture, win.contentItem, view.popup, 5))
            if (faults.length > 0) {
                picture.save("drawn-" + data.tag.replace(/[^A-Za-z0-9]+/g, "_") + ".png")
                fail(faults.join("\n"))
            }
            if (win !== shell)
                win.close()
        }
    }
}
