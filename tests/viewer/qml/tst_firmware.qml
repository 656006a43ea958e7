// The firmware windows against the fake controller: the lists a camera takes
// from the manifest, the rows and file names, the empty list, the beta
// shortcut, the confirmations, the progress glide and the results, and when
// a window closes itself.
import QtQuick
import QtQuick.Window
import QtTest
import com.korvalin.util 1.0
import "qrc:/components"
import "qrc:/qml/Firmware.js" as Firmware

Item {
    id: root
    width: 200
    height: 200

    // Entries by key; the lists below name them.
    function entry(version) {
        return { "version": version, "date": "2024-0" + version.length + "-01",
                 "note": ["Line one of " + version, "<b>not bold</b>"],
                 "url": "http://127.0.0.1:9/fw/" + version + ".img" }
    }

    readonly property var manifest: ({
        "uvc_firmware": { "stable": ["u2", "u1"], "beta": ["ub"] },
        "uvc_firmware_pool": { "u1": entry("23.12.1"), "u2": entry("24.01.01"), "ub": entry("24.02.01-beta") },
        "uvc_jli_firmware": { "stable": ["j1"], "beta": ["jb1", "jb2"] },
        "uvc_jli_firmware_pool": { "j1": entry("24.05.02"), "jb1": entry("24.06.01-beta"), "jb2": entry("24.06.02-beta") },
        "uvc_jlk_firmware": { "stable": ["k1"], "beta": [] },
        "uvc_jlk_firmware_pool": { "k1": entry("24.03.03") },
        "isp_firmware": {
            "QAMS-AR0234": { "stable": ["s1", "missing"], "beta": ["sb"] },
            "QAMS-AR0234-M": { "stable": ["m1"], "beta": [] },
            "QAMI-AR1335": { "stable": ["i1"], "beta": [] }
        },
        "isp_firmware_pool": { "s1": entry("1.2.3"), "sb": entry("1.3.0-beta"), "m1": entry("1.2.3M"),
                               "i1": entry("7.0") }
    })

    WaitingTestCase {
        id: test
        name: "Firmware"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")

        function initTestCase() {
            // A glide of 20 s takes 400 ms here.
            Motion.scale = 0.02
        }

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getEnableViewer", 1)
            fakeController.setResult("getDownloadPath", "/root/Downloads")
            fakeController.setResult("getDeviceName", "Optavo AP1302 USB Camera")
        }

        function versions(entries) {
            return entries.map(e => e.version)
        }

        // ---- The manifest's rules.

        function test_uvcLists_data() {
            return [
                { tag: "JLI and JLK: the JLI lists", name: "Optavo JLI-JLK Camera",
                  stable: ["24.05.02"], beta: ["24.06.01-beta", "24.06.02-beta"] },
                { tag: "JLK", name: "Optavo JLK Camera", stable: ["24.03.03"], beta: [] },
                { tag: "any other", name: "Optavo AP1302 USB Camera", stable: ["24.01.01", "23.12.1"],
                  beta: ["24.02.01-beta"] },
            ]
        }
        function test_uvcLists(data) {
            const lists = Firmware.uvcEntries(root.manifest, data.name)
            compare(versions(lists.stable), data.stable)
            compare(versions(lists.beta), data.beta)
        }

        function test_sensorPrefix_data() {
            return [
                { tag: "QAMS: second field", name: "QAMS-AR0234-USB", colour: "", prefix: "QAMS-AR0234" },
                { tag: "JMS: second field", name: "JMS-AR0234-X (/dev/video0)", colour: "", prefix: "QAMS-AR0234" },
                { tag: "JLK: third field", name: "Optavo-JLK-AR0234-2", colour: "", prefix: "QAMS-AR0234" },
                { tag: "otherwise QAMI and the second field", name: "AP-AR1335-Cam", colour: "", prefix: "QAMI-AR1335" },
                { tag: "mono adds -M", name: "QAMS-AR0234", colour: "M", prefix: "QAMS-AR0234-M" },
                { tag: "a name without fields", name: "Camera", colour: "", prefix: "QAMI-" },
            ]
        }
        function test_sensorPrefix(data) {
            compare(Firmware.sensorPrefix(data.name, data.colour), data.prefix)
        }

        function test_sensorLists_data() {
            return [
                { tag: "colour", prefix: "QAMS-AR0234", stable: ["1.2.3"], beta: ["1.3.0-beta"] },
                { tag: "mono", prefix: "QAMS-AR0234-M", stable: ["1.2.3M"], beta: [] },
                { tag: "no list for the prefix", prefix: "QAMS-OV5640", stable: [], beta: [] },
            ]
        }
        function test_sensorLists(data) {
            const lists = Firmware.sensorEntries(root.manifest, data.prefix)
            compare(versions(lists.stable), data.stable)
            compare(versions(lists.beta), data.beta)
        }

        function test_brokenManifests_data() {
            return [
                { tag: "unset", manifest: undefined },
                { tag: "an array", manifest: [1, 2] },
                { tag: "list not an object", manifest: { "uvc_firmware": "x", "uvc_firmware_pool": {} } },
                { tag: "stable not an array", manifest: { "uvc_firmware": { "stable": "u1" }, "uvc_firmware_pool": { "u1": {} } } },
                { tag: "no pool", manifest: { "uvc_firmware": { "stable": ["u1"], "beta": ["u1"] } } },
                { tag: "keys not in the pool", manifest: { "uvc_firmware": { "stable": ["x"], "beta": [] }, "uvc_firmware_pool": { "u1": {} } } },
            ]
        }
        function test_brokenManifests(data) {
            const lists = Firmware.uvcEntries(data.manifest, "Camera")
            compare(lists.stable, [])
            compare(lists.beta, [])
        }

        function test_fileNames_data() {
            return [
                { tag: "UVC JLI", file: Firmware.uvcFile("/d", Firmware.uvcFileStem("Optavo JLI-JLK"), "24.05.02"),
                  expected: "/d/UVC_JLI_24.05.02.img" },
                { tag: "UVC JLK", file: Firmware.uvcFile("/d", Firmware.uvcFileStem("Optavo JLK"), "1"),
                  expected: "/d/UVC_JLK_1.img" },
                { tag: "UVC JMS", file: Firmware.uvcFile("/d", Firmware.uvcFileStem("JMS-AR0234"), "1"),
                  expected: "/d/JMS_UVC_1.img" },
                { tag: "UVC other", file: Firmware.uvcFile("/d", Firmware.uvcFileStem("AP1302"), "1"),
                  expected: "/d/JMR_UVC_1.img" },
                { tag: "sensor mono", file: Firmware.sensorFile("/d", "QAMS-AR0234-M", "M", "1.2.3"),
                  expected: "/d/QAMS-AR0234-M_Mono_1.2.3.bin" },
                { tag: "sensor colour", file: Firmware.sensorFile("/d", "QAMS-AR0234", "", "1.2.3"),
                  expected: "/d/QAMS-AR0234_Color_1.2.3.bin" },
                { tag: "a version cannot leave the folder", file: Firmware.uvcFile("/d", "UVC_JLI", "../../etc/x y"),
                  expected: "/d/UVC_JLI_.._.._etc_x_y.img" },
            ]
        }
        function test_fileNames(data) {
            compare(data.file, data.expected)
        }

        // ---- The windows.

        function makeShell() {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            return shell
        }

        // The shell with a manifest, the camera `name` streaming and the
        // window of `loader` open.
        function openWindow(loader, name, manifest) {
            if (name)
                fakeController.setResult("getDeviceName", name)
            const shell = makeShell()
            if (manifest !== null)
                verify(fakeController.emitSignal("firmwareListChanged", [JSON.stringify(manifest || root.manifest)]))
            shell.cameraStatus = Utils.OP_CAM_STREAMING
            shell[loader].open()
            tryVerify(() => shell[loader].item && shell[loader].item.visible)
            const win = shell[loader].item
            waitForRendering(win.contentItem)
            return { shell: shell, win: win, loader: shell[loader] }
        }

        function child(win, name) {
            const item = findChild(win.contentItem, name)
            verify(item, name)
            return item
        }

        function rowTexts(win) {
            const list = child(win, "versionList")
            const texts = []
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                texts.push(list.itemAtIndex(i).text)
            }
            return texts
        }

        function test_windowsShowTheirLists_data() {
            return [
                { tag: "UVC, JLI camera", loader: "uvcFirmwareLoader", name: "Optavo JLI-JLK Camera",
                  rows: ["24.05.02"], title: "UVC Firmware Update Manager" },
                { tag: "UVC, other camera", loader: "uvcFirmwareLoader", name: "Optavo AP1302 USB Camera",
                  rows: ["24.01.01", "23.12.1"], title: "UVC Firmware Update Manager" },
                { tag: "sensor, QAMS camera", loader: "sensorFirmwareLoader", name: "QAMS-AR0234-USB",
                  rows: ["1.2.3"], title: "Sensor Firmware Update Manager" },
            ]
        }
        function test_windowsShowTheirLists(data) {
            const opened = openWindow(data.loader, data.name)
            const win = opened.win
            compare(win.title, data.title)
            compare(win.width, 550)
            compare(rowTexts(win), data.rows)
            // The first entry is selected and shown with its details, as
            // plain text.
            compare(win.currentFirmware.version, data.rows[0])
            compare(child(win, "versionList").currentIndex, 0)
            compare(child(win, "versionText").text, "Version: " + data.rows[0])
            compare(child(win, "dateText").text, "Release Date: " + win.currentFirmware.date)
            const note = child(win, "noteText")
            compare(note.text, "Line one of " + data.rows[0] + "\n<b>not bold</b>")
            compare(note.textFormat, TextEdit.PlainText)
            verify(!child(win, "emptyList").visible)
            verify(child(win, "confirmButton").visible)
            // A click on another row selects it.
            if (data.rows.length > 1) {
                const list = child(win, "versionList")
                mouseClick(list.itemAtIndex(1))
                compare(win.currentFirmware.version, data.rows[1])
                compare(list.currentIndex, 1)
                compare(child(win, "versionText").text, "Version: " + data.rows[1])
            }
        }

        function test_nowMark_data() {
            return [
                { tag: "exact text", current: "23.12.1", rows: ["24.01.01", "23.12.1 (now)"] },
                { tag: "23.12.01 is not 23.12.1", current: "23.12.01", rows: ["24.01.01", "23.12.1"] },
                { tag: "no version", current: "", rows: ["24.01.01", "23.12.1"] },
            ]
        }
        function test_nowMark(data) {
            const shell = makeShell()
            shell.uvcVersion = data.current
            verify(fakeController.emitSignal("firmwareListChanged", [JSON.stringify(root.manifest)]))
            shell.uvcFirmwareLoader.open()
            tryVerify(() => shell.uvcFirmwareLoader.item && shell.uvcFirmwareLoader.item.visible)
            compare(rowTexts(shell.uvcFirmwareLoader.item), data.rows)
        }

        // A note of a megabyte is shown cut at 4000 characters with an
        // ellipsis; one that fits is shown whole.
        function test_longNoteIsCut_data() {
            return [
                { tag: "one long line", note: ["x".repeat(1000000)], shown: "x".repeat(4000) + "\u2026" },
                { tag: "many lines", note: Array(3000).fill("ab"),
                  shown: Array(3000).fill("ab").join("\n").slice(0, 4000) + "\u2026" },
                { tag: "fits", note: ["a".repeat(3998), "b"], shown: "a".repeat(3998) + "\nb" },
            ]
        }
        function test_longNoteIsCut(data) {
            const noted = entry("9.9.9")
            noted.note = data.note
            const manifest = { "uvc_firmware": { "stable": ["l"], "beta": [] }, "uvc_firmware_pool": { "l": noted } }
            const win = openWindow("uvcFirmwareLoader", "Optavo AP1302 USB Camera", manifest).win
            compare(child(win, "noteText").text, data.shown)
        }

        // The version and the date are cut the same way where they are shown;
        // the entry itself keeps them whole.
        function test_longVersionAndDateAreCut() {
            const huge = "9".repeat(100000)
            const manifest = { "uvc_firmware": { "stable": ["l"], "beta": [] },
                               "uvc_firmware_pool": { "l": { "version": huge, "date": huge, "note": [], "url": "" } } }
            const win = openWindow("uvcFirmwareLoader", "Optavo AP1302 USB Camera", manifest).win
            const cut = "9".repeat(4000) + "\u2026"
            compare(rowTexts(win), [cut])
            compare(child(win, "versionText").text, "Version: " + cut)
            compare(child(win, "dateText").text, "Release Date: " + cut)
            compare(win.currentFirmware.version, huge)
            compare(Firmware.rowText(huge, huge), cut + " (now)")
        }

        function test_emptyListAsksAgain() {
            const manifest = { "uvc_jlk_firmware": { "stable": ["k1"] }, "uvc_jlk_firmware_pool": { "k1": entry("1") } }
            const win = openWindow("uvcFirmwareLoader", "Optavo AP1302 USB Camera", manifest).win
            compare(child(win, "versionList").count, 0)
            verify(child(win, "emptyList").visible)
            compare(child(win, "emptyListText").text, "Please check your internet connection...")
            verify(!child(win, "details").visible)
            verify(!child(win, "confirmButton").visible)
            fakeController.clearCalls()
            mouseClick(child(win, "refreshListButton"))
            compare(fakeController.count("checkFirmwareList"), 1)
            // A good fetch fills the list.
            verify(fakeController.emitSignal("firmwareListChanged", [JSON.stringify(root.manifest)]))
            compare(rowTexts(win), ["24.01.01", "23.12.1"])
            verify(!child(win, "emptyList").visible)
            verify(child(win, "details").visible)
        }

        function test_noManifestYet() {
            const win = openWindow("sensorFirmwareLoader", "QAMS-AR0234", null).win
            verify(child(win, "emptyList").visible)
            compare(win.currentFirmware, null)
        }

        function test_betaShortcutListsBetaFirst_data() {
            return [
                { tag: "UVC", loader: "uvcFirmwareLoader", name: "Optavo JLI Camera",
                  rows: ["24.06.01-beta", "24.06.02-beta", "24.05.02"] },
                { tag: "sensor", loader: "sensorFirmwareLoader", name: "QAMS-AR0234",
                  rows: ["1.3.0-beta", "1.2.3"] },
            ]
        }
        function test_betaShortcutListsBetaFirst(data) {
            const win = openWindow(data.loader, data.name).win
            const list = child(win, "versionList")
            mouseClick(list.itemAtIndex(list.count - 1))
            win.requestActivate()
            tryCompare(win, "active", true)
            keySequence("Ctrl+D,Ctrl+E,Ctrl+V")
            tryCompare(list, "count", data.rows.length)
            compare(rowTexts(win), data.rows)
            compare(win.currentFirmware.version, data.rows[0])
            compare(list.currentIndex, 0)
        }

        function test_proposedFiles_data() {
            return [
                { tag: "UVC", loader: "uvcFirmwareLoader", name: "Optavo JLI Camera",
                  file: "/root/Downloads/UVC_JLI_24.05.02.img", filter: "Image files (*.img)" },
                { tag: "sensor", loader: "sensorFirmwareLoader", name: "QAMS-AR0234",
                  file: "/root/Downloads/QAMS-AR0234_Color_1.2.3.bin", filter: "Binary files (*.bin)" },
            ]
        }
        function test_proposedFiles(data) {
            const win = openWindow(data.loader, data.name).win
            const dialog = findChild(win, "saveDialog")
            compare(String(dialog.selectedFile), "file://" + data.file)
            compare(dialog.nameFilters, [data.filter])
            // The chosen file is handed over with the entry's address.
            dialog.selectedFile = "file:///tmp/my%20folder/fw"
            dialog.accepted()
            compare(fakeController.callsOf("downloadAsFile"),
                    [[win.currentFirmware.url, "/tmp/my folder/fw", data.loader === "uvcFirmwareLoader" ? "img" : "bin"]])
        }

        function test_downloadToPcProgress_data() {
            return [
                { tag: "success", err: 0, overlay: "successOverlay", msg: "Downloading ...\n40%" },
                { tag: "failure", err: -1, overlay: "errorOverlay",
                  msg: "Download failed, Please check your internet connection!" },
            ]
        }
        function test_downloadToPcProgress(data) {
            const win = openWindow("uvcFirmwareLoader").win
            verify(fakeController.emitSignal("downloaderReplyProgress", ["40"]))
            verify(child(win, "spinnerOverlay").visible)
            compare(win.progress.msg, "Downloading ...\n40%")
            verify(fakeController.emitSignal("downloaderFinished", [data.err]))
            verify(!child(win, "spinnerOverlay").visible)
            verify(child(win, data.overlay).visible)
            compare(win.progress.msg, data.msg)
            // The result overlay goes after its 1500 ms.
            tryCompare(child(win, data.overlay), "visible", false)
        }

        // "Confirm" asks first; the alert's "Confirm" starts the online
        // update of the selected entry.
        function test_confirmStartsTheOnlineUpdate_data() {
            return [
                { tag: "UVC", loader: "uvcFirmwareLoader", name: "Optavo AP1302 USB Camera", call: "runUVCUpdater",
                  progress: "uVCDownloaderReplyProgress" },
                { tag: "sensor", loader: "sensorFirmwareLoader", name: "QAMS-AR0234", call: "runISPUpdater",
                  progress: "iSPDownloaderReplyProgress" },
            ]
        }
        function test_confirmStartsTheOnlineUpdate(data) {
            const opened = openWindow(data.loader, data.name)
            const win = opened.win
            const confirm = child(win, "confirmButton")
            opened.shell.cameraStatus = Utils.OP_CAM_PAUSED
            verify(!confirm.enabled)
            verify(!child(win, "customUpdateButton").enabled)
            opened.shell.cameraStatus = Utils.OP_CAM_TIMEOUT
            verify(confirm.enabled)
            verify(child(win, "customUpdateButton").enabled)
            mouseClick(confirm)
            tryVerify(() => win.alertWindow && win.alertWindow.visible)
            const alert = win.alertWindow
            compare(alert.titleText, "Firmware Update")
            compare(alert.content, "Are you sure you want to update?")
            compare(fakeController.count(data.call), 0)
            mouseClick(findChild(alert.contentItem, "confirmButton"))
            compare(fakeController.callsOf(data.call), [[win.currentFirmware.url]])
            verify(opened.shell.isUpdating)
            verify(child(win, "spinnerOverlay").visible)
            compare(win.updaterProgress, 0)
            compare(win.progress.msg, "Downloading ...\n0%")
            verify(fakeController.emitSignal(data.progress, ["57"]))
            compare(win.progress.msg, "Downloading ...\n57%")
        }

        function test_anOpenAlertIsReplaced() {
            const opened = openWindow("uvcFirmwareLoader")
            const win = opened.win
            mouseClick(child(win, "confirmButton"))
            tryVerify(() => win.alertWindow && win.alertWindow.visible)
            const first = win.alertWindow
            // The flash fails meanwhile: the question goes, the retry comes.
            verify(fakeController.emitSignal("uVCUpdaterFinished", [1]))
            tryVerify(() => first.titleText === undefined)
            compare(win.alertWindow.content, "Update failed. Do you want to try again??")
            // Closing the window closes its alert.
            const retry = win.alertWindow
            win.close()
            tryCompare(opened.loader, "active", false)
            tryVerify(() => retry.titleText === undefined)
        }

        function test_customUpdate_data() {
            return [
                { tag: "UVC", loader: "uvcFirmwareLoader", name: "", call: "manualRunUVCUpdater", target: 30,
                  filter: "Image files (*.img)" },
                { tag: "sensor", loader: "sensorFirmwareLoader", name: "QAMS-AR0234", call: "manualRunISPUpdater",
                  target: 70, filter: "Binary files (*.bin)" },
            ]
        }
        function test_customUpdate(data) {
            const opened = openWindow(data.loader, data.name)
            const win = opened.win
            const dialog = findChild(win, "openDialog")
            compare(dialog.nameFilters, [data.filter])
            // The dialog takes only a file that exists: this test's own.
            const file = Qt.resolvedUrl("tst_firmware.qml")
            dialog.selectedFile = file
            dialog.accepted()
            compare(fakeController.callsOf(data.call), [[decodeURIComponent(String(file).replace(/^file:\/\//, ""))]])
            verify(opened.shell.isUpdating)
            verify(child(win, "spinnerOverlay").visible)
            // The shown progress glides to its mark over 14 s (280 ms here)
            // and waits there for the engine's reports.
            tryCompare(win, "updaterProgress", data.target, 20000)
            compare(win.progress.msg, "Updating ...\n" + data.target + "%")
            wait(100)
            compare(win.updaterProgress, data.target)
            verify(child(win, "spinnerOverlay").visible)
        }

        // Reports 35, 60 and 100 close together: the shown value glides
        // towards each in turn, never back, and success shows only once it
        // is 100, even though the engine's result came long before.
        function test_progressGlidesAndSuccessWaitsForIt() {
            const opened = openWindow("uvcFirmwareLoader")
            const win = opened.win
            opened.shell.devList = { "id": [4, 7], "name": ["A", "B"], "location": ["1-1", "1-2"] }
            opened.shell.devicesDropdown.currentIndex = 1
            win.beginUpdating(30)
            const seen = []
            let shownAt = -1
            const record = () => seen.push(win.updaterProgress)
            const success = () => { if (child(win, "successOverlay").visible && shownAt < 0) shownAt = win.updaterProgress }
            win.updaterProgressChanged.connect(record)
            child(win, "successOverlay").visibleChanged.connect(success)
            // Each report comes once the glide toward the one before is under way.
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [35]))
            tryVerify(() => seen.some(v => v > 0))
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [60]))
            tryVerify(() => seen.some(v => v > 35))
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [100]))
            verify(fakeController.emitSignal("uVCUpdaterFinished", [0]))
            verify(win.updaterProgress < 100)
            verify(!child(win, "successOverlay").visible)
            verify(child(win, "spinnerOverlay").visible)
            tryVerify(() => child(win, "successOverlay").visible, 20000)
            compare(shownAt, 100)
            for (let i = 1; i < seen.length; ++i)
                verify(seen[i] >= seen[i - 1], "no step back: " + seen)
            verify(seen.some(v => v > 0 && v < 35), "glided below 35: " + seen)
            verify(seen.some(v => v > 60 && v < 100), "glided between 60 and 100: " + seen)
            compare(win.progress.msg, "Updating ...\n100%")
            verify(!opened.shell.isUpdating)
            compare(opened.shell.focusedTile().itemCameraStatus, Utils.OP_CAM_STOP)
            compare(fakeController.callsOf("setDeviceWithProfile"), [[0, 7, -1]])
        }

        // The sensor window's last message depends on the camera.
        function test_sensorSuccessMessages_data() {
            return [
                { tag: "MIPI", mipi: true, uvc: "", overlay: "successOverlay",
                  msg: "Update Successful! Please reboot system." },
                { tag: "USB, controller after 23.12.01", mipi: false, uvc: "24.01.02", overlay: "successOverlay", msg: "" },
                { tag: "USB, controller 23.12.01", mipi: false, uvc: "23.12.01", overlay: "replugOverlay",
                  msg: "Update Successful! Please unplug and replug the Camera." },
            ]
        }
        function test_sensorSuccessMessages(data) {
            const shell = makeShell()
            shell.isMipi = data.mipi
            shell.uvcVersion = data.uvc
            shell.cameraStatus = Utils.OP_CAM_STREAMING
            shell.sensorFirmwareLoader.open()
            tryVerify(() => shell.sensorFirmwareLoader.item && shell.sensorFirmwareLoader.item.visible)
            const win = shell.sensorFirmwareLoader.item
            // A later change of the version does not count.
            shell.uvcVersion = "30.01.01"
            verify(fakeController.emitSignal("iSPUpdaterReplyProgress", [100]))
            tryVerify(() => child(win, data.overlay).visible, 20000)
            compare(win.progress.msg, data.msg)
            const text = findChild(child(win, data.overlay), "progressText")
            compare(text.visible, data.msg !== "")
            compare(shell.focusedTile().itemCameraStatus, Utils.OP_CAM_STOP)
        }

        function test_failures_data() {
            const reopened = [[0, 7, -1]]
            return [
                { tag: "sensor: another product's file", loader: "sensorFirmwareLoader", signal: "iSPUpdaterFinished", err: -5,
                  msg: "The firmware file does not match the device.\nPlease verify that the file is correct.",
                  reopened: reopened },
                { tag: "sensor: flash failed", loader: "sensorFirmwareLoader", signal: "iSPUpdaterFinished", err: -3,
                  msg: "Error Code: Update failed, Something went wrong!", reopened: reopened },
                { tag: "sensor: a refused file names the file, reopened", loader: "sensorFirmwareLoader",
                  signal: "iSPUpdaterFinished", err: 2,
                  msg: "The firmware file is damaged or incomplete.\nPlease verify that the file is correct.",
                  reopened: reopened },
                { tag: "sensor: download failed", loader: "sensorFirmwareLoader", signal: "iSPDownloaderFinished", err: -1,
                  msg: "Download failed, Please check your internet connection!", reopened: reopened },
                { tag: "UVC: download failed", loader: "uvcFirmwareLoader", signal: "uVCDownloaderFinished", err: -1,
                  msg: "Download failed, Please check your internet connection!", reopened: reopened },
                { tag: "UVC: download failed, no camera selected", loader: "uvcFirmwareLoader",
                  signal: "uVCDownloaderFinished", err: -1, selected: -1,
                  msg: "Download failed, Please check your internet connection!", reopened: [] },
                { tag: "UVC: flash failed is not reopened", loader: "uvcFirmwareLoader", signal: "uVCUpdaterFinished",
                  err: 1, msg: "Update failed, Something went wrong!", reopened: [], retry: true },
                { tag: "UVC: -5 as any other", loader: "uvcFirmwareLoader", signal: "uVCUpdaterFinished",
                  err: -5, msg: "Update failed, Something went wrong!", reopened: [], retry: true },
                { tag: "UVC: a refused file names the file, reopened", loader: "uvcFirmwareLoader",
                  signal: "uVCUpdaterFinished", err: 2,
                  msg: "The firmware file is damaged or incomplete.\nPlease verify that the file is correct.",
                  reopened: reopened },
            ]
        }
        function test_failures(data) {
            const opened = openWindow(data.loader, "QAMS-AR0234")
            const win = opened.win
            opened.shell.devList = { "id": [4, 7], "name": ["A", "B"], "location": ["1-1", "1-2"] }
            opened.shell.devicesDropdown.currentIndex = data.selected !== undefined ? data.selected : 1
            win.beginUpdating(30)
            // The failure comes while the glide is under way.
            tryVerify(() => win.updaterProgress > 0)
            verify(fakeController.emitSignal(data.signal, [data.err]))
            const stoppedAt = win.updaterProgress
            verify(stoppedAt < 30)
            verify(!opened.shell.isUpdating)
            verify(child(win, "errorOverlay").visible)
            verify(!child(win, "spinnerOverlay").visible)
            compare(win.progress.msg, data.msg)
            compare(opened.shell.focusedTile().itemCameraStatus, Utils.OP_CAM_STOP)
            compare(fakeController.callsOf("setDeviceWithProfile"), data.reopened)
            // Only a failed write of the USB controller asks to try again.
            compare(!!(win.alertWindow && win.alertWindow.visible), data.retry === true)
            // The glide stopped: no success later.
            wait(400)
            compare(win.updaterProgress, stoppedAt)
            verify(!child(win, "successOverlay").visible)
            // A result of 0 changes nothing.
            fakeController.clearCalls()
            verify(fakeController.emitSignal(data.signal, [0]))
            compare(fakeController.calls().length, 0)
        }

        // The engine refuses an update while the tile is busy and answers
        // with the failure result of the step it refused: each way of
        // starting an update ends in the failure overlay, the controls
        // unlocked.
        function test_busyRefusalUnlocks_data() {
            const uvc = "Optavo AP1302 USB Camera"
            const download = "Download failed, Please check your internet connection!"
            return [
                { tag: "UVC online", loader: "uvcFirmwareLoader", name: uvc, action: "confirm",
                  call: "runUVCUpdater", signal: "uVCDownloaderFinished", err: -1, msg: download },
                { tag: "sensor online", loader: "sensorFirmwareLoader", name: "QAMS-AR0234", action: "confirm",
                  call: "runISPUpdater", signal: "iSPDownloaderFinished", err: -1, msg: download },
                { tag: "UVC custom", loader: "uvcFirmwareLoader", name: uvc, action: "custom",
                  call: "manualRunUVCUpdater", signal: "uVCUpdaterFinished", err: 1,
                  msg: "Update failed, Something went wrong!" },
                { tag: "sensor custom", loader: "sensorFirmwareLoader", name: "QAMS-AR0234", action: "custom",
                  call: "manualRunISPUpdater", signal: "iSPUpdaterFinished", err: -1,
                  msg: "Error Code: Update failed, Something went wrong!" },
                { tag: "UVC retry", loader: "uvcFirmwareLoader", name: uvc, action: "retry",
                  call: "retryUVCDownloader", signal: "uVCUpdaterFinished", err: 1,
                  msg: "Update failed, Something went wrong!" },
            ]
        }
        function test_busyRefusalUnlocks(data) {
            const opened = openWindow(data.loader, data.name)
            const win = opened.win
            opened.shell.devList = { "id": [4, 7], "name": ["A", "B"], "location": ["1-1", "1-2"] }
            opened.shell.devicesDropdown.currentIndex = 1
            verify(!opened.shell.devicesDropdown.disable)
            if (data.action === "custom") {
                const dialog = findChild(win, "openDialog")
                dialog.selectedFile = Qt.resolvedUrl("tst_firmware.qml")
                dialog.accepted()
            } else {
                if (data.action === "retry") {
                    win.beginUpdating(30)
                    verify(fakeController.emitSignal("uVCUpdaterFinished", [1]))
                } else {
                    mouseClick(child(win, "confirmButton"))
                }
                tryVerify(() => win.alertWindow && win.alertWindow.visible)
                mouseClick(findChild(win.alertWindow.contentItem, "confirmButton"))
            }
            compare(fakeController.count(data.call), 1)
            verify(opened.shell.isUpdating)
            verify(opened.shell.devicesDropdown.disable)
            verify(child(win, "spinnerOverlay").visible)
            verify(fakeController.emitSignal(data.signal, [data.err]))
            verify(!opened.shell.isUpdating)
            verify(!opened.shell.devicesDropdown.disable)
            verify(child(win, "errorOverlay").visible)
            verify(!child(win, "spinnerOverlay").visible)
            compare(win.progress.msg, data.msg)
        }

        function test_uvcRetry() {
            const opened = openWindow("uvcFirmwareLoader")
            const win = opened.win
            win.beginUpdating(30)
            verify(fakeController.emitSignal("uVCUpdaterFinished", [1]))
            tryVerify(() => win.alertWindow && win.alertWindow.visible)
            const alert = win.alertWindow
            compare(alert.titleText, "Firmware Update")
            compare(alert.content, "Update failed. Do you want to try again??")
            verify(alert.isOptional)
            mouseClick(findChild(alert.contentItem, "confirmButton"))
            compare(fakeController.count("retryUVCDownloader"), 1)
            verify(opened.shell.isUpdating)
            verify(child(win, "spinnerOverlay").visible)
            compare(win.progress.msg.indexOf("Updating ...\n"), 0)
            tryCompare(win, "updaterProgress", 30, 20000)
            // The retry's own result is handled as any other.
            verify(fakeController.emitSignal("uVCUpdaterReplyProgress", [100]))
            tryVerify(() => child(win, "successOverlay").visible, 20000)
            verify(!opened.shell.isUpdating)
        }

        function test_windowClosesItself_data() {
            return [
                { tag: "focused tile stops", loader: "uvcFirmwareLoader", built: "Optavo AP1302 USB Camera",
                  signal: "cameraStatusChanged", args: [0, Utils.OP_CAM_STOP], closes: true },
                { tag: "another tile stops", loader: "uvcFirmwareLoader", built: "Optavo AP1302 USB Camera",
                  signal: "cameraStatusChanged", args: [1, Utils.OP_CAM_STOP], closes: false },
                { tag: "focused tile streams", loader: "uvcFirmwareLoader", built: "Optavo AP1302 USB Camera",
                  signal: "cameraStatusChanged", args: [0, Utils.OP_CAM_STREAMING], closes: false },
                { tag: "UVC: switch to a JLI camera", loader: "uvcFirmwareLoader", built: "Optavo AP1302 USB Camera",
                  now: "Optavo JLI Camera", signal: "isOptavoCamChanged", args: [0, true, true], closes: true },
                { tag: "UVC: the same kind of camera", loader: "uvcFirmwareLoader", built: "Optavo AP1302 USB Camera",
                  now: "Optavo JLK Camera", signal: "isOptavoCamChanged", args: [0, true, true], closes: false },
                { tag: "UVC: not the maker's camera", loader: "uvcFirmwareLoader", built: "Optavo AP1302 USB Camera",
                  signal: "isOptavoCamChanged", args: [0, false, false], closes: true },
                { tag: "sensor: another prefix", loader: "sensorFirmwareLoader", built: "QAMS-AR0234",
                  now: "QAMS-AR1335", signal: "isOptavoCamChanged", args: [0, true, true], closes: true },
                { tag: "sensor: the same prefix", loader: "sensorFirmwareLoader", built: "QAMS-AR0234",
                  now: "JMS-AR0234-2", signal: "isOptavoCamChanged", args: [0, true, true], closes: false },
                { tag: "sensor: another tile", loader: "sensorFirmwareLoader", built: "QAMS-AR0234",
                  now: "QAMS-AR1335", signal: "isOptavoCamChanged", args: [2, true, true], closes: false },
            ]
        }
        function test_windowClosesItself(data) {
            const opened = openWindow(data.loader, data.built)
            if (data.now)
                fakeController.setResult("getDeviceName", data.now)
            verify(fakeController.emitSignal(data.signal, data.args))
            if (data.closes) {
                tryCompare(opened.loader, "active", false)
            } else {
                wait(50)
                verify(opened.loader.active)
            }
        }

        // A mono sensor's window takes the mono list and proposes "Mono"
        // files; it needs the tiles' colour space.
        function test_monoSensor() {
            const shell = makeShell()
            if (shell.focusedTile().colorSpace === undefined)
                skip("the tiles do not carry a colour space yet")
            fakeController.setResult("getDeviceName", "QAMS-AR0234")
            verify(fakeController.emitSignal("colorSpaceChanged", [0, "M"]))
            tryCompare(shell.focusedTile(), "colorSpace", "M")
            verify(fakeController.emitSignal("firmwareListChanged", [JSON.stringify(root.manifest)]))
            shell.sensorFirmwareLoader.open()
            tryVerify(() => shell.sensorFirmwareLoader.item && shell.sensorFirmwareLoader.item.visible)
            const win = shell.sensorFirmwareLoader.item
            compare(win.prefixDeviceName, "QAMS-AR0234-M")
            compare(rowTexts(win), ["1.2.3M"])
            compare(String(findChild(win, "saveDialog").selectedFile),
                    "file:///root/Downloads/QAMS-AR0234-M_Mono_1.2.3M.bin")
        }
    }
}
