// The image-control panel of the "Setting" tab (UVC properties or ISP
// controls of the focused tile's camera); laid out here as it is built.
import QtQuick
import "../components"

Item {
    id: imageControls
}
