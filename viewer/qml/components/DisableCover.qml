// Laid over a value control while its `disable` is true: takes every press,
// click and hover, so the control keeps its value and its place in the focus
// chain but cannot be changed. The control blocks keys itself. A wheel turn
// goes on to what lies below: the control (none of ours acts on the wheel)
// and the panel that scrolls it, so the panel scrolls wherever the pointer
// is.
import QtQuick

MouseArea {
    anchors.fill: parent
    z: 100
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
    preventStealing: true
}
