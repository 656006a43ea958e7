// The composition-grid choice of the "Region of Interest" sections. Its
// index follows the root's `gridTool`; a change of it is handed to the
// controller (which stores it) and to the root (whose tiles draw it).
import QtQuick
import "../components"

Row {
    id: row

    property bool disable: false
    readonly property alias dropdown: dropdown

    leftPadding: 35
    topPadding: 5
    bottomPadding: 5
    spacing: 13

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "Grid"
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.secondary
    }

    Dropdown_KL {
        id: dropdown
        objectName: "gridDropdown"
        width: 160
        height: 25
        model: ["Off", "Rule of Thirds", "Golden Ratio", "Crosshairs", "Square"]
        disable: row.disable
        Binding on currentIndex { value: window.gridTool }
        onCurrentIndexChanged: {
            if (dropdown.currentIndex < 0 || dropdown.currentIndex === window.gridTool)
                return
            optavoViewer.gridTool = dropdown.currentIndex
            window.gridTool = dropdown.currentIndex
        }
    }
}
