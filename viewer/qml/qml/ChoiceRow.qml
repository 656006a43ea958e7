// A labelled choice list of the image-control panel whose rows stand for
// camera values (`values`, one per entry of `names`). A user pick raises
// `picked` with the row's value; `select` shows a reported value (no row
// for a value that no row stands for) and raises nothing.
import QtQuick
import "../components"
import "ImageControls.js" as ImageControls

Row {
    id: row

    signal picked(var value)

    property string label: ""
    property var names: []
    property var values: []
    property bool disable: false
    readonly property alias dropdown: dropdown

    // The label column is as wide for every row, so the lists of a section
    // start at one x.
    property int labelWidth: 64

    spacing: 4

    function select(value) {
        dropdown.currentIndex = ImageControls.rowOfValue(row.values, value)
    }

    Text {
        objectName: "label"
        anchors.verticalCenter: parent.verticalCenter
        width: row.labelWidth
        horizontalAlignment: Text.AlignRight
        text: row.label
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.secondary
    }

    Dropdown_KL {
        id: dropdown
        objectName: "dropdown"
        width: 160
        height: 25
        model: row.names
        disable: row.disable
        onClicked: (index) => row.picked(row.values[index])
    }
}
