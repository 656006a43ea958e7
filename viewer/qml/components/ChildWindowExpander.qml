// Collapsible section of the light child windows. The header toggles only
// while `canChangeExpand`; a non-empty `subtitle` follows the title.
import QtQuick

Expander {
    id: control

    property bool canChangeExpand: true
    property string subtitle: ""

    lineColor: control.disable ? Colors.disableGary : Colors.primary
    arrowNormalSource: "../assets/dropdown_darkblue_normal.svg"
    arrowHoverSource: "../assets/dropdown_darkblue_mouseover.svg"
    arrowPressSource: "../assets/dropdown_darkblue_click.svg"
    toggleAllowed: control.canChangeExpand

    Text {
        x: control.titleItem.x + control.titleItem.width + 4
        y: control.titleItem.y + control.titleItem.baselineOffset - baselineOffset
        visible: control.subtitle !== ""
        text: control.subtitle
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 10
        color: Colors.disableGary
    }
}
