// The pop-out window of a video tile (created by the tile from
// "../qml/ViewerWindow.qml"): the tile's picture in a frameless window of its
// own that can be moved, resized, maximised and shown full screen. While it
// is open it takes the camera's frames; the tile takes them back when it
// closes. The status it shows is the one the tile had when it opened.
import QtQuick
import QtQuick.Window
import QtMultimedia
import com.korvalin.util 1.0
import "../components"
import "../components/TileLogic.js" as TileLogic
import "../components/WindowActions.js" as WindowActions

Window {
    id: popOut

    property double resolutionRatio: 16 / 9
    property int idx: 0
    property int itemCameraStatus: Utils.OP_CAM_STOP

    readonly property var tile: window.viewer.viewerItems.itemAt(popOut.idx)
    readonly property bool softwareScene: optavoViewer.isSoftwareScene()
    readonly property bool fullScreen: popOut.visibility === Window.FullScreen
    readonly property bool maximized: popOut.visibility === Window.Maximized
    readonly property bool hasDevices: !!devList && devList.name.length > 0
    readonly property string productId: popOut.tile ? popOut.tile.productId : ""
    readonly property bool stateShown: !popOut.hasDevices || popOut.itemCameraStatus === Utils.OP_CAM_OCCUPIED
                                       || popOut.itemCameraStatus === Utils.OP_CAM_STOP
                                       || TileLogic.productIdLines(popOut.productId).length > 0

    objectName: "viewerWindow"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMaximizeButtonHint | Qt.WindowMinimizeButtonHint
    color: Colors.primary
    minimumWidth: 426
    minimumHeight: 426 / popOut.resolutionRatio + 30
    title: (devicesDropdown.currentIndex + 1) + "." + devicesDropdown.currentText

    // A windowed pop-out keeps the height its picture needs.
    function refit() {
        if (!popOut.fullScreen && !popOut.maximized)
            popOut.height = TileLogic.popOutHeight(popOut.width, popOut.resolutionRatio, Screen.height)
    }

    function toggleFullScreen() {
        if (popOut.fullScreen)
            popOut.showNormal()
        else
            popOut.showFullScreen()
        popOut.refit()
    }

    Component.onCompleted: {
        const geometry = TileLogic.popOutGeometry(window.viewer.height, popOut.resolutionRatio, Screen.height,
                                                  { x: window.x, y: window.y, width: window.width,
                                                    height: window.height })
        popOut.width = geometry.width
        popOut.height = geometry.height
        popOut.x = geometry.x
        popOut.y = geometry.y
    }

    Connections {
        target: optavoViewer
        function onCameraStatusChanged() {
            popOut.refit()
        }
    }

    Shortcut {
        sequence: "F11"
        onActivated: popOut.toggleFullScreen()
    }

    Shortcut {
        sequence: "Esc"
        onActivated: {
            if (popOut.fullScreen) {
                popOut.showNormal()
                popOut.refit()
            } else {
                popOut.close()
            }
        }
    }

    // Moves the window from anywhere while it is windowed.
    DragHandler {
        target: null
        enabled: !popOut.maximized && !popOut.fullScreen
        onActiveChanged: if (active) popOut.startSystemMove()
    }

    Rectangle {
        id: titleBar
        objectName: "popOutTitleBar"
        width: popOut.width
        height: 30
        visible: Qt.platform.os !== "osx" && !popOut.fullScreen
        color: Colors.primary
        border.width: 1
        border.color: Colors.secondary

        TapHandler {
            onDoubleTapped: {
                WindowActions.toggleMaximized(popOut)
                popOut.refit()
            }
        }

        DragHandler {
            target: null
            onActiveChanged: if (active) popOut.startSystemMove()
        }

        // A long camera name is elided; the whole title shows on hover.
        ElidedText {
            objectName: "popOutTitle"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: closeButton.x - 20
            text: popOut.title
            font.pixelSize: 14
            font.bold: true
            color: Colors.secondary
        }

        ImageButton {
            id: closeButton
            objectName: "popOutCloseButton"
            anchors.right: parent.right
            width: titleBar.height
            height: titleBar.height
            sourceSize: Qt.size(width, height)
            normalSource: "../assets/close_normal.svg"
            hoverSource: "../assets/close_mouseover.svg"
            pressSource: "../assets/close_click.svg"
            onReleased: popOut.close()
        }
    }

    Item {
        id: content
        objectName: "popOutContent"
        y: titleBar.visible ? titleBar.height : 0
        width: popOut.width
        height: popOut.height - content.y

        Loader {
            anchors.fill: parent
            sourceComponent: popOut.stateShown ? stateScreen : pictureArea
        }
    }

    ResizeTool {
        objectName: "popOutResizeTool"
        targetWindow: popOut
        z: 3
    }

    // Why there is no picture.
    Component {
        id: stateScreen

        Rectangle {
            objectName: "popOutStateScreen"
            color: "black"

            ProductIdScreen {
                anchors.centerIn: parent
                productId: popOut.productId
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 50
                visible: popOut.hasDevices && TileLogic.productIdLines(popOut.productId).length === 0
                spacing: 10

                Text {
                    objectName: "popOutStateTitle"
                    width: parent.width
                    visible: text !== ""
                    text: popOut.itemCameraStatus === Utils.OP_CAM_STOP ? "We can't find your camera"
                          : popOut.itemCameraStatus === Utils.OP_CAM_OCCUPIED ? "Close other apps" : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.family: "Arial"
                    font.pixelSize: 18
                    color: Colors.secondary
                }
                Text {
                    objectName: "popOutStateDetail"
                    width: parent.width
                    visible: text !== ""
                    text: popOut.itemCameraStatus === Utils.OP_CAM_STOP
                          ? "Check to make sure that it's connected and installed properly. that it isn't being blocked by anti-virus software, and that your camera drivers are up to date."
                          : popOut.itemCameraStatus === Utils.OP_CAM_OCCUPIED
                            ? "It looks like another app is using the camera already" : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: "Arial"
                    font.pixelSize: 13
                    color: Colors.secondary
                }
            }

            Image {
                anchors.centerIn: parent
                visible: !popOut.hasDevices && TileLogic.productIdLines(popOut.productId).length === 0
                height: 180
                fillMode: Image.PreserveAspectFit
                sourceSize.height: 180
                source: "../assets/noconnected.svg"
            }
        }
    }

    // The picture; building it takes the camera's frames.
    Component {
        id: pictureArea

        Rectangle {
            id: area
            objectName: "popOutPicture"
            color: Colors.primary

            readonly property var fitted: TileLogic.pictureRect(area.width, area.height, popOut.resolutionRatio)
            // The painted item sits at the top-left corner, the video output
            // centres its picture.
            readonly property var picture: popOut.softwareScene
                                           ? { x: 0, y: 0, width: area.fitted.width, height: area.fitted.height }
                                           : area.fitted

            Loader {
                id: videoLoader
                objectName: "popOutVideoLoader"
                x: popOut.softwareScene ? area.picture.x : 0
                y: popOut.softwareScene ? area.picture.y : 0
                width: popOut.softwareScene ? area.picture.width : area.width
                height: popOut.softwareScene ? area.picture.height : area.height
                sourceComponent: popOut.softwareScene ? paintedPicture : videoOutput
                onLoaded: {
                    if (popOut.softwareScene)
                        optavoViewer.setImagePaintItem(popOut.idx, videoLoader.item)
                    else
                        optavoViewer.setVideoSink(popOut.idx, videoLoader.item.videoSink)
                }
            }

            CameraGridTool {
                objectName: "popOutGridOverlay"
                x: area.picture.x
                y: area.picture.y
                width: area.picture.width
                height: area.picture.height
                tool: window.gridTool
                imageWidth: area.picture.width
                imageHeight: area.picture.height
            }

            TapHandler {
                onDoubleTapped: popOut.toggleFullScreen()
            }
        }
    }

    Component {
        id: videoOutput
        VideoOutput {
            objectName: "popOutVideoOutput"
            fillMode: VideoOutput.PreserveAspectFit
        }
    }

    Component {
        id: paintedPicture
        ImagePaintItem {
            objectName: "popOutPaintItem"
        }
    }
}
