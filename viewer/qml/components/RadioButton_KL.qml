// Radio button on the dark panels.
import QtQuick
import QtQuick.Controls.Universal

RadioButton {
    id: control

    property bool disable: false
    property color disableTextColor: Colors.disableGary
    property color enableTextColor: Colors.secondary

    text: "RadioButton"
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
        radius: 8
        color: control.disable ? Colors.disableGary
                               : control.pressed ? "#C8C8C8" : control.hovered ? "#EAEAEA" : "#FFF"

        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: control.disable ? Colors.disableGary
                                   : control.pressed ? "#D44A1A" : control.hovered ? "#FF823C" : "#F46323"
            visible: control.checked
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.disable ? control.disableTextColor : control.enableTextColor
        verticalAlignment: Text.AlignVCenter
    }

    DisableCover { enabled: control.disable }
}
