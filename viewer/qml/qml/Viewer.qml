// The video area: the eight tiles and the state the shell and the panels
// share with it. The grid, the capture buttons and the camera-selection
// pop-up are laid out here as the video area is built in full.
import QtQuick
import "../components"

Item {
    id: viewer

    property var visibleViewer: [true, false, false, false, false, false, false, false]
    property var selectedDeviceLocationList: ["", "", "", "", "", "", "", ""]
    property alias viewerItems: tiles
    property bool isSelectCamera: false
    property int selectCameraIndex: 0
    property string selectedLoaction: ""

    Repeater {
        id: tiles
        model: 8

        ViewerItem {
            required property int index
            idx: index
            visible: viewer.visibleViewer[index]
        }
    }
}
