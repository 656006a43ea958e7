// One tab of the NavBar.
import QtQuick

Item {
    id: item

    signal clicked(var navItem)

    property bool selected: false
    property bool disable: false
    property string text: ""
    property bool bold: true
    // On a light body the unselected tab's light shape gets an outline.
    property bool outlined: false

    width: 140
    height: 26

    ImageButton {
        // The tab's shape, drawn under its label.
        readonly property bool drawnOverlay: true
        width: item.width
        height: item.height + 15
        sourceSize: Qt.size(width, height)
        isSelected: item.selected
        disable: item.disable
        normalSource: "../assets/navItem_normal.svg"
        hoverSource: "../assets/navItem_mouseover.svg"
        pressSource: "../assets/navItem_click.svg"
        selectedNormalSource: "../assets/navItem_selected_normal.svg"
        selectedHoverSource: "../assets/navItem_selected_mouseover.svg"
        selectedPressSource: "../assets/navItem_selected_click.svg"
        disableSource: "../assets/navItem_disable.svg"
        onClicked: item.clicked(item)
    }

    Rectangle {
        objectName: "tabOutline"
        width: item.width
        height: item.height + 15
        radius: 5
        visible: item.outlined && !item.selected
        color: "transparent"
        border.width: 1
        border.color: Colors.primary
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: item.height / 3 - 2
        text: item.text
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        font.bold: item.bold
        color: item.disable ? Colors.disableGary : item.selected ? "white" : Colors.primary
    }
}
