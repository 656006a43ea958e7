// The application update windows, opened through their loaders in the main
// window against the fake controller, and their version rules.
import QtQuick
import QtTest
import "qrc:/qml/AppUpdate.js" as AppUpdate
import "qrc:/qml/Versions.js" as Versions

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        name: "AppUpdate"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")
        property var manifest: ({
            "optavoviewer_windows_x64": { "version": "24.12.0", "description": ["Faster start", "<b>Fixed</b> a crash"] },
            "optavoviewer_windows_x64_beta": { "version": "25.01.0-beta", "description": ["Beta notes"] },
            "optavoviewer_linux_x86": { "version": "24.12.1", "description": ["Linux notes", "Second"] },
        })

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getEnableViewer", 1)
            fakeController.setResult("getDownloadPath", "/root/Downloads")
            fakeController.setResult("getCurrentDateTime", "20241101_12_00_00_000")
            fakeController.setResult("getBetaUpdate", false)
            fakeController.setResult("getAutoCheckUpdate", true)
            fakeController.setResult("getPopUpUpdate", false)
        }

        function makeShell() {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            return shell
        }

        function openWindow(shell, loader) {
            shell[loader].open()
            const item = shell[loader].item
            verify(item)
            tryCompare(item, "visible", true)
            waitForRendering(item.contentItem)
            return item
        }

        function child(item, name) {
            const found = findChild(item.contentItem, name)
            verify(found, name)
            return found
        }

        function test_versionKey_data() {
            return [
                { tag: "three parts", version: "24.11.1", key: "24110100" },
                { tag: "a beta has the same key", version: "24.11.1-beta", key: "24110100" },
                { tag: "four parts, fifth ignored", version: "24.7.3.12.9", key: "24070312" },
                { tag: "one part", version: "3", key: "03000000" },
                { tag: "empty", version: "", key: "00000000" },
                { tag: "long part kept whole", version: "2024.1", key: "2024010000" },
            ]
        }
        function test_versionKey(data) {
            compare(AppUpdate.versionKey(data.version), data.key)
        }

        function test_hasNewVersion_data() {
            return [
                { tag: "equal keys: no update", local: "24.11.1", stable: "24.11.1", beta: "24.11.1-beta", pref: false, update: false },
                { tag: "equal keys, beta wanted by a stable version", local: "24.11.1", stable: "24.11.1", beta: "24.11.1-beta", pref: true, update: true },
                { tag: "equal keys, beta left by a beta version", local: "24.11.1-beta", stable: "24.11.1", beta: "24.11.1-beta", pref: false, update: true },
                { tag: "beta version, beta wanted, same key", local: "24.11.1-beta", stable: "25.0.0", beta: "24.11.1-beta", pref: true, update: false },
                { tag: "a newer stable version", local: "24.11.1", stable: "24.12.0", beta: "24.11.1-beta", pref: false, update: true },
                { tag: "an older server version", local: "24.11.1", stable: "24.10.9", beta: "25.0.0-beta", pref: false, update: false },
                { tag: "no record", local: "24.11.1", stable: undefined, beta: undefined, pref: false, update: false },
            ]
        }
        function test_hasNewVersion(data) {
            const manifest = {}
            if (data.stable !== undefined)
                manifest["optavoviewer_windows_x64"] = { "version": data.stable }
            if (data.beta !== undefined)
                manifest["optavoviewer_windows_x64_beta"] = { "version": data.beta }
            compare(AppUpdate.hasNewVersion(manifest, data.local, data.pref, Versions.isGreater), data.update)
        }

        function test_platformRecord_data() {
            return [
                { tag: "windows stable", os: "windows", version: "24.11.1", record: "optavoviewer_windows_x64" },
                { tag: "windows beta", os: "windows", version: "24.11.1-beta", record: "optavoviewer_windows_x64_beta" },
                { tag: "linux", os: "linux", version: "24.11.1-beta", record: "optavoviewer_linux_x86" },
            ]
        }
        function test_platformRecord(data) {
            compare(AppUpdate.platformRecord(data.os, data.version), data.record)
        }

        function test_softwareUpdateWindow() {
            const shell = makeShell()
            const item = openWindow(shell, "softwareUpdateLoader")
            compare(item.title, "Software Update Manager")
            compare(item.width, 400)
            verify(child(item, "autoCheckUpdate").checked)
            verify(!child(item, "popUpUpdate").checked)
            verify(!child(item, "betaUpdate").checked)
            compare(child(item, "stateText").text, "You're up to date")
            compare(child(item, "versionText").text, "OptavoViewer 24.11.1 is currently the newest version available")
            verify(!child(item, "updateButton").visible)

            // Without a manifest the beta choice is only stored.
            fakeController.setResult("getBetaUpdate", true)
            mouseClick(child(item, "betaUpdate"))
            compare(fakeController.callsOf("setBetaUpdate"), [[true]])
            verify(!shell.appHasNewVersion)

            // With one, a stable version that asks for betas is offered the beta.
            shell.updateInfo = manifest
            mouseClick(child(item, "betaUpdate"))
            mouseClick(child(item, "betaUpdate"))
            compare(fakeController.callsOf("setBetaUpdate"), [[true], [false], [true]])
            verify(shell.appHasNewVersion)
            compare(child(item, "stateText").text, "Update ready to download")
            compare(child(item, "versionText").text, "An update for OptavoViewer is available: Version 25.01.0-beta")
            verify(child(item, "updateButton").visible)
            verify(child(item, "updateButton").enabled)

            mouseClick(child(item, "autoCheckUpdate"))
            mouseClick(child(item, "popUpUpdate"))
            compare(fakeController.callsOf("setAutoCheckUpdate"), [[false]])
            compare(fakeController.callsOf("setPopUpUpdate"), [[true]])

            fakeController.clearCalls()
            mouseClick(child(item, "checkUpdateButton"))
            verify(shell.isManualCheckUpdate)
            compare(fakeController.count("checkUpdate"), 1)

            // The updater window open disables "Update".
            openWindow(shell, "appUpdaterLoader")
            verify(!child(item, "updateButton").enabled)
        }

        function test_appUpdaterWindowShowsTheRecord() {
            const shell = makeShell()
            shell.updateInfo = manifest
            const item = openWindow(shell, "appUpdaterLoader")
            compare(item.title, "App Updater")
            compare(item.width, 460)
            compare(item.recordKey, "optavoviewer_linux_x86")
            compare(child(item, "offeredVersion").text, "24.12.1")
            compare(child(item, "releaseNotes").text,
                    "OptavoViewer 24.12.1 includes the following improvements and bug fixes:\n\n  1. Linux notes\n  2. Second")
            compare(child(item, "releaseNotes").textFormat, TextEdit.PlainText)
            verify(!child(item, "progressBar").visible)
        }

        // Release notes from the server are shown cut at 4000 characters.
        function test_longReleaseNotesAreCut() {
            const notes = AppUpdate.releaseNotes("1.0", ["n".repeat(1000000)])
            compare(notes.length, 4001)
            verify(notes.startsWith("OptavoViewer 1.0 includes the following improvements and bug fixes:\n\n  1. nnn"))
            compare(notes.charAt(4000), "\u2026")
        }

        function test_appUpdaterButtons_data() {
            return [
                { tag: "remind me later", button: "remindButton", skips: 0 },
                { tag: "skip this version", button: "skipButton", skips: 1 },
            ]
        }
        function test_appUpdaterButtons(data) {
            const shell = makeShell()
            const item = openWindow(shell, "appUpdaterLoader")
            mouseClick(child(item, data.button))
            tryCompare(shell.appUpdaterLoader, "active", false)
            compare(fakeController.count("setSkipVersion"), data.skips)
        }

        function test_appUpdaterDownloadOnWindows() {
            const shell = makeShell()
            shell.updateInfo = manifest
            const item = openWindow(shell, "appUpdaterLoader")
            item.isWindows = true
            mouseClick(child(item, "updateButton"))
            compare(fakeController.count("runAppUpdater"), 1)
            compare(child(item, "updaterColumn").opacity, 0)
            verify(child(item, "downloadCover").visible)
            verify(child(item, "progressBar").visible)
            compare(child(item, "downloadText").text, "Downloading ...")

            verify(fakeController.emitSignal("updaterReplyProgress", ["42"]))
            compare(item.progress, 42)
            compare(child(item, "progressText").text, "42%")
            const bar = child(item, "progressBar")
            fuzzyCompare(child(item, "progressInner").width, (bar.width - 4) * 0.42, 0.01)

            verify(fakeController.emitSignal("updaterFailed"))
            compare(item.progress, 0)
            compare(child(item, "progressInner").color, Qt.color("#E50012"))
            verify(child(item, "progressInner").width > 0)
            compare(child(item, "downloadText").text, "Download failed")
            verify(!child(item, "downloadCover").visible)
            // The window stays, its buttons hidden.
            verify(item.visible)
            compare(child(item, "updaterColumn").opacity, 0)
        }
    }
}
