// Numeric field beside a slider. Complete numbers are an optional minus,
// digits and at most one dot that a digit follows (-1.5, .5, 12).
import QtQuick
import QtQuick.Controls.Universal

TextField {
    id: control

    property bool disable: false

    text: "0"
    readOnly: control.disable
    implicitWidth: 110
    implicitHeight: 22
    padding: 0
    topPadding: -5
    leftPadding: 6
    rightPadding: 6
    font.family: "Arial"
    font.pixelSize: 13
    color: control.disable ? Colors.disableGary : Colors.secondary
    selectionColor: "#B6CCD9"
    selectedTextColor: "#FFF"
    validator: RegularExpressionValidator { regularExpression: /^-?\d*\.{0,1}\d+$/ }
    Keys.enabled: control.disable
    Keys.onPressed: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
    Keys.onReleased: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab

    background: Rectangle {
        color: "transparent"
        border.width: 1
        border.color: control.disable ? Colors.disableGary : Colors.secondary
    }

    DisableCover { enabled: control.disable }
}
