// The settings panel of the "Setting" tab: the focused tile's camera, its
// on-sensor profile, the stored profiles of its model, the streaming format
// and, below them, the image controls. Every action goes to the focused
// camera through the controller; the panel shows the state the focused tile
// copies into it (opFormatList, camFormat, ospProfileAvailable) and into the
// root window. Values set from the controller never write back: the
// dropdowns act on `clicked`, which only a user's pick raises.
import QtQuick
import com.korvalin.util 1.0
import "../components"
import "Versions.js" as Versions
import "Formats.js" as Formats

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
    property alias imageControls: imageControls

    // The states the sections' conditions are made of.
    readonly property bool streaming: cameraStatus === Utils.OP_CAM_STREAMING
    readonly property bool live: streaming || cameraStatus === Utils.OP_CAM_TIMEOUT
    readonly property bool hasDevices: !!devList && !!devList.name && devList.name.length > 0
    readonly property bool ownIsp: isOptavoCam && controlISP
    readonly property bool busy: isCameraRecord || isUpdating
    // The control mode the image-control panel shows, as the profile and
    // on-sensor profile "Save" buttons name it.
    readonly property string controlModeName: settings.uvcControlMode ? "UVC" : "ISP"

    // The entry shown when a dropdown's pop-up opened: a pick of that same
    // entry changes nothing.
    property string colorSpaceAtOpen: ""
    property string resolutionAtOpen: ""
    // Set while the profile list is replaced, so that the index changes the
    // model swap makes on its way do not each become the default profile.
    property bool replacingProfiles: false

    width: window.settingWidth
    height: window.height - 60

    // The device id to hand back to the controller: the devices dropdown's
    // row or, when none is selected there (a camera opened from the
    // "Simulation" tab), the row of the focused tile's camera; -1 for none.
    function deviceId() {
        if (!devList || !devList.id)
            return -1
        let row = devices.currentIndex
        if (row === -1 && devList.location)
            row = devList.location.indexOf(optavoViewer.getDeviceLocation(currentFocusViewer))
        return row === -1 || devList.id[row] === undefined ? -1 : devList.id[row]
    }

    function setFormat(formatIdx) {
        const device = settings.deviceId()
        if (device === -1 || formatIdx === undefined)
            return
        optavoViewer.clickSetFormat(device, parseInt(formatIdx, 10))
    }

    function fillFrameRates(format, resolutionText) {
        settings.formatList = Formats.frameRates(settings.opFormatList, format, resolutionText)
        frameRate.model = settings.formatList.framerate
    }

    // The focused tile's header names the profile this panel shows selected,
    // whoever changed the selection: a report of the camera, a pick, "Add",
    // "Delete" or a rename here. One source, so the two never disagree.
    function labelFocusedTile() {
        const tile = window.viewer ? window.viewer.viewerItems.itemAt(window.currentFocusViewer) : null
        if (!tile)
            return
        const names = profiles.model || []
        const row = profiles.currentIndex
        tile.profileIndex = row >= 0 && row < names.length ? row : -1
        tile.profileName = tile.profileIndex === -1 ? "" : names[row]
    }

    // Shows `names` as the stored profiles with `row` selected; a move to
    // another row makes it the camera model's default.
    function showProfiles(names, row) {
        const before = profiles.currentIndex
        settings.replacingProfiles = true
        window.profilesName = names
        profiles.model = names
        profiles.currentIndex = row
        settings.replacingProfiles = false
        if (row !== -1 && row !== before)
            optavoViewer.setDefaultProfile(row)
        settings.labelFocusedTile()
    }

    onOpFormatListChanged: colorSpace.model = Object.keys(settings.opFormatList || {})

    // The running format the camera reports: the control mode follows it and
    // the three format dropdowns show it.
    onCamFormatChanged: {
        const running = settings.camFormat
        if (!running || !running.format)
            return
        settings.uvcControlMode = !!running.uvcMode
        colorSpace.currentIndex = Object.keys(settings.opFormatList || {}).indexOf(running.format)
        const sizes = Formats.sortedResolutions(settings.opFormatList, running.format)
        resolution.model = sizes
        resolution.currentIndex = sizes.indexOf(running.width + " x " + running.height)
        frameRate.currentIndex = -1
        settings.fillFrameRates(running.format, resolution.currentIndex === -1 ? "" : sizes[resolution.currentIndex])
        frameRate.currentIndex = settings.formatList.framerate.indexOf(String(running.framerate))
    }

    onOspProfileAvailableChanged: {
        ospEnable.checked = settings.ospProfileAvailable
        ospDisable.checked = !settings.ospProfileAvailable
    }

    ScrollView_KL {
        id: scroll
        objectName: "settingsScroll"
        width: window.settingWidth - (scroll.contentHeight > scroll.height ? 20 : 25)
        height: window.height - 60
        contentWidth: content.width
        contentHeight: content.height

        Item {
            id: content
            width: column.width + 10
            height: column.height + 20

            // Clicking empty space ends any text editing.
            MouseArea {
                objectName: "settingsFocusPane"
                anchors.fill: parent
                onClicked: forceActiveFocus()
            }

            Column {
                id: column
                x: 10
                y: 10
                spacing: 10

                SettingsSection {
                    objectName: "cameraSection"
                    title: "Camera Information"
                    height: 75

                    Dropdown_KL {
                        id: devices
                        objectName: "devicesDropdown"
                        x: 15
                        y: 35
                        width: 215
                        height: 28
                        bold: true
                        counter: true
                        placeholderText: "Select Camera..."
                        currentIndex: -1
                        model: devList ? devList.name : []
                        disable: !devList || cameraStatus === Utils.OP_CAM_LOADING
                                 || cameraStatus === Utils.OP_CAM_PAUSED || settings.busy
                        onClicked: (row) => {
                            devices.currentIndex = row
                            optavoViewer.setDeviceWithProfile(currentFocusViewer, devList.id[row], -1)
                        }
                        // A changed list shows the focused tile's camera, or
                        // nothing. A refresh that lists the same cameras
                        // leaves the model, and the user's pick, as they are.
                        onModelChanged: {
                            const location = optavoViewer.getDeviceLocation(currentFocusViewer)
                            devices.currentIndex = devList && devList.location ? devList.location.indexOf(location) : -1
                        }
                    }
                }

                SettingsSection {
                    id: ospSection
                    objectName: "ospSection"
                    title: "OSP Profile Settings"
                    titleTop: 5
                    height: 102

                    // The radios need a camera whose firmware can switch the
                    // on-sensor profile; the buttons also take a QAMS module
                    // on an older USB controller.
                    readonly property bool firmwareReady: Versions.isGreater(ispVersion, "23.12.01") && settings.ownIsp
                    readonly property bool usbReady: !isMipi && Versions.isGreater(uvcVersion, "23.12.01")
                    readonly property bool radiosAllowed: settings.live && settings.hasDevices
                                                          && !(isMipi && !isQAMS) && (isMipi || usbReady)
                                                          && firmwareReady
                    readonly property bool buttonsAllowed: settings.live && settings.hasDevices
                                                           && (isQAMS || usbReady) && firmwareReady
                                                           && !isUpdating && ospEnable.checked

                    ToolTip {
                        objectName: "ospToolTip"
                        x: ospSection.titleItem.x + ospSection.titleItem.width + 2
                        y: ospSection.titleItem.y + (ospSection.titleItem.height - height) / 2
                        size: 15
                        text: "(OSP) On Sensor Profile"
                    }

                    Row {
                        x: ospSection.titleItem.x + ospSection.titleItem.width + 2 + 15 + 25
                        y: ospSection.titleItem.y + (ospSection.titleItem.height - height) / 2
                        spacing: 10

                        RadioButton_KL {
                            id: ospEnable
                            objectName: "ospEnableRadio"
                            text: "Enable"
                            disable: !ospSection.radiosAllowed
                            onToggled: if (ospEnable.checked) optavoViewer.enableOSPProfile()
                        }

                        RadioButton_KL {
                            id: ospDisable
                            objectName: "ospDisableRadio"
                            text: "Disable"
                            checked: true
                            disable: !ospSection.radiosAllowed
                            onToggled: if (ospDisable.checked) optavoViewer.disableOSPProfile()
                        }
                    }

                    Grid {
                        x: 15
                        y: 42
                        columns: 2
                        spacing: 8
                        columnSpacing: 10

                        Button_KL {
                            objectName: "ospActivateButton"
                            width: 190
                            height: 22
                            text: "Activate"
                            enabled: ospSection.buttonsAllowed && settings.ospProfileAvailable
                            onClicked: optavoViewer.activateOSPProfile(currentFocusViewer)
                        }

                        Button_KL {
                            objectName: "ospSaveButton"
                            width: 190
                            height: 22
                            text: "Save"
                            enabled: ospSection.buttonsAllowed
                            onClicked: optavoViewer.saveOSPProfile(settings.controlModeName)
                        }

                        Button_KL {
                            objectName: "ospClearButton"
                            width: 190
                            height: 22
                            text: "Clear"
                            enabled: ospSection.buttonsAllowed && settings.ospProfileAvailable
                            onClicked: optavoViewer.clearOSPProfile()
                        }
                    }
                }

                SettingsSection {
                    id: profileSection
                    objectName: "profileSection"
                    title: "Profile Settings"
                    height: 105

                    readonly property bool allowed: settings.live && settings.hasDevices && settings.ownIsp
                                                    && !isUpdating

                    Row {
                        x: 15
                        y: 35
                        spacing: 10

                        Editable_Dropdown_KL {
                            id: profiles
                            objectName: "profileDropdown"
                            width: 215
                            height: 28
                            bold: true
                            placeholderText: "Select Profile..."
                            model: profilesName
                            disable: !(settings.live && !isCameraRecord && settings.ownIsp
                                       && devices.currentText !== "" && !isUpdating)
                            onClicked: (row) => {
                                window.profileAvailable = optavoViewer.isProfileAvailable(row)
                                optavoViewer.activateProfile(row)
                            }
                            // The selected profile is the camera model's
                            // default, whoever selects it. A new model first
                            // moves the index to row 0 by itself (between its
                            // count and model signals); that move is the
                            // control's, not a choice, and a list shown with
                            // no profile selected must not make row 0 the
                            // default on its way.
                            property bool swappingModel: false
                            onCountChanged: profiles.swappingModel = true
                            onModelChanged: {
                                profiles.swappingModel = false
                                settings.labelFocusedTile()
                            }
                            onCurrentIndexChanged: {
                                if (profiles.currentIndex !== -1 && !profiles.swappingModel
                                        && !settings.replacingProfiles)
                                    optavoViewer.setDefaultProfile(profiles.currentIndex)
                                if (!profiles.swappingModel)
                                    settings.labelFocusedTile()
                            }
                            onEditingFinished: (text) => {
                                const row = profiles.currentIndex
                                if (row === -1)
                                    return
                                // The store's answer is listed: a rename that
                                // failed leaves the old name in place.
                                settings.showProfiles(optavoViewer.editProfileName(row, text), row)
                            }
                        }

                        Button_KL {
                            objectName: "profileAddButton"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 80
                            height: 22
                            text: "Add"
                            enabled: profileSection.allowed
                            onClicked: {
                                // The list shows the store's answer: the new
                                // profile is selected once the store holds it.
                                const before = profilesName.length
                                const names = optavoViewer.addProfile(Formats.newProfileName(before))
                                const row = names.length > before ? names.length - 1 : profiles.currentIndex
                                settings.showProfiles(names, row)
                                window.profileAvailable = optavoViewer.isProfileAvailable(row)
                            }
                        }

                        Button_KL {
                            objectName: "profileDeleteButton"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 80
                            height: 22
                            text: "Delete"
                            enabled: profileSection.allowed && profiles.count > 0 && profiles.currentIndex !== -1
                            onClicked: {
                                // The list shows the store's answer; a delete
                                // that failed keeps the row and activates
                                // nothing.
                                const row = profiles.currentIndex
                                const before = profilesName.length
                                const names = optavoViewer.deleteProfile(row)
                                if (names.length >= before) {
                                    settings.showProfiles(names, row)
                                    return
                                }
                                settings.showProfiles(names, Formats.rowAfterDelete(row, before))
                                window.profileAvailable = optavoViewer.isProfileAvailable(profiles.currentIndex)
                                optavoViewer.activateProfile(profiles.currentIndex)
                            }
                        }
                    }

                    Row {
                        x: 220
                        y: 72
                        spacing: 10

                        Button_KL {
                            objectName: "profileActivateButton"
                            width: 80
                            height: 22
                            text: "Activate"
                            enabled: settings.streaming && settings.hasDevices && profileAvailable
                                     && settings.ownIsp && !isUpdating
                            onClicked: optavoViewer.activateProfile(profiles.currentIndex)
                        }

                        Button_KL {
                            objectName: "profileSaveButton"
                            width: 80
                            height: 22
                            text: "Save"
                            enabled: profileSection.allowed && profiles.currentIndex !== -1
                            onClicked: {
                                const row = profiles.currentIndex
                                optavoViewer.saveProfile(row, settings.controlModeName)
                                window.profileAvailable = optavoViewer.isProfileAvailable(row)
                            }
                        }
                    }
                }

                SettingsSection {
                    id: formatSection
                    objectName: "formatSection"
                    title: "Streaming Format"
                    height: 103

                    readonly property bool locked: !(settings.live && !isCameraRecord && settings.hasDevices
                                                     && !isUpdating)

                    Column {
                        x: 15
                        y: 35
                        spacing: 6

                        Row {
                            spacing: 10

                            FieldLabel {
                                text: "Color Space / Compression"
                                height: colorSpace.height
                            }

                            Dropdown_KL {
                                id: colorSpace
                                objectName: "colorSpaceDropdown"
                                width: 100
                                height: 22
                                disable: formatSection.locked
                                onClicked: (row) => {
                                    const format = colorSpace.textAt(row)
                                    if (format === settings.colorSpaceAtOpen)
                                        return
                                    frameRate.currentIndex = -1
                                    resolution.currentIndex = -1
                                    const sizes = Formats.sortedResolutions(settings.opFormatList, format)
                                    resolution.model = sizes
                                    settings.fillFrameRates(format, sizes.length > 0 ? sizes[0] : "")
                                    resolution.currentIndex = sizes.length > 0 ? 0 : -1
                                    frameRate.currentIndex = settings.formatList.framerate.length > 0 ? 0 : -1
                                    settings.setFormat(settings.formatList.formatIdx[0])
                                }

                                Connections {
                                    target: colorSpace.popup
                                    function onAboutToShow() {
                                        settings.colorSpaceAtOpen = colorSpace.currentText
                                    }
                                }
                            }
                        }

                        Row {
                            topPadding: 4
                            spacing: 10

                            FieldLabel {
                                text: "Resolution"
                                height: resolution.height
                            }

                            Dropdown_KL {
                                id: resolution
                                objectName: "resolutionDropdown"
                                width: 120
                                height: 22
                                // The shown text keeps its own room for the
                                // arrow; without the control's too, "1920 x
                                // 1080" fits the 120 px.
                                rightPadding: 0
                                disable: formatSection.locked
                                onClicked: (row) => {
                                    const size = resolution.textAt(row)
                                    if (size === settings.resolutionAtOpen)
                                        return
                                    frameRate.currentIndex = -1
                                    settings.fillFrameRates(colorSpace.currentText, size)
                                    frameRate.currentIndex = settings.formatList.framerate.length > 0 ? 0 : -1
                                    settings.setFormat(settings.formatList.formatIdx[0])
                                }
                                // The record button reads the chosen size.
                                onCurrentTextChanged: {
                                    const size = Formats.splitResolution(resolution.currentText)
                                    window.resolutionWidth = size[0]
                                    window.resolutionHeight = size[1]
                                }

                                Connections {
                                    target: resolution.popup
                                    function onAboutToShow() {
                                        settings.resolutionAtOpen = resolution.currentText
                                    }
                                }
                            }

                            FieldLabel {
                                leftPadding: 5
                                text: "Frame Rate"
                                height: frameRate.height
                            }

                            Dropdown_KL {
                                id: frameRate
                                objectName: "fpsDropdown"
                                width: 90
                                height: 22
                                disable: formatSection.locked
                                // Even the rate already shown applies the format again.
                                onClicked: (row) => settings.setFormat(settings.formatList.formatIdx[row])
                            }
                        }
                    }
                }

                ImageControlPanel {
                    id: imageControls
                    objectName: "imageControls"
                    width: window.settingWidth - 45
                }
            }
        }
    }
}
