// A one-line text that is elided (on the right unless its owner says
// otherwise) when its box is too narrow; the whole text then shows in a
// tool tip while the pointer is over it.
import QtQuick
import QtQuick.Controls.Universal

Text {
    id: label

    // Whatever is elided can still be read whole (the drawn-output checks
    // rely on it).
    readonly property bool showsWholeText: true
    // Set by an owner that takes the pointer itself (a list row, a combo box).
    property bool pointerOver: hover.hovered

    textFormat: Text.PlainText
    elide: Text.ElideRight
    font.family: "Arial"
    font.pixelSize: 13

    HoverHandler { id: hover }

    ToolTip.visible: label.truncated && label.pointerOver
    ToolTip.text: label.text
    ToolTip.delay: 500
}
