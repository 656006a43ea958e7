// The demo's one screen: the banner over the whole window and eight live
// tiles over its lower half, 4 x 2, tile n showing the camera on sensor
// position n. It starts the cameras by itself, one a second, and offers no
// input.
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls.Universal
import QtMultimedia
import com.korvalin.util 1.0
import "../components"

Window {
    id: window
    width: 1125
    height: 720
    minimumWidth: 1125
    minimumHeight: 550
    color: "#000"
    title: qsTr("Korvalin_8_Cam_Demo")
    visible: false

    // The last device list of the focused camera (tile 0).
    property var devList: ({ "id": [], "location": [], "name": [] })

    // Runs callback once after time ms.
    function delay(time, callback) {
        timer.interval = time
        timer.repeat = false
        var release = function () {
            timer.triggered.disconnect(callback)
            timer.triggered.disconnect(release)
        }
        timer.triggered.connect(callback)
        timer.triggered.connect(release)
        timer.start()
    }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        anchors.leftMargin: 55
        anchors.rightMargin: 55
        color: Colors.primary
    }

    Image {
        id: banner
        objectName: "banner"
        anchors.top: parent.top
        source: "/assets/orin_Banner_WUX.jpg"
        width: window.width
        height: window.height
    }

    // The cells are whole pixels: a fractional row height (a window 1061
    // px high) would leave a black seam between the clipped tiles. The
    // first rows and columns take the spare pixel.
    GridLayout {
        id: tileGrid
        objectName: "tileGrid"
        y: banner.y + Math.floor(banner.height / 2)
        width: window.width
        height: window.height - Math.floor(window.height / 2)
        columns: 4
        rowSpacing: 0
        columnSpacing: 0
        flow: GridLayout.LeftToRight

        Repeater {
            model: 8
            Item {
                id: tile
                objectName: "tile" + index
                property int tileIndex: index
                clip: true
                readonly property int column: index % 4
                readonly property int row: Math.floor(index / 4)
                Layout.preferredWidth: Math.floor(tileGrid.width / 4) + (column < tileGrid.width % 4 ? 1 : 0)
                Layout.preferredHeight: Math.floor(tileGrid.height / 2) + (row < tileGrid.height % 2 ? 1 : 0)

                VideoOutput {
                    id: videoOutput
                    anchors.fill: parent
                    fillMode: VideoOutput.Stretch
                    Component.onCompleted: optavoViewer.setVideoSink(tile.tileIndex, videoOutput.videoSink)
                }

                // The label lies on a dark shade of its own, so that it
                // reads on any picture (white on a bright frame did not).
                Rectangle {
                    objectName: "labelShade"
                    z: 98
                    width: label.x + label.contentWidth + 5
                    height: label.y + label.contentHeight + 5
                    color: "black"
                    opacity: 0.6
                }

                Text {
                    id: label
                    z: 99
                    x: 5
                    y: 5
                    text: "Cam " + tile.tileIndex
                    textFormat: Text.PlainText
                    font.family: "Arial"
                    font.pixelSize: 20
                    font.bold: true
                    color: "white"
                }
            }
        }
    }

    Timer {
        id: timer
    }

    // The device list, asked once at the start.
    Timer {
        interval: 100
        running: true
        repeat: false
        onTriggered: optavoViewer.getDeviceList(0)
    }

    Connections {
        target: optavoViewer
        function onDeviceListChanged(deviceList) {
            window.devList = deviceList
        }
    }

    // Starts tile returnedValue each second, tiles 0 to 7, then stops.
    Timer {
        id: timer2
        objectName: "startTimer"
        property int returnedValue: 0
        interval: 1000
        repeat: true
        running: false
        onTriggered: {
            // Before the list has come, or past its end, there is no entry:
            // the camera binds by its sensor position all the same.
            var entry = window.devList["id"][returnedValue]
            optavoViewer.setDevice(returnedValue, entry === undefined ? -1 : entry)
            returnedValue++
            if (returnedValue >= 8)
                stop()
        }
    }

    Component.onCompleted: {
        visible = true
        visibility = Window.Maximized
        requestActivate()
        delay(500, function () { timer2.start() })
    }
}
