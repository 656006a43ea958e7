// The sensor firmware window: updates the focused camera's sensor (ISP)
// firmware from the manifest's list or a local file, saves a listed file to
// disk, and follows the update's progress and result.
import QtQuick
import com.korvalin.util 1.0
import "Firmware.js" as Firmware

FirmwareWindow {
    id: sensor

    readonly property string prefixDeviceName: sensor.builtKey
    property string lastUvcVersion: ""

    objectName: "sensorFirmwareWindow"
    title: (window.isQAMS ? "QAMS" : "Sensor") + " Firmware Update Manager"
    sectionTitle: (window.isQAMS ? "QAMS" : "Sensor") + " Firmware"
    currentUse: window.ispVersion
    fileFilter: "Binary files (*.bin)"
    fileSuffix: "bin"
    customTarget: 70
    lists: Firmware.sensorEntries(sensor.firmwareList, sensor.prefixDeviceName)
    cameraKey: (name, colorSpace) => Firmware.sensorPrefix(name, colorSpace)
    proposedFile: function () {
        return Firmware.sensorFile(optavoViewer.getDownloadPath(), sensor.prefixDeviceName, sensor.tileColorSpace(),
                                   Firmware.text(sensor.currentFirmware, "version"))
    }

    // The UVC version the window was built with decides the last message.
    Component.onCompleted: sensor.lastUvcVersion = window.uvcVersion

    onConfirmed: (url) => optavoViewer.runISPUpdater(url)
    onCustomFileChosen: (path) => optavoViewer.manualRunISPUpdater(path)

    onProgressComplete: {
        window.isUpdating = false
        sensor.focusedTile().itemCameraStatus = Utils.OP_CAM_STOP
        if (window.isMipi) {
            sensor.progress.msg = "Update Successful! Please reboot system."
            sensor.progress.success()
        } else if (window.isGreater(sensor.lastUvcVersion, "23.12.01")) {
            sensor.progress.msg = ""
            sensor.progress.success()
        } else {
            sensor.progress.msg = "Update Successful! Please unplug and replug the Camera."
            sensor.progress.successReplug()
        }
        sensor.reopenCamera()
    }

    Connections {
        target: optavoViewer

        function onISPDownloaderReplyProgress(text) {
            sensor.progress.msg = "Downloading ...\n" + text + "%"
        }

        function onISPUpdaterReplyProgress(progress) {
            sensor.glideTo(progress, 20000)
        }

        function onISPDownloaderFinished(err) {
            if (err === 0)
                return
            sensor.endFailed("Download failed, Please check your internet connection!")
            sensor.reopenCamera()
        }

        function onISPUpdaterFinished(err) {
            if (err === 0)
                return
            // -5: a file of another product; 2: a file refused before the
            // camera's first step. Both name the file; the camera is still in
            // service either way.
            if (err === -5)
                sensor.endFailed("The firmware file does not match the device.\nPlease verify that the file is correct.")
            else if (err === 2)
                sensor.endFailed("The firmware file is damaged or incomplete.\nPlease verify that the file is correct.")
            else
                sensor.endFailed("Error Code: Update failed, Something went wrong!")
            sensor.reopenCamera()
        }
    }
}
