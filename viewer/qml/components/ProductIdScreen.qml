// The message shown instead of a picture when a camera's product id names no
// usable camera ("0000": none found, "ffff": firmware too old): the error
// image above two centred lines. Invisible for every other id.
import QtQuick
import "TileLogic.js" as TileLogic

Column {
    id: screen

    property string productId: ""
    // The room it may take: the item it is centred in, less a margin on
    // each side. In a small tile or pop-out window the lines wrap and the
    // image shrinks (to nothing when the lines need all the height).
    property real maximumWidth: screen.parent ? screen.parent.width - 20 : 0
    property real maximumHeight: screen.parent ? screen.parent.height - 20 : 0
    readonly property var lines: TileLogic.productIdLines(screen.productId)

    visible: screen.lines.length > 0
    spacing: 10

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        height: Math.max(0, Math.min(180, screen.maximumHeight - screen.spacing - message.height))
        visible: height > 0
        fillMode: Image.PreserveAspectFit
        sourceSize.height: 180
        source: "../assets/error_message.svg"
    }

    Text {
        id: message
        objectName: "productIdText"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, Math.max(0, screen.maximumWidth))
        wrapMode: Text.Wrap
        text: screen.lines.join("\n")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.family: "Arial"
        font.pixelSize: 18
        lineHeight: 1.1
        color: Colors.secondary
    }
}
