// The image-control panel of the "Setting" tab in the main window, against
// the fake controller: what the camera reports, what the user's drags,
// typed numbers, radios and picks write, and what stays disabled.
import QtQuick
import QtTest
import "qrc:/components"
import com.korvalin.util 1.0

Item {
    id: root
    width: 200
    height: 200

    WaitingTestCase {
        id: test
        name: "ImageControls"
        when: windowShown

        property var shellComponent: Qt.createComponent("qrc:/qml/main_linux.qml")
        property var shell
        property var panel

        function init() {
            fakeController.clearCalls()
            fakeController.setResult("getSysName", "Debian GNU/Linux 12 (bookworm)")
            fakeController.setResult("isSoftwareScene", false)
            fakeController.setResult("getAutoRefresh", false)
            fakeController.setResult("getGridTool", 0)
            fakeController.setResult("setISPFlip", true)
            compare(shellComponent.status, Component.Ready, shellComponent.errorString())
            shell = createTemporaryObject(shellComponent, null)
            verify(shell)
            tryCompare(shell, "visible", true)
            panel = findChild(shell.contentItem, "imageControls")
            verify(panel)
            // A streaming camera of the maker's own, with ISP controls.
            shell.devList = { "id": [0], "name": ["Optavo QAMS (/dev/video0)"], "location": ["1-1"] }
            shell.cameraStatus = Utils.OP_CAM_STREAMING
            shell.isOptavoCam = true
            shell.controlISP = true
            fakeController.clearCalls()
        }

        function item(name) {
            const found = findChild(panel, name)
            verify(found, name)
            return found
        }

        // Types a number into a row's field and ends the editing.
        function type(row, text) {
            row.field.text = text
            row.field.editingFinished()
        }

        // Lays out every positioner under `item` now (children first), as the
        // next frame would.
        function settle(item) {
            for (let i = 0; i < item.children.length; ++i)
                settle(item.children[i])
            if (typeof item.forceLayout === "function")
                item.forceLayout()
        }

        // Scrolls the settings panel so that `target` is in view.
        function reveal(target) {
            settle(shell.contentItem)
            let view = target.parent
            while (view && view.contentY === undefined)
                view = view.parent
            if (!view)
                return
            const y = target.mapToItem(view.contentItem, 0, 0).y
            view.contentY = Math.max(0, Math.min(y - view.height / 2, view.contentHeight - view.height))
        }

        // A click as a user makes it, once the target is in view (the delay
        // keeps two clicks in a row from making a double click).
        function click(target) {
            reveal(target)
            mouseClick(target, undefined, undefined, Qt.LeftButton, Qt.NoModifier, 10)
        }

        function drag(row, value) {
            row.slider.value = value
            row.slider.moved()
        }

        function report(property, enable, min, max, step, value, flag) {
            verify(fakeController.emitSignal("propertyValueChanged", [property, enable, min, max, step, value, flag]))
        }

        function emit(signal, args) {
            verify(fakeController.emitSignal(signal, args), signal)
        }

        function setMode(uvc) {
            shell.settingsStack.uvcControlMode = uvc
        }

        // The state a user sees of every UVC row.
        function uvcRowsState() {
            return ["uvcCCT", "uvcExposure", "uvcGain", "uvcContrast", "uvcSaturation", "uvcSharpness", "uvcGamma",
                    "uvcBrightness", "uvcHue", "uvcBacklight", "uvcFocus", "uvcIris", "uvcZoom", "uvcPan", "uvcTilt",
                    "uvcRoll"].map(name => {
                const row = item(name)
                return [name, row.disable, row.slider.from, row.slider.to, row.slider.stepSize, row.value, row.text]
            })
        }

        // UVC mode.

        // The ISP "Image Adjust" section as drawn: nothing touches its left
        // border from inside (the 3 px inside it are the panel's colour on
        // every row), and the two lists start at one x.
        function test_imageAdjustLayout() {
            shell.settingsStack.uvcControlMode = false
            const section = item("ispImageAdjustSection")
            section.expand = true
            reveal(section)
            settle(shell.contentItem)
            waitForRendering(shell.contentItem)
            const picture = grabImage(shell.contentItem)
            const at = section.mapToItem(shell.contentItem, 0, 0)
            const left = Math.round(at.x)
            // Rows inside the section and inside the scroll view's frame.
            const scroll = findChild(shell.contentItem, "settingsScroll")
            const shown = scroll.mapToItem(shell.contentItem, 0, 0).y + scroll.height - 2
            let touched = []
            for (let y = Math.max(Math.ceil(at.y) + 31, 51); y < Math.min(shown, at.y + section.height - 2); ++y) {
                for (let x = left + 1; x <= left + 3; ++x) {
                    if (!Qt.colorEqual(picture.pixel(x, y), Colors.primary)) {
                        touched.push(y)
                        break
                    }
                }
            }
            compare(touched, [], "rows where something touches the section's left border")
            const filter = findChild(item("ispFilter"), "dropdown")
            const flick = findChild(item("ispFlick"), "dropdown")
            compare(filter.mapToItem(section, 0, 0).x, flick.mapToItem(section, 0, 0).x)
        }

        function test_uvcReportEnablesRows_data() {
            return [
                { tag: "min = max disables a plain row", row: "uvcContrast", property: Utils.CAPTURE_CONTRAST,
                  min: 5, max: 5, disabled: true },
                { tag: "min = max disables white balance", row: "uvcCCT", property: Utils.CAPTURE_WHITEBALANCE,
                  min: 4000, max: 4000, disabled: true },
                { tag: "min = max disables the gain", row: "uvcGain", property: Utils.CAPTURE_GAIN,
                  min: 3, max: 3, disabled: true },
                { tag: "a range enables a plain row", row: "uvcContrast", property: Utils.CAPTURE_CONTRAST,
                  min: 0, max: 5, disabled: false },
            ]
        }
        function test_uvcReportEnablesRows(data) {
            report(data.property, true, data.min, data.max, 1, data.min, false)
            compare(item(data.row).disable, data.disabled)
            compare(item(data.row).rowEnable, !data.disabled)
        }

        function test_uvcReportShowsRangeAndValue_data() {
            return [
                { tag: "white balance, step 0 counts 1", row: "uvcCCT", property: Utils.CAPTURE_WHITEBALANCE,
                  min: 2800, max: 6500, step: 0, value: 4613, slider: 4613, text: "4613" },
                { tag: "white balance rounded to its step", row: "uvcCCT", property: Utils.CAPTURE_WHITEBALANCE,
                  min: 2800, max: 6500, step: 100, value: 4660, slider: 4700, text: "4700" },
                { tag: "a plain row, step 0", row: "uvcHue", property: Utils.CAPTURE_HUE,
                  min: -180, max: 180, step: 0, value: -17, slider: -17, text: "-17" },
                { tag: "exposure is not rounded", row: "uvcExposure", property: Utils.CAPTURE_EXPOSURE,
                  min: 3, max: 2047, step: 10, value: 157, slider: 157, text: "157" },
            ]
        }
        function test_uvcReportShowsRangeAndValue(data) {
            report(data.property, true, data.min, data.max, data.step, data.value, false)
            const row = item(data.row)
            compare(row.slider.from, data.min)
            compare(row.slider.to, data.max)
            compare(row.slider.stepSize, data.step === 0 ? 1 : data.step)
            compare(row.value, data.slider)
            compare(row.text, data.text)
            // A report is shown, never written back.
            compare(fakeController.count("setPropertyValue"), 0)
        }

        function test_uvcTypedNumber_data() {
            return [
                { tag: "above the range: the maximum", min: 2800, max: 6500, step: 1, typed: "7000", written: 6500 },
                { tag: "rounded to the step from 0", min: 2800, max: 6500, step: 10, typed: "3001", written: 3000 },
                { tag: "rounded up to the step", min: 2800, max: 6500, step: 10, typed: "3005", written: 3010 },
                { tag: "never past the maximum", min: 2800, max: 6500, step: 1000, typed: "7000", written: 6000 },
                { tag: "never under the minimum", min: 2800, max: 6500, step: 1000, typed: "2000", written: 3000 },
                { tag: "not a number counts 0", min: 2800, max: 6500, step: 1, typed: "-", written: 2800 },
                { tag: "a fraction: its integer part", min: 2800, max: 6500, step: 1, typed: "4000.9", written: 4000 },
            ]
        }
        function test_uvcTypedNumber(data) {
            report(Utils.CAPTURE_WHITEBALANCE, true, data.min, data.max, data.step, data.min, false)
            const row = item("uvcCCT")
            type(row, data.typed)
            compare(row.value, data.written)
            compare(row.text, String(data.written))
            compare(fakeController.callsOf("setPropertyValue"), [[Utils.CAPTURE_WHITEBALANCE, false, data.written]])
        }

        function test_uvcDragAndTypeWrite_data() {
            return [
                { tag: "contrast", row: "uvcContrast", property: Utils.CAPTURE_CONTRAST },
                { tag: "roll", row: "uvcRoll", property: Utils.CAPTURE_ROLL },
                { tag: "gain", row: "uvcGain", property: Utils.CAPTURE_GAIN },
                { tag: "exposure", row: "uvcExposure", property: Utils.CAPTURE_EXPOSURE },
            ]
        }
        function test_uvcDragAndTypeWrite(data) {
            report(data.property, true, 0, 40, 2, 10, false)
            const row = item(data.row)
            drag(row, 24)
            compare(row.text, "24")
            type(row, "13")
            compare(row.value, 14)
            compare(fakeController.callsOf("setPropertyValue"), [[data.property, false, 24], [data.property, false, 14]])
        }

        function test_uvcNotEnabled_data() {
            return [
                { tag: "an automatic row keeps its values", row: "uvcCCT", property: Utils.CAPTURE_WHITEBALANCE,
                  value: 5000, keptText: "5000" },
                { tag: "the gain keeps its values", row: "uvcGain", property: Utils.CAPTURE_GAIN,
                  value: 30, keptText: "30" },
                { tag: "a plain row resets to 0", row: "uvcBrightness", property: Utils.CAPTURE_BRIGHTNESS,
                  value: 7, keptText: "0" },
            ]
        }
        function test_uvcNotEnabled(data) {
            report(data.property, true, 0, 8000, 1, data.value, false)
            report(data.property, false, 0, 0, 0, 0, false)
            const row = item(data.row)
            verify(row.disable)
            compare(row.text, data.keptText)
            compare(row.value, Number(data.keptText))
        }

        function test_uvcReportOfAnotherPropertyIsIgnored() {
            report(Utils.CAPTURE_CONTRAST, true, 0, 20, 1, 12, false)
            report(Utils.CAPTURE_WHITEBALANCE, true, 2800, 6500, 1, 4000, false)
            const before = uvcRowsState()
            report(Utils.CAPTURE_COLORENABLE, true, 0, 1, 1, 1, true)
            report(Utils.CAPTURE_COLORENABLE, false, 0, 0, 0, 0, false)
            compare(uvcRowsState(), before)
            verify(!item("uvcWbAuto").checked)
        }

        function test_uvcAutomaticRows_data() {
            return [
                { tag: "white balance", property: Utils.CAPTURE_WHITEBALANCE, auto: "uvcWbAuto",
                  manual: "uvcWbManual", rows: ["uvcCCT"] },
                { tag: "exposure and gain", property: Utils.CAPTURE_EXPOSURE, auto: "uvcExpAuto",
                  manual: "uvcExpManual", rows: ["uvcExposure", "uvcGain"] },
            ]
        }
        function test_uvcAutomaticRows(data) {
            panel.whiteBalanceOpen = true
            panel.exposureOpen = true
            report(Utils.CAPTURE_GAIN, true, 0, 100, 1, 40, true)
            report(data.property, true, 0, 8000, 1, 50, true)
            const rows = data.rows.map(name => item(name))
            verify(item(data.auto).checked)
            for (const row of rows) {
                compare(row.text, "Auto")
                verify(row.disable)
            }
            // An edit while "Auto" is checked writes nothing.
            type(rows[0], "60")
            compare(fakeController.count("setPropertyValue"), 0)

            click(item(data.manual))
            compare(fakeController.callsOf("setPropertyValue"), [[data.property, false, 50]])
            compare(rows[0].text, "50")
            for (const row of rows)
                verify(!row.disable)
            if (rows.length > 1)
                compare(rows[1].text, "40")

            fakeController.clearCalls()
            click(item(data.auto))
            compare(fakeController.callsOf("setPropertyValue"), [[data.property, true, 50]])
            for (const row of rows)
                compare(row.text, "Auto")
        }

        function test_uvcNothingWritesWhileNotStreaming() {
            report(Utils.CAPTURE_CONTRAST, true, 0, 10, 1, 4, false)
            shell.cameraStatus = Utils.OP_CAM_TIMEOUT
            const row = item("uvcContrast")
            verify(row.disable)
            type(row, "8")
            compare(row.value, 4)
            compare(fakeController.count("setPropertyValue"), 0)
        }

        // ISP mode.

        function ispReady() {
            setMode(false)
            emit("autoWhiteBalanceISPChanged", [true, false])
            emit("whiteBalanceTemperatureISPChanged", [true, 5000, false])
            emit("autoExposureISPChanged", [true, 0])
            emit("exposureTimeISPChanged", [true, 33333, 0])
            emit("exposureGainISPChanged", [true, 12, 0])
            for (const signal of ["gammaISPChanged", "contrastISPChanged", "saturationISPChanged", "sharpingISPChanged",
                                  "denoiseISPChanged", "backlightCompISPChanged", "brightnessISPChanged",
                                  "zoomISPChanged", "panISPChanged", "tiltISPChanged"])
                emit(signal, [true, 1])
            emit("jpegQualISPChanged", [true, 80])
            emit("filterISPChanged", [true, 0])
            emit("flickISPChanged", [true, 0])
            emit("flipISPChanged", [true, 0])
            fakeController.clearCalls()
        }

        function test_ispTypedNumber_data() {
            return [
                { tag: "CCT above the range", row: "ispCCT", setter: "setISPTemperature", typed: "20000",
                  text: "15000", written: 15000 },
                { tag: "CCT below the range", row: "ispCCT", setter: "setISPTemperature", typed: "100",
                  text: "2300", written: 2300 },
                { tag: "gamma above the range", row: "ispGamma", setter: "setISPGamma", typed: "12.34",
                  text: "7.9", written: 7.9 },
                { tag: "gamma to one decimal", row: "ispGamma", setter: "setISPGamma", typed: "1.26",
                  text: "1.3", written: 1.3 },
                { tag: "contrast below the range", row: "ispContrast", setter: "setISPContrast", typed: "-9",
                  text: "-5.0", written: -5 },
                { tag: "backlight, not a number", row: "ispBacklight", setter: "setISPBacklightComp", typed: ".",
                  text: "0.0", written: 0 },
                { tag: "zoom", row: "ispZoom", setter: "setISPZoom", typed: "2.44", text: "2.4", written: 2.4 },
                { tag: "gain is a whole number", row: "ispGain", setter: "setISPExposureGain", typed: "7.6",
                  text: "7", written: 7 },
                { tag: "MJPG quality is a whole number", row: "ispMjpgQuality", setter: "setISPJpegQual",
                  typed: "300", text: "255", written: 255 },
            ]
        }
        function test_ispTypedNumber(data) {
            ispReady()
            shell.colorSpaceDropdown.model = ["MJPG", "YUY2"]
            shell.colorSpaceDropdown.currentIndex = 0
            const row = item(data.row)
            type(row, data.typed)
            compare(row.text, data.text)
            compare(row.value, data.written)
            compare(fakeController.callsOf(data.setter), [[data.written]])
        }

        function test_ispDragWritesOneDecimal() {
            ispReady()
            const row = item("ispSaturation")
            drag(row, 0.30000000000000004)
            compare(row.text, "0.3")
            compare(fakeController.callsOf("setISPSaturation"), [[0.3]])
        }

        function test_ispReports_data() {
            return [
                { tag: "gamma", signal: "gammaISPChanged", row: "ispGamma", value: 2.2, text: "2.2" },
                { tag: "pan", signal: "panISPChanged", row: "ispPan", value: 0.25, text: "0.3" },
                { tag: "MJPG quality", signal: "jpegQualISPChanged", row: "ispMjpgQuality", value: 90, text: "90" },
            ]
        }
        function test_ispReports(data) {
            setMode(false)
            const row = item(data.row)
            emit(data.signal, [true, data.value])
            verify(row.rowEnable)
            compare(row.value, data.value)
            compare(row.text, data.text)
            // Not enabled: disabled, the values stay.
            emit(data.signal, [false, 0])
            verify(!row.rowEnable)
            verify(row.disable)
            compare(row.text, data.text)
            compare(fakeController.calls().length, 0)
        }

        function test_ispWhiteBalance() {
            ispReady()
            panel.whiteBalanceOpen = true
            const row = item("ispCCT")
            emit("whiteBalanceTemperatureISPChanged", [true, 6200, true])
            compare(row.value, 6200)
            compare(row.text, "Auto")
            emit("autoWhiteBalanceISPChanged", [true, true])
            verify(item("ispWbAuto").checked)
            verify(row.disable)
            click(item("ispWbManual"))
            compare(fakeController.callsOf("setISPAutoWhiteBalance"), [[false]])
            compare(row.text, "6200")
            drag(row, 6300)
            compare(fakeController.callsOf("setISPTemperature"), [[6300]])
        }

        function test_exposureUnit() {
            ispReady()
            const spin = item("exposureTime")
            const unit = item("exposureUnit")
            compare(spin.text, "33333")
            unit.currentIndex = 1
            unit.clicked(1)
            compare(spin.value, 33)
            compare(spin.text, "33")
            unit.currentIndex = 0
            unit.clicked(0)
            compare(spin.value, 33000)
            compare(spin.text, "33000")
            // Converting writes nothing.
            compare(fakeController.count("setISPExposureTime"), 0)
        }

        function test_exposureTimeInMilliseconds() {
            ispReady()
            panel.exposureOpen = true
            const spin = item("exposureTime")
            const unit = item("exposureUnit")
            unit.currentIndex = 1
            unit.clicked(1)
            emit("exposureTimeISPChanged", [true, 16667, 0])
            compare(spin.value, 16)
            compare(spin.text, "16.667")
            spin.text = "5000"
            spin.editingFinished()
            compare(spin.value, 1000)
            click(findChild(spin, "minusButton"))
            compare(fakeController.callsOf("setISPExposureTime"), [[1000000], [999000]])
        }

        function test_exposureModes_data() {
            return [
                { tag: "auto", mode: 1, radio: "ispAeAuto", timeDisabled: true, gainDisabled: true, time: "Auto", gain: "Auto" },
                { tag: "AGC: the time can change, the gain cannot", mode: 2, radio: "ispAeAgc", timeDisabled: false,
                  gainDisabled: true, time: "33333", gain: "Auto" },
                { tag: "manual", mode: 0, radio: "ispAeManual", timeDisabled: false, gainDisabled: false,
                  time: "33333", gain: "12" },
            ]
        }
        function test_exposureModes(data) {
            shell.uvcVersion = "24.08.01.00"
            ispReady()
            panel.exposureOpen = true
            emit("autoExposureISPChanged", [true, data.mode === 0 ? 1 : 0])
            fakeController.clearCalls()
            click(item(data.radio))
            compare(fakeController.callsOf("setISPAutoExposure"), [[data.mode]])
            compare(item("exposureTime").disable, data.timeDisabled)
            compare(item("exposureUnit").disable, data.timeDisabled)
            compare(item("ispGain").disable, data.gainDisabled)
            compare(item("exposureTime").text, data.time)
            compare(item("ispGain").text, data.gain)
            // A drag of the gain writes only in manual mode.
            drag(item("ispGain"), 20)
            compare(fakeController.count("setISPExposureGain"), data.gainDisabled ? 0 : 1)
        }

        function test_exposureReportsFollowTheMode() {
            ispReady()
            emit("autoExposureISPChanged", [true, 2])
            verify(item("ispAeAgc").checked)
            emit("exposureGainISPChanged", [true, 9, 2])
            compare(item("ispGain").text, "Auto")
            emit("exposureTimeISPChanged", [true, 2000, 1])
            compare(item("exposureTime").text, "Auto")
            emit("autoExposureISPChanged", [true, 7])
            verify(item("ispAeManual").checked)
        }

        function test_agcVersionGates_data() {
            return [
                { tag: "USB after 24.07.03.00", mipi: false, qams: false, uvc: "24.07.04.00", isp: "", allowed: true },
                { tag: "USB at 24.07.03.00", mipi: false, qams: false, uvc: "24.07.03.00", isp: "", allowed: false },
                { tag: "USB QAMS needs both", mipi: false, qams: true, uvc: "24.07.04.00", isp: "24.07.01.00",
                  allowed: false },
                { tag: "USB QAMS after both", mipi: false, qams: true, uvc: "24.07.04.00", isp: "24.07.02.00",
                  allowed: true },
                { tag: "MIPI QAMS after 24.07.01.00", mipi: true, qams: true, uvc: "", isp: "24.07.01.01",
                  allowed: true },
                { tag: "MIPI QAMS at 24.07.01.00", mipi: true, qams: true, uvc: "", isp: "24.07.01.00", allowed: false },
                { tag: "MIPI, not QAMS", mipi: true, qams: false, uvc: "99", isp: "99", allowed: false },
            ]
        }
        function test_agcVersionGates(data) {
            shell.isMipi = data.mipi
            shell.isQAMS = data.qams
            shell.uvcVersion = data.uvc
            shell.ispVersion = data.isp
            ispReady()
            compare(item("ispAeAgc").disable, !data.allowed)
            verify(!item("ispAeAuto").disable)
        }

        function test_mjpgQualityOnlyWithMjpgShown_data() {
            return [
                { tag: "MJPG", shown: 0, disabled: false },
                { tag: "YUY2", shown: 1, disabled: true },
                { tag: "none", shown: -1, disabled: true },
            ]
        }
        function test_mjpgQualityOnlyWithMjpgShown(data) {
            ispReady()
            shell.colorSpaceDropdown.model = ["MJPG", "YUY2"]
            shell.colorSpaceDropdown.currentIndex = data.shown
            const row = item("ispMjpgQuality")
            compare(row.disable, data.disabled)
            type(row, "50")
            compare(fakeController.count("setISPJpegQual"), data.disabled ? 0 : 1)
        }

        function test_choiceRows_data() {
            return [
                { tag: "filter: negative", row: "ispFilter", signal: "filterISPChanged", setter: "setISPFilter",
                  value: 7, index: 3 },
                { tag: "filter: sketch", row: "ispFilter", signal: "filterISPChanged", setter: "setISPFilter",
                  value: 15, index: 4 },
                { tag: "filter: black and white", row: "ispFilter", signal: "filterISPChanged", setter: "setISPFilter",
                  value: 3, index: 1 },
                { tag: "filter: no row for 5", row: "ispFilter", signal: "filterISPChanged", setter: "setISPFilter",
                  value: 5, index: -1 },
                { tag: "flick: 50Hz", row: "ispFlick", signal: "flickISPChanged", setter: "setISPFlickMode",
                  value: 12801, index: 1 },
                { tag: "flick: 60Hz", row: "ispFlick", signal: "flickISPChanged", setter: "setISPFlickMode",
                  value: 15361, index: 2 },
                { tag: "flick: auto", row: "ispFlick", signal: "flickISPChanged", setter: "setISPFlickMode",
                  value: 14, index: 3 },
                { tag: "flick: no row for 1", row: "ispFlick", signal: "flickISPChanged", setter: "setISPFlickMode",
                  value: 1, index: -1 },
            ]
        }
        function test_choiceRows(data) {
            ispReady()
            const dropdown = findChild(item(data.row), "dropdown")
            emit(data.signal, [true, data.value])
            compare(dropdown.currentIndex, data.index)
            compare(fakeController.count(data.setter), 0)
            if (data.index === -1)
                return
            dropdown.clicked(data.index)
            compare(fakeController.callsOf(data.setter), [[data.value]])
        }

        function test_flip_data() {
            return [
                { tag: "accepted", accepted: true, selected: "flip_vertical" },
                { tag: "refused keeps the old one", accepted: false, selected: "flip_horizontal" },
            ]
        }
        function test_flip(data) {
            ispReady()
            panel.regionOpen = true
            emit("flipISPChanged", [true, 1])
            verify(item("flip_horizontal").isSelected)
            fakeController.setResult("setISPFlip", data.accepted)
            click(item("flip_vertical"))
            compare(fakeController.callsOf("setISPFlip"), [[2]])
            for (const name of ["flip_normal", "flip_horizontal", "flip_vertical", "flip_rotate"])
                compare(item(name).isSelected, name === data.selected, name)
            // Any other reported value selects "Normal".
            emit("flipISPChanged", [true, 9])
            verify(item("flip_normal").isSelected)
        }

        // Both modes.

        function test_controlModeRadios() {
            const uvc = item("uvcRadio")
            const isp = item("ispRadio")
            verify(uvc.checked)
            verify(item("uvcSections").visible)
            click(isp)
            compare(fakeController.callsOf("setUVCMode"), [[false]])
            verify(!shell.settingsStack.uvcControlMode)
            verify(item("ispSections").visible)
            verify(!item("uvcSections").visible)
            verify(!panel.uvcRadioChecked)
            click(uvc)
            compare(fakeController.callsOf("setUVCMode"), [[false], [true]])
            verify(shell.settingsStack.uvcControlMode)
            // The running format switches the mode without a write.
            setMode(false)
            verify(isp.checked)
            verify(!uvc.checked)
            compare(fakeController.count("setUVCMode"), 2)
        }

        function test_controlModeRadiosDisabled_data() {
            return [
                { tag: "MIPI: no UVC", mipi: true, optavo: true, isp: true, uvcDisabled: true, ispDisabled: false },
                { tag: "no ISP controls", mipi: false, optavo: true, isp: false, uvcDisabled: false, ispDisabled: true },
                { tag: "another maker's", mipi: false, optavo: false, isp: true, uvcDisabled: false, ispDisabled: true },
            ]
        }
        function test_controlModeRadiosDisabled(data) {
            shell.isMipi = data.mipi
            shell.isOptavoCam = data.optavo
            shell.controlISP = data.isp
            compare(item("uvcRadio").disable, data.uvcDisabled)
            compare(item("ispRadio").disable, data.ispDisabled)
        }

        function test_default_data() {
            return [
                { tag: "UVC", uvc: true, call: "setUVCDefault" },
                { tag: "ISP", uvc: false, call: "setISPDefault" },
            ]
        }
        function test_default(data) {
            setMode(data.uvc)
            const button = item("defaultButton")
            verify(button.enabled)
            click(button)
            compare(fakeController.calls(), [{ "name": data.call, "args": [0] }])
            shell.isUpdating = true
            verify(!button.enabled)
            shell.isUpdating = false
            shell.devList = { "id": [], "name": [], "location": [] }
            verify(!button.enabled)
        }

        function test_sectionsShareTheirOpenState_data() {
            return [
                { tag: "White Balance", uvc: "uvcWhiteBalanceSection", isp: "ispWhiteBalanceSection" },
                { tag: "Region of Interest", uvc: "uvcRegionSection", isp: "ispRegionSection" },
            ]
        }
        function test_sectionsShareTheirOpenState(data) {
            const uvc = item(data.uvc)
            const isp = item(data.isp)
            click(findChild(uvc, "expanderHeader"))
            verify(uvc.expand)
            verify(uvc.height > 30)
            setMode(false)
            verify(isp.expand)
            verify(isp.body.visible)
            click(findChild(isp, "expanderHeader"))
            verify(!isp.expand)
            compare(isp.height, 30)
            setMode(true)
            verify(!uvc.expand)
            // The others stay closed.
            verify(!item("uvcExposureSection").expand)
        }

        function test_backlightLabelExplainsItself_data() {
            return [
                { tag: "UVC", uvc: true, row: "uvcBacklight" },
                { tag: "ISP", uvc: false, row: "ispBacklight" },
            ]
        }
        function test_backlightLabelExplainsItself(data) {
            setMode(data.uvc)
            panel.imageAdjustOpen = true
            const row = item(data.row)
            const popup = findChild(row, "hoverPopup")
            const label = findChild(row, "label")
            reveal(label)
            verify(!popup.opened)
            mouseMove(label, label.width / 2, label.height / 2)
            tryVerify(() => popup.opened)
            mouseMove(shell.contentItem, 5, 5)
            tryVerify(() => !popup.opened)
            compare(popup.contentItem.text, "Backlight Compensation")
        }

        // The wheel scrolls the settings panel wherever the pointer is, over
        // a greyed control too (its cover keeps clicks, not the wheel), and
        // the greyed control keeps its value.
        function test_wheelScrollsThePanelOverGreyedControls_data() {
            return [
                { tag: "ISP CCT slider, automatic white balance", uvc: false, part: (r) => r.slider, row: "ispCCT" },
                { tag: "ISP CCT field, automatic white balance", uvc: false, part: (r) => r.field, row: "ispCCT" },
                { tag: "ISP exposure radio", uvc: false, part: (r) => r, row: "ispAeManual" },
                { tag: "ISP filter dropdown", uvc: false, part: (r) => r.dropdown, row: "ispFilter" },
                { tag: "ISP exposure time spin box", uvc: false, part: (r) => r, row: "exposureTime" },
                { tag: "UVC contrast slider", uvc: true, part: (r) => r.slider, row: "uvcContrast" },
                { tag: "enabled ISP gamma slider", uvc: false, part: (r) => r.slider, row: "ispGamma", enabled: true },
            ]
        }
        function test_wheelScrollsThePanelOverGreyedControls(data) {
            setMode(data.uvc)
            if (!data.uvc) {
                // Automatic white balance greys the CCT row; the filter and
                // the exposure stay unreported (greyed); gamma is enabled.
                emit("autoWhiteBalanceISPChanged", [true, true])
                emit("whiteBalanceTemperatureISPChanged", [true, 5000, true])
                emit("gammaISPChanged", [true, 2.2])
            }
            panel.whiteBalanceOpen = true
            panel.exposureOpen = true
            panel.imageAdjustOpen = true
            panel.regionOpen = true
            const row = item(data.row)
            const target = data.part(row)
            verify(target, data.tag)
            compare(row.disable === true, !data.enabled, "greyed")
            reveal(target)
            waitForRendering(shell.contentItem)
            let view = target.parent
            while (view && view.contentY === undefined)
                view = view.parent
            verify(view, "no scrolling panel")
            verify(view.contentHeight > view.height + 100, "the panel does not scroll")
            // Room to scroll both ways; the target stays under the pointer's
            // first place.
            const start = view.contentY
            const point = target.mapToItem(shell.contentItem, target.width / 2, target.height / 2)
            const state = () => JSON.stringify([target.value, target.checked, target.currentIndex])
            const before = state()
            const down = start + view.height < view.contentHeight - 20
            for (let i = 0; i < 10; ++i)
                mouseWheel(shell.contentItem, point.x, point.y, 0, down ? -120 : 120)
            tryVerify(() => Math.abs(view.contentY - start) >= 20, 3000,
                      "the panel stayed at " + start + " (now " + view.contentY + ")")
            compare(state(), before)
        }

        function test_grid() {
            const uvcGrid = findChild(item("uvcGrid"), "gridDropdown")
            const ispGrid = findChild(item("ispGrid"), "gridDropdown")
            compare(uvcGrid.count, 5)
            uvcGrid.currentIndex = 2
            compare(fakeController.callsOf("setGridTool"), [[2]])
            compare(shell.gridTool, 2)
            compare(ispGrid.currentIndex, 2)
            // The root's choice is followed without a write.
            shell.gridTool = 4
            compare(uvcGrid.currentIndex, 4)
            compare(ispGrid.currentIndex, 4)
            compare(fakeController.count("setGridTool"), 1)
            shell.cameraStatus = Utils.OP_CAM_STOP
            verify(uvcGrid.disable)
        }
    }
}
