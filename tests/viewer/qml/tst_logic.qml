// The pure rules of the shell, from its JavaScript libraries.
import QtQuick
import QtTest
import "qrc:/qml/Versions.js" as Versions
import "qrc:/qml/FilePaths.js" as FilePaths
import "qrc:/qml/WindowLayout.js" as WindowLayout

WaitingTestCase {
    name: "ShellLogic"

    function test_isGreater_data() {
        return [
            { tag: "missing fourth part counts 0", newVer: "24.07.03.00", oldVer: "24.07.03", greater: false },
            { tag: "beta suffix ignored", newVer: "23.12.02", oldVer: "23.12.01-beta", greater: true },
            { tag: "old parts beyond new count ignored", newVer: "1.2", oldVer: "1.2.5", greater: false },
            { tag: "equal", newVer: "24.11.1", oldVer: "24.11.1", greater: false },
            { tag: "numeric, not text", newVer: "24.10.1", oldVer: "24.9.9", greater: true },
            { tag: "first smaller part decides", newVer: "24.9.9", oldVer: "24.10.0", greater: false },
            { tag: "extra new part", newVer: "24.11.1.1", oldVer: "24.11.1", greater: true },
            { tag: "non-numeric part counts 0", newVer: "24.x.1", oldVer: "24.0.0", greater: true },
            { tag: "empty old", newVer: "0.0.1", oldVer: "", greater: true },
        ]
    }
    function test_isGreater(data) {
        compare(Versions.isGreater(data.newVer, data.oldVer), data.greater)
    }

    function test_localPath_data() {
        return [
            { tag: "linux file URL with an encoded blank", url: "file:///tmp/a%20b/x.zip", os: "linux", path: "/tmp/a b/x.zip" },
            { tag: "linux file: form", url: "file:/tmp/x.json", os: "linux", path: "/tmp/x.json" },
            { tag: "qrc form", url: "qrc:///assets/x.svg", os: "linux", path: "/assets/x.svg" },
            { tag: "http form", url: "http://host/f%C3%BC.img", os: "linux", path: "host/f\u00fc.img" },
            { tag: "only the first match goes", url: "file:///tmp/file:x", os: "linux", path: "/tmp/file:x" },
            { tag: "plain path unchanged", url: "/tmp/plain", os: "linux", path: "/tmp/plain" },
            { tag: "stray percent kept", url: "file:///tmp/100%/x", os: "linux", path: "/tmp/100%/x" },
            { tag: "windows drops three slashes", url: "file:///C:/Users/x.zip", os: "windows", path: "C:/Users/x.zip" },
        ]
    }
    function test_localPath(data) {
        compare(FilePaths.localPath(data.url, data.os), data.path)
    }

    function test_reportFile() {
        compare(FilePaths.reportFile("file://", "/root/Downloads", "20241101_12_00_00_000"),
                "file:///root/Downloads/optavoviewer_log_20241101_12_00_00_000.zip")
    }

    function test_visibleTiles_data() {
        const old = [true, true, false, false, false, false, false, false]
        return [
            { tag: "1", split: 1, current: old, tiles: [true, false, false, false, false, false, false, false] },
            { tag: "2", split: 2, current: old, tiles: [true, true, false, false, false, false, false, false] },
            { tag: "4", split: 4, current: old, tiles: [true, true, true, true, false, false, false, false] },
            { tag: "8", split: 8, current: old, tiles: [true, true, true, true, true, true, true, true] },
            { tag: "3 leaves the tiles", split: 3, current: old, tiles: old },
            { tag: "0 leaves the tiles", split: 0, current: old, tiles: old },
        ]
    }
    function test_visibleTiles(data) {
        compare(WindowLayout.visibleTiles(data.split, data.current), data.tiles)
    }

    function test_viewerWidth_data() {
        return [
            { tag: "normal window", width: 1125, panel: 460, maximized: false, preview: false, viewer: 665, small: true },
            { tag: "wide window", width: 1920, panel: 460, maximized: true, preview: false, viewer: 1460, small: false },
            { tag: "maximised preview", width: 1920, panel: 0, maximized: true, preview: true, viewer: 1920, small: false },
            { tag: "edge at 800", width: 1260, panel: 460, maximized: false, preview: false, viewer: 800, small: false },
            { tag: "just under 800", width: 1259, panel: 460, maximized: false, preview: false, viewer: 799, small: true },
        ]
    }
    function test_viewerWidth(data) {
        const viewer = WindowLayout.viewerWidth(data.width, data.panel, data.maximized, data.preview)
        compare(viewer, data.viewer)
        compare(WindowLayout.isSmall(viewer), data.small)
    }

    function test_parseManifest_data() {
        const old = { "kept": true }
        return [
            { tag: "object", text: "{\"a\": 1}", expected: { "a": 1 } },
            { tag: "not JSON keeps the old", text: "<html>", expected: old },
            { tag: "cut short keeps the old", text: "{\"a\": ", expected: old },
            { tag: "empty keeps the old", text: "", expected: old },
        ].map(row => Object.assign(row, { old: old }))
    }
    function test_parseManifest(data) {
        compare(WindowLayout.parseManifest(data.text, data.old), data.expected)
    }
}
