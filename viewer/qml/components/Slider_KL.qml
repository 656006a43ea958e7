// Slider of the image controls: a thin track and an orange handle; the
// value always snaps to `stepSize`.
import QtQuick
import QtQuick.Controls.Universal

Slider {
    id: control

    property bool disable: false

    value: 0.5
    snapMode: Slider.SnapAlways
    Keys.enabled: control.disable
    Keys.onPressed: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
    Keys.onReleased: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 200
        implicitHeight: 2
        width: control.availableWidth
        height: 2
        radius: 2
        color: "#B6CCD9"

        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: "#B6CCD9"
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 18
        height: 18
        radius: 9
        color: control.disable ? Colors.disableGary
                               : control.pressed ? Colors.tertiaryClick
                                                 : control.hovered ? Colors.tertiaryHover : Colors.tertiary
    }

    DisableCover { enabled: control.disable }
}
