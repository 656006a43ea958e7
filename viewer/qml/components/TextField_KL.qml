// Text field of the light child windows.
import QtQuick
import QtQuick.Controls.Universal

TextField {
    id: control

    property alias backgroundColor: frame.color

    placeholderText: "Enter description"
    leftPadding: 5
    rightPadding: 5
    topPadding: 0
    bottomPadding: 0
    color: Colors.primary
    font.family: "Arial"
    font.pixelSize: 13

    background: Rectangle {
        id: frame
        implicitWidth: 190
        implicitHeight: 22
        color: Colors.secondary
        border.width: control.enabled ? 1 : 0
        border.color: Colors.primary
    }
}
