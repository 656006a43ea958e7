// Push button: orange, white label. It alone uses Qt's `enabled`.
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
    }
}
