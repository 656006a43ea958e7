// Read-only, selectable text area of the light child windows.
import QtQuick
import QtQuick.Controls.Universal

TextArea {
    id: control

    property int borderWidth: 1

    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    font.family: "Arial"
    font.pixelSize: 12
    color: Colors.primary

    background: Rectangle {
        color: Colors.secondary
        border.color: Colors.primary
        border.width: control.enabled ? control.borderWidth : 0
    }
}
