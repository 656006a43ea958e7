// Scroll view with a thin rounded scroll bar, shown while the content is
// taller than the view, and a border drawn above the content.
import QtQuick
import QtQuick.Controls.Universal

ScrollView {
    id: control

    property color handleColor: "#B6CCD9"
    property color handleHoverColor: "#C5DEEA"
    property color handlePressColor: "#91AEBC"

    focusPolicy: Qt.StrongFocus
    clip: true

    ScrollBar.vertical: ScrollBar {
        parent: control
        x: control.width - width - 3
        y: 2.5
        width: 5
        height: control.height - 7.5
        padding: 0
        policy: control.contentHeight > control.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        contentItem: Rectangle {
            radius: 2.5
            color: parent.pressed ? control.handlePressColor
                                  : parent.hovered ? control.handleHoverColor : control.handleColor
        }
        background: Rectangle {
            radius: 2.5
            color: "#3e3a39"
        }
    }

    background: Item {}

    Rectangle {
        parent: control
        anchors.fill: parent
        z: 10
        color: "transparent"
        border.width: 1
        border.color: Colors.secondary
    }
}
