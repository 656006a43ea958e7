// Laid over a value control while its `disable` is true: takes every press,
// click, hover and wheel turn, so the control keeps its value and its place
// in the focus chain but cannot be changed. The control blocks keys itself.
import QtQuick

MouseArea {
    anchors.fill: parent
    z: 100
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
    preventStealing: true
    onWheel: (wheel) => wheel.accepted = true
}
