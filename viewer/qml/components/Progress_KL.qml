// The progress overlay of the firmware windows, above everything: a spinner
// with `msg` while an update runs, then for 1500 ms the success, replug or
// error picture with `msg`. Each overlay swallows every click underneath.
import QtQuick

Item {
    id: control

    property string msg: ""
    readonly property bool running: spinner.visible
    readonly property bool succeeded: successTimer.running
    readonly property bool replugging: replugTimer.running
    readonly property bool hasFailed: errorTimer.running

    z: 10

    function startProgress() {
        control.stopAll()
        spinner.visible = true
    }

    function success() {
        control.stopAll()
        successTimer.start()
    }

    function successReplug() {
        control.stopAll()
        replugTimer.start()
    }

    function failed() {
        control.stopAll()
        errorTimer.start()
    }

    function stopAll() {
        spinner.visible = false
        successTimer.stop()
        replugTimer.stop()
        errorTimer.stop()
    }

    Timer {
        id: successTimer
        interval: 1500
    }

    Timer {
        id: replugTimer
        interval: 1500
    }

    Timer {
        id: errorTimer
        interval: 1500
    }

    component Overlay: Item {
        id: overlay

        property url image
        property string text
        property int textSize: 16
        property bool showEmptyText: true
        property alias picture: picture

        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            color: Colors.primary
            opacity: 0.4
        }

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }

        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: 10

            Image {
                id: picture
                anchors.horizontalCenter: parent.horizontalCenter
                height: 80
                width: 80
                sourceSize: Qt.size(80, 80)
                source: overlay.image
            }

            Text {
                objectName: "progressText"
                width: parent.width
                visible: overlay.showEmptyText || overlay.text !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.1
                text: overlay.text
                textFormat: Text.PlainText
                font.family: "Arial"
                font.pixelSize: overlay.textSize
                color: "#fff"
            }
        }
    }

    Overlay {
        id: spinner
        objectName: "spinnerOverlay"
        text: control.msg
        visible: false
        image: "../assets/update_circle_progress.svg"

        RotationAnimator {
            target: spinner.picture
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            easing.type: Easing.OutInSine
            running: spinner.visible
        }
    }

    Overlay {
        objectName: "successOverlay"
        text: control.msg
        visible: successTimer.running
        image: "../assets/update_successful.svg"
        showEmptyText: false
    }

    Overlay {
        objectName: "replugOverlay"
        text: control.msg
        visible: replugTimer.running
        image: "../assets/update_replug.svg"
    }

    Overlay {
        objectName: "errorOverlay"
        text: control.msg
        visible: errorTimer.running
        image: "../assets/update_error.svg"
        textSize: 18
    }
}
