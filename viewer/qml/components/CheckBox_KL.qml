// Check box on the dark panels (label in primary when `dark`).
import QtQuick
import QtQuick.Controls.Universal

CheckBox {
    id: control

    property bool disable: false
    property bool dark: false
    readonly property color markColor: control.disable ? Colors.disableGary
                                                       : control.pressed ? "#D44A1A"
                                                                         : control.hovered ? "#FF823C" : "#F46323"

    text: "CheckBox"
    font.family: "Arial"
    font.pixelSize: 13
    Keys.enabled: control.disable
    Keys.onPressed: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
    Keys.onReleased: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 2
        color: "transparent"
        border.color: control.markColor

        Rectangle {
            x: 4
            y: 4
            width: 8
            height: 8
            radius: 1
            color: control.markColor
            visible: control.checked
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + 2
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.disable ? Colors.disableGary : control.dark ? Colors.primary : Colors.secondary
        verticalAlignment: Text.AlignVCenter
    }

    DisableCover { enabled: control.disable }
}
