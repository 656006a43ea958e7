// Icon button with one image per state: normal, mouse-over and pressed, the
// same three while selected, and disabled.
import QtQuick
import QtQuick.Controls.Universal

Item {
    id: control

    signal clicked(var content)
    signal pressAndHold(var content)
    signal released(var content)
    signal exited(var content)

    property bool isSelected: false
    property bool disable: false
    property bool ignoreFocus: false
    property bool popMsg: false
    property string popText: ""
    property url normalSource
    property url hoverSource
    property url pressSource
    property url selectedNormalSource
    property url selectedHoverSource
    property url selectedPressSource
    property url disableSource
    property alias sourceSize: image.sourceSize
    readonly property alias pressed: area.pressed
    readonly property alias hovered: area.containsMouse

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.fill: parent
        source: {
            if (control.disable)
                return control.disableSource
            if (area.pressed && area.containsMouse)
                return control.isSelected ? control.selectedPressSource : control.pressSource
            if (area.containsMouse)
                return control.isSelected ? control.selectedHoverSource : control.hoverSource
            return control.isSelected ? control.selectedNormalSource : control.normalSource
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: !control.disable
        hoverEnabled: true
        pressAndHoldInterval: 350
        onClicked: {
            control.clicked(control)
            if (!control.ignoreFocus)
                control.forceActiveFocus()
        }
        onPressAndHold: control.pressAndHold(control)
        onReleased: control.released(control)
        onEntered: if (control.popMsg) message.open()
        onExited: {
            message.close()
            control.exited(control)
        }
    }

    Popup {
        id: message
        y: 25
        height: 30
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Colors.secondary }
        contentItem: Text {
            text: control.popText
            textFormat: Text.PlainText
            font.family: "Arial"
            font.pixelSize: 12
            color: Colors.primary
            lineHeight: 1.2
            verticalAlignment: Text.AlignVCenter
        }
    }
}
