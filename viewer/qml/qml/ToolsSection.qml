// A bordered section of the tools panel with its bold title 10 px below the
// top; the owner lays the content below the title.
import QtQuick
import "../components"

Rectangle {
    id: section

    required property string title

    color: "transparent"
    border.width: 1
    border.color: Colors.secondary

    Text {
        x: 15
        y: 10
        text: section.title
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        font.bold: true
        color: Colors.secondary
    }
}
