// The UVC firmware window: updates the focused camera's USB-controller
// firmware from the manifest's list or a local image, saves a listed image
// to disk, and follows the update's progress and result.
import QtQuick
import com.korvalin.util 1.0
import "Firmware.js" as Firmware

FirmwareWindow {
    id: uvc

    property string fileName: ""

    objectName: "uvcFirmwareWindow"
    title: "UVC Firmware Update Manager"
    sectionTitle: "UVC Firmware"
    currentUse: window.uvcVersion
    fileFilter: "Image files (*.img)"
    fileSuffix: "img"
    customTarget: 30
    lists: Firmware.uvcEntries(uvc.firmwareList, uvc.deviceName)
    cameraKey: (name, colorSpace) => String(name).indexOf("JLI") !== -1 ? "JLI" : ""
    proposedFile: function () {
        const stem = Firmware.uvcFileStem(optavoViewer.getDeviceName(window.currentFocusViewer))
        uvc.fileName = stem
        return Firmware.uvcFile(optavoViewer.getDownloadPath(), stem,
                                Firmware.text(uvc.currentFirmware, "version"))
    }

    onConfirmed: (url) => optavoViewer.runUVCUpdater(url)
    onCustomFileChosen: (path) => optavoViewer.manualRunUVCUpdater(path)

    onProgressComplete: {
        window.isUpdating = false
        uvc.progress.success()
        uvc.focusedTile().itemCameraStatus = Utils.OP_CAM_STOP
        uvc.reopenCamera()
    }

    Connections {
        target: optavoViewer

        function onUVCDownloaderReplyProgress(text) {
            uvc.progress.msg = "Downloading ...\n" + text + "%"
        }

        function onUVCUpdaterReplyProgress(progress) {
            uvc.glideTo(progress, 20000)
        }

        function onUVCDownloaderFinished(err) {
            if (err === 0)
                return
            uvc.endFailed("Download failed, Please check your internet connection!")
            uvc.reopenCamera()
        }

        // A failed flash does not reopen the camera: it offers to write the
        // image again.
        function onUVCUpdaterFinished(err) {
            if (err === 0)
                return
            // A file refused before the camera's first step: the camera is
            // still in service, and the same file would be refused again.
            if (err === 2) {
                uvc.closeAlert()
                uvc.endFailed("The firmware file is damaged or incomplete.\nPlease verify that the file is correct.")
                uvc.reopenCamera()
                return
            }
            uvc.closeAlert()
            uvc.endFailed("Update failed, Something went wrong!")
            uvc.openAlert("Firmware Update", "Update failed. Do you want to try again??", function () {
                optavoViewer.retryUVCDownloader()
                uvc.beginUpdating(30)
            })
        }
    }
}
