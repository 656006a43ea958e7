// The video area: the eight tiles in a grid that shows 1, 2, 4 or 8 of them,
// the photo and record buttons with the recording clock, the split buttons
// of the preview mode and the camera-selection pop-up. It also turns the
// controller's alerts into alert windows and ends the recording clock when
// a recording ends by itself.
import QtQuick
import QtQuick.Layouts
import com.korvalin.util 1.0
import "../components"
import "Capture.js" as Capture

Item {
    id: viewer

    property var visibleViewer: [true, false, false, false, false, false, false, false]
    property var selectedDeviceLocationList: ["", "", "", "", "", "", "", ""]
    property alias viewerItems: tiles
    property bool isSelectCamera: false
    property int selectCameraIndex: 0
    property string selectedLoaction: ""
    property alias recordTimer: recordTimer
    property alias cameraSelection: cameraSelection

    readonly property bool hasDevices: Capture.hasDevices(window.devList)

    // Stops the clock and the focused camera's recording.
    function stopRecording() {
        window.isCameraRecord = false
        recordTimer.stop()
        optavoViewer.stopTakeVideo()
    }

    function toggleRecording() {
        window.isCameraRecord = !window.isCameraRecord
        if (window.isCameraRecord) {
            window.recordTime = 0
            recordClock.text = Capture.clockText(0)
            recordTimer.start()
            optavoViewer.takeVideo()
        } else {
            recordTimer.stop()
            optavoViewer.stopTakeVideo()
        }
    }

    function takePhoto() {
        optavoViewer.takePhoto()
        for (let i = 0; i < tiles.count; ++i) {
            const tile = tiles.itemAt(i)
            if (tile.itemCameraStatus === Utils.OP_CAM_STREAMING) {
                tile.seqanimation.start()
                tile.seqanimation1.start()
            }
        }
    }

    function selectSplit(split) {
        window.currentFocusViewer = 0
        window.enableViewer = split
        optavoViewer.enableViewer = split
    }

    // Each alert gets a window of its own, which deletes itself when closed.
    function openAlert(title, content) {
        const component = Qt.createComponent("Alert.qml")
        const alert = component.createObject(window, { objectName: "alertWindow", titleText: title, content: content })
        if (!alert) {
            console.warn("Alert window:", component.errorString())
            return null
        }
        alert.centreOn(window)
        alert.show()
        return alert
    }

    Connections {
        target: optavoViewer

        function onCameraStatusChanged(index, status) {
            if (index === window.currentFocusViewer && window.isCameraRecord && status !== Utils.OP_CAM_STREAMING)
                viewer.stopRecording()
        }

        // The engine has already ended the recording.
        function onRecordBroke() {
            window.isCameraRecord = false
            recordTimer.stop()
        }

        function onAlert(title, content) {
            viewer.openAlert(title, content)
        }
    }

    GridLayout {
        id: grid
        objectName: "viewerGrid"
        y: window.previewMode ? 47 : 37
        width: viewer.width
        height: window.height - (window.previewMode ? 120 : window.smallMode ? 140 : 130)
        rowSpacing: 5
        columnSpacing: 5
        columns: window.enableViewer === 8 ? 4 : 2

        Repeater {
            id: tiles
            model: 8

            ViewerItem {
                required property int index
                // A tile that is hidden closes its camera.
                readonly property bool shown: viewer.visibleViewer[index] === true

                objectName: "viewerItem" + index
                idx: index
                visible: shown
                clip: true
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 1

                onShownChanged: if (!shown) optavoViewer.setCameraClose(idx)
            }
        }

        Component.onCompleted: tiles.itemAt(0).setFocus()
    }

    Row {
        id: captureRow
        objectName: "captureRow"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: window.previewMode ? 10 : window.smallMode ? 30 : 20
        width: window.previewMode ? 55 : 130
        spacing: 20

        ImageButton {
            id: photoButton
            objectName: "photoButton"
            width: 55
            height: 55
            sourceSize: Qt.size(55, 55)
            normalSource: "../assets/camera_normal.svg"
            hoverSource: "../assets/camera_mouseover.svg"
            pressSource: "../assets/camera_click.svg"
            disableSource: "../assets/camera_disable.svg"
            disable: window.cameraStatus !== Utils.OP_CAM_STREAMING || !viewer.hasDevices
            onClicked: viewer.takePhoto()
        }

        ImageButton {
            id: recordButton
            objectName: "recordButton"
            width: 55
            height: 55
            sourceSize: Qt.size(55, 55)
            visible: !window.previewMode
            normalSource: "../assets/video_normal.svg"
            hoverSource: "../assets/video_mouseover.svg"
            pressSource: "../assets/video_click.svg"
            selectedNormalSource: "../assets/video_click.svg"
            selectedHoverSource: "../assets/video_click_mouseover.svg"
            selectedPressSource: "../assets/video_click.svg"
            disableSource: "../assets/video_disable.svg"
            isSelected: window.isCameraRecord
            disable: !Capture.canRecord(window.cameraStatus === Utils.OP_CAM_STREAMING, viewer.hasDevices,
                                        window.colorSpaceDropdown.currentText, window.resolutionWidth,
                                        window.resolutionHeight)
            onClicked: viewer.toggleRecording()

            // The recording clock, set at each tick so that it keeps its last
            // text while hidden; its right edge is 60 px beyond the button's.
            Text {
                id: recordClock
                objectName: "recordClock"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: -60
                visible: recordButton.isSelected
                text: "00:00:00"
                textFormat: Text.PlainText
                color: "white"
                font.family: "Arial"
                font.pixelSize: 14
            }
        }
    }

    Timer {
        id: recordTimer
        objectName: "recordTimer"
        interval: 1000
        repeat: true
        onTriggered: {
            window.recordTime += 1
            recordClock.text = Capture.clockText(window.recordTime)
        }
    }

    Row {
        id: splitButtons
        objectName: "splitButtons"
        visible: window.previewMode
        anchors.right: parent.right
        anchors.rightMargin: 320
        anchors.bottom: parent.bottom
        height: 42
        spacing: 5

        Repeater {
            model: [
                { split: 1, normal: "../assets/window1_normal.svg", hover: "../assets/window1_mouse.svg",
                  press: "../assets/window1_click.svg" },
                { split: 2, normal: "../assets/window2_normal.svg", hover: "../assets/window2_mouse.svg",
                  press: "../assets/window2_click.svg" },
                { split: 4, normal: "../assets/window4_normal.svg", hover: "../assets/window4_mouse.svg",
                  press: "../assets/window4_click.svg" },
                { split: 8, normal: "../assets/window8_normal.svg", hover: "../assets/window8_mouse.svg",
                  press: "../assets/window8_click.svg" },
            ]

            ImageButton {
                required property var modelData
                objectName: "splitButton" + modelData.split
                width: 42
                height: 42
                sourceSize: Qt.size(42, 42)
                normalSource: modelData.normal
                hoverSource: modelData.hover
                pressSource: modelData.press
                selectedNormalSource: modelData.press
                selectedHoverSource: modelData.press
                selectedPressSource: modelData.press
                isSelected: window.enableViewer === modelData.split
                onClicked: viewer.selectSplit(modelData.split)
            }
        }
    }

    CameraSelection {
        id: cameraSelection
        objectName: "cameraSelection"
        anchors.centerIn: parent
        z: 5
        area: viewer
        visible: viewer.isSelectCamera
    }
}
