// The pop-out window of a video tile (created by the tile from
// "../qml/ViewerWindow.qml"); its picture and controls are laid out here as
// the tiles are built in full.
import QtQuick
import QtQuick.Window
import com.korvalin.util 1.0
import "../components"

Window {
    id: popOut

    property double resolutionRatio: 16 / 9
    property int idx: 0
    property int itemCameraStatus: Utils.OP_CAM_STOP

    width: 960
    height: 540
    color: Colors.primary
}
