// A video tile: the view of one of the eight cameras. It mirrors its camera's
// state from the controller's per-camera signals (those of its own index),
// shows the live picture or a state screen, carries the information panel and
// the buttons of the preview mode, hands its video sink (or, in the software
// scene graph, its painted item) to the controller, and can move its picture
// into a pop-out window. While it is the focused tile it copies its state
// into the main window's shared state.
import QtQuick
import QtQuick.Window
import QtMultimedia
import com.korvalin.util 1.0
import "TileLogic.js" as TileLogic

Item {
    id: tile

    property int idx: 0
    property int itemCameraStatus: Utils.OP_CAM_STOP
    property double fps: 0
    property double previewFps: 0
    property string deviceName: ""
    property string deviceLocation: ""
    property string displayDeviceName: ""
    property string productId: ""
    property string vendorId: ""
    property string uId: ""
    property string speed: "0Gbit/s"
    property string ispVersion: ""
    property string uvcVersion: ""
    property var header: []
    property string colorSpace: ""
    property bool isOptavoCam: false
    property bool controlISP: false
    property bool isMipi: false
    property bool isQAMS: false
    property bool ospProfileAvailable: false
    property int profileIndex: -1
    property string profileName: ""
    property var opFormatList: ({})
    property var camFormat: ({ "uvcMode": false, "format": "", "width": 0, "height": 0, "framerate": 0 })
    property Window pipWindow: null
    property bool previewMode: window.previewMode
    property bool isFlatMode: window.enableViewer === 1 || window.enableViewer === 4
    property real resolutionRatio: TileLogic.ratioOf(tile.camFormat)
    property alias focusArea: hoverArea
    property alias seqanimation: flashAnimation
    property alias seqanimation1: flashAnimation1

    // The information panel's frame-rate colour.
    property color infoColor: "transparent"
    readonly property bool softwareScene: optavoViewer.isSoftwareScene()
    readonly property bool isFocused: window.currentFocusViewer === tile.idx
    readonly property bool isHover: hoverArea.containsMouse
    readonly property bool streaming: tile.itemCameraStatus === Utils.OP_CAM_STREAMING
    readonly property bool streamingOrTimeout: tile.streaming || tile.itemCameraStatus === Utils.OP_CAM_TIMEOUT
    readonly property bool productIdNormal: TileLogic.productIdLines(tile.productId).length === 0
    readonly property bool hasDevices: !!devList && devList.name.length > 0
    readonly property bool infoColoured: !Qt.colorEqual(tile.infoColor, "transparent")
    readonly property var output: TileLogic.outputRect(tile.width, tile.height, tile.previewMode, tile.isFlatMode)
    readonly property var picture: TileLogic.pictureRect(tile.output.width, tile.output.height, tile.resolutionRatio)

    objectName: "viewerItem" + tile.idx
    clip: true

    function setFocus() {
        if (window.currentFocusViewer !== tile.idx)
            window.currentFocusViewer = tile.idx
    }

    function refreshFps() {
        if (tile.itemCameraStatus === Utils.OP_CAM_LOADING)
            return
        tile.fps = optavoViewer.getFps(tile.idx)
        tile.previewFps = optavoViewer.getPreviewFps(tile.idx)
    }

    function refreshList() {
        if (tile.itemCameraStatus === Utils.OP_CAM_LOADING)
            return
        optavoViewer.getDeviceList(tile.idx)
    }

    // Gives the camera's frames to this tile's video item.
    function giveFrames() {
        const item = videoLoader.item
        if (!item)
            return
        if (tile.softwareScene)
            optavoViewer.setImagePaintItem(tile.idx, item)
        else
            optavoViewer.setVideoSink(tile.idx, item.videoSink)
    }

    // Moves the picture into a pop-out window; `title` names the window in
    // preview mode (outside it the window follows the devices dropdown).
    function openPopOut(title) {
        const component = Qt.createComponent("../qml/ViewerWindow.qml")
        if (component.status !== Component.Ready) {
            console.error("Cannot open the pop-out window:", component.errorString())
            return
        }
        const properties = {
            "resolutionRatio": tile.resolutionRatio,
            "idx": tile.idx,
            "visible": true,
            "itemCameraStatus": tile.itemCameraStatus
        }
        if (tile.previewMode)
            properties.title = title
        const popOut = component.createObject(window, properties)
        tile.pipWindow = popOut
        popOut.closing.connect(function () {
            // The frames come back to the tile before the window goes.
            tile.giveFrames()
            tile.pipWindow = null
            popOut.destroy()
        })
        popOut.show()
    }

    // The focused tile's state is the main window's.
    function forward(name, value) {
        if (tile.isFocused)
            window[name] = value
    }
    function forwardToSettings(name, value) {
        if (tile.isFocused)
            settingsStack[name] = value
    }

    onItemCameraStatusChanged: tile.forward("cameraStatus", tile.itemCameraStatus)
    onFpsChanged: {
        tile.forward("fps", tile.fps)
        tile.infoColor = TileLogic.frameRateColour(tile.fps, tile.camFormat.framerate, tile.infoColor)
    }
    onPreviewFpsChanged: tile.forward("previewFps", tile.previewFps)
    onIsOptavoCamChanged: tile.forward("isOptavoCam", tile.isOptavoCam)
    onControlISPChanged: tile.forward("controlISP", tile.controlISP)
    onIsMipiChanged: tile.forward("isMipi", tile.isMipi)
    onIsQAMSChanged: tile.forward("isQAMS", tile.isQAMS)
    onSpeedChanged: tile.forward("speed", tile.speed)
    onProductIdChanged: tile.forward("productId", tile.productId)
    onVendorIdChanged: tile.forward("vendorId", tile.vendorId)
    onUIdChanged: tile.forward("uId", tile.uId)
    onIspVersionChanged: tile.forward("ispVersion", tile.ispVersion)
    onUvcVersionChanged: tile.forward("uvcVersion", tile.uvcVersion)
    onHeaderChanged: tile.forward("header", tile.header)
    onOpFormatListChanged: tile.forwardToSettings("opFormatList", tile.opFormatList)
    onCamFormatChanged: tile.forwardToSettings("camFormat", tile.camFormat)
    onOspProfileAvailableChanged: tile.forwardToSettings("ospProfileAvailable", tile.ospProfileAvailable)
    onDeviceLocationChanged: {
        const locations = window.viewer.selectedDeviceLocationList.slice()
        locations[tile.idx] = tile.deviceLocation
        window.viewer.selectedDeviceLocationList = locations
    }

    Connections {
        target: optavoViewer

        function onCameraStatusChanged(index, status) {
            if (index !== tile.idx)
                return
            // Whatever reacts to the status sees the names of the new camera.
            tile.deviceName = optavoViewer.getDeviceName(tile.idx)
            tile.deviceLocation = optavoViewer.getDeviceLocation(tile.idx)
            tile.isQAMS = /QAMS|JLK|JMS/.test(tile.deviceName)
            const row = devList ? devList.location.indexOf(tile.deviceLocation) : -1
            tile.displayDeviceName = row === -1 ? "" : devList.name[row]
            tile.itemCameraStatus = status
        }
        function onProductIdChanged(index, id) {
            if (index === tile.idx)
                tile.productId = id
        }
        function onVendorIdChanged(index, id) {
            if (index === tile.idx)
                tile.vendorId = id
        }
        function onUIdChanged(index, id) {
            if (index === tile.idx)
                tile.uId = id
        }
        function onSpeedChanged(index, speed) {
            if (index === tile.idx)
                tile.speed = speed
        }
        function onISPVersionChanged(index, version) {
            if (index === tile.idx)
                tile.ispVersion = version
        }
        function onUVCVersionChanged(index, version) {
            if (index === tile.idx)
                tile.uvcVersion = version
        }
        function onHeaderChanged(index, header) {
            if (index === tile.idx)
                tile.header = header
        }
        function onColorSpaceChanged(index, color) {
            if (index === tile.idx)
                tile.colorSpace = color
        }
        function onIsOptavoCamChanged(index, isOptavoCam, controlISP) {
            if (index !== tile.idx)
                return
            tile.isOptavoCam = isOptavoCam
            tile.controlISP = controlISP
        }
        function onIsMipiChanged(index, isMipi) {
            if (index === tile.idx)
                tile.isMipi = isMipi
        }
        function onOspProfileAvailableChanged(index, available) {
            if (index === tile.idx)
                tile.ospProfileAvailable = available
        }
        function onProfilesNameChanged(index, names, defaultIndex) {
            if (index !== tile.idx)
                return
            tile.profileIndex = defaultIndex
            tile.profileName = defaultIndex >= 0 && defaultIndex < names.length ? names[defaultIndex] : ""
        }
        function onFormatListChanged(index, formats) {
            if (index === tile.idx)
                tile.opFormatList = formats
        }
        function onCameraFormatChanged(index, uvcMode, format, width, height, fps) {
            if (index !== tile.idx)
                return
            tile.camFormat = { "uvcMode": uvcMode, "format": format, "width": width, "height": height,
                               "framerate": fps }
        }
    }

    // The frame of the preview mode.
    Rectangle {
        objectName: "previewFrame"
        anchors.fill: parent
        visible: tile.previewMode
        color: "transparent"
        border.width: 1.5
        border.color: Colors.secondary
    }

    // Records the pointer over the tile; clicks go through and do nothing.
    MouseArea {
        id: hoverArea
        objectName: "hoverArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        hoverEnabled: !window.isCameraRecord
    }

    ProductIdScreen {
        objectName: "productIdScreen"
        anchors.centerIn: parent
        productId: tile.productId
    }

    // The picture is in a pop-out window.
    Column {
        objectName: "pipScreen"
        anchors.centerIn: parent
        visible: tile.pipWindow !== null && tile.productIdNormal
        spacing: 15

        Text {
            objectName: "pipText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "The video is in Picture-in-Picture (PiP) mode.\nClick on the button below to exit."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.family: "Arial"
            font.pixelSize: 18
            lineHeight: 1.1
            color: Colors.secondary
        }

        ImageButton {
            objectName: "pipButton"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 30
            width: 30
            sourceSize: Qt.size(30, 30)
            normalSource: "../assets/pip_normal.svg"
            hoverSource: "../assets/pip_mouseover.svg"
            pressSource: "../assets/pip_click.svg"
            onClicked: if (tile.pipWindow) tile.pipWindow.close()
        }
    }

    // No camera streams here: how to get one, or why there is none.
    Rectangle {
        id: idleScreen
        objectName: "idleScreen"
        width: tile.width
        height: tile.previewMode ? tile.height - 130 : tile.height
        anchors.centerIn: parent
        visible: !!devList && (!tile.hasDevices || tile.itemCameraStatus === Utils.OP_CAM_OCCUPIED
                                 || tile.itemCameraStatus === Utils.OP_CAM_STOP)
                 && tile.pipWindow === null && tile.productIdNormal
        color: tile.previewMode ? "transparent" : "black"
        border.color: tile.isFocused ? Colors.focusBorder : (tile.isHover ? Colors.hoverBorder : "transparent")
        border.width: !tile.previewMode && window.viewer.visibleViewer.filter(shown => shown).length > 1 ? 2 : 0

        Column {
            anchors.centerIn: parent
            width: tile.width - 50
            visible: tile.hasDevices
            spacing: 10

            Text {
                objectName: "selectCameraText"
                width: parent.width
                visible: tile.itemCameraStatus === Utils.OP_CAM_STOP && !tile.previewMode
                text: "Please select camera from the dropdown menu"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: "Arial"
                font.pixelSize: 15
                color: Colors.secondary
            }
            Text {
                objectName: "selectCameraDetail"
                width: parent.width
                visible: tile.itemCameraStatus === Utils.OP_CAM_STOP && !tile.previewMode
                text: "Check to make sure that it's connected and installed properly."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: "Arial"
                font.pixelSize: 13
                color: Colors.secondary
            }
            ImageButton {
                objectName: "addCameraButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: tile.previewMode
                width: 70
                height: 70
                sourceSize: Qt.size(70, 70)
                normalSource: "../assets/+_01_normal.svg"
                hoverSource: "../assets/+_02_mouse.svg"
                pressSource: "../assets/+_03_click.svg"
                onClicked: {
                    window.viewer.selectCameraIndex = tile.idx
                    window.viewer.isSelectCamera = true
                }
            }
            Text {
                objectName: "occupiedText"
                width: parent.width
                visible: tile.itemCameraStatus === Utils.OP_CAM_OCCUPIED
                text: "Close other apps"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.family: "Arial"
                font.pixelSize: 18
                color: Colors.secondary
            }
            Text {
                objectName: "occupiedDetail"
                width: parent.width
                visible: tile.itemCameraStatus === Utils.OP_CAM_OCCUPIED
                text: "It looks like another app is using the camera already"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: "Arial"
                font.pixelSize: 13
                color: Colors.secondary
            }
        }

        Image {
            objectName: "noConnectedImage"
            anchors.centerIn: parent
            visible: !tile.hasDevices
            height: 180
            fillMode: Image.PreserveAspectFit
            sourceSize.height: 180
            source: "../assets/noconnected.svg"
        }
    }

    // The live picture, with the composition grid and the photo flash.
    Item {
        id: videoItem
        objectName: "videoItem"
        anchors.fill: parent
        visible: tile.pipWindow === null && tile.streaming && tile.productIdNormal

        Item {
            id: outputArea
            objectName: "outputArea"
            x: tile.output.x
            y: tile.output.y
            width: tile.output.width
            height: tile.output.height

            // Only one display path is ever built: a VideoOutput with the
            // default scene graph, a painted item with the software one.
            Loader {
                id: videoLoader
                objectName: "videoLoader"
                x: tile.softwareScene ? tile.picture.x : 0
                y: tile.softwareScene ? tile.picture.y : 0
                width: tile.softwareScene ? tile.picture.width : outputArea.width
                height: tile.softwareScene ? tile.picture.height : outputArea.height
                sourceComponent: tile.softwareScene ? paintedPicture : videoOutput
                onLoaded: tile.giveFrames()
            }

            CameraGridTool {
                objectName: "gridOverlay"
                x: tile.picture.x
                y: tile.picture.y
                width: tile.picture.width
                height: tile.picture.height
                visible: tile.hasDevices && tile.pipWindow === null && tile.streaming
                         && (tile.softwareScene || (!!videoLoader.item && videoLoader.item.sourceRect.height > 0))
                tool: window.gridTool
                imageWidth: tile.picture.width
                imageHeight: tile.picture.height
            }

            Rectangle {
                id: flash
                objectName: "flash"
                x: tile.picture.x
                y: tile.picture.y
                width: tile.picture.width
                height: tile.picture.height
                visible: !tile.softwareScene
                color: "black"
                opacity: 0
            }

            Rectangle {
                id: flash1
                objectName: "flash1"
                x: tile.picture.x
                y: tile.picture.y
                width: tile.picture.width
                height: tile.picture.height
                visible: tile.softwareScene
                color: "black"
                opacity: 0
            }
        }
    }

    Component {
        id: videoOutput
        VideoOutput {
            objectName: "videoOutput"
            fillMode: VideoOutput.PreserveAspectFit
        }
    }

    Component {
        id: paintedPicture
        ImagePaintItem {
            objectName: "paintItem"
        }
    }

    SequentialAnimation {
        id: flashAnimation
        NumberAnimation { target: flash; property: "opacity"; to: 1; duration: 100; easing.type: Easing.InOutBounce }
        NumberAnimation { target: flash; property: "opacity"; to: 0; duration: 100; easing.type: Easing.InOutBounce }
    }

    SequentialAnimation {
        id: flashAnimation1
        NumberAnimation { target: flash1; property: "opacity"; to: 1; duration: 100; easing.type: Easing.InOutBounce }
        NumberAnimation { target: flash1; property: "opacity"; to: 0; duration: 100; easing.type: Easing.InOutBounce }
    }

    // The preview mode's header: the camera's name and profile, and the
    // pop-out, edit and close buttons.
    Item {
        objectName: "previewHeader"
        width: tile.width
        height: 65
        visible: tile.previewMode && tile.streamingOrTimeout && tile.productIdNormal
        z: 1

        // The name and profile never lie over the picture: they reach the
        // buttons when the picture starts below them (two and eight tiles),
        // else they end before the picture's left edge (one and four tiles,
        // where the picture is beside the information column). A long one
        // is elided and shows whole under the pointer.
        Column {
            id: headerTexts
            objectName: "headerTexts"
            readonly property real pictureLeft: tile.output.x + tile.picture.x
            readonly property real pictureTop: tile.output.y + tile.picture.y
            readonly property bool pictureBelow: headerTexts.pictureTop >= headerTexts.y + headerTexts.height + 2
            x: 15
            width: Math.max(0, (headerTexts.pictureBelow ? headerButtons.x - 10
                                                         : Math.min(headerButtons.x, headerTexts.pictureLeft) - 10)
                               - headerTexts.x)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            ElidedText {
                objectName: "headerName"
                width: parent.width
                text: tile.displayDeviceName
                font.pixelSize: 20
                font.bold: true
                color: tile.isFlatMode && tile.infoColoured ? Colors.primary : "white"
            }
            ElidedText {
                objectName: "headerProfile"
                width: parent.width
                text: tile.profileName === "" ? "Profile: Default / OSP" : "Profile: " + tile.profileName
                font.pixelSize: 14
                font.bold: true
                color: tile.isFlatMode && tile.infoColoured ? Colors.primary : "white"
            }
        }

        Row {
            id: headerButtons
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            ImageButton {
                objectName: "enlargeButton"
                width: 32
                height: 32
                sourceSize: Qt.size(32, 32)
                normalSource: "../assets/enlarge_normal.svg"
                hoverSource: "../assets/enlarge_mouse.svg"
                pressSource: "../assets/enlarge_click.svg"
                onClicked: {
                    if (tile.pipWindow)
                        tile.pipWindow.requestActivate()
                    else
                        tile.openPopOut(tile.displayDeviceName)
                }
            }
            ImageButton {
                objectName: "editCameraButton"
                width: 32
                height: 32
                sourceSize: Qt.size(32, 32)
                normalSource: "../assets/edit_camera_normal.svg"
                hoverSource: "../assets/edit_camera_mouse.svg"
                pressSource: "../assets/edit_camera_click.svg"
                onClicked: {
                    window.viewer.selectedLoaction = tile.deviceLocation
                    window.viewer.selectCameraIndex = tile.idx
                    window.viewer.isSelectCamera = true
                }
            }
            ImageButton {
                objectName: "closeCameraButton"
                width: 32
                height: 32
                sourceSize: Qt.size(32, 32)
                normalSource: "../assets/close_camera_normal.svg"
                hoverSource: "../assets/close_camera_mouse.svg"
                pressSource: "../assets/close_camera_click.svg"
                onClicked: {
                    optavoViewer.setCameraClose(tile.idx)
                    tile.infoColor = "transparent"
                }
            }
        }
    }

    // The information panel of the preview mode, in the frame-rate colour:
    // a column beside the picture with one or four tiles, else a band above
    // it.
    Rectangle {
        id: infoPanel
        objectName: "infoPanel"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: tile.isFlatMode ? (tile.output.width - tile.picture.width) / 2 + 208 : tile.width
        height: tile.isFlatMode ? tile.height : (tile.output.height - tile.picture.height) / 2 + 70
        visible: tile.previewMode && tile.streamingOrTimeout && tile.productIdNormal
        color: tile.infoColor

        readonly property bool named: tile.displayDeviceName !== ""
        readonly property color textColour: tile.infoColoured ? Colors.primary : Colors.secondary
        readonly property var lines: [
            { name: "formatInfo", shown: true,
              text: "Format: " + tile.camFormat.format + " / " + (tile.camFormat.width || 0) + "x"
                    + (tile.camFormat.height || 0) + " / " + (tile.camFormat.framerate || 0) + "fps" },
            { name: "speedInfo", shown: !tile.isMipi, text: "Speed: " + tile.speed },
            { name: "fpsInfo", shown: true, text: "Stream Frame Rate: " + tile.fps.toFixed(1) + "fps" },
            { name: "productIdInfo", shown: tile.productId !== "", text: "Product ID: " + tile.productId },
            { name: "vendorIdInfo", shown: tile.vendorId !== "", text: "Vendor ID: " + tile.vendorId },
            { name: "uIdInfo", shown: tile.uId !== "", text: "UID: " + tile.uId },
            { name: "uvcVersionInfo", shown: tile.uvcVersion !== "", text: "UVC Version: " + tile.uvcVersion },
            { name: "ispVersionInfo", shown: tile.ispVersion !== "",
              text: (tile.deviceName.indexOf("QAMS") !== -1 ? "QAMS" : "Sensor") + " Version: " + tile.ispVersion }
        ]
        readonly property int shownLines: infoPanel.lines.filter(line => line.shown).length

        Grid {
            x: 15
            y: tile.isFlatMode ? infoPanel.height - height - 5 : 3
            flow: Grid.TopToBottom
            rows: tile.isFlatMode ? infoPanel.shownLines : Math.ceil(infoPanel.shownLines / 2)
            columnSpacing: 20
            rowSpacing: 2

            Repeater {
                model: infoPanel.lines

                // Each line keeps to its column; a long one is elided and
                // shows whole under the pointer.
                ElidedText {
                    required property var modelData
                    objectName: modelData.name
                    width: tile.isFlatMode ? infoPanel.width - 25 : (infoPanel.width - 15 - 20 - 10) / 2
                    visible: modelData.shown
                    text: infoPanel.named ? modelData.text : ""
                    font.pixelSize: 12
                    color: infoPanel.textColour
                }
            }
        }
    }

    // Moves the picture into a pop-out window, outside the preview mode.
    ImageButton {
        objectName: "popOutButton"
        readonly property real margin: 20
        x: tile.output.x + Math.min(tile.picture.x + tile.picture.width - margin - width,
                                    tile.output.width - margin - width)
        y: tile.output.y + Math.max(tile.picture.y + margin, margin)
        height: 30
        width: 30
        sourceSize: Qt.size(30, 30)
        opacity: 0.5
        visible: !tile.previewMode && tile.streaming && tile.pipWindow === null && tile.productIdNormal
        normalSource: "../assets/popup_viewer_normal.svg"
        hoverSource: "../assets/popup_viewer_mouseover.svg"
        pressSource: "../assets/popup_viewer_click.svg"
        onClicked: tile.openPopOut("")
    }
}
