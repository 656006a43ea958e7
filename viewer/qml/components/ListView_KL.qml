// The version list of the firmware windows: one row per firmware entry of
// its model (an array of entry objects), showing the entry's version, marked
// " (now)" when it is exactly `currentUse`. A click makes the row current
// and emits `clicked` with its entry.
import QtQuick
import QtQuick.Controls.Universal
import "../qml/Firmware.js" as Firmware

ListView {
    id: control

    property bool bold: false
    property string currentUse: ""

    signal clicked(var entry)

    width: 180
    height: 120
    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    currentIndex: -1
    highlightMoveDuration: 0
    highlight: Rectangle {
        color: Colors.primaryHover
    }

    delegate: Rectangle {
        id: row

        required property var modelData
        required property int index
        readonly property bool highlighted: ListView.isCurrentItem
        readonly property string text: Firmware.rowText(Firmware.text(row.modelData, "version"), control.currentUse)

        objectName: "versionRow" + row.index
        width: control.width - 2
        height: 25
        color: area.pressed || row.highlighted ? Colors.primaryHover : Colors.secondary

        Text {
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 9
            elide: Text.ElideRight
            text: row.text
            textFormat: Text.PlainText
            font.family: "Arial"
            font.pixelSize: 12
            font.bold: control.bold
            color: area.pressed ? "#fff"
                 : area.containsMouse ? (row.highlighted ? "#E0E7EC" : Colors.tertiaryHover)
                 : row.highlighted ? "#fff" : Colors.primary
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                control.currentIndex = row.index
                control.clicked(row.modelData)
            }
        }
    }

    ScrollBar.vertical: ScrollBar {
        parent: control
        x: control.width - width - 1
        width: 6
        height: control.height
        padding: 0
        policy: control.contentHeight > control.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        contentItem: Rectangle {
            color: parent.pressed ? Colors.primaryClick : parent.hovered ? Colors.primaryHover : Colors.primary
        }
        background: Item {}
    }
}
