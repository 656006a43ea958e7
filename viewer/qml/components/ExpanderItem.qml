// Clickable row inside an Expander.
import QtQuick

Rectangle {
    id: control

    signal clicked(var content)
    signal pressAndHold(var content)
    signal released(var content)
    signal exited(var content)

    property bool disable: false
    required property string title

    implicitHeight: 30
    color: control.disable ? Colors.primary
                           : area.pressed ? Colors.tertiaryClick : area.containsMouse ? Colors.tertiary : Colors.primary

    Text {
        x: 15
        y: 8
        text: control.title
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        font.bold: true
        color: control.disable ? Colors.disableGary
                               : area.pressed ? Colors.whiteClick : area.containsMouse ? Colors.white : "#B6CCD9"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: !control.disable
        hoverEnabled: true
        pressAndHoldInterval: 350
        onClicked: {
            control.clicked(control)
            control.forceActiveFocus()
        }
        onPressAndHold: control.pressAndHold(control)
        onReleased: control.released(control)
        onExited: control.exited(control)
    }
}
