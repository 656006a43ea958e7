// The tools panel and the small windows it opens, in the main window against
// the fake controller: the mirrored dropdowns, the status and firmware
// sections, the log view, the "File" and "Help" rows, the options, export,
// report and about windows and the header reader. Links the user interface
// opens are caught by the probe, never handed to the desktop.
import QtQuick
import QtQuick.Window
import QtTest
import com.korvalin.util 1.0
import "qrc:/qml/MailLink.js" as MailLink

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        id: test
        name: "Tools"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")
        readonly property var twoCameras: ({ "id": [4, 7], "name": ["Cam A (/dev/video0)", "Cam B (/dev/video2)"],
                                             "location": ["1-1", "1-2"] })

        function initTestCase() {
            fakeController.catchUrls(["http", "https", "mailto", "file"])
        }

        function init() {
            fakeController.clearCalls()
            fakeController.clearOpenedUrls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getDownloadPath", "/root/Downloads")
            fakeController.setResult("getPreferredFormat", 0)
            fakeController.setResult("getImageFormat", 0)
            fakeController.setResult("isProfileAvailable", false)
            fakeController.setResult("getSettingValue", "")
        }

        // The main window, tall enough for every section of the panel, with
        // the "Tools" tab selected.
        function makeShell() {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            shell.showNormal()
            shell.height = 1400
            // Selected as its click does, but without a click that the
            // test's first click would join into a double click.
            shell.selectTab(find(shell, "toolsTab"))
            tryCompare(find(shell, "toolsPanel"), "visible", true)
            return shell
        }

        // The shell with a streaming camera of ours selected in the settings
        // panel, whose profile controls (and so the panel's mirrors of them)
        // are then enabled.
        function makeLiveShell() {
            const shell = makeShell()
            shell.devList = { "id": [0], "name": ["Optavo JMS-AR0234 USB Camera-1(/dev/video0)"], "location": ["/dev/video0"] }
            shell.devicesDropdown.currentIndex = 0
            shell.isOptavoCam = true
            shell.controlISP = true
            shell.cameraStatus = Utils.OP_CAM_STREAMING
            tryCompare(shell.profileDropdown, "disable", false)
            return shell
        }

        function find(shell, name) {
            const item = findChild(shell.contentItem, name)
            verify(item, name)
            return item
        }

        function inWindow(childWindow, name) {
            const item = findChild(childWindow.contentItem, name)
            verify(item, name)
            return item
        }

        // Opens a child window through its loader and waits for it.
        function openChild(loader) {
            loader.open()
            tryVerify(() => loader.item && loader.item.visible)
            waitForRendering(loader.item.contentItem)
            return loader.item
        }

        function closeChild(loader) {
            loader.item.close()
            tryCompare(loader, "active", false)
        }

        // Picks `row` in a dropdown's pop-up as a user does.
        function pick(dropdown, row) {
            mouseClick(dropdown)
            tryCompare(dropdown.popup, "opened", true)
            const list = dropdown.popup.contentItem
            list.forceLayout()
            const entry = list.itemAtIndex(row)
            verify(entry, "row " + row)
            mouseClick(entry)
            tryCompare(dropdown.popup, "visible", false)
        }

        // Opens an expander (its header's toggle is the control library's;
        // a click there right before a click on a row would make the two a
        // double click) and waits until the expanders are laid out again, so
        // that none lies over the rows.
        function expand(shell, name) {
            const expander = find(shell, name)
            expander.expand = true
            const column = find(shell, "expanders")
            tryVerify(() => {
                const items = Array.from(column.children).filter(item => item.visible)
                return expander.height > 30 && items.every((item, i) => i === 0
                           || item.y === items[i - 1].y + items[i - 1].height + column.spacing)
            })
            return expander
        }

        // The camera dropdown follows the settings panel's either way, also
        // when a list refresh resets its model, and is disabled with it.
        function test_cameraDropdownMirrorsTheSettingsPanel() {
            const shell = makeShell()
            const tools = find(shell, "toolsDevicesDropdown")
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            compare(tools.count, 2)
            tryCompare(tools, "currentIndex", -1)
            compare(tools.shownText, "Select Camera...")

            shell.devicesDropdown.currentIndex = 1
            tryCompare(tools, "currentIndex", 1)
            compare(tools.shownText, "2. Cam B (/dev/video2)")

            fakeController.clearCalls()
            pick(tools, 0)
            compare(fakeController.callsOf("setDeviceWithProfile"), [[0, 4, -1]])
            compare(shell.devicesDropdown.currentIndex, 0)
            tryCompare(tools, "currentIndex", 0)

            // Settings side again after a pick on this side.
            shell.devicesDropdown.currentIndex = 1
            tryCompare(tools, "currentIndex", 1)

            // A refresh while nothing is selected leaves both empty.
            shell.devicesDropdown.currentIndex = -1
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            compare(shell.devicesDropdown.currentIndex, -1)
            tryCompare(tools, "currentIndex", -1)

            shell.devicesDropdown.disable = true
            verify(tools.disable)
            shell.devicesDropdown.disable = false
            verify(!tools.disable)
        }

        function test_profileDropdownMirrorsTheSettingsPanel() {
            const shell = makeLiveShell()
            const tools = find(shell, "toolsProfileDropdown")
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor", "Outdoor", "Night"], 1]))
            compare(tools.count, 3)
            tryCompare(tools, "currentIndex", 1)
            compare(tools.currentText, "Outdoor")

            fakeController.clearCalls()
            fakeController.setResult("isProfileAvailable", true)
            shell.profileAvailable = false
            pick(tools, 2)
            compare(shell.profileDropdown.currentIndex, 2)
            compare(fakeController.callsOf("isProfileAvailable"), [[2]])
            compare(fakeController.callsOf("activateProfile"), [[2]])
            verify(shell.profileAvailable)
            tryCompare(tools, "currentIndex", 2)

            shell.profileDropdown.currentIndex = 0
            tryCompare(tools, "currentIndex", 0)
            // A new list from the controller reaches both.
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Only"], 0]))
            compare(tools.count, 1)
            tryCompare(tools, "currentText", "Only")

            shell.profileDropdown.disable = true
            verify(tools.disable)
            verify(find(shell, "importProfileRow").disable)
            verify(find(shell, "exportProfileRow").disable)
        }

        function test_cameraStatus_data() {
            return [
                { tag: "USB camera", mipi: false, uId: "", shown: ["resolutionStatus", "frameRateStatus", "speedStatus", "productIdStatus", "vendorIdStatus"] },
                { tag: "MIPI camera with a UID", mipi: true, uId: "0A1B", shown: ["resolutionStatus", "frameRateStatus", "uIdStatus"] },
            ]
        }
        function test_cameraStatus(data) {
            const shell = makeShell()
            shell.isMipi = data.mipi
            shell.uId = data.uId
            shell.fps = 29.97
            shell.speed = "5Gbit/s"
            shell.productId = "c123"
            shell.vendorId = "2b03"
            shell.resolutionDropdown.model = ["1920 x 1080"]
            shell.resolutionDropdown.currentIndex = 0
            const texts = {
                resolutionStatus: "Resolution: 1920 x 1080",
                frameRateStatus: "Stream Frame Rate: 30.0fps",
                speedStatus: "Speed: Up to 5Gbit/s",
                productIdStatus: "Product ID: c123",
                vendorIdStatus: "Vendor ID: 2b03",
                uIdStatus: "UID: " + data.uId,
            }
            for (const name in texts) {
                const item = find(shell, name)
                compare(item.visible, data.shown.indexOf(name) !== -1, name)
                if (item.visible)
                    compare(item.text, texts[name])
            }
            compare(find(shell, "uvcFirmwareColumn").visible, !data.mipi)
        }

        // Both buttons need a live camera of the maker's own, a camera
        // selected, no recording and no update; the UVC one a USB camera,
        // the sensor one ISP controls.
        function test_updateButtons_data() {
            const ok = { status: Utils.OP_CAM_STREAMING, record: false, own: true, mipi: false, isp: true,
                         updating: false, selected: true }
            const row = (tag, change, uvc, sensor) => Object.assign({ tag: tag, uvc: uvc, sensor: sensor }, ok, change)
            return [
                row("streaming", {}, true, true),
                row("timeout", { status: Utils.OP_CAM_TIMEOUT }, true, true),
                row("stopped", { status: Utils.OP_CAM_STOP }, false, false),
                row("paused", { status: Utils.OP_CAM_PAUSED }, false, false),
                row("recording", { record: true }, false, false),
                row("not the maker's camera", { own: false }, false, false),
                row("updating", { updating: true }, false, false),
                row("no camera selected", { selected: false }, false, false),
                row("MIPI", { mipi: true }, false, true),
                row("no ISP controls", { isp: false }, true, false),
            ]
        }
        function test_updateButtons(data) {
            const shell = makeShell()
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            shell.devicesDropdown.currentIndex = data.selected ? 0 : -1
            shell.cameraStatus = data.status
            shell.isCameraRecord = data.record
            shell.isOptavoCam = data.own
            shell.isMipi = data.mipi
            shell.controlISP = data.isp
            shell.isUpdating = data.updating
            compare(find(shell, "uvcUpdateButton").enabled, data.uvc)
            compare(find(shell, "sensorUpdateButton").enabled, data.sensor)
        }

        function test_versionTexts_data() {
            return [
                { tag: "QAMS", qams: true, sensor: "QAMS Version: 24.01.02" },
                { tag: "other sensor", qams: false, sensor: "Sensor Version: 24.01.02" },
            ]
        }
        function test_versionTexts(data) {
            const shell = makeShell()
            shell.isQAMS = data.qams
            shell.ispVersion = "24.01.02"
            shell.uvcVersion = "23.12.01"
            compare(find(shell, "sensorVersionText").text, data.sensor)
            compare(find(shell, "uvcVersionText").text, "UVC Version: 23.12.01")
        }

        // Each "Update" closes the other firmware window and an open one of
        // its own kind, then opens a fresh one.
        function test_updateOpensOneFirmwareWindow_data() {
            return [
                { tag: "UVC", button: "uvcUpdateButton", opens: "uvcFirmwareLoader", closes: "sensorFirmwareLoader" },
                { tag: "sensor", button: "sensorUpdateButton", opens: "sensorFirmwareLoader", closes: "uvcFirmwareLoader" },
            ]
        }
        function test_updateOpensOneFirmwareWindow(data) {
            const shell = makeShell()
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            shell.devicesDropdown.currentIndex = 0
            shell.cameraStatus = Utils.OP_CAM_STREAMING
            shell.isOptavoCam = true
            shell.controlISP = true
            shell[data.closes].active = true
            shell[data.opens].active = true
            const before = shell[data.opens].item
            mouseClick(find(shell, data.button))
            verify(!shell[data.closes].active)
            verify(shell[data.opens].active)
            verify(shell[data.opens].item !== before)
            tryVerify(() => shell[data.opens].item.visible)
            closeChild(shell[data.opens])
        }

        // The view appends a line after a break (none before the first) and,
        // once longer than 20000 characters, drops the first 10000.
        function test_logView_data() {
            const filler = "x".repeat(19990)
            const line39 = "[info] Set image format to 1 (JPG) ...."
            return [
                { tag: "first line, no break", lines: ["one"], text: "one" },
                { tag: "lines apart", lines: ["one", "two"], text: "one\ntwo" },
                { tag: "exactly 20000 kept", lines: ["y".repeat(19990), "z".repeat(9)], text: "y".repeat(19990) + "\n" + "z".repeat(9) },
                { tag: "19990 to 20030 keeps the last 10030", lines: [filler, line39],
                  text: (filler + "\n" + line39).slice(10000) },
                { tag: "markup stays text", lines: ["<b>bold</b> &amp;"], text: "<b>bold</b> &amp;" },
            ]
        }
        function test_logView(data) {
            const shell = makeShell()
            expand(shell, "logExpander")
            const area = find(shell, "logArea")
            for (const line of data.lines)
                logger.sendLogger(line)
            compare(area.text.length, data.text.length)
            compare(area.text, data.text)
            if (data.tag.indexOf("10030") !== -1)
                compare(area.text.length, 10030)
        }

        function test_logViewScrollsToTheEnd() {
            const shell = makeShell()
            expand(shell, "logExpander")
            const view = find(shell, "logView")
            for (let i = 0; i < 40; ++i)
                logger.sendLogger("line " + i)
            const flickable = view.contentItem
            verify(flickable.contentHeight > view.height)
            tryCompare(flickable, "contentY", flickable.contentHeight - view.height)
        }

        function test_logToFileOpensTheReportDialog() {
            const shell = makeShell()
            expand(shell, "logExpander")
            mouseClick(find(shell, "logToFileButton"))
            tryCompare(shell.exportReportDialog, "visible", true)
            shell.exportReportDialog.reject()
        }

        // The rows of "File" and "Help": what each calls or opens. The help
        // links come from the address settings and go to the desktop.
        function test_rows_data() {
            return [
                { tag: "Open Image Folder", expander: "fileExpander", row: "openImageFolderRow", call: "openPhotoFolder" },
                { tag: "Open Video Folder", expander: "fileExpander", row: "openVideoFolderRow", call: "openVideoFolder" },
                { tag: "Export Profile", expander: "fileExpander", row: "exportProfileRow", loader: "exportLoader", title: "Export Profile" },
                { tag: "Options", expander: "fileExpander", row: "optionsRow", loader: "optionsLoader", title: "Options" },
                { tag: "OptavoViewer Help", expander: "helpExpander", row: "helpRow", setting: "documentationAddress",
                  url: "https://docs.korvalin.invalid/" },
                { tag: "Join us on Linkedin", expander: "helpExpander", row: "socialPageRow", setting: "socialPageAddress",
                  url: "https://social.korvalin.invalid/korvalin" },
                { tag: "Report Issue", expander: "helpExpander", row: "reportIssueRow", loader: "reportLoader", title: "Report issue" },
                { tag: "About OptavoViewer", expander: "helpExpander", row: "aboutRow", loader: "aboutLoader", title: "OptavoViewer" },
            ]
        }
        function test_rows(data) {
            const shell = makeLiveShell()
            if (data.url)
                fakeController.setResult("getSettingValue", data.url)
            expand(shell, data.expander)
            fakeController.clearCalls()
            mouseClick(find(shell, data.row))
            if (data.call)
                compare(fakeController.count(data.call), 1)
            if (data.setting) {
                compare(fakeController.callsOf("getSettingValue"), [[data.setting]])
                compare(fakeController.openedUrls(), [data.url])
            }
            if (data.loader) {
                const loader = shell[data.loader]
                tryVerify(() => loader.item && loader.item.visible)
                compare(loader.item.title, data.title)
                // A second opening brings a fresh window.
                const first = loader.item
                mouseClick(find(shell, data.row))
                verify(loader.item !== first)
                tryVerify(() => loader.item.visible)
                closeChild(loader)
            }
        }

        function test_noSoftwareUpdateRowOnLinux() {
            const shell = makeShell()
            const help = expand(shell, "helpExpander")
            verify(!find(shell, "softwareUpdateRow").visible)
            // Four rows below the header.
            compare(help.height, 30 + 4 * 30)
            compare(expand(shell, "fileExpander").height, 30 + 5 * 30)
            compare(find(shell, "logExpander").height, 30)
        }

        // The dialog takes only a file that exists: a board file of the
        // simulator stands for a profile.
        function test_importProfile() {
            const shell = makeLiveShell()
            expand(shell, "fileExpander")
            const dialog = findChild(shell, "importProfileDialog")
            verify(dialog)
            compare(dialog.nameFilters, ["Json files (*.json)"])
            // The user's choice, made before the dialog shows: the dialog
            // takes only a file that exists, and a board file of the
            // simulator stands for a profile.
            const url = Qt.resolvedUrl("../../sim/boards/jetson-8-qams.json")
            dialog.selectedFile = url
            mouseClick(find(shell, "importProfileRow"))
            tryCompare(dialog, "visible", true)
            dialog.accept()
            compare(fakeController.callsOf("importProfile"), [[decodeURIComponent(String(url).replace("file://", ""))]])
        }

        function test_importProfileRejectedCallsNothing() {
            const shell = makeLiveShell()
            expand(shell, "fileExpander")
            const dialog = findChild(shell, "importProfileDialog")
            mouseClick(find(shell, "importProfileRow"))
            tryCompare(dialog, "visible", true)
            dialog.reject()
            compare(fakeController.count("importProfile"), 0)
        }

        // Opening the options window shows the stored formats and writes
        // nothing back; only the user's picks are stored.
        function test_optionsOpenWritesNothing_data() {
            return [
                { tag: "NV12 and BMP", preferred: 3, image: 3 },
                { tag: "MJPG and PNG", preferred: 0, image: 0 },
                { tag: "UYVY and RAW", preferred: 1, image: 2 },
                { tag: "stored values out of the list", preferred: 7, image: -1 },
            ]
        }
        function test_optionsOpenWritesNothing(data) {
            fakeController.setResult("getPreferredFormat", data.preferred)
            fakeController.setResult("getImageFormat", data.image)
            const shell = makeShell()
            fakeController.clearCalls()
            const options = openChild(shell.optionsLoader)
            if (data.preferred >= 0 && data.preferred <= 3)
                compare(inWindow(options, "preferredFormatDropdown").currentIndex, data.preferred)
            if (data.image >= 0 && data.image <= 3)
                compare(inWindow(options, "imageFormatDropdown").currentIndex, data.image)
            wait(50)
            closeChild(shell.optionsLoader)
            compare(fakeController.count("setPreferredFormat"), 0)
            compare(fakeController.count("setImageFormat"), 0)
        }

        function test_optionsStoresPicks_data() {
            return [
                { tag: "JPG", dropdown: "imageFormatDropdown", row: 1, call: "setImageFormat", text: "JPG" },
                { tag: "BMP", dropdown: "imageFormatDropdown", row: 3, call: "setImageFormat", text: "BMP" },
                { tag: "YUY2", dropdown: "preferredFormatDropdown", row: 2, call: "setPreferredFormat", text: "YUY2" },
                { tag: "MJPG", dropdown: "preferredFormatDropdown", row: 0, call: "setPreferredFormat", text: "MJPG" },
            ]
        }
        function test_optionsStoresPicks(data) {
            fakeController.setResult("getPreferredFormat", 1)
            fakeController.setResult("getImageFormat", 2)
            const shell = makeShell()
            const options = openChild(shell.optionsLoader)
            fakeController.clearCalls()
            const dropdown = inWindow(options, data.dropdown)
            pick(dropdown, data.row)
            compare(dropdown.currentText, data.text)
            compare(fakeController.callsOf(data.call), [[data.row]])
            closeChild(shell.optionsLoader)
        }

        function test_optionsRows() {
            const shell = makeShell()
            const options = openChild(shell.optionsLoader)
            compare(options.title, "Options")
            compare(options.width, 400)
            compare(inWindow(options, "languageDropdown").currentText, "English")
            compare(inWindow(options, "languageDropdown").count, 1)
            const models = { preferredFormatDropdown: ["MJPG", "UYVY", "YUY2", "NV12"],
                             imageFormatDropdown: ["PNG", "JPG", "RAW", "BMP"] }
            for (const name in models)
                compare(inWindow(options, name).model, models[name])
            closeChild(shell.optionsLoader)
        }

        // Each folder line shows the stored folder and stores the folder the
        // user picks, then shows it as read back.
        function test_optionsFolders_data() {
            return [
                { tag: "image", line: "imageFolderLine", read: "getImagePath", write: "setImagePath" },
                { tag: "video", line: "videoFolderLine", read: "getVideoPath", write: "setVideoPath" },
            ]
        }
        function test_optionsFolders(data) {
            // The dialogs take only folders that exist: folders of the tests
            // stand for the user's.
            const path = (relative) => decodeURIComponent(String(Qt.resolvedUrl(relative)).replace("file://", ""))
            const stored = path("..").replace(/\/$/, "")
            fakeController.setResult(data.read, stored)
            const shell = makeShell()
            const options = openChild(shell.optionsLoader)
            const line = inWindow(options, data.line)
            compare(line.folderField.text, stored)
            verify(line.folderField.readOnly)
            mouseClick(findChild(line, "folderButton"))
            tryCompare(line.folderDialog, "visible", true)
            compare(decodeURIComponent(String(line.folderDialog.currentFolder)), "file://" + stored)
            // The folder the dialog has selected is the user's choice.
            tryVerify(() => String(line.folderDialog.selectedFolder) !== "")
            const chosen = decodeURIComponent(String(line.folderDialog.selectedFolder).replace("file://", ""))
            verify(chosen !== stored)
            fakeController.setResult(data.read, chosen)
            line.folderDialog.accept()
            compare(fakeController.callsOf(data.write), [[chosen]])
            compare(line.folderField.text, chosen)
            // The window comes back to the front after the dialog; leaving
            // it the next time stores nothing.
            tryCompare(options, "active", true)
            mouseClick(findChild(line, "folderButton"))
            tryCompare(line.folderDialog, "visible", true)
            line.folderDialog.reject()
            compare(fakeController.callsOf(data.write).length, 1)
            closeChild(shell.optionsLoader)
        }

        // "Save" needs a streaming camera, a device list and a profile with
        // a camera format.
        function test_exportSaveEnabled_data() {
            return [
                { tag: "all there", status: Utils.OP_CAM_STREAMING, devices: true, available: true, enabled: true },
                { tag: "timeout", status: Utils.OP_CAM_TIMEOUT, devices: true, available: true, enabled: false },
                { tag: "no devices", status: Utils.OP_CAM_STREAMING, devices: false, available: true, enabled: false },
                { tag: "profile without a format", status: Utils.OP_CAM_STREAMING, devices: true, available: false, enabled: false },
            ]
        }
        function test_exportSaveEnabled(data) {
            fakeController.setResult("isProfileAvailable", data.available)
            const shell = makeShell()
            verify(fakeController.emitSignal("deviceListChanged",
                                             [data.devices ? twoCameras : { "id": [], "name": [], "location": [] }]))
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor", "Outdoor"], 0]))
            shell.cameraStatus = data.status
            const exporter = openChild(shell.exportLoader)
            compare(exporter.title, "Export Profile")
            compare(inWindow(exporter, "exportSaveButton").enabled, data.enabled)
        }

        // The availability is read again on a pick, on a new profile list
        // and on a profile change.
        function test_exportFollowsIsProfileAvailable() {
            const shell = makeShell()
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor", "Outdoor"], 0]))
            shell.cameraStatus = Utils.OP_CAM_STREAMING
            fakeController.setResult("isProfileAvailable", false)
            const exporter = openChild(shell.exportLoader)
            const save = inWindow(exporter, "exportSaveButton")
            const choice = inWindow(exporter, "exportProfileDropdown")
            compare(choice.model, ["Indoor", "Outdoor"])
            verify(!save.enabled)

            fakeController.setResult("isProfileAvailable", true)
            fakeController.clearCalls()
            pick(choice, 1)
            compare(fakeController.callsOf("isProfileAvailable"), [[1]])
            verify(save.enabled)

            fakeController.setResult("isProfileAvailable", false)
            verify(fakeController.emitSignal("profileChanged", []))
            verify(!save.enabled)

            fakeController.setResult("isProfileAvailable", true)
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor", "Outdoor", "Night"], 2]))
            tryCompare(save, "enabled", true)
            compare(choice.count, 3)
            closeChild(shell.exportLoader)
        }

        function test_exportSaves() {
            fakeController.setResult("isProfileAvailable", true)
            fakeController.setResult("getDownloadPath", "/tmp/down loads")
            const shell = makeShell()
            verify(fakeController.emitSignal("deviceListChanged", [twoCameras]))
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["Indoor", "Outdoor"], 0]))
            shell.cameraStatus = Utils.OP_CAM_STREAMING
            const exporter = openChild(shell.exportLoader)
            pick(inWindow(exporter, "exportProfileDropdown"), 1)
            mouseClick(inWindow(exporter, "exportSaveButton"))
            const dialog = findChild(exporter, "exportSaveDialog")
            tryCompare(dialog, "visible", true)
            compare(dialog.nameFilters, ["Json files (*.json)"])
            compare(decodeURIComponent(String(dialog.selectedFile)), "file:///tmp/down loads/Outdoor")
            dialog.accept()
            compare(fakeController.callsOf("exportProfile"), [[1, "/tmp/down loads/Outdoor"]])
            closeChild(shell.exportLoader)
        }

        // The header's first line is its version; every further line goes
        // into the text area, each followed by a line break.
        function test_headerReader_data() {
            return [
                { tag: "one line", header: ["3"], version: "Header Version: 3", lines: "" },
                { tag: "three lines", header: ["2", "Product: QAMS-JMS-0001", "ISP: 24.01.02"],
                  version: "Header Version: 2", lines: "Product: QAMS-JMS-0001\nISP: 24.01.02\n" },
                { tag: "markup stays text", header: ["<b>1</b>", "<i>x</i>"], version: "Header Version: <b>1</b>",
                  lines: "<i>x</i>\n" },
                { tag: "no header", header: undefined, version: "", lines: "" },
            ]
        }
        function test_headerReader(data) {
            const shell = makeShell()
            shell.header = data.header
            shell.requestActivate()
            tryCompare(shell, "active", true)
            keySequence("Ctrl+H")
            tryVerify(() => shell.headerReaderLoader.item && shell.headerReaderLoader.item.visible)
            const reader = shell.headerReaderLoader.item
            compare(reader.title, "HeaderReader")
            compare(reader.width, 410)
            compare(reader.height, 380)
            compare(inWindow(reader, "headerVersion").text, data.version)
            compare(inWindow(reader, "headerVersion").textFormat, Text.PlainText)
            compare(inWindow(reader, "headerLines").text, data.lines)
            closeChild(shell.headerReaderLoader)
        }

        function test_headerReaderFollowsTheHeader() {
            const shell = makeShell()
            const reader = openChild(shell.headerReaderLoader)
            compare(inWindow(reader, "headerVersion").text, "")
            shell.header = ["3", "Sensor: AR0234"]
            compare(inWindow(reader, "headerVersion").text, "Header Version: 3")
            compare(inWindow(reader, "headerLines").text, "Sensor: AR0234\n")
            closeChild(shell.headerReaderLoader)
        }

        function test_aboutWindow() {
            fakeController.setResult("getSettingValue", "https://www.korvalin.invalid/")
            const shell = makeShell()
            const about = openChild(shell.aboutLoader)
            compare(about.title, "OptavoViewer")
            compare(about.width, 400)
            compare(about.height, 230)
            compare(inWindow(about, "aboutVersion").text, "Version 24.11.1")
            compare(inWindow(about, "aboutSdkVersion").text, "OptavoSDK 24.11.1")
            verify(inWindow(about, "aboutRights").text.endsWith(String(new Date().getFullYear())))
            compare(inWindow(about, "aboutMakerAddress").text, "https://www.korvalin.invalid/")
            compare(fakeController.callsOf("getSettingValue"), [["makerWebAddress"]])
            const link = inWindow(about, "aboutMakerLink")
            compare(link.cursorShape, Qt.PointingHandCursor)
            mouseClick(link)
            compare(fakeController.openedUrls(), ["https://www.korvalin.invalid/"])
            closeChild(shell.aboutLoader)
        }

        function test_reportWindow() {
            fakeController.setResult("getSettingValue", "support@korvalin.invalid")
            const shell = makeShell()
            const report = openChild(shell.reportLoader)
            compare(report.title, "Report issue")
            compare(report.width, 360)
            const address = inWindow(report, "supportAddress")
            compare(address.text, "support@korvalin.invalid")
            verify(address.readOnly)
            compare(fakeController.callsOf("getSettingValue"), [["supportEmail"]])

            mouseClick(inWindow(report, "reportExportButton"))
            tryCompare(shell.exportReportDialog, "visible", true)
            shell.exportReportDialog.reject()

            mouseClick(inWindow(report, "openMailButton"))
            const urls = fakeController.openedUrls()
            compare(urls.length, 1)
            const mail = parseMail(urls[0])
            compare(mail.address, "support@korvalin.invalid")
            compare(mail.fields, {
                subject: "OptavoViewer issue report",
                body: "Hi Support,\r\n\r\n<Please add camera model, log information and issue description here.>"
            })
            closeChild(shell.reportLoader)
        }

        // A mail link's address and its decoded fields.
        function parseMail(url) {
            verify(url.startsWith("mailto:"), url)
            const question = url.indexOf("?")
            const fields = {}
            for (const pair of url.slice(question + 1).split("&")) {
                const equals = pair.indexOf("=")
                fields[decodeURIComponent(pair.slice(0, equals))] = decodeURIComponent(pair.slice(equals + 1))
            }
            return { address: decodeURIComponent(url.slice(7, question)), fields: fields }
        }

        // Whatever the address and texts hold, the link carries exactly
        // them: no character adds a field or a second recipient.
        function test_mailLink_data() {
            return [
                { tag: "plain", address: "support@korvalin.invalid", subject: "S", body: "a\nb" },
                { tag: "query in the address", address: "support@korvalin.invalid?cc=other@x.invalid", subject: "S", body: "b" },
                { tag: "separators in the texts", address: "a@b.invalid", subject: "x&body=y", body: "50% #1 ?c=d" },
                { tag: "non-ASCII", address: "a@b.invalid", subject: "Größe", body: "é\r\nü" },
            ]
        }
        function test_mailLink(data) {
            const mail = parseMail(MailLink.mailUrl(data.address, data.subject, data.body))
            compare(mail.address, data.address)
            compare(mail.fields, { subject: data.subject, body: data.body.replace(/\r?\n/g, "\r\n") })
        }
    }
}
