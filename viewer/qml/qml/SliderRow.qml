// One slider row of the image-control panel, for both control modes: a
// label, a slider and a number field. A drag or an edited number raises
// `userChanged` with the new value, which the owner writes to the camera;
// values the camera reports are shown with `show` and never raise it.
// Whole-number rows (decimals 0) round a typed number to the step, the
// others to their decimals (ImageControls.fieldValue).
import QtQuick
import QtQuick.Controls.Universal
import "../components"
import "ImageControls.js" as ImageControls

Item {
    id: row

    signal userChanged(real value)

    property string label: ""
    property real from: 0
    property real to: 10
    property real stepSize: 1
    property int decimals: 0
    property real initialValue: 0
    property int sliderWidth: 265
    property int leftMargin: 68
    property int fieldWidth: 40
    // The row's enable flag (what the camera reports), whether the panel can
    // act at all (streaming, devices), and a lock of the row's own (an
    // automatic mode).
    property bool rowEnable: false
    property bool live: false
    property bool locked: false
    // A unit after the field, the range as labels below the slider, and a
    // text shown while the label is hovered.
    property string unit: ""
    property bool rangeLabels: false
    property string hoverText: ""

    readonly property bool disable: !(row.live && row.rowEnable) || row.locked
    readonly property alias value: slider.value
    readonly property alias text: field.text
    readonly property alias slider: slider
    readonly property alias field: field

    width: field.x + field.width + (row.unit ? unitText.width + 5 : 0)
    height: row.rangeLabels ? 45 : 30

    // Shows a reported value on the slider and in the field.
    function show(value) {
        slider.value = value
        field.text = ImageControls.valueText(slider.value, row.decimals)
    }

    // Shows "Auto" in the field, or the slider's value.
    function showAuto(auto) {
        field.text = auto ? "Auto" : ImageControls.valueText(slider.value, row.decimals)
    }

    // Shows a text in the field, the slider staying where it is.
    function showText(text) {
        field.text = text
    }

    // The slider's value as the row writes it (the snapped position can
    // carry a binary fraction).
    function written() {
        return Number(slider.value.toFixed(row.decimals))
    }

    Component.onCompleted: row.show(row.initialValue)

    Text {
        id: labelText
        objectName: "label"
        anchors.right: slider.left
        anchors.rightMargin: 4
        anchors.verticalCenter: slider.verticalCenter
        // The room left of the slider; a longer label ("Mjpg Quality") takes
        // two lines rather than running onto the section's border.
        width: row.leftMargin - 4
        wrapMode: Text.WordWrap
        text: row.label
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.secondary

        MouseArea {
            id: labelHover
            anchors.fill: parent
            enabled: row.hoverText !== ""
            hoverEnabled: true
            onContainsMouseChanged: containsMouse ? hoverPopup.open() : hoverPopup.close()
        }

        Popup {
            id: hoverPopup
            objectName: "hoverPopup"
            y: labelText.height + 5
            height: 30
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            background: Rectangle { color: Colors.secondary }
            contentItem: Text {
                text: row.hoverText
                textFormat: Text.PlainText
                font.family: "Arial"
                font.pixelSize: 12
                color: Colors.primary
                lineHeight: 1.2
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    Slider_KL {
        id: slider
        objectName: "slider"
        x: row.leftMargin
        y: 0
        width: row.sliderWidth
        height: 30
        from: row.from
        to: row.to
        stepSize: row.stepSize
        value: 0
        disable: row.disable
        onMoved: {
            field.text = ImageControls.valueText(slider.value, row.decimals)
            row.userChanged(row.written())
        }
    }

    Number_TextField {
        id: field
        objectName: "field"
        x: slider.x + slider.width + 4
        anchors.verticalCenter: slider.verticalCenter
        width: row.fieldWidth
        disable: row.disable
        onEditingFinished: {
            if (field.disable)
                return
            const value = ImageControls.fieldValue(field.text, slider.from, slider.to, slider.stepSize, row.decimals)
            slider.value = value
            field.text = ImageControls.valueText(value, row.decimals)
            row.userChanged(row.written())
        }
    }

    Text {
        id: unitText
        anchors.left: field.right
        anchors.leftMargin: 5
        anchors.verticalCenter: field.verticalCenter
        visible: row.unit !== ""
        text: row.unit
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.secondary
    }

    Text {
        objectName: "minLabel"
        x: slider.x + 6
        y: slider.y + 25
        visible: row.rangeLabels
        text: ImageControls.valueText(slider.from, row.decimals) + row.unit
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 11
        color: Colors.secondary
    }

    Text {
        objectName: "maxLabel"
        x: slider.x + slider.width - 6 - width
        y: slider.y + 25
        visible: row.rangeLabels
        text: ImageControls.valueText(slider.to, row.decimals) + row.unit
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 11
        color: Colors.secondary
    }
}
