// Collapsible section of the dark side panels. Its top 30 px are the header:
// a click there toggles `expand`. The owner sizes it (30 px collapsed) and
// lays its content below the header.
import QtQuick

Rectangle {
    id: control

    property bool disable: false
    property bool expand: false
    property bool dropdownStyle: false
    property alias dropdownStyleBorder: styleBorder
    required property string title

    // The look and the toggle rule; the child-window variant changes these.
    property color lineColor: control.disable ? Colors.disableGary : Colors.secondary
    property url arrowNormalSource: "../assets/dropdown_blue_normal.svg"
    property url arrowHoverSource: "../assets/dropdown_blue_mouseover.svg"
    property url arrowPressSource: "../assets/dropdown_blue_click.svg"
    property bool toggleAllowed: true
    readonly property alias titleItem: titleText

    implicitHeight: 30
    color: "transparent"
    border.width: control.dropdownStyle && control.expand ? 0 : 1
    border.color: control.lineColor

    Rectangle {
        id: styleBorder
        width: control.width
        visible: control.dropdownStyle && control.expand
        color: "transparent"
        border.width: 1
        border.color: control.lineColor
    }

    MouseArea {
        id: header
        objectName: "expanderHeader"
        width: control.width
        height: 30
        hoverEnabled: true
        enabled: !control.disable
        onClicked: {
            if (control.toggleAllowed)
                control.expand = !control.expand
            header.forceActiveFocus()
        }
    }

    Text {
        id: titleText
        x: 10
        y: 8
        text: control.title
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        font.bold: true
        color: control.lineColor
    }

    Image {
        x: control.width - width - 10
        y: 12
        width: 14
        height: 14
        sourceSize: Qt.size(14, 14)
        rotation: control.expand ? 180 : 0
        source: control.disable ? "../assets/dropdown_gray_normal.svg"
                                : header.pressed ? control.arrowPressSource
                                                 : header.containsMouse ? control.arrowHoverSource
                                                                        : control.arrowNormalSource
    }
}
