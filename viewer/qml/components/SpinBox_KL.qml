// Integer field with minus and plus buttons. A click steps `value` by one
// within `from` and `to` and emits `clicked` with it (also when the step was
// refused at a limit); holding a button repeats the step every 100 ms. The
// field's own editing end only emits `editingFinished`: the owner reads
// `text` and sets `value` itself.
import QtQuick
import QtQuick.Controls.Universal

Row {
    id: control

    signal editingFinished()
    signal clicked(int value)

    property int value: 0
    property int from: 0
    property int to: 100000
    property alias text: field.text
    property bool disable: false

    height: 22
    onValueChanged: field.text = control.value
    Component.onCompleted: field.text = control.value

    function stepDown() {
        if (control.value > control.from)
            control.value -= 1
        field.text = control.value
        control.clicked(control.value)
    }

    function stepUp() {
        if (control.value < control.to)
            control.value += 1
        field.text = control.value
        control.clicked(control.value)
    }

    Timer {
        id: repeater
        objectName: "repeatTimer"
        interval: 100
        repeat: true
        property bool up: false
        onTriggered: up ? control.stepUp() : control.stepDown()
    }

    function hold(up) {
        repeater.up = up
        repeater.start()
    }

    ImageButton {
        id: minus
        objectName: "minusButton"
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        disable: control.disable
        normalSource: "../assets/subtraction_white_normal.svg"
        hoverSource: "../assets/subtraction_white_mouseover.svg"
        pressSource: "../assets/subtraction_white_click.svg"
        disableSource: "../assets/subtraction_gray_normal.svg"
        onClicked: control.stepDown()
        onPressAndHold: control.hold(false)
        onReleased: repeater.stop()
        onExited: repeater.stop()
    }

    TextField {
        id: field
        objectName: "spinField"
        width: control.width - 40
        height: control.height
        anchors.verticalCenter: parent.verticalCenter
        maximumLength: 7
        readOnly: control.disable
        validator: IntValidator { locale: "en_US" }
        topPadding: -5
        bottomPadding: 0
        leftPadding: 7
        rightPadding: 7
        horizontalAlignment: Text.AlignHCenter
        font.family: "Arial"
        font.pixelSize: 13
        color: control.disable ? Colors.disableGary : Colors.secondary
        selectionColor: "#B6CCD9"
        selectedTextColor: "#FFF"
        onEditingFinished: control.editingFinished()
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

    ImageButton {
        id: plus
        objectName: "plusButton"
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        disable: control.disable
        normalSource: "../assets/addition_white_normal.svg"
        hoverSource: "../assets/addition_white_mouseover.svg"
        pressSource: "../assets/addition_white_click.svg"
        disableSource: "../assets/addition_gray_normal.svg"
        onClicked: control.stepUp()
        onPressAndHold: control.hold(true)
        onReleased: repeater.stop()
        onExited: repeater.stop()
    }
}
