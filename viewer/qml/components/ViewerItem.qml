// A video tile: the view of one of the eight cameras. Until the tile is
// built in full it carries the state the shell reads and the two polls.
import QtQuick
import com.korvalin.util 1.0

Item {
    id: tile

    property int idx: 0
    property int itemCameraStatus: Utils.OP_CAM_STOP
    property double fps: 0
    property double previewFps: 0
    property bool isOptavoCam: false
    property bool controlISP: false
    property bool isMipi: false
    property bool isQAMS: false
    property string speed: "0Gbit/s"
    property string productId: ""
    property string vendorId: ""
    property string uId: ""
    property string ispVersion: ""
    property string uvcVersion: ""
    property var header
    property var opFormatList: ({})
    property var camFormat: ({})
    property bool ospProfileAvailable: false
    property string deviceLocation: ""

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
}
