// The message shown instead of a picture when a camera's product id names no
// usable camera ("0000": none found, "ffff": firmware too old): the error
// image above two centred lines. Invisible for every other id.
import QtQuick
import "TileLogic.js" as TileLogic

Column {
    id: screen

    property string productId: ""
    readonly property var lines: TileLogic.productIdLines(screen.productId)

    visible: screen.lines.length > 0
    spacing: 10

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        height: 180
        fillMode: Image.PreserveAspectFit
        sourceSize.height: 180
        source: "../assets/error_message.svg"
    }

    Text {
        objectName: "productIdText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: screen.lines.join("\n")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.family: "Arial"
        font.pixelSize: 18
        lineHeight: 1.1
        color: Colors.secondary
    }
}
