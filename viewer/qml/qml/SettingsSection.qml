// A bordered section of the settings panel with its bold title; the owner
// places the content (15 px from the left edge) and sets the height.
import QtQuick
import "../components"

Rectangle {
    id: section

    property alias title: label.text
    readonly property alias titleItem: label
    property int titleTop: 10

    width: window.settingWidth - 45
    color: "transparent"
    border.width: 1
    border.color: Colors.secondary

    Text {
        id: label
        x: 15
        y: section.titleTop
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        font.bold: true
        color: Colors.secondary
    }
}
