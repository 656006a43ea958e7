// The settings panel's camera, on-sensor profile, stored profile and
// streaming format sections in the main window, against the fake
// controller: what each user action asks of the controller, what the panel
// shows of the camera's reports, and when each control can be used.
import QtQuick
import QtTest
import com.korvalin.util 1.0
import "qrc:/qml/Formats.js" as Formats

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        id: test
        name: "Settings"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")
        property var shell: null
        property var panel: null

        // Two cameras; the one at "1-2" is the focused tile's.
        readonly property var cameras: ({ "id": [4, 7], "name": ["Cam A (/dev/video0)", "Cam B (/dev/video2)"],
                                          "location": ["1-1", "1-2"] })
        // The format map as the controller sends it: MJPG's sizes out of
        // order, YUY2 with one size.
        readonly property var formats: ({
            "MJPG": {
                "1920 x 1080": [{ "formatIdx": "0", "framerate": "30" }, { "formatIdx": "1", "framerate": "60" }],
                "1280 x 720": [{ "formatIdx": "2", "framerate": "30" }],
                "1920 x 1200": [{ "formatIdx": "3", "framerate": "30" }, { "formatIdx": "4", "framerate": "15" }],
                "640 x 480": [{ "formatIdx": "5", "framerate": "30" }]
            },
            "YUY2": {
                "1280 x 720": [{ "formatIdx": "6", "framerate": "10" }],
                "1920 x 1080": [{ "formatIdx": "7", "framerate": "5" }]
            }
        })

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getDeviceLocation", "1-2")
            fakeController.setResult("isProfileAvailable", false)
        }

        function cleanup() {
            test.shell = null
            test.panel = null
        }

        // The main window with a streaming camera of the maker's own (a USB
        // camera with new firmware), the two cameras listed and the second
        // selected; `state` overrides root properties.
        function makePanel(state) {
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            const shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            // The start pass has asked for the list.
            tryVerify(() => fakeController.count("getAutoRefresh") > 0)
            verify(fakeController.emitSignal("deviceListChanged", [cameras]))
            const defaults = { cameraStatus: Utils.OP_CAM_STREAMING, isOptavoCam: true, controlISP: true,
                               isMipi: false, isQAMS: false, uvcVersion: "24.07.03.00", ispVersion: "24.07.01.00" }
            const values = Object.assign(defaults, state || {})
            for (const key in values)
                shell[key] = values[key]
            test.shell = shell
            test.panel = shell.settingsStack
            shell.devicesDropdown.currentIndex = 1
            waitForRendering(shell.contentItem)
            fakeController.clearCalls()
            return shell
        }

        function item(name) {
            const found = findChild(test.shell.contentItem, name)
            verify(found, name)
            return found
        }

        // Picks a row the way a user does: opens the pop-up and clicks it.
        function pick(dropdown, row) {
            mouseClick(dropdown)
            tryCompare(dropdown.popup, "opened", true)
            const list = dropdown.popup.contentItem
            tryVerify(() => list.itemAtIndex(row) !== null)
            mouseClick(list.itemAtIndex(row))
            tryCompare(dropdown.popup, "visible", false)
        }

        function calls() {
            return fakeController.calls().filter(call => call.name !== "getDeviceLocation"
                                                 && call.name !== "getFps" && call.name !== "getPreviewFps"
                                                 && call.name !== "getDeviceList")
        }

        function report(format) {
            test.panel.opFormatList = formats
            test.panel.camFormat = format
        }

        // The format rules on their own.
        function test_formatRules() {
            compare(Formats.sortedResolutions(formats, "MJPG"), ["1920 x 1200", "1920 x 1080", "1280 x 720", "640 x 480"])
            compare(Formats.sortedResolutions(formats, "H264"), [])
            compare(Formats.frameRates(formats, "MJPG", "1920 x 1200"), { "formatIdx": ["3", "4"], "framerate": ["30", "15"] })
            compare(Formats.frameRates(formats, "MJPG", "800 x 600"), { "formatIdx": [], "framerate": [] })
            const sizes = [["1920 x 1080", [1920, 1080]], ["", [0, 0]], ["1920x1080", [0, 0]], ["640 x ", [0, 0]]]
            for (const [text, size] of sizes)
                compare(Formats.splitResolution(text), size, text)
        }

        function test_runningFormatReport_data() {
            return [
                { tag: "MJPG 1920 x 1080 at 60, ISP", report: { uvcMode: false, format: "MJPG", width: 1920, height: 1080, framerate: 60 },
                  colorSpace: "MJPG", resolution: "1920 x 1080", rates: ["30", "60"], rate: 1, uvc: false },
                { tag: "YUY2 1280 x 720 at 10, UVC", report: { uvcMode: true, format: "YUY2", width: 1280, height: 720, framerate: 10 },
                  colorSpace: "YUY2", resolution: "1280 x 720", rates: ["10"], rate: 0, uvc: true },
                { tag: "a rate missing from the list", report: { uvcMode: false, format: "MJPG", width: 1920, height: 1200, framerate: 25 },
                  colorSpace: "MJPG", resolution: "1920 x 1200", rates: ["30", "15"], rate: -1, uvc: false },
            ]
        }
        function test_runningFormatReport(data) {
            const shell = makePanel({})
            test.panel.uvcControlMode = !data.uvc
            report(data.report)
            compare(shell.colorSpaceDropdown.currentText, data.colorSpace)
            compare(shell.colorSpaceDropdown.model, ["MJPG", "YUY2"])
            compare(shell.resolutionDropdown.currentText, data.resolution)
            compare(shell.fpsDropdown.model, data.rates)
            compare(test.panel.formatList.framerate, data.rates)
            compare(shell.fpsDropdown.currentIndex, data.rate)
            compare(test.panel.uvcControlMode, data.uvc)
            compare([shell.resolutionWidth, shell.resolutionHeight], Formats.splitResolution(data.resolution))
            if (data.colorSpace === "MJPG")
                compare(shell.resolutionDropdown.model, ["1920 x 1200", "1920 x 1080", "1280 x 720", "640 x 480"])
            compare(calls().filter(call => call.name === "clickSetFormat"), [])
        }

        function test_reportWithoutFormatChangesNothing() {
            const shell = makePanel({})
            report({ uvcMode: false, format: "MJPG", width: 1920, height: 1080, framerate: 30 })
            report({ uvcMode: true, format: "", width: 0, height: 0, framerate: 0 })
            compare(shell.resolutionDropdown.currentText, "1920 x 1080")
            compare(test.panel.uvcControlMode, false)
        }

        function test_pickColorSpace() {
            const shell = makePanel({})
            report({ uvcMode: true, format: "MJPG", width: 1280, height: 720, framerate: 30 })
            pick(shell.colorSpaceDropdown, 0)
            compare(calls(), [], "the colour space already shown")
            compare(shell.resolutionDropdown.currentText, "1280 x 720")
            pick(shell.colorSpaceDropdown, 1)
            compare(shell.colorSpaceDropdown.currentText, "YUY2")
            compare(shell.resolutionDropdown.model, ["1920 x 1080", "1280 x 720"])
            compare(shell.resolutionDropdown.currentIndex, 0)
            compare(shell.fpsDropdown.currentText, "5")
            compare(calls(), [{ name: "clickSetFormat", args: [7, 7] }])
            compare([shell.resolutionWidth, shell.resolutionHeight], [1920, 1080])
        }

        function test_pickResolution() {
            const shell = makePanel({})
            report({ uvcMode: true, format: "MJPG", width: 1920, height: 1080, framerate: 60 })
            pick(shell.resolutionDropdown, 1)
            compare(calls(), [], "the resolution already shown")
            compare(shell.fpsDropdown.currentText, "60")
            pick(shell.resolutionDropdown, 0)
            compare(shell.resolutionDropdown.currentText, "1920 x 1200")
            compare(shell.fpsDropdown.model, ["30", "15"])
            compare(shell.fpsDropdown.currentIndex, 0)
            compare(calls(), [{ name: "clickSetFormat", args: [7, 3] }])
        }

        function test_pickFrameRateEvenTheShownOne() {
            const shell = makePanel({})
            report({ uvcMode: true, format: "MJPG", width: 1920, height: 1080, framerate: 60 })
            pick(shell.fpsDropdown, 1)
            pick(shell.fpsDropdown, 0)
            compare(calls(), [{ name: "clickSetFormat", args: [7, 1] }, { name: "clickSetFormat", args: [7, 0] }])
        }

        // A camera opened from the "Simulation" tab leaves the devices
        // dropdown without a row; the format goes to the focused tile's camera.
        function test_formatWithoutDeviceRow() {
            const shell = makePanel({})
            report({ uvcMode: true, format: "MJPG", width: 1920, height: 1080, framerate: 60 })
            shell.devicesDropdown.currentIndex = -1
            pick(shell.fpsDropdown, 0)
            compare(fakeController.callsOf("clickSetFormat"), [[7, 0]])
        }

        function test_formatControlsLocked_data() {
            return [
                { tag: "streaming", state: {}, enabled: true },
                { tag: "timed out", state: { cameraStatus: Utils.OP_CAM_TIMEOUT }, enabled: true },
                { tag: "stopped", state: { cameraStatus: Utils.OP_CAM_STOP }, enabled: false },
                { tag: "loading", state: { cameraStatus: Utils.OP_CAM_LOADING }, enabled: false },
                { tag: "recording", state: { isCameraRecord: true }, enabled: false },
                { tag: "updating", state: { isUpdating: true }, enabled: false },
                { tag: "no cameras", state: { devList: { "id": [], "name": [], "location": [] } }, enabled: false },
            ]
        }
        function test_formatControlsLocked(data) {
            const shell = makePanel(data.state)
            report({ uvcMode: true, format: "MJPG", width: 1920, height: 1080, framerate: 60 })
            for (const dropdown of [shell.colorSpaceDropdown, shell.resolutionDropdown, shell.fpsDropdown])
                compare(dropdown.disable, !data.enabled, dropdown.objectName)
            if (data.enabled)
                return
            mouseClick(shell.fpsDropdown)
            wait(50)
            verify(!shell.fpsDropdown.popup.visible)
            compare(fakeController.count("clickSetFormat"), 0)
        }

        // Profiles: the list Profile_1..3 reported with `selected` the default.
        function showProfiles(names, selected) {
            verify(fakeController.emitSignal("profilesNameChanged", [0, names, selected]))
            fakeController.clearCalls()
        }

        // The focused tile's header names the profile the panel shows
        // selected (the camera model's default), whatever changed it: the
        // camera's report, a pick of a profile that holds no format (no
        // activation answers it), "Add", "Delete", a rename, and "Default /
        // OSP" confirmed for the tile's own camera.
        function test_tileHeaderNamesTheShownProfile_data() {
            return [
                { tag: "reported", act: (shell) => showProfiles(["Indoor", "Outdoor"], 1), label: "Outdoor" },
                { tag: "reported without a selection", act: (shell) => showProfiles(["Indoor", "Outdoor"], -1),
                  label: "" },
                { tag: "picked", act: (shell) => {
                    showProfiles(["Indoor", "Outdoor"], -1)
                    pick(shell.profileDropdown, 1)
                }, label: "Outdoor" },
                { tag: "added", act: (shell) => {
                    showProfiles(["Indoor", "Outdoor"], -1)
                    mouseClick(item("profileAddButton"))
                }, label: "Profile_3" },
                { tag: "deleted", act: (shell) => {
                    showProfiles(["Indoor", "Outdoor"], 1)
                    fakeController.setResult("deleteProfile", ["Indoor"])
                    mouseClick(item("profileDeleteButton"))
                }, label: "Indoor" },
                { tag: "deleted the only one", act: (shell) => {
                    showProfiles(["Indoor"], 0)
                    fakeController.setResult("deleteProfile", [])
                    mouseClick(item("profileDeleteButton"))
                }, label: "" },
                { tag: "renamed", act: (shell) => {
                    showProfiles(["Indoor", "Outdoor"], 1)
                    fakeController.setResult("editProfileName", ["Indoor", "Night"])
                    shell.profileDropdown.editingFinished("Night")
                }, label: "Night" },
                { tag: "Default / OSP confirmed for the own camera", act: (shell) => {
                    showProfiles(["Indoor", "Outdoor"], 1)
                    const tile = shell.viewer.viewerItems.itemAt(0)
                    tile.deviceLocation = "1-2"
                    shell.viewer.selectedLoaction = "1-2"
                    shell.viewer.selectCameraIndex = 0
                    shell.viewer.isSelectCamera = true
                    const popup = item("cameraSelection")
                    verify(popup.visible)
                    popup.profileBox.selected = -1
                    popup.confirm()
                }, label: "" },
            ]
        }
        function test_tileHeaderNamesTheShownProfile(data) {
            const shell = makePanel({})
            data.act(shell)
            const dropdown = shell.profileDropdown
            const shown = dropdown.currentIndex === -1 ? "" : dropdown.currentText
            compare(shown, data.label, "the panel")
            const header = findChild(shell.viewer.viewerItems.itemAt(0), "headerProfile")
            verify(header)
            compare(header.text, data.label === "" ? "Profile: Default / OSP" : "Profile: " + data.label, "the tile")
        }

        function test_addProposesTheNextNumber_data() {
            return [
                { tag: "two profiles", names: ["Indoor", "Outdoor"], added: ["Indoor", "Outdoor", "Profile_3"] },
                { tag: "a Profile_3 already there", names: ["Profile_2", "Profile_3"],
                  added: ["Profile_2", "Profile_3", "Profile_3"] },
                { tag: "none", names: [], added: ["Profile_1"] },
            ]
        }
        function test_addProposesTheNextNumber(data) {
            const shell = makePanel({})
            showProfiles(data.names, data.names.length - 1)
            fakeController.setResult("isProfileAvailable", false)
            fakeController.setResult("addProfile", data.added)
            mouseClick(item("profileAddButton"))
            const last = data.added.length - 1
            compare(shell.profilesName, data.added)
            compare(shell.profileDropdown.model, data.added)
            compare(shell.profileDropdown.currentIndex, last)
            // The new profile becomes the default once the store holds it.
            compare(calls(), [{ name: "addProfile", args: [data.added[last]] },
                              { name: "setDefaultProfile", args: [last] },
                              { name: "isProfileAvailable", args: [last] }])
            verify(!shell.profileAvailable)
        }

        // The panel lists what the store answers, not what it asked for: a
        // change the store did not take (its file could not be written)
        // leaves the list and the selection as they were, makes no default
        // and activates nothing.
        function test_listIsTheStoreAnswer_data() {
            const stored = ["Keep_me", "Other"]
            return [
                { tag: "add refused", click: "profileAddButton", answer: "addProfile", stored: stored,
                  calls: [{ name: "addProfile", args: ["Profile_3"] }, { name: "isProfileAvailable", args: [1] }] },
                { tag: "delete refused", click: "profileDeleteButton", answer: "deleteProfile", stored: stored,
                  calls: [{ name: "deleteProfile", args: [1] }] },
                { tag: "rename refused", rename: true, answer: "editProfileName", stored: stored,
                  calls: [{ name: "editProfileName", args: [1, "n"] }] },
                { tag: "add answered with another list", click: "profileAddButton", answer: "addProfile",
                  stored: ["Keep_me", "Other", "Imported", "Profile_3"], selected: 3,
                  calls: [{ name: "addProfile", args: ["Profile_3"] }, { name: "setDefaultProfile", args: [3] },
                          { name: "isProfileAvailable", args: [3] }] },
            ]
        }
        function test_listIsTheStoreAnswer(data) {
            const shell = makePanel({})
            showProfiles(["Keep_me", "Other"], 1)
            fakeController.setResult(data.answer, data.stored)
            if (data.rename) {
                mouseClick(findChild(shell.profileDropdown, "editIcon"))
                const field = findChild(shell.profileDropdown, "profileNameField")
                tryCompare(field, "activeFocus", true)
                field.selectAll()
                keyClick(Qt.Key_N)
                keyClick(Qt.Key_Return)
            } else {
                mouseClick(item(data.click))
            }
            const selected = data.selected === undefined ? 1 : data.selected
            compare(shell.profilesName, data.stored)
            compare(shell.profileDropdown.model, data.stored)
            compare(shell.profileDropdown.currentIndex, selected)
            compare(shell.profileDropdown.currentText, data.stored[selected])
            compare(calls(), data.calls)
        }

        function test_delete_data() {
            return [
                { tag: "the last of three", names: ["P1", "P2", "P3"], row: 2, left: ["P1", "P2"], selected: 1,
                  calls: [{ name: "deleteProfile", args: [2] }, { name: "setDefaultProfile", args: [1] },
                          { name: "isProfileAvailable", args: [1] }, { name: "activateProfile", args: [1] }] },
                { tag: "the middle of three", names: ["P1", "P2", "P3"], row: 1, left: ["P1", "P3"], selected: 1,
                  calls: [{ name: "deleteProfile", args: [1] },
                          { name: "isProfileAvailable", args: [1] }, { name: "activateProfile", args: [1] }] },
                { tag: "the only one", names: ["P1"], row: 0, left: [], selected: -1,
                  calls: [{ name: "deleteProfile", args: [0] },
                          { name: "isProfileAvailable", args: [-1] }, { name: "activateProfile", args: [-1] }] },
            ]
        }
        function test_delete(data) {
            const shell = makePanel({})
            showProfiles(data.names, data.row)
            fakeController.setResult("deleteProfile", data.left)
            mouseClick(item("profileDeleteButton"))
            compare(shell.profilesName, data.left)
            compare(shell.profileDropdown.count, data.left.length)
            compare(shell.profileDropdown.currentIndex, data.selected)
            compare(calls(), data.calls)
            compare(item("profileDeleteButton").enabled, data.left.length > 0)
        }

        function test_renameTheSelectedProfile() {
            const shell = makePanel({})
            showProfiles(["Indoor", "Outdoor"], 1)
            fakeController.setResult("editProfileName", ["Indoor", "ni"])
            const icon = findChild(shell.profileDropdown, "editIcon")
            mouseClick(icon)
            const field = findChild(shell.profileDropdown, "profileNameField")
            tryCompare(field, "activeFocus", true)
            compare(field.text, "Outdoor")
            field.selectAll()
            keyClick(Qt.Key_N)
            keyClick(Qt.Key_I)
            keyClick(Qt.Key_Period)
            keyClick(Qt.Key_Return)
            compare(shell.profilesName, ["Indoor", "ni"])
            compare(shell.profileDropdown.currentIndex, 1)
            compare(shell.profileDropdown.currentText, "ni")
            compare(calls(), [{ name: "editProfileName", args: [1, "ni"] }])
        }

        // While the name is edited the keys go to the field alone: a refused
        // blank does not open the list underneath, Enter only renames and
        // Escape ends the editing without a rename.
        function test_renameKeysStayInTheField_data() {
            return [
                { tag: "blank, then Enter", row: 1, keys: [Qt.Key_N, Qt.Key_Space, Qt.Key_I, Qt.Key_Return],
                  names: ["Indoor", "ni"], calls: [{ name: "editProfileName", args: [1, "ni"] }] },
                { tag: "down, then Enter", row: 0, keys: [Qt.Key_N, Qt.Key_Down, Qt.Key_Return],
                  names: ["n", "Outdoor"], calls: [{ name: "editProfileName", args: [0, "n"] }] },
                { tag: "Escape", row: 1, keys: [Qt.Key_N, Qt.Key_Space, Qt.Key_Escape],
                  names: ["Indoor", "Outdoor"], calls: [] },
            ]
        }
        function test_renameKeysStayInTheField(data) {
            const shell = makePanel({})
            showProfiles(["Indoor", "Outdoor"], data.row)
            fakeController.setResult("editProfileName", data.names)
            mouseClick(findChild(shell.profileDropdown, "editIcon"))
            const field = findChild(shell.profileDropdown, "profileNameField")
            tryCompare(field, "activeFocus", true)
            field.selectAll()
            for (const key of data.keys) {
                keyClick(key)
                verify(!shell.profileDropdown.popup.visible, "the list opened under the name field")
            }
            verify(!shell.profileDropdown.isEditable)
            compare(shell.profilesName, data.names)
            compare(shell.profileDropdown.currentIndex, data.row)
            compare(shell.profileDropdown.currentText, data.names[data.row])
            compare(calls(), data.calls)
        }

        // The list the camera reports with its default: that row is set
        // again; a list without a selection makes no row the default.
        function test_reportedListAndTheDefault_data() {
            return [
                { tag: "default 2", selected: 2, calls: [{ name: "setDefaultProfile", args: [2] }] },
                { tag: "no default", selected: -1, calls: [] },
            ]
        }
        function test_reportedListAndTheDefault(data) {
            const shell = makePanel({})
            verify(fakeController.emitSignal("profilesNameChanged", [0, ["P1", "P2", "P3"], data.selected]))
            compare(shell.profileDropdown.currentIndex, data.selected)
            compare(calls().filter(call => call.name === "setDefaultProfile"), data.calls)
        }

        function test_defaultFollowsEveryIndexChange() {
            const shell = makePanel({})
            showProfiles(["P1", "P2", "P3"], 2)
            shell.profileDropdown.currentIndex = 0
            shell.profileDropdown.currentIndex = -1
            compare(calls(), [{ name: "setDefaultProfile", args: [0] }])
            fakeController.clearCalls()
            fakeController.setResult("isProfileAvailable", true)
            pick(shell.profileDropdown, 1)
            compare(calls(), [{ name: "setDefaultProfile", args: [1] }, { name: "isProfileAvailable", args: [1] },
                              { name: "activateProfile", args: [1] }])
            verify(shell.profileAvailable)
        }

        function test_saveAndActivateProfile_data() {
            return [
                { tag: "UVC mode", uvc: true, mode: "UVC" },
                { tag: "ISP mode", uvc: false, mode: "ISP" },
            ]
        }
        function test_saveAndActivateProfile(data) {
            const shell = makePanel({})
            showProfiles(["P1", "P2"], 1)
            test.panel.uvcControlMode = data.uvc
            verify(!item("profileActivateButton").enabled)
            fakeController.setResult("isProfileAvailable", true)
            mouseClick(item("profileSaveButton"))
            verify(shell.profileAvailable)
            verify(item("profileActivateButton").enabled)
            mouseClick(item("profileActivateButton"))
            compare(calls(), [{ name: "saveProfile", args: [1, data.mode] }, { name: "isProfileAvailable", args: [1] },
                              { name: "activateProfile", args: [1] }])
        }

        function test_profileControlsEnabled_data() {
            // dropdown, add, delete, activate, save
            return [
                { tag: "streaming", state: {}, enabled: [true, true, true, true, true] },
                { tag: "timed out: no activation", state: { cameraStatus: Utils.OP_CAM_TIMEOUT },
                  enabled: [true, true, true, false, true] },
                { tag: "stopped", state: { cameraStatus: Utils.OP_CAM_STOP }, enabled: [false, false, false, false, false] },
                { tag: "recording: only the list is locked", state: { isCameraRecord: true },
                  enabled: [false, true, true, true, true] },
                { tag: "updating", state: { isUpdating: true }, enabled: [false, false, false, false, false] },
                { tag: "no ISP control", state: { controlISP: false }, enabled: [false, false, false, false, false] },
                { tag: "another maker's camera", state: { isOptavoCam: false }, enabled: [false, false, false, false, false] },
                { tag: "no camera chosen", state: {}, noCamera: true, enabled: [false, true, true, true, true] },
            ]
        }
        function test_profileControlsEnabled(data) {
            const shell = makePanel(data.state)
            showProfiles(["P1", "P2"], 0)
            shell.profileAvailable = true
            if (data.noCamera)
                shell.devicesDropdown.currentIndex = -1
            const shown = [!shell.profileDropdown.disable, item("profileAddButton").enabled,
                           item("profileDeleteButton").enabled, item("profileActivateButton").enabled,
                           item("profileSaveButton").enabled]
            compare(shown, data.enabled)
        }

        // On-sensor profile: [radios, activate, save, clear] usable.
        function test_ospControls_data() {
            const all = [true, true, true, true]
            return [
                { tag: "USB camera, new firmware", state: {}, osp: true, enabled: all },
                { tag: "no profile on the sensor: Enable unchecked", state: {}, osp: false,
                  enabled: [true, false, false, false] },
                { tag: "JMS on USB with UVC 23.12.01", state: { isQAMS: true, uvcVersion: "23.12.01" }, osp: true,
                  enabled: [false, true, true, true] },
                { tag: "older USB firmware without QAMS", state: { uvcVersion: "23.12.01" }, osp: true,
                  enabled: [false, false, false, false] },
                { tag: "MIPI QAMS", state: { isMipi: true, isQAMS: true, uvcVersion: "" }, osp: true, enabled: all },
                { tag: "MIPI without QAMS", state: { isMipi: true, uvcVersion: "" }, osp: true,
                  enabled: [false, false, false, false] },
                { tag: "ISP 23.12.01", state: { ispVersion: "23.12.01" }, osp: true, enabled: [false, false, false, false] },
                { tag: "timed out", state: { cameraStatus: Utils.OP_CAM_TIMEOUT }, osp: true, enabled: all },
                { tag: "paused", state: { cameraStatus: Utils.OP_CAM_PAUSED }, osp: true,
                  enabled: [false, false, false, false] },
                { tag: "updating: the radios stay", state: { isUpdating: true }, osp: true,
                  enabled: [true, false, false, false] },
                { tag: "no ISP control", state: { controlISP: false }, osp: true, enabled: [false, false, false, false] },
            ]
        }
        function test_ospControls(data) {
            const shell = makePanel(data.state)
            test.panel.ospProfileAvailable = data.osp
            compare(item("ospEnableRadio").checked, data.osp)
            compare(item("ospDisableRadio").checked, !data.osp)
            const shown = [!item("ospEnableRadio").disable, item("ospActivateButton").enabled,
                           item("ospSaveButton").enabled, item("ospClearButton").enabled]
            compare(shown, data.enabled)
            compare(item("ospEnableRadio").disable, item("ospDisableRadio").disable)
        }

        function test_ospRadiosCallOnlyWhenTheyCheck() {
            makePanel({})
            mouseClick(item("ospDisableRadio"))
            compare(calls(), [], "Disable was already checked")
            mouseClick(item("ospEnableRadio"))
            verify(item("ospEnableRadio").checked)
            mouseClick(item("ospDisableRadio"))
            verify(item("ospDisableRadio").checked)
            compare(calls(), [{ name: "enableOSPProfile", args: [] }, { name: "disableOSPProfile", args: [] }])
        }

        function test_ospButtons_data() {
            return [
                { tag: "save in UVC mode", uvc: true, button: "ospSaveButton", call: { name: "saveOSPProfile", args: ["UVC"] } },
                { tag: "save in ISP mode", uvc: false, button: "ospSaveButton", call: { name: "saveOSPProfile", args: ["ISP"] } },
                { tag: "activate", uvc: true, button: "ospActivateButton", call: { name: "activateOSPProfile", args: [0] } },
                { tag: "clear", uvc: true, button: "ospClearButton", call: { name: "clearOSPProfile", args: [] } },
            ]
        }
        function test_ospButtons(data) {
            makePanel({})
            test.panel.ospProfileAvailable = true
            test.panel.uvcControlMode = data.uvc
            mouseClick(item(data.button))
            compare(calls(), [data.call])
        }

        // Devices: the dropdown's lock, a pick, and the row shown after a
        // list refresh.
        function test_devicesLocked_data() {
            return [
                { tag: "streaming", state: {}, disabled: false },
                { tag: "stopped", state: { cameraStatus: Utils.OP_CAM_STOP }, disabled: false },
                { tag: "loading", state: { cameraStatus: Utils.OP_CAM_LOADING }, disabled: true },
                { tag: "paused", state: { cameraStatus: Utils.OP_CAM_PAUSED }, disabled: true },
                { tag: "recording", state: { isCameraRecord: true }, disabled: true },
                { tag: "updating", state: { isUpdating: true }, disabled: true },
                { tag: "no list yet", state: { devList: undefined }, disabled: true },
            ]
        }
        function test_devicesLocked(data) {
            const shell = makePanel(data.state)
            compare(shell.devicesDropdown.disable, data.disabled)
            if (!data.disabled)
                return
            mouseClick(shell.devicesDropdown)
            wait(50)
            verify(!shell.devicesDropdown.popup.visible)
        }

        function test_pickCamera() {
            const shell = makePanel({})
            pick(shell.devicesDropdown, 0)
            compare(shell.devicesDropdown.currentIndex, 0)
            compare(shell.devicesDropdown.shownText, "1. Cam A (/dev/video0)")
            compare(calls(), [{ name: "setDeviceWithProfile", args: [0, 4, -1] }])
        }

        // A camera plugged in before the two: the rows move.
        readonly property var threeCameras: ({ "id": [0, 4, 7], "name": ["Cam C (/dev/video4)"].concat(cameras.name),
                                               "location": ["2-1"].concat(cameras.location) })

        function test_listChangeShowsTheTileCamera_data() {
            return [
                { tag: "its location listed", location: "1-2", selected: 1, expected: 2 },
                { tag: "another camera's location", location: "1-1", selected: 1, expected: 1 },
                { tag: "not listed", location: "3-1", selected: 1, expected: -1 },
                { tag: "nothing selected before stays so", location: "1-2", selected: -1, expected: -1 },
            ]
        }
        function test_listChangeShowsTheTileCamera(data) {
            const shell = makePanel({})
            shell.devicesDropdown.currentIndex = data.selected
            fakeController.setResult("getDeviceLocation", data.location)
            verify(fakeController.emitSignal("deviceListChanged", [threeCameras]))
            compare(shell.devicesDropdown.currentIndex, data.expected)
            compare(fakeController.callsOf("getDeviceLocation"), [[0]])
        }

        // The list comes every second; while it names the same cameras the
        // user's pick stays, even before the camera reports its location.
        function test_sameListKeepsThePick() {
            const shell = makePanel({})
            pick(shell.devicesDropdown, 0)
            fakeController.setResult("getDeviceLocation", "")
            verify(fakeController.emitSignal("deviceListChanged", [JSON.parse(JSON.stringify(cameras))]))
            compare(shell.devicesDropdown.currentIndex, 0)
        }

        function test_cameraNamesArePlainText() {
            const shell = makePanel({})
            const names = ["<b>Cam</b> &amp; (/dev/video0)", "Cam B"]
            verify(fakeController.emitSignal("deviceListChanged", [{ "id": [0, 1], "name": names, "location": ["1-2", "1-3"] }]))
            compare(shell.devicesDropdown.currentIndex, 0)
            compare(shell.devicesDropdown.contentItem.textFormat, Text.PlainText)
            compare(shell.devicesDropdown.contentItem.text, "1. " + names[0])
            showProfiles(["<i>x</i>"], 0)
            compare(shell.profileDropdown.contentItem.textFormat, Text.PlainText)
            compare(shell.profileDropdown.contentItem.text, "<i>x</i>")
        }
    }
}
