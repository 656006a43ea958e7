// Push button: orange, white label. It alone uses Qt's `enabled`. While it
// has the keyboard focus from a key (Tab, or a window that opens with it
// focused) a frame around it shows so: a dark ring with a white one inside,
// which stands out on the light windows and on the dark panels alike.
import QtQuick
import QtQuick.Controls.Universal

Button {
    id: control

    property color textClickColor: "#fff"
    property color textNormalColor: "#fff"
    property color textHoverColor: "#fff"
    property color borderClickColor: "#91AEBC"
    property color borderNormalColor: "#B6CCD9"
    property color borderHoverColor: "#C5DEEA"
    property bool border: true

    text: "Button"
    hoverEnabled: true
    font.family: "Arial"
    font.pixelSize: 13

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.pressed ? control.textClickColor
                               : control.hovered ? control.textHoverColor : control.textNormalColor
        opacity: control.enabled ? 1 : 0.3
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 25
        color: !control.enabled ? Colors.disableGary
                                : control.pressed ? Colors.tertiaryClick
                                                  : control.hovered ? Colors.tertiaryHover : Colors.tertiary
        opacity: control.enabled ? 1 : 0.3
        border.width: control.border ? 1 : 0
        border.color: control.pressed ? control.borderClickColor
                                      : control.hovered ? control.borderHoverColor : control.borderNormalColor

        Rectangle {
            objectName: "focusFrame"
            anchors.fill: parent
            anchors.margins: -4
            visible: control.visualFocus
            color: "transparent"
            border.width: 2
            border.color: Colors.primary

            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                color: "transparent"
                border.width: 2
                border.color: "white"
            }
        }
    }
}
