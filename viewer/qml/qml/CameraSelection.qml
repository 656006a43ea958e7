// The "Available Camera" pop-up of the video area: binds one of the listed
// cameras and one of its stored profiles (or the default or on-sensor one)
// to the tile the video area's `selectCameraIndex` names.
import QtQuick
import "../components"

Rectangle {
    id: popup

    // The video area (Viewer.qml) whose tile this pop-up edits.
    property Item area
    // The tile's device location when the pop-up opened for its camera,
    // empty when it opened for an empty tile.
    property string prevDeviceLocation: ""
    property var profileList: []
    property alias deviceGrid: deviceGrid
    property alias profileBox: profileBox

    readonly property var list: window.devList
    // Read again once the tiles exist (`itemAt` alone notifies nothing, and
    // tile 0 is named by the index's first value, which never changes).
    readonly property Item tile: popup.area && popup.area.viewerItems.count > 0
                                 ? popup.area.viewerItems.itemAt(popup.area.selectCameraIndex) : null
    readonly property real contentWidth: Math.max(350, deviceGrid.width + 20)

    function rowOf(location) {
        return popup.list && popup.list.location ? popup.list.location.indexOf(location) : -1
    }

    // Chooses the device of row `row` and lists its stored profiles.
    function chooseDevice(row) {
        deviceGrid.selected = row
        const names = row === -1 ? [] : optavoViewer.getProfileNames(popup.list.id[row])
        setProfileList(names ? names : [])
    }

    // A new profile list starts on the tile's own profile when the chosen
    // device is the tile's camera, else on "Default / OSP".
    function setProfileList(names) {
        popup.profileList = names
        const ownCamera = popup.prevDeviceLocation !== "" && popup.prevDeviceLocation === popup.area.selectedLoaction
        profileBox.selected = ownCamera ? popup.tile.profileIndex : -1
    }

    function confirm() {
        const index = popup.area.selectCameraIndex
        const row = deviceGrid.selected
        const profile = profileBox.selected
        if (popup.list.location[row] === popup.prevDeviceLocation) {
            if (profile !== -1) {
                optavoViewer.activateProfileWithCameraIndex(index, profile)
            } else {
                if (popup.tile.ospProfileAvailable) {
                    optavoViewer.activateOSPProfile(index)
                } else {
                    optavoViewer.setUVCDefault(index)
                    optavoViewer.setISPDefault(index)
                }
                popup.tile.profileIndex = -1
                popup.tile.profileName = ""
                // The settings panel shows the focused tile's profile: none.
                if (index === window.currentFocusViewer)
                    window.profileDropdown.currentIndex = -1
            }
        } else {
            optavoViewer.setDeviceWithProfile(index, popup.list.id[row], profile)
        }
        if (index === 0)
            window.devicesDropdown.currentIndex = row
        popup.area.isSelectCamera = false
        profileBox.selected = -1
    }

    onVisibleChanged: {
        if (popup.visible) {
            if (popup.area.selectedLoaction !== "") {
                popup.prevDeviceLocation = popup.area.selectedLoaction
                popup.chooseDevice(popup.rowOf(popup.area.selectedLoaction))
            }
        } else {
            popup.area.selectedLoaction = ""
            popup.prevDeviceLocation = ""
            popup.profileList = []
            deviceGrid.selected = -1
        }
    }

    width: popup.contentWidth
    height: column.height
    color: Colors.darkBlue
    border.width: 1.5
    border.color: Colors.secondary

    // The pop-up takes the clicks that would reach the tiles below it.
    MouseArea {
        anchors.fill: parent
    }

    Column {
        id: column
        objectName: "selectionColumn"
        width: popup.contentWidth
        bottomPadding: 10
        spacing: 8

        Item {
            width: popup.contentWidth
            height: 42

            Text {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "Available Camera"
                textFormat: Text.PlainText
                color: "white"
                font.family: "Arial"
                font.pixelSize: 18
                lineHeight: 1.1
            }

            ImageButton {
                objectName: "cameraSelectionClose"
                anchors.right: parent.right
                anchors.rightMargin: 5
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                sourceSize: Qt.size(32, 32)
                normalSource: "../assets/close_normal.svg"
                hoverSource: "../assets/close_mouseover.svg"
                pressSource: "../assets/close_click.svg"
                onClicked: popup.area.isSelectCamera = false
            }
        }

        Grid {
            id: deviceGrid
            objectName: "deviceGrid"

            // The chosen row of the device list, -1 for none.
            property int selected: -1

            x: 10
            columns: 2
            rowSpacing: 2
            columnSpacing: 10

            Repeater {
                model: popup.list && popup.list.name ? popup.list.name : []

                RadioButton_KL {
                    required property int index
                    required property string modelData
                    readonly property string location: popup.list.location[index]

                    objectName: "deviceRow" + index
                    text: modelData
                    enableTextColor: "white"
                    checkable: false
                    checked: location === popup.area.selectedLoaction
                    // Another tile shows this camera.
                    disable: popup.area.selectedDeviceLocationList.indexOf(location) !== -1
                             && (!popup.tile || location !== popup.tile.deviceLocation)
                    onClicked: {
                        popup.area.selectedLoaction = location
                        popup.chooseDevice(index)
                    }
                }
            }
        }

        Rectangle {
            id: profileBox
            objectName: "profileBox"

            // The chosen stored profile, -1 for "Default / OSP".
            property int selected: -1

            x: 5
            width: popup.contentWidth - 10
            height: profileColumn.height + 10
            visible: deviceGrid.selected !== -1
            color: "transparent"
            border.width: 1.5
            border.color: Colors.secondary

            Column {
                id: profileColumn
                objectName: "profileColumn"
                x: 10
                y: 5
                width: parent.width - 20
                spacing: 4

                Text {
                    text: "Camera Profile"
                    textFormat: Text.PlainText
                    color: Colors.secondary
                    font.family: "Arial"
                    font.pixelSize: 14
                    font.bold: true
                }

                Row {
                    spacing: 6

                    RadioButton_KL {
                        objectName: "defaultProfile"
                        text: "Default / OSP"
                        enableTextColor: "white"
                        checkable: false
                        checked: profileBox.selected === -1
                        onClicked: profileBox.selected = -1
                    }

                    ToolTip {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "(OSP) On Sensor Profile"
                    }
                }

                Text {
                    visible: popup.profileList.length > 0
                    text: "OS Profile"
                    textFormat: Text.PlainText
                    color: Colors.secondary
                    font.family: "Arial"
                    font.pixelSize: 14
                    font.bold: true
                }

                Grid {
                    objectName: "profileGrid"
                    columns: 2
                    columnSpacing: 10

                    Repeater {
                        model: popup.profileList

                        RadioButton_KL {
                            required property int index
                            required property string modelData

                            objectName: "profileRow" + index
                            text: modelData
                            enableTextColor: "white"
                            checkable: false
                            checked: profileBox.selected === index
                            disable: deviceGrid.selected === -1
                                     || !optavoViewer.isProfileAvailableWithDeviceName(popup.list.id[deviceGrid.selected], index)
                            onClicked: profileBox.selected = index
                        }
                    }
                }
            }
        }

        Item {
            width: popup.contentWidth
            height: 22

            Button_KL {
                objectName: "confirmSelection"
                anchors.right: parent.right
                anchors.rightMargin: 10
                width: 90
                height: 22
                text: "Confirm"
                enabled: deviceGrid.selected !== -1
                onClicked: popup.confirm()
            }
        }
    }
}
