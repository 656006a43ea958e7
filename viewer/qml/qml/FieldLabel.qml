// A label in front of a field of the settings panel, centred on the field's
// height.
import QtQuick
import "../components"

Text {
    textFormat: Text.PlainText
    font.family: "Arial"
    font.pixelSize: 13
    color: Colors.secondary
    verticalAlignment: Text.AlignVCenter
}
