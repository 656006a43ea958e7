// The image-control panel of the "Setting" tab: the focused camera's UVC
// properties or its ISP controls, in four collapsible sections per mode.
// The camera reports ranges and values (propertyValueChanged, one signal per
// ISP control) whenever it reads them all; the panel shows them without
// writing back, and writes only what the user changes. The settings panel
// holds the control mode (`uvcControlMode`), which the camera's running
// format also switches.
import QtQuick
import com.korvalin.util 1.0
import "../components"
import "ImageControls.js" as ImageControls

Rectangle {
    id: panel

    // A section opened in one mode is open in the other too.
    property bool whiteBalanceOpen: false
    property bool exposureOpen: false
    property bool imageAdjustOpen: false
    property bool regionOpen: false

    // Every control needs a streaming camera and a device list.
    readonly property bool live: window.cameraStatus === Utils.OP_CAM_STREAMING && !!window.devList
                                 && !!window.devList.name && window.devList.name.length > 0
    readonly property bool uvcMode: window.settingsStack.uvcControlMode
    // Read by the profile "Save" buttons, which save the checked mode.
    readonly property bool uvcRadioChecked: uvcRadio.checked
    readonly property bool mjpgShown: window.colorSpaceDropdown.currentText === "MJPG"
    readonly property bool agcAllowed: ImageControls.agcAllowed(window.isMipi, window.isQAMS, window.uvcVersion,
                                                                window.ispVersion, window.isGreater)
    readonly property int sectionWidth: window.settingWidth - 60

    // The UVC property rows without an automatic mode, by section.
    readonly property var uvcImageRows: [
        { label: "Contrast", property: Utils.CAPTURE_CONTRAST },
        { label: "Saturation", property: Utils.CAPTURE_SATURATION },
        { label: "Sharpness", property: Utils.CAPTURE_SHARPNESS, to: 8 },
        { label: "Gamma", property: Utils.CAPTURE_GAMMA, to: 15 },
        { label: "Brightness", property: Utils.CAPTURE_BRIGHTNESS },
        { label: "Hue", property: Utils.CAPTURE_HUE },
        { label: "Backlight", property: Utils.CAPTURE_BACKLIGHTCOMPENSATION, hover: "Backlight Compensation" },
        { label: "Focus", property: Utils.CAPTURE_FOCUS },
        { label: "Iris", property: Utils.CAPTURE_IRIS },
    ]
    readonly property var uvcRegionRows: [
        { label: "Zoom", property: Utils.CAPTURE_ZOOM },
        { label: "Pan", property: Utils.CAPTURE_PAN },
        { label: "Tilt", property: Utils.CAPTURE_TILT },
        { label: "Roll", property: Utils.CAPTURE_ROLL },
    ]
    // The ISP slider rows with one setter and one (enable, value) signal each.
    readonly property var ispImageRows: [
        { label: "Contrast", from: -5, to: 5, setter: "setISPContrast", signal: "contrastISPChanged" },
        { label: "Saturation", from: 0, to: 5, setter: "setISPSaturation", signal: "saturationISPChanged" },
        { label: "Sharpness", from: -2, to: 2, setter: "setISPSharping", signal: "sharpingISPChanged" },
        { label: "Gamma", from: 0.4, to: 7.9, setter: "setISPGamma", signal: "gammaISPChanged" },
        { label: "Noise", from: -2, to: 2, setter: "setISPDenoise", signal: "denoiseISPChanged" },
        { label: "Backlight", from: -15, to: 15, setter: "setISPBacklightComp", signal: "backlightCompISPChanged",
          hover: "Backlight Compensation" },
        { label: "Brightness", from: -1, to: 1, setter: "setISPBrightness", signal: "brightnessISPChanged" },
        { label: "Mjpg Quality", from: 0, to: 255, whole: true, mjpgOnly: true, setter: "setISPJpegQual",
          signal: "jpegQualISPChanged" },
    ]
    readonly property var ispRegionRows: [
        { label: "Zoom", from: 1, to: 8, setter: "setISPZoom", signal: "zoomISPChanged" },
        { label: "Pan", from: 0, to: 1, setter: "setISPPan", signal: "panISPChanged" },
        { label: "Tilt", from: 0, to: 1, setter: "setISPTilt", signal: "tiltISPChanged" },
    ]
    // The flip buttons by value; images: normal, mouse-over, pressed, selected
    // (all three selected states) and disabled.
    readonly property var flipButtons: [
        { name: "normal", text: "Normal",
          images: ["../assets/flip_normal_normal.svg",
                   "../assets/flip_normal_mouseover.svg",
                   "../assets/flip_normal_click.svg",
                   "../assets/flip_normal_selected.svg",
                   "../assets/flip_normal_disable.svg"] },
        { name: "horizontal", text: "Horizontal Flip",
          images: ["../assets/flip_horizontal_normal.svg",
                   "../assets/flip_horizontal_mouseover.svg",
                   "../assets/flip_horizontal_click.svg",
                   "../assets/flip_horizontal_selected.svg",
                   "../assets/flip_horizontal_disable.svg"] },
        { name: "vertical", text: "Vertical Flip",
          images: ["../assets/flip_vertical_normal.svg",
                   "../assets/flip_vertical_mouseover.svg",
                   "../assets/flip_vertical_click.svg",
                   "../assets/flip_vertical_selected.svg",
                   "../assets/flip_vertical_disable.svg"] },
        { name: "rotate", text: "180° Rotate",
          images: ["../assets/flip_rotate_normal.svg",
                   "../assets/flip_rotate_mouseover.svg",
                   "../assets/flip_rotate_click.svg",
                   "../assets/flip_rotate_selected.svg",
                   "../assets/flip_rotate_disable.svg"] },
    ]
    property int flipMode: 0
    property bool flipISPEnable: false
    property bool autoWhiteBalanceISPEnable: false
    property bool autoExposureISPEnable: false
    property bool exposureTimeISPEnable: false
    property bool exposureInMs: false

    width: panel.sectionWidth + 15
    implicitHeight: layout.height + 20
    height: implicitHeight
    color: "transparent"
    border.width: 1
    border.color: Colors.secondary

    // A report for a UVC row without an automatic mode: disabled when the
    // camera does not support the property or gives it no room to move.
    function reportPlainUvc(row, enable, min, max, step, value) {
        row.rowEnable = enable && min !== max
        if (!enable) {
            row.slider.value = 0
            row.showText("0")
            return
        }
        row.from = min
        row.to = max
        row.stepSize = ImageControls.sliderStep(step)
        row.show(value)
    }

    // A report for a UVC row with an automatic mode; when the property is not
    // supported the row keeps its values.
    function reportAutoUvc(row, autoRadio, manualRadio, enable, min, max, step, value, flag, roundValue) {
        row.rowEnable = enable && min !== max
        if (!enable)
            return
        autoRadio.checked = flag
        manualRadio.checked = !flag
        row.from = min
        row.to = max
        row.stepSize = ImageControls.sliderStep(step)
        row.show(roundValue ? Math.round(value / row.stepSize) * row.stepSize : value)
        row.showAuto(flag)
    }

    function setUvcMode(uvc) {
        optavoViewer.setUVCMode(uvc)
        window.settingsStack.uvcControlMode = uvc
    }

    function setIspExposureMode(mode) {
        optavoViewer.setISPAutoExposure(mode)
        ispGain.showAuto(mode !== 0)
        exposureTime.text = mode === 1 ? "Auto" : exposureTime.value
    }

    function writeExposureTime(number) {
        optavoViewer.setISPExposureTime(panel.exposureInMs ? number * 1000 : number)
    }

    Connections {
        target: optavoViewer

        function onPropertyValueChanged(property, enable, min, max, step, value, flag) {
            if (property === Utils.CAPTURE_WHITEBALANCE)
                panel.reportAutoUvc(uvcCCT, uvcWbAuto, uvcWbManual, enable, min, max, step, value, flag, true)
            else if (property === Utils.CAPTURE_EXPOSURE)
                panel.reportAutoUvc(uvcExposure, uvcExpAuto, uvcExpManual, enable, min, max, step, value, flag, false)
            else if (property === Utils.CAPTURE_GAIN)
                panel.reportAutoUvc(uvcGain, uvcExpAuto, uvcExpManual, enable, min, max, step, value, flag, false)
        }

        function onAutoWhiteBalanceISPChanged(enable, awbMode) {
            panel.autoWhiteBalanceISPEnable = enable
            if (!enable)
                return
            ispWbAuto.checked = awbMode
            ispWbManual.checked = !awbMode
        }

        function onWhiteBalanceTemperatureISPChanged(enable, temperature, awbMode) {
            ispCCT.rowEnable = enable
            if (!enable)
                return
            ispCCT.show(temperature)
            ispCCT.showAuto(awbMode)
        }

        function onAutoExposureISPChanged(enable, aeMode) {
            panel.autoExposureISPEnable = enable
            if (!enable)
                return
            const mode = ImageControls.exposureModeOf(aeMode)
            ispAeAuto.checked = mode === 1
            ispAeAgc.checked = mode === 2
            ispAeManual.checked = mode === 0
        }

        function onExposureTimeISPChanged(enable, time, aeMode) {
            panel.exposureTimeISPEnable = enable
            if (!enable)
                return
            exposureTime.value = panel.exposureInMs ? Math.floor(time / 1000) : time
            exposureTime.text = aeMode === 1 ? "Auto" : panel.exposureInMs ? String(time / 1000) : String(time)
        }

        function onExposureGainISPChanged(enable, gain, aeMode) {
            ispGain.rowEnable = enable
            if (!enable)
                return
            ispGain.show(gain)
            ispGain.showAuto(aeMode !== 0)
        }

        function onFilterISPChanged(enable, filter) {
            ispFilter.rowEnable = enable
            if (enable)
                ispFilter.select(filter)
        }

        function onFlickISPChanged(enable, flick) {
            ispFlick.rowEnable = enable
            if (enable)
                ispFlick.select(flick)
        }

        function onFlipISPChanged(enable, flip) {
            panel.flipISPEnable = enable
            if (enable)
                panel.flipMode = flip >= 0 && flip < panel.flipButtons.length ? flip : 0
        }
    }

    component SectionCaption: Text {
        text: "Real-time dynamic adjustment"
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.secondary
    }

    component ModeRadio: RadioButton_KL {
        property bool rowEnable: true
        disable: !(panel.live && rowEnable)
    }

    // A UVC property row without an automatic mode, from a table entry.
    component UvcRow: SliderRow {
        id: uvcRow
        required property var modelData
        objectName: "uvc" + modelData.label
        label: modelData.label
        to: modelData.to !== undefined ? modelData.to : 10
        hoverText: modelData.hover || ""
        live: panel.live
        onUserChanged: (value) => optavoViewer.setPropertyValue(uvcRow.modelData.property, false, value)

        Connections {
            target: optavoViewer
            function onPropertyValueChanged(property, enable, min, max, step, value, flag) {
                if (property === uvcRow.modelData.property)
                    panel.reportPlainUvc(uvcRow, enable, min, max, step, value)
            }
        }
    }

    // An ISP control row with one setter and one (enable, value) signal.
    component IspRow: SliderRow {
        id: ispRow
        required property var modelData
        objectName: "isp" + modelData.label.replace(" ", "")
        label: modelData.label
        from: modelData.from
        to: modelData.to
        stepSize: modelData.whole ? 1 : 0.1
        decimals: modelData.whole ? 0 : 1
        hoverText: modelData.hover || ""
        live: panel.live
        locked: !!modelData.mjpgOnly && !panel.mjpgShown
        onUserChanged: (value) => optavoViewer[ispRow.modelData.setter](value)

        function report(enable, value) {
            ispRow.rowEnable = enable
            if (enable)
                ispRow.show(value)
        }
        Component.onCompleted: optavoViewer[ispRow.modelData.signal].connect(ispRow, ispRow.report)
        Component.onDestruction: optavoViewer[ispRow.modelData.signal].disconnect(ispRow, ispRow.report)
    }

    Column {
        id: layout
        objectName: "imageControlsColumn"
        x: 7
        y: 10
        spacing: 10

        Row {
            height: 35
            spacing: 25

            Text {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 8
                text: "Control Mode"
                font.family: "Arial"
                font.pixelSize: 13
                font.bold: true
                color: Colors.secondary
            }

            RadioButton_KL {
                id: uvcRadio
                objectName: "uvcRadio"
                anchors.verticalCenter: parent.verticalCenter
                text: "UVC"
                disable: !panel.live || window.isMipi
                Binding on checked { value: panel.uvcMode }
                onCheckedChanged: if (checked) window.settingsStack.uvcControlMode = true
                onClicked: panel.setUvcMode(true)
            }

            RadioButton_KL {
                id: ispRadio
                objectName: "ispRadio"
                anchors.verticalCenter: parent.verticalCenter
                text: "ISP"
                disable: !panel.live || !(window.isOptavoCam && window.controlISP)
                Binding on checked { value: !panel.uvcMode }
                onCheckedChanged: if (checked) window.settingsStack.uvcControlMode = false
                onClicked: panel.setUvcMode(false)
            }

            // The "Default" button sits 41 px after the radios.
            Item {
                width: 16 + 80
                height: 35

                Button_KL {
                    objectName: "defaultButton"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 80
                    height: 22
                    text: "Default"
                    enabled: panel.live && !window.isUpdating
                    onClicked: {
                        if (uvcRadio.checked)
                            optavoViewer.setUVCDefault(window.currentFocusViewer)
                        else
                            optavoViewer.setISPDefault(window.currentFocusViewer)
                    }
                }
            }
        }

        // The UVC sections.
        Column {
            objectName: "uvcSections"
            visible: panel.uvcMode
            spacing: 10
            topPadding: -5

            ControlSection {
                objectName: "uvcWhiteBalanceSection"
                width: panel.sectionWidth
                title: "White Balance"
                shared: panel.whiteBalanceOpen
                onToggled: (open) => panel.whiteBalanceOpen = open

                Row {
                    spacing: 20
                    ModeRadio {
                        id: uvcWbAuto
                        objectName: "uvcWbAuto"
                        text: "Auto"
                        rowEnable: uvcCCT.rowEnable
                        onClicked: {
                            optavoViewer.setPropertyValue(Utils.CAPTURE_WHITEBALANCE, true, uvcCCT.value)
                            uvcCCT.showAuto(true)
                        }
                    }
                    ModeRadio {
                        id: uvcWbManual
                        objectName: "uvcWbManual"
                        text: "Manual Setting"
                        checked: true
                        rowEnable: uvcCCT.rowEnable
                        onClicked: {
                            optavoViewer.setPropertyValue(Utils.CAPTURE_WHITEBALANCE, false, uvcCCT.value)
                            uvcCCT.showAuto(false)
                        }
                    }
                }

                SliderRow {
                    id: uvcCCT
                    objectName: "uvcCCT"
                    label: "CCT"
                    from: 2800
                    to: 6500
                    initialValue: 2800
                    sliderWidth: 280
                    leftMargin: 30
                    fieldWidth: 50
                    unit: "K"
                    rangeLabels: true
                    live: panel.live
                    locked: uvcWbAuto.checked
                    onUserChanged: (value) => {
                        if (!uvcWbAuto.checked)
                            optavoViewer.setPropertyValue(Utils.CAPTURE_WHITEBALANCE, false, value)
                    }
                }
            }

            ControlSection {
                objectName: "uvcExposureSection"
                width: panel.sectionWidth
                title: "Exposure Control"
                shared: panel.exposureOpen
                onToggled: (open) => panel.exposureOpen = open

                Row {
                    spacing: 20
                    ModeRadio {
                        id: uvcExpAuto
                        objectName: "uvcExpAuto"
                        text: "Auto"
                        rowEnable: uvcExposure.rowEnable
                        onClicked: {
                            optavoViewer.setPropertyValue(Utils.CAPTURE_EXPOSURE, true, uvcExposure.value)
                            uvcExposure.showAuto(true)
                            uvcGain.showAuto(true)
                        }
                    }
                    ModeRadio {
                        id: uvcExpManual
                        objectName: "uvcExpManual"
                        text: "Manual Setting"
                        checked: true
                        rowEnable: uvcExposure.rowEnable
                        onClicked: {
                            optavoViewer.setPropertyValue(Utils.CAPTURE_EXPOSURE, false, uvcExposure.value)
                            uvcExposure.showAuto(false)
                            uvcGain.showAuto(false)
                        }
                    }
                }

                SliderRow {
                    id: uvcExposure
                    objectName: "uvcExposure"
                    label: "Exposure"
                    to: 48
                    sliderWidth: 263
                    leftMargin: 60
                    fieldWidth: 50
                    live: panel.live
                    locked: uvcExpAuto.checked
                    onUserChanged: (value) => {
                        if (!uvcExpAuto.checked)
                            optavoViewer.setPropertyValue(Utils.CAPTURE_EXPOSURE, false, value)
                    }
                }

                SliderRow {
                    id: uvcGain
                    objectName: "uvcGain"
                    label: "Gain"
                    to: 48
                    initialValue: 5
                    sliderWidth: 263
                    leftMargin: 60
                    fieldWidth: 50
                    live: panel.live
                    locked: uvcExpAuto.checked
                    onUserChanged: (value) => {
                        if (!uvcExpAuto.checked)
                            optavoViewer.setPropertyValue(Utils.CAPTURE_GAIN, false, value)
                    }
                }
            }

            ControlSection {
                objectName: "uvcImageAdjustSection"
                width: panel.sectionWidth
                title: "Image Adjust"
                shared: panel.imageAdjustOpen
                onToggled: (open) => panel.imageAdjustOpen = open

                SectionCaption {}
                Repeater {
                    model: panel.uvcImageRows
                    UvcRow {}
                }
            }

            ControlSection {
                objectName: "uvcRegionSection"
                width: panel.sectionWidth
                title: "Region of Interest"
                shared: panel.regionOpen
                onToggled: (open) => panel.regionOpen = open

                Repeater {
                    model: panel.uvcRegionRows
                    UvcRow {}
                }
                GridChoice {
                    objectName: "uvcGrid"
                    disable: !panel.live
                }
            }
        }

        // The ISP sections.
        Column {
            objectName: "ispSections"
            visible: !panel.uvcMode
            spacing: 10

            ControlSection {
                objectName: "ispWhiteBalanceSection"
                width: panel.sectionWidth
                title: "White Balance"
                shared: panel.whiteBalanceOpen
                onToggled: (open) => panel.whiteBalanceOpen = open

                Row {
                    spacing: 20
                    ModeRadio {
                        id: ispWbAuto
                        objectName: "ispWbAuto"
                        text: "Auto"
                        rowEnable: panel.autoWhiteBalanceISPEnable
                        onClicked: {
                            optavoViewer.setISPAutoWhiteBalance(true)
                            ispCCT.showAuto(true)
                        }
                    }
                    ModeRadio {
                        id: ispWbManual
                        objectName: "ispWbManual"
                        text: "Manual Setting"
                        checked: true
                        rowEnable: panel.autoWhiteBalanceISPEnable
                        onClicked: {
                            optavoViewer.setISPAutoWhiteBalance(false)
                            ispCCT.showAuto(false)
                        }
                    }
                }

                SliderRow {
                    id: ispCCT
                    objectName: "ispCCT"
                    label: "CCT"
                    from: 2300
                    to: 15000
                    initialValue: 4500
                    sliderWidth: 280
                    leftMargin: 30
                    fieldWidth: 50
                    unit: "K"
                    rangeLabels: true
                    live: panel.live
                    locked: ispWbAuto.checked
                    onUserChanged: (value) => {
                        if (ispWbManual.checked)
                            optavoViewer.setISPTemperature(value)
                    }
                }
            }

            ControlSection {
                objectName: "ispExposureSection"
                width: panel.sectionWidth
                title: "Exposure Control"
                shared: panel.exposureOpen
                onToggled: (open) => panel.exposureOpen = open

                Row {
                    spacing: 20
                    ModeRadio {
                        id: ispAeAuto
                        objectName: "ispAeAuto"
                        text: "Auto"
                        rowEnable: panel.autoExposureISPEnable
                        onClicked: panel.setIspExposureMode(1)
                    }
                    ModeRadio {
                        id: ispAeAgc
                        objectName: "ispAeAgc"
                        text: "AGC"
                        rowEnable: panel.autoExposureISPEnable && panel.agcAllowed
                        onClicked: panel.setIspExposureMode(2)
                    }
                    ModeRadio {
                        id: ispAeManual
                        objectName: "ispAeManual"
                        text: "Manual Setting"
                        checked: true
                        rowEnable: panel.autoExposureISPEnable
                        onClicked: panel.setIspExposureMode(0)
                    }
                }

                Row {
                    spacing: 10
                    leftPadding: 30

                    SpinBox_KL {
                        id: exposureTime
                        objectName: "exposureTime"
                        width: 110
                        height: 23
                        from: 1
                        to: panel.exposureInMs ? 1000 : 1000000
                        value: 1
                        disable: !(panel.live && panel.exposureTimeISPEnable) || ispAeAuto.checked
                        onClicked: (value) => panel.writeExposureTime(value)
                        onEditingFinished: {
                            if (exposureTime.disable)
                                return
                            const value = ImageControls.fieldValue(exposureTime.text, exposureTime.from,
                                                                   exposureTime.to, 1, 0)
                            exposureTime.value = value
                            exposureTime.text = value
                            panel.writeExposureTime(value)
                        }
                    }

                    Dropdown_KL {
                        id: exposureUnit
                        objectName: "exposureUnit"
                        width: 80
                        height: 23
                        model: ["µs", "ms"]
                        disable: exposureTime.disable
                        onClicked: (index) => {
                            const inMs = index === 1
                            if (inMs === panel.exposureInMs)
                                return
                            // The number shown ("Auto" shows none: the value then).
                            const text = parseFloat(exposureTime.text)
                            const shown = isNaN(text) ? exposureTime.value : text
                            const value = Math.max(ImageControls.convertExposure(shown, inMs), 1)
                            panel.exposureInMs = inMs
                            exposureTime.value = value
                            exposureTime.text = value
                        }
                    }
                }

                SliderRow {
                    id: ispGain
                    objectName: "ispGain"
                    label: "Gain"
                    from: 1
                    to: 64
                    initialValue: 20
                    sliderWidth: 303
                    leftMargin: 30
                    fieldWidth: 40
                    live: panel.live
                    locked: !ispAeManual.checked
                    onUserChanged: (value) => {
                        if (ispAeManual.checked)
                            optavoViewer.setISPExposureGain(value)
                    }
                }
            }

            ControlSection {
                objectName: "ispImageAdjustSection"
                width: panel.sectionWidth
                title: "Image Adjust"
                shared: panel.imageAdjustOpen
                onToggled: (open) => panel.imageAdjustOpen = open

                SectionCaption {}
                Repeater {
                    model: panel.ispImageRows
                    IspRow {}
                }
                ChoiceRow {
                    id: ispFilter
                    objectName: "ispFilter"
                    property bool rowEnable: false
                    label: "Filter"
                    names: ["Normal", "Black and White", "Grayscale", "Negative", "Sketch"]
                    values: ImageControls.filterValues
                    disable: !(panel.live && rowEnable)
                    onPicked: (value) => optavoViewer.setISPFilter(value)
                }
                ChoiceRow {
                    id: ispFlick
                    objectName: "ispFlick"
                    property bool rowEnable: false
                    label: "Flick Mode"
                    names: ["Disable", "50Hz", "60Hz", "AUTO"]
                    values: ImageControls.flickValues
                    disable: !(panel.live && rowEnable)
                    onPicked: (value) => optavoViewer.setISPFlickMode(value)
                }
            }

            ControlSection {
                objectName: "ispRegionSection"
                width: panel.sectionWidth
                title: "Region of Interest"
                shared: panel.regionOpen
                onToggled: (open) => panel.regionOpen = open

                Repeater {
                    model: panel.ispRegionRows
                    IspRow {}
                }

                Row {
                    spacing: 13
                    leftPadding: 35

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Flip"
                        font.family: "Arial"
                        font.pixelSize: 13
                        color: Colors.secondary
                    }

                    Repeater {
                        model: panel.flipButtons

                        ImageButton {
                            required property var modelData
                            required property int index
                            objectName: "flip_" + modelData.name
                            width: 20
                            height: 20
                            sourceSize: Qt.size(20, 20)
                            popMsg: true
                            popText: modelData.text
                            isSelected: panel.flipMode === index
                            disable: !(panel.live && panel.flipISPEnable)
                            normalSource: modelData.images[0]
                            hoverSource: modelData.images[1]
                            pressSource: modelData.images[2]
                            selectedNormalSource: modelData.images[3]
                            selectedHoverSource: modelData.images[3]
                            selectedPressSource: modelData.images[3]
                            disableSource: modelData.images[4]
                            onClicked: {
                                if (optavoViewer.setISPFlip(index))
                                    panel.flipMode = index
                            }
                        }
                    }
                }

                GridChoice {
                    objectName: "ispGrid"
                    disable: !panel.live
                }
            }
        }
    }
}
