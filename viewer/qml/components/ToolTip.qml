// Information icon: hovering it shows `text` in a small pop-up beside it.
import QtQuick
import QtQuick.Controls.Universal as Controls

Item {
    id: control

    property int size: 14
    property alias text: label.text

    width: control.size
    height: control.size

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(control.size, control.size)
        source: area.containsMouse ? "../assets/tooltip_mouseover.svg" : "../assets/tooltip_normal.svg"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onEntered: message.open()
        onExited: message.close()
    }

    Controls.Popup {
        id: message
        x: control.size + 10
        y: -8
        width: 170
        height: 30
        padding: 6
        closePolicy: Controls.Popup.NoAutoClose

        background: Rectangle {
            color: Colors.secondary

            Triangle {
                x: -5
                y: 10
                width: 10
                height: 10
                rotation: 315
                color: Colors.secondary
            }
        }

        contentItem: Text {
            id: label
            textFormat: Text.PlainText
            font.family: "Arial"
            font.pixelSize: 12
            color: Colors.primary
            lineHeight: 1.2
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }
}
