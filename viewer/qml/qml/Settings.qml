// The settings panel of the "Setting" tab: the state the focused tile copies
// into it and the dropdowns the root and the tools panel reach through
// aliases. Its sections are laid out here as the panel is built in full.
import QtQuick
import "../components"

Item {
    id: settings

    property var opFormatList: ({})
    property var formatList: ({ "formatIdx": [], "framerate": [] })
    property var camFormat: ({ "uvcMode": false, "format": "", "width": 0, "height": 0, "framerate": 0 })
    property bool ospProfileAvailable: false
    property bool uvcControlMode: true
    property alias devicesDropdown: devices
    property alias resolutionDropdown: resolution
    property alias fpsDropdown: frameRate
    property alias profileDropdown: profiles
    property alias colorSpaceDropdown: colorSpace

    Dropdown_KL {
        id: devices
        objectName: "devicesDropdown"
        visible: false
        counter: true
        placeholderText: "Select Camera..."
        model: devList ? devList.name : []
    }
    Dropdown_KL { id: resolution; objectName: "resolutionDropdown"; visible: false }
    Dropdown_KL { id: frameRate; objectName: "fpsDropdown"; visible: false }
    Editable_Dropdown_KL { id: profiles; objectName: "profileDropdown"; visible: false }
    Dropdown_KL { id: colorSpace; objectName: "colorSpaceDropdown"; visible: false }

    ImageControlPanel {
        id: imageControls
        objectName: "imageControls"
    }
}
