// The composition grid over a picture: rule of thirds (1), golden ratio (2),
// crosshairs (3) or a centred square (4), white at opacity 0.6, 3 px thick,
// inside a centred rectangle of the image's size; 0 draws nothing.
import QtQuick
import "TileLogic.js" as TileLogic

Item {
    id: grid

    property int tool: 0
    property real imageWidth: 0
    property real imageHeight: 0

    Item {
        id: image
        anchors.centerIn: parent
        width: grid.imageWidth
        height: grid.imageHeight

        Repeater {
            model: TileLogic.gridMarks(grid.tool, grid.imageWidth, grid.imageHeight)

            Rectangle {
                required property var modelData
                objectName: "gridMark"
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height
                opacity: 0.6
                color: modelData.outline ? "transparent" : "white"
                border.width: modelData.outline ? 3 : 0
                border.color: "white"
            }
        }
    }
}
