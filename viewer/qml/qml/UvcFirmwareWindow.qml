// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "uvcFirmwareWindow"
    title: "UVC Firmware Update Manager"
    width: 600
    height: 500
}
