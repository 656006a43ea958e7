// One corner of a square turned by 45 degrees: a triangle whose right angle
// sits in the corner named by `corner` (0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left).
import QtQuick

Item {
    id: control

    property int corner: 0
    property alias color: square.color

    width: 100
    height: 100
    clip: true

    Rectangle {
        id: square
        width: Math.min(control.width, control.height)
        height: width
        color: "red"
        rotation: 45
        scale: 1.414
        x: (control.corner === 1 || control.corner === 2 ? control.width : 0) - width / 2
        y: (control.corner === 2 || control.corner === 3 ? control.height : 0) - height / 2
    }
}
